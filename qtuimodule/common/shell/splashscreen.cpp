/*
 * Runs the program's start as a chain of steps behind a small window: connection check, privacy
 * consent, device information, handshake, synchronisation, comparison data, then the main window.
 * A step mostly starts work in a manager and returns; the manager's signal, usually queued, calls
 * the slot that takes the next step. The flags finished, failed and closed end the chain, and
 * isOver() joins them. Message boxes and processEvents() let other slots run in the middle of a
 * step, so the steps ask isOver() again after them.
 */
#include "splashscreen.h"
#include "ui_splashscreen.h"

#include "databasemanager.h"
#include "dictionary.h"
#include "euladialog.h"
#include "infopage.h"
#include "isonline.h"
#include "logger.h"
#include "mainwindow.h"
#include "messagebox.h"
#include "networkmanager.h"
#include "resourcehandler.h"
#include "stepfailure.h"
#include "syncmanager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <limits>

using namespace QtUI;

namespace {

constexpr int kStartDelayMs = 250;
constexpr int kFinishDelayMs = 500;
constexpr int kReaskDelayMs = 200;
constexpr double kMebibyte = 1048576.0;

// Nearest whole number, halves upwards.
qint64 roundHalfUp(double value)
{
    // 2.5 becomes 3 and -2.5 becomes -2, where std::round would give -3.
    return static_cast<qint64>(std::floor(value + 0.5));
}

void log(const QString& message)
{
    Logger::log(message.toStdString(), true);
}

QString titleBase()
{
    return QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
}

} // namespace

SplashScreen::SplashScreen(MainWindow* mainWindow)
    : QWidget(nullptr)
    , ui(new Ui::SplashScreen)
    , devicePixelRatio(1.0)
    , mainWindow(mainWindow)
{
    ui->setupUi(this);
    devicePixelRatio = devicePixelRatioF();
    ui->contentWidget->setStyleSheet(
        QStringLiteral("QWidget#contentWidget { background-color: #fff; border: 2px solid #dadada; }"));
    if (devicePixelRatio > 1.0) {
        ui->logoLabel->setStyleSheet(QStringLiteral(
            "QLabel#logoLabel         {             border-image: url(:/retina_logo.png);         }"));
    }
    ui->detailLabel->setText(QString(""));

    resourceHandler = ResourceHandler::instance();
    networkManager = NetworkManager::instance();
    syncManager = SyncManager::instance();
    databaseManager = DatabaseManager::instance();
    // Null without a main window; connectChain(), disconnectChain() and loadDeviceInfo() test for
    // that.
    infoPage = mainWindow ? mainWindow->infoPage() : nullptr;

    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setWindowTitle(titleBase());

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The screen's own origin is added, as it need not be 0. A window 601 wide on a screen
        // 1920 wide at x 0 goes to 659.5, rounded to 660.
        const QRect geometry = screen->geometry();
        move(geometry.x() + int(roundHalfUp((geometry.width() - width()) * 0.5)),
             geometry.y() + int(roundHalfUp((geometry.height() - height()) * 0.5)));
    }

    // Before the first step is scheduled, so that no answer of a manager finds the slots
    // unconnected.
    connectChain();

    ui->progressBar->setValue(0);
    setMessage(translate("Loading"));
    QTimer::singleShot(kStartDelayMs, this, SLOT(start()));
}

SplashScreen::~SplashScreen()
{
    delete ui;
}

void SplashScreen::connectChain()
{
    // A queued slot runs from the event loop after the emitting code has returned, so a box opened
    // in it does not hold up the manager in the middle of its emit. The arguments are copied for
    // that, which needs std::string and the vector of them registered as meta types.
    connect(networkManager, SIGNAL(networkError(int, const std::string&)), this,
            SLOT(onNetworkError(int, const std::string&)), Qt::QueuedConnection);
    connect(networkManager, SIGNAL(connected()), this, SLOT(onConnected()), Qt::QueuedConnection);
    connect(networkManager, SIGNAL(sendSystemInfoUpdate(const std::string&)), this,
            SLOT(onSystemInfoUpdated(const std::string&)), Qt::QueuedConnection);
    connect(networkManager, SIGNAL(sendSyncUrls(const std::vector<std::string>&)), this,
            SLOT(onSyncUrlsReceived(const std::vector<std::string>&)), Qt::QueuedConnection);
    connect(syncManager, SIGNAL(sendProgress(double, qint64, qint64)), this,
            SLOT(onSyncProgressReceived(double, qint64, qint64)), Qt::QueuedConnection);
    // Not queued, unlike the others here: emitted in this thread, it runs the slot before the emit
    // returns.
    connect(syncManager, SIGNAL(syncFinished()), this, SLOT(onSyncFinished()));
    connect(syncManager, SIGNAL(syncError(const QString&)), this, SLOT(onSyncError(const QString&)),
            Qt::QueuedConnection);
    connect(syncManager, SIGNAL(checkFinished(qint64)), this, SLOT(onSyncCheckFinished(qint64)),
            Qt::QueuedConnection);
    connect(syncManager, SIGNAL(syncInitialized()), this, SLOT(onSyncInitialized()), Qt::QueuedConnection);
    connect(syncManager, SIGNAL(syncInitFailed()), this, SLOT(onSyncInitFailed()), Qt::QueuedConnection);
    connect(databaseManager, SIGNAL(databaseInitialized()), this, SLOT(onCompareDataLoaded()),
            Qt::QueuedConnection);
    connect(databaseManager, SIGNAL(databaseInitFailed()), this, SLOT(onCompareDataLoadFailed()),
            Qt::QueuedConnection);
    connect(databaseManager, SIGNAL(importProgress(qint64, qint64)), this,
            SLOT(onCompareDataProgress(qint64, qint64)), Qt::QueuedConnection);
    if (infoPage) {
        connect(infoPage, SIGNAL(dataCollected()), this, SLOT(onDataCollected()), Qt::QueuedConnection);
        connect(infoPage, SIGNAL(wmiError()), this, SLOT(onWmiError()), Qt::QueuedConnection);
    }
}

// Mirrors connectChain(): a connection added there needs its line here. A queued call that was
// already posted still arrives after the disconnect, which is why the slots ask isOver() all the
// same.
void SplashScreen::disconnectChain()
{
    disconnect(networkManager, SIGNAL(networkError(int, const std::string&)), this,
               SLOT(onNetworkError(int, const std::string&)));
    disconnect(networkManager, SIGNAL(connected()), this, SLOT(onConnected()));
    disconnect(networkManager, SIGNAL(sendSystemInfoUpdate(const std::string&)), this,
               SLOT(onSystemInfoUpdated(const std::string&)));
    disconnect(networkManager, SIGNAL(sendSyncUrls(const std::vector<std::string>&)), this,
               SLOT(onSyncUrlsReceived(const std::vector<std::string>&)));
    disconnect(syncManager, SIGNAL(sendProgress(double, qint64, qint64)), this,
               SLOT(onSyncProgressReceived(double, qint64, qint64)));
    disconnect(syncManager, SIGNAL(syncFinished()), this, SLOT(onSyncFinished()));
    disconnect(syncManager, SIGNAL(syncError(const QString&)), this, SLOT(onSyncError(const QString&)));
    disconnect(syncManager, SIGNAL(checkFinished(qint64)), this, SLOT(onSyncCheckFinished(qint64)));
    disconnect(syncManager, SIGNAL(syncInitialized()), this, SLOT(onSyncInitialized()));
    disconnect(syncManager, SIGNAL(syncInitFailed()), this, SLOT(onSyncInitFailed()));
    disconnect(databaseManager, SIGNAL(databaseInitialized()), this, SLOT(onCompareDataLoaded()));
    disconnect(databaseManager, SIGNAL(databaseInitFailed()), this, SLOT(onCompareDataLoadFailed()));
    disconnect(databaseManager, SIGNAL(importProgress(qint64, qint64)), this,
               SLOT(onCompareDataProgress(qint64, qint64)));
    if (infoPage) {
        disconnect(infoPage, SIGNAL(dataCollected()), this, SLOT(onDataCollected()));
        disconnect(infoPage, SIGNAL(wmiError()), this, SLOT(onWmiError()));
    }
}

bool SplashScreen::isOver() const
{
    // An open error box may not count yet: fail() can set failing first and failed only once the
    // box is closed.
    return finished || failed || closed;
}

void SplashScreen::hold()
{
    // Stops only a start() that has not run yet; a chain already under way goes on.
    held = true;
}

void SplashScreen::release()
{
    held = false;
    // Set when start() came while held. Without it the first timer is still to fire, and starting
    // here too would run the chain twice.
    if (startPending) {
        startPending = false;
        QTimer::singleShot(0, this, SLOT(start()));
    }
}

// Ends the chain without asking. The window is not closed and a running synchronisation is not
// cancelled here; a later close() is accepted without a question.
void SplashScreen::abandon()
{
    closed = true;
    disconnectChain();
}

QString SplashScreen::sizeText(qint64 bytes)
{
    // 1572864 bytes are 1.5 and give "2 MB"; 400000 bytes round to 0 megabytes and so give "391
    // kB". The change comes at half a mebibyte, 524288 bytes, which is already "1 MB".
    const qint64 megabytes = roundHalfUp(double(bytes) / kMebibyte);
    if (megabytes != 0)
        return QString::number(megabytes) + QStringLiteral(" MB");
    return QString::number(roundHalfUp(double(bytes) / 1024.0)) + QStringLiteral(" kB");
}

QString SplashScreen::progressText(double totalProgress, qint64 totalBytesNeeded, qint64 totalBytesWritten,
                                   qint64 downloadSize)
{
    // The share of bytes written is applied to the download size, so both sizes in the text have
    // the same base. With progress 0.25, 50 of 200 bytes written and a download of 10485760 bytes,
    // the numbers are 25, 3 (2.5 rounded up) and 10.
    const qint64 percent = roundHalfUp(totalProgress * 100.0);
    const double sizeMb = double(downloadSize) / kMebibyte;
    // Without a byte total the fraction written is unknown; nothing counts as done yet.
    const qint64 done = totalBytesNeeded > 0
                            ? roundHalfUp(double(totalBytesWritten) / double(totalBytesNeeded) * sizeMb)
                            : 0;
    const qint64 total = roundHalfUp(sizeMb);
    QString text = translate(QStringLiteral("SyncronizingLoadingString"),
                             {QString::number(percent), QString::number(done), QString::number(total)});
    // A percent sign doubled in the manner of printf is shown as one.
    text.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return text;
}

void SplashScreen::setMessage(const QString& message, const QString& detail)
{
    ui->messageLabel->setText(message);
    // The title names the step only when there is one to name.
    setWindowTitle(message.isEmpty() ? titleBase() : titleBase() + QStringLiteral(" - ") + message);
    ui->detailLabel->setText(detail.isNull() ? QString("") : detail);
    // Repaints at once, but also delivers waiting events: queued slots or a close may run before
    // this returns, so a caller that goes on must ask isOver() first.
    QCoreApplication::processEvents();
}

void SplashScreen::setProgress(double value)
{
    // A negative value stands for an unknown duration: Qt shows a busy bar when minimum and
    // maximum are both 0.
    if (value < 0.0) {
        if (ui->progressBar->maximum() != 0)
            ui->progressBar->setMaximum(0);
    } else {
        // Coming back from the busy bar needs a range again, or the product below would stay 0.
        // With 1000 steps, 0.256 sets the bar to 256.
        if (ui->progressBar->maximum() == 0)
            ui->progressBar->setMaximum(1000);
        ui->progressBar->setValue(int(roundHalfUp(ui->progressBar->maximum() * value)));
    }
    QCoreApplication::processEvents();
}

// Called by the constructor's timer, and once more by release() when that first call was held.
void SplashScreen::start()
{
    if (isOver())
        return;
    if (held) {
        startPending = true;
        return;
    }
    resourceHandler->loadDictionary();
    // False means that the window has given up or was closed meanwhile; there is nothing left to
    // undo.
    if (!waitForInternet())
        return;
    // True tells only that the network is there: the events handled while waiting may have ended
    // the chain.
    if (isOver())
        return;
    if (!resourceHandler->isAccepted(QStringLiteral("privacy"))) {
        EULADialog* dialog = EULADialog::createPrivacyDialog(this, 0, Qt::WindowFlags());
        // Runs its own event loop until the dialog is answered, hence the isOver() test further
        // down. The dialog is deleted right after rather than staying a child until the window
        // goes.
        const int result = dialog->exec();
        delete dialog;
        if (result == QDialog::Accepted) {
            resourceHandler->setAccepted(QStringLiteral("privacy"));
            resourceHandler->startCrashReporter();
        }
        // Declining does not stop the start; the info page then sends an empty description.
    }
    if (isOver())
        return;
    loadDeviceInfo();
}

bool SplashScreen::waitForInternet()
{
    setMessage(translate("ConnectingToServer"));
    // How long the connection takes is unknown, so the bar runs busy.
    setProgress(-1);
    while (!isOnline()) {
        if (!showMessageBox("NoInternetDialogTitle", "NoInternetDialogBody", "Retry", "Cancel", this)) {
            // Set before close(), so that closeEvent() accepts at once and does not ask the user
            // to confirm a cancel just given.
            failed = true;
            close();
            return false;
        }
        if (isOver())
            return false;
        // Blocks this thread for a second, so that Retry does not bring the same box back at once.
        QThread::sleep(1);
    }
    return true;
}

void SplashScreen::loadDeviceInfo()
{
    setMessage(translate("LoadingDeviceInfo"));
    setProgress(-1);
    // The answer comes as dataCollected or wmiError, and the chain waits for one of them.
    if (infoPage)
        infoPage->loadSystemInfo();
}

void SplashScreen::onDataCollected()
{
    chainStep("the system information", [&] {
        if (isOver())
            return;
        connectToServer();
    });
}

void SplashScreen::connectToServer()
{
    setMessage(translate("ConnectingToServer"));
    networkManager->handshake();
}

void SplashScreen::onWmiError()
{
    chainStep("a failed system information", [&] {
        if (isOver())
            return;
        fail("WmiErrorTitle", "WmiErrorBody", "Close", false);
    });
}

void SplashScreen::onConnected()
{
    chainStep("the connection", [&] {
        if (isOver())
            return;
        // The answer is taken by onSystemInfoUpdated(), which starts the synchronisation.
        networkManager->updateSystemInfo();
    });
}

void SplashScreen::onSyncUrlsReceived(const std::vector<std::string>& urls)
{
    chainStep("the synchronisation addresses", [&] {
        if (isOver())
            return;
        // Only kept here. The addresses must arrive before the service's system information,
        // because initSync() takes an empty list for an error.
        syncUrls = urls;
    });
}

// The text sent along is not used; its arrival is the signal to go on.
void SplashScreen::onSystemInfoUpdated(const std::string&)
{
    chainStep("the system information of the service", [&] {
        if (isOver())
            return;
        initSync();
    });
}

// Wraps a slot's work so that its failure ends the start with a message. step is the subject of
// the logged sentence, as in "the connection could not be taken: ...".
void SplashScreen::chainStep(const char* step, const std::function<void()>& body)
{
    const QString failure = stepFailure(body);
    if (failure.isEmpty())
        return;
    // Reporting runs under the same guard, and its result is dropped: a failure while logging or
    // showing the box is not reported again.
    stepFailure([&] {
        log(QStringLiteral("[SplashScreen] ") + QLatin1String(step) + QStringLiteral(" could not be taken: ") + failure);
        if (!isOver())
            onInternalError();
    });
}

void SplashScreen::initSync()
{
    setMessage(translate("SyncronizingChecksum"));
    if (syncUrls.empty()) {
        log(QStringLiteral("[SplashScreen] There's no sync URLs."));
        onSyncError(QStringLiteral("There's no sync URLs."));
        return;
    }
    // Answered by syncInitialized or syncInitFailed; the second moves on to the next address.
    syncManager->init(QString::fromStdString(syncUrls.at(size_t(syncUrlIndex))), resourceHandler->synchronizedPath());
}

void SplashScreen::onSyncInitialized()
{
    chainStep("the start of the synchronisation", [&] {
        if (isOver())
            return;
        syncManager->check();
    });
}

void SplashScreen::onSyncInitFailed()
{
    chainStep("a failed start of the synchronisation", [&] {
        if (isOver())
            return;
        const QString reason = syncManager->initError();
        // Several addresses often fail for the same reason, so each distinct one is listed once.
        if (!reason.isEmpty() && !syncInitErrors.contains(reason))
            syncInitErrors << reason;
        // Each address is tried once, in order. With three of them the index goes from 0 to 1 and
        // 2, and the failure that makes it 3 ends the start.
        ++syncUrlIndex;
        if (syncUrlIndex < int(syncUrls.size())) {
            syncManager->init(QString::fromStdString(syncUrls.at(size_t(syncUrlIndex))),
                              resourceHandler->synchronizedPath());
            return;
        }
        log(QStringLiteral("[SplashScreen] Cannot initialize SyncManager."));
        // The message has the general sentence on its first line and one collected reason on each
        // line after it.
        onSyncError((QStringList{QStringLiteral("Cannot initialize SyncManager.")} + syncInitErrors).join(QLatin1Char('\n')));
    });
}

void SplashScreen::onSyncCheckFinished(qint64 bytesNeeded)
{
    chainStep("the check of the synchronised data", [&] {
        if (isOver())
            return;
        // Both must hold: data that needs no bytes may still not be up to date, and that case goes
        // on to startSync() below.
        if (syncManager->isUpToDate() && bytesNeeded <= 0) {
            syncPending = false;
            if (!syncManager->isCancelled() && !failed)
                loadCompareData();
            return;
        }
        // Kept for progressText(), which scales the written share to this size.
        downloadSize = bytesNeeded;
        sizeTextValue = sizeText(bytesNeeded);
        // Stays true until the synchronisation has finished; closeEvent() reads it to tell whether
        // the download question must be put again.
        syncPending = true;
        // Nothing to download (the data only carries another version, or the version could not
        // be kept): there is nothing to consent to, so the folder is brought in line at once
        // rather than asking for "0 kB" at every start.
        if (bytesNeeded <= 0) {
            syncManager->startSync();
            return;
        }
        startSynchronize();
    });
}

// Called after the check, and again by closeEvent() when the user declined the download but then
// chose not to close.
void SplashScreen::startSynchronize()
{
    if (isOver())
        return;
    QString text = translate("SyncLotDialogBody");
    // The text marks the size with "%s", while QString::arg() fills "%1".
    text.replace(QStringLiteral("%s"), QStringLiteral("%1"));
    text = text.arg(sizeTextValue);
    if (showMessageBox("SyncLotDialogTitle", text, "OK", "Cancel", this)) {
        // The user may have closed the window while the question was open.
        if (!isOver())
            syncManager->startSync();
    } else {
        // Goes through closeEvent(), which asks for confirmation, so a cancel here does not yet
        // end the program.
        close();
    }
}

void SplashScreen::onSyncProgressReceived(double totalProgress, qint64 totalBytesNeeded, qint64 totalBytesWritten)
{
    chainStep("the progress of the synchronisation", [&] {
        if (isOver())
            return;
        progressTextValue = progressText(totalProgress, totalBytesNeeded, totalBytesWritten, downloadSize);
        setProgress(totalProgress);
        setMessage(progressTextValue);
    });
}

void SplashScreen::onDataProgressReceived(const QString& element)
{
    chainStep("the progress of the synchronisation", [&] {
        if (isOver())
            return;
        // Null means that no message is kept yet. The first element keeps the one on show, and
        // later elements change only the detail beneath it.
        if (savedMessage.isNull())
            savedMessage = ui->messageLabel->text();
        setMessage(savedMessage, element);
    });
}

void SplashScreen::onSyncFinished()
{
    chainStep("the end of the synchronisation", [&] {
        if (isOver())
            return;
        // From here on a refused close must not bring back the download question.
        syncPending = false;
        if (!syncManager->isCancelled() && !failed)
            loadCompareData();
    });
}

// Also called directly by initSync() and onSyncInitFailed(), so that failures found here and in
// the manager end alike.
void SplashScreen::onSyncError(const QString& message)
{
    chainStep("a synchronisation error", [&] {
        if (isOver())
            return;
        // The last argument makes the chain count as over while the box is open, so a second error
        // does not open another box.
        fail("SyncErrorDialogTitle", translate("SyncErrorDialogBody", {message}), "OK", true);
    });
}

void SplashScreen::loadCompareData()
{
    setProgress(-1);
    setMessage(translate("LoadingDuelInfo"));
    // Both are set anew for each load, as onCompareDataLoadFailed() chooses its fallback and its
    // reason by them.
    sqliteTried = false;
    xmlMissing.clear();
    const QString sqlitePath = resourceHandler->compareDatabasePath();
    // A null path means that there is no database to use, and the XML is tried directly.
    if (!sqlitePath.isNull()) {
        sqliteTried = true;
        databaseManager->initFromSqlite(sqlitePath);
        return;
    }
    log(QStringLiteral("[SplashScreen] Sqlite database file not exists or empty."));
    // No import was started, so no signal will come; the failure is handed on by a direct call.
    if (!loadCompareXml())
        onCompareDataLoadFailed();
}

// True means that an import was started and its signal will carry the chain on; false means that
// nothing runs and the caller must go on itself.
bool SplashScreen::loadCompareXml()
{
    // The loader reads the file as it parses it, so its own declaration decides how it is
    // decoded and no more of it than the parser holds is in memory; the parser's bounds limit
    // how much of it is read.
    const QDir compare(ResourceHandler::withTrailingSlash(resourceHandler->synchronizedPath())
                       + QStringLiteral("compare"));
    const QStringList xmlFiles = compare.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Unsorted);
    // Stands unless a file is found: an unreadable one puts its own reason here, and a started
    // import clears it so that a later failure is explained by the database manager.
    xmlMissing = QStringLiteral("the synchronised data holds no comparison data");
    if (!xmlFiles.isEmpty()) {
        // Of several XML files the first listed is taken, and the listing is unsorted, so which
        // one that is is not fixed.
        const QString path = compare.filePath(xmlFiles.first());
        QString reason;
        if (ResourceHandler::isDataFile(path, std::numeric_limits<qint64>::max(), reason)) {
            xmlMissing.clear();
            databaseManager->initFromXmlFile(path);
            return true;
        }
        log(QStringLiteral("[SplashScreen] Cannot read ") + ResourceHandler::hideHomePath(path) + QStringLiteral(": ")
            + reason);
        xmlMissing = QStringLiteral("cannot read ") + ResourceHandler::hideHomePath(path) + QStringLiteral(": ") + reason;
    }
    log(QStringLiteral("[SplashScreen] XML database file not exists or read error."));
    return false;
}

// A total of 0 gives no share and is passed over. The share is kept within 0 and 1: 120 of 100
// shows a full bar, and a negative one would switch the bar to busy.
void SplashScreen::onCompareDataProgress(qint64 done, qint64 total)
{
    chainStep("the progress of the comparison data", [&] {
        if (isOver() || total <= 0)
            return;
        // The import of a large compare XML takes a while; the bar shows how much of it is read.
        setProgress(qBound(0.0, double(done) / double(total), 1.0));
    });
}

void SplashScreen::onCompareDataLoaded()
{
    chainStep("the loaded comparison data", [&] {
        if (isOver())
            return;
        loadTestListAndFinish();
    });
}

// The common end of the chain, with the comparison data or without it.
void SplashScreen::loadTestListAndFinish()
{
    resourceHandler->loadTestList();
    savedMessage = QString();
    setMessage(QString(""));
    setProgress(1.0);
    // Leaves the full bar on show for half a second; finish() checks again whether the chain still
    // stands.
    QTimer::singleShot(kFinishDelayMs, this, SLOT(finish()));
}

void SplashScreen::onCompareDataLoadFailed()
{
    chainStep("a failed load of the comparison data", [&] {
        if (isOver())
            return;
        // Cleared before the XML is tried: when that import fails as well, this slot is called
        // again and must go on to the message instead of starting the XML once more.
        if (sqliteTried) {
            // A database that is no comparison database (a download cut short, another file of
            // that name) would end every start here, while the XML beside it holds the data.
            sqliteTried = false;
            log(QStringLiteral("[SplashScreen] The comparison database cannot be used: ")
                + ResourceHandler::hideHomePath(resourceHandler->compareDatabasePath())
                + QStringLiteral("; the comparison XML is imported in its place."));
            // The import is running, and its own signal brings the next step.
            if (loadCompareXml())
                return;
        }
        // The comparison data is one page's: a start without it (a full output disk fails the
        // import at every start) still reaches Results and the clearing of the history.
        const QString reason = xmlMissing.isEmpty() ? databaseManager->failureReason() : xmlMissing;
        log(QStringLiteral("[SplashScreen] The comparison data cannot be loaded: ") + reason
            + QStringLiteral("; the main window opens without it."));
        showInfoBox("CompareDataFailTitle",
                    reason.isEmpty() ? translate("CompareDataFailBody") : translate("CompareDataFailReasonBody", {reason}),
                    "OK", this);
        // Other slots could run while the box was open. failing is asked too, because fail() may
        // have its own box open with failed not yet set.
        if (isOver() || failing)
            return;
        loadTestListAndFinish();
    });
}

void SplashScreen::finish()
{
    if (isOver() || failing)
        return;
    // Set before close(), so that closeEvent() lets the window go without a question.
    finished = true;
    // Shown before this window closes: by default Qt quits the application when its last visible
    // window is closed.
    if (mainWindow)
        mainWindow->show();
    close();
    disconnectChain();
}

void SplashScreen::onNetworkError(int code, const std::string& errorString)
{
    chainStep("a network error", [&] {
        if (isOver())
            return;
        log(QStringLiteral("[SplashScreen] Network error: code ") + QString::number(code) + QStringLiteral(", ")
            + QString::fromStdString(errorString));
        // The code is tested bit by bit and the first match wins: one that carries both BadVersion
        // and NetworkFailure is reported as an outdated version.
        if (code & BadVersion)
            onBadVersion();
        else if (code & RequestNotStarted)
            fail("", "RequestNotStartedBody", "OK", false);
        else if (code & NetworkFailure)
            onNetworkError();
        else
            onInternalError();
    });
}

void SplashScreen::onBadVersion()
{
    if (isOver())
        return;
    fail("OutdatedDialogTitle", "OutdatedDialogBody", "OK", false);
}

// The overload without arguments only shows the message; the manager's signal is connected to the
// one that takes the code.
void SplashScreen::onNetworkError()
{
    if (isOver())
        return;
    fail("", "NETWORK_ERROR", "OK", false);
}

// Also the last resort of chainStep() when a step fails.
void SplashScreen::onInternalError()
{
    if (isOver())
        return;
    fail("", "INTERNAL_ERROR", "OK", false);
}

// Ends the start with one message. With failBeforeBox the chain is over before the box opens;
// without it slots can still run behind the box, and failing alone keeps finish() from opening the
// main window.
void SplashScreen::fail(const QString& titleKey, const QString& text, const QString& buttonKey, bool failBeforeBox)
{
    failing = true;
    if (failBeforeBox)
        failed = true;
    showInfoBox(titleKey, text, buttonKey, this);
    // Must be true before close(), which would otherwise ask the user to confirm.
    failed = true;
    // Nothing of the chain may reach a window that has given up.
    disconnectChain();
    close();
}

void SplashScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // The press is only noted; the window closes on the release that belongs to it.
        ownPress.pressed(event);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SplashScreen::keyReleaseEvent(QKeyEvent* event)
{
    // The Escape that closed a message box over this window was that box's.
    if (event->key() == Qt::Key_Escape && ownPress.released(event))
        close();
}

void SplashScreen::closeEvent(QCloseEvent* event)
{
    // An ended chain has nothing to lose, so only a start still under way asks for confirmation.
    if (isOver()) {
        event->accept();
        return;
    }
    if (showMessageBox("Close", "ConfirmDialogBody", "Yes", "No", this)) {
        // A failure or the end of the chain may have come while the question was open.
        closed = true;
        // Before the cancel, so that signals the manager sends because of it are not connected to
        // this window any more.
        disconnectChain();
        if (syncManager->isSyncRunning())
            syncManager->cancel();
        event->accept();
        return;
    }
    event->ignore();
    if (isOver()) {
        // The chain ended while the question was open; the window goes as that end asked.
        return;
    }
    // The user declined the download and then chose to stay: no manager is working, so no signal
    // would carry the chain on. The question is put again after a short delay, once this close
    // event has returned.
    if (syncPending && !syncManager->isSyncRunning())
        QTimer::singleShot(kReaskDelayMs, this, SLOT(startSynchronize()));
}
