// The application log: file name, line format, home folder hiding, echo, concurrent lines and
// the removal of the log files at exit.

#include "filecallhook.h"
#include "logger.h"
#include "resourcehandler.h"
#include "streamcapture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using QtUI::Logger;
using testsupport::FileCall;

namespace {

QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Captures what the process writes to standard output while it lives.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_saved = dup(fileno(stdout));
        m_file = std::tmpfile();
        dup2(fileno(m_file), fileno(stdout));
    }
    QByteArray finish()
    {
        std::fflush(stdout);
        dup2(m_saved, fileno(stdout));
        close(m_saved);
        std::rewind(m_file);
        QByteArray out;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            out.append(buffer, int(n));
        std::fclose(m_file);
        return out;
    }

private:
    int m_saved = -1;
    FILE* m_file = nullptr;
};

const QRegularExpression kLine(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] (.*)$"));

}  // namespace

class TestLogger : public QObject
{
    Q_OBJECT
private slots:
    void fileNameAndLineFormat();
    void homeFolderIsHidden();
    void echoGoesToStandardOutput();
    void destructorRemovesLogFiles_data();
    void destructorRemovesLogFiles();
    void logsOfOtherRunningClientsStay();
    void anotherClientsExitAtAnyMoment_data();
    void anotherClientsExitAtAnyMoment();
    void concurrentLinesStayWhole();
    void unusableFolderIsReported();
    void noLineGoesThroughALink_data();
    void noLineGoesThroughALink();
    void processWideLoggerAtExit_data();
    void processWideLoggerAtExit();
};

void TestLogger::fileNameAndLineFormat()
{
    QTemporaryDir root;
    const QString logDir = root.filePath("not/yet/there");
    const QDateTime before = QDateTime::currentDateTime();
    {
        Logger logger(logDir);
        logger.write("first", false);
        logger.write("second\nline", false);
        const QString path = logger.logFilePath();
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(logDir).absoluteFilePath());
        // yyyyddMMhhmmss: the day comes before the month.
        const QString name = QFileInfo(path).completeBaseName();
        QCOMPARE(name.size(), 14);
        // In ASCII digits, also under a locale with digits of its own (the run under fa_IR).
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{14}$")).match(name).hasMatch(), qPrintable(name));
        const QDateTime stamp = QDateTime::fromString(name, "yyyyddMMhhmmss");
        QVERIFY(stamp.isValid());
        QVERIFY(qAbs(stamp.secsTo(before)) <= 2);
        QCOMPARE(QFileInfo(path).suffix(), QStringLiteral("log"));

        const QStringList lines = readLines(path);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(kLine.match(lines[0]).captured(1), QStringLiteral("first"));
        QCOMPARE(kLine.match(lines[1]).captured(1), QStringLiteral("second"));
        QCOMPARE(lines[2], QStringLiteral("line"));
        QCOMPARE(logger.logFilePath(), path);  // the name is kept for the whole process
    }
}

void TestLogger::homeFolderIsHidden()
{
    QTemporaryDir root;
    Logger logger(root.path());
    const QString home = QDir::homePath();
    logger.write(home + "/x.json and " + home + "/y", false);
    const QStringList lines = readLines(logger.logFilePath());
    QCOMPARE(lines.size(), 1);
    QCOMPARE(kLine.match(lines[0]).captured(1), QStringLiteral("~/x.json and ~/y"));
}

void TestLogger::echoGoesToStandardOutput()
{
    QTemporaryDir root;
    Logger logger(root.path());
    StdoutCapture capture;
    logger.write("shown", true);
    logger.write("quiet", false);
    const QByteArray out = capture.finish();
    QCOMPARE(out, QByteArray("shown\n"));
    QCOMPARE(readLines(logger.logFilePath()).size(), 2);
}

void TestLogger::destructorRemovesLogFiles_data()
{
    QTest::addColumn<bool>("linkedFolder");  // the log folder is a link to a folder of the user's
    QTest::newRow("a folder") << false;
    QTest::newRow("a link to a folder of the user's") << true;
}

void TestLogger::destructorRemovesLogFiles()
{
    QFETCH(bool, linkedFolder);
    QTemporaryDir root;
    const QDir dir(root.filePath("logs"));
    const QDir user(root.filePath("user"));
    QVERIFY(QDir().mkpath(user.path()));
    if (linkedFolder)
        QVERIFY(QFile::link(user.path(), dir.path()));
    else
        QVERIFY(QDir().mkpath(dir.path()));
    for (const char* name : {"20201201120000.log", "crash.plist", "keep.txt"}) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(name) > 0);
    }
    // A link among the logs to a file of the user's.
    QFile mine(user.filePath("mine.log"));
    QVERIFY(mine.open(QIODevice::WriteOnly) && mine.write("mine") == 4);
    mine.close();
    if (!linkedFolder)
        QVERIFY(QFile::link(mine.fileName(), dir.filePath("linked.log")));
    {
        Logger logger(dir.path());
        logger.write("line", false);
        QVERIFY(QFile::exists(logger.logFilePath()));
    }
    const QStringList left = linkedFolder ? QStringList{"20201201120000.log", "crash.plist", "keep.txt", "mine.log"}
                                          : QStringList{"keep.txt"};
    QCOMPARE(dir.entryList(QDir::Files, QDir::Name), left);
    QCOMPARE(user.entryList(QDir::Files, QDir::Name).contains("mine.log"), true);
    mine.open(QIODevice::ReadOnly);
    QCOMPARE(mine.readAll(), QByteArray("mine"));
}

// Two clients on one log folder, started in the same second or not: each writes a log of its
// own, and the first one's exit leaves the log of the one still running (and removes one that
// no running client holds, as a crashed run leaves it).
void TestLogger::logsOfOtherRunningClientsStay()
{
    QTemporaryDir root;
    const QDir dir(root.filePath("logs"));
    QVERIFY(QDir().mkpath(dir.path()));
    QFile crashed(dir.filePath("20201201120000.log"));
    QVERIFY(crashed.open(QIODevice::WriteOnly) && crashed.write("old") == 3);
    crashed.close();

    auto first = std::make_unique<Logger>(dir.path());
    auto second = std::make_unique<Logger>(dir.path());
    first->write("first", false);
    second->write("second", false);
    const QString firstLog = first->logFilePath(), secondLog = second->logFilePath();
    QVERIFY(firstLog != secondLog);
    QCOMPARE(readLines(firstLog).size(), 1);
    QVERIFY(readLines(firstLog).at(0).endsWith("] first"));
    QCOMPARE(readLines(secondLog).size(), 1);
    QVERIFY(readLines(secondLog).at(0).endsWith("] second"));

    first.reset();
    QVERIFY(!QFile::exists(firstLog));
    QVERIFY(!crashed.exists());
    QVERIFY2(QFile::exists(secondLog), "the running client's log was removed");
    second->write("still", false);
    QCOMPARE(readLines(secondLog).size(), 2);
    second.reset();
    QCOMPARE(dir.entryList(QDir::Files), QStringList());
}

// The moment of a client's start (or of its taking a log a client left behind) at which another
// client's exit removes the logs that no client holds.
enum class ExitMoment {
    BetweenTheOpenOfTheLogAndItsLock,
    BetweenTheTestOfALeftLogAndItsRemoval,
};
Q_DECLARE_METATYPE(ExitMoment)

void TestLogger::anotherClientsExitAtAnyMoment_data()
{
    QTest::addColumn<ExitMoment>("moment");
    QTest::newRow("between the open of the log and its lock") << ExitMoment::BetweenTheOpenOfTheLogAndItsLock;
    QTest::newRow("between the test of a log left behind and its removal")
        << ExitMoment::BetweenTheTestOfALeftLogAndItsRemoval;
}

// Every line of a running client reaches a log on the disk, whenever another client on the same
// folder exits: a log that a client holds is never removed, nor a file it is about to hold.
void TestLogger::anotherClientsExitAtAnyMoment()
{
    QFETCH(ExitMoment, moment);
    QTemporaryDir root;
    const QDir dir(root.filePath("logs"));
    QVERIFY(QDir().mkpath(dir.path()));
    auto exiting = std::make_unique<Logger>(dir.path());
    exiting->write("exiting", false);
    bool exited = false;

    if (moment == ExitMoment::BetweenTheOpenOfTheLogAndItsLock) {
        Logger starting(dir.path());
        {
            // The other client exits when this one has opened its log, before it locks it.
            const testsupport::ScopedFileCallHook hook([&](FileCall call, const QByteArray& path) {
                if (call == FileCall::Lock && path.endsWith(".log") && !exited) {
                    exited = true;
                    exiting.reset();
                }
            });
            starting.write("first", false);
        }
        QVERIFY(exited);
        starting.write("second", false);
        const QStringList lines = readLines(starting.logFilePath());
        QCOMPARE(dir.entryList(QDir::Files), QStringList{QFileInfo(starting.logFilePath()).fileName()});
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith("] first") && lines.at(1).endsWith("] second"));
        return;
    }

    // A log that a client which ended left behind, which a client of the same second takes (as
    // the client does: open, lock, then the name still names the file locked) when the exit has
    // found it held by no one and is about to remove it.
    const QString left = dir.filePath("20201201120000.log");
    QFile crashed(left);
    QVERIFY(crashed.open(QIODevice::WriteOnly) && crashed.write("old\n") == 4);
    crashed.close();
    int taker = -1;
    {
        const testsupport::ScopedFileCallHook hook([&](FileCall call, const QByteArray& path) {
            if (call != FileCall::Unlink || path != QFile::encodeName(left) || exited)
                return;
            exited = true;
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
            struct stat opened, named;
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0
                && ::lstat(path.constData(), &named) == 0 && opened.st_ino == named.st_ino)
                taker = fd;
            else if (fd >= 0)
                ::close(fd);
        });
        exiting.reset();
    }
    QVERIFY(exited);
    // The client that took it writes on into a log on the disk.
    if (taker >= 0) {
        struct stat opened, named;
        const bool kept = ::fstat(taker, &opened) == 0 && ::lstat(QFile::encodeName(left).constData(), &named) == 0
                          && opened.st_ino == named.st_ino;
        ::close(taker);
        QVERIFY2(kept, "the log that a running client took was removed");
    }
}

void TestLogger::concurrentLinesStayWhole()
{
    // The process-wide logger, from several threads at once.
    const int threads = 8, perThread = 200;
    QList<QThread*> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([t] {
            for (int i = 0; i < perThread; ++i)
                Logger::log(QStringLiteral("[Worker%1]: message %2 %3").arg(t).arg(i).arg(QString(40, 'x')).toStdString(),
                            false);
        });
    }
    for (QThread* w : workers)
        w->start();
    for (QThread* w : workers) {
        QVERIFY(w->wait(60000));
        delete w;
    }
    const QString path = Logger::currentLogFile();
    QVERIFY(path.startsWith(QtUI::ResourceHandler::instance()->logPath()));
    const QStringList lines = readLines(path);
    QCOMPARE(lines.size(), threads * perThread);
    const QRegularExpression whole(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] \\[Worker\\d\\]: message \\d+ x{40}$"));
    for (const QString& line : lines)
        QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
}

void TestLogger::unusableFolderIsReported()
{
    QTemporaryDir root;
    QFile blocker(root.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Logger logger(root.filePath("file/logs"));
    StreamCapture capture(stderr);
    logger.write("lost", false);
    const QString err = QString::fromUtf8(capture.finish());
    const QRegularExpression expected(
        QStringLiteral("^\\[Logger\\]: Cannot create log path\\.\n\\[Logger\\]: .+: \"%1\"\n$")
            .arg(QRegularExpression::escape(logger.logFilePath())));
    QVERIFY2(expected.match(err).hasMatch(), qPrintable(err));
}

void TestLogger::noLineGoesThroughALink_data()
{
    QTest::addColumn<QString>("planted");  // when the link to a file of the user's comes
    QTest::addColumn<int>("kept");         // lines in the client's own log at the end; -1: it has none

    QTest::newRow("in the log's place after the claim, the log moved away") << "moved" << 3;
    QTest::newRow("in the log's place after the log was removed") << "removed" << -1;
    QTest::newRow("in place of every name of the second before the first line") << "before" << -1;
}

void TestLogger::noLineGoesThroughALink()
{
    QFETCH(QString, planted);
    QFETCH(int, kept);
    QTemporaryDir root;
    const QDir dir(root.filePath("logs"));
    QVERIFY(QDir().mkpath(dir.path()));
    const QString user = root.filePath("user.txt");
    QFile file(user);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("the user's\n") == 11);
    file.close();

    auto logger = std::make_unique<Logger>(dir.path());
    StreamCapture capture(stderr);
    if (planted == "before") {
        // Every name the first line may take, in this second and the next ones.
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = 0; second < 3; ++second) {
            const QString stem = dir.filePath(now.addSecs(second).toString("yyyyddMMhhmmss"));
            for (int n = 1; n <= 100; ++n)
                QVERIFY(QFile::link(user, n == 1 ? stem + ".log" : stem + QString("-%1.log").arg(n)));
        }
    }
    logger->write("first", false);
    const QString path = logger->logFilePath();
    if (planted == "moved")
        QVERIFY(QFile::rename(path, path + ".moved"));
    if (planted == "removed")
        QVERIFY(QFile::remove(path));
    if (planted != "before")
        QVERIFY(QFile::link(user, path));
    logger->write("second", false);
    logger->write("third", false);
    const QString err = QString::fromUtf8(capture.finish());

    QCOMPARE(QFileInfo(path).symLinkTarget(), user);
    QCOMPARE(readLines(user), QStringList{"the user's"});
    if (kept >= 0)
        QCOMPARE(readLines(path + ".moved").size(), kept);
    if (planted == "before")
        QVERIFY2(err.count(path) == 3, qPrintable(err));  // each line lost, and told
    logger.reset();
    QCOMPARE(readLines(user), QStringList{"the user's"});
}

void TestLogger::processWideLoggerAtExit_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<bool>("written");
    QTest::newRow("names set") << "--child-names" << QByteArray() << true;
    QTest::newRow("names missing")
        << "--child-no-names"
        << QByteArray("[Logger]: Application name and organization must be set for proper logging or chrash report.\n")
        << false;
}

// A process of its own logs one line through the process-wide logger and ends normally: every
// log file of its folder is gone afterwards, one left by an earlier crashed run too, and a line
// logged after the logger is gone goes nowhere.
void TestLogger::processWideLoggerAtExit()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, err);
    QFETCH(bool, written);
    QTemporaryDir data;
    const QString logDir = data.filePath("NorvaneLtd/Corventa/logs");
    QVERIFY(QDir().mkpath(logDir));
    for (const char* name : {"20201201120000.log", "crash.plist", "keep.txt"}) {
        QFile f(QDir(logDir).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {mode});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardError(), err);

    const QStringList out = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(out.size(), 2);
    QCOMPARE(out[0], QStringLiteral("hello"));  // the echo
    const QString file = out[1].section(' ', 1);
    QCOMPARE(out[1].section(' ', 0, 0), written ? QStringLiteral("1") : QStringLiteral("0"));
    if (written) {
        QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(logDir).absoluteFilePath());
        QVERIFY(!QFile::exists(file));
        QCOMPARE(QDir(logDir).entryList(QDir::Files), QStringList{"keep.txt"});
    } else {
        QVERIFY(file.isEmpty());
        QCOMPARE(QDir(logDir).entryList(QDir::Files).size(), 3);
    }
}

// The child of processWideLoggerAtExit: one echoed line, then whether a log file was written
// and its path; one more line at the very end of the process.
static int childMain(int argc, char** argv, bool names)
{
    QCoreApplication app(argc, argv);
    if (names) {
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
    }
    // Runs after the logger is gone (exit handlers run in reverse order): the late line is
    // dropped, never written through a deleted logger.
    std::atexit([] { Logger::log("after the end", true); });
    Logger::log("hello", true);
    const QString file = Logger::currentLogFile();
    std::printf("%d %s\n", !file.isEmpty() && QFile::exists(file) ? 1 : 0, file.toLocal8Bit().constData());
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--child-names") == 0 || std::strcmp(argv[1], "--child-no-names") == 0))
        return childMain(argc, argv, std::strcmp(argv[1], "--child-names") == 0);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("NorvaneLtd");
    QCoreApplication::setApplicationName("Corventa");
    TestLogger test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logger.moc"
