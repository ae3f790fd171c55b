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

// The bounds of a compare XML, which comes from the synchronised data. A document that passes
// one is refused whole and imports nothing.
namespace CompareXmlLimits {
// Elements inside one another (the data nest five deep); the parser descends once per level.
constexpr int kMaxDepth = 64;
// Characters of the whole document as written, before any entity is expanded.
constexpr qint64 kMaxDocumentChars = qint64(256) << 20;
// Characters of one piece that the parser holds whole before it hands it on: a tag with its
// attribute values, a run of text, a comment or a declaration, entities expanded.
constexpr qint64 kMaxPieceChars = qint64(1) << 20;
// Characters that declared entities expand to, over the whole document.
constexpr qint64 kMaxExpansionChars = qint64(1) << 20;
// Entities inside the value of one another.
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

protected:
    void run() override;

private:
    bool openSqlite(const QString& connection);
    bool importXml(const QString& connection);
    bool runSource(const QString& connection);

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
};

} // namespace QtUI

#endif
