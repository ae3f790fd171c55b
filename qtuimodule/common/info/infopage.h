#pragma once

#include "rz/cl/ConfigInfo.h"
#include "sysinfo/collector/systeminfocollector.h"
#include "sysinfo/systeminfo.h"

#include <QPointer>
#include <QTimer>
#include <QScrollArea>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class InfoWidget;

namespace Ui {
class InfoPage;
}

namespace QtUI {

class ResourceHandler;
class SystemInfoLoaderThread;

// The Info tab. Owns the machine description for the life of the client: collects it on a
// loader thread, hands it and the device name to the network manager, merges the service's
// answer back and shows it as rows; the rows with an arrow open their details beside them.
// While shown it refreshes the battery row every five seconds.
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

    // The dictionary key under which a feature of the description is shown.
    static QString featureKey(const QString& name);
    // A detail value as shown: the description's -1 reads as not available.
    static QString detailValue(const QString& value);
    // The dictionary key of the title over the details of a row of that kind; none for a row
    // without details.
    static QString detailTitleKey(const QString& kind);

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

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void onDataCollected();
    void onInfoClicked();
    void onDetailCloseButtonClicked();
    void onTimeout();

private:
    void takeCollectedData();
    friend class SystemInfoLoaderThread;

    void rebuildRows();
    void takeServiceConfigs();
    void buildRows();
    void fillDetails(const InfoWidget& row);
    void updateBattery();
    bool detailsShown() const;

    std::unique_ptr<Ui::InfoPage> ui;
    QPointer<SystemInfoLoaderThread> loader;
    ResourceHandler* resourceHandler;
    SystemInfo info;
    std::vector<ConfigInfo> configList;
    bool updatedFromServer = false;
    QTimer batteryTimer;
    InfoWidget* lastClickedRow = nullptr;
    // Carries the page's two halves across a window too narrow for both.
    QPointer<QScrollArea> sidewaysArea;
    InfoWidget* batteryRow = nullptr;
    // The title of the details shown last, kept for another language.
    QString shownDetailTitleKey;
};

} // namespace QtUI
