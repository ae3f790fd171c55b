#pragma once

#include "devicewidget.h"
#include "groupwidget.h"
#include "testwidget.h"

#include "rz/cl/ConfigInfo.h"
#include "tfw/metatypes.h"
#include "tfw/testlist.h"

#include <QButtonGroup>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class HomePage;
}

namespace QtUI {

class ResourceHandler;

// The Home tab: the user chooses one device configuration and the tests to run, reads a
// test's description and presses Start. The page runs nothing itself: it hands the chosen
// test ids, in run order, to the benchmark page.
class HomePage : public QWidget
{
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);
    ~HomePage() override;

    // Replaces the device rows above the test rows, chooses the first available
    // configuration and, until the configurations come from the info page, hands the list on.
    void setConfigs(const std::vector<ConfigInfo>& configList);

    const std::vector<ConfigInfo>& configList() const { return configs; }
    int selectedConfigIndex() const { return selectedConfig; }
    const tfw::TestList& receivedTestList() const { return testList; }
    int maxGlMajor() const { return glMajor; }
    int maxGlMinor() const { return glMinor; }

    // The rows in the order the list shows them; deleted ones are left out.
    QVector<DeviceWidget*> deviceRows() const;
    QVector<GroupWidget*> groupRows() const;
    QVector<TestWidget*> testRows() const;
    QVector<TestWidget*> rowsOfGroup(GroupWidget* header) const;
    TestWidget* batteryRow() const { return batteryTestWidget.data(); }
    GroupWidget* specialGroupRow() const { return specialGroup.data(); }

signals:
    void sendSelectedDeviceIndex(int index);
    void sendSelectedDeviceString(const QString& device);
    void sendConfigs(const std::vector<ConfigInfo>& configList);
    void startButtonClicked(const std::vector<std::string>& selectedTestIds);

public slots:
    void localize();
    void onTestListReceived(const tfw::TestList& testList);
    void onBatteryChecked(bool set);
    void onBenchmarkClosed();
    void onMaxGLReceived(int major, int minor);
    void onConfigsUpdated(const std::vector<ConfigInfo>& configList);

private slots:
    void onStartButtonClicked();
    void onTestSelectButtonClicked();
    void checkIfAnyCheckboxesSelected();
    void onDeviceListCurrentIndexChanged(int index);
    void onGroupClicked();
    void onTestClicked();
    void onDescriptionClicked();
    void onCloseDescription();

private:
    void applyRetinaStyles();
    // Takes its own copy: events delivered while the rows are made may bring another list.
    void buildTestRows(tfw::TestList list);
    void addTestRow(TestWidget* row, GroupWidget* header);
    void selectAll();
    void applyConfiguration();
    std::vector<std::string> sortByRunOrder(const std::vector<std::string>& ids) const;
    void clearDeviceButtons();
    bool hasEnabledDevice() const;
    void setStartButtonsEnabled(bool enabled);

    std::unique_ptr<Ui::HomePage> ui;
    ResourceHandler* resourceHandler;
    // The rows belong to the list widget; the page only looks at them, through guards.
    QVector<QPointer<GroupWidget>> groupWidgets;
    QVector<QPointer<TestWidget>> testWidgets;
    QMap<std::string, tfw::TestInfo> testInfos;
    QMap<GroupWidget*, QList<QPointer<TestWidget>>> testsOfGroup;
    bool rowsBuilt = false;
    QPointer<TestWidget> batteryTestWidget;
    QPointer<GroupWidget> specialGroup;
    // Rows disabled for good when they were built (OpenGL too old, no battery); a
    // configuration never enables them. Compared only, never followed.
    QSet<const TestWidget*> rowsDisabledForGood;
    std::vector<QPointer<DeviceWidget>> deviceWidgets;
    QButtonGroup deviceButtons;
    std::vector<ConfigInfo> configs;
    int selectedConfig = -1;
    QPointer<QObject> describedWidget;
    int glMajor = 0;
    int glMinor = 0;
    tfw::TestList testList;
    double devicePixelRatio = 1.0;
    bool configsFromUpdate = false;
};

} // namespace QtUI
