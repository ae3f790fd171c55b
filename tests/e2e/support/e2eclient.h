// Runs the real client as a user's program: a copy outside a "bin" folder, a home and settings
// of its own, the local data server on 127.0.0.1 as its only sync address, the stand-in service
// inside the client, and the test driver preloaded into it (tests/e2e/driver).
#pragma once

#include <QImage>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <csignal>

namespace e2e {

// A process that dies with the thread that started it, however that ends (a crash, a kill, the
// test's watchdog): a helper left behind would hold the test's display, port or output pipe.
// The kernel sends it `deathSignal` (PR_SET_PDEATHSIG).
class ChildProcess : public QProcess
{
public:
    explicit ChildProcess(int deathSignal = SIGKILL);

protected:
    void setupChildProcess() override;

private:
    int deathSignal;
    qint64 parentPid;
};

// What one start of the client left behind.
struct Run
{
    int exitCode = -1;
    bool exitedNormally = false;
    QString out;
    QString err;
    QStringList report;
    QString base; // the user's folder: home, config, data, report.txt
    QString home;
    qint64 startedAt = -1; // steadyMs() just before the program was started

    // The time of a report line "<kind>\t<ms>\t<owner>..." whose owner is `owner`; -1 if none.
    qint64 timeOf(const QString& kind, const QString& owner, int nth = 0) const;

    // The report lines of one kind, without the kind.
    QStringList lines(const QString& kind) const;
    // The texts that the script's "texts" steps of one tag reported, in order.
    QStringList texts(const QString& tag) const;
    // The first report line of a kind whose text after the kind starts with `prefix`.
    QString line(const QString& kind, const QString& prefix = QString()) const;
    QString dump() const;
    // The output folder of the client, as it resolves it for this user.
    QString outputDir() const;
    QString settingsFile() const;
};

struct ClientOptions
{
    QStringList answers;   // E2E_ANSWERS
    QStringList exitCodes; // E2E_EXIT_CODES
    QString script;        // E2E_SCRIPT text
    QStringList env;       // extra NAME=value pairs
    int timeoutMs = 180000;
    qint64 addressSpaceBytes = 0; // the client's address-space limit (RLIMIT_AS); 0: none
    QString program;              // another path of the client to start; empty: the installed one
};

class Harness
{
public:
    // Everything goes below `dir`, which the caller owns and removes.
    explicit Harness(const QString& dir);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Starts an X server of the tests' own with a window manager on it, so that the pointer and
    // keys of the driver reach no other program's windows; every later client runs on it.
    bool startDisplay(QSize screen = QSize(1920, 1080));
    QString display() const { return xDisplay; }

    // Copies the client; false with error() when it cannot.
    bool installClient();
    // Builds a sync root with the syncroot tool from "folder=path" pairs.
    bool buildSyncRoot(const QString& root, const QStringList& folders);
    // Builds the demo sync root of the repository (tools/syncroot/make-demo-root.sh).
    bool buildDemoRoot(const QString& root);
    // Starts the data server on a free port; syncUrl() then names its manifest. Its output goes
    // to serverLog(), not to the test's: a pipe it held would outlive a test that died.
    bool startServer(const QString& root);
    QString serverLog() const { return path(QStringLiteral("dataserver.log")); }
    void stopServer();

    QString syncUrl() const { return url; }
    QString error() const { return lastError; }
    QString path(const QString& name) const;

    // One start of the client for the user `name`; the same name is the same user again.
    Run runClient(const QString& name, const ClientOptions& options);

private:
    bool startWindowManager();

    QString dir;
    QString client;
    QString url;
    QString lastError;
    QString xDisplay;
    ChildProcess server;
    ChildProcess xvfb;
    ChildProcess windowManager;
};

// Copies the descriptors of `source` into `dir`, each with a run of `seconds`; the test `broken`
// looks for its data in a folder that no data set has.
bool writeDescriptors(const QString& source, const QString& dir, double seconds, const QString& broken,
                      QString* error);

// The number of groups of a test list file, whose headers the Home tab shows.
int groupCount(const QString& testList);

// The first OpenCL configuration of this machine that a run can use, as the client lists them
// on Home; -1 with the reason in `why` when there is none (no OpenCL device, or the device
// discovery marks every configuration unavailable, e.g. OpenCL 1.0 drivers).
int firstRunnableConfiguration(QString* why);

// The steps of a user on Home up to the Start button: the configuration of that row, every
// group unticked, the tests of these row titles ticked.
QString homeSelectionScript(int configuration, int groups, const QStringList& rowTitles);

// The system's monotonic clock in ms, the driver's clock of its report lines.
qint64 steadyMs();

// How many times slower than an idle machine of the suite's this one runs now, at least 1: a
// fixed piece of work timed at the first call (the start of the test) and again at each later
// one, the larger kept. A busy machine slows the client's every step alike, so each bound of a
// whole-program test is one for an idle machine multiplied by it: the driver's steps (E2E_PACE)
// and a client's whole run (Harness::runClient), and a test's own waits (paced).
double machinePace();
// A bound for an idle machine, in ms, as this machine runs now.
int paced(int idleMs);

// Screenshots of a window whose content never painted are one flat colour.
bool looksPainted(const QImage& image);

// The share of pixels (0..1, sampled) in which two pictures of one size differ; 1 for sizes
// that differ.
double changedShare(const QImage& a, const QImage& b);

} // namespace e2e
