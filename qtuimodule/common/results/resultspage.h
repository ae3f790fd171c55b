#pragma once

#include "bestconfigs.h"
#include "tfw/metatypes.h"
#include "tfw/testlist.h"
#include "tfw/testresult.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class ResultsPage;
}

namespace QtUI {

class ResourceHandler;

// The Results tab: the result history and the best result of every test over all sessions.
class ResultsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ResultsPage(QWidget* parent = nullptr);
    ~ResultsPage() override;

    const tfw::TestResultList& bestTestResults() const { return bestResults; }
    const BestConfigs& bestConfigNames() const { return bestConfigs; }
    const tfw::TestList& receivedTestList() const { return testList; }

    // Whether every item of the result reports "ok" and scores above 0; no items count as valid.
    static bool isValid(const tfw::TestResult& result);

signals:
    void enableMenuButtons(bool enable);
    void sendBestResults(const tfw::TestResultList& testResults);
    void sendBestConfigs(const QtUI::BestConfigs& bestConfigs);

public slots:
    void onTestListReceived(const tfw::TestList& testList);
    void onResultHistoryEntriesReceived(const std::vector<std::string>& resultHistoryEntries);
    void onResultsReceived(const tfw::TestResultList& testResults);

private:
    void mergeSession(const std::string& entry);
    void takeConfigName(const std::string& testId, int configId,
                        const std::vector<std::string>& configurations);

    std::unique_ptr<Ui::ResultsPage> ui;
    ResourceHandler* resourceHandler;
    tfw::TestList testList;
    tfw::TestResultList bestResults;
    BestConfigs bestConfigs;
};

} // namespace QtUI
