#include "comparepage.h"

#include "ui_comparepage.h"

namespace QtUI {

ComparePage::ComparePage(QWidget* parent)
    : QWidget(parent), ui(new Ui::ComparePage)
{
    ui->setupUi(this);
}

ComparePage::~ComparePage() = default;

void ComparePage::onTestListReceived(const tfw::TestList& list)
{
    testList = list;
}

void ComparePage::onResultsReceived(const tfw::TestResultList& testResults)
{
    bestResults = testResults;
}

void ComparePage::onConfigsReceived(const BestConfigs& configs)
{
    bestConfigs = configs;
}

} // namespace QtUI
