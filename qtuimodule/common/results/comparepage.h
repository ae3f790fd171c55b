#pragma once

#include "bestconfigs.h"
#include "tfw/metatypes.h"
#include "tfw/testlist.h"
#include "tfw/testresult.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSqlRecord>
#include <QString>
#include <QWidget>

#include <memory>

class CompareWidget;
class DuelWidget;
class SelectableWidget;
class TestWidget;

namespace Ui {
class ComparePage;
}

namespace QtUI {

class DatabaseManager;
class ResourceHandler;

// The Compare tab: this device's best result in one test ranked against the other devices of
// the comparison database, and a duel with one of them test by test.
class ComparePage : public QWidget
{
    Q_OBJECT
public:
    explicit ComparePage(QWidget* parent = nullptr);
    ~ComparePage() override;

    struct OwnResult
    {
        double score = 0.0;
        double fps = 0.0;
        QString workSize; // workSizeText() of the result
        QString notRankedKey; // notRankedKey() of the result
    };
    // This device's best score and frame rate in a test (a sub-result of it); (0, 0) for none.
    OwnResult ownResult(const std::string& testId, int subresultIndex) const;

    // Adds the next rows of the ranking, up to one page.
    void loadNextPage();

    // Where a device's picture lies: the synchronised "image" folder and the database's image
    // text. A text that leads out of the synchronised folder gives no picture (an empty path).
    static QString devicePicturePath(const QString& synchronizedPath, const QString& image);

    const tfw::TestList& receivedTestList() const { return testList; }
    const tfw::TestResultList& ownBestResults() const { return bestResults; }
    const BestConfigs& ownConfigNames() const { return bestConfigs; }
    CompareWidget* ownDeviceRow() const { return ownRow; }
    const QList<QSqlRecord>& rankedRecords() const { return records; }
    // The device rows of the ranking in list order, below the placeholder.
    QList<CompareWidget*> rankedRows() const { return deviceRows.mid(0, shownRows); }
    int loadedRecordCount() const { return loadedLast - loadedFirst + 1; }
    double bestScore() const { return maxScore; }
    QString duelDeviceName() const { return duelDevice; }
    DuelWidget* duelRow(const std::string& testId, int subresultIndex) const;

    static const int pageSize = 50;

public slots:
    void onTestListReceived(const tfw::TestList& testList);
    void onResultsReceived(const tfw::TestResultList& testResults);
    void onConfigsReceived(const QtUI::BestConfigs& bestConfigs);
    void localize();
    void onDeviceClicked();
    void onDuelCloseClicked();

signals:
    void compareDataLoaded();

private slots:
    void onCurrentItemChanged(SelectableWidget* current, SelectableWidget* previous);
    void onSearchFilter(const QString& filter);
    void onScrolled(double value);
    void onCompareScrollWidgetResized(const QSize& size);

private:
    // Without comparison data the list says why in place of a ranking.
    void showDataState();
    void buildRows();
    void showOwnName(const std::string& testId);
    void resizeOwnRow();
    void fillOwnDuelResults();
    void fillOtherDuelResults();
    void openDuelPanel();

    std::unique_ptr<Ui::ComparePage> ui;
    DatabaseManager* databaseManager;
    ResourceHandler* resourceHandler;
    tfw::TestList testList;
    tfw::TestResultList bestResults;
    BestConfigs bestConfigs;
    bool rowsBuilt = false;
    QMap<QPair<QString, int>, DuelWidget*> duelRows;
    QString duelDevice;
    // Whether the duel rows hold the results of duelDevice; a device may have an empty name.
    bool duelFilled = false;
    QPointer<TestWidget> currentRow;
    QString filter;
    QList<QSqlRecord> records;
    int loadedFirst = 0;
    int loadedLast = -1;
    double maxScore = 0.0;
    CompareWidget* ownRow = nullptr;
    // The list's first item, under ownRow.
    CompareWidget* placeholder = nullptr;
    // Items of the list after the placeholder; the first shownRows of them show the ranking, the
    // others are hidden until a later ranking fills them again.
    QList<CompareWidget*> deviceRows;
    int shownRows = 0;
    // Picture file of each image text met so far; the synchronised data do not change while
    // the page lives.
    QHash<QString, QString> picturePaths;
};

} // namespace QtUI
