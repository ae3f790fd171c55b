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

    bool isCancelled() const { return cancelled->load(); }

    const int sourceMode;
    const QString connectionName;
    const QString databasePath;
    const QMap<QString, QString> statements;
    const QString xml;
    const QByteArray xmlBytes;
    const QString errorText;
    const std::shared_ptr<std::atomic<bool>> cancelled;
};

} // namespace QtUI

#endif
