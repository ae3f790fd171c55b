#include "syncmanager.h"

#include "logger.h"
#include "resourcehandler.h"
#include "stepfailure.h"

#include "tfw/threadstart.h"

#include <QMetaObject>
#include <QRegularExpression>

namespace QtUI {

SyncManager* SyncManager::s_instance = nullptr;
int SyncManager::workerStopWaitMs = 5000;
const char SyncManager::kNoThread[] = "the system could not create its thread";

InitThread::InitThread(QObject* manager, std::shared_ptr<SyncShared> s) : shared(std::move(s))
{
    connect(this, SIGNAL(finished()), manager, SLOT(onSyncInitialized()));
    connect(this, SIGNAL(syncInitialized()), manager, SIGNAL(syncInitialized()));
    connect(this, SIGNAL(syncInitFailed()), manager, SIGNAL(syncInitFailed()));
}

void InitThread::run()
{
    const QString failure = stepFailure([this] { connectSource(); });
    if (failure.isEmpty() || answered)
        return;
    stepFailure([&] {
        shared->initError = "Cannot connect: " + failure.toStdString();
        Logger::log("[SyncManager] " + shared->initError, true);
    });
    answered = true;
    emit syncInitFailed();
}

void InitThread::connectSource()
{
    shared->currentSyncDir.reset(
        syncdir::SyncDir::create(shared->syncSourceUrl, shared->syncTargetUrl, shared->caFile));
    if (!shared->currentSyncDir) {
        shared->initError = "Cannot create factory.";
        Logger::log("[SyncManager] " + shared->initError, true);
        answered = true;
        emit syncInitFailed();
        return;
    }
    shared->syncStatus = shared->currentSyncDir->connect();
    if (shared->syncStatus.code == 0) {
        shared->initError.clear();
        answered = true;
        emit syncInitialized();
    } else {
        shared->initError = shared->syncStatus.message;
        Logger::log("[SyncManager] Cannot connect: " + shared->syncStatus.message, true);
        answered = true;
        emit syncInitFailed();
    }
}

CheckThread::CheckThread(QObject* manager, std::shared_ptr<SyncShared> s) : shared(std::move(s))
{
    connect(this, SIGNAL(finished()), manager, SLOT(onCheckFinished()));
}

void CheckThread::run()
{
    const QString failure = stepFailure([this] {
        const auto dir = shared->currentSyncDir;
        if (dir)
            shared->syncStatus = dir->check();
    });
    if (failure.isEmpty())
        return;
    stepFailure([&] {
        Logger::log("[SyncManager] Cannot check: " + failure.toStdString(), true);
        shared->syncStatus.code = -1;
        shared->syncStatus.message = failure.toStdString();
    });
}

SyncThread::SyncThread(QObject* manager, std::shared_ptr<SyncShared> s) : shared(std::move(s))
{
    connect(this, SIGNAL(finished()), manager, SLOT(onSyncFinished()));
}

void SyncThread::run()
{
    const QString failure = stepFailure([this] {
        // A copy, so that a later init cannot free the synchroniser under a running download.
        const auto dir = shared->currentSyncDir;
        if (dir)
            shared->syncResult = dir->sync();
        else
            shared->syncResult = {-1, "no synchroniser"};
    });
    if (!failure.isEmpty())
        stepFailure([&] { shared->syncResult = {-1, failure.toStdString()}; });
}

SyncManager* SyncManager::instance()
{
    if (!s_instance)
        s_instance = new SyncManager();
    return s_instance;
}

void SyncManager::destroyInstance()
{
    delete s_instance;
}

SyncManager::SyncManager() : QObject(nullptr), shared(std::make_shared<SyncShared>())
{
    timer.setInterval(200);
    connect(&timer, SIGNAL(timeout()), this, SLOT(onTimeout()));
}

SyncManager::~SyncManager()
{
    timer.stop();
    // Workers stop at their next block once cancelled. One that does not end in time is left
    // to the process: it owns its share of the records, and a running thread is never deleted.
    if (shared->currentSyncDir)
        shared->currentSyncDir->cancel();
    for (QThread* thread : {static_cast<QThread*>(initThread), static_cast<QThread*>(checkThread),
                            static_cast<QThread*>(syncThread)}) {
        if (!thread)
            continue;
        thread->disconnect(this);
        if (thread->isRunning() && !thread->wait(workerStopWaitMs))
            continue;
        delete thread;
    }
    if (s_instance == this)
        s_instance = nullptr;
}

const char* SyncManager::workerInFlight() const
{
    // An init thread that has answered may still be ending, but it no longer touches the
    // records: the start-up window starts the next address from that answer.
    if (initThread && !initThread->hasAnswered())
        return "init";
    if (checkThread)
        return "check";
    if (syncThread)
        return "sync";
    return nullptr;
}

bool SyncManager::refusedWhileBusy(const char* what) const
{
    // A second worker would replace or read the synchroniser and its records under the first.
    const char* busy = workerInFlight();
    if (!busy)
        return false;
    Logger::log(std::string("[SyncManager] Cannot start ") + what + ": " + busy + " still running.",
                true);
    return true;
}

bool SyncManager::init(QString url, QString dir)
{
    if (refusedWhileBusy("init"))
        return false;
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
        url.prepend(QLatin1String("http://"));
    if (!dir.startsWith(QLatin1String("file://")))
        dir.prepend(QLatin1String("file://"));
    if (!dir.endsWith(QLatin1Char('/')))
        dir.append(QLatin1Char('/'));
    shared->syncSourceUrl = url.toStdString();
    shared->syncTargetUrl = dir.toStdString();
    shared->caFile = url.startsWith(QLatin1String("https://"))
                         ? ResourceHandler::instance()->certificatePath().toStdString()
                         : std::string();
    initThread = new InitThread(this, shared);
    if (!startWorker(initThread, "init")) {
        shared->initError = kNoThread;
        initThread = nullptr;
        // Answered as a failed init is, after the call, so the next address is tried.
        QMetaObject::invokeMethod(this, &SyncManager::syncInitFailed, Qt::QueuedConnection);
        return false;
    }
    return true;
}

bool SyncManager::check()
{
    if (refusedWhileBusy("check"))
        return false;
    checkThread = new CheckThread(this, shared);
    if (!startWorker(checkThread, "check")) {
        checkThread = nullptr;
        reportSyncError(QString::fromLatin1(kNoThread));
        return false;
    }
    return true;
}

QString SyncManager::initError() const
{
    return withoutMachinePaths(QString::fromStdString(shared->initError));
}

QString SyncManager::withoutMachinePaths(const QString& text)
{
    // A failed precondition names the source file of the check: the condition is the reason.
    static const QRegularExpression location(QStringLiteral(", cond: \\((.*)\\) in [^,]*, file: .*:#\\d+"));
    QString shown = text;
    shown.replace(location, QStringLiteral(": \\1"));
    return ResourceHandler::hideHomePath(shown);
}

bool SyncManager::isUpToDate() const
{
    return ResourceHandler::instance()->lastSynced()
           == QString::fromStdString(shared->syncStatus.lastUpdate);
}

bool SyncManager::startSync()
{
    if (refusedWhileBusy("sync"))
        return false;
    syncThread = new SyncThread(this, shared);
    if (!startWorker(syncThread, "sync")) {
        syncThread = nullptr;
        reportSyncError(QString::fromLatin1(kNoThread));
        return false;
    }
    timer.start();
    return true;
}

bool SyncManager::startWorker(QThread* thread, const char* what)
{
    if (tfw::startThread(*thread))
        return true;
    Logger::log(std::string("[SyncManager] Cannot start ") + what + ": " + kNoThread, true);
    // It never ran, so no finished signal of it comes to delete it.
    thread->disconnect(this);
    delete thread;
    return false;
}

void SyncManager::reportSyncError(const QString& message)
{
    // After the call, as a worker's answer comes.
    QMetaObject::invokeMethod(this, [this, message] { emit syncError(message); }, Qt::QueuedConnection);
}

void SyncManager::cancel()
{
    timer.stop();
    // The worker sees the flag at its next block and ends; onSyncFinished reports it.
    if (shared->currentSyncDir)
        shared->currentSyncDir->cancel();
}

bool SyncManager::isSyncRunning() const
{
    return syncThread && syncThread->isRunning();
}

bool SyncManager::isCancelled() const
{
    return shared->currentSyncDir && shared->currentSyncDir->isCancelled();
}

void SyncManager::release(QThread* thread)
{
    // finished() may arrive a moment before the thread has fully ended.
    thread->wait();
    delete thread;
}

void SyncManager::onSyncInitialized()
{
    auto* thread = qobject_cast<InitThread*>(sender());
    if (!thread)
        return;
    if (thread == initThread)
        initThread = nullptr;
    release(thread);
}

void SyncManager::onCheckFinished()
{
    auto* thread = qobject_cast<CheckThread*>(sender());
    if (!checkThread || thread != checkThread) {
        if (thread)
            release(thread);
        return;
    }
    checkThread = nullptr;
    release(thread);
    emit checkFinished(shared->syncStatus.bytesToDownload);
}

void SyncManager::onTimeout()
{
    if (!shared->currentSyncDir)
        return;
    const syncdir::Progress p = shared->currentSyncDir->progress();
    emit sendProgress(p.totalProgress, p.totalBytes, p.bytesDone);
}

void SyncManager::onSyncFinished()
{
    auto* thread = qobject_cast<SyncThread*>(sender());
    if (!syncThread || thread != syncThread) {
        if (thread)
            release(thread);
        return;
    }
    // Progress stops before anyone hears of the end.
    timer.stop();
    syncThread = nullptr;
    release(thread);
    const syncdir::Result result = shared->syncResult;
    if (result.code != 0) {
        // The synchroniser names files by their path in the synchronised folder; the home
        // folder is hidden as in the init errors should any other text carry it.
        emit syncError(withoutMachinePaths(QString::fromStdString(result.message)));
        return;
    }
    ResourceHandler::instance()->setLastSynced(QString::fromStdString(shared->syncStatus.lastUpdate));
    emit syncFinished();
}

}  // namespace QtUI
