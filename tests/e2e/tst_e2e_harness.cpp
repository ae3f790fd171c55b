// What a whole-program test leaves when it dies: a test (e2e_helpers, the support code's helpers
// all started) is killed, alone or with its runner, and nothing of it may stay behind: no
// helper process, no writer of the output pipe that CTest reads to its end, no mount. And the
// runner removes its folders however its test ends.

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
    void theRunnerRemovesItsFoldersHoweverItsTestEnds_data();
    void theRunnerRemovesItsFoldersHoweverItsTestEnds();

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
    QTest::addColumn<bool>("throughRunner");
    QTest::newRow("the test killed") << false;
    QTest::newRow("its runner killed") << true;
}

void HarnessTest::aKilledTestLeavesNothingBehind()
{
    QFETCH(bool, throughRunner);
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QStringList command = {QStringLiteral(E2E_HELPERS), dir->path(), QStringLiteral(E2E_DATA "/sync")};
    // The runner's own folders, which it cannot remove when it is killed, go below the test's.
    if (throughRunner)
        command = QStringList{QStringLiteral("env"), QStringLiteral("TMPDIR=") + dir->path(), QStringLiteral("bash"),
                              QStringLiteral(E2E_RUN_TEST), QStringLiteral("--offscreen"), QStringLiteral("--")}
                  + command;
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
}

void HarnessTest::theRunnerRemovesItsFoldersHoweverItsTestEnds_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("exitCode");
    for (const QString mode : {"--offscreen", "--own-display"}) {
        QTest::addRow("%s, passed", qPrintable(mode)) << mode << "exit 0" << 0;
        QTest::addRow("%s, failed", qPrintable(mode)) << mode << "exit 3" << 3;
        QTest::addRow("%s, killed", qPrintable(mode)) << mode << "kill -KILL $$" << 128 + SIGKILL;
    }
}

void HarnessTest::theRunnerRemovesItsFoldersHoweverItsTestEnds()
{
    QFETCH(QString, mode);
    QFETCH(QString, ending);
    QFETCH(int, exitCode);
    QProcess runner;
    runner.start(QStringLiteral("bash"), {QStringLiteral(E2E_RUN_TEST), mode, QStringLiteral("--"), QStringLiteral("sh"),
                                          QStringLiteral("-c"), QStringLiteral("echo \"$CORVENTA_TEST_TMP\"; ") + ending});
    QVERIFY(runner.waitForFinished(120000));
    const QString folder = QString::fromLocal8Bit(runner.readAllStandardOutput()).trimmed();
    QVERIFY2(folder.contains(QStringLiteral("corventa-test.")), qPrintable(folder + runner.readAllStandardError()));
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), exitCode);
    QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
}

QTEST_GUILESS_MAIN(HarnessTest)
#include "tst_e2e_harness.moc"
