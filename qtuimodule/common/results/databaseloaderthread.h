#ifndef QTUI_DATABASELOADERTHREAD_H
#define QTUI_DATABASELOADERTHREAD_H

#include <QThread>

namespace QtUI {

class DatabaseManager;

// Opens the synchronised comparison database, or imports the compare XML into a new one, off
// the GUI thread. It works on a connection of its own, which it closes and removes before it
// reports, so the GUI thread can then open the file on its own connection.
class DatabaseLoaderThread : public QThread
{
    Q_OBJECT

public:
    explicit DatabaseLoaderThread(DatabaseManager* manager);

signals:
    void databaseInitialized();
    void databaseInitFailed();

protected:
    void run() override;

private:
    bool openSqlite(const QString& connection);
    bool importXml(const QString& connection);

    DatabaseManager* manager;
};

} // namespace QtUI

#endif
