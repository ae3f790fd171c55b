/*
 * Shows a ranking of devices for the selected test and, in place of the test list, a test-by-test
 * duel with a clicked device. The first test list received builds pairs of rows, one to select and
 * one for the duel, that share a test id and sub-result index as their key. Selecting a row or
 * typing a search runs one query, and the ranking is then filled page by page as the list is
 * scrolled. Own results and configuration names may arrive before or after the test list: each
 * handler stores what it gets and updates the rows that exist.
 */
#include "comparepage.h"

#include "ui_comparepage.h"

#include "scoretext.h"
#include "comparewidget.h"
#include "databasemanager.h"
#include "dictionary.h"
#include "duelwidget.h"
#include "elidedtext.h"
#include "groupwidget.h"
#include "resourcehandler.h"
#include "testwidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QVariant>

#include <algorithm>
#include <set>

namespace QtUI {

namespace {

// Gives the OpenGL version a test needs, such as "OpenGL 3.1", or an empty text if it names none;
// of several GL entries the last one counts.
QString textArgument(const tfw::TestInfo& test)
{
    QString text;
    for (const tfw::Version& version : test.minimum_api) {
        if (version.type == tfw::GL)
            text = QStringLiteral("OpenGL %1.%2").arg(version.major).arg(version.minor);
    }
    return text;
}

QString batteryTitleKey(const std::string& subresult)
{
    if (subresult == "Lifetime")
        return QStringLiteral("Results_BatteryEstimatedTime");
    if (subresult == "Performance")
        return QStringLiteral("Results_BatteryPerformance");
    // A sub-result without a title of its own is named by itself.
    return QString::fromStdString(subresult);
}

QLabel* groupSeparator(QWidget* parent)
{
    auto* separator = new QLabel(parent);
    separator->setStyleSheet(QStringLiteral("QLabel { background-color: #eee; }"));
    separator->setFixedHeight(19);
    return separator;
}

} // namespace

ComparePage::ComparePage(QWidget* parent) : QWidget(parent), ui(new Ui::ComparePage)
{
    ui->setupUi(this);
    if (devicePixelRatioF() > 1.0)
        ui->loupeLabel->setStyleSheet(
            QStringLiteral("QLabel#loupeLabel { border-image: url(:/retina_loupe.png) 0 0 0 0 stretch stretch; }"));

    databaseManager = DatabaseManager::instance();
    connect(this, &ComparePage::compareDataLoaded, databaseManager, &DatabaseManager::compareDataLoaded);
    connect(databaseManager, &DatabaseManager::databaseInitialized, this, &ComparePage::showDataState);
    connect(databaseManager, &DatabaseManager::databaseInitFailed, this, &ComparePage::showDataState);
    resourceHandler = ResourceHandler::instance();

    connect(ui->testListWidget, &SelectableScrollWidget::currentItemChanged, this,
            &ComparePage::onCurrentItemChanged);
    connect(ui->searchLineEdit, &QLineEdit::textEdited, this, &ComparePage::onSearchFilter);
    ui->searchLineEdit->setMaxLength(DatabaseManager::kMaxSearchLength);
    connect(ui->compareScrollWidget, &ScrollWidget::scrolled, this, &ComparePage::onScrolled);
    connect(ui->compareScrollWidget, &ScrollWidget::resized, this, &ComparePage::onCompareScrollWidgetResized);
    connect(ui->duelSectionCloseButton, &QPushButton::clicked, this, &ComparePage::onDuelCloseClicked);

    ui->duelPanel->hide();
    // The two names share the header by their stretch, however long either is.
    ui->yourDeviceLabel->setMinimumWidth(1);
    ui->otherDeviceLabel->setMinimumWidth(1);

    // Not an item of the list: it lies over the list's top and stays when the list scrolls.
    ownRow = CompareWidget::create(QStringLiteral("YourDevice"), QString(), -1.0, 0.0, -1.0, QString(),
                                   QStringLiteral(":/retina_device.png"), ui->compareScrollWidget);
    ownRow->setObjectName(QStringLiteral("ownRow"));
    ownRow->raise();
    ownRow->show();

    if (QCoreApplication::applicationName().toLower().contains(QLatin1String("corventa"))) {
        CompareWidget::setDecimals(3);
        DuelWidget::setDecimals(3);
    }
    localize();
    // The database may have loaded or failed before the page was made, in which case neither
    // signal need come any more.
    showDataState();
}

// Defaulted here, where Ui::ComparePage is a complete type; the unique_ptr could not delete it
// from the header.
ComparePage::~ComparePage() = default;

void ComparePage::showDataState()
{
    const QString reason = databaseManager->failureReason();
    // Three states are told apart: loaded shows the list, failed (a reason is set) shows the
    // message, and still loading (no reason yet) keeps the list without a message.
    const bool missing = !databaseManager->initialized() && !reason.isEmpty();
    ui->compareDataMissingLabel->setText(missing ? translate(QStringLiteral("CompareDataMissing"), {reason}) : QString());
    ui->compareDataMissingLabel->setVisible(missing);
    ui->compareScrollWidget->setVisible(!missing);
}

void ComparePage::localize()
{
    ui->sectionTitleLabel->setText(translate(QStringLiteral("TabCompare")));
    setElidedText(ui->yourDeviceLabel, translate(elidedFullText(ui->yourDeviceLabel)));
    ui->searchLineEdit->setPlaceholderText(translate(QStringLiteral("Search")));
    ownRow->localize();
    for (DuelWidget* row : qAsConst(duelRows))
        row->localize();
}

void ComparePage::onTestListReceived(const tfw::TestList& list)
{
    testList = list;
    // The rows are made from the first list; the duel rows they pair with live as long as the page.
    if (rowsBuilt)
        return;
    // Set before the rows are made, so that a list arriving during buildRows returns above and
    // builds no second set.
    rowsBuilt = true;
    buildRows();
    // Results that came before the list found no duel rows to fill; they are entered now.
    fillOwnDuelResults();
    ui->testListWidget->setCurrentRow(0);
    emit compareDataLoaded();
}

// Makes each test's list row and duel row together, under a header where a group first appears and
// with a separator where a run of one group ends. For groups A, A, B the headers stand before
// tests 1 and 3, the separators after tests 2 and 3.
void ComparePage::buildRows()
{
    // Rows are made where the lists keep them, so that adding them moves nothing.
    QWidget* rows = ui->testListWidget->contentWidget();
    QWidget* duels = ui->duelScrollWidget->contentWidget();
    // Events delivered while the rows are made may bring another list.
    const tfw::TestList tests = testList;
    RowBatch batch;
    std::set<std::string> groups;
    for (size_t i = 0; i < tests.size(); ++i) {
        batch.nextRow();
        const tfw::TestInfo& test = tests[i];
        const QString argument = textArgument(test);
        const QStringList arguments = argument.isEmpty() ? QStringList() : QStringList{argument, argument};

        if (groups.insert(test.group).second) {
            ui->testListWidget->addWidget(
                GroupWidget::createHeader(QString::fromStdString(test.group), rows));
        }

        const QString testId = QString::fromStdString(test.test_id);
        const QString description = QString::fromStdString(test.description);
        // Adds one selectable row and its duel row; the id and index stored in both places are
        // what later links a selection, a result or a database record to them.
        auto addRows = [&](const QString& titleKey, int index) {
            TestWidget* row = TestWidget::createSelectableRow(titleKey, description, arguments, rows);
            row->setTestId(test.test_id);
            row->setSubresultIndex(index);
            ui->testListWidget->addSelectableWidget(row);
            DuelWidget* duel = DuelWidget::create(titleKey, testId, -1.0, -1.0, -1.0, -1.0, QString(),
                                                  duels);
            ui->duelScrollWidget->addWidget(duel);
            duelRows.insert(qMakePair(testId, index), duel);
        };
        if (!QString::fromStdString(test.title).toLower().contains(QLatin1String("battery"))) {
            addRows(QString::fromStdString(test.title), 0);
        } else {
            // A battery test gets a row per sub-result, with its position as the index; without
            // sub-results it gets no row.
            for (size_t j = 0; j < test.subresults.size(); ++j)
                addRows(batteryTitleKey(test.subresults[j]), int(j));
        }

        if (i + 1 == tests.size() || tests[i + 1].group != test.group)
            ui->testListWidget->addWidget(groupSeparator(rows));
    }
}

void ComparePage::onResultsReceived(const tfw::TestResultList& testResults)
{
    bestResults = testResults;
    fillOwnDuelResults();
    ui->testListWidget->setCurrentRow(0);
    // The ranking shown is the first test's: the list shows its row, wherever it was scrolled.
    ui->testListWidget->scrollToWidget(ui->testListWidget->currentItem(), false);
}

void ComparePage::onConfigsReceived(const BestConfigs& configs)
{
    bestConfigs = configs;
    // The names follow the results they belong to: the test shown now is named at once.
    if (currentRow) {
        showOwnName(currentRow->onscreenTestId());
        ownRow->update();
    }
}

void ComparePage::showOwnName(const std::string& testId)
{
    const auto config = bestConfigs.find(testId);
    // A test without a configuration, or one with an empty name, falls back to the translated
    // "YourDevice".
    QString name = config == bestConfigs.end() ? QString() : QString::fromStdString(config->second);
    if (name.isEmpty())
        name = translate(QStringLiteral("YourDevice"));
    // Both names of the header read from their start, as the other device's does.
    setElidedText(ui->yourDeviceLabel, name);
    // The null manufacturer keeps this row marked as the device's own.
    ownRow->setName(name, QString());
}

// A result with a single item answers only for index 0. With several items the index is a
// position, and the item there must also carry the test id: for index 1 of a two-item result that
// is items[1]. No match leaves the zeros and empty texts of OwnResult.
ComparePage::OwnResult ComparePage::ownResult(const std::string& testId, int subresultIndex) const
{
    OwnResult own;
    for (const tfw::TestResult& result : bestResults) {
        const std::vector<tfw::ResultItem>& items = result.results;
        const tfw::ResultItem* match = nullptr;
        if (items.size() == 1) {
            if (items[0].test_id == testId && subresultIndex == 0)
                match = &items[0];
        } else if (subresultIndex >= 0 && size_t(subresultIndex) < items.size()
                   && items[size_t(subresultIndex)].test_id == testId) {
            match = &items[size_t(subresultIndex)];
        }
        // The search goes on after a match, so the last matching result wins.
        if (match) {
            own.score = match->score;
            own.fps = match->gfx_result.fps;
            own.workSize = workSizeText(*match);
            own.notRankedKey = notRankedKey(*match);
        }
    }
    return own;
}

// Rebuilds the ranking for the selected test: query, own result, common maximum, own row, first
// page. The order matters: maxScore goes into each row as it is filled, so it must be known first.
// The search calls this directly as well, with no previous item, hence the ignored second
// argument.
void ComparePage::onCurrentItemChanged(SelectableWidget* current, SelectableWidget*)
{
    // Leaves currentRow unset as well, so a search typed before the data are loaded only stores
    // its filter.
    if (!databaseManager->initialized())
        return;
    auto* row = qobject_cast<TestWidget*>(current);
    if (!row)
        return;
    currentRow = row;
    const std::string testId = row->onscreenTestId();
    const int index = row->subresultIndex;
    const QString id = QString::fromStdString(testId);

    // The partition below keeps the query's order within both parts: scores 90, nan, 80 become 90,
    // 80, nan.
    records = databaseManager->resultsByTest(id, index, filter);
    // A stored score that is no number to rank by (not finite) ranks with the ones without a
    // score, after every real one, and sets no bar's length.
    std::stable_partition(records.begin(), records.end(), [](const QSqlRecord& record) {
        return isScore(record.value(QStringLiteral("score")).toDouble());
    });
    const OwnResult own = ownResult(testId, index);
    const QString metric = databaseManager->metricByTestId(id, index);

    // A score of other work than the comparison data's takes no place among theirs.
    maxScore = isScore(own.score) && own.notRankedKey.isEmpty() ? own.score : 0.0;
    // With others up to 100, an own score of 120 gives a maximum of 120 if it is ranked and 100 if
    // it is not.
    for (const QSqlRecord& record : qAsConst(records)) {
        const double score = record.value(QStringLiteral("score")).toDouble();
        if (isScore(score))
            maxScore = qMax(maxScore, score);
    }

    showOwnName(testId);
    ownRow->setResult(own.score, own.fps);
    ownRow->setNotRankedKey(own.notRankedKey);
    ownRow->setMetric(withWorkSize(metric, own.workSize));
    ownRow->setMaxScore(maxScore);
    ownRow->update();

    // The rows of the last ranking are filled again rather than made anew, so that a keystroke
    // in the search costs no widgets; a list grown long by scrolling starts afresh.
    if (deviceRows.size() > 2 * pageSize) {
        // pageSize is 50, so this happens once a third page was loaded. The placeholder is an item
        // of the list and goes with clear(); ownRow is not and stays.
        ui->compareScrollWidget->clear();
        deviceRows.clear();
        placeholder = nullptr;
    }
    loadedFirst = 0;
    loadedLast = -1;
    shownRows = 0;
    // Keeps the first place free under the pinned row; it scrolls away with the list.
    if (!placeholder) {
        placeholder = CompareWidget::create(QStringLiteral("YourDevice"), QString(), -1.0, 0.0, -1.0, QString(),
                                            QStringLiteral(":/device.png"), ui->compareScrollWidget);
        ui->compareScrollWidget->addWidget(placeholder);
    }
    loadNextPage();
    // If the last ranking filled 50 rows and this one 12, rows 12 to 49 are hidden and wait for
    // reuse.
    for (int i = shownRows; i < deviceRows.size(); ++i)
        deviceRows[i]->hide();
    resizeOwnRow();
}

// Fills rows for the records after loadedLast. Of 120 records the first call loads 0 to 49, the
// second 50 to 99 and the third, as 120 < 50 + 100, only up to 119; a fourth finds n == loaded and
// returns. An empty ranking returns at once in the same way.
void ComparePage::loadNextPage()
{
    const int n = records.size();
    const int loaded = loadedLast - loadedFirst + 1;
    if (n == loaded)
        return;
    int last = loadedLast + pageSize;
    if (n < pageSize + loaded)
        last = loadedFirst + n - 1;

    const QString synchronized = resourceHandler->synchronizedPath();
    for (int i = loadedLast + 1; i <= last; ++i) {
        const QSqlRecord& record = records.at(i);
        const QString fullName = record.value(QStringLiteral("name")).toString();
        // The first word is taken as the manufacturer and the rest as the device: "Maker Model 5"
        // gives "Maker" and "Model 5", while a single word leaves the device empty.
        QString manufacturer = fullName.section(QLatin1Char(' '), 0, 0);
        // A null manufacturer marks this device's own row, which no database name may become.
        if (manufacturer.isNull())
            manufacturer = QString::fromLatin1("");
        const QString device = fullName.section(QLatin1Char(' '), 1, -1);
        const double score = record.value(QStringLiteral("score")).toDouble();
        const double fps = record.value(QStringLiteral("fps")).toDouble();
        const QString metric = record.value(QStringLiteral("metric")).toString();
        const QString image = record.value(QStringLiteral("image")).toString();
        auto known = picturePaths.constFind(image);
        if (known == picturePaths.constEnd())
            known = picturePaths.insert(image, devicePicturePath(synchronized, image));
        const QString picture = known.value();
        if (shownRows < deviceRows.size()) {
            CompareWidget* row = deviceRows[shownRows];
            row->setDevice(device, manufacturer, score, maxScore, fps, metric, picture);
            row->show();
            row->update();
        } else {
            CompareWidget* row = CompareWidget::create(device, manufacturer, score, maxScore, fps, metric, picture,
                                                       ui->compareScrollWidget);
            // Connected only when the row is made. A second connection on reuse would call
            // onDeviceClicked twice per click, and the second call would close the panel the first
            // one opened.
            connect(row, &CompareWidget::clicked, this, &ComparePage::onDeviceClicked);
            ui->compareScrollWidget->addWidget(row);
            deviceRows.append(row);
        }
        ++shownRows;
    }
    loadedLast = last;
}

// For the folder "/data" the text "/devices/a.png" gives "/data/image/device/a.png", while
// "/../../a.png" cleans to "/a.png" and is refused.
QString ComparePage::devicePicturePath(const QString& synchronizedPath, const QString& image)
{
    const QString root = QDir::cleanPath(synchronizedPath);
    if (root.isEmpty())
        return QString();
    QString relative = image;
    relative.replace(QLatin1String("/devices"), QLatin1String("/device"));
    const QString path = QDir::cleanPath(root + QStringLiteral("/image") + relative);
    // Compared after cleanPath has resolved the ".." parts, and with the closing slash, or
    // "/data2" would pass for "/data".
    if (!path.startsWith(root + QLatin1Char('/')))
        return QString();
    // A link inside the folder may still lead out of it.
    const QFileInfo file(path);
    // Only an existing file has a canonical path, with its links resolved; a path to no file is
    // returned as it is.
    if (file.exists()) {
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        if (canonicalRoot.isEmpty() || !file.canonicalFilePath().startsWith(canonicalRoot + QLatin1Char('/')))
            return QString();
    }
    return path;
}

void ComparePage::onScrolled(double value)
{
    if (value > 0.9)
        loadNextPage();
}

void ComparePage::onSearchFilter(const QString& text)
{
    filter = text;
    if (currentRow)
        onCurrentItemChanged(currentRow, nullptr);
}

void ComparePage::onCompareScrollWidgetResized(const QSize&)
{
    resizeOwnRow();
}

void ComparePage::resizeOwnRow()
{
    ScrollWidget* list = ui->compareScrollWidget;
    // Room for the vertical scroll bar once the shown rows are taller than the view; the hidden
    // rows of an earlier ranking take no room.
    int height = placeholder ? placeholder->height() : 0;
    for (int i = 0; i < shownRows; ++i)
        height += deviceRows[i]->height();
    const int width = list->width() - (height > list->height() ? 26 : 0);
    ownRow->resize(width, list->height());
}

DuelWidget* ComparePage::duelRow(const std::string& testId, int subresultIndex) const
{
    return duelRows.value(qMakePair(QString::fromStdString(testId), subresultIndex), nullptr);
}

void ComparePage::fillOwnDuelResults()
{
    // Cleared first, so that a test missing from the new results does not keep its old ones.
    for (DuelWidget* row : qAsConst(duelRows)) {
        row->setYourResult(-1.0, -1.0);
        row->setYourWorkSize(QString());
        row->setYourNotRankedKey(QString());
    }
    for (const tfw::TestResult& result : bestResults) {
        const std::vector<tfw::ResultItem>& items = result.results;
        for (size_t position = 0; position < items.size(); ++position) {
            const tfw::ResultItem& item = items[position];
            DuelWidget* row = duelRow(item.test_id, items.size() == 1 ? 0 : int(position));
            if (!row)
                continue;
            row->setYourResult(item.score, item.gfx_result.fps);
            row->setYourWorkSize(workSizeText(item));
            row->setYourNotRankedKey(notRankedKey(item));
            // The own unit only fills a gap; fillOtherDuelResults sets the database's metric over
            // it.
            if (row->metric().isEmpty())
                row->setMetric(QString::fromStdString(item.unit));
        }
    }
}

void ComparePage::fillOtherDuelResults()
{
    if (!databaseManager->initialized())
        return;
    for (DuelWidget* row : qAsConst(duelRows))
        row->setOtherResult(-1.0, -1.0);
    const QList<QSqlRecord> results = databaseManager->resultsByDevice(duelDevice);
    for (const QSqlRecord& record : results) {
        const int index = DatabaseManager::sqlToInt(
            DatabaseManager::sqlNumber(record.value(QStringLiteral("subresult_id")).toString()));
        DuelWidget* row = duelRow(record.value(QStringLiteral("string_id")).toString().toStdString(), index);
        if (!row)
            continue;
        row->setOtherResult(record.value(QStringLiteral("score")).toDouble(),
                            record.value(QStringLiteral("fps")).toDouble());
        row->setMetric(record.value(QStringLiteral("metric")).toString());
    }
}

void ComparePage::openDuelPanel()
{
    ui->testListWidget->hide();
    ui->duelPanel->show();
    setElidedText(ui->otherDeviceLabel, duelDevice);
    // The duel opens at the test whose ranking the device was picked from.
    if (currentRow)
        ui->duelScrollWidget->scrollToWidget(duelRow(currentRow->onscreenTestId(), currentRow->subresultIndex), true);
}

// A click on another device fills and opens the duel. A click on the same one toggles the panel
// without a new query. Called other than by a signal of a CompareWidget, it finds no sender and
// returns.
void ComparePage::onDeviceClicked()
{
    auto* row = qobject_cast<CompareWidget*>(sender());
    if (!row)
        return;
    const QString name = row->fullName();
    if (!duelFilled || name != duelDevice) {
        duelDevice = name;
        fillOtherDuelResults();
        // Stays false if the data were not loaded, so the next click on the same device tries the
        // query again.
        duelFilled = databaseManager->initialized();
        openDuelPanel();
    } else if (!ui->duelPanel->isHidden()) {
        // isHidden tells the panel's own state; isVisible would also be false while the whole page
        // is not shown.
        ui->testListWidget->show();
        ui->duelPanel->hide();
    } else {
        openDuelPanel();
    }
}

void ComparePage::onDuelCloseClicked()
{
    ui->testListWidget->show();
    ui->duelPanel->hide();
}

} // namespace QtUI
