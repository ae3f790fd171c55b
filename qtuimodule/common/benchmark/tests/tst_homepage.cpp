// The Home tab on real widgets: device rows, test rows built from test lists, the selection
// rules, the battery test's confirmation, the description panel and Start.
#include "homepage.h"

#include "batterystatus.h"
#include "dictionary.h"
#include "descriptionwidget.h"
#include "modalanswer.h"
#include "pushbutton.h"
#include "resourcehandler.h"
#include "scrollwidget.h"

#include "platform/battery/batterysource.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>

#include <memory>

#include <sys/stat.h>

using QtUI::HomePage;
using testsupport::ModalAnswer;

// QTest::addColumn and QFETCH carry column values in a QVariant, so this vector needs a metatype.
// The declaration has to sit at global scope and ahead of the first use in setConfigs_data().
Q_DECLARE_METATYPE(std::vector<ConfigInfo>)

namespace {

// One test-list record: "<id>|<group>|<title>|<run order>|<multi-context 0/1>|<GL major.minor or empty>".
tfw::TestInfo record(const QString& text)
{
    // Empty fields are kept by split() and value() gives an empty string past the end, so
    // positions stay fixed and trailing fields may be left out. "cl_b1|B||2|0|" gives id cl_b1,
    // group B, title "TestTitle-cl_b1", run order 2, no multi-context and no OpenGL minimum.
    const QStringList f = text.split('|');
    tfw::TestInfo info;
    info.test_id = f.value(0).toStdString();
    info.group = f.value(1).toStdString();
    info.title = f.value(2).isEmpty() ? "TestTitle-" + info.test_id : f.value(2).toStdString();
    info.description = "TestDescription-" + info.test_id;
    // An omitted run order becomes -1, which keeps it apart from the real order 0.
    info.run_order = f.value(3).isEmpty() ? -1 : f.value(3).toInt();
    info.multi_context_enabled = f.value(4) == "1";
    // A minimum is added only when the field is filled; otherwise minimum_api stays empty, meaning
    // no OpenGL demand. "4.3" is cut at the dot into major 4 and minor 3, and a bare "4" would
    // give minor 0, since toInt() of an empty string is 0.
    if (!f.value(5).isEmpty()) {
        tfw::Version gl;
        gl.type = tfw::GL;
        gl.major = f.value(5).section('.', 0, 0).toInt();
        gl.minor = f.value(5).section('.', 1, 1).toInt();
        info.minimum_api.push_back(gl);
    }
    return info;
}

tfw::TestList testList(const QStringList& records)
{
    // Records keep the order they are written in. That order matters, because headers and rows are
    // expected in list order while Start sorts by the run order field.
    tfw::TestList list;
    for (const QString& r : records)
        list.push_back(record(r));
    return list;
}

// The fixture lists, by name.
tfw::TestList fixtureList(const QString& name)
{
    // Two groups without pairs. cl_a2 alone has the multi-context flag, so with several devices
    // group A keeps one usable row and group B none.
    if (name == "ordinary")
        return testList({"cl_a1|A||0|0|", "cl_a2|A||1|1|", "cl_b1|B||2|0|"});
    // Group A is met again after B, which shows where a row lands when its group's header is no
    // longer the last one.
    if (name == "interleaved")
        return testList({"cl_a1|A||0|0|", "cl_b1|B||1|0|", "cl_a2|A||2|0|"});
    // Each pair has its OpenGL minimum on the "_off" half: 4.3 for cl_p_off, 2.0 for cl_q_off. A
    // limit between the two separates the pairs.
    if (name == "paired")
        return testList({"cl_p|Group_LowLevel||0|0|", "cl_p_off|Group_LowLevel||1|0|4.3", "cl_q|Group_LowLevel||2|0|",
                         "cl_q_off|Group_LowLevel||3|0|2.0"});
    // cl_x has no "_off" partner and is followed by a record of another group, so the pairing runs
    // across a group boundary.
    if (name == "crossing")
        return testList({"cl_x|Group_LowLevel_1||0|0|", "cl_y|Group_HighLevel_2||1|0|2.0",
                         "cl_y_off|Group_HighLevel_2||2|0|2.0", "cl_z|C||3|0|"});
    // cl_bat is the one fixture record with a title of its own; batteryTestRunsAlone() checks that
    // the page takes it for the battery row. cl_a1 has the multi-context flag, while cl_s1 and
    // cl_bat do not.
    if (name == "special")
        return testList({"cl_s1|Group_Special||0|0|", "cl_bat|Group_Special|TestTitle-Battery|1|0|",
                         "cl_a1|A||2|1|"});
    // An unknown name gives an empty list instead of a failure, so a misspelt fixture shows up as
    // missing rows in the comparison.
    return {};
}

std::vector<ConfigInfo> fixtureConfigs(const QString& name)
{
    // The third value says whether the configuration can be chosen and the fourth holds its
    // status. Types "CPU-iGPU" and "mGPU" are the ones the selection tests treat as several
    // devices at once.
    const ConfigInfo cpu{"Vendor: CPU", "CPU", true, ""};
    const ConfigInfo soc{"Vendor: CPU + GPU", "CPU-iGPU", true, ""};
    const ConfigInfo gpus{"Vendor: GPU (x2)", "mGPU", true, ""};
    const ConfigInfo old{"Vendor: Old GPU", "dGPU", false, "STATUS_OCL10"};
    if (name == "cpu")
        return {cpu};
    // The list is not empty here, but its single entry is unavailable. That differs from having no
    // configurations at all: a device row exists and the selected index is -1.
    if (name == "none")
        return {old};
    // The order is relied on by the "config:<index>" steps: 0 is the single device, 1 and 2 are
    // the ones made of several.
    if (name == "multi")
        return {cpu, soc, gpus};
    return {};
}

template <class T> T* child(QWidget* parent, const char* name)
{
    // The search goes through all descendants and needs both the object name and the type to
    // match, otherwise the result is null. Most callers use the result at once, so a renamed
    // widget in the page must be renamed here as well.
    return parent->findChild<T*>(QString::fromLatin1(name));
}

QPushButton* button(HomePage& page, const char* name)
{
    return child<QPushButton>(&page, name);
}

ScrollWidget* list(HomePage& page)
{
    return child<ScrollWidget>(&page, "testSelectScrollWidget");
}

TestWidget* row(HomePage& page, const std::string& id)
{
    // The lookup compares the onscreen id. A pair is therefore found by its first id, such as
    // cl_q, and not by cl_q_off. The result is null when no row matches, so steps must name ids
    // that are on the page.
    for (TestWidget* r : page.testRows()) {
        if (r->onscreenTestId() == id)
            return r;
    }
    return nullptr;
}

GroupWidget* header(HomePage& page, const QString& key)
{
    // The key is the group's name as given in the test list, not the translated text on the
    // header.
    for (GroupWidget* h : page.groupRows()) {
        if (h->nameKey() == key)
            return h;
    }
    return nullptr;
}

QString onOff(bool on)
{
    return on ? "on" : "off";
}

// The test list as the user sees it, one line per header or row in list order, and the state
// of the Start buttons.
QStringList shown(HomePage& page)
{
    QStringList lines;
    // Reading the scroll list by position, instead of groupRows() and testRows(), also checks how
    // headers and rows are interleaved. Device rows match neither cast below and leave no line.
    ScrollWidget* rows = list(page);
    for (int i = 0; i < rows->count(); ++i) {
        QWidget* item = rows->widgetAt(i);
        if (auto* h = qobject_cast<GroupWidget*>(item)) {
            // A header without a usable row reads "[B] off disabled"; tick and enabled state are
            // independent here, so "[Group_LowLevel_1] on disabled" is possible too.
            lines << "[" + h->nameKey() + "] " + onOff(h->isChecked()) + (h->isEnabled() ? "" : " disabled");
        } else if (auto* r = qobject_cast<TestWidget*>(item)) {
            QString line = QString::fromStdString(r->onscreenTestId());
            // A disabled row prints its status text in place of its ticks, so the expected lists
            // make no claim about what a disabled row remembers. A pair prints both columns, for
            // example "cl_q on cl_q_off off".
            if (!r->isEnabled())
                line += " disabled '" + r->statusText() + "'";
            else if (r->hasOffscreenCheck())
                line += " " + onOff(r->isOnscreenChecked()) + " " + QString::fromStdString(r->offscreenTestId()) + " "
                        + onOff(r->isOffscreenChecked());
            else
                line += " " + onOff(r->isOnscreenChecked());
            lines << line;
        }
    }
    // The page has two Start buttons that must be enabled together. If they differ, the extra line
    // matches no expected list and the comparison fails with a readable reason.
    const bool start = button(page, "startButton")->isEnabled();
    if (button(page, "selectorStartButton")->isEnabled() != start)
        lines << "start buttons disagree";
    lines << "start " + onOff(start);
    return lines;
}

QStringList ids(const std::vector<std::string>& v)
{
    // As a QStringList the ids can be compared by QCOMPARE, which then prints the first differing
    // entry.
    QStringList out;
    for (const std::string& s : v)
        out << QString::fromStdString(s);
    return out;
}

} // namespace

// Each test builds its own HomePage on the stack and drives it through the same slots and clicks
// the program uses. What outlives a single test is the events list, the battery source and the
// stored settings; init() resets the last two and listen() clears the first.
class TestHomePage : public QObject
{
    Q_OBJECT

    QStringList events;
    // The pages read this object through the pointer given to setBatterySource(), so it must live
    // as long as any page does. Changing its readings changes what a page sees at its next query.
    platform::battery::FakeBatterySource battery;

    void listen(HomePage& page)
    {
        // The three signals go into one list so that their order relative to each other is checked
        // too. Clearing first lets a test call this in the middle of its run and see just what
        // follows.
        events.clear();
        connect(&page, &HomePage::sendSelectedDeviceString, this,
                [this](const QString& name) { events << "string(" + name + ")"; });
        connect(&page, &HomePage::sendSelectedDeviceIndex, this,
                [this](int index) { events << QString("index(%1)").arg(index); });
        connect(&page, &HomePage::sendConfigs, this, [this](const std::vector<ConfigInfo>& configs) {
            events << QString("configs(%1)").arg(configs.size());
        });
    }

    // The id lists that Start hands on, one per accepted Start.
    std::shared_ptr<QList<QStringList>> listenForStart(HomePage& page)
    {
        // The signal handler holds its own reference to the list, so it stays valid even if the
        // connection outlasts the caller's copy. Each accepted Start appends one entry, which lets
        // a test tell no Start from a Start with no ids.
        auto started = std::make_shared<QList<QStringList>>();
        connect(&page, &HomePage::startButtonClicked, this,
                [started](const std::vector<std::string>& testIds) { started->append(ids(testIds)); });
        return started;
    }

    static void onBattery(platform::battery::FakeBatterySource& source, bool mains)
    {
        // The list is replaced, not extended, so there is exactly one battery afterwards, at 40 of
        // 100. The mains flag is what varies between the tests.
        platform::battery::BatteryReading reading;
        reading.name = "BAT0";
        reading.statusRead = true;
        reading.powerOnLine = mains;
        reading.remainingCapacity = 40;
        reading.fullChargedCapacity = 100;
        source.readings = {reading};
    }

    // Opens the selection panel of a shown page, as the user does before ticking.
    static bool showWithPanel(HomePage& page)
    {
        // A fixed size gives the rows a real layout, which the click positions used in act()
        // depend on.
        page.resize(1280, 464);
        page.show();
        // Mouse clicks and isVisible() need a window that is really on screen, so nothing is
        // clicked before it is exposed.
        if (!QTest::qWaitForWindowExposed(&page))
            return false;
        // This button toggles the panel. The helper expects it closed, and calling it twice on one
        // page would close it again and return false.
        button(page, "selectButton")->click();
        return child<QWidget>(&page, "testSelectionPanel")->isVisible();
    }

    // One step of the user's: "tick:<id>", "tickOff:<id>" (a row's check columns),
    // "group:<name>" (a header), "config:<index>" (a device row), "close" (the selection
    // panel's Close).
    static void act(HomePage& page, const QString& step)
    {
        // The part after the first colon is kept whole. "config:1" splits into "config" and "1",
        // while "close" leaves the argument empty.
        const QString what = step.section(':', 0, 0);
        const QString arg = step.section(':', 1);
        // The click is sent to the row at the place where its check column lies, with the point
        // translated into the row's coordinates. This exercises the row's own mouse handling and
        // hit area, not just the slot behind it.
        if (what == "tick")
            QTest::mouseClick(row(page, arg.toStdString()), Qt::LeftButton, {},
                              child<QWidget>(row(page, arg.toStdString()), "onscreenCheckWidget")
                                  ->mapTo(row(page, arg.toStdString()), QPoint(30, 30)));
        else if (what == "tickOff")
            row(page, arg.toStdString())->clickCheckOffscreen();
        else if (what == "group")
            QTest::mouseClick(header(page, arg), Qt::LeftButton, {}, QPoint(10, 10));
        else if (what == "config")
            QTest::mouseClick(page.deviceRows().at(arg.toInt())->radioButton(), Qt::LeftButton);
        else if (what == "close")
            button(page, "selectorCloseButton")->click();
        else
            QFAIL(qPrintable("unknown step " + step));
    }

private slots:
    void initTestCase()
    {
        // These names decide where a default QSettings object keeps its file, so they must be set
        // before settings are touched. The version is the text panelsAndTexts() expects in the
        // version label.
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
        QCoreApplication::setApplicationVersion("2.0.1");
        // The source is set once for the whole process, before any page exists, so no test depends
        // on the battery of the machine it runs on.
        QtUI::setBatterySource(&battery);
    }

    void init()
    {
        // Runs before each test function and each of its data rows. It puts back what a test may
        // have changed: the emptied battery list, the mains state and the removed acceptance of
        // the terms. With both in place Start goes through unless a test arranges otherwise.
        onBattery(battery, false);
        QtUI::ResourceHandler::instance()->setAccepted("privacy");
    }

    void setConfigs_data()
    {
        // "selected" is the index expected afterwards, -1 for none, and "expected" is the exact
        // sequence of signals as listen() words them.
        QTest::addColumn<std::vector<ConfigInfo>>("configs");
        QTest::addColumn<bool>("fromUpdate");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("expected");
        const ConfigInfo cpu{"Vendor: CPU", "CPU", true, ""};
        const ConfigInfo busy{"Vendor: GPU", "dGPU", false, "NotAvailable"};
        // The choice is announced before the list: first the name, then the index, then the
        // configurations. A change in that order fails the row.
        QTest::newRow("first available is the first") << std::vector<ConfigInfo>{cpu, busy} << false << 0
                                                       << QStringList{"string(Vendor: CPU)", "index(0)", "configs(2)"};
        QTest::newRow("unavailable ones are passed over") << std::vector<ConfigInfo>{busy, cpu} << false << 1
                                                          << QStringList{"string(Vendor: CPU)", "index(1)", "configs(2)"};
        // With nothing to choose there is no name or index signal at all, not one carrying an
        // empty name or -1. The list is still sent on, and the same holds when it is empty.
        QTest::newRow("none available") << std::vector<ConfigInfo>{busy} << false << -1 << QStringList{"configs(1)"};
        QTest::newRow("empty list") << std::vector<ConfigInfo>{} << false << -1 << QStringList{"configs(0)"};
        QTest::newRow("update does not send the list on") << std::vector<ConfigInfo>{busy, cpu} << true << 1
                                                          << QStringList{"string(Vendor: CPU)", "index(1)"};
    }

    void setConfigs()
    {
        QFETCH(std::vector<ConfigInfo>, configs);
        QFETCH(bool, fromUpdate);
        QFETCH(int, selected);
        QFETCH(QStringList, expected);
        HomePage page;
        // Listening starts before the configurations arrive, because the page makes its first
        // choice while it takes them in.
        listen(page);
        if (fromUpdate)
            page.onConfigsUpdated(configs);
        else
            page.setConfigs(configs);
        QCOMPARE(events, expected);
        QCOMPARE(page.selectedConfigIndex(), selected);
        QCOMPARE(page.configList().size(), configs.size());

        // One row per configuration, in order, the chosen one ticked.
        const QVector<DeviceWidget*> rows = page.deviceRows();
        QCOMPARE(rows.size(), int(configs.size()));
        for (int i = 0; i < rows.size(); ++i) {
            // Device rows occupy the top of the scroll list, so the row of configuration i is at
            // position i.
            QCOMPARE(list(page)->widgetAt(i), static_cast<QWidget*>(rows[i]));
            QCOMPARE(child<QLabel>(rows[i], "deviceNameLabel")->text(), QString::fromStdString(configs[i].name));
            QCOMPARE(rows[i]->isEnabled(), configs[i].available);
            // With an expected index of -1 the comparison is false for each row, which means none
            // may be ticked.
            QCOMPARE(rows[i]->isChecked(), i == selected);
        }

        // Once updated, later lists are not sent on either.
        events.clear();
        // The second call looks just for the "configs(n)" entry, since the name and index signals
        // are not what is under test here.
        page.setConfigs(configs);
        QCOMPARE(events.contains(QString("configs(%1)").arg(configs.size())), !fromUpdate);
    }

    void deviceRowsChooseTheConfiguration()
    {
        HomePage page;
        // The unavailable entry lies between two usable ones, so the index has to count it: the
        // last row must report 2, not 1. The umlaut checks that the name survives the way from a
        // standard string into the signal.
        page.setConfigs({{"Vendor: CPU", "CPU", true, ""}, {"Vendor: Old", "dGPU", false, "STATUS_OCL10"},
                         {"Vendör: GPU (x2)", "mGPU", true, ""}});
        QVERIFY(showWithPanel(page));
        // Connected after the list was set, so the automatic choice of the first row is not among
        // the events.
        listen(page);
        DeviceWidget* gpus = page.deviceRows().at(2);
        // The click lands on the area around the radio button, not on the button itself, to show
        // that this part of the row chooses the device too.
        QTest::mouseClick(gpus, Qt::LeftButton, {},
                          child<QWidget>(gpus, "checkWidget")->mapTo(gpus, QPoint(5, 10)));
        QCOMPARE(events, (QStringList{"string(Vendör: GPU (x2))", "index(2)"}));
        QCOMPARE(page.selectedConfigIndex(), 2);
        QVERIFY(!page.deviceRows().at(0)->isChecked());
        QVERIFY(gpus->isChecked());

        // The unavailable row takes no click.
        events.clear();
        // The row is disabled because its configuration is unavailable, and its radio button is
        // disabled along with it.
        QTest::mouseClick(page.deviceRows().at(1)->radioButton(), Qt::LeftButton);
        QVERIFY(events.isEmpty());
        QCOMPARE(page.selectedConfigIndex(), 2);
    }

    void selectionRules_data()
    {
        // An empty "maxGl" means the page is never told an OpenGL version. "steps" are carried out
        // by act() and "expected" is what shown() must return afterwards.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("configs");
        QTest::addColumn<QString>("maxGl");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        const QStringList allOrdinary{"[A] on", "cl_a1 on", "cl_a2 on", "[B] on", "cl_b1 on", "start on"};
        QTest::newRow("every test ticked at first") << "ordinary" << "cpu" << "" << QStringList{} << allOrdinary;
        // A header is ticked only while its rows all are: with cl_a1 off and cl_a2 on, [A] is off
        // and [B] is not touched.
        QTest::newRow("unticking a row unticks its header")
            << "ordinary" << "cpu" << "" << QStringList{"tick:cl_a1"}
            << QStringList{"[A] off", "cl_a1 off", "cl_a2 on", "[B] on", "cl_b1 on", "start on"};
        QTest::newRow("ticking it again ticks the header")
            << "ordinary" << "cpu" << "" << QStringList{"tick:cl_a1", "tick:cl_a1"} << allOrdinary;
        QTest::newRow("a header unticks its group")
            << "ordinary" << "cpu" << "" << QStringList{"group:A"}
            << QStringList{"[A] off", "cl_a1 off", "cl_a2 off", "[B] on", "cl_b1 on", "start on"};
        QTest::newRow("and ticks it again") << "ordinary" << "cpu" << "" << QStringList{"group:A", "group:A"}
                                            << allOrdinary;
        // Start needs at least one ticked test. One group left on would keep it enabled, so both
        // are cleared here.
        QTest::newRow("nothing ticked: no Start")
            << "ordinary" << "cpu" << "" << QStringList{"group:A", "group:B"}
            << QStringList{"[A] off", "cl_a1 off", "cl_a2 off", "[B] off", "cl_b1 off", "start off"};
        // Close drops the user's choice: the row and the group unticked before it are both on
        // again.
        QTest::newRow("closing the panel selects all again")
            << "ordinary" << "cpu" << "" << QStringList{"group:A", "tick:cl_b1", "close"} << allOrdinary;
        // The status text is empty because no test is to blame; the rows are off for want of a
        // usable configuration.
        QTest::newRow("no configuration available")
            << "ordinary" << "none" << "" << QStringList{}
            << QStringList{"[A] off disabled", "cl_a1 disabled ''", "cl_a2 disabled ''", "[B] off disabled",
                           "cl_b1 disabled ''", "start off"};
        const QString noMulti = "disabled 'Not supported on several devices at once'";
        // Just cl_a2 can run on several devices. [A] stays enabled for its sake but is unticked,
        // as cl_a1 is unavailable; [B] has no usable row left and is disabled.
        QTest::newRow("several devices: only multi-context tests")
            << "ordinary" << "multi" << "" << QStringList{"config:1"}
            << QStringList{"[A] off", "cl_a1 " + noMulti, "cl_a2 on", "[B] off disabled", "cl_b1 " + noMulti,
                           "start on"};
        QTest::newRow("a GPU group too") << "ordinary" << "multi" << "" << QStringList{"config:2"}
                                         << QStringList{"[A] off", "cl_a1 " + noMulti, "cl_a2 on",
                                                        "[B] off disabled", "cl_b1 " + noMulti, "start on"};
        // Being disabled does not count as being unticked by the user, so the rows come back
        // ticked once a single device is chosen.
        QTest::newRow("back on one device: ticked again")
            << "ordinary" << "multi" << "" << QStringList{"config:1", "config:0"} << allOrdinary;
        // cl_a2 was unticked by hand while the others were disabled. After the return cl_a1 and
        // cl_b1 are on again and cl_a2 keeps its off state, which also holds [A] off.
        QTest::newRow("a row unticked meanwhile stays so")
            << "ordinary" << "multi" << "" << QStringList{"config:1", "tick:cl_a2", "config:0"}
            << QStringList{"[A] off", "cl_a1 on", "cl_a2 off", "[B] on", "cl_b1 on", "start on"};
        // cl_a2 belongs to group A in the list but stands below [B]. Clicking [B] therefore clears
        // cl_b1 and cl_a2, while [A] answers for cl_a1 alone and stays on.
        QTest::newRow("a group met again joins the last header")
            << "interleaved" << "cpu" << "" << QStringList{"group:B"}
            << QStringList{"[A] on", "cl_a1 on", "[B] off", "cl_b1 off", "cl_a2 off", "start on"};
        // The limit is inclusive: cl_p_off asks for 4.3 and runs on exactly 4.3.
        QTest::newRow("pairs within the OpenGL limit")
            << "paired" << "cpu" << "4.3" << QStringList{}
            << QStringList{"[Group_LowLevel] on", "cl_p on cl_p_off on", "cl_q on cl_q_off on", "start on"};
        // The demand of the offscreen half counts for the whole row. cl_p itself asks for nothing,
        // yet with 3.3 the row is disabled because cl_p_off needs 4.3.
        QTest::newRow("a pair over the OpenGL limit")
            << "paired" << "cpu" << "3.3" << QStringList{}
            << QStringList{"[Group_LowLevel] off", "cl_p disabled 'Not supported'", "cl_q on cl_q_off on", "start on"};
        // An unknown version meets no demand, so even the pair asking for 2.0 is disabled.
        QTest::newRow("before the OpenGL version is known")
            << "paired" << "cpu" << "" << QStringList{}
            << QStringList{"[Group_LowLevel] off disabled", "cl_p disabled 'Not supported'",
                           "cl_q disabled 'Not supported'", "start off"};
        // The majors are equal here, so the minors decide: 4.2 is below 4.3.
        QTest::newRow("minor version counts") << "paired" << "cpu" << "4.2" << QStringList{}
                                              << QStringList{"[Group_LowLevel] off", "cl_p disabled 'Not supported'",
                                                             "cl_q on cl_q_off on", "start on"};
        // A header needs both columns of its pairs, so one cleared offscreen tick is enough to
        // untick it.
        QTest::newRow("one column of a pair")
            << "paired" << "cpu" << "4.6" << QStringList{"tickOff:cl_q"}
            << QStringList{"[Group_LowLevel] off", "cl_p on cl_p_off on", "cl_q on cl_q_off off", "start on"};
        QTest::newRow("both columns of a pair")
            << "paired" << "cpu" << "4.6" << QStringList{"tickOff:cl_q", "tick:cl_q", "tick:cl_p", "tickOff:cl_p"}
            << QStringList{"[Group_LowLevel] off", "cl_p off cl_p_off off", "cl_q off cl_q_off off", "start off"};
        // Coming back from several devices must not enable a row that is off for another reason.
        // cl_q returns, while cl_p still fails its 4.3 demand.
        QTest::newRow("too old OpenGL stays so on every configuration")
            << "paired" << "multi" << "3.3" << QStringList{"config:1", "config:0"}
            << QStringList{"[Group_LowLevel] off", "cl_p disabled 'Not supported'", "cl_q on cl_q_off on", "start on"};
        // The row of cl_x takes the next record, cl_y, as its second column although the groups
        // differ. Both headers come before that shared row; the first is left without a usable row
        // of its own and is disabled, and cl_y_off gets no row.
        QTest::newRow("pairs across group boundaries")
            << "crossing" << "cpu" << "4.6" << QStringList{}
            << QStringList{"[Group_LowLevel_1] on disabled", "[Group_HighLevel_2] on", "cl_x on cl_y on", "[C] on",
                           "cl_z on", "start on"};
    }

    void selectionRules()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, configs);
        QFETCH(QString, maxGl);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        HomePage page;
        page.setConfigs(fixtureConfigs(configs));
        // The version is given before the test list, so the rows are built with the limit already
        // known. Leaving the call out is what makes the "not yet known" case.
        if (!maxGl.isEmpty())
            page.onMaxGLReceived(maxGl.section('.', 0, 0).toInt(), maxGl.section('.', 1, 1).toInt());
        page.onTestListReceived(fixtureList(fixture));
        QVERIFY(showWithPanel(page));
        // A box that opens here is an error: it is escaped and counted.
        ModalAnswer unexpected({ModalAnswer::EscapeKey});
        for (const QString& step : steps)
            act(page, step);
        QCOMPARE(shown(page), expected);
        QCOMPARE(unexpected.seen().size(), 0);
    }

    void emptyListMakesNoRows()
    {
        HomePage page;
        page.setConfigs(fixtureConfigs("cpu"));
        page.onTestListReceived({});
        QVERIFY(page.groupRows().isEmpty());
        QVERIFY(page.testRows().isEmpty());
        // A usable configuration is not enough for Start. The device row prints no line, so the
        // Start line is all that remains.
        QCOMPARE(shown(page), QStringList{"start off"});
    }

    void batteryTestRunsAlone_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("expected");
        // cl_bat is off and its header is on all the same, because the battery row is not counted
        // among the rows of its group.
        const QStringList others{"[Group_Special] on", "cl_s1 on", "cl_bat off", "[A] on", "cl_a1 on", "start on"};
        const QStringList alone{"[Group_Special] off", "cl_s1 off", "cl_bat on", "[A] off", "cl_a1 off", "start on"};
        QTest::newRow("not ticked at first") << QStringList{} << QStringList{} << others;
        QTest::newRow("declined") << QStringList{"tick:cl_bat"} << QStringList{"rejectButton"} << others;
        QTest::newRow("accepted: it alone") << QStringList{"tick:cl_bat"} << QStringList{"acceptButton"} << alone;
        // The rows the battery test cleared are not restored when it is dropped. Just the clicked
        // cl_a1 comes on, and cl_s1 stays off.
        QTest::newRow("another row unticks it")
            << QStringList{"tick:cl_bat", "tick:cl_a1"} << QStringList{"acceptButton"}
            << QStringList{"[Group_Special] off", "cl_s1 off", "cl_bat off", "[A] on", "cl_a1 on", "start on"};
        // The header goes from off to on, which ticks cl_s1 and drops the battery test; group A is
        // left as the battery test made it.
        QTest::newRow("its header unticks it")
            << QStringList{"tick:cl_bat", "group:Group_Special"} << QStringList{"acceptButton"}
            << QStringList{"[Group_Special] on", "cl_s1 on", "cl_bat off", "[A] off", "cl_a1 off", "start on"};
        QTest::newRow("closing the panel unticks it") << QStringList{"tick:cl_bat", "close"}
                                                      << QStringList{"acceptButton"} << others;
        // One answer for two clicks: the question belongs to ticking, so a box on the second click
        // would make the count differ.
        QTest::newRow("unticking it asks nothing") << QStringList{"tick:cl_bat", "tick:cl_bat"}
                                                   << QStringList{"acceptButton"}
                                                   << QStringList{"[Group_Special] off", "cl_s1 off", "cl_bat off",
                                                                  "[A] off", "cl_a1 off", "start off"};
        // Disabled by a configuration of several devices and enabled again: back ticked,
        // like every other row, without a second question.
        QTest::newRow("back from a configuration change")
            << QStringList{"config:1", "config:0"} << QStringList{}
            << QStringList{"[Group_Special] on", "cl_s1 on", "cl_bat on", "[A] on", "cl_a1 on", "start on"};
    }

    void batteryTestRunsAlone()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, expected);
        HomePage page;
        page.setConfigs(fixtureConfigs("multi"));
        page.onTestListReceived(fixtureList("special"));
        // The special rows must be recognised from the list itself, and the battery row is left
        // out of its group so that the header never ticks it.
        QCOMPARE(page.batteryRow(), row(page, "cl_bat"));
        QCOMPARE(page.specialGroupRow(), header(page, "Group_Special"));
        QVERIFY(page.rowsOfGroup(header(page, "Group_Special")).contains(row(page, "cl_s1")));
        QVERIFY(!page.rowsOfGroup(header(page, "Group_Special")).contains(page.batteryRow()));
        QVERIFY(showWithPanel(page));

        // The additional Escape closes a box beyond the expected ones, so the test cannot hang in
        // a modal loop. The count compared below then reports it.
        ModalAnswer answer(answers + QStringList{ModalAnswer::EscapeKey});
        for (const QString& step : steps)
            act(page, step);
        QCOMPARE(shown(page), expected);
        QCOMPARE(answer.seen().size(), answers.size());
        for (const testsupport::ModalSeen& box : answer.seen()) {
            QCOMPARE(box.windowTitle, QString("Battery test"));
            QVERIFY(box.text.startsWith("The battery test runs alone"));
            // This box offers a choice and so has two buttons, unlike the notices in
            // startIsRefused(), which have OK alone.
            QCOMPARE(box.buttons, (QMap<QString, QString>{{"acceptButton", "OK"}, {"rejectButton", "Cancel"}}));
        }
    }

    void batteryRowWithoutABattery()
    {
        // The readings are emptied before the page is built and filled again by init() for the
        // next test.
        battery.readings.clear();
        HomePage page;
        page.setConfigs(fixtureConfigs("multi"));
        page.onTestListReceived(fixtureList("special"));
        QVERIFY(showWithPanel(page));
        QCOMPARE(shown(page), (QStringList{"[Group_Special] on", "cl_s1 on", "cl_bat disabled ''", "[A] on",
                                           "cl_a1 on", "start on"}));
        // Going to several devices and back enables rows again, and the battery row must not come
        // along with them while there is no battery.
        act(page, "config:1");
        act(page, "config:0");
        QVERIFY(!page.batteryRow()->isEnabled());
    }

    void startHandsOnTheIdsInRunOrder_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("secondList");
        QTest::addColumn<QStringList>("emitted");
        // List order and run order are opposite here, 6 before 0, so an id list taken straight
        // from the rows would fail.
        const QStringList builtInOrder{"cl_bitcoin|A||6|0|", "cl_facedetect|A||0|0|"};
        QTest::newRow("by run order") << builtInOrder << QStringList{} << QStringList{}
                                      << QStringList{"cl_facedetect", "cl_bitcoin"};
        // Order 1 comes first although it is last in the list. The two records with order 3 are
        // then sorted by id, alpha before zeta, against their list order.
        QTest::newRow("equal run order: by id")
            << QStringList{"cl_zeta|A||3|0|", "cl_alpha|A||3|0|", "cl_first|B||1|0|"} << QStringList{}
            << QStringList{} << QStringList{"cl_first", "cl_alpha", "cl_zeta"};
        // The first step clears cl_b and the second clears group B with cl_c, which leaves cl_a.
        QTest::newRow("only the ticked ones") << QStringList{"cl_a|A||1|0|", "cl_b|A||0|0|", "cl_c|B||2|0|"}
                                              << QStringList{"tick:cl_b", "group:B"} << QStringList{}
                                              << QStringList{"cl_a"};
        // The two halves of a pair are sorted as separate tests. The offscreen id has order 4 and
        // goes ahead of its onscreen partner with 5.
        QTest::newRow("pairs give both ids")
            << QStringList{"gl_p|Group_HighLevel||5|0|", "gl_p_off|Group_HighLevel||4|0|", "cl_o|A||9|0|"}
            << QStringList{} << QStringList{} << QStringList{"gl_p_off", "gl_p", "cl_o"};
        QTest::newRow("one column of a pair")
            << QStringList{"gl_p|Group_HighLevel||5|0|", "gl_p_off|Group_HighLevel||4|0|"}
            << QStringList{"tickOff:gl_p"} << QStringList{} << QStringList{"gl_p"};
        // The ticked rows are matched against the newest list. cl_bitcoin is no longer in it and
        // is dropped; cl_new is in it but has no row to be ticked, so it is not started either.
        QTest::newRow("a test the newer list lacks is dropped")
            << builtInOrder << QStringList{} << QStringList{"cl_facedetect|A||0|0|", "cl_new|A||1|0|"}
            << QStringList{"cl_facedetect"};
        // The second list gives cl_bitcoin 0 and cl_facedetect 7, which turns round the result of
        // the first case although the rows are the same.
        QTest::newRow("the newer list's order counts")
            << builtInOrder << QStringList{} << QStringList{"cl_bitcoin|A||0|0|", "cl_facedetect|A||7|0|"}
            << QStringList{"cl_bitcoin", "cl_facedetect"};
    }

    void startHandsOnTheIdsInRunOrder()
    {
        QFETCH(QStringList, records);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, secondList);
        QFETCH(QStringList, emitted);
        HomePage page;
        page.setConfigs(fixtureConfigs("cpu"));
        page.onMaxGLReceived(4, 6);
        page.onTestListReceived(testList(records));
        if (!secondList.isEmpty()) {
            page.onTestListReceived(testList(secondList));
            // The rows stay those of the first list.
            QCOMPARE(page.testRows().size(), records.size());
        }
        QVERIFY(showWithPanel(page));
        for (const QString& step : steps)
            act(page, step);
        std::shared_ptr<QList<QStringList>> started = listenForStart(page);
        ModalAnswer unexpected({ModalAnswer::EscapeKey});
        button(page, "selectorStartButton")->click();
        QCOMPARE(started->size(), 1);
        QCOMPARE(started->first(), emitted);
        QCOMPARE(unexpected.seen().size(), 0);

        // Until the run is over there is nothing more to start.
        QVERIFY(!button(page, "startButton")->isEnabled());
        QVERIFY(!button(page, "selectorStartButton")->isEnabled());
        // The page stays locked after an accepted Start until it is told that the run has ended;
        // both buttons must come back together.
        page.onBenchmarkClosed();
        QVERIFY(button(page, "startButton")->isEnabled());
        QVERIFY(button(page, "selectorStartButton")->isEnabled());
    }

    void startIsRefused_data()
    {
        // "boxTitle" names the notice expected on Start, empty for none, and an empty "emitted"
        // means the Start must not go through.
        QTest::addColumn<bool>("privacyAccepted");
        QTest::addColumn<bool>("mainsPower");
        QTest::addColumn<bool>("batteryTest");
        QTest::addColumn<QString>("boxTitle");
        QTest::addColumn<QStringList>("emitted");
        QTest::newRow("privacy terms not accepted") << false << false << false << "Terms of use not accepted"
                                                    << QStringList{};
        // Both obstacles are present, and just one box may appear. The terms are checked before
        // the power supply.
        QTest::newRow("privacy refused before the battery") << false << true << true << "Terms of use not accepted"
                                                            << QStringList{};
        QTest::newRow("battery test on mains power") << true << true << true << "Battery test" << QStringList{};
        QTest::newRow("battery test on battery power") << true << false << true << "" << QStringList{"cl_bat"};
        // Mains power matters to the battery test alone, so the other ticked tests start in run
        // order, cl_s1 before cl_a1.
        QTest::newRow("mains power without the battery test") << true << true << false << ""
                                                              << QStringList{"cl_s1", "cl_a1"};
        // The terms were accepted while the settings store could not take it (a FIFO in place
        // of its file, as a read-only folder or an unset home): the acceptance holds.
        QTest::newRow("accepted into settings that cannot be written")
            << true << true << false << "" << QStringList{"cl_s1", "cl_a1"};
    }

    void startIsRefused()
    {
        QFETCH(bool, privacyAccepted);
        QFETCH(bool, mainsPower);
        QFETCH(bool, batteryTest);
        QFETCH(QString, boxTitle);
        QFETCH(QStringList, emitted);
        HomePage page;
        page.setConfigs(fixtureConfigs("cpu"));
        page.onTestListReceived(fixtureList("special"));
        QVERIFY(showWithPanel(page));
        // The confirmation box has its own answer object, limited to this block, so that it is
        // finished before the one for Start is set up.
        if (batteryTest) {
            ModalAnswer confirm({"acceptButton"});
            act(page, "tick:cl_bat");
            QVERIFY2(confirm.done(), qPrintable(confirm.errors()));
        }
        // The acceptance written by init() is taken away after the page exists, so the page has to
        // look it up when Start is clicked.
        if (!privacyAccepted)
            QSettings().remove("privacy");
        const QString settingsFile = QtUI::ResourceHandler::settingsFiles().first();
        // QCOMPARE and QVERIFY return from the function on failure. The guard still removes the
        // FIFO then, so later tests find a path where a normal settings file can be created. A
        // regular file is left alone.
        const auto restoreSettings = qScopeGuard([&] {
            if (!QFileInfo(settingsFile).isFile())
                QFile::remove(settingsFile);
        });
        // The case is picked by its row name, so this text and the one in startIsRefused_data()
        // have to stay identical.
        if (QByteArray(QTest::currentDataTag()) == "accepted into settings that cannot be written") {
            // Both the stored acceptance and the file go first: the acceptance must come from the
            // call below, and mkfifo() fails with EEXIST when the path is taken.
            QSettings().remove("privacy");
            QFile::remove(settingsFile);
            QCOMPARE(::mkfifo(QFile::encodeName(settingsFile).constData(), 0600), 0);
            // False reports that the acceptance could not be stored. The Start that follows must
            // succeed nevertheless, so the page cannot depend on the file alone.
            QVERIFY(!QtUI::ResourceHandler::instance()->setAccepted("privacy"));
        }
        // The power state is set after the battery test was ticked, so Start has to judge by a
        // fresh reading and not by one from the time of ticking.
        onBattery(battery, mainsPower);

        std::shared_ptr<QList<QStringList>> started = listenForStart(page);
        ModalAnswer answer(boxTitle.isEmpty() ? QStringList{ModalAnswer::EscapeKey} : QStringList{"acceptButton"});
        button(page, "startButton")->click();
        if (boxTitle.isEmpty()) {
            QCOMPARE(answer.seen().size(), 0);
        } else {
            QVERIFY2(answer.done(), qPrintable(answer.errors()));
            QCOMPARE(answer.seen().first().windowTitle, boxTitle);
            QCOMPARE(answer.seen().first().buttons, (QMap<QString, QString>{{"acceptButton", "OK"}}));
        }
        QCOMPARE(started->size(), emitted.isEmpty() ? 0 : 1);
        if (!emitted.isEmpty())
            QCOMPARE(started->first(), emitted);
        // A refused Start can be tried again.
        QCOMPARE(button(page, "startButton")->isEnabled(), emitted.isEmpty());
    }

    void replacingTheConfigurationsKeepsTheTestRows()
    {
        HomePage page;
        page.setConfigs(fixtureConfigs("cpu"));
        page.onTestListReceived(fixtureList("special"));
        QVERIFY(showWithPanel(page));
        const QVector<TestWidget*> testRows = page.testRows();
        const QVector<GroupWidget*> headers = page.groupRows();
        // QPointer turns null when its widget is deleted, so a row that was rebuilt is noticed
        // even if a new one takes its place. Counting starts at 1 because the single device row is
        // at 0.
        QList<QPointer<QWidget>> below;
        for (int i = 1; i < list(page)->count(); ++i)
            below << list(page)->widgetAt(i);
        // The description is opened before the exchange so that its link to the row can be tested
        // afterwards.
        row(page, "cl_s1")->clickDescription();
        QVERIFY(child<QWidget>(&page, "descriptionPanel")->isVisible());

        // The names the service gave arrive with the test rows already built.
        listen(page);
        page.onConfigsUpdated(fixtureConfigs("multi"));
        QCOMPARE(events, (QStringList{"string(Vendor: CPU)", "index(0)"}));
        QCOMPARE(page.deviceRows().size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(list(page)->widgetAt(i), static_cast<QWidget*>(page.deviceRows()[i]));
        for (int i = 0; i < below.size(); ++i) {
            QVERIFY(!below[i].isNull());
            // Three device rows now stand where one did, so the widget that was at position 1 is
            // expected at 3, the next at 4, and so on.
            QCOMPARE(list(page)->widgetAt(i + 3), below[i].data());
        }
        QCOMPARE(list(page)->count(), 3 + below.size());
        QCOMPARE(page.testRows(), testRows);
        QCOMPARE(page.groupRows(), headers);

        // Everything still answers: the choice, the headers, the description link, Start.
        act(page, "config:1");
        // cl_s1 lacks the multi-context flag, so its being disabled shows that the new device rows
        // still act on the old test rows.
        QVERIFY(!row(page, "cl_s1")->isEnabled());
        act(page, "config:0");
        // The change of configuration has brought the battery row back ticked. This click clears
        // cl_a1 and, being on another row, also drops cl_bat, which leaves cl_s1 alone for Start.
        act(page, "tick:cl_a1");
        QCOMPARE(shown(page), (QStringList{"[Group_Special] on", "cl_s1 on", "cl_bat off", "[A] off", "cl_a1 off",
                                           "start on"}));
        // The panel still belongs to cl_s1 from before the exchange, so the same link closes it. A
        // page that had lost this connection would show it anew.
        row(page, "cl_s1")->clickDescription();
        QVERIFY(!child<QWidget>(&page, "descriptionPanel")->isVisible());
        std::shared_ptr<QList<QStringList>> started = listenForStart(page);
        button(page, "startButton")->click();
        QCOMPARE(started->size(), 1);
        QCOMPARE(started->first(), QStringList{"cl_s1"});
    }

    void aConfigurationChangeReevaluatesTheRows()
    {
        HomePage page;
        page.setConfigs(fixtureConfigs("cpu"));
        page.onTestListReceived(fixtureList("ordinary"));
        // The replacement takes away the last usable configuration after the rows were built, so
        // they must be disabled in place and the index must fall back to -1.
        page.onConfigsUpdated(fixtureConfigs("none"));
        QCOMPARE(page.selectedConfigIndex(), -1);
        QCOMPARE(shown(page), (QStringList{"[A] off disabled", "cl_a1 disabled ''", "cl_a2 disabled ''",
                                           "[B] off disabled", "cl_b1 disabled ''", "start off"}));
        // Once a usable configuration is there, the first one is chosen without a click and the
        // rows return ticked.
        page.onConfigsUpdated(fixtureConfigs("multi"));
        QCOMPARE(page.selectedConfigIndex(), 0);
        QCOMPARE(shown(page),
                 (QStringList{"[A] on", "cl_a1 on", "cl_a2 on", "[B] on", "cl_b1 on", "start on"}));
    }

    void descriptionPanelFollowsTheRowLinks()
    {
        HomePage page;
        page.setConfigs(fixtureConfigs("cpu"));
        page.onTestListReceived(testList({"cl_fft|GroupTitle-physics||1|0|2.0", "cl_bitcoin|GroupTitle-other||6|0|"}));
        QVERIFY(showWithPanel(page));
        auto* description = child<DescriptionWidget>(&page, "descriptionPanel");
        QWidget* control = child<QWidget>(&page, "controlPanel");
        auto* title = child<QLabel>(description, "descriptionTitleLabel");
        auto* text = child<QLabel>(description, "descriptionLabel");
        QVERIFY(control->isVisible());
        QVERIFY(!description->isVisible());

        row(page, "cl_fft")->clickDescription();
        QVERIFY(description->isVisible());
        QVERIFY(!control->isVisible());
        QCOMPARE(title->text(), QString("Ocean surface (FFT)"));
        // The text is built from the record's description key with its OpenGL minimum filled in
        // for both placeholders, so the 2.0 of the test list reaches the user.
        QCOMPARE(text->text(), QtUI::translate("TestDescription-cl_fft", {"OpenGL 2.0", "OpenGL 2.0"}));
        QVERIFY(child<QLabel>(description, "testPictureLabel")->styleSheet().contains("cl_fft_shot.png"));

        // Another row's link only changes the content.
        row(page, "cl_bitcoin")->clickDescription();
        QVERIFY(description->isVisible());
        QCOMPARE(title->text(), QString("Bitcoin mining"));
        // The same link again hides it, and shows it once more.
        row(page, "cl_bitcoin")->clickDescription();
        QVERIFY(!description->isVisible());
        QVERIFY(control->isVisible());
        row(page, "cl_bitcoin")->clickDescription();
        QVERIFY(description->isVisible());

        child<QPushButton>(description, "descriptionCloseButton")->click();
        QVERIFY(!description->isVisible());
        QVERIFY(control->isVisible());

        // Closing the selection panel closes the description too.
        row(page, "cl_fft")->clickDescription();
        // This is the selection panel's own Close, not the description's. It hides both panels and
        // must bring the control panel back as well.
        button(page, "selectorCloseButton")->click();
        QVERIFY(!description->isVisible());
        QVERIFY(!child<QWidget>(&page, "testSelectionPanel")->isVisible());
        QVERIFY(control->isVisible());
    }

    void panelsAndTexts()
    {
        HomePage page;
        page.setConfigs(fixtureConfigs("cpu"));
        page.onTestListReceived(fixtureList("paired"));
        page.resize(1280, 464);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.objectName(), QString("HomePage"));
        QCOMPARE(child<QLabel>(&page, "versionLabel")->text(), QString("2.0.1"));
        QCOMPARE(button(page, "startButton")->text(), QString("Start all"));
        QCOMPARE(button(page, "selectButton")->text(), QString("Select tests"));
        QCOMPARE(button(page, "selectorCloseButton")->text(), QString("Close"));
        QCOMPARE(button(page, "selectorStartButton")->text(), QString("Start"));
        QCOMPARE(child<QLabel>(&page, "selectorTitleLabel")->text(), QString("Select tests"));
        QCOMPARE(child<QLabel>(header(page, "Group_LowLevel"), "onscreenLabel")->text(), QString("Onscreen"));
        QVERIFY(!child<QWidget>(&page, "testSelectionPanel")->isVisible());

        // The same button opens and closes the panel and changes its caption with it. Start
        // changes too, since with the panel open it means the ticked tests and not all of them.
        button(page, "selectButton")->click();
        QVERIFY(child<QWidget>(&page, "testSelectionPanel")->isVisible());
        QCOMPARE(button(page, "selectButton")->text(), QString("Close"));
        QCOMPARE(button(page, "startButton")->text(), QString("Start"));
        button(page, "selectButton")->click();
        QVERIFY(!child<QWidget>(&page, "testSelectionPanel")->isVisible());
        QCOMPARE(button(page, "startButton")->text(), QString("Start all"));
        QCOMPARE(button(page, "selectButton")->text(), QString("Select tests"));
    }

    // The picture buttons paint what their own style sheets name (run once more on a screen
    // scaled by two, where the "retina_" pictures take over).
    void buttonPicturesFollowThePixelRatio()
    {
        HomePage page;
        const bool retina = page.devicePixelRatioF() > 1.0;
        // Without this check a scaled run on a platform that ignores the variable would pass by
        // testing the normal pictures a second time.
        if (qgetenv("QT_SCALE_FACTOR") == "2")
            QVERIFY(retina);
        const QString prefix = retina ? ":/retina_" : ":/";
        auto* start = child<PushButton>(&page, "startButton");
        auto* select = child<PushButton>(&page, "selectButton");
        QCOMPARE(start->normalPicture(), prefix + "start.png");
        QCOMPARE(start->hoverPicture(), prefix + "start_hover.png");
        QCOMPARE(start->pressedPicture(), prefix + "start_pressed.png");
        QCOMPARE(start->textColor(), QString("#000"));
        QCOMPARE(select->normalPicture(), prefix + "select.png");
        QCOMPARE(select->hoverPicture(), prefix + "select_hover.png");
        QCOMPARE(select->pressedPicture(), prefix + "select_pressed.png");
        QCOMPARE(select->textColor(), QString("#fff"));
        // A style sheet that names a missing picture raises no error, so the resources themselves
        // are looked up.
        for (const QString& picture : {start->normalPicture(), start->hoverPicture(), start->pressedPicture(),
                                       select->normalPicture(), select->hoverPicture(), select->pressedPicture()})
            QVERIFY2(QFile::exists(picture), qPrintable(picture));
        QCOMPARE(child<QLabel>(&page, "logoLabel")->styleSheet().contains("retina_logo.png"), retina);
    }
};

// The macro supplies main() with a QApplication, which widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestHomePage)
#include "tst_homepage.moc"
