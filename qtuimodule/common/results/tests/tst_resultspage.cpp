// The Results tab on real widgets: the best results over stored sessions, the history list
// built from session folders, the result texts of the test rows, and the side panels.
#include "batterydiagram.h"
#include "comparepage.h"
#include "comparewidget.h"
#include "databasemanager.h"
#include "duelwidget.h"
#include "descriptionwidget.h"
#include "dictionary.h"
#include "elidedtext.h"
#include "groupwidget.h"
#include "resourcehandler.h"
#include "resultshistoryitemwidget.h"
#include "resultspage.h"
#include "scorecases.h"
#include "selectablescrollwidget.h"
#include "shownlabel.h"
#include "testwidget.h"
#include "textfile.h"

#include "tabstops.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>

#include <array>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using QtUI::ResultsPage;

namespace {

// Every test shares this one handler, along with its folders and the history it has loaded.
// Whatever a test changes in it is still there for the next one unless init() puts it back.
QtUI::ResourceHandler* handler()
{
    return QtUI::ResourceHandler::instance();
}

// The stored sessions of tests/data/results/history become the client's result history.
bool installHistory()
{
    // The old folder goes first because QFile::copy() refuses to overwrite an existing file, and
    // because sessions left by an earlier test would otherwise mix with the fixtures.
    QDir(handler()->resultsPath()).removeRecursively();
    const QString fixtures = QStringLiteral(RESULTS_TEST_DATA "/results/history");
    QDirIterator it(fixtures, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // Cutting off the fixture root keeps the leading slash and the session folder:
        // "<fixtures>/run/cl_fft.json" becomes "<results>/run/cl_fft.json".
        const QString target = handler()->resultsPath() + source.mid(fixtures.size());
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

// Taken from the system locale, so the expected dates follow the language of the machine that runs
// the tests instead of assuming English month names.
QString month(int number)
{
    return QLocale::system().monthName(number, QLocale::ShortFormat);
}

// Reads the text as it was before any cutting, so comparisons do not depend on how wide the column
// happens to be.
QString minorText(TestWidget* row, bool onscreen)
{
    return QtUI::elidedFullText(row->findChild<QLabel*>(onscreen ? "onscreenMinorLabel" : "offscreenMinorLabel"));
}

// Why a row's shown result texts cannot be read whole or as cut, or an empty text.
QString unreadableResult(TestWidget* row)
{
    // Hidden labels are passed over and the first problem found is returned, so an empty string
    // means that every visible label of the row reads well.
    for (const char* name : {"onscreenMajorLabel", "onscreenMinorLabel", "offscreenMajorLabel", "offscreenMinorLabel"}) {
        QLabel* label = row->findChild<QLabel*>(name);
        if (label->isVisible()) {
            const QString problem = testsupport::unreadable(label, QtUI::elidedFullText(label));
            if (!problem.isEmpty())
                return problem;
        }
    }
    return QString();
}

// Index 0 is the Best Results row and index 1 the newest session. The cast gives null for a widget
// of another type.
ResultsHistoryItemWidget* historyRow(ResultsPage& page, int index)
{
    auto* list = page.findChild<SelectableScrollWidget*>("resultsHistoryScrollWidget");
    return qobject_cast<ResultsHistoryItemWidget*>(list->widgetAt(index));
}

// The event goes to the row itself, at the centre of the named area in the row's coordinates, so
// the row has to work out from the position which area was hit. The row must be laid out, or the
// centre falls in the wrong place.
void clickAt(QWidget* row, const char* area)
{
    QWidget* target = row->findChild<QWidget*>(area);
    QTest::mouseClick(row, Qt::LeftButton, {}, target->mapTo(row, target->rect().center()));
}

// Which of the page's layouts shows: plain, description, sub-results or diagram.
QString layoutOf(ResultsPage& page)
{
    // isHidden() tells what a panel was told to do, whatever its parents do, so the answer does
    // not depend on the page being on screen.
    const bool history = !page.findChild<QWidget*>("resultsHistoryScrollWidget")->isHidden();
    const bool results = !page.findChild<QWidget*>("resultsPanel")->isHidden();
    const bool description = !page.findChild<QWidget*>("descriptionPanel")->isHidden();
    const bool subresults = !page.findChild<QWidget*>("subresultsPanel")->isHidden();
    const bool diagram = !page.findChild<QWidget*>("diagramPanel")->isHidden();
    if (results && history && !description && !subresults && !diagram)
        return "plain";
    if (results && !history && description && !subresults && !diagram)
        return "description";
    if (results && !history && !description && subresults && !diagram)
        return "sub-results";
    // The state of the history list is not asked here: the diagram counts as open once the results
    // and the other two side panels are hidden.
    if (!results && !description && !subresults && diagram)
        return "diagram";
    // Any other combination gets a name that no test expects, so a half-finished switch between
    // panels fails the comparison.
    return "mixed";
}

// A page wired to the resource handler as the main window wires it, fed with the fixture test
// list and history.
struct ShownPage
{
    ResultsPage page;

    // The page is connected before anything is loaded, because it learns of the test list and the
    // history only through these signals. With `show` false the page is filled but stays hidden,
    // which lets a test look at the moment of showing.
    explicit ShownPage(bool show = true)
    {
        QObject::connect(handler(), &QtUI::ResourceHandler::sendTestList, &page, &ResultsPage::onTestListReceived);
        QObject::connect(handler(), &QtUI::ResourceHandler::sendResultHistoryEntries, &page,
                         &ResultsPage::onResultHistoryEntriesReceived);
        // The test list comes first: it creates the rows, and the history then selects the newest
        // session, whose results need those rows to be written on.
        handler()->loadTestList();
        handler()->loadResultHistory();
        page.resize(1593, 900);
        if (show) {
            page.show();
            // Kept for the test to check with QVERIFY, since a failed QVERIFY returns only from
            // the function it stands in and could not end the test from here.
            exposed = QTest::qWaitForWindowExposed(&page);
        }
    }
    TestWidget* row(const std::string& key) { return page.rowFor(key); }
    bool exposed = false;
    // Goes through the list's own current row, so the page reacts as it does to a user's choice.
    // Index 0 is Best Results, 1 the newest session, and higher numbers are older ones.
    void select(int historyRowIndex)
    {
        page.findChild<SelectableScrollWidget*>("resultsHistoryScrollWidget")->setCurrentRow(historyRowIndex);
    }
};

// One item of a result shown on the rows.
struct Shown
{
    // The defaults describe a plain result: no error text, a frame rate of -1 for none, and no
    // work size, in which case no extra data is written at all.
    std::string testId;
    tfw::ResultStatus status;
    double score;
    std::string unit;
    std::string error = std::string();
    double fps = -1;
    std::string workSize = std::string(); // the "work_size" extra data, when given
};

// Puts all items into one result in the order given. The order matters to the callers: the first
// item's status decides what a multi-device row shows, and battery items belong to sub-results by
// position.
tfw::TestResult resultOf(const std::vector<Shown>& items)
{
    tfw::TestResult result;
    for (const Shown& shown : items) {
        tfw::ResultItem item;
        item.test_id = shown.testId;
        item.status = shown.status;
        item.score = shown.score;
        item.unit = shown.unit;
        item.error_string = shown.error;
        // The frame rate is set for compute tests too, so their rows also show that it is left out
        // of their texts.
        item.gfx_result.fps = shown.fps;
        if (!shown.workSize.empty())
            item.gfx_result.extra_data = {"stage_ms=data:1.0", "work_size=" + shown.workSize};
        result.results.push_back(item);
    }
    return result;
}

// Runs cl_fluid_64k to a score of 2048.25 points on a device of its own, "Vendor: Fresh GPU",
// in a session of its own.
void finishRunOnAFreshGpu(QtUI::ResourceHandler* resources)
{
    // The one configuration is made known before the session starts, and the item below refers to
    // it by index 0. That is how the history row gets its minor text "Vendor: Fresh GPU".
    resources->onConfigsUpdated({ConfigInfo{"Vendor: Fresh GPU", "dGPU", true, ""}});
    resources->startSession(1);
    tfw::TestResult run = resultOf({{"cl_fluid_64k", tfw::OK, 2048.25, "points"}});
    run.results.front().compute_result.configId = 0;
    run.results.front().compute_result.device_name = "Fresh GPU";
    // The result is handed over as JSON text, so it passes through the same writing and reading as
    // a result from a real run.
    resources->addTestResult("cl_fluid_64k", run.toJsonString(0));
}

// What a row shows: onscreen major and minor, offscreen major, the onscreen arrow.
struct RowTexts
{
    // The key is a test or sub-result id as rowFor() takes it. Several keys can lead to one row,
    // so a list of these may describe fewer widgets than it has entries.
    std::string key;
    QString onscreenMajor;
    QString onscreenMinor;
    // "N/A" is the text of a column that got no result, so it is also what tests without an
    // offscreen partner are expected to hold here.
    QString offscreenMajor;
    bool arrow;
};

// The best-results merge over sessions written by the test itself.
struct Item
{
    // Only the id and the score must be given. A size or frame rate of -1 stands for a value that
    // was not recorded.
    std::string testId;
    double score;
    // An index into the session's "configurations" lines, counted from 0. It may point past the
    // end on purpose, which one case of bestResults_data() uses.
    int configId = 0;
    tfw::ResultStatus status = tfw::OK;
    std::string error = std::string();
    std::string device = "Device";
    std::string unit = std::string();
    std::vector<std::string> extra = {};
    int surfaceWidth = -1;
    int surfaceHeight = -1;
    double fps = -1;
};

// One stored run: its directory name, its "configurations" lines and one result per test.
struct Session
{
    // Names in the form "2026-01-01_10-00-00" sort by time as text and are what the history rows
    // take their dates from.
    std::string directory;
    std::vector<std::string> configurations;
    // Each inner list becomes one file named after the test id of its first item. It must not be
    // empty, and two lists of one session that start with the same id would write to the same
    // file.
    std::vector<std::vector<Item>> results;
};

using Sessions = std::vector<Session>;
// Test id to the scores of its best result, item by item.
using Scores = std::map<std::string, std::vector<double>>;

// Replaces the whole stored history, including the fixtures that init() copied, so a test that
// calls this sees its own sessions alone. Nothing is loaded here: the caller triggers that with
// loadResultHistory() or by building a ShownPage.
void writeSessions(const Sessions& sessions)
{
    QtUI::ResourceHandler* handler = QtUI::ResourceHandler::instance();
    QDir(handler->resultsPath()).removeRecursively();
    for (const Session& session : sessions) {
        const QString dir = handler->resultsPath() + "/" + QString::fromStdString(session.directory);
        // A failure here is recorded against the running test but returns only from this helper,
        // so the test function itself carries on.
        QVERIFY(QDir().mkpath(dir));
        QFile configurations(dir + "/configurations");
        QVERIFY(configurations.open(QIODevice::WriteOnly | QIODevice::Text));
        // The stream is declared after the file and so is destroyed before it, which flushes the
        // lines while the file is still open.
        QTextStream lines(&configurations);
        for (const std::string& line : session.configurations)
            lines << QString::fromStdString(line) << "\n";
        for (const std::vector<Item>& items : session.results) {
            tfw::TestResult result;
            for (const Item& item : items) {
                tfw::ResultItem r;
                r.test_id = item.testId;
                r.score = item.score;
                r.status = item.status;
                r.error_string = item.error;
                r.compute_result.configId = item.configId;
                r.compute_result.device_name = item.device;
                r.unit = item.unit;
                r.gfx_result.extra_data = item.extra;
                r.gfx_result.surface_width = item.surfaceWidth;
                r.gfx_result.surface_height = item.surfaceHeight;
                r.gfx_result.fps = item.fps;
                result.results.push_back(r);
            }
            QFile file(dir + "/" + QString::fromStdString(items.front().testId) + ".json");
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
            file.write(QByteArray::fromStdString(result.toJsonString(0)));
        }
    }
}

// Results are filed under the id of their first item, and several results with the same id would
// join into one list. An empty result adds no entry, because front() is read only inside the loop
// over the items.
Scores scoresOf(const tfw::TestResultList& results)
{
    Scores scores;
    for (const tfw::TestResult& result : results) {
        for (const tfw::ResultItem& item : result.results)
            scores[result.results.front().test_id].push_back(item.score);
    }
    return scores;
}

// A ray-traced run of the scene: traced at `workSize` ("640x360"; none for an earlier version's
// result, which stored its surface size alone), drawn on a surface of `surface`.
Item traced(double score, const std::string& workSize, QSize surface = QSize(1920, 1080))
{
    // The frame rate equals the score, as the unit is fps. With an empty `workSize` the extra data
    // stays empty too, and the surface size is then the only size the result carries.
    Item item{"cl_raytrace_scene", score};
    item.unit = "fps";
    item.surfaceWidth = surface.width();
    item.surfaceHeight = surface.height();
    item.fps = score;
    if (!workSize.empty())
        item.extra = {"stage_ms=data:1.0", "work_size=" + workSize};
    return item;
}

// A ray-traced run told as disturbed: measured, not scored.
Item disturbedTrace()
{
    // The status is an ordinary failure with a score of -1. It is the "disturbed" entry in the
    // extra data that sets it apart, and the row is expected to say "Not scored" instead of
    // "Failed".
    Item item{"cl_raytrace_scene", -1, 0, tfw::FAILED, "The run was disturbed; run it again"};
    item.unit = "fps";
    item.extra = {"work_size=1920x1080", "disturbed=step:4200.0:30.0:4150.0:24000.0"};
    return item;
}

// The comparison data of the ray-traced scene, measured at 1920 x 1080.
const char* const kTracedCompareXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<compare><data>
  <tests><test string_id="cl_raytrace_scene" subresult_id="0" name="Ray-traced scene" metric="fps"/></tests>
  <devices>
    <device name="Vendor CPU 8 threads"><result test="cl_raytrace_scene" value="3.7" fps="3.7"/></device>
    <device name="Slow GPU"><result test="cl_raytrace_scene" value="0.2" fps="0.2"/></device>
  </devices>
</data></compare>)";

// Returns true only when the comparison data was read. The database is a shared object, so the old
// one is deleted first and the data of an earlier test case cannot linger in it.
bool loadCompareData(const QString& xml)
{
    delete QtUI::DatabaseManager::instance();
    QtUI::DatabaseManager* db = QtUI::DatabaseManager::instance();
    // Both spies exist before loading starts, so neither outcome can be missed, however quickly it
    // comes.
    QSignalSpy ok(db, SIGNAL(databaseInitialized()));
    QSignalSpy failed(db, SIGNAL(databaseInitFailed()));
    db->initFromXml(xml);
    // Waits in steps of 100 ms, at most 300 of them, so about 30 seconds. The short steps let a
    // failure signal end the loop soon, although only the success spy is waited on.
    for (int i = 0; i < 300 && ok.isEmpty() && failed.isEmpty(); ++i)
        ok.wait(100);
    return !ok.isEmpty();
}

// What the pages show of the ray-traced scene: the row's texts (major / minor) in Best Results
// and in each session of the history, newest first; this device's row on Compare (score,
// metric, the word under its name, its bar's share of the best score) and the best score that
// sets every bar; the duel's factor (the arrow's text, "" for none) and what stands under this
// device's score there.
struct Marks
{
    // Both this text and the history entries have the form "major / minor", so a row without a
    // minor text ends in " / ".
    QString best;
    QStringList history;
    QString compareScore;
    QString compareMetric;
    QString compareWord;
    // The own score divided by the best comparable one, such as 0.47 / 3.7, about 0.127. It is 0
    // for a score that is not ranked.
    double ratio;
    double bestScore;
    QString factor;
    QString duelNote;
};

} // namespace

// QFETCH and addColumn() carry their values in a QVariant, which needs the type declared. The
// macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Marks)

using ShownItems = std::vector<Shown>;
using RowTextsList = std::vector<RowTexts>;
using Keys = std::vector<std::string>;
// The aliases give the macro one plain name for each container. A type with a comma in it, such as
// the map behind Scores, could not be passed to it directly.
Q_DECLARE_METATYPE(ShownItems)
Q_DECLARE_METATYPE(RowTextsList)
Q_DECLARE_METATYPE(Keys)

Q_DECLARE_METATYPE(Sessions)
Q_DECLARE_METATYPE(Scores)
Q_DECLARE_METATYPE(QtUI::BestConfigs)

class TestResultsPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Set before the first call of handler() below, because Qt builds its standard application
        // folders from these names.
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
        QtUI::Dictionary* dictionary = QtUI::Dictionary::instance();
        // Loading the same language again adds to its texts, so the tests' own strings join the
        // built-in ones. A later test relies on this when it replaces a single title.
        dictionary->load("en", testsupport::readTextFile(":/strings_en.xml"));
        dictionary->load("en", testsupport::readTextFile(RESULTS_TEST_DATA "/results/strings_en.xml"));
        // Holds only the few texts that selectionSurvivesADictionaryChange() needs in order to
        // tell the second language from the first.
        dictionary->load("hu", "<resources><string name=\"BestResults\">Legjobb eredmények</string>"
                               "<string name=\"LatestResults\">Legutóbbi eredmények</string>"
                               "<string name=\"Results_NA\">n. a.</string></resources>");
        dictionary->setLanguage("en");

        // The fixture test list, where the handler looks for the synchronised one.
        QVERIFY(QDir().mkpath(handler()->configPath()));
        const QString list = handler()->configPath() + "/" + handler()->testListFileName();
        // A list left by an earlier run has to go, because QFile::copy() fails when the target
        // exists.
        QFile::remove(list);
        QVERIFY(QFile::copy(RESULTS_TEST_DATA "/results/test_list.json", list));
    }

    // Runs before every test function and every data row. It undoes what tests leave in the shared
    // objects: another language, rewritten sessions, a cleared history or a run added to it.
    void init()
    {
        QtUI::Dictionary::instance()->setLanguage("en");
        QVERIFY(installHistory());
    }

    void formTextsAndLocalize()
    {
        // No list has been received here, so these are the texts the page starts with, among them
        // the "Test Name" that stands in the title until a row's details are opened.
        ResultsPage page;
        QCOMPARE(page.windowTitle(), QString("ResultsPage"));
        QCOMPARE(page.findChild<QLabel*>("sectionTitleLabel")->text(), QString("Results"));
        QCOMPARE(page.findChild<QPushButton*>("subresultsCloseButton")->text(), QString("Close"));
        QCOMPARE(page.findChild<QPushButton*>("subresultsHiddenButton")->text(), QString("Close"));
        QCOMPARE(page.findChild<QLabel*>("subresultsTitleLabel")->text(), QString("Test Name"));
        QCOMPARE(page.findChild<QLabel*>("diagramTitleLabel")->text(), QString("Battery diagram"));
        // The page itself is never shown, so isHidden() is the useful question: it is true only
        // for panels hidden on their own account.
        for (const char* panel : {"descriptionPanel", "subresultsPanel", "diagramPanel"})
            QVERIFY(page.findChild<QWidget*>(panel)->isHidden());
        QVERIFY(page.findChild<DescriptionWidget*>("descriptionPanel"));
        QVERIFY(page.findChild<BatteryDiagram*>("diagramPanel"));
    }

    // --- rows --------------------------------------------------------------------------------

    void rowsFollowTheTestList()
    {
        ShownPage shown;
        QVERIFY(shown.exposed);
        auto* content = shown.page.findChild<ScrollWidget*>("resultsScrollWidget");
        // Headers and rows top to bottom; a group met again joins the header created last.
        QStringList order;
        // Headers and rows are siblings in one scroll widget, so walking it by index gives the
        // order on the screen. A widget of any other type would be skipped without notice.
        for (int i = 0; i < content->count(); ++i) {
            QWidget* item = content->widgetAt(i);
            if (auto* header = qobject_cast<GroupWidget*>(item))
                order << "header " + header->nameKey() + (header->hasColumns() ? " (columns)" : "");
            else if (auto* row = qobject_cast<TestWidget*>(item))
                order << QString::fromStdString(row->onscreenTestId()) + ": " + row->titleKey();
        }
        // The order is that of the test list. The paired Manhattan tests take one line, while the
        // battery test takes three, one for each sub-result and one for its diagram.
        QCOMPARE(order, (QStringList{"header Computer vision", "cl_facedetect: Face detection", "header Physics",
                                     "cl_fft: Ocean surface (FFT)", "header Low-level tests (columns)",
                                     "gl_manhattan: TestTitle-gl_manhattan", "gl_alu: TestTitle-gl_alu",
                                     "header Special tests",
                                     "gl_basalt_battery_lifetime: Estimated battery lifetime",
                                     "gl_basalt_battery_performance: Battery performance",
                                     "gl_basalt_battery_graph: Battery diagram",
                                     "gl_offscreen_driver: Driver overhead",
                                     "cl_fluid_64k: Particle simulation"}));
        QCOMPARE(shown.page.headerRows().size(), 4);

        // Several keys name one row: both tests of a pair, the battery test its last sub-result.
        QCOMPARE(shown.row("gl_manhattan_off"), shown.row("gl_manhattan"));
        QCOMPARE(shown.row("gl_manhattan")->offscreenTestId(), std::string("gl_manhattan_off"));
        // The battery test's own id leads to the performance row, so its lifetime and diagram rows
        // can be reached only by their sub-result keys.
        QCOMPARE(shown.row("gl_basalt_battery"), shown.row("gl_basalt_battery_performance"));
        QCOMPARE(shown.row("gl_manhattan")->textArguments(), (QStringList{"OpenGL 4.3", "OpenGL 4.3"}));
        QCOMPARE(shown.row("gl_manhattan")->translatedDescription(), QString("A city at night, OpenGL 4.3."));
        QVERIFY(!shown.row("gl_basalt_battery_graph")->findChild<QLabel*>("onscreenArrowLabel")->isHidden());
        // cl_fft has no offscreen partner and its column is out of sight, while the paired row
        // below keeps its own column visible.
        QVERIFY(!shown.row("cl_fft")->findChild<QWidget*>("offscreenResultWidget")->isVisible());
        QVERIFY(shown.row("gl_manhattan")->findChild<QWidget*>("offscreenResultWidget")->isVisible());

        // A second list is kept, but builds no new rows.
        TestWidget* before = shown.row("cl_fft");
        const int count = content->count();
        // The first two tests of the list just received, enough to tell whether the page keeps the
        // newer list while the rows stay as they were.
        tfw::TestList shorter(shown.page.receivedTestList().begin(), shown.page.receivedTestList().begin() + 2);
        shown.page.onTestListReceived(shorter);
        QCOMPARE(content->count(), count);
        // The same widget, not merely an equal one: rebuilding the rows would leave dangling
        // pointers in whoever holds them.
        QCOMPARE(shown.row("cl_fft"), before);
        QCOMPARE(shown.page.receivedTestList().size(), size_t(2));
    }

    void pairsFormAlongTheListAcrossGroups()
    {
        // Three tests of a low-level group and one of a high-level group: two paired rows, the
        // third test pairing with the fourth.
        ResultsPage page;
        tfw::TestList list;
        // The ids are chosen so that names and positions disagree: gl_b has no "gl_b_off", yet it
        // has to pair with the next test in the list, gl_c_off of the other group.
        for (const char* id : {"gl_a", "gl_a_off", "gl_b"}) {
            tfw::TestInfo info;
            info.test_id = id;
            info.group = "Group_LowLevel";
            list.push_back(info);
        }
        tfw::TestInfo high;
        high.test_id = "gl_c_off";
        high.group = "Group_HighLevel";
        list.push_back(high);
        tfw::TestInfo alone;
        alone.test_id = "gl_d";
        alone.group = "Group_HighLevel";
        list.push_back(alone);
        page.onTestListReceived(list);
        // The null check comes first because two unknown keys would both give null and so compare
        // as equal.
        QVERIFY(page.rowFor("gl_a") && page.rowFor("gl_a") == page.rowFor("gl_a_off"));
        QVERIFY(page.rowFor("gl_b") && page.rowFor("gl_b") == page.rowFor("gl_c_off"));
        // Left without a partner at the end of the list: no row.
        QVERIFY(!page.rowFor("gl_d"));
        // One header for each of the two groups. A pair that spans both groups creates no header
        // of its own.
        QCOMPARE(page.headerRows().size(), 2);
    }

    // --- history -----------------------------------------------------------------------------

    void historyRowsOverSessionFolders()
    {
        ResultsPage page;
        QStringList order;
        // Both signals write into one list, so their order is recorded and not only their number.
        connect(&page, &ResultsPage::sendBestResults, this, [&] { order << "results"; });
        connect(&page, &ResultsPage::sendBestConfigs, this, [&] { order << "configs"; });
        connect(handler(), &QtUI::ResourceHandler::sendResultHistoryEntries, &page,
                &ResultsPage::onResultHistoryEntriesReceived);
        handler()->loadResultHistory();
        // The results have to go out before the configuration names, once each for one delivery of
        // the history.
        QCOMPARE(order, (QStringList{"results", "configs"}));

        struct Expected
        {
            QString major;
            QString minor;
            bool bold;
        };
        // Newest first, after the Best Results row. Only that row and the newest session are bold,
        // and only the newest carries the "Latest results - " prefix.
        const std::vector<Expected> expected = {
            {"Best Results", "", true},
            {"Latest results - 03 " + month(3) + " 2026 11:30:00", "Test Vendor: Test GPU", true},
            {"02 " + month(3) + " 2026 10:00:00", "CPU-iGPU", false},
            {"01 " + month(3) + " 2026 09:15:00", "Test Vendor: Test CPU", false},
            // The oldest folder's name is no date; its configuration name holds the separator.
            {"", "Old GPU ", false},
        };
        auto* list = page.findChild<SelectableScrollWidget*>("resultsHistoryScrollWidget");
        QCOMPARE(list->count(), int(expected.size()));
        QVERIFY(list->isEnabled());
        for (size_t i = 0; i < expected.size(); ++i) {
            ResultsHistoryItemWidget* row = historyRow(page, int(i));
            QVERIFY(row);
            QCOMPARE(row->majorText(), expected[i].major);
            QCOMPARE(row->minorText(), expected[i].minor);
            QLabel* major = row->findChild<QLabel*>("majorLabel");
            // The boldness comes from a style sheet, and the page is never shown in this test, so
            // the label is polished by hand before its font is read.
            major->ensurePolished();
            QCOMPARE(major->font().bold(), expected[i].bold);
        }
        // A page that has just received its history selects the newest session, not the Best
        // Results row above it.
        QCOMPARE(list->currentItem(), historyRow(page, 1));

        // Another row selected, then the same history again: the newest session is current.
        list->setCurrentRow(3);
        // Delivering the history again rebuilds the rows, so the earlier choice of row 3 is not
        // kept.
        handler()->loadResultHistory();
        QCOMPARE(list->currentItem(), historyRow(page, 1));

        // Cleared: one disabled row, current, and an empty best list.
        QVERIFY(handler()->clearResults(true));
        QCOMPARE(list->count(), 1);
        QCOMPARE(historyRow(page, 0)->majorText(), QString("No results yet"));
        QVERIFY(!list->isEnabled());
        QCOMPARE(list->currentItem(), historyRow(page, 0));
        QVERIFY(page.bestTestResults().empty());
        // Two deliveries with sessions sent both signals each. The cleared history sent only the
        // empty results, without configuration names.
        QCOMPARE(order, (QStringList{"results", "configs", "results", "configs", "results"}));
    }

    // A long history makes its session rows a page at a time, newest first, and the next page
    // when the list is scrolled near its end or is taller than the rows made; every row made
    // shows its own session, and selecting any of them shows that session.
    void aLongHistoryMakesItsRowsAsTheyAreReached()
    {
        // Two full pages and 20 more, so the rows have to arrive in three steps, and the last step
        // is smaller than a page.
        const int sessions = 2 * ResultsPage::historyPageSize + 20;
        Sessions stored;
        // The sessions lie one hour apart and session i scored i + 1, so a date, a configuration
        // name and a score each identify the session they came from.
        const QDateTime first(QDate(2020, 1, 1), QTime(8, 0, 0));
        for (int i = 0; i < sessions; ++i) {
            stored.push_back({first.addSecs(qint64(i) * 3600).toString("yyyy-MM-dd_hh-mm-ss").toStdString(),
                              {"Config " + std::to_string(i)},
                              {{{"cl_fft", double(i + 1)}}}});
        }
        writeSessions(stored);
        ShownPage shown;
        QVERIFY(shown.exposed);
        auto* list = shown.page.findChild<SelectableScrollWidget*>("resultsHistoryScrollWidget");
        QScrollBar* bar = list->findChild<QScrollArea*>()->verticalScrollBar();
        // The count covers every session and the Best Results row, whether or not the row widgets
        // exist yet. list->count() below gives only the widgets made so far.
        QCOMPARE(shown.page.historyRowCount(), sessions + 1);

        // Row r (from 1) is session sessions - r; one row is selected, the current one.
        auto wrongRows = [&](int expectedCount) -> QString {
            // Checked first, so that the loops below compare exactly the rows that are expected.
            // An empty string as the result means that all is right.
            if (list->count() != expectedCount)
                return QString("%1 rows made, not %2").arg(list->count()).arg(expectedCount);
            if (historyRow(shown.page, 0)->majorText() != "Best Results")
                return "row 0 is " + historyRow(shown.page, 0)->majorText();
            int selected = 0;
            for (int r = 0; r < list->count(); ++r) {
                ResultsHistoryItemWidget* row = historyRow(shown.page, r);
                // The selected rows are counted over the whole list, because making more rows must
                // neither select a second one nor lose the first.
                selected += row->isSelected() ? 1 : 0;
                if (r == 0)
                    continue;
                // Row 1 is session `sessions - 1`, the newest, and the last row, number
                // `sessions`, is session 0.
                const int session = sessions - r;
                const QString date = first.addSecs(qint64(session) * 3600).toString("dd MMM yyyy hh:mm:ss");
                const QString major = r == 1 ? "Latest results - " + date : date;
                const QString minor = "Config " + QString::number(session);
                if (row->majorText() != major || row->minorText() != minor)
                    return QString("row %1 shows %2 / %3").arg(r).arg(row->majorText(), row->minorText());
            }
            if (selected != 1 || !list->currentItem()->isSelected())
                return QString("%1 rows selected").arg(selected);
            return QString();
        };
        // The pending events are handled first, because the scroll bar learns its new maximum only
        // after the rows just made have been laid out. Without that the bar would stop at the old
        // end.
        auto scrollToEnd = [&] {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            bar->setValue(bar->maximum());
        };

        const int page = ResultsPage::historyPageSize;
        QCOMPARE(wrongRows(1 + page), QString());
        QCOMPARE(list->currentItem(), historyRow(shown.page, 1));
        // The newest session has the highest index, sessions - 1, and so the score `sessions`. The
        // text ends in a space because the stored results have no unit.
        QCOMPARE(shown.row("cl_fft")->onscreenMajorText(), QString("%1.000 ").arg(sessions));
        scrollToEnd();
        QCOMPARE(wrongRows(1 + 2 * page), QString());
        scrollToEnd();
        // The second scroll adds the last 20 rows and reaches the end of the history.
        QCOMPARE(wrongRows(1 + sessions), QString());
        // At the end of the history another scroll must not add rows or repeat any.
        scrollToEnd();
        QCOMPARE(wrongRows(1 + sessions), QString());

        // The oldest session, on the last row made.
        list->setCurrentRow(sessions);
        QCOMPARE(list->currentItem(), historyRow(shown.page, sessions));
        // Session 0 scored 1, so this value shows that the last row selects its own session and
        // not one shifted by a page.
        QCOMPARE(shown.row("cl_fft")->onscreenMajorText(), QString("1.000 "));
        QCOMPARE(wrongRows(1 + sessions), QString());

        // The history delivered again starts afresh, with the newest session; a list taller
        // than a page of rows makes as many as fill it.
        handler()->loadResultHistory();
        QCOMPARE(wrongRows(1 + page), QString());
        QCOMPARE(list->currentItem(), historyRow(shown.page, 1));
        const int rowHeight = historyRow(shown.page, 1)->height();
        // Makes room for ten rows more than a page, which the rows of the first page cannot fill,
        // so the next page has to be made without any scrolling.
        shown.page.resize(shown.page.width(), (page + 10) * rowHeight);
        // The new height takes effect through the event loop, so this check and the next are
        // repeated until they hold or time out.
        QTRY_VERIFY(list->height() > (page + 1) * rowHeight);
        QTRY_COMPARE(list->count(), 1 + 2 * page);
        QCOMPARE(list->currentItem(), historyRow(shown.page, 1));
    }

    // Texts from stored files, whatever their length, are cut to the room their own labels have,
    // with the mark, and cut again when the page is widened or narrowed; the files keep them
    // whole.
    void longStoredTextsAreCutToTheirLabels()
    {
        // 1,048,576 characters. The error text is built from whole words of six characters and
        // ends slightly longer, at 1,048,578.
        const int length = 1 << 20;
        std::string error;
        while (error.size() < size_t(length))
            error += "error ";
        const std::string config(size_t(length), 'C');
        std::string device;
        while (device.size() < 20000)
            device += "Device Name ";
        // Counted from the top of the list, row 1 is the failed run with the long error, row 2 the
        // run on two devices, row 3 the long configuration name and row 4 the plain oldest
        // session.
        writeSessions({{"2026-01-01_10-00-00", {"CPU"}, {{{"cl_fft", 100}}}},
                       {"2026-01-02_10-00-00", {config}, {{{"cl_fft", 50}}}},
                       {"2026-01-03_10-00-00", {"CPU"},
                        {{{"cl_facedetect", 10, 0, tfw::OK, "", device}, {"cl_facedetect", 20, 0, tfw::OK, "", "GPU"}}}},
                       {"2026-01-04_10-00-00", {"CPU"}, {{{"cl_fft", -1, 0, tfw::FAILED, error}}}}});
        // A test title of a synchronised dictionary, as long as a title can be.
        const QString longName = QString("Face detection of many faces ").repeated(40);
        // Changes the shared dictionary for the length of this test. The destructor restores the
        // usual title even when a failed check returns early, and init() would not do so, since it
        // only sets the language.
        struct Title
        {
            explicit Title(const QString& text) { set(text); }
            ~Title() { set("Face detection"); }
            void set(const QString& text)
            {
                QtUI::Dictionary::instance()->load(
                    "en", "<resources><string name=\"TestTitle-cl_facedetect\">" + text + "</string></resources>");
            }
        } longTitle(longName);
        // Created after the long title is loaded, so the rows are built with it.
        ShownPage shown;
        QVERIFY(shown.exposed);
        shown.page.resize(1500, 900);
        const QChar ellipsis(0x2026);

        auto* list = shown.page.findChild<SelectableScrollWidget*>("resultsHistoryScrollWidget");
        auto* devices = shown.page.findChild<ScrollWidget*>("subresultsScrollWidget");
        // `growing` holds labels that must be cut at every width used and so must show more text
        // as the page widens. `all` holds every label that only has to be readable.
        QList<QLabel*> growing;
        QList<QLabel*> all;
        // What a user cannot read: a label's text past its room or cut without the mark, or a
        // list row wider than its list, whose right part is out of view.
        auto unreadable = [&]() {
            for (ScrollWidget* rows : {static_cast<ScrollWidget*>(list), devices}) {
                auto* area = rows->findChild<QScrollArea*>();
                for (int i = 0; i < rows->count(); ++i) {
                    // A row wider than the viewport would have its right part, and with it the
                    // mark of the cut, out of sight, although the label itself seemed to fit.
                    if (rows->isVisible() && rows->widgetAt(i)->width() > area->viewport()->width())
                        return QString("a row %1 wide in %2").arg(rows->widgetAt(i)->width()).arg(area->viewport()->width());
                }
            }
            for (QLabel* label : all) {
                if (!label->isVisible())
                    continue;
                // A label may hold only a bounded part of a long text, however wide it is. Handing
                // it a megabyte would make each layout pass measure all of it.
                if (label->text().size() > QtUI::kMaxElidedChars)
                    return label->objectName() + " keeps too much";
                const QString problem = testsupport::unreadable(label, QtUI::elidedFullText(label));
                if (!problem.isEmpty())
                    return problem;
            }
            return QString();
        };
        // Every label of `growing` cut, then more of each shown in a wider page and less in a
        // page as narrow as the smallest main window's.
        auto widenAndNarrow = [&]() {
            // A failure in here leaves only the lambda, which is why the caller asks
            // currentTestFailed() after the first use.
            for (QLabel* label : growing)
                QVERIFY2(label->text().endsWith(ellipsis), qPrintable(label->objectName()));
            testsupport::widenAndNarrow(&shown.page, 1900, 1280, growing, unreadable);
            // Puts the page back to its starting width, so the checks that follow do not depend on
            // the widening and narrowing.
            shown.page.resize(1500, 900);
        };

        // The newest session: the error text under the word of the failure, in the test row's
        // result column; the history with the long configuration name.
        QCOMPARE(list->count(), 5);
        for (const char* name : {"onscreenMajorLabel", "onscreenMinorLabel"})
            all << shown.row("cl_fft")->findChild<QLabel*>(name);
        // The loop added the minor label last, and that is the one holding the error text under
        // "Failed".
        QLabel* minor = all.last();
        QTRY_VERIFY(minor->isVisible());
        QVERIFY(minor->text().startsWith("error error"));
        QVERIFY(minor->text().endsWith(ellipsis));
        // The handler's copy is compared by length to show that cutting happens in the label only.
        // The key joins the folder name and the configuration name with "@@@".
        QCOMPARE(handler()->historyResults("2026-01-04_10-00-00@@@CPU").front().results.front().error_string.size(),
                 error.size());
        // The pattern takes exactly majorLabel and minorLabel of each history row, and leaves out
        // any other label of the row.
        for (int i = 0; i < list->count(); ++i)
            all << historyRow(shown.page, i)->findChildren<QLabel*>(QRegularExpression("^m(aj|in)orLabel$"));
        QLabel* configName = historyRow(shown.page, 3)->findChild<QLabel*>("minorLabel");
        QVERIFY(configName->text().startsWith("CCC"));
        growing << configName;
        widenAndNarrow();
        if (QTest::currentTestFailed())
            return;
        // The counterpart of the long texts: a date that fits is shown whole, without a mark.
        QCOMPARE(historyRow(shown.page, 4)->findChild<QLabel*>("majorLabel")->text(), historyRow(shown.page, 4)->majorText());

        // The session with the long name shows; its rows stay within the list.
        shown.select(3);
        QCOMPARE(shown.row("cl_fft")->onscreenMajorText(), QString("50.000 "));
        // The layout settles through the event loop after another session is shown, so the check
        // is repeated. The second call only supplies the message.
        QTRY_VERIFY2(unreadable().isEmpty(), qPrintable(unreadable()));

        // The devices of a multi-device run under the long title.
        shown.select(2);
        clickAt(shown.row("cl_facedetect"), "onscreenResultWidget");
        QCOMPARE(layoutOf(shown.page), QString("sub-results"));
        QCOMPARE(devices->count(), 2);
        auto* title = shown.page.findChild<QLabel*>("subresultsTitleLabel");
        QCOMPARE(QtUI::elidedFullText(title), longName);
        growing = {devices->widgetAt(0)->findChild<QLabel*>("minorLabel")};
        // Starts the list afresh, because the labels gathered so far belong to the rows of the
        // earlier step.
        all = growing;
        all << title;
        for (int i = 0; i < devices->count(); ++i)
            all << devices->widgetAt(i)->findChildren<QLabel*>(QRegularExpression("^m(aj|in)orLabel$"));
        widenAndNarrow();
    }

    void selectingAnEntryShowsItsSession_data()
    {
        QTest::addColumn<int>("historyRow");
        QTest::addColumn<RowTextsList>("shownRows");
        QTest::addColumn<QStringList>("shownHeaders");
        const QString na = "N/A";
        // Each test's best comes from whichever session holds it: 1500 points for cl_fft beat the
        // 1234.5 and 900 of older sessions, and 120.5 fps for cl_facedetect beat the 60.25 of the
        // multi-device run. The cancelled gl_alu does not appear at all.
        QTest::newRow("best results")
            << 0
            << RowTextsList{{"cl_facedetect", "120.500 fps", "Test Vendor: Test CPU", na, false},
                            {"cl_fft", "1500.000 points", "Test Vendor: Test GPU", na, false},
                            {"gl_manhattan", "123 Frames", "(124 FPS)", na, false},
                            {"gl_basalt_battery_lifetime", "312 min", "", na, false},
                            {"gl_basalt_battery_performance", "45.25 points", "", na, false},
                            {"gl_basalt_battery_graph", "Show battery diagram", "", na, true},
                            {"gl_offscreen_driver", "7 ms", "", na, false}}
            << QStringList{"Computer vision", "Physics", "Low-level tests", "Special tests"};
        QTest::newRow("newest session")
            << 1
            << RowTextsList{{"cl_fft", "1500.000 points", "", na, false},
                            {"gl_manhattan", "123 Frames", "(124 FPS)", na, false},
                            {"gl_offscreen_driver", "7 ms", "", na, false}}
            << QStringList{"Physics", "Low-level tests", "Special tests"};
        // Failed and cancelled tests keep their rows visible in the session they belong to, and
        // only the multi-device run offers details through the arrow.
        QTest::newRow("multi-device run, failure and cancellation")
            << 2
            << RowTextsList{{"cl_facedetect", "60.250 fps", "", na, true},
                            {"cl_fft", "Failed", "Out of memory", na, false},
                            {"gl_alu", "Cancelled", "", na, false}}
            << QStringList{"Computer vision", "Physics", "Low-level tests"};
        // The onscreen half of the pair has a score while its offscreen half failed, so one row
        // has to show both outcomes side by side.
        QTest::newRow("paired columns and the battery")
            << 3
            << RowTextsList{{"cl_facedetect", "120.500 fps", "", na, false},
                            {"cl_fft", "1234.500 points", "", na, false},
                            {"gl_manhattan", "59.5 Frames", "(59.5 FPS)", "Failed", false},
                            {"gl_basalt_battery_lifetime", "312 min", "", na, false},
                            {"gl_basalt_battery_performance", "45.25 points", "", na, false},
                            {"gl_basalt_battery_graph", "Show battery diagram", "", na, true}}
            << QStringList{"Computer vision", "Physics", "Low-level tests", "Special tests"};
        QTest::newRow("a folder whose name is no date")
            << 4 << RowTextsList{{"cl_fft", "900.000 points", "", na, false}} << QStringList{"Physics"};
    }

    void selectingAnEntryShowsItsSession()
    {
        QFETCH(int, historyRow);
        QFETCH(RowTextsList, shownRows);
        QFETCH(QStringList, shownHeaders);
        ShownPage shown;
        QVERIFY(shown.exposed);
        shown.select(historyRow);

        // Holds widgets, not keys, since several keys can name the same row. Every row of the page
        // is checked against it below, so one shown by mistake is found too.
        std::set<TestWidget*> expectedShown;
        for (const RowTexts& texts : shownRows) {
            TestWidget* row = shown.row(texts.key);
            QVERIFY2(row, texts.key.c_str());
            expectedShown.insert(row);
            QCOMPARE(row->onscreenMajorText(), texts.onscreenMajor);
            QCOMPARE(minorText(row, true), texts.onscreenMinor);
            QCOMPARE(row->offscreenMajorText(), texts.offscreenMajor);
            QCOMPARE(row->isOnscreenArrowVisible(), texts.arrow);
        }
        QStringList headers;
        for (auto it = shown.page.headerRows().cbegin(); it != shown.page.headerRows().cend(); ++it) {
            if (it.key()->isVisible())
                headers << it.key()->nameKey();
            for (TestWidget* row : it.value())
                QVERIFY2(row->isVisible() == bool(expectedShown.count(row)), row->onscreenTestId().c_str());
        }
        // The headers come from a map keyed by pointers, whose order means nothing, so both lists
        // are sorted before they are compared.
        headers.sort();
        shownHeaders.sort();
        QCOMPARE(headers, shownHeaders);
        // Session 3 alone has a failed offscreen result. In the others the text must be empty,
        // which also shows that nothing remains from a session shown before.
        QCOMPARE(minorText(shown.row("gl_manhattan"), false),
                 historyRow == 3 ? QString("Your device does not support offscreen") : QString());
    }

    void selectionSurvivesADictionaryChange()
    {
        // The rows were built in one language; the texts they would be read back by change.
        ShownPage shown;
        QVERIFY(shown.exposed);
        QtUI::Dictionary::instance()->setLanguage("hu");
        // The newest session, row 1, is selected at the start, so each step of this order is a
        // real change of selection.
        for (int row : {0, 4, 1, 3}) {
            shown.select(row);
            // The expected results are fetched by the full key, not read off the row. For row 4
            // the key contains a second "@@@" in the configuration name, of which the row shows
            // only the part before it.
            const tfw::TestResultList expected =
                row == 0 ? shown.page.bestTestResults()
                         : handler()->historyResults(
                               QString(row == 1 ? "2026-03-03_11-30-00@@@Test Vendor: Test GPU"
                                       : row == 3 ? "2026-03-01_09-15-00@@@Test Vendor: Test CPU"
                                                  : "0000-imported@@@Old GPU @@@ rev 2")
                                   .toStdString());
            // Keeps the next comparison from passing on two empty lists.
            QVERIFY(!expected.empty());
            QCOMPARE(shown.page.shownResults(), expected);
            QVERIFY(shown.row("cl_fft")->isVisible());
        }
        // Session 3, selected last, has no result for gl_alu, so its reset text shows that the
        // rows are now filled in the second language.
        QCOMPARE(shown.row("gl_alu")->onscreenMajorText(), QString("n. a."));
    }

    void showingThePageShowsTheSelectionAgain()
    {
        ShownPage shown(false);
        // Clears the rows while the page is still hidden, so the results seen after show() can
        // only come from the showing itself.
        shown.page.resetRows();
        QCOMPARE(shown.row("cl_fft")->onscreenMajorText(), QString("N/A"));
        shown.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.page));
        QCOMPARE(shown.row("cl_fft")->onscreenMajorText(), QString("1500.000 points"));
        QVERIFY(!shown.row("gl_alu")->isVisible());
    }

    void aFinishedRunShowsAsTheNewestSession()
    {
        ShownPage shown;
        QVERIFY(shown.exposed);
        QtUI::ResourceHandler* resources = handler();
        // Nothing is loaded again after this: the handler tells the page about the stored result,
        // and the page has to rebuild its list and select the new session alone.
        finishRunOnAFreshGpu(resources);

        ResultsHistoryItemWidget* newest = historyRow(shown.page, 1);
        QVERIFY(newest->majorText().startsWith("Latest results - "));
        QCOMPARE(newest->minorText(), QString("Vendor: Fresh GPU"));
        QCOMPARE(shown.row("cl_fluid_64k")->onscreenMajorText(), QString("2048.250 points"));
        QVERIFY(shown.row("cl_fluid_64k")->isVisible());
        // cl_fft belonged to the session selected before. Its row has to go, as the new session
        // ran only cl_fluid_64k.
        QVERIFY(!shown.row("cl_fft")->isVisible());
        // The session that was the newest moves down one row.
        QCOMPARE(historyRow(shown.page, 2)->minorText(), QString("Test Vendor: Test GPU"));
    }

    // The run just made is the latest results whatever the clock said when it was made, and
    // its row shows its date, in any year and in a zone where that hour does not exist.
    void theRunJustMadeIsTheLatestResults_data()
    {
        QTest::addColumn<QByteArray>("runZone");
        QTest::addColumn<QDateTime>("clock");
        QTest::addColumn<QByteArray>("shownZone");  // the zone of a restart that shows it; empty: none
        QTest::addColumn<QString>("date");          // of the latest results row

        // By date this run would stand near the end of the list, yet it must be on top and
        // selected because it was made last.
        QTest::newRow("a clock in 2002 after runs in 2026")
            << QByteArray("UTC") << QDateTime(QDate(2002, 1, 1), QTime(0, 0, 5), Qt::UTC) << QByteArray()
            << "01 " + month(1) + " 2002 00:00:05";
        QTest::newRow("a clock in 2002 after runs in 2026, shown after a restart")
            << QByteArray("UTC") << QDateTime(QDate(2002, 1, 1), QTime(0, 0, 5), Qt::UTC) << QByteArray("UTC")
            << "01 " + month(1) + " 2002 00:00:05";
        // 15:00 UTC is 10:00 in New York in early March, which is earlier than the 11:30 of the
        // newest fixture session on the same day.
        QTest::newRow("a clock back by a time zone")
            << QByteArray("America/New_York") << QDateTime(QDate(2026, 3, 3), QTime(15, 0, 0), Qt::UTC) << QByteArray()
            << "03 " + month(3) + " 2026 10:00:00";
        // The year has five digits, so neither reading a folder name nor sorting may count on
        // four.
        QTest::newRow("the year 10000")
            << QByteArray("UTC") << QDateTime(QDate(10000, 1, 1), QTime(0, 0, 0), Qt::UTC) << QByteArray()
            << "01 " + month(1) + " 10000 00:00:00";
        // 17:30 UTC is 02:30 on the next day in Tokyo. In Berlin the clocks go from 02:00 to 03:00
        // on 29 March 2026, so converting the date through local time would move it or make it
        // invalid.
        QTest::newRow("made in Tokyo, shown where that hour is skipped")
            << QByteArray("Asia/Tokyo") << QDateTime(QDate(2026, 3, 28), QTime(17, 30, 0), Qt::UTC)
            << QByteArray("Europe/Berlin") << "29 " + month(3) + " 2026 02:30:00";
    }

    void theRunJustMadeIsTheLatestResults()
    {
        QFETCH(QByteArray, runZone);
        QFETCH(QDateTime, clock);
        QFETCH(QByteArray, shownZone);
        QFETCH(QString, date);

        const QByteArray savedZone = qgetenv("TZ");
        // An unset variable and an empty one give the same saved text, so this flag is needed to
        // put back the right one of the two.
        const bool zoneWasSet = qEnvironmentVariableIsSet("TZ");
        // Changing the variable alone is not enough: tzset() makes the C library read it again.
        const auto setZone = [](const QByteArray& zone) {
            qputenv("TZ", zone);
            ::tzset();
        };
        setZone(runZone);
        ShownPage shown;
        QVERIFY(shown.exposed);
        QtUI::ResourceHandler* resources = handler();
        // The conversion to local time happens at each call, so the handler sees the moment in the
        // zone of the run.
        resources->setClock([clock] { return clock.toLocalTime(); });
        finishRunOnAFreshGpu(resources);
        resources->setClock({});
        if (!shownZone.isEmpty()) {
            // Loading again under another zone stands for a restart of the program elsewhere. The
            // folder is read afresh and has to give the same hour as when it was written.
            setZone(shownZone);
            resources->loadResultHistory();
        }
        // Done before the comparisons below, because a failed one returns at once and the zone is
        // shared by the whole process.
        if (zoneWasSet)
            setZone(savedZone);
        else {
            qunsetenv("TZ");
            ::tzset();
        }

        ResultsHistoryItemWidget* newest = historyRow(shown.page, 1);
        QCOMPARE(newest->majorText(), "Latest results - " + date);
        QCOMPARE(newest->minorText(), QString("Vendor: Fresh GPU"));
        QLabel* major = newest->findChild<QLabel*>("majorLabel");
        major->ensurePolished();
        QVERIFY(major->font().bold());
        auto* list = shown.page.findChild<SelectableScrollWidget*>("resultsHistoryScrollWidget");
        QCOMPARE(list->currentItem(), newest);
        QCOMPARE(shown.row("cl_fluid_64k")->onscreenMajorText(), QString("2048.250 points"));
        QVERIFY(!shown.row("cl_fft")->isVisible());
        // The sessions of the fixture follow, newest first, none of them marked.
        QCOMPARE(historyRow(shown.page, 2)->majorText(), "03 " + month(3) + " 2026 11:30:00");
    }

    // --- result texts ------------------------------------------------------------------------

    void formatValue_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("trailing zeros go") << 12.5 << "12.5";
        QTest::newRow("the point goes with them") << 12.0 << "12";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("three decimals") << 0.125 << "0.125";
        QTest::newRow("rounded to three decimals") << 7.0004 << "7";
        // Below 60 the value is rounded to three decimals, which here gives 60.000 and then loses
        // its zeros.
        QTest::newRow("just below 60") << 59.9996 << "60";
        QTest::newRow("60 is whole") << 60.0 << "60";
        // From 60 on the decimals are cut, not rounded, so 60.9 stays 60 and 123.99 stays 123.
        QTest::newRow("from 60 on cut to the whole part") << 60.9 << "60";
        QTest::newRow("123.99") << 123.99 << "123";
        // The shared score cases bring in very large, small and odd values. Those that count as no
        // score are left out, since the "N/A" for them is checked on the rows and not in this
        // function.
        for (const testsupport::ScoreCase& c : testsupport::scoreCases()) {
            if (!c.noneOnResults())
                QTest::addRow("%s", c.name) << c.score << c.resultsGraphics;
        }
    }

    void formatValue()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(ResultsPage::formatValue(value), text);
    }

    void computeNumberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Unlike formatValue(), the compute text keeps its trailing zeros and all three decimals,
        // whatever the size of the value.
        QTest::newRow("three decimals always") << 12.0 << "12.000";
        for (const testsupport::ScoreCase& c : testsupport::scoreCases()) {
            if (!c.noneOnResults())
                QTest::addRow("%s", c.name) << c.score << c.resultsCompute;
        }
    }

    void computeNumberText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(ResultsPage::computeNumberText(value), text);
    }

    // Every score shows whole on a compute row and a graphics row, a large one with its
    // exponent; no score shows as none, and the row stays in view.
    void scoresOfEverySizeOnTheRows_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<QString>("compute");
        QTest::addColumn<QString>("graphics");
        for (const testsupport::ScoreCase& c : testsupport::scoreCases()) {
            // A score that shows as "N/A" has no unit after it, so the unit is added to the
            // expected text only when there is a number.
            const QString unit = c.noneOnResults() ? QString() : QString(" points");
            QTest::addRow("%s", c.name) << c.score << c.resultsCompute + unit << c.resultsGraphics + unit;
        }
    }

    void scoresOfEverySizeOnTheRows()
    {
        QFETCH(double, score);
        QFETCH(QString, compute);
        QFETCH(QString, graphics);
        ShownPage shown;
        QVERIFY(shown.exposed);
        // Runs each score as a session and as a best result, since the two ways may fill the minor
        // text differently but must show the same number.
        for (bool best : {false, true}) {
            shown.page.resetRows();
            // One compute and one graphics test with the same score, because the two kinds format
            // numbers by different rules.
            shown.page.showResults({resultOf({{"cl_fft", tfw::OK, score, "points"}}),
                                    resultOf({{"gl_alu", tfw::OK, score, "points"}})},
                                   best);
            shown.page.updateRowVisibility();
            for (const auto& row : {std::make_pair("cl_fft", compute), std::make_pair("gl_alu", graphics)}) {
                TestWidget* shownRow = shown.row(row.first);
                QCOMPARE(shownRow->onscreenMajorText(), row.second);
                QVERIFY(shownRow->isVisible());
                QLabel* major = shownRow->findChild<QLabel*>("onscreenMajorLabel");
                // Compares the label's own text as well, which would differ from the full text if
                // the number had been cut to fit.
                QTRY_COMPARE(major->text(), row.second);
                QVERIFY2(unreadableResult(shownRow).isEmpty(), qPrintable(unreadableResult(shownRow)));
            }
        }
    }

    void wordsAndTheirKeys_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        // Word, key, shown text. Known error words get the prefix "ERROR_" and status words
        // "STATUS_", while anything else, such as "OK", the lower-case "failed" or a whole
        // sentence, passes through as it is. A key without a translation is shown as the key
        // itself.
        const std::vector<std::array<const char*, 3>> rows = {
            {"OUT_OF_VMEMORY", "ERROR_OUT_OF_VMEMORY", "Out of video memory"},
            {"SHADER_ERROR", "ERROR_SHADER_ERROR", "Shader error"},
            {"FILE_NOT_FOUND", "ERROR_FILE_NOT_FOUND", "File not found"},
            {"UNKNOWNERROR", "ERROR_UNKNOWNERROR", "Unknown error"},
            {"OFFSCREEN_NOT_SUPPORTED", "ERROR_OFFSCREEN_NOT_SUPPORTED", "Your device does not support offscreen"},
            {"OUT_OF_MEMORY", "ERROR_OUT_OF_MEMORY", "Out of memory"},
            {"BATTERYTEST_PLUGGED_ON_CHARGER", "ERROR_BATTERYTEST_PLUGGED_ON_CHARGER", "Stopped, charger plugged"},
            {"VBO_ERROR", "ERROR_VBO_ERROR", "VBO error"},
            {"UNSUPPORTED_TC_TYPE", "ERROR_UNSUPPORTED_TC_TYPE", "Unsupported texture format"},
            {"OFFSCREEN_NOT_SUPPORTED_IN_MSAA", "ERROR_OFFSCREEN_NOT_SUPPORTED_IN_MSAA",
             "Your device does not support offscreen with MSAA"},
            {"INVALID_SCREEN_RESOLUTION", "ERROR_INVALID_SCREEN_RESOLUTION", "Invalid screen resolution"},
            {"BATTERYTEST_BRIGHTNESS_CHANGED", "ERROR_BATTERYTEST_BRIGHTNESS_CHANGED", "Stopped, brightness changed"},
            {"MOTIONBLUR_WITH_MSAA_NOT_SUPPORTED", "ERROR_MOTIONBLUR_WITH_MSAA_NOT_SUPPORTED",
             "Your device does not support motion blur with MSAA"},
            {"ES3_NOT_SUPPORTED", "ERROR_ES3_NOT_SUPPORTED", "ES 3 not supported"},
            {"BUILT_WITH_INCOMPATIBLE_ES_VERSION", "ERROR_BUILT_WITH_INCOMPATIBLE_ES_VERSION",
             "Built with incompatible ES version"},
            {"GUI_BENCHMARK_NOT_SUPPORTED", "ERROR_GUI_BENCHMARK_NOT_SUPPORTED", "ERROR_GUI_BENCHMARK_NOT_SUPPORTED"},
            {"DX_FEATURE_LEVEL", "ERROR_DX_FEATURE_LEVEL", "DirectX feature level not available"},
            {"REQUIRED_FSAA_LEVEL_NOT_SUPPORTED", "ERROR_REQUIRED_FSAA_LEVEL_NOT_SUPPORTED",
             "ERROR_REQUIRED_FSAA_LEVEL_NOT_SUPPORTED"},
            {"UNDEFINED_ERROR", "ERROR_UNDEFINED_ERROR", "Undefined error"},
            {"CANCELLED", "STATUS_CANCELLED", "Cancelled"},
            {"INCOMPATIBLE", "STATUS_INCOMPATIBLE", "Incompatible"},
            {"FAILED", "STATUS_FAILED", "Failed"},
            {"OK", "OK", "OK"},
            {"failed", "failed", "failed"},
            {"Requirements not met. OpenGL 4.3 needed.", "Requirements not met. OpenGL 4.3 needed.",
             "Requirements not met. OpenGL 4.3 needed."},
            {"", "", ""},
        };
        // The first character is zero only for the empty word, whose data row needs a name of its
        // own.
        for (const auto& row : rows)
            QTest::newRow(row[0][0] ? row[0] : "empty") << QString(row[0]) << QString(row[1]) << QString(row[2]);
    }

    void wordsAndTheirKeys()
    {
        QFETCH(QString, word);
        QFETCH(QString, key);
        QFETCH(QString, shown);
        QCOMPARE(ResultsPage::resultWordKey(word), key);
        QCOMPARE(QtUI::translate(ResultsPage::resultWordKey(word)), shown);
    }

    void resultTextsOnTheRows_data()
    {
        QTest::addColumn<ShownItems>("items");
        QTest::addColumn<bool>("isBest");
        QTest::addColumn<RowTextsList>("rows");
        const QString na = "N/A";
        using S = Shown;
        // Each case gives the items of one result, whether it is shown as a best result, and the
        // texts expected on every row it touches.
        QTest::newRow("compute score, three decimals")
            << ShownItems{S{"cl_fft", tfw::OK, 1234.5, "points"}} << false
            << RowTextsList{{"cl_fft", "1234.500 points", "", na, false}};
        // The item itself carries no configuration. The name comes from the best results that the
        // page worked out from the fixture history.
        QTest::newRow("compute score in the best view names the configuration")
            << ShownItems{S{"cl_fft", tfw::OK, 1234.5, "points"}} << true
            << RowTextsList{{"cl_fft", "1234.500 points", "Test Vendor: Test GPU", na, false}};
        // No session of the fixture history holds a best configuration for this test, so the minor
        // text stays empty instead of failing.
        QTest::newRow("a test without a kept configuration")
            << ShownItems{S{"cl_fluid_64k", tfw::OK, 3, "points"}} << true
            << RowTextsList{{"cl_fluid_64k", "3.000 points", "", na, false}};
        // A score whose work follows a size of its own shows that size when it is not the
        // comparison data's.
        QTest::newRow("traced at a custom size")
            << ShownItems{S{"cl_fft", tfw::OK, 1.5, "fps", "", 1.5, "640x360"}} << false
            << RowTextsList{{"cl_fft", "1.500 fps, 640\u00a0x\u00a0360", "Custom size, not ranked", na, false}};
        // At 1920 x 1080 the score is comparable, so neither the size nor the note about it
        // appears, and the configuration name takes its usual place.
        QTest::newRow("traced at the comparison data's size")
            << ShownItems{S{"cl_fft", tfw::OK, 0.5, "fps", "", 0.5, "1920x1080"}} << true
            << RowTextsList{{"cl_fft", "0.500 fps", "Test Vendor: Test GPU", na, false}};
        // Unreadable size data counts as no size at all: the score is shown without a note.
        QTest::newRow("a size that does not read")
            << ShownItems{S{"cl_fft", tfw::OK, 0.5, "fps", "", 0.5, "wide"}} << false
            << RowTextsList{{"cl_fft", "0.500 fps", "", na, false}};
        // The two devices add up to 3, and since both worked at the same custom size the sum
        // carries that size and the note once.
        QTest::newRow("devices that traced at a custom size")
            << ShownItems{S{"cl_facedetect", tfw::OK, 1, "fps", "", 1, "3840x2160"},
                          S{"cl_facedetect", tfw::OK, 2, "fps", "", 2, "3840x2160"}}
            << false
            << RowTextsList{{"cl_facedetect", "3.000 fps, 3840\u00a0x\u00a02160", "Custom size, not ranked", na, true}};
        // 10 + 20 + 30.25 gives 60.25. The sum is shown in fps although the middle item is in ms,
        // so units are neither compared nor converted.
        QTest::newRow("multi-device sum with details")
            << ShownItems{S{"cl_facedetect", tfw::OK, 10, "fps"}, S{"cl_facedetect", tfw::OK, 20, "ms"},
                          S{"cl_facedetect", tfw::OK, 30.25, "fps"}}
            << false << RowTextsList{{"cl_facedetect", "60.250 fps", "", na, true}};
        // The -1 marks a missing score and is left out: 10 + 30.25 is 40.25, where adding it would
        // give 39.25.
        QTest::newRow("a device without a score adds nothing to the sum")
            << ShownItems{S{"cl_facedetect", tfw::OK, 10, "fps"}, S{"cl_facedetect", tfw::OK, -1, "fps"},
                          S{"cl_facedetect", tfw::OK, 30.25, "fps"}}
            << false << RowTextsList{{"cl_facedetect", "40.250 fps", "", na, true}};
        QTest::newRow("no device with a score")
            << ShownItems{S{"cl_facedetect", tfw::OK, -1, "fps"}, S{"cl_facedetect", tfw::OK, -1, "fps"}}
            << false << RowTextsList{{"cl_facedetect", na, "", na, true}};
        // A score of 0 is a real one, so the sum is 0.000 and not "N/A", even beside a device that
        // has none.
        QTest::newRow("devices that scored 0")
            << ShownItems{S{"cl_facedetect", tfw::OK, -1, "fps"}, S{"cl_facedetect", tfw::OK, 0, "fps"}}
            << false << RowTextsList{{"cl_facedetect", "0.000 fps", "", na, true}};
        // The failed item holds 20 but is not counted, so 10 + 0.5 gives 10.5.
        QTest::newRow("the sum holds only the items that ran")
            << ShownItems{S{"cl_facedetect", tfw::OK, 10, "fps"}, S{"cl_facedetect", tfw::FAILED, 20, "fps"},
                          S{"cl_facedetect", tfw::OK, 0.5, "fps"}}
            << false << RowTextsList{{"cl_facedetect", "10.500 fps", "", na, true}};
        QTest::newRow("compute failure words")
            << ShownItems{S{"cl_fft", tfw::FAILED, -1, "points", "OUT_OF_MEMORY"}} << false
            << RowTextsList{{"cl_fft", "Failed", "Out of memory", na, false}};
        // The first item decides for the whole row: its status and error are shown, the second
        // device's 20 fps is not, and there is no arrow to open details.
        QTest::newRow("multi-device run whose first device failed")
            << ShownItems{S{"cl_facedetect", tfw::INCOMPATIBLE, -1, "fps", "Not for this device"},
                          S{"cl_facedetect", tfw::OK, 20, "fps"}}
            << false << RowTextsList{{"cl_facedetect", "Incompatible", "Not for this device", na, false}};
        QTest::newRow("a result read without a score")
            << ShownItems{S{"cl_fft", tfw::OK, -1, "points"}} << false
            << RowTextsList{{"cl_fft", na, "", na, false}};
        QTest::newRow("a score of 0 shows")
            << ShownItems{S{"cl_fft", tfw::OK, 0, "points"}} << true
            << RowTextsList{{"cl_fft", "0.000 points", "Test Vendor: Test GPU", na, false}};
        QTest::newRow("graphics frames without a score or a frame rate")
            << ShownItems{S{"gl_manhattan", tfw::OK, -1, "Frames", "", -1}} << false
            << RowTextsList{{"gl_manhattan", na, "", na, false}};
        // A frame rate of -1 leaves out the bracketed line, while the score itself still shows.
        QTest::newRow("graphics frames without a frame rate")
            << ShownItems{S{"gl_manhattan", tfw::OK, 30, "Frames", "", -1}} << false
            << RowTextsList{{"gl_manhattan", "30 Frames", "", na, false}};
        QTest::newRow("graphics frames with the frame rate")
            << ShownItems{S{"gl_manhattan", tfw::OK, 59.5, "Frames", "", 59.5}} << false
            << RowTextsList{{"gl_manhattan", "59.5 Frames", "(59.5 FPS)", na, false}};
        // Both numbers are cut to the whole part, 60.96 to 60. The unit is matched without regard
        // to case, so "frames" gets its frame rate too.
        QTest::newRow("graphics from 60 on, frame rate cut too")
            << ShownItems{S{"gl_manhattan", tfw::OK, 60.0, "frames", "", 60.96}} << false
            << RowTextsList{{"gl_manhattan", "60 frames", "(60 FPS)", na, false}};
        // The item has a frame rate of 30, but it is shown only beside a score counted in frames.
        QTest::newRow("graphics in another unit has no frame rate")
            << ShownItems{S{"gl_alu", tfw::OK, 0.125, "points", "", 30}} << false
            << RowTextsList{{"gl_alu", "0.125 points", "", na, false}};
        // The result belongs to the second half of the pair, so the onscreen column keeps the
        // "N/A" it was reset to.
        QTest::newRow("the offscreen test in its column")
            << ShownItems{S{"gl_manhattan_off", tfw::OK, 12.5, "Frames", "", 12.5}} << false
            << RowTextsList{{"gl_manhattan", na, "", "12.5 Frames", false}};
        QTest::newRow("graphics sentence shows as it is")
            << ShownItems{S{"gl_alu", tfw::FAILED, -1, "Frames", "Requirements not met. OpenGL 4.3 needed."}}
            << false << RowTextsList{{"gl_alu", "Failed", "Requirements not met. OpenGL 4.3 needed.", na, false}};
        QTest::newRow("a word without a text shows its key")
            << ShownItems{S{"gl_alu", tfw::INCOMPATIBLE, -1, "Frames", "GUI_BENCHMARK_NOT_SUPPORTED"}} << false
            << RowTextsList{{"gl_alu", "Incompatible", "ERROR_GUI_BENCHMARK_NOT_SUPPORTED", na, false}};
        // The items are told apart by position: the first is the lifetime, cut from 312.75 to 312,
        // and the second the performance. The diagram row has no item of its own and gets a fixed
        // text with an arrow.
        QTest::newRow("battery sub-results and the diagram row")
            << ShownItems{S{"gl_basalt_battery", tfw::OK, 312.75, "min"}, S{"gl_basalt_battery", tfw::OK, 45.25, "points"}}
            << false
            << RowTextsList{{"gl_basalt_battery_lifetime", "312 min", "", na, false},
                            {"gl_basalt_battery_performance", "45.25 points", "", na, false},
                            {"gl_basalt_battery_graph", "Show battery diagram", "", na, true}};
        // A failure of the first item touches only its own row. The performance and the diagram
        // remain available.
        QTest::newRow("battery stopped on the charger")
            << ShownItems{S{"gl_basalt_battery", tfw::FAILED, -1, "min", "BATTERYTEST_PLUGGED_ON_CHARGER"},
                          S{"gl_basalt_battery", tfw::OK, 45.25, "points"}}
            << false
            << RowTextsList{{"gl_basalt_battery_lifetime", "Failed", "Stopped, charger plugged", na, false},
                            {"gl_basalt_battery_performance", "45.25 points", "", na, false},
                            {"gl_basalt_battery_graph", "Show battery diagram", "", na, true}};
        // Each item overwrites the text before it, so the last one, 30 points, stays and the
        // failure in the middle leaves no trace.
        QTest::newRow("graphics items without sub-result rows: the last one shows")
            << ShownItems{S{"gl_alu", tfw::OK, 10, "points"}, S{"gl_alu", tfw::FAILED, -1, "points", "VBO_ERROR"},
                          S{"gl_alu", tfw::OK, 30, "points"}}
            << false << RowTextsList{{"gl_alu", "30 points", "", na, false}};
        // The id contains "offscreen", which would point to the other column, but the test's group
        // takes precedence.
        QTest::newRow("a special group writes on screen, whatever the id says")
            << ShownItems{S{"gl_offscreen_driver", tfw::OK, 7.0, "ms"}} << false
            << RowTextsList{{"gl_offscreen_driver", "7 ms", "", na, false}};
        // A status value outside the known ones gives an empty major text and hides the row,
        // unlike a missing score, which shows "N/A".
        QTest::newRow("a status without a text shows nothing")
            << ShownItems{S{"cl_fft", tfw::ResultStatus(7), 5, "points"}} << false
            << RowTextsList{{"cl_fft", "", "", na, false}};
    }

    void resultTextsOnTheRows()
    {
        QFETCH(ShownItems, items);
        QFETCH(bool, isBest);
        QFETCH(RowTextsList, rows);
        ShownPage shown;
        QVERIFY(shown.exposed);
        // Results of tests the rows do not know, and empty ones, are passed over.
        const tfw::TestResultList list = {tfw::TestResult(), resultOf({{"dx_other", tfw::OK, 1, "points"}}),
                                          resultOf({{"cl_unknown", tfw::OK, 1, "points"}}), resultOf(items)};
        // The three calls belong together in this order: clear every row, write the results, then
        // decide which rows and headers are seen. Without the reset, texts of the session selected
        // at the start would remain.
        shown.page.resetRows();
        shown.page.showResults(list, isBest);
        shown.page.updateRowVisibility();
        // The page keeps the list as it was given, including the entries that reached no row.
        QCOMPARE(shown.page.shownResults(), list);

        // Collects the rows already checked, so the loop at the end can require all the others to
        // be reset and hidden.
        std::set<TestWidget*> touched;
        for (const RowTexts& texts : rows) {
            TestWidget* row = shown.row(texts.key);
            touched.insert(row);
            QCOMPARE(row->onscreenMajorText(), texts.onscreenMajor);
            QCOMPARE(minorText(row, true), texts.onscreenMinor);
            QCOMPARE(row->offscreenMajorText(), texts.offscreenMajor);
            QCOMPARE(row->isOnscreenArrowVisible(), texts.arrow);
            QVERIFY2(unreadableResult(row).isEmpty(), qPrintable(unreadableResult(row)));
            // A result without a score shows, as "N/A", that the test ran.
            const bool holdsResult = !texts.onscreenMajor.isEmpty() || texts.offscreenMajor != "N/A";
            // An empty onscreen text together with "N/A" offscreen is the one combination that
            // hides a row of this table.
            QCOMPARE(row->isVisible(), holdsResult);
        }
        for (auto it = shown.page.headerRows().cbegin(); it != shown.page.headerRows().cend(); ++it) {
            for (TestWidget* row : it.value()) {
                if (!touched.count(row)) {
                    QCOMPARE(row->onscreenMajorText(), QString("N/A"));
                    QVERIFY(!row->isVisible());
                }
            }
        }
    }

    void anEmptyListHidesEveryRowAndHeader()
    {
        ShownPage shown;
        QVERIFY(shown.exposed);
        shown.page.resetRows();
        // An empty list must leave the rows just as resetRows() made them, so every text reads
        // "N/A", and a header without a visible row disappears as well.
        shown.page.showResults({}, false);
        shown.page.updateRowVisibility();
        for (auto it = shown.page.headerRows().cbegin(); it != shown.page.headerRows().cend(); ++it) {
            QVERIFY(!it.key()->isVisible());
            for (TestWidget* row : it.value()) {
                QCOMPARE(row->onscreenMajorText(), QString("N/A"));
                QCOMPARE(row->offscreenMajorText(), QString("N/A"));
                QVERIFY(!row->isVisible());
            }
        }
    }

    // --- side panels -------------------------------------------------------------------------

    void descriptionPanelOpensChangesAndCloses()
    {
        ShownPage shown;
        QVERIFY(shown.exposed);
        shown.select(0);
        auto* panel = shown.page.findChild<DescriptionWidget*>("descriptionPanel");
        auto* title = panel->findChild<QLabel*>("descriptionTitleLabel");
        auto* text = panel->findChild<QLabel*>("descriptionLabel");

        // The first click on a row's description area opens the panel, which takes the place of
        // the history list.
        clickAt(shown.row("gl_manhattan"), "descriptionPanel");
        QCOMPARE(layoutOf(shown.page), QString("description"));
        QCOMPARE(title->text(), QString("Manhattan"));
        QCOMPARE(text->text(), QString("A city at night, OpenGL 4.3."));

        // Another row's link only changes the content; the same row's link closes.
        clickAt(shown.row("cl_fft"), "descriptionPanel");
        QCOMPARE(layoutOf(shown.page), QString("description"));
        QCOMPARE(title->text(), QString("Ocean surface (FFT)"));
        // The second click in a row on the same link closes the panel, so the page has to remember
        // which row opened it.
        clickAt(shown.row("cl_fft"), "descriptionPanel");
        QCOMPARE(layoutOf(shown.page), QString("plain"));

        // Opened again by the same row it shows what it showed; Close returns to plain.
        clickAt(shown.row("cl_fft"), "descriptionPanel");
        QCOMPARE(layoutOf(shown.page), QString("description"));
        QCOMPARE(title->text(), QString("Ocean surface (FFT)"));
        // Closing by the button has the same effect on the layout as a second click on the link.
        QTest::mouseClick(panel->findChild<QPushButton*>("descriptionCloseButton"), Qt::LeftButton);
        QCOMPARE(layoutOf(shown.page), QString("plain"));
    }

    // Tab reaches only what a user sees with either side panel open: no balancing button drawn
    // in the colour of its bar.
    void everyTabStopIsSeen_data()
    {
        QTest::addColumn<int>("session");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("area");
        QTest::newRow("description") << 0 << "gl_manhattan" << "descriptionPanel";
        // Needs session 2, whose face detection ran on several devices. Other sessions have no
        // details to open.
        QTest::newRow("sub-results") << 2 << "cl_facedetect" << "onscreenResultWidget";
    }

    void everyTabStopIsSeen()
    {
        QFETCH(int, session);
        QFETCH(QString, row);
        QFETCH(QString, area);
        ShownPage shown;
        QVERIFY(shown.exposed);
        shown.select(session);
        clickAt(shown.row(row.toStdString()), area.toLatin1().constData());
        // Makes sure that the click opened a panel, since otherwise the check would pass on the
        // plain layout.
        QVERIFY(layoutOf(shown.page) != QString("plain"));
        // Keyboard focus moves only inside the active window, so the page has to be active before
        // its tab stops are walked.
        QApplication::setActiveWindow(&shown.page);
        QVERIFY(QTest::qWaitForWindowActive(&shown.page));
        const QStringList unseen = testsupport::unseenTabStops(&shown.page);
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(", ")));
    }

    void subresultsListTheDevicesOfAMultiDeviceRun()
    {
        ShownPage shown;
        QVERIFY(shown.exposed);
        shown.select(2);
        TestWidget* facedetect = shown.row("cl_facedetect");
        auto* devices = shown.page.findChild<ScrollWidget*>("subresultsScrollWidget");

        // A row without details does nothing.
        clickAt(shown.row("cl_fft"), "onscreenResultWidget");
        QCOMPARE(layoutOf(shown.page), QString("plain"));

        clickAt(facedetect, "onscreenResultWidget");
        QCOMPARE(layoutOf(shown.page), QString("sub-results"));
        QCOMPARE(shown.page.findChild<QLabel*>("subresultsTitleLabel")->text(), QString("Face detection"));
        QStringList lines;
        for (int i = 0; i < devices->count(); ++i) {
            auto* device = qobject_cast<ResultsHistoryItemWidget*>(devices->widgetAt(i));
            lines << device->majorText() + " / " + device->minorText();
            // Bold is read from the style sheet text, so the labels need no polishing here.
            QVERIFY(device->findChild<QLabel*>("majorLabel")->styleSheet().contains("bold"));
        }
        // One line for each device in stored order. The values add up to the 60.250 fps that the
        // row itself shows.
        QCOMPARE(lines, (QStringList{"10.000 fps / Test CPU", "20.000 fps / Test GPU", "30.250 fps / Test iGPU"}));

        // Selecting a device line does not colour it.
        auto* first = qobject_cast<ResultsHistoryItemWidget*>(devices->widgetAt(0));
        first->select();
        // An empty sheet on the container means that no selection colour was applied, although the
        // line was selected.
        QVERIFY(first->findChild<QWidget*>("containerWidget")->styleSheet().isEmpty());

        // A second click closes; the description replaces the list; Close returns to plain.
        clickAt(facedetect, "onscreenResultWidget");
        QCOMPARE(layoutOf(shown.page), QString("plain"));
        clickAt(facedetect, "onscreenResultWidget");
        // Opening the panel again must fill the list anew. Without clearing it first there would
        // be six lines.
        QCOMPARE(devices->count(), 3);
        // Only one side panel is open at a time, so opening either one has to close the other, in
        // both directions.
        clickAt(facedetect, "descriptionPanel");
        QCOMPARE(layoutOf(shown.page), QString("description"));
        clickAt(facedetect, "onscreenResultWidget");
        QCOMPARE(layoutOf(shown.page), QString("sub-results"));
        QTest::mouseClick(shown.page.findChild<QPushButton*>("subresultsCloseButton"), Qt::LeftButton);
        QCOMPARE(layoutOf(shown.page), QString("plain"));
    }

    void batteryDiagramTakesThePlaceOfTheLists()
    {
        ShownPage shown;
        QVERIFY(shown.exposed);
        // This session holds the battery result that the curves are drawn from.
        shown.select(3);
        auto* diagram = shown.page.findChild<BatteryDiagram*>("diagramPanel");
        clickAt(shown.row("gl_basalt_battery_graph"), "onscreenResultWidget");
        QCOMPARE(layoutOf(shown.page), QString("diagram"));

        // The run's curves: the battery falls from full, the performance from its maximum.
        const QImage chart =
            diagram->findChild<QLabel*>("diagramLabel")->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
        // The chart takes the width that the two lists had, so it must be wider than 1000 pixels
        // on this page of 1593.
        QVERIFY(chart.width() > 1000);
        // Counts pixels of exactly the given colour, so blended pixels at the edges of a curve are
        // left out.
        auto count = [&](const QColor& colour) {
            int n = 0;
            for (int y = 0; y < chart.height(); ++y) {
                for (int x = 0; x < chart.width(); ++x)
                    n += chart.pixelColor(x, y) == colour ? 1 : 0;
            }
            return n;
        };
        // A curve that spans the chart and is more than one pixel thick has more pixels than the
        // chart has columns, so a few stray dots would not pass.
        QVERIFY(count(QColor("#527134")) > chart.width());
        QVERIFY(count(QColor("#54abe7")) > chart.width());

        QTest::mouseClick(diagram->findChild<QPushButton*>("diagramCloseButton"), Qt::LeftButton);
        QCOMPARE(layoutOf(shown.page), QString("plain"));

        // From the description, and with a session that has no battery result: the diagram
        // opens with what it had.
        clickAt(shown.row("cl_fft"), "descriptionPanel");
        QCOMPARE(layoutOf(shown.page), QString("description"));
        // The diagram also replaces an open description panel, and not only the plain layout.
        clickAt(shown.row("gl_basalt_battery_graph"), "onscreenResultWidget");
        QCOMPARE(layoutOf(shown.page), QString("diagram"));
        QTest::mouseClick(diagram->findChild<QPushButton*>("diagramCloseButton"), Qt::LeftButton);
        // The rows are not reset here, so the diagram row stays visible and clickable although the
        // list shown holds no battery result.
        shown.page.showResults({}, false);
        clickAt(shown.row("gl_basalt_battery_graph"), "onscreenResultWidget");
        QCOMPARE(layoutOf(shown.page), QString("diagram"));
        // Both pictures are converted to the same format, so the comparison concerns the pixels
        // alone. They must be equal because nothing new was drawn.
        QCOMPARE(diagram->findChild<QLabel*>("diagramLabel")->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32), chart);
    }

    // --- best results -------------------------------------------------------------------------

    void bestResults_data()
    {
        QTest::addColumn<Sessions>("sessions");
        QTest::addColumn<Scores>("scores");
        QTest::addColumn<QtUI::BestConfigs>("configs");
        const std::string first = "2026-01-01_10-00-00";
        const std::string second = "2026-01-02_10-00-00";
        // A later session has to be strictly better to replace the best, so on a tie the name CPU
        // A stays.
        QTest::newRow("equal scores keep the older session")
            << Sessions{{first, {"CPU A"}, {{{"cl_fft", 100}}}}, {second, {"CPU B"}, {{{"cl_fft", 100}}}}}
            << Scores{{"cl_fft", {100}}} << QtUI::BestConfigs{{"cl_fft", "CPU A"}};
        // 60 + 50 makes 110, which beats 100, although neither device does so alone. The name is
        // the one at index 2, carried by the second item, and not that of index 0.
        QTest::newRow("a multi-device run competes with its sum")
            << Sessions{{first, {"CPU"}, {{{"cl_fft", 100}}}},
                        {second, {"GPU 1", "GPU 2", "GPU 1 + GPU 2"},
                         {{{"cl_fft", 60, 0}, {"cl_fft", 50, 2}}}}}
            << Scores{{"cl_fft", {110}}} << QtUI::BestConfigs{{"cl_fft", "GPU 1 + GPU 2"}};
        // One failed item disqualifies the whole result, so not even the 500 of the item that ran
        // counts.
        QTest::newRow("a failed item leaves the session out")
            << Sessions{{first, {"CPU"}, {{{"cl_fft", 100}}}},
                        {second, {"GPU"}, {{{"cl_fft", 500}, {"cl_fft", 10, 0, tfw::FAILED}}}}}
            << Scores{{"cl_fft", {100}}} << QtUI::BestConfigs{{"cl_fft", "CPU"}};
        // The larger value wins at each position: 15 over 10, 20 over 5 and 40 over 30. The best
        // can therefore mix two sessions, and no configuration name is kept for it.
        QTest::newRow("graphics items improve position by position")
            << Sessions{{first, {"CPU"}, {{{"gl_manhattan", 10}, {"gl_manhattan", 20}, {"gl_manhattan", 30}}}},
                        {second, {"CPU"}, {{{"gl_manhattan", 15}, {"gl_manhattan", 5}, {"gl_manhattan", 40}}}}}
            << Scores{{"gl_manhattan", {15, 20, 40}}} << QtUI::BestConfigs{};
        // Three items cannot be matched with two by position, so the older result stays even
        // though every new score is higher.
        QTest::newRow("different item counts leave the best alone")
            << Sessions{{first, {"CPU"}, {{{"gl_manhattan", 10}, {"gl_manhattan", 20}}}},
                        {second, {"CPU"}, {{{"gl_manhattan", 90}, {"gl_manhattan", 90}, {"gl_manhattan", 90}}}}}
            << Scores{{"gl_manhattan", {10, 20}}} << QtUI::BestConfigs{};
        // The first item, the lifetime, decides for both: 20 beats 10, so 40 comes along although
        // 80 was higher. Position by position would give 20 and 80, a pair that no run produced.
        QTest::newRow("battery items stay together")
            << Sessions{{first, {"CPU"}, {{{"gl_basalt_battery", 10}, {"gl_basalt_battery", 80}}}},
                        {second, {"CPU"}, {{{"gl_basalt_battery", 20}, {"gl_basalt_battery", 40}}}}}
            << Scores{{"gl_basalt_battery", {20, 40}}} << QtUI::BestConfigs{};
        // Stored as 1e999, which reads as no score: the session takes no part.
        QTest::newRow("a score beyond what a number holds")
            << Sessions{{first, {"CPU A"}, {{{"cl_fft", 100}}}},
                        {second, {"CPU B"}, {{{"cl_fft", std::numeric_limits<double>::infinity()}}}}}
            << Scores{{"cl_fft", {100}}} << QtUI::BestConfigs{{"cl_fft", "CPU A"}};
        // Index 3 does not exist in a file of one line. The score still counts as the best, only
        // without a configuration name.
        QTest::newRow("configuration index outside the file")
            << Sessions{{first, {"CPU"}, {{{"cl_fft", 100, 3}}}}} << Scores{{"cl_fft", {100}}} << QtUI::BestConfigs{};
    }

    void bestResults()
    {
        QFETCH(Sessions, sessions);
        QFETCH(Scores, scores);
        QFETCH(QtUI::BestConfigs, configs);
        writeSessions(sessions);
        ResultsPage results;
        QtUI::ComparePage compare;
        // The results are checked on the comparing page, so the case covers what the signals carry
        // and not only what the results page keeps.
        connect(&results, &ResultsPage::sendBestResults, &compare, &QtUI::ComparePage::onResultsReceived);
        connect(&results, &ResultsPage::sendBestConfigs, &compare, &QtUI::ComparePage::onConfigsReceived);
        connect(QtUI::ResourceHandler::instance(), &QtUI::ResourceHandler::sendResultHistoryEntries, &results,
                &ResultsPage::onResultHistoryEntriesReceived);
        QtUI::ResourceHandler::instance()->loadResultHistory();
        QCOMPARE(scoresOf(compare.ownBestResults()), scores);
        QCOMPARE(compare.ownConfigNames(), configs);

        // The same history again changes nothing.
        QtUI::ResourceHandler::instance()->loadResultHistory();
        QCOMPARE(scoresOf(results.bestTestResults()), scores);
        QCOMPARE(results.bestConfigNames(), configs);
    }

    // A stored result whose score reads as none (1e999 in the file) shows as none in the newest
    // session, in the list of its devices, and never as a best result.
    void aResultWithoutAScoreInEveryView()
    {
        const double unreadable = std::numeric_limits<double>::infinity();
        // The newest session holds two results: one with no readable score at all, and one of two
        // devices where only the second has a score.
        writeSessions({{"2026-01-01_10-00-00", {"CPU"}, {{{"cl_fft", 100}}}},
                       {"2026-01-02_10-00-00", {"GPU"},
                        {{{"cl_fft", unreadable}}, {{"cl_facedetect", unreadable}, {"cl_facedetect", 7}}}}});
        ShownPage shown;
        QVERIFY(shown.exposed);
        tfw::TestResultList sent;
        connect(&shown.page, &ResultsPage::sendBestResults, this, [&](const tfw::TestResultList& list) { sent = list; });
        handler()->loadResultHistory();
        // Only the old 100 remains. The face detection result is left out entirely, since one of
        // its two items has no score.
        QCOMPARE(scoresOf(sent), (Scores{{"cl_fft", {100}}}));

        struct View
        {
            int historyRow;
            QString fft;
            QString facedetect; // empty for a hidden row
        };
        // The newest session comes first, then the best results, then the older session, so each
        // view follows one that showed something else. The texts end in a space because no unit is
        // stored.
        for (const View& view : {View{1, "N/A", "7.000 "}, View{0, "100.000 ", ""}, View{2, "100.000 ", ""}}) {
            shown.select(view.historyRow);
            QCOMPARE(shown.row("cl_fft")->onscreenMajorText(), view.fft);
            QVERIFY(shown.row("cl_fft")->isVisible());
            QCOMPARE(shown.row("cl_facedetect")->isVisible(), !view.facedetect.isEmpty());
            if (!view.facedetect.isEmpty())
                QCOMPARE(shown.row("cl_facedetect")->onscreenMajorText(), view.facedetect);
        }

        shown.select(1);
        clickAt(shown.row("cl_facedetect"), "onscreenResultWidget");
        auto* devices = shown.page.findChild<ScrollWidget*>("subresultsScrollWidget");
        QStringList lines;
        for (int i = 0; i < devices->count(); ++i)
            lines << qobject_cast<ResultsHistoryItemWidget*>(devices->widgetAt(i))->majorText();
        // The device without a score keeps its line in the list, though it adds nothing to the
        // 7.000 on the row.
        QCOMPARE(lines, (QStringList{"N/A", "7.000 "}));
    }

    // Only results of the same work are set against each other: the ray-traced scene's traced
    // at the comparison data's 1920 x 1080. A score of another size, a custom one or an earlier
    // version's, is shown with that size, never replaces a comparable best, and takes no place,
    // bar or factor; a disturbed run says it was not scored.
    void scoresOfOtherWorkStandApart_data()
    {
        QTest::addColumn<Sessions>("sessions");
        QTest::addColumn<Marks>("marks");
        const std::string first = "2026-01-01_10-00-00";
        const std::string second = "2026-01-02_10-00-00";
        // The spaces around the x are non-breaking ones, so the expected texts match only if the
        // size cannot be split over two lines.
        const QString sp = QStringLiteral("\u00a0x\u00a0");
        const QString custom = QStringLiteral("Custom size, not ranked");
        const QString earlier = QStringLiteral("Size of an earlier version, not ranked");
        // About 0.127, the own 0.47 fps over the 3.7 of the fastest device in the comparison data.
        // The duel factor is the inverse, 3.7 / 0.47, or 7.87.
        const double honestShare = 0.47 / 3.7;
        QTest::newRow("1920 x 1080 only")
            << Sessions{{first, {"CPU A"}, {{traced(0.47, "1920x1080")}}}}
            << Marks{"0.470 fps / CPU A", {"0.470 fps / "}, "0.470", "fps", "", honestShare, 3.7, "x7.87", "(0.5 FPS)"};
        // 3.9 is the larger number, but it was reached with far fewer pixels, so the best stays
        // 0.47. The session itself still shows its own score with the size.
        QTest::newRow("1920 x 1080 and a custom 640 x 360")
            << Sessions{{first, {"CPU A"}, {{traced(0.47, "1920x1080")}}}, {second, {"CPU B"}, {{traced(3.9, "640x360")}}}}
            << Marks{"0.470 fps / CPU A", {"3.900 fps, 640" + sp + "360 / " + custom, "0.470 fps / "}, "0.470", "fps",
                     "", honestShare, 3.7, "x7.87", "(0.5 FPS)"};
        // With nothing comparable stored, the custom result is shown as the best, followed by the
        // note and the configuration name. On the comparison it gets no bar, and in the duel no
        // factor.
        QTest::newRow("a custom 640 x 360 only")
            << Sessions{{first, {"CPU B"}, {{traced(3.9, "640x360")}}}}
            << Marks{"3.900 fps, 640" + sp + "360 / " + custom + " \u00b7 CPU B", {"3.900 fps, 640" + sp + "360 / " + custom},
                     "3.900", "fps, 640" + sp + "360", custom, 0.0, 3.7, "", custom};
        // Without a work size the surface size, 800 x 600, is taken instead, and the note changes
        // to tell the two cases apart.
        QTest::newRow("an earlier version's 800 x 600 result without a work size")
            << Sessions{{first, {"CPU A"}, {{traced(1.643, "", QSize(800, 600))}}}}
            << Marks{"1.643 fps, 800" + sp + "600 / " + earlier + " \u00b7 CPU A", {"1.643 fps, 800" + sp + "600 / " + earlier},
                     "1.643", "fps, 800" + sp + "600", earlier, 0.0, 3.7, "", earlier};
        // The comparable 0.47 replaces the 1.643 although it is lower, because a score that cannot
        // be ranked gives way to one that can.
        QTest::newRow("an earlier version's 800 x 600 result, then one at 1920 x 1080")
            << Sessions{{first, {"CPU A"}, {{traced(1.643, "", QSize(800, 600))}}},
                        {second, {"CPU B"}, {{traced(0.47, "1920x1080")}}}}
            << Marks{"0.470 fps / CPU B", {"0.470 fps / ", "1.643 fps, 800" + sp + "600 / " + earlier}, "0.470", "fps", "",
                     honestShare, 3.7, "x7.87", "(0.5 FPS)"};
        // Both sides have to match, not just one. Neither result is comparable, so the later 2.5
        // does not replace the 2.0 that was there first.
        QTest::newRow("a custom 1920 x 1200 and 2560 x 1080, each with one side of 1920 x 1080")
            << Sessions{{first, {"CPU A"}, {{traced(2.0, "1920x1200")}}}, {second, {"CPU B"}, {{traced(2.5, "2560x1080")}}}}
            << Marks{"2.000 fps, 1920" + sp + "1200 / " + custom + " \u00b7 CPU A",
                     {"2.500 fps, 2560" + sp + "1080 / " + custom, "2.000 fps, 1920" + sp + "1200 / " + custom}, "2.000",
                     "fps, 1920" + sp + "1200", custom, 0.0, 3.7, "", custom};
        // The disturbed run shows its status and reason in its own session and leaves the best
        // result alone, although its work size is the comparable one.
        QTest::newRow("a disturbed run beside an OK one")
            << Sessions{{first, {"CPU A"}, {{traced(0.47, "1920x1080")}}}, {second, {"CPU B"}, {{disturbedTrace()}}}}
            << Marks{"0.470 fps / CPU A", {"Not scored / The run was disturbed; run it again", "0.470 fps / "}, "0.470", "fps",
                     "", honestShare, 3.7, "x7.87", "(0.5 FPS)"};
    }

    void scoresOfOtherWorkStandApart()
    {
        QFETCH(Sessions, sessions);
        QFETCH(Marks, marks);
        // The comparison data must be in place before the pages are built, as the size to compare
        // with and the best score come from it.
        QVERIFY(loadCompareData(QString::fromLatin1(kTracedCompareXml)));
        writeSessions(sessions);
        tfw::TestInfo info;
        info.test_id = "cl_raytrace_scene";
        info.title = "TestTitle-cl_raytrace_scene";
        info.group = "GroupTitle-graphics";
        info.description = "TestDescription-cl_raytrace_scene";
        const tfw::TestList tests{info};

        // Wired as the main window wires them.
        ResultsPage results;
        QtUI::ComparePage compare;
        connect(&results, &ResultsPage::sendBestResults, &compare, &QtUI::ComparePage::onResultsReceived);
        connect(&results, &ResultsPage::sendBestConfigs, &compare, &QtUI::ComparePage::onConfigsReceived);
        connect(handler(), &QtUI::ResourceHandler::sendResultHistoryEntries, &results,
                &ResultsPage::onResultHistoryEntriesReceived);
        // Both pages need the test list before the history is loaded, because the loaded results
        // are written on rows made from it.
        results.onTestListReceived(tests);
        compare.onTestListReceived(tests);
        handler()->loadResultHistory();
        results.resize(1280, 716);
        results.show();
        QVERIFY(QTest::qWaitForWindowExposed(&results));

        auto* history = results.findChild<SelectableScrollWidget*>("resultsHistoryScrollWidget");
        TestWidget* row = results.rowFor("cl_raytrace_scene");
        QVERIFY(row);
        const auto rowTexts = [&] { return row->onscreenMajorText() + " / " + minorText(row, true); };
        history->setCurrentRow(0);
        QCOMPARE(rowTexts(), marks.best);
        QStringList sessionTexts;
        // Starts at 1 to leave out the Best Results row, and so collects the sessions newest
        // first, as Marks lists them.
        for (int i = 1; i < results.historyRowCount(); ++i) {
            history->setCurrentRow(i);
            sessionTexts << rowTexts();
        }
        QCOMPARE(sessionTexts, marks.history);
        results.hide();

        compare.resize(1280, 716);
        compare.show();
        QVERIFY(QTest::qWaitForWindowExposed(&compare));
        compare.findChild<SelectableScrollWidget*>("testListWidget")->setCurrentRow(0);
        CompareWidget* own = compare.ownDeviceRow();
        QCOMPARE(own->findChild<QLabel*>("scoreLabel")->text(), marks.compareScore);
        QCOMPARE(QtUI::elidedFullText(own->findChild<QLabel*>("metricLabel")), marks.compareMetric);
        auto* word = own->findChild<QLabel*>("manufacturerLabel");
        // A hidden label may still hold an older text, so it counts as empty unless it can be
        // seen.
        QCOMPARE(word->isVisible() ? QtUI::elidedFullText(word) : QString(), marks.compareWord);
        // For a score that is not ranked the bar must be exactly 0. For the others the comparison
        // of doubles allows for rounding.
        QCOMPARE(own->ratio(), marks.ratio);
        QCOMPARE(compare.bestScore(), marks.bestScore);
        // The ranking's bars are set by the best score of the same work.
        QCOMPARE(compare.rankedRows().size(), 2);
        QCOMPARE(compare.rankedRows().first()->ratio(), 1.0);

        // The duel with the CPU, opened by a click on its row.
        CompareWidget* cpu = compare.rankedRows().first();
        QCOMPARE(cpu->fullName(), QString("Vendor CPU 8 threads"));
        QTest::mouseClick(cpu, Qt::LeftButton, {}, cpu->rect().center());
        DuelWidget* duel = compare.duelRow("cl_raytrace_scene", 0);
        QTRY_VERIFY(duel->isVisible());
        QString factor;
        // The arrow stands on the side of the faster device. Joining the texts of both sides means
        // that two visible arrows would fail the comparison as well.
        for (const char* arrow : {"indicatorLabelLeft", "indicatorLabelRight"}) {
            auto* label = duel->findChild<QLabel*>(arrow);
            if (label->isVisible())
                factor += label->text();
        }
        QCOMPARE(factor, marks.factor);
        QCOMPARE(QtUI::elidedFullText(duel->findChild<QLabel*>("yourFpsLabel")), marks.duelNote);
        QCOMPARE(QtUI::elidedFullText(duel->findChild<QLabel*>("yourMetricLabel")), marks.compareMetric);
    }

    void emptyHistoryEmptiesTheBestResultsOnly()
    {
        writeSessions({{"2026-01-01_10-00-00", {"CPU"}, {{{"cl_fft", 100}}}}});
        ResultsPage results;
        connect(QtUI::ResourceHandler::instance(), &QtUI::ResourceHandler::sendResultHistoryEntries, &results,
                &ResultsPage::onResultHistoryEntriesReceived);
        QtUI::ResourceHandler::instance()->loadResultHistory();
        QCOMPARE(results.bestTestResults().size(), size_t(1));

        int bestResults = 0;
        int bestConfigs = 0;
        // An empty list adds 1 and any other adds 100, so a total of 1 means exactly one signal
        // with an empty list.
        connect(&results, &ResultsPage::sendBestResults, this,
                [&](const tfw::TestResultList& list) { bestResults += list.empty() ? 1 : 100; });
        connect(&results, &ResultsPage::sendBestConfigs, this, [&] { ++bestConfigs; });
        results.onResultHistoryEntriesReceived({});
        QCOMPARE(bestResults, 1);
        QCOMPARE(bestConfigs, 0);
        QVERIFY(results.bestTestResults().empty());
        // The configuration names stay as they were, in keeping with the signal that was not sent.
        // Code that reads them has to go by the results, not by the names alone.
        QCOMPARE(results.bestConfigNames(), (QtUI::BestConfigs{{"cl_fft", "CPU"}}));
    }
};

// Creates the application object and runs every private slot. The include below is needed because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestResultsPage)
#include "tst_resultspage.moc"
