// What a whole-program test leaves when it dies: a test (e2e_helpers, the support code's helpers
// all started) is killed, alone or with its runner, and nothing of it may stay behind: no
// helper process, no writer of the output pipe that CTest reads to its end, no mount, in every
// mode of the runner. And the runner's folders go however it ends: at once when it ends by
// itself, through the next runner when it was killed.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Bounds of the waits; a loaded machine may take long to start the helpers, but a killed test's
// helpers follow it at once.
constexpr int kReadyMs = 240000;
constexpr int kGoneMs = 60000;
// A DISPLAY for the runner to hand on; nothing here connects to it.
const QString kGivenDisplay = QStringLiteral(":4321");

QByteArray readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The target of a link as it stands ("pipe:[1234]" of an open pipe).
QString link(const QString& path)
{
    char target[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return n > 0 && size_t(n) < sizeof target ? QFile::decodeName(QByteArray(target, int(n))) : QString();
}

// Every process below `pid`, with its name.
QMap<pid_t, QString> descendants(pid_t pid)
{
    QMap<pid_t, pid_t> parents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t p = pid_t(entry.toInt(&ok));
        if (!ok)
            continue;
        // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
        const QByteArray stat = readText(QStringLiteral("/proc/%1/stat").arg(p));
        const int close = stat.lastIndexOf(')');
        if (close > 0)
            parents[p] = pid_t(stat.mid(close + 2).split(' ').value(1).toInt());
    }
    QMap<pid_t, QString> found;
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
            if ((it.value() == pid || found.contains(it.value())) && !found.contains(it.key())) {
                found[it.key()] = QString::fromLocal8Bit(readText(QStringLiteral("/proc/%1/comm").arg(it.key())).trimmed());
                grew = true;
            }
        }
    }
    return found;
}

bool alive(pid_t pid)
{
    // Orphans come to this process (a subreaper): reaped, they are gone.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// The processes whose mount namespace is `ns`.
QStringList inNamespace(const QString& ns)
{
    QStringList found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        entry.toInt(&ok);
        if (ok && link(QStringLiteral("/proc/%1/ns/mnt").arg(entry)) == ns)
            found << entry;
    }
    return found;
}

// The command that starts `test` through the runner in `mode`, with its folders in `tmp` and
// `display` as DISPLAY (none when empty).
QStringList throughRunner(const QString& tmp, const QString& mode, const QString& display, const QStringList& test)
{
    QStringList command{QStringLiteral("env"), QStringLiteral("-u"), QStringLiteral("DISPLAY"), QStringLiteral("TMPDIR=") + tmp};
    if (!display.isEmpty())
        command << QStringLiteral("DISPLAY=") + display;
    return command + QStringList{QStringLiteral("bash"), QStringLiteral(E2E_RUN_TEST), mode, QStringLiteral("--")} + test;
}

// What runners and X server wrappers left in `tmp`.
QStringList runnerFolders(const QString& tmp)
{
    return QDir(tmp).entryList({QStringLiteral("corventa-test.*"), QStringLiteral("xvfb-run.*")},
                               QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Runs a test that passes at once through a runner with its folders in `tmp`, as the next test
// of a suite does.
bool runNextRunner(const QString& tmp)
{
    QProcess next;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tmp);
    next.setProcessEnvironment(environment);
    next.start(QStringLiteral("bash"), {QStringLiteral(E2E_RUN_TEST), QStringLiteral("--offscreen"), QStringLiteral("--"),
                                        QStringLiteral("true")});
    return next.waitForFinished(120000) && next.exitStatus() == QProcess::NormalExit && next.exitCode() == 0;
}

bool mountedHere(const QString& path)
{
    for (const QByteArray& line : readText(QStringLiteral("/proc/self/mountinfo")).split('\n')) {
        if (line.split(' ').value(4) == QFile::encodeName(path))
            return true;
    }
    return false;
}

// A program started as CTest starts a test: its output and errors one pipe that is read to its
// end.
class Started
{
public:
    explicit Started(const QStringList& command)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        QList<QByteArray> words;
        for (const QString& word : command)
            words << QFile::encodeName(word);
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out = fds[0];
    }
    ~Started()
    {
        if (pid > 0 && ::kill(pid, SIGKILL) == 0)
            ::waitpid(pid, nullptr, 0);
        if (out >= 0)
            ::close(out);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    // Reads until `line` is a line of the output, the pipe ends or the time is up.
    bool readUntil(const QByteArray& line, QDeadlineTimer deadline)
    {
        while (!output.startsWith(line + '\n') && !output.contains('\n' + line + '\n')) {
            if (!readSome(deadline))
                return false;
        }
        return true;
    }
    // Reads until the output holds `count` whole lines, the pipe ends or the time is up.
    bool readLines(int count, QDeadlineTimer deadline)
    {
        while (output.count('\n') < count) {
            if (!readSome(deadline))
                return false;
        }
        return true;
    }
    // Reads to the end of the pipe: true when every writer has closed it in time.
    bool readToEnd(QDeadlineTimer deadline)
    {
        while (readSome(deadline)) {
        }
        return ended;
    }

    // The name of the pipe as a process's open files show it.
    QString pipeName() const
    {
        struct stat st{};
        return out >= 0 && ::fstat(out, &st) == 0 ? QStringLiteral("pipe:[%1]").arg(st.st_ino) : QString();
    }

    pid_t pid = -1;
    QByteArray output;

private:
    bool readSome(QDeadlineTimer deadline)
    {
        if (out < 0 || ended)
            return false;
        pollfd p{out, POLLIN, 0};
        const int ms = int(qMin<qint64>(deadline.remainingTime(), 1000));
        if (ms <= 0)
            return false;
        if (::poll(&p, 1, ms) <= 0)
            return !deadline.hasExpired();
        char buffer[4096];
        const ssize_t n = ::read(out, buffer, sizeof buffer);
        if (n <= 0) {
            ended = n == 0;
            return false;
        }
        output.append(buffer, int(n));
        return true;
    }

    int out = -1;
    bool ended = false;
};

} // namespace

class HarnessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void aKilledTestLeavesNothingBehind_data();
    void aKilledTestLeavesNothingBehind();
    void theRunnersFoldersGoHoweverItEnds_data();
    void theRunnersFoldersGoHoweverItEnds();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void HarnessTest::initTestCase()
{
    // What a killed test leaves is handed to this process, which can then see it go, and end it
    // when it does not.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

void HarnessTest::cleanup()
{
    // Nothing of a failed check may stay either: what is left of a test came to this process.
    for (pid_t pid : descendants(::getpid()).keys())
        ::kill(pid, SIGKILL);
    while (::waitpid(-1, nullptr, 0) > 0) {
    }
    if (dir) {
        for (const QByteArray& line : readText(QStringLiteral("/proc/self/mountinfo")).split('\n')) {
            const QByteArray point = line.split(' ').value(4);
            if (point.startsWith(QFile::encodeName(dir->path() + QLatin1Char('/'))))
                ::umount2(point.constData(), MNT_DETACH);
        }
    }
    dir.reset();
}

void HarnessTest::aKilledTestLeavesNothingBehind_data()
{
    // The runner's mode, none for the test alone, and the DISPLAY it is given.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("display");
    QTest::newRow("the test killed") << QString() << QString();
    QTest::newRow("its runner killed, --offscreen") << "--offscreen" << QString();
    QTest::newRow("its runner killed, --display without a DISPLAY") << "--display" << QString();
    QTest::newRow("its runner killed, --display with a DISPLAY") << "--display" << kGivenDisplay;
    QTest::newRow("its runner killed, --own-display") << "--own-display" << QString();
}

void HarnessTest::aKilledTestLeavesNothingBehind()
{
    QFETCH(QString, mode);
    QFETCH(QString, display);
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QStringList command = {QStringLiteral(E2E_HELPERS), dir->path(), QStringLiteral(E2E_DATA "/sync")};
    // The runner's own folders, which it cannot remove when it is killed, go below the test's.
    if (!mode.isEmpty())
        command = throughRunner(dir->path(), mode, display, command);
    Started test(command);
    QVERIFY(test.pid > 0);
    QVERIFY2(test.readUntil("ready", QDeadlineTimer(kReadyMs)), test.output.constData());

    // Every helper is up, the client too.
    const QString client = dir->filePath(QStringLiteral("app/corventa"));
    QMap<pid_t, QString> helpers;
    const QDeadlineTimer started(kReadyMs);
    for (bool clientUp = false; !clientUp; QThread::msleep(100)) {
        QVERIFY2(!started.hasExpired(), "the client did not start");
        helpers = descendants(test.pid);
        for (auto it = helpers.cbegin(); it != helpers.cend(); ++it)
            clientUp = clientUp || link(QStringLiteral("/proc/%1/exe").arg(it.key())) == client;
    }
    const QStringList names = helpers.values();
    qInfo("helpers: %s", qPrintable(names.join(QLatin1Char(' '))));
    for (const char* name : {"Xvfb", "openbox", "dataserver"})
        QVERIFY2(names.contains(QLatin1String(name)), qPrintable(names.join(QLatin1Char(' '))));
    // Only the test writes to its output: a helper that did would keep it open past the test.
    QStringList writers;
    for (auto it = helpers.cbegin(); it != helpers.cend(); ++it) {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(it.key());
        for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            if (it.value() != QLatin1String("e2e_helpers") && link(fds + QLatin1Char('/') + fd) == test.pipeName())
                writers << it.value();
        }
    }
    QVERIFY2(writers.isEmpty(), qPrintable(QStringLiteral("the test's output is open in ") + writers.join(' ')));

    // The small disk is the test's alone: "disk <pid> <path> <mounted, or why not>".
    QList<QByteArray> disk;
    for (const QByteArray& line : test.output.split('\n')) {
        if (line.startsWith("disk\t"))
            disk = line.split('\t');
    }
    const QString diskPath = QString::fromLocal8Bit(disk.value(2));
    const bool mounted = disk.value(3) == "mounted";
    const bool reachesHere = mounted && mountedHere(diskPath);
    const QString ns = link(QStringLiteral("/proc/%1/ns/mnt").arg(disk.value(1).toInt()));
    if (mounted)
        QVERIFY2(inNamespace(ns).contains(QString::number(disk.value(1).toInt())), qPrintable(ns));
    else
        qInfo("no small disk here: %s", disk.value(3).constData());

    QCOMPARE(::kill(test.pid, SIGKILL), 0);
    QCOMPARE(::waitpid(test.pid, nullptr, 0), test.pid);
    test.pid = -1;
    const bool closed = test.readToEnd(QDeadlineTimer(kGoneMs));
    QStringList left;
    for (const QDeadlineTimer gone(kGoneMs);; QThread::msleep(50)) {
        left.clear();
        for (auto it = helpers.cbegin(); it != helpers.cend(); ++it) {
            if (alive(it.key()))
                left << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
        }
        if (left.isEmpty() || gone.hasExpired())
            break;
    }

    QVERIFY2(!reachesHere, "the test's mount reached the system's mounts");
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left behind: ") + left.join(QStringLiteral(", "))));
    QVERIFY2(closed, "the output pipe is still held open");
    if (mounted) {
        QVERIFY(!ns.isEmpty());
        QVERIFY2(inNamespace(ns).isEmpty(), qPrintable(QStringLiteral("its mounts are held by ") + inNamespace(ns).join(' ')));
    }
    // The next runner removes what the killed one could not.
    if (!mode.isEmpty()) {
        QVERIFY(runNextRunner(dir->path()));
        QVERIFY2(runnerFolders(dir->path()).isEmpty(), qPrintable(runnerFolders(dir->path()).join(' ')));
    }
}

void HarnessTest::theRunnersFoldersGoHoweverItEnds_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("display");
    // The test's last words, and the runner's status when it ends by itself.
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("exitCode");
    // Killed from outside: the runner alone, or with everything below it, as CTest ends a test
    // at its time-out.
    QTest::addColumn<QString>("killed");
    struct Mode
    {
        const char* name;
        QString mode;
        QString display;
    };
    const Mode modes[] = {{"--offscreen", "--offscreen", QString()},
                          {"--display without a DISPLAY", "--display", QString()},
                          {"--display with a DISPLAY", "--display", kGivenDisplay},
                          {"--own-display", "--own-display", QString()}};
    for (const Mode& m : modes) {
        QTest::addRow("%s, passed", m.name) << m.mode << m.display << "exit 0" << 0 << QString();
        QTest::addRow("%s, failed", m.name) << m.mode << m.display << "exit 3" << 3 << QString();
        QTest::addRow("%s, the test killed", m.name) << m.mode << m.display << "kill -KILL $$" << 128 + SIGKILL << QString();
        QTest::addRow("%s, the runner killed", m.name) << m.mode << m.display << "exec sleep 100000" << 0 << "runner";
        QTest::addRow("%s, the runner and its test killed", m.name)
            << m.mode << m.display << "exec sleep 100000" << 0 << "all";
    }
}

void HarnessTest::theRunnersFoldersGoHoweverItEnds()
{
    QFETCH(QString, mode);
    QFETCH(QString, display);
    QFETCH(QString, ending);
    QFETCH(int, exitCode);
    QFETCH(QString, killed);
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    Started runner(throughRunner(dir->path(), mode, display,
                                 {QStringLiteral("sh"), QStringLiteral("-c"),
                                  // The test ends its own way once the folder it made was seen.
                                  QStringLiteral("echo \"$CORVENTA_TEST_TMP\"; echo \"$DISPLAY\"; own=$(mktemp -d); "
                                                 "echo \"$own\"; while [ ! -e \"$own/seen\" ]; do sleep 0.05; done; ")
                                      + ending}));
    QVERIFY(runner.pid > 0);
    QVERIFY2(runner.readLines(3, QDeadlineTimer(kReadyMs)), runner.output.constData());
    const QList<QByteArray> lines = runner.output.split('\n');
    const QString folder = QString::fromLocal8Bit(lines.value(0));
    QVERIFY2(folder.startsWith(dir->path() + QStringLiteral("/corventa-test.")), runner.output.constData());
    // A temporary folder that the test makes and does not remove.
    const QString testsOwn = QString::fromLocal8Bit(lines.value(2));
    QVERIFY2(QFileInfo(testsOwn).isDir(), runner.output.constData());
    // The test has an X server in every mode but the offscreen one: the one given, or its own.
    const QByteArray testDisplay = lines.value(1);
    if (mode == "--offscreen")
        QCOMPARE(testDisplay, QByteArray());
    else if (!display.isEmpty())
        QCOMPARE(testDisplay, display.toLocal8Bit());
    else
        QVERIFY2(testDisplay.startsWith(':'), testDisplay.constData());
    QVERIFY(QFile(testsOwn + QStringLiteral("/seen")).open(QIODevice::WriteOnly));

    if (!killed.isEmpty()) {
        // While anything of it lives, its folder is its own: the next runner leaves it.
        QVERIFY(runNextRunner(dir->path()));
        QVERIFY2(QFileInfo::exists(folder + QStringLiteral("/home")), qPrintable(folder));
        const QMap<pid_t, QString> below = descendants(runner.pid);
        QVERIFY2(!below.isEmpty(), "the test is not below its runner");
        QCOMPARE(::kill(runner.pid, SIGKILL), 0);
        if (killed == "all") {
            for (pid_t pid : below.keys())
                ::kill(pid, SIGKILL);
        }
        QCOMPARE(::waitpid(runner.pid, nullptr, 0), runner.pid);
        runner.pid = -1;
        // Nothing holds the output once the runner is gone, and nothing of it is left.
        QVERIFY2(runner.readToEnd(QDeadlineTimer(kGoneMs)), "the output pipe is still held open");
        QStringList left;
        for (const QDeadlineTimer gone(kGoneMs);; QThread::msleep(50)) {
            left.clear();
            for (auto it = below.cbegin(); it != below.cend(); ++it) {
                if (alive(it.key()))
                    left << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
            }
            if (left.isEmpty() || gone.hasExpired())
                break;
        }
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left behind: ") + left.join(QStringLiteral(", "))));
        // The next runner removes the folders of the one that is gone.
        QVERIFY(runNextRunner(dir->path()));
    } else {
        int status = 0;
        QCOMPARE(::waitpid(runner.pid, &status, 0), runner.pid);
        runner.pid = -1;
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), exitCode);
        QVERIFY2(runner.readToEnd(QDeadlineTimer(kGoneMs)), "the output pipe is still held open");
    }
    QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
    QVERIFY2(!QFileInfo::exists(testsOwn), qPrintable(testsOwn));
    QVERIFY2(runnerFolders(dir->path()).isEmpty(), qPrintable(runnerFolders(dir->path()).join(' ')));
}

QTEST_GUILESS_MAIN(HarnessTest)
#include "tst_e2e_harness.moc"
