#pragma once

#include "bestconfigs.h"
#include "tfw/metatypes.h"
#include "tfw/testlist.h"
#include "tfw/testresult.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class GroupWidget;
class SelectableWidget;
class TestWidget;

namespace Ui {
class ResultsPage;
}

namespace QtUI {

class ResourceHandler;

// The Results tab: the result history, the best result of every test over all sessions, one
// row per test with the results of the selected history entry, and beside them the test's
// description, the devices of a multi-device result or the battery diagram.
class ResultsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ResultsPage(QWidget* parent = nullptr);
    ~ResultsPage() override;

    const tfw::TestResultList& bestTestResults() const { return bestResults; }
    const BestConfigs& bestConfigNames() const { return bestConfigs; }
    const tfw::TestList& receivedTestList() const { return testList; }
    const tfw::TestResultList& shownResults() const { return currentResults; }
    // The row of a test id, a battery sub-result key or a diagram key; null when there is none.
    TestWidget* rowFor(const std::string& key) const { return rows.value(key, nullptr); }
    const QMap<GroupWidget*, QList<TestWidget*>>& headerRows() const { return groupRows; }
    // The history's rows, built or not: the best results and one per session, or the one row of
    // an empty history.
    int historyRowCount() const { return historyEntries.empty() ? 1 : int(historyEntries.size()) + 1; }
    // Adds the next session rows of the history, up to one page.
    void loadNextHistoryPage();

    // Session rows made at a time: those a view shows and more; the next ones follow when the
    // list is scrolled near its end, so that a long history costs the rows that are looked at.
    static const int historyPageSize = 50;

    // Whether every item of the result reports "ok" and scores above 0; no items count as valid.
    static bool isValid(const tfw::TestResult& result);
    // The dictionary key a status word or error text is shown with; other texts stand for
    // themselves.
    static QString resultWordKey(const QString& word);
    // A graphics value: below 60 with up to three decimals and no trailing zeros, from 60 on
    // the whole number, and a large one with its exponent (scoretext.h).
    static QString formatValue(double value);
    // A compute score: three decimals, and a large one with its exponent (scoretext.h).
    static QString computeNumberText(double value);

    // Every row back to "not available".
    void resetRows();
    // Writes the results into the rows; isBest adds the configuration names of the best results.
    void showResults(const tfw::TestResultList& results, bool isBest);
    // Shows the rows that hold a result and the headers above them, hides the others.
    void updateRowVisibility();

signals:
    void enableMenuButtons(bool enable);
    void sendBestResults(const tfw::TestResultList& testResults);
    void sendBestConfigs(const QtUI::BestConfigs& bestConfigs);

public slots:
    void localize();
    void onTestListReceived(const tfw::TestList& testList);
    void onResultHistoryEntriesReceived(const std::vector<std::string>& resultHistoryEntries);
    void onResultsReceived(const tfw::TestResultList& testResults);
    void onResultListCurrentItemChanged(SelectableWidget* current, SelectableWidget* previous);
    void onResultClicked(const std::string& testId);
    void onDescriptionClicked();
    void onCloseDescription();
    void onCloseSubresults();
    void onCloseDiagram();

private slots:
    void onHistoryScrolled(double position);
    void onHistoryResized();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void mergeSession(const std::string& entry);
    void takeConfigName(const std::string& testId, int configId,
                        const std::vector<std::string>& configurations);
    void addRow(TestWidget* row, GroupWidget* header);
    tfw::TestInfo findTestInfo(const std::string& testId) const;
    void fillDescription(TestWidget* row);
    // Remembers a row that shows a result without a score, so that it stays in view.
    void markWithoutScore(TestWidget* row, const QString& major);
    // Adds history pages while the rows made do not fill the list's view.
    void fillHistoryView();

    std::unique_ptr<Ui::ResultsPage> ui;
    ResourceHandler* resourceHandler;
    tfw::TestList testList;
    bool rowsBuilt = false;
    QMap<std::string, TestWidget*> rows;
    QMap<GroupWidget*, QList<TestWidget*>> groupRows;
    QSet<TestWidget*> rowsWithoutScore;
    QPointer<QObject> lastDescriptionSender;
    tfw::TestResultList currentResults;
    tfw::TestResultList bestResults;
    BestConfigs bestConfigs;
    // The history row of the best results; the session rows carry their history key.
    QPointer<SelectableWidget> bestResultsRow;
    // The keys of the history, oldest first, and how many of them have a row (newest first).
    std::vector<std::string> historyEntries;
    size_t historyRowsBuilt = 0;
};

} // namespace QtUI
