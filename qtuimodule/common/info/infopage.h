#pragma once

#include "rz/cl/ConfigInfo.h"
#include "sysinfo/collector/systeminfocollector.h"
#include "sysinfo/systeminfo.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class InfoPage;
}

namespace QtUI {

class ResourceHandler;
class SystemInfoLoaderThread;

// The Info tab. Owns the machine description for the life of the client: collects it on a
// loader thread, hands it and the device name to the network manager, and merges the
// service's answer back.
class InfoPage : public QWidget
{
    Q_OBJECT
public:
    explicit InfoPage(QWidget* parent = nullptr);
    ~InfoPage() override;

    // Starts one collection; exactly one of dataCollected() and wmiError() follows.
    void loadSystemInfo();

    const SystemInfo& systemInfo() const { return info; }
    const std::vector<ConfigInfo>& configs() const { return configList; }

    // Where collections take their facts from; the machine's own sources by default. Tests
    // substitute fakes before calling loadSystemInfo(). The pointers are not owned.
    static void setCollectorSources(const CollectorSources& sources);
    static CollectorSources collectorSources();

signals:
    void sendLocalSystemInfo(const std::string& systemInfo);
    void sendDeviceName(const std::string& deviceName);
    void sendMaxGL(int major, int minor);
    void dataCollected();
    void wmiError();
    void sendUpdatedConfigs(const std::vector<ConfigInfo>& configList);

public slots:
    void onSystemInfoUpdateReceived(const std::string& systemInfo);
    void localize();
    void onConfigsReceived(const std::vector<ConfigInfo>& configList);

private slots:
    void onDataCollected();
    void onDetailCloseButtonClicked();

private:
    friend class SystemInfoLoaderThread;

    void rebuildRows();

    std::unique_ptr<Ui::InfoPage> ui;
    QPointer<SystemInfoLoaderThread> loader;
    ResourceHandler* resourceHandler;
    SystemInfo info;
    std::vector<ConfigInfo> configList;
    bool updatedFromServer = false;
};

} // namespace QtUI
