/*
 * Shows one stored session, or the best results gathered over the sessions, in rows that are built
 * once from the test list. The rows are filed by test id, so selecting a history row means
 * resetting them, looking up a row for each result and then hiding the rows left without one. When
 * history entries arrive, they are merged into the best results first, and their own rows follow a
 * page at a time. The side panels read the details from currentResults, the list last shown, and
 * take the place of the history while they are open.
 */
#include "resultspage.h"

#include "dictionary.h"
#include "elidedtext.h"
#include "groupwidget.h"
#include "resourcehandler.h"
#include "resultshistoryitemwidget.h"
#include "scoretext.h"
#include "testwidget.h"
#include "ui_resultspage.h"

#include <ng/ascii.h>

#include <QDateTime>
#include <QHash>
#include <QShowEvent>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>

namespace QtUI {

namespace {

// The history key of a session row.
const char* const kHistoryEntry = "historyEntry";

// The first item's id stands for the whole result. A result without items gives an empty id, which
// has neither test prefix.
std::string firstTestId(const tfw::TestResult& result)
{
    return result.results.empty() ? std::string() : result.results.front().test_id;
}

// Searching backwards from position 0 can match at the start alone, so the rest of the text is not
// searched.
bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Test ids and units are machine text: ASCII case alone, whatever the locale.
std::string lowerCase(const std::string& text)
{
    return ng::ascii::lower(text);
}

// In these groups two tests, an on-screen one and its off-screen variant, share one row under a
// header with columns.
bool isPairedGroup(const QString& group)
{
    return group.contains(QLatin1String("Group_LowLevel")) || group.contains(QLatin1String("Group_HighLevel"));
}

// The whole word is compared without regard to case: "OK" and "ok" pass, anything else counts as a
// failure.
bool isOk(const tfw::ResultItem& item)
{
    return QString::fromStdString(item.statusString()).compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0;
}

// Rows are also judged by this text: markWithoutScore() and updateRowVisibility() compare what a
// row shows with it. A placeholder written any other way would count as a result and keep an empty
// row on the page.
QString notAvailable()
{
    return translate(QStringLiteral("Results_NA"));
}

// A word that resultWordKey() does not know goes to the dictionary as it is.
QString shownWord(const std::string& word)
{
    return translate(ResultsPage::resultWordKey(QString::fromStdString(word)));
}

QString scoreText(const QString& number, const std::string& unit)
{
    return QStringLiteral("%1 %2").arg(number, QString::fromStdString(unit));
}

// Whether a result item holds a score this tab shows: a score of 0 or less shows as it is, while
// the -1 of "none" (what a missing or unreadable score reads as) and anything not finite do not.
bool holdsScore(double score)
{
    return std::isfinite(score) && score != kNoScore;
}

// The score with its unit, or for an item without a score the text of "Results_NA" alone, as
// the Compare tab shows it.
QString scoreOrNone(double score, const QString& number, const std::string& unit)
{
    return holdsScore(score) ? scoreText(number, unit) : notAvailable();
}

// The texts of a result that did not score: its status word over its error text; a run told
// as disturbed was measured but not scored, which is no fault of the device.
void failureTexts(const tfw::ResultItem& item, QString& major, QString& minor)
{
    // The status word is looked up by its key, but the error text goes through translateStored(),
    // after a known error word has been turned into its key.
    major = isDisturbed(item) ? translate(QStringLiteral("Results_NotScored")) : shownWord(item.statusString());
    minor = translateStored(ResultsPage::resultWordKey(QString::fromStdString(item.error_string)));
}

// The minor text of a score: for a result of other work than the comparison data's, first the
// word that says why it is not ranked.
QString withNotRankedWord(const tfw::ResultItem& item, const QString& minor)
{
    const QString key = notRankedKey(item);
    if (key.isEmpty())
        return minor;
    const QString word = translate(key);
    // The word comes first, then a middle dot and the rest; without a minor text it stands alone,
    // with no dot after it.
    return minor.isEmpty() ? word : word + QStringLiteral(" \u00b7 ") + minor;
}

} // namespace

ResultsPage::ResultsPage(QWidget* parent)
    : QWidget(parent), ui(new Ui::ResultsPage)
{
    ui->setupUi(this);
    resourceHandler = ResourceHandler::instance();
    // Dictionary texts may come from synchronised files: shown as they are, never as markup.
    ui->sectionTitleLabel->setTextFormat(Qt::PlainText);
    ui->subresultsTitleLabel->setTextFormat(Qt::PlainText);

    // The history drives the page: a change of its current row refills the test rows, while
    // scrolling and resizing make more session rows.
    connect(ui->resultsHistoryScrollWidget, &SelectableScrollWidget::currentItemChanged, this,
            &ResultsPage::onResultListCurrentItemChanged);
    connect(ui->resultsHistoryScrollWidget, &ScrollWidget::scrolled, this, &ResultsPage::onHistoryScrolled);
    connect(ui->resultsHistoryScrollWidget, &ScrollWidget::resized, this, &ResultsPage::onHistoryResized);
    connect(ui->diagramPanel, &BatteryDiagram::diagramCloseClicked, this, &ResultsPage::onCloseDiagram);
    connect(ui->descriptionPanel, &DescriptionWidget::closeClicked, this, &ResultsPage::onCloseDescription);
    connect(ui->subresultsCloseButton, &QPushButton::clicked, this, &ResultsPage::onCloseSubresults);

    // The side panels start closed. The click slots ask isHidden() whether to open or close one,
    // and that holds what was set here even while the page itself is not on screen.
    ui->subresultsPanel->hide();
    ui->descriptionPanel->hide();
    ui->diagramPanel->hide();
    localize();
}

ResultsPage::~ResultsPage() = default;

// True when the items are ok and have finite scores above 0, so one failed item rules out the
// whole result. This is stricter than holdsScore(), which lets 0 and negative scores be shown. A
// result without items passes, so mergeSession() tests for that itself.
bool ResultsPage::isValid(const tfw::TestResult& result)
{
    for (const tfw::ResultItem& item : result.results) {
        if (!isOk(item))
            return false;
        if (!(std::isfinite(item.score) && item.score > 0.0))
            return false;
    }
    return true;
}

// Turns a stored error or status word into its dictionary key: "OUT_OF_MEMORY" gives
// "ERROR_OUT_OF_MEMORY" and "FAILED" gives "STATUS_FAILED". The match is exact, case included, and
// a word not in the table comes back unchanged.
QString ResultsPage::resultWordKey(const QString& word)
{
    // The table is built at the first call and kept for the later ones.
    static const QHash<QString, QString> keys = [] {
        QHash<QString, QString> table;
        for (const char* error :
             {"OUT_OF_VMEMORY", "SHADER_ERROR", "FILE_NOT_FOUND", "UNKNOWNERROR", "OFFSCREEN_NOT_SUPPORTED",
              "OUT_OF_MEMORY", "BATTERYTEST_PLUGGED_ON_CHARGER", "VBO_ERROR", "UNSUPPORTED_TC_TYPE",
              "OFFSCREEN_NOT_SUPPORTED_IN_MSAA", "INVALID_SCREEN_RESOLUTION", "BATTERYTEST_BRIGHTNESS_CHANGED",
              "MOTIONBLUR_WITH_MSAA_NOT_SUPPORTED", "ES3_NOT_SUPPORTED", "BUILT_WITH_INCOMPATIBLE_ES_VERSION",
              "GUI_BENCHMARK_NOT_SUPPORTED", "DX_FEATURE_LEVEL", "REQUIRED_FSAA_LEVEL_NOT_SUPPORTED",
              "UNDEFINED_ERROR"})
            table.insert(QLatin1String(error), QLatin1String("ERROR_") + QLatin1String(error));
        for (const char* status : {"CANCELLED", "INCOMPATIBLE", "FAILED"})
            table.insert(QLatin1String(status), QLatin1String("STATUS_") + QLatin1String(status));
        return table;
    }();
    return keys.value(word, word);
}

// Gives up to three decimals below 60 and the whole part from there on. 12.5 becomes "12.500" and
// is cut to "12.5"; 75.9 becomes "75"; 59.9996 is still below 60, rounds to "60.000" and ends as
// "60".
QString ResultsPage::formatValue(double value)
{
    // The size is tested without the sign. A large negative value would otherwise fall into the
    // branch for values below 60 and be written out in full.
    if (std::fabs(value) >= kExponentFrom)
        return numberText(value, 3);
    QString text;
    if (value < 60.0) {
        text = QString::number(value, 'f', 3);
        // The decimal point stops this loop, so zeros of the whole part survive: "20.000" becomes
        // "20." here, and the next step takes the point.
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    } else {
        // The value less one half, rounded halves up: its whole part.
        text = QString::number(std::floor(value), 'f', 0);
    }
    // Chosen after rounding, as every score text is: what rounds to a million takes the exponent.
    if (std::fabs(text.toDouble()) >= kExponentFrom)
        return numberText(value, 3);
    return text;
}

// Compute scores use the common number form at any size, without formatValue()'s cut to the whole
// part from 60 on.
QString ResultsPage::computeNumberText(double value)
{
    return numberText(value, 3);
}

void ResultsPage::localize()
{
    // Covers the fixed titles and the panels. The texts of the test rows are translated where the
    // rows are made or filled.
    ui->sectionTitleLabel->setText(translate(QStringLiteral("TabResults")));
    ui->subresultsCloseButton->setText(translate(QStringLiteral("Close")));
    ui->descriptionPanel->localize();
    ui->diagramPanel->localize();
}

void ResultsPage::onResultsReceived(const tfw::TestResultList& testResults)
{
    // The finished run shows through the reloaded history.
    resourceHandler->writeResultsCsv(testResults);
}

// ---------------------------------------------------------------------------------------------
// Rows

void ResultsPage::onTestListReceived(const tfw::TestList& list)
{
    // A later list still replaces this one, and findTestInfo() reads the new one, but the rows
    // stay those of the first list.
    testList = list;
    if (rowsBuilt)
        return;
    // Set before the first row is made, so a list that arrives during the loop cannot start a
    // second set of rows.
    rowsBuilt = true;

    // Rows are made where the list keeps them, so that adding them moves nothing.
    QWidget* content = ui->resultsScrollWidget->contentWidget();
    // Events delivered while the rows are made may bring another list.
    const tfw::TestList tests = testList;
    RowBatch batch;
    std::set<std::string> groupsSeen;
    // The header of the group met last; the following rows are added to it. The tests of a group
    // therefore have to stand together in the list, or a later one would be filed under another
    // group's header.
    GroupWidget* header = nullptr;
    // The on-screen half of a pair, waiting for its off-screen variant.
    const tfw::TestInfo* pending = nullptr;
    // The loop runs over the local copy because pending points into it: an address inside testList
    // would be lost if another list replaced it halfway.
    for (const tfw::TestInfo& test : tests) {
        batch.nextRow();
        QStringList arguments;
        for (const tfw::Version& version : test.minimum_api) {
            // The OpenGL version is passed twice, as two arguments for the description: 3 and 1
            // give "OpenGL 3.1" in both places. Other APIs add no argument, and of several OpenGL
            // entries the last one counts.
            if (version.type == tfw::GL) {
                const QString gl = QStringLiteral("OpenGL %1.%2").arg(version.major).arg(version.minor);
                arguments = QStringList{gl, gl};
            }
        }
        const QString group = QString::fromStdString(test.group);
        // The insertion succeeds for a group not met before, so its header is made once and is
        // added ahead of its first row.
        if (groupsSeen.insert(test.group).second) {
            header = isPairedGroup(group) ? GroupWidget::createColumnHeader(translate(group), content)
                                          : GroupWidget::createHeader(translate(group), content);
            ui->resultsScrollWidget->addWidget(header);
        }
        const QString description = QString::fromStdString(test.description);

        // The tests of a paired group are taken two by two in list order: the first waits in
        // pending, the second completes the row. Such a group therefore has to list an on-screen
        // test directly before its off-screen variant.
        if (isPairedGroup(group)) {
            if (!pending) {
                pending = &test;
                continue;
            }
            TestWidget* row = TestWidget::createPairedResultRow(QString::fromStdString(pending->title),
                                                                QString::fromStdString(pending->description),
                                                                arguments, content);
            row->setOnscreenTestId(pending->test_id);
            row->setOffscreenTestId(test.test_id);
            row->setOnscreenResult(notAvailable(), QString());
            row->setOffscreenResult(notAvailable(), QString());
            row->setOnscreenArrowVisible(false);
            row->setOffscreenArrowVisible(false);
            // Both ids lead to the same row, so a result of either half finds it; showResults()
            // then picks the side.
            rows[pending->test_id] = row;
            rows[test.test_id] = row;
            pending = nullptr;
            addRow(row, header);
        } else if (QString::fromStdString(test.title).toLower().contains(QLatin1String("battery"))) {
            QString title;
            for (const std::string& name : test.subresults) {
                if (name == "Lifetime")
                    title = translate(QStringLiteral("Results_BatteryEstimatedTime"));
                else if (name == "Performance")
                    title = translate(QStringLiteral("Results_BatteryPerformance"));
                TestWidget* row = TestWidget::createResultRow(title, description, arguments, content);
                row->setOnscreenResult(notAvailable(), QString());
                row->setOffscreenResult(QString(), QString());
                row->setOnscreenArrowVisible(false);
                row->setOffscreenArrowVisible(false);
                // showResults() builds the same lower-case key to find the row again:
                // "gl_basalt_battery" and "Lifetime" give "gl_basalt_battery_lifetime". The two
                // places have to stay alike.
                const std::string key = lowerCase(test.test_id + "_" + name);
                row->setOnscreenTestId(key);
                rows[key] = row;
                // The plain test id needs an entry too, since showResults() passes over a result
                // whose id has no row. With several sub-results the row of the last one holds it.
                rows[test.test_id] = row;
                addRow(row, header);
            }
            TestWidget* diagram =
                TestWidget::createResultRow(translate(QStringLiteral("BatteryPageTitle")), description, arguments, content);
            diagram->setOnscreenResult(QString(), QString());
            diagram->setOffscreenResult(QString(), QString());
            // onResultClicked() knows the diagram row by this id. The row starts without a text,
            // so it stays hidden until a battery result gives it one.
            const std::string key = test.test_id + "_graph";
            diagram->setOnscreenTestId(key);
            diagram->setOffscreenArrowVisible(false);
            diagram->setOnscreenArrowVisible(true);
            rows[key] = diagram;
            addRow(diagram, header);
        } else {
            TestWidget* row = TestWidget::createResultRow(translate(QString::fromStdString(test.title)), description,
                                                          arguments, content);
            row->setOnscreenResult(notAvailable(), QString());
            row->setOffscreenResult(QString(), QString());
            row->setOnscreenTestId(test.test_id);
            row->setOnscreenArrowVisible(false);
            row->setOffscreenArrowVisible(false);
            // showResults() puts compute results on the on-screen side alone, so the other side is
            // taken away.
            if (startsWith(test.test_id, "cl_"))
                row->setOffscreenResultVisible(false);
            rows[test.test_id] = row;
            addRow(row, header);
        }
    }

    // A history that came before the test list found no rows to fill, so one of its rows is
    // selected once they exist.
    if (ui->resultsHistoryScrollWidget->count() > 0)
        ui->resultsHistoryScrollWidget->setCurrentRow(1);
}

void ResultsPage::addRow(TestWidget* row, GroupWidget* header)
{
    // Both slots learn from sender() which row was clicked, so the row itself has to be the one
    // that emits.
    connect(row, &TestWidget::resultClicked, this, &ResultsPage::onResultClicked);
    connect(row, &TestWidget::descriptionClicked, this, &ResultsPage::onDescriptionClicked);
    // The rows are kept by header so that updateRowVisibility() can hide a header whose rows are
    // all hidden.
    if (header)
        groupRows[header].append(row);
    ui->resultsScrollWidget->addWidget(row);
}

// Returns a copy of the first match. An unknown id gives a default TestInfo without sub-results,
// which showResults() handles by its index check.
tfw::TestInfo ResultsPage::findTestInfo(const std::string& testId) const
{
    for (const tfw::TestInfo& info : testList) {
        if (info.test_id == testId)
            return info;
    }
    return tfw::TestInfo();
}

// Has to run before showResults(), which writes to the rows its results name and leaves the others
// alone: without it, scores of the previous selection would stay. A row filed under two ids is
// reset twice, to the same effect.
void ResultsPage::resetRows()
{
    rowsWithoutScore.clear();
    for (TestWidget* row : rows) {
        row->setOnscreenResult(notAvailable(), QString());
        row->setOffscreenResult(notAvailable(), QString());
    }
}

// Finds the row of a result by its first item's test id and fills it by the kind of test: "cl_"
// ids as compute, "gl" ids as graphics. The results are kept in currentResults because a later
// click on a row opens its details from there. isBest adds the configuration a compute score was
// made on, since the best scores can come from different sessions.
void ResultsPage::showResults(const tfw::TestResultList& results, bool isBest)
{
    currentResults = results;
    for (const tfw::TestResult& result : currentResults) {
        if (result.results.empty())
            continue;
        const tfw::ResultItem& first = result.results.front();
        const std::string testId = first.test_id;
        TestWidget* row = rows.value(testId, nullptr);
        // A result whose test has no row is passed over; that includes results shown before the
        // test list has arrived.
        if (!row)
            continue;
        const std::string lowerId = lowerCase(testId);
        QString major;
        QString minor;

        if (startsWith(lowerId, "cl_")) {
            const QString configName =
                isBest && bestConfigs.count(testId) ? QString::fromStdString(bestConfigs.at(testId)) : QString();
            // The first item speaks for the run: when it failed, the row shows its status and
            // error and no sum is made.
            if (!isOk(first)) {
                failureTexts(first, major, minor);
                if (result.results.size() == 1)
                    row->setOnscreenArrowVisible(false);
            } else if (result.results.size() == 1) {
                row->setOnscreenArrowVisible(false);
                major = scoreOrNone(first.score, computeNumberText(first.score),
                                    withWorkSize(QString::fromStdString(first.unit), workSizeText(first)).toStdString());
                minor = withNotRankedWord(first, configName);
            } else {
                // A run on several devices at once shows the sum of the devices that scored; the
                // devices are its details.
                row->setOnscreenArrowVisible(true);
                // The flag tells a sum of nothing from a sum that is really 0, which would show as
                // a score. Devices with 100 and 50 and a third that failed give 150; if no device
                // scored, the row shows the placeholder.
                double sum = 0.0;
                bool anyScore = false;
                for (const tfw::ResultItem& item : result.results) {
                    if (isOk(item) && holdsScore(item.score)) {
                        sum += item.score;
                        anyScore = true;
                    }
                }
                major = anyScore ? scoreOrNone(sum, computeNumberText(sum),
                                               withWorkSize(QString::fromStdString(first.unit), workSizeText(first))
                                                   .toStdString())
                                 : notAvailable();
                minor = withNotRankedWord(first, configName);
            }
            row->setOnscreenResult(major, minor);
            markWithoutScore(row, major);
        } else if (startsWith(lowerId, "gl")) {
            row->setOnscreenArrowVisible(false);
            if (result.results.size() == 1) {
                if (isOk(first)) {
                    major = scoreOrNone(first.score, formatValue(first.score), first.unit);
                    // A test counted in frames also shows its rate: 1500.7 frames at 25.01 per
                    // second read "1500 frames" over "(25.01 FPS)". Without a usable rate the line
                    // stays empty.
                    if (lowerCase(first.unit) == "frames" && holdsScore(first.gfx_result.fps))
                        minor = QStringLiteral("(%1 FPS)").arg(formatValue(first.gfx_result.fps));
                } else {
                    failureTexts(first, major, minor);
                }
            } else {
                for (size_t i = 0; i < result.results.size(); ++i) {
                    const tfw::ResultItem& item = result.results[i];
                    if (isOk(item)) {
                        major = scoreOrNone(item.score, formatValue(item.score), item.unit);
                        minor.clear();
                    } else {
                        failureTexts(item, major, minor);
                    }
                    // Items belong to the test's sub-results by position, so their order in a
                    // stored result has to follow that of the names in the test list.
                    const tfw::TestInfo info = findTestInfo(item.test_id);
                    // An item past the last name has no row of its own and is left out.
                    if (i >= info.subresults.size())
                        continue;
                    const std::string key = lowerCase(testId + "_" + info.subresults[i]);
                    if (TestWidget* subresultRow = rows.value(key, nullptr)) {
                        subresultRow->setOnscreenResult(major, minor);
                        markWithoutScore(subresultRow, major);
                    }
                    if (startsWith(key, "gl_basalt_battery")) {
                        // Giving the diagram row a text is also what makes updateRowVisibility()
                        // show it.
                        if (TestWidget* diagramRow = rows.value("gl_basalt_battery_graph", nullptr))
                            diagramRow->setOnscreenResult(translate(QStringLiteral("Results_ShowBatteryDiagram")),
                                                          QString());
                    }
                }
            }
            const QString id = QString::fromStdString(testId);
            if (QString::fromStdString(resourceHandler->testInfo(testId).group).contains(QLatin1String("Special"))) {
                if (!id.contains(QLatin1String("Battery"))) {
                    row->setOnscreenResult(major, minor);
                    markWithoutScore(row, major);
                }
            } else if (lowerId.find("off") != std::string::npos) {
                // An id with "off" in it is the off-screen half of a pair and goes to the other
                // side of the shared row.
                row->setOffscreenResult(major, minor);
                markWithoutScore(row, major);
            } else {
                row->setOnscreenResult(major, minor);
                markWithoutScore(row, major);
            }
        }
    }
}

// A test that ran without a score shows the same text as one that did not run. Noting the row here
// is what lets updateRowVisibility() tell them apart; resetRows() empties the set for the next
// selection.
void ResultsPage::markWithoutScore(TestWidget* row, const QString& major)
{
    if (major == notAvailable())
        rowsWithoutScore.insert(row);
}

// Has to run after showResults(), as it goes by the texts now in the rows. A row with a result on
// either side is shown, and a header is shown when at least one of its rows is.
void ResultsPage::updateRowVisibility()
{
    const QString na = notAvailable();
    auto holdsResult = [&na](const QString& text) { return !text.isEmpty() && text != na; };
    for (auto it = groupRows.cbegin(); it != groupRows.cend(); ++it) {
        bool anyShown = false;
        for (TestWidget* row : it.value()) {
            // A test that ran without a score shows that it did.
            const bool shown = holdsResult(row->onscreenMajorText()) || holdsResult(row->offscreenMajorText())
                               || rowsWithoutScore.contains(row);
            row->setVisible(shown);
            anyShown = anyShown || shown;
        }
        it.key()->setVisible(anyShown);
    }
}

// ---------------------------------------------------------------------------------------------
// Side panels

void ResultsPage::fillDescription(TestWidget* row)
{
    ui->descriptionPanel->setDescription(row->translatedDescription(), QStringList());
    ui->descriptionPanel->setPicture(row->onscreenTestId());
    ui->descriptionPanel->setTitle(row->titleKey());
    // Remembered so that a second click on the same row closes the panel instead of filling it
    // again.
    lastDescriptionSender = row;
}

// With the panel open, a click on the row it describes closes it, and a click on another row swaps
// its text. With the panel closed, the click opens it in the place of the history.
void ResultsPage::onDescriptionClicked()
{
    auto* row = qobject_cast<TestWidget*>(sender());
    if (!row)
        return;
    if (!ui->descriptionPanel->isHidden()) {
        if (row == lastDescriptionSender) {
            ui->descriptionPanel->hide();
            ui->resultsHistoryScrollWidget->show();
        } else {
            fillDescription(row);
        }
        return;
    }
    // A closed panel keeps its text, so the row described last needs no refill.
    if (row != lastDescriptionSender)
        fillDescription(row);
    ui->subresultsPanel->hide();
    ui->descriptionPanel->show();
    ui->resultsHistoryScrollWidget->hide();
}

// Opens what lies behind a row's arrow: the battery diagram, or the devices of a compute run. A
// row without a visible arrow has no details, and the click does nothing.
void ResultsPage::onResultClicked(const std::string& testId)
{
    auto* row = qobject_cast<TestWidget*>(sender());
    if (!row || !row->isOnscreenArrowVisible())
        return;

    if (row->onscreenTestId() == "gl_basalt_battery_graph") {
        for (const tfw::TestResult& result : currentResults) {
            // The diagram is drawn from the extra data of both battery items, passed in their
            // stored order, so a result with another number of items is not used.
            if (result.results.size() == 2 && result.results.front().test_id == "gl_basalt_battery")
                ui->diagramPanel->setData(result.results[0].gfx_result.extra_data,
                                          result.results[1].gfx_result.extra_data);
        }
        ui->subresultsPanel->hide();
        ui->resultsHistoryScrollWidget->hide();
        ui->descriptionPanel->hide();
        // The diagram takes the place of the test rows as well as the history; onCloseDiagram()
        // brings both back.
        ui->resultsPanel->hide();
        ui->diagramPanel->show();
        return;
    }

    // A click while the device list is open just closes it, whichever row it came from. A further
    // click is needed to open the list of another row.
    if (!ui->subresultsPanel->isHidden()) {
        ui->subresultsPanel->hide();
        ui->resultsHistoryScrollWidget->show();
        return;
    }

    if (testId.find("cl_") != std::string::npos) {
        for (const tfw::TestResult& result : currentResults) {
            if (result.results.empty() || result.results.front().test_id != testId)
                continue;
            // The panel may still hold the devices of the row opened before.
            ui->subresultsScrollWidget->clear();
            for (const tfw::ResultItem& item : result.results) {
                setElidedText(ui->subresultsTitleLabel, translate(row->titleKey()));
                // A device is shown with its own unit and work size, while the sum in the test row
                // takes those of the first item.
                auto* device = new ResultsHistoryItemWidget(
                    scoreOrNone(item.score, computeNumberText(item.score),
                                withWorkSize(QString::fromStdString(item.unit), workSizeText(item)).toStdString()),
                    QStringLiteral("%1").arg(QString::fromStdString(item.compute_result.device_driver)),
                    ui->subresultsScrollWidget);
                device->setMajorBold(true);
                // The devices are there to be read: without the selection slots a click leaves
                // their colour alone.
                device->setSelectable(false);
                ui->subresultsScrollWidget->addWidget(device);
            }
        }
    }
    ui->descriptionPanel->hide();
    ui->subresultsPanel->show();
    ui->resultsHistoryScrollWidget->hide();
}

void ResultsPage::onCloseDescription()
{
    ui->descriptionPanel->hide();
    ui->resultsHistoryScrollWidget->show();
}

void ResultsPage::onCloseSubresults()
{
    ui->subresultsPanel->hide();
    ui->resultsHistoryScrollWidget->show();
}

// Undoes what opening the diagram hid, except for the device list and the description, which stay
// closed.
void ResultsPage::onCloseDiagram()
{
    ui->resultsHistoryScrollWidget->show();
    ui->resultsPanel->show();
    ui->diagramPanel->hide();
}

// ---------------------------------------------------------------------------------------------
// History and best results

void ResultsPage::onResultHistoryEntriesReceived(const std::vector<std::string>& entries)
{
    SelectableScrollWidget* history = ui->resultsHistoryScrollWidget;
    history->clear();
    // The entries and the count of rows made start over together, because loadNextHistoryPage()
    // works out its next entry from both.
    historyEntries.clear();
    historyRowsBuilt = 0;

    if (entries.empty()) {
        // The receivers are sent the empty list too, so they do not go on with best results of
        // sessions that are gone.
        bestResults.clear();
        emit sendBestResults(bestResults);
        history->addSelectableWidget(
            new ResultsHistoryItemWidget(translate(QStringLiteral("Results_NoResultsYet")), QString(), nullptr));
        // The single row is a message and not a session, so the list is disabled; the other branch
        // enables it again.
        history->setDisabled(true);
    } else {
        history->setEnabled(true);
        // Entries come oldest first, and the order matters: on equal scores the session merged
        // first keeps its place. bestResults is not emptied before, so sessions may be merged
        // again; as a score has to be higher to replace one, the second time changes nothing.
        for (const std::string& entry : entries)
            mergeSession(entry);

        auto* best = new ResultsHistoryItemWidget(translate(QStringLiteral("BestResults")), QString(), nullptr);
        best->setMajorBold(true);
        history->addSelectableWidget(best);
        // The row has no history key, so onResultListCurrentItemChanged() recognises it by this
        // pointer.
        bestResultsRow = best;
        emit sendBestResults(bestResults);
        emit sendBestConfigs(bestConfigs);

        // The session rows are made a page at a time, newest first.
        historyEntries = entries;
        loadNextHistoryPage();
        fillHistoryView();
    }
    if (history->count() > 0)
        history->setCurrentRow(1);
}

void ResultsPage::loadNextHistoryPage()
{
    // With 45 entries and a page size of 20, for example, the calls stop at 20, 40 and 45 rows; a
    // further call finds nothing left and returns.
    const size_t last = std::min(historyEntries.size(), historyRowsBuilt + size_t(historyPageSize));
    if (historyRowsBuilt >= last)
        return;
    SelectableScrollWidget* history = ui->resultsHistoryScrollWidget;
    const QString displayFormat = resourceHandler->displayDateFormat();
    for (; historyRowsBuilt < last; ++historyRowsBuilt) {
        // Counts back from the end, where the newest entry is: with five entries the first row
        // takes index 4, the next one index 3.
        const std::string& entry = historyEntries[historyEntries.size() - 1 - historyRowsBuilt];
        // The parts of an entry are separated by "@@@": the session's time, then the text of the
        // second line. A missing part reads as an empty text through value().
        const QStringList parts =
            QString::fromStdString(entry).split(QStringLiteral("@@@"), Qt::KeepEmptyParts, Qt::CaseSensitive);
        QString date = ResourceHandler::sessionTime(parts.value(0)).toString(displayFormat);
        const bool newest = historyRowsBuilt == 0;
        if (newest)
            date = translate(QStringLiteral("LatestResults")) + QStringLiteral(" - ") + date;
        QString minor = parts.value(1);
        // A run whose session could not be written is shown for this session of the program;
        // the mark comes first, so that a long configuration name cut short keeps it.
        if (!resourceHandler->isStoredEntry(entry))
            minor = translate(QStringLiteral("Results_NotStored"), {minor}).trimmed();
        auto* row = new ResultsHistoryItemWidget(date, minor, nullptr);
        if (newest) {
            row->setMajorBold(true);
            // The session's time tells it from the others of its day: a narrow list cuts the
            // words before it.
            row->keepMajorEnd();
        }
        // Selecting the row finds its session by this key, never by re-reading the shown texts.
        row->setProperty(kHistoryEntry, QString::fromStdString(entry));
        history->addSelectableWidget(row);
        // A row made below the selection is not selected, and shows so.
        if (history->currentItem())
            row->deselect();
    }
}

// Further pages are made on scrolling, and a list that does not fill its height cannot be
// scrolled. So pages are added here until the rows are taller than the list or the entries run
// out.
void ResultsPage::fillHistoryView()
{
    SelectableScrollWidget* history = ui->resultsHistoryScrollWidget;
    while (historyRowsBuilt < historyEntries.size()
           && history->contentHeight() <= history->height())
        loadNextHistoryPage();
}

void ResultsPage::onHistoryScrolled(double position)
{
    // The next page is made shortly before the end, so that scrolling can go on. Once all rows
    // exist, the call returns at once.
    if (position > 0.9)
        loadNextHistoryPage();
}

void ResultsPage::onHistoryResized()
{
    // A taller list may have room left under its rows, and then nothing to scroll.
    fillHistoryView();
}

void ResultsPage::onResultListCurrentItemChanged(SelectableWidget* current, SelectableWidget* previous)
{
    Q_UNUSED(previous);
    // Without a current row the page keeps what it shows.
    if (!current)
        return;
    // The order is fixed: empty the rows, fill them, then decide from their texts which ones to
    // show.
    resetRows();
    if (current == bestResultsRow) {
        showResults(bestResults, true);
    } else {
        // A row without the key, such as the message that there are no results yet, shows an empty
        // list: the rows keep their placeholders and are hidden.
        const QVariant entry = current->property(kHistoryEntry);
        showResults(entry.isValid() ? resourceHandler->historyResults(entry.toString().toStdString())
                                    : tfw::TestResultList(),
                    false);
    }
    updateRowVisibility();
}

void ResultsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The rows are filled again whenever the page is shown, so their scores and status words are
    // written anew for the current selection.
    onResultListCurrentItemChanged(ui->resultsHistoryScrollWidget->currentItem(), nullptr);
}

void ResultsPage::takeConfigName(const std::string& testId, int configId,
                                 const std::vector<std::string>& configurations)
{
    // configId is an index into the session's configuration lines. One outside them, such as -1 or
    // any index when no lines were read, leaves bestConfigs as it is.
    if (configId >= 0 && configId < static_cast<int>(configurations.size()))
        bestConfigs[testId] = configurations[static_cast<size_t>(configId)];
}

void ResultsPage::mergeSession(const std::string& entry)
{
    // The session is gone through twice: first for tests without a best result, then for better
    // scores. A test added in the first pass is met again in the second, and a compute run on
    // several devices needs that: it is added with its first item, say 100, and then raised to the
    // sum of its items, 150 with a second device at 50.
    const tfw::TestResultList session = resourceHandler->historyResults(entry);
    // The session's "configurations" lines, read once and only when a compute test needs them.
    bool configurationsRead = false;
    std::vector<std::string> configurations;
    auto sessionConfigurations = [&]() -> const std::vector<std::string>& {
        if (!configurationsRead) {
            configurations = resourceHandler->historyConfigurations(entry);
            configurationsRead = true;
        }
        return configurations;
    };

    // Tests that no earlier session has a best result for.
    for (const tfw::TestResult& result : session) {
        const std::string testId = firstTestId(result);
        if (!isValid(result) || result.results.empty())
            continue;
        bool known = false;
        // The id is looked for among the items of the best results, so a test already held is left
        // to the second pass.
        for (const tfw::TestResult& best : bestResults) {
            for (const tfw::ResultItem& item : best.results)
                known = known || item.test_id == testId;
        }
        if (known)
            continue;
        // A graphics result is kept whole, with its sub-results. A compute result is cut to one
        // item, because the second pass keeps a single score for it.
        if (startsWith(testId, "gl_")) {
            bestResults.push_back(result);
        } else if (startsWith(testId, "cl_")) {
            tfw::TestResult first;
            first.results.push_back(result.results.front());
            bestResults.push_back(first);
            takeConfigName(testId, result.results.front().compute_result.configId, sessionConfigurations());
        }
    }

    // Improvements; every comparison is strict, so on equal scores the older session stays.
    for (tfw::TestResult& best : bestResults) {
        const std::string testId = firstTestId(best);
        const tfw::TestResult* candidate = nullptr;
        for (const tfw::TestResult& result : session) {
            if (!result.results.empty() && result.results.front().test_id == testId) {
                candidate = &result;
                break;
            }
        }
        // One failed item, or one with a score of 0, keeps the whole candidate out.
        if (!candidate || !isValid(*candidate))
            continue;
        if (startsWith(testId, "gl_")) {
            // Items are compared by position below, so results of different lengths cannot be
            // matched, and the one held stays.
            if (candidate->results.size() != best.results.size()) {
                std::cerr << "[ResultPage]: Different resultsize." << std::endl;
            } else if (testId.find("gl_basalt_battery") != std::string::npos) {
                // The battery items belong together.
                if (candidate->results.front().score > best.results.front().score)
                    best.results = candidate->results;
            } else {
                // Sub-results improve one by one, so the best result may be made up of several
                // sessions: 30 and 50 held against 40 and 45 offered gives 40 and 50.
                for (size_t i = 0; i < best.results.size(); ++i) {
                    if (candidate->results[i].score > best.results[i].score)
                        best.results[i] = candidate->results[i];
                }
            }
        } else if (startsWith(testId, "cl_")) {
            // The code below reads and writes one item, which is how the first pass stores a
            // compute test.
            if (best.results.size() != 1) {
                std::cerr << "[ResultPage]: Best results size invalid." << std::endl;
                continue;
            }
            // A run on several devices at once competes with the sum of its scores.
            const tfw::ResultItem& offered = candidate->results.front();
            // The items can be added up without a check here, as isValid() has found them ok,
            // finite and above 0.
            double score = 0.0;
            for (const tfw::ResultItem& item : candidate->results)
                score += item.score;
            // Only scores of the same work are set against each other: a result of other work
            // (another size) never replaces one of the comparison data's work, and gives way to
            // the first of it.
            tfw::ResultItem& held = best.results.front();
            const bool offeredCompared = isComparedWork(offered);
            // When both are of the compared work, or both of other work, the size has to match and
            // the score has to be higher. Otherwise the work decides whatever the score: 80 of the
            // compared work replaces 120 of other work, and 120 of other work does not replace 80.
            const bool takes = offeredCompared == isComparedWork(held)
                                   ? otherWorkSize(offered) == otherWorkSize(held) && score > held.score
                                   : offeredCompared;
            if (!takes)
                continue;
            // For a run on several devices the last item names the configuration; with one item it
            // is that item's own.
            const int configId = candidate->results.back().compute_result.configId;
            if (candidate->results.size() == 1) {
                held = offered;
            } else if (offeredCompared != isComparedWork(held)) {
                // The held item is of other work, so it is replaced whole before the sum goes in.
                // With the score alone changed, isComparedWork() would go on judging it by the old
                // work.
                held = offered;
                held.score = score;
                held.compute_result.configId = configId;
            } else {
                // The work and its size are the same here, so the held item stays and takes over
                // the sum and the configuration.
                held.score = score;
                held.compute_result.configId = configId;
            }
            // Reached when a score was taken over, so a configuration name changes along with the
            // score it belongs to.
            takeConfigName(testId, configId, sessionConfigurations());
        }
    }
}

} // namespace QtUI
