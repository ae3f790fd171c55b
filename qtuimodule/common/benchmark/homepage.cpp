/*
 * Fills one scrolling list with device rows on top and test rows under group headers below, and
 * turns the ticks in it into an ordered list of test ids. Configurations come in through
 * setConfigs, tests through onTestListReceived, in either order. Both paths end in
 * checkIfAnyCheckboxesSelected, which works out from the chosen device and the ticks which rows
 * and headers are enabled and whether Start can be pressed. Start checks its conditions, collects
 * the ticked ids, sorts them and emits them. The OpenGL version has to arrive before the first
 * test list, because rows are compared with it once, while they are built.
 */
#include "homepage.h"

#include "batterystatus.h"
#include "dictionary.h"
#include "drivercache.h"
#include "logger.h"
#include "messagebox.h"
#include "resourcehandler.h"
#include "ui_homepage.h"

#include <QCoreApplication>
#include <QDir>
#include <QRadioButton>

#include <algorithm>
#include <set>

namespace QtUI {

namespace {

// Groups whose tests come in on-screen / off-screen pairs.
bool isPairedGroup(const std::string& group)
{
    // Matches anywhere in the name, so a group with a prefix or suffix around either word is
    // paired as well.
    return group.find("Group_LowLevel") != std::string::npos || group.find("Group_HighLevel") != std::string::npos;
}

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

const char kRetinaButtonStyle[] =
    "QPushButton#<buttonName>Button { color: <color>; font-weight: normal; font-size: <font-size>; "
    "border-image: url(:/retina_<buttonName>.png) 0 0 0 0 stretch stretch; } "
    "QPushButton#<buttonName>Button:hover { border-image: url(:/retina_<buttonName>_hover.png) 0 0 0 0 stretch "
    "stretch; } "
    "QPushButton#<buttonName>Button:pressed { border-image: url(:/retina_<buttonName>_pressed.png) 0 0 0 0 stretch "
    "stretch; }";

// The name fills both the widget selector and the picture paths, so it has to be the button's
// object name without "Button". With "start" the rules address QPushButton#startButton and load
// retina_start.png, retina_start_hover.png and retina_start_pressed.png from the resources.
QString retinaButtonStyle(const QString& name, const QString& color, const QString& fontSize)
{
    return QString::fromLatin1(kRetinaButtonStyle)
        .replace("<buttonName>", name)
        .replace("<color>", color)
        .replace("<font-size>", fontSize);
}

} // namespace

HomePage::HomePage(QWidget* parent) : QWidget(parent), ui(new Ui::HomePage)
{
    ui->setupUi(this);
    devicePixelRatio = devicePixelRatioF();
    if (devicePixelRatio > 1.0)
        applyRetinaStyles();

    resourceHandler = ResourceHandler::instance();
    // Hidden explicitly, so that isVisibleTo reports both panels as closed and the first press of
    // the select button opens the list.
    ui->testSelectionPanel->hide();
    ui->descriptionPanel->hide();

    connect(ui->startButton, &QPushButton::clicked, this, &HomePage::onStartButtonClicked);
    connect(ui->selectorStartButton, &QPushButton::clicked, this, &HomePage::onStartButtonClicked);
    // The select button and the panel's Close button share one slot that toggles the panel; it
    // looks at the panel's state and not at which button was pressed.
    connect(ui->selectButton, &QPushButton::clicked, this, &HomePage::onTestSelectButtonClicked);
    connect(ui->selectorCloseButton, &QPushButton::clicked, this, &HomePage::onTestSelectButtonClicked);
    connect(ui->descriptionPanel, &DescriptionWidget::closeClicked, this, &HomePage::onCloseDescription);
    // QButtonGroup emits idClicked for a user's click but not when a button is checked from code.
    // That is why setConfigs calls the same handler itself after checking a row.
    connect(&deviceButtons, &QButtonGroup::idClicked, this, &HomePage::onDeviceListCurrentIndexChanged);

    setMouseTracking(true);
    // With no rows yet this disables both Start buttons.
    checkIfAnyCheckboxesSelected();
    localize();
}

// Defined here and not in the header because the unique_ptr to Ui::HomePage needs the complete
// type to delete it.
HomePage::~HomePage()
{
    // The rows go before the containers that point at them.
    clearDeviceButtons();
    ui->testSelectScrollWidget->clear();
}

void HomePage::applyRetinaStyles()
{
    ui->startButton->setStyleSheet(retinaButtonStyle("start", "#000", "28px"));
    ui->selectButton->setStyleSheet(retinaButtonStyle("select", "#fff", "20px"));
    ui->logoLabel->setStyleSheet("QLabel#logoLabel{ border-image: url(:/retina_logo.png) 0 0 0 0 stretch stretch; }");
}

// Can be called again after a change of language: fixed texts are looked up anew and the rows that
// exist by then are told to do the same. The constructor's call finds no rows yet.
void HomePage::localize()
{
    ui->versionLabel->setText(QString("%1").arg(QCoreApplication::applicationVersion()));
    ui->startButton->setText(translate("StartAll"));
    ui->selectButton->setText(translate("SelectTests"));
    ui->selectorCloseButton->setText(translate("Close"));
    ui->selectorStartButton->setText(translate("Start"));
    ui->selectorTitleLabel->setText(translate("SelectTests"));
    ui->descriptionPanel->localize();
    for (TestWidget* row : testRows())
        row->localize();
    for (GroupWidget* header : groupRows())
        header->localize();
}

// Rows as shown ------------------------------------------------------------------------------------

namespace {

// The rows that still exist, in order.
template <class Row, class Guards> QVector<Row*> existing(const Guards& guards)
{
    // A deleted row leaves an empty guard behind, which is skipped. Positions in the result can
    // therefore differ from those in the stored list: guards for A, a deleted row and C give A at
    // 0 and C at 1.
    QVector<Row*> rows;
    for (const QPointer<Row>& row : guards) {
        if (row)
            rows.append(row.data());
    }
    return rows;
}

} // namespace

QVector<DeviceWidget*> HomePage::deviceRows() const
{
    return existing<DeviceWidget>(deviceWidgets);
}

QVector<GroupWidget*> HomePage::groupRows() const
{
    return existing<GroupWidget>(groupWidgets);
}

QVector<TestWidget*> HomePage::testRows() const
{
    return existing<TestWidget>(testWidgets);
}

// An unknown header gives an empty list and adds no entry to the map. The battery row is in no
// group's list, so callers that mean it too have to handle it separately.
QVector<TestWidget*> HomePage::rowsOfGroup(GroupWidget* header) const
{
    return existing<TestWidget>(testsOfGroup.value(header));
}

// Device configurations ----------------------------------------------------------------------------

void HomePage::clearDeviceButtons()
{
    // buttons() returns a list of its own, so taking buttons out of the group does not disturb the
    // loop.
    for (QAbstractButton* button : deviceButtons.buttons())
        deviceButtons.removeButton(button);
}

void HomePage::setConfigs(const std::vector<ConfigInfo>& configList)
{
    configs = configList;
    selectedConfig = -1;

    // Only the device rows are replaced: the test rows and headers below them stay, and so do
    // the page's pointers to them.
    clearDeviceButtons();
    for (const QPointer<DeviceWidget>& row : deviceWidgets) {
        if (row)
            ui->testSelectScrollWidget->removeWidget(row.data());
    }
    deviceWidgets.clear();

    // One index ties three things together: the position in configs, the button id and the row's
    // place in the list. The id a click delivers can therefore be used directly as an index into
    // configs, and inserting at that index keeps the device rows above all tests.
    for (size_t i = 0; i < configs.size(); ++i) {
        const ConfigInfo& config = configs[i];
        auto* row = new DeviceWidget(ui->testSelectScrollWidget->contentWidget());
        row->setDeviceName(config.name);
        row->setType(config.type);
        row->setAvailable(config.available);
        row->setComment(config.comment);
        deviceButtons.addButton(row->radioButton(), static_cast<int>(i));
        ui->testSelectScrollWidget->insertWidget(static_cast<int>(i), row);
        deviceWidgets.emplace_back(row);
    }

    bool chosen = false;
    // The first enabled row wins. With three configurations of which the first is disabled, row 1
    // is checked, selectedConfig becomes 1 and index 1 is announced. The handler also refreshes
    // the test rows, so the separate refresh below is needed just when nothing was chosen.
    for (size_t i = 0; i < deviceWidgets.size(); ++i) {
        if (deviceWidgets[i]->isEnabled()) {
            deviceWidgets[i]->setChecked(true);
            onDeviceListCurrentIndexChanged(static_cast<int>(i));
            chosen = true;
            break;
        }
    }
    // The test rows may already stand below: without a choice they cannot be run.
    if (!chosen)
        checkIfAnyCheckboxesSelected();

    if (!configsFromUpdate)
        emit sendConfigs(configs);
}

void HomePage::onConfigsUpdated(const std::vector<ConfigInfo>& configList)
{
    // Set before setConfigs runs, so that this very list is not sent out again through
    // sendConfigs. It stays set, and later calls of setConfigs are silent too.
    configsFromUpdate = true;
    setConfigs(configList);
}

void HomePage::onDeviceListCurrentIndexChanged(int index)
{
    if (index < 0 || index >= static_cast<int>(configs.size()))
        return;
    // Stored before the refresh, because applyConfiguration reads it to decide which tests the
    // device can run. The signals come last, when the page already shows the new choice.
    selectedConfig = index;
    checkIfAnyCheckboxesSelected();
    emit sendSelectedDeviceString(fromUtf8(configs[static_cast<size_t>(index)].name));
    emit sendSelectedDeviceIndex(index);
}

bool HomePage::hasEnabledDevice() const
{
    return std::any_of(deviceWidgets.begin(), deviceWidgets.end(),
                       [](const QPointer<DeviceWidget>& row) { return row && row->isEnabled(); });
}

// Test rows ----------------------------------------------------------------------------------------

void HomePage::onTestListReceived(const tfw::TestList& list)
{
    // The newest list is kept for sorting at Start even if the rows were already built, in which
    // case buildTestRows returns at once.
    testList = list;
    buildTestRows(list);
    checkIfAnyCheckboxesSelected();
}

// For the battery test, batteryTestWidget must already point at the row when this is called. The
// comparison below keeps that row out of its group, so that ticking the header or selecting
// everything does not tick it.
void HomePage::addTestRow(TestWidget* row, GroupWidget* header)
{
    connect(row, &TestWidget::clicked, this, &HomePage::onTestClicked);
    connect(row, &TestWidget::descriptionClicked, this, &HomePage::onDescriptionClicked);
    testWidgets.append(row);
    if (header && row != batteryTestWidget)
        testsOfGroup[header].append(row);
    ui->testSelectScrollWidget->addWidget(row);
}

void HomePage::buildTestRows(tfw::TestList list)
{
    if (rowsBuilt)
        return;
    // Set before the first row is made, so that a list delivered in the middle of the loop finds
    // the flag and cannot build a second set of rows.
    rowsBuilt = true;
    testInfos.clear();

    // Rows are made where the list keeps them, so that adding them moves nothing.
    QWidget* rows = ui->testSelectScrollWidget->contentWidget();
    const tfw::TestInfo* pending = nullptr;
    std::set<std::string> groupsMet;
    GroupWidget* header = nullptr;
    RowBatch batch;

    for (const tfw::TestInfo& info : list) {
        batch.nextRow();
        // Both halves of a pair are stored under their own ids, before the first half leaves the
        // loop early. applyConfiguration later finds a pair through its on-screen id.
        testInfos.insert(info.test_id, info);

        QStringList arguments;
        QString requirement;
        // Other APIs are skipped, and with several OpenGL entries the last one counts. A minimum
        // of 4.3 puts "OpenGL 4.3" into the arguments twice; without an OpenGL entry they stay
        // empty. A paired row gets the arguments of its second record.
        for (const tfw::Version& api : info.minimum_api) {
            if (api.type == tfw::GL)
                requirement = QString("OpenGL %1.%2").arg(api.major).arg(api.minor);
        }
        if (!requirement.isEmpty())
            arguments << requirement << requirement;

        // The insertion succeeds just for a group not met before, and header then stays the
        // current one until the next new group. The list has to keep a group's tests together:
        // with groups A, B, A the third test would land under B.
        if (groupsMet.insert(info.group).second) {
            const QString name = fromUtf8(info.group);
            header = isPairedGroup(info.group) ? GroupWidget::createCheckableColumnHeader(name, rows)
                                               : GroupWidget::createCheckableHeader(name, rows);
            groupWidgets.append(header);
            ui->testSelectScrollWidget->addWidget(header);
            connect(header, &GroupWidget::clicked, this, &HomePage::onGroupClicked);
            if (info.group.find("Special") != std::string::npos)
                specialGroup = header;
        }

        if (isPairedGroup(info.group)) {
            // Pairs are taken two by two over every paired record, whatever their groups.
            if (!pending) {
                // Points into this function's own copy of the list, which stays unchanged until
                // the loop ends. The row is made when the second record arrives, so the on-screen
                // test has to precede its off-screen partner.
                pending = &info;
                continue;
            }
            TestWidget* row = TestWidget::createPairedSelectionRow(fromUtf8(pending->title),
                                                                   fromUtf8(pending->description), arguments, rows);
            row->setOnscreenTestId(pending->test_id);
            row->setOffscreenTestId(info.test_id);
            pending = nullptr;
            // The major version decides first and the minor one just on a tie. On a machine with
            // 4.1, a test needing 4.3 is disabled (4 equals 4, 3 is above 1), while one needing
            // 3.3 stays enabled. Until onMaxGLReceived is called the machine counts as 0.0.
            const auto aboveMachine = [this](const tfw::Version& api) {
                return api.type == tfw::GL && (api.major > glMajor || (api.major == glMajor && api.minor > glMinor));
            };
            if (std::any_of(info.minimum_api.begin(), info.minimum_api.end(), aboveMachine)) {
                row->setStatusText(translate("NotSupported"));
                row->setEnabled(false);
                rowsDisabledForGood.insert(row);
            }
            addTestRow(row, header);
            continue;
        }

        TestWidget* row =
            TestWidget::createSelectionRow(fromUtf8(info.title), fromUtf8(info.description), arguments, rows);
        if (info.title.find("Battery") != std::string::npos) {
            // Assigned before addTestRow is called, which recognises the battery row by this
            // pointer.
            batteryTestWidget = row;
            if (!hasBattery()) {
                row->setStatusText(translate(QString()));
                row->setEnabled(false);
                rowsDisabledForGood.insert(row);
            }
            connect(row, &TestWidget::toggled, this, &HomePage::onBatteryChecked);
        }
        row->setOnscreenTestId(info.test_id);
        row->setChecked(false);
        addTestRow(row, header);
    }
    selectAll();
}

// Walks the groups, so the battery row is not among the rows ticked; it is unticked explicitly
// afterwards, because it must not run together with the others. The final refresh brings headers
// and Start buttons in line with the new ticks.
void HomePage::selectAll()
{
    for (GroupWidget* header : groupRows()) {
        for (TestWidget* row : rowsOfGroup(header)) {
            row->setOnscreenChecked(true);
            row->setOffscreenChecked(true);
        }
        header->setChecked(true);
    }
    if (batteryTestWidget)
        batteryTestWidget->setOnscreenChecked(false);
    checkIfAnyCheckboxesSelected();
}

// Changes whether rows can be used, not their ticks. With type "mGPU", a test whose
// multi_context_enabled is false is disabled and told why; with "dGPU" the same test is enabled
// again and its message cleared. Without a valid choice nothing changes.
void HomePage::applyConfiguration()
{
    if (selectedConfig < 0 || selectedConfig >= static_cast<int>(configs.size()))
        return;
    const std::string& type = configs[static_cast<size_t>(selectedConfig)].type;
    const bool multiDevice = type == "CPU-iGPU" || type == "mGPU";
    for (TestWidget* row : testRows()) {
        if (rowsDisabledForGood.contains(row))
            continue;
        const tfw::TestInfo info = testInfos.value(row->onscreenTestId());
        if (info.multi_context_enabled || !multiDevice) {
            row->setStatusText(QString());
            row->setEnabled(true);
        } else {
            row->setStatusText(translate("STATUS_NO_MULTICONTEXT_SUPPORT"));
            row->setEnabled(false);
        }
    }
}

// Has to run after each change of ticks, device or rows. The order inside matters: rows are
// enabled or disabled first, since the headers below are judged by the state of their rows.
void HomePage::checkIfAnyCheckboxesSelected()
{
    if (hasEnabledDevice() && deviceButtons.checkedButton()) {
        applyConfiguration();
    } else {
        for (GroupWidget* header : groupRows()) {
            for (TestWidget* row : rowsOfGroup(header))
                row->setEnabled(false);
        }
    }

    bool anyTicked = false;
    for (GroupWidget* header : groupRows()) {
        // With one row fully ticked and another ticked in just one half, someTicked is true and
        // allFullyTicked false: the header loses its tick, yet Start is enabled. A group with no
        // rows keeps the starting values, so its header ends up ticked and disabled.
        bool someTicked = false;
        bool allFullyTicked = true;
        bool noneEnabled = true;
        for (TestWidget* row : rowsOfGroup(header)) {
            someTicked = someTicked || row->isAnyChecked();
            allFullyTicked = allFullyTicked && row->isFullyChecked();
            noneEnabled = noneEnabled && !row->isEnabled();
        }
        header->setDisabled(noneEnabled);
        header->setChecked(allFullyTicked);
        anyTicked = anyTicked || someTicked;
    }
    // Counted separately, as the battery row is missing from the groups just walked.
    if (batteryTestWidget && batteryTestWidget->isAnyChecked())
        anyTicked = true;
    setStartButtonsEnabled(anyTicked);
}

void HomePage::setStartButtonsEnabled(bool enabled)
{
    ui->startButton->setEnabled(enabled);
    ui->selectorStartButton->setEnabled(enabled);
}

void HomePage::onTestClicked()
{
    // Clicking any other test ends a battery selection, since that test runs alone. The sender
    // tells the two cases apart, so this slot relies on being called through a row's signal.
    if (batteryTestWidget && sender() != batteryTestWidget)
        batteryTestWidget->setChecked(false);
    checkIfAnyCheckboxesSelected();
}

void HomePage::onGroupClicked()
{
    auto* header = qobject_cast<GroupWidget*>(sender());
    if (!header)
        return;
    // The header's own tick is copied to its rows. The refresh at the end then derives the
    // header's tick back from the rows, so both agree even if a row did not take the change.
    for (TestWidget* row : rowsOfGroup(header))
        row->setChecked(header->isChecked());
    if (header == specialGroup && batteryTestWidget)
        batteryTestWidget->setChecked(false);
    checkIfAnyCheckboxesSelected();
}

void HomePage::onBatteryChecked(bool set)
{
    // Unticking is ignored. Other methods here untick this row, and so does a refusal below;
    // without this test each of them could bring up the question again.
    if (!batteryTestWidget || !set)
        return;
    // The battery test runs alone, and only when the user agrees to its conditions.
    if (showMessageBox("StabilityTestDialogTitle", "StabilityTestDialogBody", "OK", "Cancel", this)) {
        for (GroupWidget* header : groupRows()) {
            header->setChecked(false);
            for (TestWidget* row : rowsOfGroup(header))
                row->setChecked(false);
        }
        batteryTestWidget->setChecked(true);
    } else {
        batteryTestWidget->setChecked(false);
    }
}

// Start --------------------------------------------------------------------------------------------

void HomePage::onStartButtonClicked()
{
    // Each check that fails returns before anything is disabled or emitted, so the page keeps its
    // selection and the user can press Start again.
    if (!resourceHandler->isPrivacyAccepted()) {
        showInfoBox("PrivacyNotAcceptedTitle", "PrivacyNotAcceptedBody", "OK", this);
        return;
    }
    // A driver that cannot write its cache ends the program in its first build, and a run
    // whose output folder is full or read-only is not kept: neither run is started.
    QString reason;
    const QString cache = driverCacheFolder();
    if (!folderWritable(cache, kDriverCacheRoomBytes, reason)) {
        Logger::log("[HomePage]: The driver's cache folder cannot take a build: " + cache.toStdString() + ": "
                        + reason.toStdString(), true);
        showInfoBox("DriverCacheUnusableTitle", translate("DriverCacheUnusableBody", {cache, reason}), "OK", this);
        return;
    }
    // Cleaned so that the check, the log and the message all name the same plain path, for example
    // "a/c" for "a//b/../c".
    const QString output = QDir::cleanPath(resourceHandler->outputPath());
    if (!folderWritable(output, kOutputRoomBytes, reason)) {
        Logger::log("[HomePage]: The output folder cannot take a run: " + output.toStdString() + ": "
                        + reason.toStdString(), true);
        showInfoBox("StorageProblemTitle", translate("OutputUnusableBody", {output, reason}), "OK", this);
        return;
    }
    if (batteryTestWidget && batteryTestWidget->isAnyChecked()) {
        BatteryStatus status;
        // Filled in before the query, so that values it does not supply read as "no line power"
        // and do not stop the run.
        status.charging = false;
        status.powerOnLine = false;
        status.level = -1.0;
        queryBatteryStatus(status);
        if (status.powerOnLine) {
            showInfoBox("StabilityTestDialogTitle", "StabilityTestDialogBody", "OK", this);
            return;
        }
    }

    std::vector<std::string> ids;
    // Ids are gathered in the order of the rows, and one row can contribute several. That is not
    // the order of the run, which sortByRunOrder establishes.
    for (TestWidget* row : testRows()) {
        const std::vector<std::string> selected = row->selectedTestIds();
        ids.insert(ids.end(), selected.begin(), selected.end());
    }
    if (ids.empty())
        return;

    const std::vector<std::string> ordered = sortByRunOrder(ids);
    // Disabled before the signal, not after it: a receiver that finishes during the emit calls
    // onBenchmarkClosed, and its enabling must not be undone here.
    setStartButtonsEnabled(false);
    emit startButtonClicked(ordered);
}

// Walks the sorted test list and picks out the chosen ids, so the order of the argument has no
// effect and ids missing from the list drop out. With a list sorted as a, b, c and the ids c, a
// the result is a, c. The stable sort leaves tests of equal rank in the order they were received.
std::vector<std::string> HomePage::sortByRunOrder(const std::vector<std::string>& ids) const
{
    tfw::TestList sorted = testList;
    std::stable_sort(sorted.begin(), sorted.end(), &ResourceHandler::runOrderLess);
    std::vector<std::string> ordered;
    for (const tfw::TestInfo& info : sorted) {
        if (std::find(ids.begin(), ids.end(), info.test_id) != ids.end())
            ordered.push_back(info.test_id);
    }
    return ordered;
}

void HomePage::onBenchmarkClosed()
{
    setStartButtonsEnabled(true);
}

void HomePage::onMaxGLReceived(int major, int minor)
{
    // Stored without touching existing rows: those were compared with the version known when they
    // were built.
    glMajor = major;
    glMinor = minor;
}

// Panels -------------------------------------------------------------------------------------------

void HomePage::onTestSelectButtonClicked()
{
    // isVisibleTo(this) tells whether the panel would show if the page did, so the toggle also
    // works while the page itself is hidden.
    if (ui->testSelectionPanel->isVisibleTo(this)) {
        ui->startButton->setText(translate("StartAll"));
        ui->selectButton->setText(translate("SelectTests"));
        ui->testSelectionPanel->hide();
        if (ui->descriptionPanel->isVisibleTo(this)) {
            ui->descriptionPanel->hide();
            ui->controlPanel->show();
        }
        // Closing the selection returns to every test selected.
        selectAll();
    } else {
        ui->selectButton->setText(translate("Close"));
        ui->startButton->setText(translate("Start"));
        ui->testSelectionPanel->show();
        ui->testSelectScrollWidget->show();
    }
}

void HomePage::onDescriptionClicked()
{
    auto* row = qobject_cast<TestWidget*>(sender());
    if (!row)
        return;
    // A second click on the row already described toggles the panel. Description and control panel
    // share one place, so both are flipped and one of them stays hidden. The guard becomes null
    // when its row is deleted, so a new row at the same address is not taken for the old one.
    if (row == describedWidget) {
        ui->descriptionPanel->setVisible(!ui->descriptionPanel->isVisibleTo(this));
        ui->controlPanel->setVisible(!ui->controlPanel->isVisibleTo(this));
        return;
    }
    ui->descriptionPanel->setDescription(row->descriptionKey(), row->textArguments());
    ui->descriptionPanel->setTitle(row->titleKey());
    ui->descriptionPanel->setPicture(row->onscreenTestId());
    describedWidget = row;
    if (!ui->descriptionPanel->isVisibleTo(this)) {
        ui->descriptionPanel->show();
        ui->controlPanel->hide();
    }
}

void HomePage::onCloseDescription()
{
    // describedWidget is kept, so the next click on the same row brings the panel back without
    // filling it again.
    ui->descriptionPanel->hide();
    ui->controlPanel->show();
}

} // namespace QtUI
