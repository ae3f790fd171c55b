#pragma once

#include "rz/cl/ConfigInfo.h"
#include "tfw/metatypes.h"
#include "tfw/testlist.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class HomePage;
}

namespace QtUI {

class ResourceHandler;

// The Home tab: the user chooses one device configuration and the tests to run.
class HomePage : public QWidget
{
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);
    ~HomePage() override;

    // Keeps the configurations, chooses the first available one and hands the list on.
    void setConfigs(const std::vector<ConfigInfo>& configList);

    const std::vector<ConfigInfo>& configList() const { return configs; }
    int selectedConfigIndex() const { return selectedConfig; }
    const tfw::TestList& receivedTestList() const { return testList; }
    int maxGlMajor() const { return glMajor; }
    int maxGlMinor() const { return glMinor; }

signals:
    void sendSelectedDeviceIndex(int index);
    void sendSelectedDeviceString(const QString& device);
    void sendConfigs(const std::vector<ConfigInfo>& configList);
    void startButtonClicked(const std::vector<std::string>& selectedTestIds);

public slots:
    void onTestListReceived(const tfw::TestList& testList);
    void onBenchmarkClosed();
    void onMaxGLReceived(int major, int minor);
    void onConfigsUpdated(const std::vector<ConfigInfo>& configList);

private slots:
    void onDeviceListCurrentIndexChanged(int index);

private:
    std::unique_ptr<Ui::HomePage> ui;
    ResourceHandler* resourceHandler;
    std::vector<ConfigInfo> configs;
    int selectedConfig = -1;
    int glMajor = 0;
    int glMinor = 0;
    tfw::TestList testList;
    bool configsFromUpdate = false;
};

} // namespace QtUI
