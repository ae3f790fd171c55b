#pragma once

#include "tfw/descriptor.h"
#include "tfw/metatypes.h"
#include "tfw/testresult.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QCloseEvent;

namespace QtUI {

class NetworkManager;
class ResourceHandler;
class TestMode;

// Runs the tests chosen on the home page one after another. A window of its own, hidden
// between runs; the main window wires it and reads isRunning().
class BenchmarkPage : public QWidget
{
    Q_OBJECT
public:
    explicit BenchmarkPage(QWidget* parent = nullptr);
    ~BenchmarkPage() override;

    bool isRunning() const { return running; }

    int selectedDeviceIndex() const { return deviceIndex; }
    QString selectedDeviceName() const { return deviceName; }
    int customResWidth() const { return customWidth; }
    int customResHeight() const { return customHeight; }
    int maxGlMajor() const { return glMajor; }
    int maxGlMinor() const { return glMinor; }
    // The test ids of the run whose results have not been validated yet, in run order.
    std::vector<std::string> pendingTestIds() const;
    const tfw::Descriptor& currentTestDescriptor() const { return currentDescriptor; }

signals:
    void enableStartButton(bool enable);
    void benchmarkFinished(const tfw::TestResultList& results);
    void benchmarkClosed();
    void benchmarkStarted();
    void focusLost();
    void networkError();
    void queryDescriptor(const std::string& testId);
    void validateResult(const std::string& testId, const std::string& result);

public slots:
    void onStartButtonClicked(const std::vector<std::string>& testIdList);
    void onDeviceIndexReceived(int device);
    void onDeviceNameReceived(const QString& name);
    void onDescriptorReceived(const std::string& testId, const std::string& desc);
    void onResultValidationReceived(const std::string& testId);
    void onNetworkError(int code, const std::string& errorString);
    void onNetworkError();
    void onConnectionLost();
    void onMaxGLReceived(int major, int minor);
    void onCustomResReceived(int width, int height);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onStopClicked();
    void startNextTest();

private:
    ResourceHandler* resourceHandler;
    TestMode* testMode;
    NetworkManager* networkManager;

    std::vector<std::string> testIds;
    QList<std::string> pendingIds;
    int currentIndex = -1;
    int testCount = 0;
    tfw::Descriptor currentDescriptor;
    tfw::TestResult currentResult;
    tfw::TestResultList runResults;
    int deviceIndex = -1;
    QString deviceName;
    int customWidth = 0;
    int customHeight = 0;
    int glMajor = 0;
    int glMinor = 0;
    bool running = false;
    bool finished = false;
    bool stopRequested = false;
    bool connectionLost = false;
};

} // namespace QtUI
