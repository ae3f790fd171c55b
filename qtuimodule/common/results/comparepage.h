#pragma once

#include "bestconfigs.h"
#include "tfw/metatypes.h"
#include "tfw/testlist.h"
#include "tfw/testresult.h"

#include <QWidget>

#include <memory>

namespace Ui {
class ComparePage;
}

namespace QtUI {

// The Compare tab: this device's best results ranked against other devices.
class ComparePage : public QWidget
{
    Q_OBJECT
public:
    explicit ComparePage(QWidget* parent = nullptr);
    ~ComparePage() override;

    const tfw::TestList& receivedTestList() const { return testList; }
    const tfw::TestResultList& ownBestResults() const { return bestResults; }
    const BestConfigs& ownConfigNames() const { return bestConfigs; }

public slots:
    void onTestListReceived(const tfw::TestList& testList);
    void onResultsReceived(const tfw::TestResultList& testResults);
    void onConfigsReceived(const QtUI::BestConfigs& bestConfigs);

private:
    std::unique_ptr<Ui::ComparePage> ui;
    tfw::TestList testList;
    tfw::TestResultList bestResults;
    BestConfigs bestConfigs;
};

} // namespace QtUI
