#pragma once

// A benchmark page inside a stand-in for the main window, wired to the real network manager
// as the main window wires it, with the local service reading the fixture descriptors and the
// fixture plug-ins loaded. It records what the page emits and can hold the validation answers
// back, so a test can stop a run while it waits for one.

#include "benchmarkpage.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class LoadingScreen;

namespace runharness {

// Steering and reading the run fixtures (runfixtures.cpp), through their exported functions.
struct Fixtures
{
    static void release(bool release);
    static int alive();
    static int inInit();
    static int inRun();
    // Tests holding their loaded progress of 1, and the page's reads of it meanwhile.
    static int inHold();
    // Tests whose destructor is waiting to be released.
    static int inRelease();
    static int holdReads();
    static int contextVersion();
    static bool contextCore();
    static void forgetContext();
    static std::string lastDescriptor();
};

// Once per process: dictionary, test list, device configurations, plug-ins, local service.
void setUpProcess();

// The stored sessions below the results folder: directory name to the file names in it.
struct Session
{
    QString name;
    QStringList files;
    QString read(const QString& file) const;
};
std::vector<Session> storedSessions();
// The lines written to the application log since the mark.
qint64 logMark();
QString logSince(qint64 mark);

class Harness : public QObject
{
    Q_OBJECT
public:
    Harness();
    ~Harness() override;

    QWidget window;
    QPointer<QtUI::BenchmarkPage> page;

    // What the page emitted.
    std::vector<std::string> queried;
    std::vector<std::string> validated; // ids the page asked to validate
    std::vector<tfw::TestResultList> finishedRuns;
    QStringList loadingNames;           // the test name each loading screen showed
    int started = 0;
    int closed = 0;
    int focusLostCount = 0;
    int networkErrorCount = 0;
    std::vector<bool> enableValues;
    int answers = 0; // descriptors and request failures the network manager reported

    // While set, validation requests wait until releaseValidations().
    bool holdValidations = false;
    void releaseValidations();
    int heldValidations() const { return static_cast<int>(held.size()); }

    void start(const std::vector<std::string>& ids);
    LoadingScreen* loadingScreen() const;
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);
    // Until the run has closed, every request has been answered and no test object is left.
    bool settle(int timeoutMs = 10000);

private:
    std::vector<std::pair<std::string, std::string>> held;
};

} // namespace runharness
