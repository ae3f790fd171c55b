#include "benchmarkpage.h"

#include "logger.h"
#include "networkmanager.h"
#include "resourcehandler.h"
#include "testmode.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace QtUI {

BenchmarkPage::BenchmarkPage(QWidget* parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("BenchmarkPage"));
    setWindowTitle(QStringLiteral("BenchmarkPage"));
    // A window of its own above the main window; it covers the screen while a run is shown.
    setWindowFlags(windowFlags() | Qt::Window | Qt::WindowStaysOnTopHint);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        resize(screen->geometry().size());

    testMode = TestMode::instance();
    resourceHandler = ResourceHandler::instance();
    networkManager = NetworkManager::instance();

    setFocusPolicy(Qt::StrongFocus);
}

BenchmarkPage::~BenchmarkPage() = default;

std::vector<std::string> BenchmarkPage::pendingTestIds() const
{
    return std::vector<std::string>(pendingIds.begin(), pendingIds.end());
}

void BenchmarkPage::onStartButtonClicked(const std::vector<std::string>& testIdList)
{
    // One connection per run, however many runs were started before.
    connect(networkManager, &NetworkManager::networkError, this,
            QOverload<int, const std::string&>::of(&BenchmarkPage::onNetworkError),
            Qt::UniqueConnection);
    running = true;
    stopRequested = false;
    resourceHandler->startSession(static_cast<int>(testIdList.size()));
    currentResult = tfw::TestResult();
    runResults.clear();
    pendingIds.clear();
    for (const std::string& id : testIdList)
        pendingIds.append(id);
    finished = false;
    testIds = testIdList;
    currentIndex = -1;
    testCount = static_cast<int>(testIdList.size());
    testMode->enter();
    startNextTest();
}

void BenchmarkPage::startNextTest()
{
    ++currentIndex;
    if (finished)
        return;
    if (currentIndex < testCount) {
        const std::string& id = testIds[static_cast<size_t>(currentIndex)];
        if (id.empty())
            Logger::log("[BenchmarkPage]: Start - testId is empty.", true);
        else
            emit queryDescriptor(id);
        return;
    }
    emit benchmarkFinished(runResults);
    finished = true;
    onStopClicked();
}

void BenchmarkPage::onDescriptorReceived(const std::string& testId, const std::string& desc)
{
    if (finished)
        return;
    if (!pendingIds.contains(testId)) {
        Logger::log("[BenchmarkPage]: Wrong descriptor received.", true);
        onStopClicked();
        return;
    }
    // Fields that do not read keep their defaults.
    tfw::Descriptor descriptor;
    std::string error;
    tfw::fromJsonString(desc, descriptor, &error);
    currentDescriptor = descriptor;
}

void BenchmarkPage::onResultValidationReceived(const std::string& testId)
{
    if (!pendingIds.contains(testId)) {
        Logger::log("[BenchmarkPage]: Wrong validated result received.", true);
        onStopClicked();
        return;
    }
    runResults.push_back(currentResult);
    resourceHandler->addTestResult(testId, currentResult.toJsonString(0));
    pendingIds.removeOne(testId);
}

void BenchmarkPage::onStopClicked()
{
    stopRequested = true;
    if (finished) {
        emit enableStartButton(true);
    } else {
        finished = true;
        resourceHandler->clearSession();
        emit enableStartButton(true);
    }
    running = false;
    close();
}

void BenchmarkPage::closeEvent(QCloseEvent* event)
{
    // A close during a run stops it first. The stop's own close is not delivered while this
    // one is under way, so the end of the run follows here either way.
    if (!finished)
        onStopClicked();
    testMode->leave();
    QCoreApplication::processEvents();
    emit benchmarkClosed();
    disconnect(networkManager, &NetworkManager::networkError, this,
               QOverload<int, const std::string&>::of(&BenchmarkPage::onNetworkError));
    event->accept();
}

void BenchmarkPage::onNetworkError(int, const std::string&)
{
    onNetworkError();
}

void BenchmarkPage::onNetworkError()
{
    onStopClicked();
    QTimer::singleShot(500, this, &BenchmarkPage::networkError);
}

void BenchmarkPage::onConnectionLost()
{
    connectionLost = true;
    onStopClicked();
}

void BenchmarkPage::onDeviceIndexReceived(int device)
{
    deviceIndex = device;
}

void BenchmarkPage::onDeviceNameReceived(const QString& name)
{
    deviceName = name;
    if (deviceName.startsWith(QLatin1String("Apple: ")))
        deviceName.remove(QStringLiteral("Apple: "));
}

void BenchmarkPage::onMaxGLReceived(int major, int minor)
{
    glMajor = major;
    glMinor = minor;
}

void BenchmarkPage::onCustomResReceived(int width, int height)
{
    customWidth = width;
    customHeight = height;
}

} // namespace QtUI
