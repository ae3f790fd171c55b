#ifndef QTUI_SYNCMANAGER_H
#define QTUI_SYNCMANAGER_H

#include "syncdir/syncdir.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>

namespace QtUI {

// What the manager and its workers share. A worker writes it inside run; the GUI thread reads
// it after that worker's finished() (progress, cancel and isCancelled go through the
// synchroniser's own lock and flag). Held by every worker too, so a worker left to end on its
// own after the manager is gone still has it.
struct SyncShared
{
    std::shared_ptr<syncdir::SyncDir> currentSyncDir;
    syncdir::SyncStatus syncStatus;
    syncdir::Result syncResult;
    std::string syncSourceUrl;
    std::string syncTargetUrl;
    std::string caFile;
    // Why the latest init failed, as its log line says.
    std::string initError;
};

class InitThread : public QThread
{
    Q_OBJECT
public:
    InitThread(QObject* manager, std::shared_ptr<SyncShared> shared);
    // True once run has given its answer: it touches the shared records no more.
    bool hasAnswered() const { return answered; }

signals:
    void syncInitialized();
    void syncInitFailed();

protected:
    void run() override;

private:
    void connectSource();

    std::shared_ptr<SyncShared> shared;
    std::atomic<bool> answered{false};
};

class CheckThread : public QThread
{
    Q_OBJECT
public:
    CheckThread(QObject* manager, std::shared_ptr<SyncShared> shared);

protected:
    void run() override;

private:
    std::shared_ptr<SyncShared> shared;
};

class SyncThread : public QThread
{
    Q_OBJECT
public:
    SyncThread(QObject* manager, std::shared_ptr<SyncShared> shared);

protected:
    void run() override;

private:
    std::shared_ptr<SyncShared> shared;
};

// Runs the directory synchroniser for the start-up sequence off the GUI thread: init reads
// the manifest of one sync address, check compares the local copy, startSync downloads with
// progress every 200 ms, cancel stops a running download.
class SyncManager : public QObject
{
    Q_OBJECT

public:
    static SyncManager* instance();
    // Deletes the manager if it was created (the exit hook).
    static void destroyInstance();
    ~SyncManager() override;

    // init, check and startSync each start a worker; while another worker still uses the
    // shared records they start nothing, log why and return false.
    bool init(QString url, QString dir);
    bool check();
    bool isUpToDate() const;
    bool startSync();
    void cancel();
    bool isSyncRunning() const;
    bool isCancelled() const;

    // The arguments of the latest init after normalisation.
    QString sourceUrl() const { return QString::fromStdString(shared->syncSourceUrl); }
    QString targetUrl() const { return QString::fromStdString(shared->syncTargetUrl); }
    // The status of the latest connect or check, read after its signal.
    const syncdir::SyncStatus& status() const { return shared->syncStatus; }
    // Why the latest init failed, for the user: the log's reason without the paths of this
    // machine or of the program's sources. Read after syncInitFailed.
    QString initError() const;
    static QString withoutMachinePaths(const QString& text);

    // How long the end of the program waits for a worker that is still running.
    static int workerStopWaitMs;

signals:
    void syncInitialized();
    void syncInitFailed();
    void checkFinished(qint64 bytesNeeded);
    void sendProgress(double totalProgress, qint64 totalBytesNeeded, qint64 totalBytesWritten);
    void syncFinished();
    void syncError(const QString& message);

private slots:
    void onSyncInitialized();
    void onCheckFinished();
    void onSyncFinished();
    void onTimeout();

private:
    SyncManager();
    void release(QThread* thread);
    // Starts a worker; when the system cannot make its thread, logs why, deletes it and
    // returns false.
    bool startWorker(QThread* thread, const char* what);
    // Emits syncError with the message once control is back in the event loop.
    void reportSyncError(const QString& message);
    // Why a worker did not start.
    static const char kNoThread[];
    // Which worker still uses the shared records, or null when none does.
    const char* workerInFlight() const;
    bool refusedWhileBusy(const char* what) const;

    static SyncManager* s_instance;
    std::shared_ptr<SyncShared> shared;
    QTimer timer;
    InitThread* initThread = nullptr;
    CheckThread* checkThread = nullptr;
    SyncThread* syncThread = nullptr;
};

}  // namespace QtUI

#endif
