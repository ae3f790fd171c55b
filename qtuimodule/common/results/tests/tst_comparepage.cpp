/*
 * Drives a ComparePage through its slots and its child widgets, found by object name, against a
 * comparison database imported from XML or opened from an SQLite file. DatabaseManager is a
 * singleton that the tests share: initTestCase imports the fixture, and a test that loads or
 * changes data imports it again before the next one runs. A page first gets the test list, which
 * chooses the first test and ranks its devices, and then own results, configuration names,
 * searches, scrolling and clicks. Pages must be gone before the manager is replaced, which is why
 * several tests keep theirs in a block or a helper. Pictures and links written to the synchronised
 * folder mostly stay there after their test.
 */
#include "comparepage.h"
#include "comparewidget.h"
#include "databasemanager.h"
#include "duelwidget.h"
#include "elidedtext.h"
#include "groupwidget.h"
#include "resourcehandler.h"
#include "scrollwidget.h"
#include "selectablescrollwidget.h"
#include "shownlabel.h"
#include "smalldisk.h"
#include "testwidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

// ownRow_data passes this type through a table column, which needs it declared to QVariant.
Q_DECLARE_METATYPE(QtUI::BestConfigs)

using QtUI::ComparePage;
using QtUI::DatabaseManager;

namespace {

// The fixture has a device of exactly this name at index 7 of the ranking. It must stay too long
// for the duel header's label at a page width of 1600.
const char* const kLongName = "Longwindedmanufacturer Extraordinarily Long Device Name Of Very Many Words";

QString fixture(const char* name)
{
    // The folder has to be defined as a string literal at build time, since it is joined with "/"
    // by the preprocessor's literal rules.
    return QStringLiteral(CORVENTA_COMPARE_TEST_DATA "/") + QLatin1String(name);
}

// An unreadable file gives a null string rather than a failure here.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A fresh comparison database imported from the XML text.
bool loadDatabase(const QString& xml)
{
    // Deleting the singleton makes instance() build a new one. Pointers to the old manager dangle
    // from here on, so pages and spies have to be created after this call.
    delete DatabaseManager::instance();
    DatabaseManager* db = DatabaseManager::instance();
    // Both spies exist before the import starts, so a signal emitted at once is not missed.
    QSignalSpy ok(db, SIGNAL(databaseInitialized()));
    QSignalSpy failed(db, SIGNAL(databaseInitFailed()));
    db->initFromXml(xml);
    // Waits up to 30 seconds in steps of 100 ms. A success ends the wait at once; a failure is
    // noticed when the current step runs out.
    for (int i = 0; i < 300 && ok.isEmpty() && failed.isEmpty(); ++i)
        ok.wait(100);
    // A failed import and one that did not finish in time both return false.
    return !ok.isEmpty();
}

// The fixture database again when a test that imported its own ends, also when it fails.
struct FixtureDatabaseAfterwards
{
    // Runs when the test function returns, also after a failed check. QVERIFY would only return
    // from the destructor, so a failed import is reported as a warning.
    ~FixtureDatabaseAfterwards()
    {
        if (!loadDatabase(readText(fixture("compare_page.xml"))))
            qWarning("the fixture database did not import");
    }
};

// One test of the list: id, title key, group key and sub-results.
tfw::TestInfo test(const std::string& id, const std::string& title, const std::string& group,
                   std::vector<std::string> subresults = {})
{
    tfw::TestInfo info;
    info.test_id = id;
    info.title = title;
    info.group = group;
    info.description = "Description-" + id;
    info.subresults = std::move(subresults);
    return info;
}

// Four tests give six rows, as gl_battery has three sub-results. GroupA comes back after GroupB,
// and "Extra" is a sub-result whose row shows its own name as the key.
tfw::TestList pageTests()
{
    tfw::TestInfo face = test("cl_facedetect", "TitleFace", "GroupA");
    // The last OpenGL entry names the version in the row's texts.
    face.minimum_api = {{tfw::GL, 2, 0}, {tfw::ES, 3, 1}, {tfw::GL, 4, 3}};
    return {face, test("cl_fft", "TitleFft", "GroupA"),
            test("gl_battery", "TitleBattery", "GroupB", {"Lifetime", "Performance", "Extra"}),
            test("cl_bitcoin", "TitleCoin", "GroupA")};
}

// The position of a score is its sub-result index, which is how ownResult() is asked for it later.
// The frame rate and the unit are the same for all items.
tfw::TestResult result(const std::string& id, std::vector<double> scores, double fps = -1.0,
                       const std::string& unit = "fps")
{
    tfw::TestResult r;
    for (double score : scores) {
        tfw::ResultItem item;
        item.test_id = id;
        item.score = score;
        item.unit = unit;
        item.gfx_result.fps = fps;
        r.results.push_back(item);
    }
    return r;
}

// Stops the whole run when the child is missing, because the QtTest checks cannot return from a
// function with a result. The search goes through all descendants, so labels that recur in many
// rows must be looked up from their own row.
template <typename T>
T* child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

ScrollWidget* rankingList(ComparePage& page)
{
    return child<ScrollWidget>(&page, "compareScrollWidget");
}

// The ranking's device rows below the placeholder, by database name; rows that the page hid
// are no part of it.
QStringList rankedNames(ComparePage& page)
{
    ScrollWidget* list = rankingList(page);
    QStringList names;
    // Item 0 is the placeholder that keeps room under the pinned row of this device.
    for (int i = 1; i < list->count(); ++i) {
        QWidget* row = list->widgetAt(i);
        // A new child of a page that is not shown also reports isHidden(). The second attribute
        // tells whether show or hide was called explicitly, so rows still waiting to be shown are
        // counted.
        if (!(row->isHidden() && row->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            names << qobject_cast<CompareWidget*>(row)->fullName();
    }
    return names;
}

CompareWidget* placeholderRow(ComparePage& page)
{
    return qobject_cast<CompareWidget*>(rankingList(page)->widgetAt(0));
}

// value() gives a null pointer for an index past the ranking instead of asserting.
CompareWidget* rankedRow(ComparePage& page, int index)
{
    return page.rankedRows().value(index);
}

// Whether the list's view shows the whole of one of its items.
bool showsWhole(ScrollWidget* list, QWidget* item)
{
    // The item must be a descendant of the viewport, as mapTo requires. Its full size is compared,
    // so a row cut at the top or bottom edge does not pass.
    const QWidget* view = child<QScrollArea>(list, "scrollArea")->viewport();
    return view->rect().contains(QRect(item->mapTo(view, QPoint()), item->size()));
}

bool scrollBarShown(ComparePage& page)
{
    // isVisible() is true only while the page itself is shown, so this needs a page on screen.
    return child<QScrollArea>(rankingList(page), "scrollArea")->verticalScrollBar()->isVisible();
}

void typeSearch(ComparePage& page, const QString& text)
{
    auto* search = child<QLineEdit>(&page, "searchLineEdit");
    // Clears the field by keys, as a user would, and then types one character after the other. An
    // empty text leaves just the clearing.
    search->selectAll();
    QTest::keyClick(search, Qt::Key_Backspace);
    QTest::keyClicks(search, text);
}

void chooseTest(ComparePage& page, int row)
{
    child<SelectableScrollWidget>(&page, "testListWidget")->setCurrentRow(row);
}

// Moves the ranking's scroll bar once the rows added so far are shown and laid out.
void scrollTo(ComparePage& page, double fraction)
{
    ScrollWidget* list = rankingList(page);
    auto* area = child<QScrollArea>(list, "scrollArea");
    QWidget* contents = area->widget();
    QScrollBar* bar = area->verticalScrollBar();
    // With no ranked row the placeholder stands in, so the wait below still has a widget to look
    // at.
    QWidget* last = page.rankedRows().isEmpty() ? list->widgetAt(0) : page.rankedRows().last();
    // Rows added by the last step change the range only after layout. Without the wait the
    // fraction would be taken of an old maximum. A timeout returns from this helper alone, not
    // from the calling test.
    QTRY_VERIFY(last->isVisible()
                && contents->height() >= contents->layout()->sizeHint().height()
                && bar->maximum() == contents->height() - area->viewport()->height());
    bar->setValue(qRound(bar->maximum() * fraction));
}

QString label(QWidget* parent, const char* name)
{
    return child<QLabel>(parent, name)->text();
}

} // namespace

class TestComparePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The names are set before the ResourceHandler is first built, because Qt derives
        // per-application folders from them.
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
        QtUI::ResourceHandler::instance();
        QVERIFY(loadDatabase(readText(fixture("compare_page.xml"))));
    }

    void cleanupTestCase()
    {
        // The manager should not outlive the application object, which Qt's database classes
        // depend on.
        delete DatabaseManager::instance();
    }

    void testRowsGroupsAndSeparators()
    {
        ComparePage page;
        // One spy watches the page's own signal and the other the manager's signal of the same
        // name; one test list must raise each of them once.
        QSignalSpy loaded(&page, &ComparePage::compareDataLoaded);
        QSignalSpy relayed(DatabaseManager::instance(), &DatabaseManager::compareDataLoaded);
        page.onTestListReceived(pageTests());
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(relayed.count(), 1);

        SelectableScrollWidget* list = child<SelectableScrollWidget>(&page, "testListWidget");
        // Each item becomes one line of text, so a single comparison checks kind, order, keys and
        // heights. Separators are plain labels and are therefore tried last.
        QStringList shape;
        for (int i = 0; i < list->count(); ++i) {
            QWidget* item = list->widgetAt(i);
            if (auto* header = qobject_cast<GroupWidget*>(item))
                shape << "header " + child<QLabel>(header, "groupLabel")->text();
            else if (auto* row = qobject_cast<TestWidget*>(item))
                shape << QString("%1/%2 %3").arg(QString::fromStdString(row->onscreenTestId()))
                             .arg(row->subresultIndex).arg(row->titleKey());
            else if (auto* separator = qobject_cast<QLabel*>(item))
                shape << QString("separator %1").arg(separator->height());
        }
        // A group met again after another one gets no second header.
        QCOMPARE(shape, (QStringList{"header GroupA", "cl_facedetect/0 TitleFace", "cl_fft/0 TitleFft",
                                     "separator 19", "header GroupB",
                                     "gl_battery/0 Results_BatteryEstimatedTime",
                                     "gl_battery/1 Results_BatteryPerformance", "gl_battery/2 Extra",
                                     "separator 19", "cl_bitcoin/0 TitleCoin", "separator 19"}));

        auto* face = qobject_cast<TestWidget*>(list->widgetAt(1));
        QCOMPARE(face->textArguments(), (QStringList{"OpenGL 4.3", "OpenGL 4.3"}));
        QCOMPARE(face->descriptionKey(), QString("Description-cl_facedetect"));
        QVERIFY(qobject_cast<TestWidget*>(list->widgetAt(2))->textArguments().isEmpty());

        // One duel row per test row, under the same key and name.
        ScrollWidget* duels = child<ScrollWidget>(&page, "duelScrollWidget");
        // The duel list has neither headers nor separators: six test rows give six items.
        QCOMPARE(duels->count(), 6);
        QCOMPARE(page.duelRow("gl_battery", 1)->nameKey(), QString("Results_BatteryPerformance"));
        QCOMPARE(page.duelRow("gl_battery", 1)->iconTestId(), QString("gl_battery"));
        // gl_battery has the sub-results 0 to 2, so index 3 has no row and gives null.
        QVERIFY(!page.duelRow("gl_battery", 3));

        // The first test is chosen and ranked.
        QCOMPARE(qobject_cast<TestWidget*>(list->currentItem())->onscreenTestId(), std::string("cl_facedetect"));
        QCOMPARE(page.rankedRecords().size(), 11);

        // A second list changes no rows.
        page.onTestListReceived({test("cl_other", "TitleOther", "GroupC")});
        // The first list stays in force: the rows are unchanged and no further signal tells of
        // loaded data.
        QCOMPARE(list->count(), shape.size());
        QCOMPARE(loaded.count(), 1);
    }

    void searchWithHostileTexts_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");
        // The names stand in ranking order, and other tests rely on the places: 0 is the best
        // device, 6 "Escape", 7 the long name, 8 the device without a name, and 9 and 10 those
        // without a usable score.
        const QStringList all{"Aster R9 Desktop", "O'Brien \"Quoted\" GPU", "50% Discount_Card", "Beta_cpu X",
                              "<b>Bold</b> <i>Device</i>", "x'); DROP TABLE result;--", "Escape", kLongName,
                              "", "Zero Device", "NoScore Device"};
        QTest::newRow("nothing typed") << "" << all;
        QTest::newRow("single quote") << "'" << QStringList{"O'Brien \"Quoted\" GPU", "x'); DROP TABLE result;--"};
        QTest::newRow("double quote") << "\"Quoted\"" << QStringList{"O'Brien \"Quoted\" GPU"};
        QTest::newRow("statement text") << "x'); DROP TABLE result;--" << QStringList{"x'); DROP TABLE result;--"};
        QTest::newRow("percent matches any text") << "%" << all;
        // The percent sign matches any run of characters, so this finds "50", then "% ", then "D".
        QTest::newRow("percent inside a text") << "50%D" << QStringList{"50% Discount_Card"};
        // The underscore takes the place of exactly one character, here the underscore in
        // "Beta_cpu".
        QTest::newRow("underscore matches one character") << "a_c" << QStringList{"Beta_cpu X"};
        // Index 8, the device with the empty name, drops out because it has no character to match.
        QTest::newRow("underscore alone needs a character") << "_" << QStringList(all.mid(0, 8) + all.mid(9));
        QTest::newRow("markup") << "<b>" << QStringList{"<b>Bold</b> <i>Device</i>"};
        QTest::newRow("letters in any case") << "aSTER" << QStringList{"Aster R9 Desktop"};
        QTest::newRow("no device") << "nobody" << QStringList{};
    }

    void searchWithHostileTexts()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, names);
        ComparePage page;
        page.onTestListReceived(pageTests());
        // The field passes through every prefix of the text on the way, half-open quotes included.
        typeSearch(page, search);
        QCOMPARE(rankedNames(page), names);
        // The page's own list of rows must agree with the rows found in the widget.
        QCOMPARE(page.rankedRows().size(), names.size());
        // The placeholder keeps the first place under the pinned row.
        QVERIFY(placeholderRow(page)->isOwnDevice());
        for (int i = 0; i < names.size(); ++i) {
            CompareWidget* row = rankedRow(page, i);
            QVERIFY(!row->isOwnDevice());
            // With plain text the name "<b>Bold</b> <i>Device</i>" shows its tags instead of being
            // rendered.
            QCOMPARE(child<QLabel>(row, "deviceNameLabel")->textFormat(), Qt::PlainText);
        }
        // The manufacturer line is the part of the name before the first space, such as "50%" for
        // "50% Discount_Card".
        if (!names.isEmpty())
            QCOMPARE(label(rankedRow(page, 0), "manufacturerLabel"), names.first().section(' ', 0, 0));

        // The database is as it was, and nothing typed lists every device again.
        typeSearch(page, QString());
        // Finding 11 devices again shows that none of the typed texts changed the tables.
        QCOMPARE(rankedNames(page).size(), 11);
    }

    void searchBeforeAnyChoiceIsKept()
    {
        ComparePage page;
        QTest::keyClicks(child<QLineEdit>(&page, "searchLineEdit"), "Aster");
        // Without a chosen test there is no ranking at all, not even the placeholder.
        QCOMPARE(rankingList(page)->count(), 0);
        page.onTestListReceived(pageTests());
        // The text typed earlier narrows the very first ranking once the test list arrives.
        QCOMPARE(rankedNames(page), QStringList{"Aster R9 Desktop"});
    }

    // The search field holds the longest search the ranking is narrowed by; a longer text pasted
    // into it is held to its start, which still narrows the ranking.
    void aPastedSearchIsHeldToItsBound()
    {
        ComparePage page;
        page.onTestListReceived(pageTests());
        auto* search = child<QLineEdit>(&page, "searchLineEdit");
        const int bound = QtUI::DatabaseManager::kMaxSearchLength;
        QCOMPARE(search->maxLength(), bound);
        // "Aster" and the percent signs fill exactly the bound, and the 40000 euro signs follow
        // after it. If one of them got through, no device would match; the percent signs alone
        // still match "Aster R9 Desktop".
        const QString pasted = "Aster" + QString(bound - 5, '%') + QString(40000, QChar(0x20ac));
        // insert() respects the field's maximum length and cuts the text as a paste would.
        search->insert(pasted);
        QCOMPARE(search->text(), pasted.left(bound));
        QCOMPARE(rankedNames(page), QStringList{"Aster R9 Desktop"});
    }

    void pagingAtNinetyPercent()
    {
        // These short element names load just like the longer ones in other tests; the attributes
        // carry the data.
        QString xml = "<c><d><tests><t string_id=\"cl_facedetect\" subresult_id=\"0\" metric=\"fps\"/></tests><devices>";
        // The values fall from 1000 to 881 and the numbers have three digits, so the device number
        // is also its place in the ranking.
        for (int d = 0; d < 120; ++d)
            xml += QString("<dev name=\"Vendor Device %1\"><r test=\"cl_facedetect\" value=\"%2\"/></dev>")
                       .arg(d, 3, 10, QChar('0'))
                       .arg(1000 - d);
        xml += "</devices></d></c>";
        QVERIFY(loadDatabase(xml));
        // The checks sit in a helper so that its page is destroyed before the next import deletes
        // the manager, and so that a failed check there still lets the fixture come back.
        pageThroughTheRanking();
        QVERIFY(loadDatabase(readText(fixture("compare_page.xml"))));
    }

    void duelView()
    {
        // The helper changes a score in the database, so the fixture is imported afresh
        // afterwards.
        openCloseAndRefillTheDuel();
        QVERIFY(loadDatabase(readText(fixture("compare_page.xml"))));
    }

    // The comparison data imported into an output folder whose disk fills up: the import's
    // commit fails, the load with it, and the page says why instead of an empty ranking.
    void aDiskThatFillsUpAsTheComparisonDataImportsIsTold()
    {
        // Declared first and so destroyed last: the page goes, then the small disk, and only then
        // is the fixture imported into the ordinary folder.
        FixtureDatabaseAfterwards fixtureAgain;
        const QString output = QtUI::ResourceHandler::instance()->outputPath();
        // Room for the database's empty tables, not for the rows: the import holds them in
        // memory up to its commit.
        testsupport::SmallDisk disk(output, 32 * testsupport::SmallDisk::pageSize());
        // Without the right to mount, the situation cannot be created, so the test is skipped
        // rather than failed.
        if (!disk.mounted())
            QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here, which needs root: ") + disk.error()));
        QString xml = QStringLiteral("<compare><data><tests>"
                                     "<test string_id=\"cl_facedetect\" subresult_id=\"0\" name=\"Face\" metric=\"fps\"/>"
                                     "</tests><devices>");
        // The names alone come to about 170,000 characters, while 32 pages of 4096 bytes hold
        // 131,072, so the rows cannot fit.
        for (int i = 0; i < 4000; ++i)
            xml += QStringLiteral("<device name=\"Device number %1 of a long row of devices\">"
                                  "<result test=\"cl_facedetect\" value=\"%2\"/></device>")
                       .arg(i)
                       .arg(100 + i);
        xml += QStringLiteral("</devices></data></compare>");
        QVERIFY(!loadDatabase(xml));
        // loadDatabase leaves the manager of the failed import in place, and it is asked for the
        // reason here.
        DatabaseManager* db = DatabaseManager::instance();
        QVERIFY(!db->initialized());
        // In the database's words, or the system's.
        const QString reason = db->failureReason();
        QVERIFY2(reason == qt_error_string(ENOSPC) || reason.contains(QStringLiteral("disk is full")), qPrintable(reason));

        ComparePage page;
        page.onTestListReceived(pageTests());
        auto* missing = child<QLabel>(&page, "compareDataMissingLabel");
        // The page is not shown in this test, so isHidden() is asked; isVisible() would be false
        // in any case.
        QVERIFY(!missing->isHidden());
        QVERIFY2(missing->text().contains(reason), qPrintable(missing->text()));
        QVERIFY(rankingList(page)->isHidden());
    }

    // The duel opens at the test whose ranking the device was picked from, also far down the
    // list; after the history is cleared the ranking is the first test's, and the list shows its
    // row wherever it had been scrolled to.
    void theListsShowTheTestTheyAreAt()
    {
        ComparePage page;
        // The page is this low so that the lists are longer than their views and have to scroll.
        page.resize(1280, 420);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.onTestListReceived(pageTests());
        page.onResultsReceived({result("cl_facedetect", {100}), result("gl_battery", {400, 50}, 50.0, "min")});
        auto* tests = child<SelectableScrollWidget>(&page, "testListWidget");
        auto* duels = child<ScrollWidget>(&page, "duelScrollWidget");
        // The rows are found by test and sub-result, not by place, since headers and separators
        // stand between them.
        TestWidget* picked = nullptr;
        TestWidget* face = nullptr;
        for (TestWidget* row : tests->findChildren<TestWidget*>()) {
            if (row->onscreenTestId() == "gl_battery" && row->subresultIndex == 1)
                picked = row;
            if (row->onscreenTestId() == "cl_facedetect")
                face = row;
        }
        QVERIFY(picked);
        // Makes the battery's second sub-result the current test, so the device clicked next comes
        // from that ranking.
        picked->select();
        QVERIFY(rankedRow(page, 0));
        QTest::mouseClick(rankedRow(page, 0), Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
        QVERIFY(duels->isVisible());
        DuelWidget* duel = page.duelRow("gl_battery", 1);
        // Scrolling may have to wait for the duel's layout, hence the repeated check.
        QTRY_VERIFY(showsWhole(duels, duel));
        // Far enough down the duel that it is not in view at the list's top.
        QVERIFY(!showsWhole(duels, page.duelRow("cl_facedetect", 0)));

        child<QPushButton>(&page, "duelSectionCloseButton")->click();
        QScrollBar* bar = child<QScrollArea>(tests, "scrollArea")->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Confirms the starting point: the first test's row has really been scrolled out of view
        // before the history is cleared.
        QVERIFY(!showsWhole(tests, face));
        // An empty result list is what the page gets when the history is cleared; it goes back to
        // the first test.
        page.onResultsReceived({});
        auto* first = qobject_cast<TestWidget*>(tests->currentItem());
        QCOMPARE(first->onscreenTestId(), std::string("cl_facedetect"));
        QTRY_VERIFY(showsWhole(tests, first));
    }

    void withoutAnInitializedDatabase()
    {
        delete DatabaseManager::instance();
        {
            // The block ends the page's life before loadDatabase deletes the manager.
            ComparePage page;
            page.onTestListReceived(pageTests());
            page.onResultsReceived({result("cl_facedetect", {100})});
            typeSearch(page, "Aster");
            // With no data there is no ranking, so neither the search nor the list adds a row.
            QCOMPARE(rankingList(page)->count(), 0);
            QCOMPARE(label(page.ownDeviceRow(), "deviceNameLabel"), QString("Your device"));
            // The own result of 100 was received, but without comparison data the pinned row keeps
            // its initial texts.
            QCOMPARE(label(page.ownDeviceRow(), "scoreLabel"), QString("N/A"));
        }
        QVERIFY(loadDatabase(readText(fixture("compare_page.xml"))));
    }

    // A score made at another size than the comparison data's, of a work that follows its size,
    // shows the size beside its unit on this device's row and on its side of the duel.
    void ownScoreShowsTheSizeItWasMadeAt_data()
    {
        QTest::addColumn<QString>("workSize");
        QTest::addColumn<QString>("metric");
        // The parts of the size are joined by no-break spaces, so that it cannot be broken across
        // lines.
        QTest::newRow("a custom size") << "640x360" << "fps, 640\u00a0x\u00a0360";
        QTest::newRow("the comparison data's size") << "1920x1080" << "fps";
        QTest::newRow("no size of its own") << "" << "fps";
    }

    void ownScoreShowsTheSizeItWasMadeAt()
    {
        QFETCH(QString, workSize);
        QFETCH(QString, metric);
        ComparePage page;
        page.resize(1280, 716);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.onTestListReceived(pageTests());
        tfw::TestResult own = result("cl_facedetect", {76.7}, 76.7);
        // The size travels as a "work_size=WxH" entry of the result's extra data; the third case
        // leaves the entry out altogether.
        if (!workSize.isEmpty())
            own.results[0].gfx_result.extra_data.push_back("work_size=" + workSize.toStdString());
        page.onResultsReceived({own});
        chooseTest(page, 0);
        // The label may show a shortened text, so the full one kept beside it is compared.
        QCOMPARE(QtUI::elidedFullText(child<QLabel>(page.ownDeviceRow(), "metricLabel")), metric);
        // The click is emitted as a signal, which opens the duel without depending on a position
        // inside the row.
        emit rankedRow(page, 0)->clicked();
        DuelWidget* duel = page.duelRow("cl_facedetect", 0);
        QTRY_VERIFY(duel->isVisible());
        QCOMPARE(QtUI::elidedFullText(child<QLabel>(duel, "yourMetricLabel")), metric);
        // The other side belongs to the comparison data and shows its unit without a size.
        QCOMPARE(QtUI::elidedFullText(child<QLabel>(duel, "otherMetricLabel")), QString("fps"));
        // A later best result without the size shows none.
        page.onResultsReceived({result("cl_facedetect", {80.0}, 80.0)});
        QCOMPARE(QtUI::elidedFullText(child<QLabel>(duel, "yourMetricLabel")), QString("fps"));
    }

    void ownRow_data()
    {
        QTest::addColumn<tfw::TestResultList>("results");
        QTest::addColumn<QtUI::BestConfigs>("configs");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("score");
        QTest::addColumn<double>("maxScore");
        QTest::addColumn<double>("ratio");
        QTest::newRow("no result of this device")
            << tfw::TestResultList{} << QtUI::BestConfigs{} << "Your device" << "N/A" << 153.4 << 0.0;
        // 76.7 against the best device's 153.4 gives a ratio of 0.5. The configuration name is
        // found by test id.
        QTest::newRow("behind the best device")
            << tfw::TestResultList{result("cl_facedetect", {76.7}, 30.0)} << QtUI::BestConfigs{{"cl_facedetect", "Vendor: CPU"}}
            << "Vendor: CPU" << "76.700" << 153.4 << 0.5;
        // This device's 306.8 becomes the maximum itself, so its bar is full. The name given
        // belongs to cl_fft and must not appear for this test.
        QTest::newRow("ahead of every device")
            << tfw::TestResultList{result("cl_facedetect", {306.8})} << QtUI::BestConfigs{{"cl_fft", "Vendor: GPU"}}
            << "Your device" << "306.800" << 306.8 << 1.0;
        // An empty name counts as none and leaves the default text.
        QTest::newRow("an empty configuration name")
            << tfw::TestResultList{result("cl_facedetect", {100})} << QtUI::BestConfigs{{"cl_facedetect", ""}}
            << "Your device" << "100.000" << 153.4 << 100.0 / 153.4;
        // An infinite score is treated like a missing one and does not become the maximum.
        QTest::newRow("a score that is not finite")
            << tfw::TestResultList{result("cl_facedetect", {std::numeric_limits<double>::infinity()})}
            << QtUI::BestConfigs{} << "Your device" << "N/A" << 153.4 << 0.0;
        QTest::newRow("a multi-item result of another test")
            << tfw::TestResultList{result("gl_battery", {500, 10})} << QtUI::BestConfigs{}
            << "Your device" << "N/A" << 153.4 << 0.0;
    }

    void ownRow()
    {
        QFETCH(tfw::TestResultList, results);
        QFETCH(QtUI::BestConfigs, configs);
        QFETCH(QString, name);
        QFETCH(QString, score);
        QFETCH(double, maxScore);
        QFETCH(double, ratio);
        ComparePage page;
        page.resize(1280, 716);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.onTestListReceived(pageTests());
        // The results page sends the results, then the names: the test shown names the device at
        // once, before any other choice, in the ranking and in the duel's header.
        page.onResultsReceived(results);
        page.onConfigsReceived(configs);
        CompareWidget* own = page.ownDeviceRow();
        QCOMPARE(label(own, "deviceNameLabel"), name);
        QCOMPARE(label(&page, "yourDeviceLabel"), name);
        // Choosing the test explicitly must leave the same texts that the slots produced.
        chooseTest(page, 0);

        QVERIFY(own->isOwnDevice());
        // The row is a child of the list itself and not of its scrolled contents, so it stays in
        // place while they move.
        QCOMPARE(own->parentWidget(), static_cast<QWidget*>(rankingList(page)));
        QCOMPARE(label(own, "deviceNameLabel"), name);
        QCOMPARE(label(own, "scoreLabel"), score);
        // Without a score the unit is hidden, but its text is still set.
        QCOMPARE(child<QLabel>(own, "metricLabel")->isHidden(), score == "N/A");
        QCOMPARE(label(own, "metricLabel"), QString("fps"));
        QCOMPARE(page.bestScore(), maxScore);
        // QCOMPARE compares doubles with a small tolerance, so the quotient need not match to the
        // last bit.
        QCOMPARE(own->ratio(), ratio);
        QCOMPARE(label(&page, "yourDeviceLabel"), name);

        // Pinned over the list's top, beside the scroll bar, while the list scrolls under it.
        ScrollWidget* list = rankingList(page);
        QCOMPARE(own->pos(), QPoint(0, 0));
        QCOMPARE(own->height(), 75);
        scrollTo(page, 1.0);
        QVERIFY(scrollBarShown(page));
        // Beside the visible scroll bar the pinned row is 26 narrower than the list.
        QCOMPARE(own->width(), list->width() - 26);
        QCOMPARE(own->pos(), QPoint(0, 0));
        // The pinned row has to follow a resize of the list directly, without waiting for further
        // events.
        list->resize(list->width() - 100, list->height());
        QCOMPARE(own->width(), list->width() - 26);

        // Few rows leave no scroll bar, whatever rows an earlier ranking had.
        typeSearch(page, "Aster");
        // One device fits without scrolling. The bar disappears after layout, and the pinned row
        // then takes the full width.
        QTRY_VERIFY(!scrollBarShown(page));
        QCOMPARE(own->width(), list->width());
    }

    void ownResultLookup()
    {
        ComparePage page;
        page.onResultsReceived({result("cl_fft", {10}, 5.0), result("gl_battery", {300, 40}, 25.0),
                                result("cl_fft", {20}, 6.0), result("cl_other", {1, 2})});
        QCOMPARE(page.ownResult("cl_fft", 0).score, 20.0); // the last match wins
        QCOMPARE(page.ownResult("cl_fft", 0).fps, 6.0);
        QCOMPARE(page.ownResult("gl_battery", 1).score, 40.0);
        QCOMPARE(page.ownResult("gl_battery", 0).score, 300.0);
        // An index past the matching result's items, like an unknown test id below, gives zeros
        // instead of another item.
        QCOMPARE(page.ownResult("cl_fft", 1).score, 0.0);
        QCOMPARE(page.ownResult("gl_battery", 2).score, 0.0);
        QCOMPARE(page.ownResult("cl_missing", 0).fps, 0.0);
    }

    void devicePictures_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("path"); // below the synchronised folder, or empty for none
        QTest::newRow("device picture") << "/devices/aster.png" << "image/device/aster.png";
        // Steps to a parent folder are accepted as long as the resolved path stays below the root.
        QTest::newRow("inside, through a parent") << "/devices/../../other/x.png" << "other/x.png";
        // The text is put directly behind "image", so "s/x.png" becomes "images/x.png".
        QTest::newRow("no leading separator") << "s/x.png" << "images/x.png";
        QTest::newRow("out of the folder") << "/../../outside.png" << "";
        QTest::newRow("far out") << "/../../../../../../etc/passwd" << "";
        // This folder's name begins like the root's, so comparing the bare text of the two paths
        // would wrongly accept it.
        QTest::newRow("a sibling folder") << "/../../synchronizedEvil/x.png" << "";
        QTest::newRow("a link out of the folder") << "/devices/link.png" << "";
        QTest::newRow("a link to a sibling whose name begins with the folder's") << "/devices/sibling.png" << "";
        QTest::newRow("a file below a link to that sibling") << "/devices/siblingdir/x.png" << "";
        // The path handed on names no link: the picture is read where it was checked.
        QTest::newRow("a parent after a link out") << "/devices/outdir/../aster.png" << "image/device/aster.png";
    }

    void devicePictures()
    {
        QFETCH(QString, image);
        QFETCH(QString, path);
        const QString root = QtUI::ResourceHandler::instance()->synchronizedPath();
        // The setup runs once for every table row, so it has to cope with folders, pictures and
        // links left by the row before.
        QVERIFY(QDir().mkpath(root + "/image/device"));
        QImage picture(40, 40, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(root + "/image/device/aster.png"));
        // The file outside really exists; an empty result therefore comes from its place, not from
        // its absence.
        QVERIFY(picture.save(root + "/../outside.png"));
        // QFile::link fails when the name is taken, so the link of an earlier run is removed
        // first.
        QFile::remove(root + "/image/device/link.png");
        QVERIFY(QFile::link(root + "/../outside.png", root + "/image/device/link.png"));
        // The sibling's path is the root's path with an ending added, which a check of the
        // beginning alone would take for the folder itself.
        const QString sibling = root + "-sibling";
        QVERIFY(QDir().mkpath(sibling) && picture.save(sibling + "/x.png"));
        // "outdir" leads to the root's parent. Followed by the file system, "outdir/.." would end
        // above that parent; resolved as text it is simply the device folder.
        const QList<QPair<QString, QString>> links = {
            {"sibling.png", sibling + "/x.png"}, {"siblingdir", sibling}, {"outdir", root + "/.."}};
        for (const auto& link : links) {
            QFile::remove(root + "/image/device/" + link.first);
            QVERIFY(QFile::link(link.second, root + "/image/device/" + link.first));
        }
        // Nothing is written here for other/x.png or images/x.png, so a path can be returned
        // without its file.
        QCOMPARE(ComparePage::devicePicturePath(root, image), path.isEmpty() ? QString() : root + "/" + path);
    }

    void devicePicturesOnTheRows()
    {
        const QString root = QtUI::ResourceHandler::instance()->synchronizedPath();
        QImage picture(40, 40, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QVERIFY(QDir().mkpath(root + "/image/device"));
        QVERIFY(picture.save(root + "/image/device/aster.png"));
        QVERIFY(picture.save(root + "/../outside.png"));
        ComparePage page;
        page.onTestListReceived(pageTests());
        CompareWidget* aster = rankedRow(page, 0);
        QCOMPARE(aster->picturePath(), root + "/image/device/aster.png");
        QVERIFY(!child<QLabel>(aster, "deviceIconLabel")->pixmap(Qt::ReturnByValue).isNull());
        // Index 6 is "Escape": it keeps its place in the ranking but has neither a path nor a
        // pixmap.
        CompareWidget* escape = rankedRow(page, 6);
        QCOMPARE(escape->fullName(), QString("Escape"));
        QVERIFY(escape->picturePath().isEmpty());
        QVERIFY(child<QLabel>(escape, "deviceIconLabel")->pixmap(Qt::ReturnByValue).isNull());
    }

    void devicePicturesChangedOnDisk_data()
    {
        QTest::addColumn<bool>("firstIsPicture");
        QTest::newRow("a picture replaced by another") << true;
        QTest::newRow("a file that was no picture replaced by a picture") << false;
    }

    // The synchronisation replaces a device picture while the page is open: the next search
    // shows the new one, not the one scaled or refused before.
    void devicePicturesChangedOnDisk()
    {
        QFETCH(bool, firstIsPicture);
        const QString root = QtUI::ResourceHandler::instance()->synchronizedPath();
        const QString file = root + "/image/device/aster.png";
        QVERIFY(QDir().mkpath(root + "/image/device"));
        const QDateTime before = QDateTime::currentDateTime().addSecs(-3600);
        const auto write = [&](const QByteArray& bytes, const QDateTime& modified) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(bytes), qint64(bytes.size()));
            QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
        };
        // Encodes the picture in memory, so that write() can put either a PNG or arbitrary bytes
        // into the same file.
        const auto png = [](Qt::GlobalColor colour) {
            QImage picture(40, 40, QImage::Format_ARGB32);
            picture.fill(colour);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            return bytes;
        };
        // Gives a null image when the row's icon label has no pixmap.
        const auto shown = [](ComparePage& page) {
            return child<QLabel>(rankedRow(page, 0), "deviceIconLabel")->pixmap(Qt::ReturnByValue).toImage();
        };
        write(firstIsPicture ? png(Qt::red) : QByteArray("not a picture"), before);
        ComparePage page;
        page.onTestListReceived(pageTests());
        // The path is set even when the file cannot be decoded; only the pixmap tells the two
        // cases apart.
        QCOMPARE(rankedRow(page, 0)->picturePath(), file);
        QImage first = shown(page);
        QCOMPARE(first.isNull(), !firstIsPicture);
        // The middle pixel is compared, away from edges that scaling might blend.
        if (firstIsPicture)
            QCOMPARE(first.pixelColor(first.width() / 2, first.height() / 2), QColor(Qt::red));

        write(png(Qt::blue), before.addSecs(60));
        // The search rebuilds the rows of the same page, so a picture still held from the first
        // ranking would show up here.
        typeSearch(page, "Aster");
        QCOMPARE(rankedRow(page, 0)->picturePath(), file);
        const QImage second = shown(page);
        QVERIFY(!second.isNull());
        QCOMPARE(second.pixelColor(second.width() / 2, second.height() / 2), QColor(Qt::blue));
        // Removed so that the blue picture does not reach later tests.
        QVERIFY(QFile::remove(file));
    }

    void scoresOfZeroAndNone()
    {
        ComparePage page;
        page.onTestListReceived(pageTests());
        // Index 8 has no name but a score of 40, index 9 a score of 0 and index 10 none. The last
        // two both show "N/A" with an empty bar.
        for (int i : {8, 9, 10}) {
            CompareWidget* row = rankedRow(page, i);
            QCOMPARE(row->ratio(), i == 8 ? 40.0 / 153.4 : 0.0);
            QCOMPARE(label(row, "scoreLabel"), i == 8 ? QString("40.000") : QString("N/A"));
            QCOMPARE(child<QLabel>(row, "metricLabel")->isHidden(), i != 8);
        }
        // The nameless device is a device row: a manufacturer line and an arrow, and a click opens it.
        CompareWidget* nameless = rankedRow(page, 8);
        // An empty name must not turn the row into one for this device.
        QVERIFY(!nameless->isOwnDevice());
        QVERIFY(!child<QLabel>(nameless, "openArrowLabel")->isHidden());
        emit nameless->clicked();
        QVERIFY(!child<QWidget>(&page, "duelPanel")->isHidden());
        QCOMPARE(page.duelRow("cl_facedetect", 0)->otherScore(), 40.0);
    }

    // A synchronised database may hold scores that are no number to rank by: they rank with
    // the ones without a score and set no bar's length.
    void scoresThatAreNotFinite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("compare.sqlite");
        {
            // The table definitions are needed before any database is open, so the statements are
            // loaded on their own.
            DatabaseManager::instance()->loadStatements();
            QSqlDatabase file = QSqlDatabase::addDatabase("QSQLITE", "not-finite");
            file.setDatabaseName(path);
            QVERIFY(file.open());
            // The SQLite driver runs one statement per exec(), so the script is split at its
            // semicolons.
            for (const QString& piece : DatabaseManager::instance()->statement("create_tables").split(';', Qt::SkipEmptyParts))
                QVERIFY(QSqlQuery(file).exec(piece));
            QVERIFY(QSqlQuery(file).exec("INSERT INTO test (string_id, subresult_id, metric) VALUES ('cl_facedetect', 0, 'fps')"));
            const double inf = std::numeric_limits<double>::infinity();
            const struct { const char* name; double score; } devices[] = {
                {"Vendor Infinite", inf}, {"Vendor Good", 100.0}, {"Vendor Half", 50.0}, {"Vendor Minus", -inf}};
            for (const auto& d : devices) {
                QSqlQuery q(file);
                q.prepare("INSERT INTO device (name) VALUES (?)");
                q.addBindValue(QString(d.name));
                QVERIFY(q.exec());
                // Read before the query is prepared again, as it belongs to the insert just made.
                const QVariant device = q.lastInsertId();
                // The test id 1 is that of the single row put into the empty test table above.
                q.prepare("INSERT INTO result (device_id, test_id, score, fps) VALUES (?, 1, ?, ?)");
                q.addBindValue(device);
                q.addBindValue(d.score);
                q.addBindValue(d.score);
                QVERIFY(q.exec());
            }
            file.close();
        }
        // A connection may be removed only after the last object using it is gone, hence the block
        // around the code that fills the file.
        QSqlDatabase::removeDatabase("not-finite");
        delete DatabaseManager::instance();
        DatabaseManager* db = DatabaseManager::instance();
        QSignalSpy ok(db, SIGNAL(databaseInitialized()));
        db->initFromSqlite(path);
        QVERIFY(ok.wait(10000));
        const QList<QSqlRecord> stored = db->resultsByTest("cl_facedetect", 0, "");
        QCOMPARE(stored.size(), 4);
        // The query itself puts infinity first, which shows that the order checked below is made
        // by the page.
        QCOMPARE(stored.first().value("score").toDouble(), std::numeric_limits<double>::infinity());

        {
            ComparePage page;
            page.resize(1280, 716);
            page.show();
            page.onTestListReceived(pageTests());
            page.onResultsReceived({result("cl_facedetect", {25.0})});
            // The finite scores come first, and the two others follow in the order in which the
            // query gave them.
            QCOMPARE(rankedNames(page), (QStringList{"Vendor Good", "Vendor Half", "Vendor Infinite", "Vendor Minus"}));
            QCOMPARE(page.bestScore(), 100.0);
            // The best finite score, 100, is the measure: this device's 25 gives a quarter of a
            // bar.
            QCOMPARE(page.ownDeviceRow()->ratio(), 0.25);
            QCOMPARE(rankedRow(page, 0)->ratio(), 1.0);
            QCOMPARE(rankedRow(page, 1)->ratio(), 0.5);
            for (int i : {2, 3}) {
                QCOMPARE(rankedRow(page, i)->ratio(), 0.0);
                QCOMPARE(label(rankedRow(page, i), "scoreLabel"), QString("N/A"));
            }
        }
        QVERIFY(loadDatabase(readText(fixture("compare_page.xml"))));
    }

    // Names and metrics of the comparison data, whatever their length, are cut to the room
    // their own labels have, with the mark, and cut again when the page is widened or narrowed.
    void longComparisonTextsAreCutToTheirLabels()
    {
        // One text is a single unbroken word of 500,000 letters after the manufacturer, the next
        // has 33,006 characters with many places to break, so both kinds of cutting are tried.
        const QString word = "Vendor " + QString(500000, 'D');
        const QString words = "Maker " + QString("Model Name ").repeated(3000);
        const QString metric(500000, 'm');
        // Created before the page's block, so the fixture returns after the page has gone, also
        // when a check fails early.
        FixtureDatabaseAfterwards restore;
        QVERIFY(loadDatabase(QString("<c><d><tests><t string_id=\"cl_facedetect\" metric=\"%1\"/></tests><devices>"
                                     "<x name=\"%2\"><r test=\"cl_facedetect\" value=\"5\"/></x>"
                                     "<x name=\"%3\"><r test=\"cl_facedetect\" value=\"4\"/></x>"
                                     "<x name=\"Short Name\"><r test=\"cl_facedetect\" value=\"3\"/></x></devices></d></c>")
                                 .arg(metric, word, words)));
        {
            ComparePage page;
            page.resize(1500, 716);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            page.onTestListReceived(pageTests());
            const QString config = "Platform: " + QString("Device ").repeated(2000);
            page.onResultsReceived({result("cl_facedetect", {2.0})});
            page.onConfigsReceived({{"cl_facedetect", config.toStdString()}});
            chooseTest(page, 0);
            // The row keeps the whole name, whatever part of it the label shows.
            QCOMPARE(rankedRow(page, 0)->fullName(), word);
            QCOMPARE(rankedRow(page, 1)->fullName(), words);
            emit rankedRow(page, 1)->clicked();
            DuelWidget* duel = page.duelRow("cl_facedetect", 0);
            QTRY_VERIFY(duel->isVisible());

            // The labels whose room follows the page's width, and the others that are checked.
            QList<QLabel*> growing;
            QList<QLabel*> all;
            for (CompareWidget* row : {rankedRow(page, 0), rankedRow(page, 1), page.ownDeviceRow()}) {
                growing << child<QLabel>(row, "deviceNameLabel");
                all << child<QLabel>(row, "manufacturerLabel") << child<QLabel>(row, "metricLabel");
            }
            growing << child<QLabel>(duel, "yourMetricLabel") << child<QLabel>(duel, "otherMetricLabel")
                    << child<QLabel>(&page, "yourDeviceLabel") << child<QLabel>(&page, "otherDeviceLabel");
            all << growing;
            // What a user cannot read: a label's text past its room or cut without the mark, or
            // a row wider than its list, whose right part is out of view.
            auto unreadable = [&]() {
                QList<QPair<QWidget*, QWidget*>> rows{{duel, child<ScrollWidget>(&page, "duelScrollWidget")}};
                for (CompareWidget* row : page.rankedRows())
                    rows.append({row, rankingList(page)});
                for (const auto& row : rows) {
                    if (row.first->isVisible() && row.first->width() > row.second->width())
                        return QString("%1 wide in %2").arg(row.first->width()).arg(row.second->width());
                }
                // A long metric never takes a short name's room.
                QLabel* shortName = child<QLabel>(rankedRow(page, 2), "deviceNameLabel");
                // "Short Name" is split at its space, so its name label holds "Name" and has to
                // show it whole.
                if (shortName->text() != "Name")
                    return "the short name shows as " + shortName->text();
                if (child<QLabel>(rankedRow(page, 2), "metricLabel")->width() > QtUI::kMaxNaturalWidth)
                    return QString("a metric %1 wide").arg(child<QLabel>(rankedRow(page, 2), "metricLabel")->width());
                for (QLabel* l : all) {
                    if (!l->isVisible())
                        continue;
                    const QString problem = testsupport::unreadable(l, QtUI::elidedFullText(l));
                    if (!problem.isEmpty())
                        return problem;
                    // Holding the shown part to a bound keeps Qt from measuring and laying out
                    // hundreds of thousands of characters.
                    if (l->text().size() > QtUI::kMaxElidedChars)
                        return l->objectName() + " keeps too much";
                }
                return QString();
            };
            QTRY_VERIFY2(unreadable().isEmpty(), qPrintable(unreadable()));
            // Every one of these labels must really be cut at this width, or widening the page
            // could not show that more text appears.
            for (QLabel* l : growing)
                QVERIFY2(l->text() != QtUI::elidedFullText(l), qPrintable(l->objectName()));
            // The own row's name has the room of three lines, and fills more than one.
            QLabel* ownName = child<QLabel>(page.ownDeviceRow(), "deviceNameLabel");
            QVERIFY(ownName->height() >= 3 * ownName->fontMetrics().lineSpacing());
            // More than two label widths of text need a third line.
            QVERIFY(ownName->fontMetrics().horizontalAdvance(ownName->text()) > 2 * ownName->width());
            // As narrow as the page is in the smallest main window.
            testsupport::widenAndNarrow(&page, 1900, 1280, growing, unreadable);
            // A failed check inside the helper returns only from the helper, so the test has to
            // stop itself.
            if (QTest::currentTestFailed())
                return;

            // The ranking beside the test list again.
            child<QPushButton>(&page, "duelSectionCloseButton")->click();
            QTRY_VERIFY(child<QWidget>(&page, "testListWidget")->isVisible());
            QTRY_VERIFY2(unreadable().isEmpty(), qPrintable(unreadable()));
        }
    }

    // A huge score of the comparison data is written in a form that fits its row: every row's
    // score, unit and arrow stay in view, and so do the duel's.
    void hugeScoresKeepTheRankingInView()
    {
        // Declared before the page, so the fixture is imported after the page has been destroyed.
        FixtureDatabaseAfterwards restore;
        QVERIFY(loadDatabase(
            "<compare><data><tests><test string_id=\"cl_facedetect\" subresult_id=\"0\" metric=\"MHash/s\"/></tests>"
            "<devices>"
            "<device name=\"Vendor Huge\"><result test=\"cl_facedetect\" value=\"1e300\" fps=\"1e300\"/></device>"
            "<device name=\"Vendor Largest\"><result test=\"cl_facedetect\" value=\"1.7976931348623157e308\"/></device>"
            "<device name=\"Vendor Ordinary\"><result test=\"cl_facedetect\" value=\"153.4\" fps=\"60\"/></device>"
            "<device name=\"Vendor Slow\"><result test=\"cl_facedetect\" value=\"0.5\"/></device>"
            "<device name=\"Vendor None\"><result test=\"cl_facedetect\" value=\"0\"/></device>"
            "</devices></data></compare>"));
        ComparePage page;
        // The smallest main window's page.
        page.resize(1280, 716);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.onTestListReceived(pageTests());
        page.onResultsReceived({result("cl_facedetect", {100.0}, 30.0)});
        QCOMPARE(rankedNames(page), (QStringList{"Vendor Largest", "Vendor Huge", "Vendor Ordinary", "Vendor Slow",
                                                 "Vendor None"}));

        // Every row inside the part of its list that is in view, its labels inside the row.
        using testsupport::misplaced;
        // The viewport leaves out the scroll bar, so a label that reaches under the bar counts as
        // misplaced.
        auto* area = child<QScrollArea>(rankingList(page), "scrollArea");
        const QStringList labels{"scoreLabel", "metricLabel", "fpsLabel", "openArrowLabel"};
        // The largest double, about 1.79769e308, rounds to 1.798e+308. Ordinary scores keep three
        // decimals, and the score 0 shows as "N/A".
        const QStringList scores{"1.798e+308", "1.000e+300", "153.400", "0.500", "N/A"};
        for (int i = 0; i < scores.size(); ++i) {
            CompareWidget* row = rankedRow(page, i);
            // The rows take their places only after layout, so the check is repeated until it
            // passes or times out.
            QTRY_VERIFY2(misplaced(row, area->viewport(), labels).isEmpty(),
                         qPrintable(misplaced(row, area->viewport(), labels)));
            QCOMPARE(label(row, "scoreLabel"), scores[i]);
            QCOMPARE(label(row, "metricLabel"), QString("MHash/s"));
            QCOMPARE(child<QLabel>(row, "metricLabel")->isHidden(), scores[i] == "N/A");
        }
        QCOMPARE(label(rankedRow(page, 1), "fpsLabel"), QString("(1.000e+300 FPS)"));
        QCOMPARE(label(rankedRow(page, 2), "fpsLabel"), QString("(60.0 FPS)"));
        QCOMPARE(label(page.ownDeviceRow(), "scoreLabel"), QString("100.000"));
        QVERIFY2(misplaced(page.ownDeviceRow(), area->viewport(), labels).isEmpty(),
                 qPrintable(misplaced(page.ownDeviceRow(), area->viewport(), labels)));

        // The duel with the huge device: the factor on the arrow, both sides in view.
        QTest::mouseClick(rankedRow(page, 1), Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
        DuelWidget* duel = page.duelRow("cl_facedetect", 0);
        QTRY_VERIFY(duel->isVisible());
        QCOMPARE(label(duel, "otherScoreLabel"), QString("1.000e+300"));
        QCOMPARE(label(duel, "yourScoreLabel"), QString("100.000"));
        // The factor is 1e300 / 100 = 1e298, written with one decimal and without a plus sign. It
        // stands on the right, the side of the device that is ahead.
        QCOMPARE(label(duel, "indicatorLabelRight"), QString("x1.0e298"));
        auto* duelArea = child<QScrollArea>(child<ScrollWidget>(&page, "duelScrollWidget"), "scrollArea");
        const QStringList duelLabels{"yourScoreLabel", "yourMetricLabel", "yourFpsLabel", "otherScoreLabel",
                                     "otherMetricLabel", "otherFpsLabel", "indicatorLabelLeft", "indicatorLabelRight"};
        QTRY_VERIFY2(misplaced(duel, duelArea->viewport(), duelLabels).isEmpty(),
                     qPrintable(misplaced(duel, duelArea->viewport(), duelLabels)));
    }

    void decimalsOfTheProduct()
    {
        ComparePage page;
        QCOMPARE(CompareWidget::decimals(), 3);
        QCOMPARE(DuelWidget::decimals(), 3);
        page.onTestListReceived(pageTests());
        // Scores get three decimals and frame rates one, so the same 153.4 appears in two forms.
        QCOMPARE(label(rankedRow(page, 0), "scoreLabel"), QString("153.400"));
        QCOMPARE(label(rankedRow(page, 0), "fpsLabel"), QString("(153.4 FPS)"));
    }

    void localize()
    {
        ComparePage page;
        // The texts are in place right after construction; the test makes no call to set them.
        QCOMPARE(label(&page, "sectionTitleLabel"), QString("Compare"));
        QCOMPARE(child<QLineEdit>(&page, "searchLineEdit")->placeholderText(), QString("Search"));
        QCOMPARE(label(&page, "yourDeviceLabel"), QString("Your device"));
        QCOMPARE(label(&page, "otherDeviceLabel"), QString("Other device"));
        QCOMPARE(label(&page, "duelSectionTitleLabel"), QString("Duel"));
        QCOMPARE(child<QPushButton>(&page, "duelSectionCloseButton")->text(), QString("Close"));
        QVERIFY(child<QWidget>(&page, "duelPanel")->isHidden());
    }

private:
    void pageThroughTheRanking()
    {
        ComparePage page;
        page.resize(1280, 716);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.onTestListReceived({test("cl_facedetect", "TitleFace", "GroupA")});
        QCOMPARE(page.rankedRecords().size(), 120);
        // Of the 120 records the first 50 get rows; the others wait until the list is scrolled.
        QCOMPARE(rankedNames(page).size(), 50);
        QCOMPARE(rankedNames(page).last(), QString("Vendor Device 049"));
        // The bars of every page are measured against the best score of all records.
        QCOMPARE(page.bestScore(), 1000.0);

        // At 85 percent of the scroll range no rows are added; at 95 percent the next 50 are. The
        // added rows lengthen the range, which is why scrollTo() waits for the layout before each
        // step.
        scrollTo(page, 0.85);
        QCOMPARE(rankedNames(page).size(), 50);
        scrollTo(page, 0.95);
        QCOMPARE(rankedNames(page).size(), 100);
        QCOMPARE(rankedNames(page).at(50), QString("Vendor Device 050"));
        scrollTo(page, 1.0);
        // The last page has just the 20 records that remain.
        QCOMPARE(rankedNames(page).size(), 120);
        QCOMPARE(rankedNames(page).last(), QString("Vendor Device 119"));
        // Device 119 has the value 1000 - 119 = 881.
        QCOMPARE(rankedRow(page, 119)->ratio(), 881.0 / 1000.0);
        // Going back and to the end again must not add rows a second time.
        scrollTo(page, 0.5);
        scrollTo(page, 1.0);
        QCOMPARE(rankedNames(page).size(), 120);
        QCOMPARE(page.loadedRecordCount(), 120);

        // A new search starts again from the first page.
        typeSearch(page, "Device 1");
        // The names with 100 to 119 match; numbers below 100 start with a zero after "Device ".
        QCOMPARE(page.rankedRecords().size(), 20);
        QCOMPARE(rankedNames(page).size(), 20);
        scrollTo(page, 1.0);
        QCOMPARE(rankedNames(page).size(), 20);
    }

    void openCloseAndRefillTheDuel()
    {
        ComparePage page;
        page.resize(1280, 716);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.onTestListReceived(pageTests());
        // cl_unknown is in no test list, so its result has no row to fill and must do no harm.
        page.onResultsReceived({result("cl_facedetect", {100}, 20.0), result("gl_battery", {400, 50}, 50.0, "min"),
                                result("cl_fft", {50}), result("cl_unknown", {5})});
        QWidget* duel = child<QWidget>(&page, "duelPanel");
        QWidget* tests = child<QWidget>(&page, "testListWidget");
        QVERIFY(duel->isHidden());

        // This device's side is filled from its best results, before any device is chosen.
        DuelWidget* face = page.duelRow("cl_facedetect", 0);
        QCOMPARE(face->yourScore(), 100.0);
        QCOMPARE(face->yourFps(), 20.0);
        QCOMPARE(face->metric(), QString("fps"));
        QCOMPARE(page.duelRow("gl_battery", 1)->yourScore(), 50.0);
        // -1 stands for no result, which keeps it apart from a real score of 0.
        QCOMPARE(page.duelRow("cl_bitcoin", 0)->yourScore(), -1.0);

        CompareWidget* aster = rankedRow(page, 0);
        QTest::mouseClick(aster, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
        QVERIFY(!duel->isHidden());
        QVERIFY(tests->isHidden());
        QCOMPARE(page.duelDeviceName(), QString("Aster R9 Desktop"));
        QCOMPARE(label(&page, "otherDeviceLabel"), QString("Aster R9 Desktop"));
        QCOMPARE(face->otherScore(), 153.4);
        // 153.4 / 100 = 1.534 is shown with two decimals on the right, as the other device is
        // ahead.
        QCOMPARE(label(face, "indicatorLabelRight"), QString("x1.53"));
        QCOMPARE(page.duelRow("cl_fft", 0)->otherScore(), 196.1);
        // The comparison data's unit replaces the one that came with this device's result, here
        // "fps" and for the battery "min".
        QCOMPARE(page.duelRow("cl_fft", 0)->metric(), QString("points"));
        QCOMPARE(page.duelRow("gl_battery", 0)->otherScore(), 300.0);
        QCOMPARE(page.duelRow("gl_battery", 1)->metric(), QString("frames"));
        // Here this device leads with 400 to 300, so the factor 1.33 stands on the left.
        QCOMPARE(label(page.duelRow("gl_battery", 0), "indicatorLabelLeft"), QString("x1.33"));
        QCOMPARE(page.duelRow("cl_bitcoin", 0)->otherScore(), -1.0);

        // The same device again closes the view; opening it again needs no new query.
        QTest::mouseClick(aster, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
        QVERIFY(duel->isHidden());
        QVERIFY(!tests->isHidden());
        // Changes the stored 153.4 behind the page's back. A range is used because an equality
        // test on a stored floating-point number is fragile. A new query would show 1, so the
        // 153.4 below proves that the values were kept.
        QVERIFY(DatabaseManager::instance()->exec("UPDATE result SET score = 1 WHERE score > 153 AND score < 154"));
        QTest::mouseClick(aster, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
        QVERIFY(!duel->isHidden());
        QCOMPARE(face->otherScore(), 153.4);
        child<QPushButton>(&page, "duelSectionCloseButton")->click();
        QVERIFY(duel->isHidden());
        QVERIFY(!tests->isHidden());
        QTest::mouseClick(aster, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
        QVERIFY(!duel->isHidden());
        QCOMPARE(face->otherScore(), 153.4);

        // Another device replaces the other side, a 0 score shows no factor.
        CompareWidget* obrien = rankedRow(page, 1);
        QTest::mouseClick(obrien, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
        QVERIFY(!duel->isHidden());
        QCOMPARE(page.duelDeviceName(), QString("O'Brien \"Quoted\" GPU"));
        QCOMPARE(face->otherScore(), 120.0);
        // This device has a score of 0 for cl_fft and none for gl_battery, which must show as 0
        // and -1. A factor against 0 would mean dividing by it.
        QCOMPARE(page.duelRow("cl_fft", 0)->otherScore(), 0.0);
        QVERIFY(child<QLabel>(page.duelRow("cl_fft", 0), "indicatorLabelLeft")->isHidden());
        QCOMPARE(page.duelRow("gl_battery", 0)->otherScore(), -1.0);

        // Long names are cut to their own labels in the header, both at their end, so that each
        // reads from its start.
        child<QPushButton>(&page, "duelSectionCloseButton")->click();
        page.resize(1600, 716);
        QTRY_COMPARE(page.width(), 1600);
        // Index 7 is the device with the long name, whose whole name duelDeviceName() still
        // returns.
        QTest::mouseClick(rankedRow(page, 7), Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
        QCOMPARE(page.duelDeviceName(), QString(kLongName));
        QLabel* other = child<QLabel>(&page, "otherDeviceLabel");
        QTRY_VERIFY2(testsupport::unreadable(other, kLongName).isEmpty(), qPrintable(testsupport::unreadable(other, kLongName)));
        // 0x2026 is the ellipsis character; standing at the end it shows that the start of the
        // name was kept.
        QVERIFY(other->text().endsWith(QChar(0x2026)));

        const QString config = QString("Platform: ") + kLongName;
        page.onConfigsReceived({{"cl_facedetect", config.toStdString()}});
        chooseTest(page, 0);
        QLabel* yours = child<QLabel>(&page, "yourDeviceLabel");
        QTRY_VERIFY2(testsupport::unreadable(yours, config).isEmpty(),
                     qPrintable(testsupport::unreadable(yours, config)));
        QVERIFY(yours->text().startsWith("Platform: "));
        QVERIFY(yours->text().endsWith(QChar(0x2026)));
        QCOMPARE(yours->wordWrap(), other->wordWrap());
        // The pinned row has more room than the header's label and shows the same name uncut.
        QCOMPARE(label(page.ownDeviceRow(), "deviceNameLabel"), config);
    }
};

QTEST_MAIN(TestComparePage)
#include "tst_comparepage.moc"
