#include "resultspage.h"

#include "resourcehandler.h"
#include "ui_resultspage.h"

#include <QtGlobal>

#include <iostream>

namespace QtUI {

namespace {

std::string firstTestId(const tfw::TestResult& result)
{
    return result.results.empty() ? std::string() : result.results.front().test_id;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

} // namespace

ResultsPage::ResultsPage(QWidget* parent)
    : QWidget(parent), ui(new Ui::ResultsPage)
{
    ui->setupUi(this);
    resourceHandler = ResourceHandler::instance();
}

ResultsPage::~ResultsPage() = default;

bool ResultsPage::isValid(const tfw::TestResult& result)
{
    for (const tfw::ResultItem& item : result.results) {
        if (QString::fromStdString(item.statusString()).compare(QLatin1String("ok"), Qt::CaseInsensitive) != 0)
            return false;
        if (!(item.score > 0.0))
            return false;
    }
    return true;
}

void ResultsPage::onTestListReceived(const tfw::TestList& list)
{
    testList = list;
}

void ResultsPage::onResultsReceived(const tfw::TestResultList& testResults)
{
    // The finished run shows through the reloaded history.
    resourceHandler->writeResultsCsv(testResults);
}

void ResultsPage::onResultHistoryEntriesReceived(const std::vector<std::string>& entries)
{
    if (entries.empty()) {
        bestResults.clear();
        emit sendBestResults(bestResults);
        return;
    }
    for (const std::string& entry : entries)
        mergeSession(entry);
    emit sendBestResults(bestResults);
    emit sendBestConfigs(bestConfigs);
}

void ResultsPage::takeConfigName(const std::string& testId, int configId,
                                 const std::vector<std::string>& configurations)
{
    if (configId >= 0 && configId < static_cast<int>(configurations.size()))
        bestConfigs[testId] = configurations[static_cast<size_t>(configId)];
}

void ResultsPage::mergeSession(const std::string& entry)
{
    const tfw::TestResultList session = resourceHandler->historyResults(entry);

    // Tests that no earlier session has a best result for.
    for (const tfw::TestResult& result : session) {
        const std::string testId = firstTestId(result);
        if (!isValid(result) || result.results.empty())
            continue;
        bool known = false;
        for (const tfw::TestResult& best : bestResults) {
            for (const tfw::ResultItem& item : best.results)
                known = known || item.test_id == testId;
        }
        if (known)
            continue;
        if (startsWith(testId, "gl_")) {
            bestResults.push_back(result);
        } else if (startsWith(testId, "cl_")) {
            tfw::TestResult first;
            first.results.push_back(result.results.front());
            bestResults.push_back(first);
            takeConfigName(testId, result.results.front().compute_result.configId,
                           resourceHandler->historyConfigurations(entry));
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
        if (!candidate || !isValid(*candidate))
            continue;
        if (startsWith(testId, "gl_")) {
            if (candidate->results.size() != best.results.size()) {
                std::cerr << "[ResultPage]: Different resultsize." << std::endl;
            } else if (testId.find("gl_basalt_battery") != std::string::npos) {
                // The battery items belong together.
                if (candidate->results.front().score > best.results.front().score)
                    best.results = candidate->results;
            } else {
                for (size_t i = 0; i < best.results.size(); ++i) {
                    if (candidate->results[i].score > best.results[i].score)
                        best.results[i] = candidate->results[i];
                }
            }
        } else if (startsWith(testId, "cl_")) {
            const std::vector<std::string> configurations = resourceHandler->historyConfigurations(entry);
            if (best.results.size() != 1) {
                std::cerr << "[ResultPage]: Best results size invalid." << std::endl;
            } else if (candidate->results.size() == 1) {
                if (candidate->results.front().score > best.results.front().score) {
                    best.results.front() = candidate->results.front();
                    takeConfigName(testId, candidate->results.front().compute_result.configId,
                                   configurations);
                }
            } else {
                // A run on several devices at once competes with the sum of its scores.
                double sum = 0.0;
                for (const tfw::ResultItem& item : candidate->results)
                    sum += item.score;
                if (sum > best.results.front().score) {
                    const int configId = candidate->results.back().compute_result.configId;
                    best.results.front().score = sum;
                    best.results.front().compute_result.configId = configId;
                    takeConfigName(testId, configId, configurations);
                }
            }
        }
    }
}

} // namespace QtUI
