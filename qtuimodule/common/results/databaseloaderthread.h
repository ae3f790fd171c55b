#ifndef QTUI_DATABASELOADERTHREAD_H
#define QTUI_DATABASELOADERTHREAD_H

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

namespace QtUI {

class DatabaseManager;

// The bounds of a compare XML, which comes from the synchronised data. A document at a bound is
// read; one that passes a bound is refused whole, with that bound's reason, and imports nothing.
namespace CompareXmlLimits {
// Elements inside one another (the data nest five deep); the parser descends once per level.
constexpr int kMaxDepth = 64;
// Characters of the whole document as written, before any entity is expanded.
constexpr qint64 kMaxDocumentChars = qint64(256) << 20;
// Characters of one piece that the parser holds whole before it hands it on, from its first
// character to its last: a tag with its attribute values, a run of text, a comment, a CDATA
// section, a processing instruction or a declaration; a reference counts as what it stands for.
constexpr qint64 kMaxPieceChars = qint64(1) << 20;
// Characters that declared entities expand to, over the whole document.
constexpr qint64 kMaxExpansionChars = qint64(1) << 20;
// Entities inside the value of one another: a reference to an entity whose value holds no
// reference is one level.
constexpr int kMaxEntityNesting = 16;
} // namespace CompareXmlLimits

// Opens the synchronised comparison database, or imports the compare XML into a new one, off
// the GUI thread. It works on a connection of its own, which it closes and removes before it
// reports, so the GUI thread can then open the file on its own connection. It copies what it
// reads of the manager when it is made, so a loader left running at exit never reaches a
// manager that is gone.
class DatabaseLoaderThread : public QThread
{
    Q_OBJECT

public:
    DatabaseLoaderThread(DatabaseManager* manager, std::shared_ptr<std::atomic<bool>> cancelled);

signals:
    void databaseInitialized();
    void databaseInitFailed();
    // Why the load failed, sent just before databaseInitFailed().
    void failedBecause(const QString& reason);
    // How far the import has read the compare XML: bytes of a file or of bytes, characters of
    // a text. Sent each time the share read grows by a thousandth, and at the end.
    void importProgress(qint64 done, qint64 total);

protected:
    void run() override;

private:
    bool openSqlite(const QString& connection);
    bool importXml(const QString& connection);
    bool runSource(const QString& connection);
    // Notes why the load fails: the first reason found, the one the others follow from.
    void failWith(const QString& reason);

    bool isCancelled() const { return cancelled->load(); }

    const int sourceMode;
    const QString connectionName;
    const QString databasePath;
    const QMap<QString, QString> statements;
    const QString xml;
    const QByteArray xmlBytes;
    const QString xmlPath;
    const QString errorText;
    const std::shared_ptr<std::atomic<bool>> cancelled;
    QString failure;
};

} // namespace QtUI

#endif
