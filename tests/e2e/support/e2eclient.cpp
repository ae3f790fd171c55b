/*
 * Runs the real client as a user would, on a private X screen with a window manager and a local
 * data server, and hands back what it printed, reported and exited with. A Harness is used in
 * order: startDisplay sets the display name and startServer sets the manifest address, and
 * runClient passes both on through the environment. The driver library preloaded into the client
 * reads its script from a file and leaves a tab-separated report, which Run's methods search by
 * field. Helper processes are started so that they end with the test process. Free functions
 * prepare descriptors and selection scripts, compare screenshots, and measure how slow the machine
 * is, a factor that stretches the time limits.
 */
#include "e2eclient.h"

#include <rz/cl/Base.h>
#include <rz/cl/Functions.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>
#include <exception>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace e2e {

namespace {

// A file that is missing or cannot be opened reads as an empty string, so the callers treat "not
// written yet" and "empty" alike.
QString readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

// A client process with the address-space limit of its options: memory it cannot have ends
// in the allocation failure a user's limited session would see.
class LimitedProcess : public ChildProcess
{
public:
    // Zero or a negative number means no limit.
    explicit LimitedProcess(qint64 addressSpaceBytes) : addressSpaceBytes(addressSpaceBytes) {}

protected:
    void setupChildProcess() override
    {
        // The base class goes first, so the tie to the parent process is in place before the
        // limit.
        ChildProcess::setupChildProcess();
        if (addressSpaceBytes > 0) {
            // Soft and hard limit are the same, so the client cannot raise its own limit again. It
            // is set in the child after the fork, so the test process keeps its own.
            const rlimit limit{rlim_t(addressSpaceBytes), rlim_t(addressSpaceBytes)};
            setrlimit(RLIMIT_AS, &limit);
        }
    }

private:
    qint64 addressSpaceBytes;
};

} // namespace

// The pid is taken here, in the parent, because after the fork getpid() would name the child.
// setupChildProcess compares it with getppid().
ChildProcess::ChildProcess(int deathSignal) : deathSignal(deathSignal), parentPid(qint64(::getpid())) {}

void ChildProcess::setupChildProcess()
{
    // In the child, between fork and exec; the setting stays across exec. A parent that ended
    // before it was made has no one to tell, so the child ends itself.
    ::prctl(PR_SET_PDEATHSIG, deathSignal);
    // The check must follow prctl: a parent that ends after the call triggers the signal, and one
    // that ended before it shows here as a different parent pid. In the other order an end between
    // the two would go unnoticed. _exit leaves out the exit handlers and buffered output that the
    // child copied from the test process.
    if (qint64(::getppid()) != parentPid)
        ::_exit(127);
}

// Matches the first tab-separated field and returns the rest of the line, later tabs included:
// "text\thome\t3\t4\tStart" gives "home\t3\t4\tStart" for the kind "text". The other searches
// build on this, so their field numbers count from after the kind.
QStringList Run::lines(const QString& kind) const
{
    QStringList found;
    for (const QString& entry : report) {
        if (entry.section(QLatin1Char('\t'), 0, 0) == kind)
            found << entry.section(QLatin1Char('\t'), 1);
    }
    return found;
}

// Field 0 is the tag, fields 1 and 2 are skipped, and everything from field 3 on is the text, so a
// text with tabs in it stays whole.
QStringList Run::texts(const QString& tag) const
{
    QStringList found;
    for (const QString& entry : lines(QStringLiteral("text"))) {
        if (entry.section(QLatin1Char('\t'), 0, 0) == tag)
            found << entry.section(QLatin1Char('\t'), 3);
    }
    return found;
}

// The prefix is compared with the line after its kind has been cut off. An empty prefix gives the
// first line of the kind; no match gives a null string.
QString Run::line(const QString& kind, const QString& prefix) const
{
    for (const QString& entry : lines(kind)) {
        if (entry.startsWith(prefix))
            return entry;
    }
    return QString();
}

// Counts nth from 0 among the lines of this owner. The countdown stands after the && so that lines
// of other owners do not use it up: with times 100 for A, 150 for B and 220 for A, nth 1 for A
// gives 220. Too few matches give -1.
qint64 Run::timeOf(const QString& kind, const QString& owner, int nth) const
{
    for (const QString& entry : lines(kind)) {
        if (entry.section(QLatin1Char('\t'), 1, 1) == owner && nth-- == 0)
            return entry.section(QLatin1Char('\t'), 0, 0).toLongLong();
    }
    return -1;
}

QString Run::dump() const
{
    // QtTest cuts long messages, and a failure is told at the end: the report's last lines
    // (without the window titles of the start-up, which are many) and the end of the log.
    QStringList shown;
    // Titles are dropped before the last twelve lines are counted, so they cannot push the useful
    // ones out.
    for (const QString& entry : report) {
        if (!entry.startsWith(QLatin1String("title\t")))
            shown << entry.left(160);
    }
    // The report and the log go in through one two-argument arg(), which fills both places at
    // once. With a call for each, a "%3" inside a report line would be taken for a placeholder.
    return QStringLiteral("exit %1\n--- report\n%2\n--- stderr\n%3")
        .arg(exitCode)
        .arg(shown.mid(shown.size() - 12).join(QLatin1Char('\n')), err.right(200));
}

// Must agree with the XDG_DATA_HOME that runClient sets, the "data" folder below the run's base.
QString Run::outputDir() const
{
    return base + QStringLiteral("/data/NorvaneLtd/Corventa");
}

// Follows the XDG_CONFIG_HOME of runClient in the same way.
QString Run::settingsFile() const
{
    return base + QStringLiteral("/config/NorvaneLtd/Corventa.conf");
}

// Xvfb ends on a termination as it should, removing its lock and socket.
Harness::Harness(const QString& dir) : dir(dir), xvfb(SIGTERM)
{
    // Measuring here costs a moment of full processor load, and paced() then finds a pace already
    // set.
    std::fprintf(stderr, "[e2e] the machine runs %.2f times as slow as an idle one: each bound is that much longer\n",
                 machinePace());
}

namespace {

// Asks first and kills after ten seconds without an end. A process that is not running is left
// alone, so stopping twice, or stopping one that never started, does nothing.
void stop(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
}

} // namespace

Harness::~Harness()
{
    // The window manager is a client of the X server, so it is stopped before the server goes away
    // beneath it.
    stopServer();
    stop(windowManager);
    stop(xvfb);
}

bool Harness::startDisplay(QSize screen)
{
    // The server picks a free display number and writes it to its standard output.
    xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    // With -noreset the server keeps its state when its last client disconnects, so one display
    // serves several client runs.
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("+extension"),
                                        QStringLiteral("GLX"), QStringLiteral("+render"), QStringLiteral("-noreset"),
                                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb.waitForStarted()) {
        lastError = QStringLiteral("Xvfb: ") + xvfb.errorString();
        return false;
    }
    QByteArray number;
    // The number can arrive in pieces, so reading goes on up to the newline. The loop also ends
    // when the server dies or stays silent for 20 seconds; whatever came by then is judged below.
    while (!number.contains('\n') && xvfb.state() == QProcess::Running && xvfb.waitForReadyRead(20000))
        number += xvfb.readAllStandardOutput();
    if (number.trimmed().isEmpty()) {
        lastError = QStringLiteral("Xvfb did not say its display: ") + QString::fromLocal8Bit(xvfb.readAllStandardError());
        return false;
    }
    // "99\n" becomes ":99". It has to be set before the window manager starts, which gets it as
    // DISPLAY.
    xDisplay = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    return startWindowManager();
}

bool Harness::startWindowManager()
{
    // A user's desktop has a window manager: it makes a window full screen when the window asks
    // for it, and gives the focus back to the main window when a message box closes.
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        lastError = QStringLiteral("the window manager openbox is not installed (scripts/install-deps.sh)");
        return false;
    }
    // A home of its own keeps the window manager away from the settings in the developer's home.
    const QString wmHome = path(QStringLiteral("window-manager"));
    const QString ready = wmHome + QStringLiteral("/ready");
    QDir().mkpath(wmHome + QStringLiteral("/config"));
    // A marker left by an earlier start would end the wait below before this window manager is
    // ready.
    QFile::remove(ready);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), xDisplay);
    env.insert(QStringLiteral("HOME"), wmHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), wmHome + QStringLiteral("/config"));
    windowManager.setProcessEnvironment(env);
    windowManager.setProcessChannelMode(QProcess::SeparateChannels);
    // Its start-up command runs once it manages the screen.
    windowManager.start(openbox, {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                  QStringLiteral("touch ") + ready});
    if (!windowManager.waitForStarted()) {
        lastError = QStringLiteral("openbox: ") + windowManager.errorString();
        return false;
    }
    // Up to 400 waits of 25 ms, about 10 seconds, cut short when the process ends.
    for (int i = 0; i < 400 && !QFileInfo::exists(ready); ++i) {
        if (windowManager.state() != QProcess::Running) {
            lastError = QStringLiteral("openbox ended: ") + QString::fromLocal8Bit(windowManager.readAllStandardError());
            return false;
        }
        QThread::msleep(25);
    }
    // The loop also ends when its tries run out, so the marker is what decides.
    if (!QFileInfo::exists(ready)) {
        lastError = QStringLiteral("openbox did not start on ") + xDisplay;
        return false;
    }
    return true;
}

QString Harness::path(const QString& name) const
{
    return dir + QLatin1Char('/') + name;
}

bool Harness::installClient()
{
    // A copy outside a "bin" folder keeps the installation and output folders inside the test.
    const QString app = path(QStringLiteral("app"));
    // Set before the early return, since runClient starts the program from this path whether or
    // not the copy was made by this call.
    client = app + QStringLiteral("/corventa");
    if (QFileInfo::exists(client))
        return true;
    if (!QDir().mkpath(app) || !QFile::copy(QStringLiteral(CORVENTA_CLIENT), client)) {
        lastError = QStringLiteral("cannot copy ") + QStringLiteral(CORVENTA_CLIENT);
        return false;
    }
    QFile::setPermissions(client, QFile::permissions(client) | QFileDevice::ExeOwner);
#ifdef E2E_PLUGIN_DIR
    // The test plug-ins, where the client preloads them: below its own folder.
    if (QFileInfo::exists(QStringLiteral(E2E_PLUGIN_DIR))
        && !QFile::link(QStringLiteral(E2E_PLUGIN_DIR), app + QStringLiteral("/plugins"))) {
        lastError = QStringLiteral("cannot link the plug-ins of ") + QStringLiteral(E2E_PLUGIN_DIR);
        return false;
    }
#endif
    return true;
}

// The folders are handed to the tool unchanged as its arguments after the root, such as
// "config=DIR".
bool Harness::buildSyncRoot(const QString& root, const QStringList& folders)
{
    ChildProcess build;
    build.start(QStringLiteral(SYNCROOT_TOOL), QStringList{root} + folders);
    // A failed start, a timeout, a crash and a non-zero exit code all count as failure. The exit
    // status is checked as well because the exit code means nothing after a crash.
    if (!build.waitForFinished(60000) || build.exitStatus() != QProcess::NormalExit || build.exitCode() != 0) {
        lastError = QStringLiteral("syncroot: ") + QString::fromLocal8Bit(build.readAllStandardError());
        return false;
    }
    return true;
}

bool Harness::buildDemoRoot(const QString& root)
{
    ChildProcess build;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points temporary files of the script's tools into the test's folder.
    env.insert(QStringLiteral("TMPDIR"), dir);
    build.setProcessEnvironment(env);
    build.start(QStringLiteral("bash"), {QStringLiteral(CORVENTA_SOURCE_DIR "/tools/syncroot/make-demo-root.sh"),
                                         QStringLiteral(CORVENTA_BUILD_DIR), root});
    if (!build.waitForFinished(120000) || build.exitStatus() != QProcess::NormalExit || build.exitCode() != 0) {
        lastError = QStringLiteral("make-demo-root: ") + QString::fromLocal8Bit(build.readAllStandardError());
        return false;
    }
    return true;
}

bool Harness::startServer(const QString& root)
{
    const QString portFile = path(QStringLiteral("port"));
    // After a restart the old file would still hold the port of the earlier server, and the loop
    // below would accept it.
    QFile::remove(portFile);
    // Both output channels append to this one file so that neither overwrites the other; appending
    // is also why the old log has to be removed first.
    QFile::remove(serverLog());
    server.setStandardOutputFile(serverLog(), QIODevice::Append);
    server.setStandardErrorFile(serverLog(), QIODevice::Append);
    server.start(QStringLiteral(DATASERVER_TOOL),
                 {QStringLiteral("--root"), root, QStringLiteral("--port"), QStringLiteral("0"),
                  QStringLiteral("--port-file"), portFile});
    if (!server.waitForStarted()) {
        lastError = QStringLiteral("dataserver: ") + server.errorString();
        return false;
    }
    int port = 0;
    // Up to 400 tries 50 ms apart, about 20 seconds. A missing or empty file converts to 0 and is
    // read again; a server that has ended stops the wait.
    for (int i = 0; i < 400 && port <= 0 && server.state() == QProcess::Running; ++i) {
        port = readAll(portFile).trimmed().toInt();
        if (port <= 0)
            QThread::msleep(50);
    }
    if (port <= 0) {
        lastError = QStringLiteral("the data server did not say its port: ") + readAll(serverLog()).right(2000);
        return false;
    }
    url = QStringLiteral("http://127.0.0.1:%1/manifest.json").arg(port);
    return true;
}

// The address stays set, so a client run after this is still pointed at it with no server of this
// harness behind it.
void Harness::stopServer()
{
    stop(server);
}

// Blocks until the client has ended or its time is up. A name used again keeps the home, settings
// and data of the earlier run, which lets a test look at a second start; a new name begins with
// empty folders. If the client cannot be installed or started, the reason is in err and the report
// is empty.
Run Harness::runClient(const QString& name, const ClientOptions& options)
{
    Run run;
    // Every user has an own home, settings and output folder.
    run.base = path(name);
    run.home = run.base + QStringLiteral("/home");
    for (const char* sub : {"home", "config", "data", "cache", "runtime"})
        QDir().mkpath(run.base + QLatin1Char('/') + QLatin1String(sub));
    // The XDG convention wants the runtime folder open to its owner alone, and Qt checks for that.
    QFile::setPermissions(run.base + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString reportFile = run.base + QStringLiteral("/report.txt");
    // Otherwise a client that ends before it reports would seem to have written the previous run's
    // lines.
    QFile::remove(reportFile);
    if (!installClient()) {
        run.err = lastError;
        return run;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), run.home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), run.base + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), run.base + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), run.base + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.base + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Without a display started by this harness, the DISPLAY of the surrounding session is passed
    // on as it is.
    if (!xDisplay.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), xDisplay);
    // The test machine has no network; the stand-in service and data server are local.
    env.insert(QStringLiteral("CORVENTA_FORCE_ONLINE"), QStringLiteral("1"));
    env.insert(QStringLiteral("CORVENTA_SYNC_URLS"), url);
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(E2E_DRIVER));
    env.insert(QStringLiteral("E2E_REPORT"), reportFile);
    env.insert(QStringLiteral("E2E_ANSWERS"), options.answers.join(QLatin1Char(',')));
    env.insert(QStringLiteral("E2E_EXIT_CODES"), options.exitCodes.join(QLatin1Char(',')));
    env.insert(QStringLiteral("E2E_SCREENSHOT"), run.base + QStringLiteral("/mainwindow"));
    env.insert(QStringLiteral("E2E_SHOT_DIR"), run.base + QStringLiteral("/shots"));
    env.insert(QStringLiteral("E2E_FAILSHOT"), run.base + QStringLiteral("/failure.png"));
    // A value inherited from the test's own environment would otherwise reach a run that has no
    // script.
    env.remove(QStringLiteral("E2E_SCRIPT"));
    if (!options.script.isEmpty()) {
        const QString scriptFile = run.base + QStringLiteral("/script.txt");
        QFile f(scriptFile);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            f.write(options.script.toUtf8());
        env.insert(QStringLiteral("E2E_SCRIPT"), scriptFile);
    }
    // Measured again for each run: the driver's steps follow the machine as it runs now.
    const double pace = machinePace();
    env.insert(QStringLiteral("E2E_PACE"), QString::number(pace, 'f', 2));
    // Comes last, so a test can override any variable set above. The pair is split at the first
    // '=' alone: "A=b=c" sets A to "b=c".
    for (const QString& pair : options.env)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));

    LimitedProcess process(options.addressSpaceBytes);
    process.setProcessEnvironment(env);
    // Taken before the start, so times measured from it include launching the process.
    run.startedAt = steadyMs();
    process.start(options.program.isEmpty() ? client : options.program, QStringList());
    if (!process.waitForStarted()) {
        run.err = process.errorString();
        return run;
    }
    // The limit grows with the pace: 900000 ms at a pace of 1.5 become 1350000 ms. The cap keeps
    // the product within the range of int.
    if (!process.waitForFinished(int(std::min<double>(INT_MAX, options.timeoutMs * pace)))) {
        process.kill();
        process.waitForFinished();
    }
    // A client killed for running out of time counts as a crash here, so this is false for it.
    run.exitedNormally = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    // Read after the process has ended, when no more lines can be added; empty lines are dropped.
    run.report = readAll(reportFile).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

bool writeDescriptors(const QString& source, const QString& dir, double seconds, const QString& broken,
                      QString* error)
{
    const QDir from(source);
    const QStringList files = from.entryList({QStringLiteral("*.json")}, QDir::Files);
    if (files.isEmpty()) {
        *error = QStringLiteral("no descriptors in ") + source;
        return false;
    }
    QDir().mkpath(dir);
    for (const QString& name : files) {
        QFile in(from.filePath(name));
        QJsonObject descriptor;
        if (in.open(QIODevice::ReadOnly))
            descriptor = QJsonDocument::fromJson(in.readAll()).object();
        // An object taken from a QJsonObject is a copy, so it is changed and then put back. The
        // other settings in it are kept.
        QJsonObject raw = descriptor.value(QStringLiteral("raw_config")).toObject();
        raw.insert(QStringLiteral("seconds"), seconds);
        descriptor.insert(QStringLiteral("raw_config"), raw);
        if (descriptor.value(QStringLiteral("test_id")).toString() == broken)
            descriptor.insert(QStringLiteral("data_prefix"), QStringLiteral("no-such-data"));
        QFile out(dir + QLatin1Char('/') + name);
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(descriptor).toJson()) < 0) {
            *error = QStringLiteral("cannot write ") + out.fileName();
            return false;
        }
    }
    return true;
}

// Counts different names, not records: the groups a, a, b give 2. Records without a group share
// the empty name and add one together. A list that cannot be opened gives 0.
int groupCount(const QString& testList)
{
    QFile list(testList);
    if (!list.open(QIODevice::ReadOnly))
        return 0;
    QSet<QString> groups;
    for (const QJsonValue& record : QJsonDocument::fromJson(list.readAll()).array())
        groups.insert(record.toObject().value(QStringLiteral("group")).toString());
    return groups.size();
}

// Returns the position in the full list, refused configurations included: if the first is refused
// and the second available, the result is 1. On -1 the reason is in why, which is otherwise left
// untouched.
int firstRunnableConfiguration(QString* why)
{
    // Asked before the listing, so that a machine without a loader gets its own message.
    if (!rz::cl::canLoadRuntime()) {
        *why = QStringLiteral("no OpenCL loader on this machine");
        return -1;
    }
    std::vector<ConfigInfo> configs;
    try {
        configs = rz::cl::listConfigs();
    } catch (const std::exception& e) {
        *why = QStringLiteral("the OpenCL devices cannot be listed: ") + QString::fromStdString(e.what());
        return -1;
    }
    QStringList refused;
    for (size_t i = 0; i < configs.size(); ++i) {
        if (configs[i].available)
            return int(i);
        refused << QStringLiteral("%1 (%2)").arg(QString::fromStdString(configs[i].name),
                                                 QString::fromStdString(configs[i].comment));
    }
    *why = refused.isEmpty() ? QStringLiteral("this machine has no OpenCL device")
                             : QStringLiteral("the client offers no configuration of this machine for a run: ")
                                   + refused.join(QStringLiteral(", "));
    return -1;
}

// Builds the driver's steps from opening the selection to waiting for its start button. The
// configuration and the group numbers are used as selector indexes, which count visible widgets in
// reading order from 0. Configuration 1 with two groups clicks DeviceWidget[1], then
// GroupWidget[0] and GroupWidget[1]. Row titles are matched as contained text, so part of a title
// is enough if it fits one row.
QString homeSelectionScript(int configuration, int groups, const QStringList& rowTitles)
{
    QString script = QStringLiteral(
                         "wait QtUI::HomePage\n"
                         "click #selectButton\n"
                         "wait #testSelectionPanel\n"
                         "click DeviceWidget[%1]>#checkWidget\n"
                         "wait DeviceWidget[%1]>#radioButton checked\n")
                         .arg(configuration);
    for (int g = 0; g < groups; ++g)
        script += QStringLiteral("click GroupWidget[%1]\n").arg(g);
    for (const QString& title : rowTitles)
        script += QStringLiteral("click TestWidget~\"%1\">#onscreenCheckWidget\n").arg(title);
    script += QStringLiteral("wait #selectorStartButton enabled\n");
    return script;
}

// A clock that does not jump when the system time is set. Its zero point is arbitrary, so only
// differences between two values mean something.
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// The probe's time on an idle machine of the suite's (15 cores, one of them to itself).
constexpr double kIdleProbeMs = 40.0;
// A machine that slow is not going to finish the suite; the bounds stay finite.
constexpr double kMaxPace = 50.0;

// Pseudo-random updates of a table larger than the first caches, as the client's own work
// meets memory and the processor: the median of three of them, in ms.
double probeMs()
{
    using namespace std::chrono;
    // 262144 entries of 4 bytes, 1 MiB. The size must stay a power of two, because size - 1 serves
    // as the bit mask that keeps the index in range.
    std::vector<quint32> table(1u << 18);
    // A fixed start makes the sequence the same in each process. It must not be zero, since shifts
    // and exclusive-ors would keep it zero for good.
    quint64 x = 88172645463325252ull;
    std::vector<double> times;
    for (int round = 0; round < 3; ++round) {
        const auto start = steady_clock::now();
        for (int i = 0; i < 20000000; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            table[x & (table.size() - 1)] += quint32(x);
        }
        times.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    }
    // Keeps the work from being left out.
    volatile quint32 sink = table[x & 1023u];
    (void)sink;
    // The middle of three sorted times, so one round disturbed by another process does not decide
    // the result.
    std::sort(times.begin(), times.end());
    return times[1];
}

// One value for the whole process, shared by machinePace and paced; 0 means not measured yet.
double& currentPace()
{
    static double pace = 0.0;
    return pace;
}

} // namespace

// Runs the probe on each call but never lowers the pace, which stays between 1 and 50. A probe of
// 60 ms gives 60 / 40 = 1.5; a later one of 44 ms would give 1.1, and the result remains 1.5.
double machinePace()
{
    double& pace = currentPace();
    pace = std::max(pace, std::min(kMaxPace, std::max(1.0, probeMs() / kIdleProbeMs)));
    return pace;
}

// Uses the pace already known and probes only if there is none, so it is cheap to call often. At a
// pace of 1.5, 1000 ms become 1500.
int paced(int idleMs)
{
    const double pace = currentPace() > 0 ? currentPace() : machinePace();
    return int(std::min<double>(INT_MAX, idleMs * pace));
}

// Tells a drawn window from a blank or nearly one-coloured one. Every second pixel of every second
// row is counted by colour; there must be at least 8 colours, and the commonest must stay below 98
// percent. A 200 x 100 image gives 5000 samples, of which one colour may hold at most 4899.
bool looksPainted(const QImage& image)
{
    if (image.isNull())
        return false;
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            ++counts[image.pixel(x, y)];
    }
    int total = 0, most = 0;
    for (int n : counts) {
        total += n;
        most = qMax(most, n);
    }
    return counts.size() >= 8 && most < total * 98 / 100;
}

// The share of sampled pixels that differ, from 0 to 1, on the same grid of every second pixel and
// row. Two 4 x 4 images have 4 samples, so one difference gives 0.25. Any difference in colour
// counts, however small.
double changedShare(const QImage& a, const QImage& b)
{
    // Images of different sizes count as wholly changed. So do two null images, which would
    // otherwise leave total at 0 for the division.
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    int changed = 0, total = 0;
    for (int y = 0; y < a.height(); y += 2) {
        for (int x = 0; x < a.width(); x += 2) {
            ++total;
            changed += a.pixel(x, y) != b.pixel(x, y);
        }
    }
    return double(changed) / total;
}

} // namespace e2e
