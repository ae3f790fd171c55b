#include "logger.h"

#include "heldfile.h"
#include "resourcehandler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace QtUI {
namespace {

// Never destroyed, so calls during the exit sequence find it; guards the lines of all
// threads and the logger's lifetime.
struct LoggerState
{
    std::mutex mutex;
    Logger* logger = nullptr;
    bool deleted = false;
};

LoggerState& state()
{
    static LoggerState* s = new LoggerState;
    return *s;
}

// How many clients that started in the same second get a log of their own.
constexpr int kMaxLogNames = 100;

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path));
}

void deleteLogger()
{
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    delete s.logger;
    s.logger = nullptr;
    s.deleted = true;
}

}  // namespace

Logger::Logger()
{
    if (QCoreApplication::applicationName().isEmpty() || QCoreApplication::organizationName().isEmpty()) {
        std::fprintf(stderr, "[Logger]: Application name and organization must be set for proper logging or chrash report.\n");
        return;
    }
    m_logDir = ResourceHandler::instance()->logPath();
}

Logger::Logger(const QString& logDir) : m_logDir(logDir) {}

Logger::~Logger()
{
    if (m_logDir.isEmpty() || !QDir(m_logDir).exists()) {
        closeClaim();
        return;
    }
    // A log folder that is a link leads to a folder of the user's: only this log is the
    // client's there. A link among the logs is removed itself, never what it points at.
    if (QFileInfo(m_logDir).isSymLink()) {
        removeOwnLog();
        return;
    }
    QDir dir(m_logDir);
    const QStringList files =
        dir.entryList({QStringLiteral("*.plist"), QStringLiteral("*.log")}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    // Another client running on the same folder keeps its log until it ends itself: each client
    // keeps its own log locked for as long as it runs. This client's own goes first, while it is
    // still held, then every one that no running client holds.
    removeOwnLog();
    for (const QString& name : files) {
        const QString path = dir.filePath(name);
        if (QFileInfo(path).isSymLink())
            QFile::remove(path);
        else
            HeldFile::removeIfUnheld(path);
    }
}

void Logger::removeOwnLog()
{
    // The claimed log is removed while it is held and still has its name (never a file that took
    // the name since); one written by its name, without a claim, by its name.
    if (m_lockFd >= 0) {
        if (HeldFile::isNamedBy(m_lockFd, m_logFilePath))
            ::unlink(nativePath(m_logFilePath).constData());
    } else if (!m_logFilePath.isEmpty()) {
        QFile::remove(m_logFilePath);
    }
    closeClaim();
}

void Logger::closeClaim()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

void Logger::claimLogFile(const QString& stem)
{
    // The log is held locked for as long as this client runs, so that another client on the
    // same folder neither removes it at its exit nor writes into it when both start in the
    // same second (the next name is taken then).
    // Another client's exit may remove the file between its open and its lock (it removes every
    // log that no client holds): a name that no longer names the file locked is opened again.
    int reopens = kMaxLogNames;
    for (int n = 1; n <= kMaxLogNames;) {
        const QString path = n == 1 ? stem + QStringLiteral(".log") : stem + QStringLiteral("-%1.log").arg(n);
        const int fd = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == ELOOP) {
            ++n; // a link in the log's place: a line is never written through it
            continue;
        }
        if (fd < 0)
            return; // written as before; the open of the line says why
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (HeldFile::isNamedBy(fd, path)) {
                m_logFilePath = path;
                m_lockFd = fd;
                return;
            }
            ::close(fd);
            if (reopens-- > 0)
                continue;
            return;
        }
        const int error = errno;
        ::close(fd);
        // A file system without locks: this name is written by its name, as before.
        if (error != EWOULDBLOCK) {
            m_logFilePath = path;
            return;
        }
        ++n;
    }
}

void Logger::log(const std::string& message, bool echo)
{
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.deleted)
        return;
    if (!s.logger) {
        s.logger = new Logger;
        // A worker thread may log first; the logger belongs with the application object.
        if (QCoreApplication* app = QCoreApplication::instance())
            s.logger->moveToThread(app->thread());
        std::atexit(deleteLogger);
    }
    s.logger->write(QString::fromStdString(message), echo);
}

QString Logger::currentLogFile()
{
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.logger ? s.logger->m_logFilePath : QString();
}

int Logger::duplicateLogDescriptor()
{
    LoggerState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.logger || s.logger->m_lockFd < 0)
        return -1;
    return ::fcntl(s.logger->m_lockFd, F_DUPFD_CLOEXEC, 0);
}

QString Logger::logFilePath() const
{
    return m_logFilePath;
}

void Logger::write(const QString& message, bool echo)
{
    const QString text = ResourceHandler::hideHomePath(message);
    if (echo) {
        const QByteArray bytes = text.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (m_logDir.isEmpty()) {
        // Without a log directory there is no file to write to; the echo above is all.
        return;
    }
    if (m_logFilePath.isEmpty()) {
        const QString stem = m_logDir + QLatin1Char('/') + QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyddMMhhmmss"));
        m_logFilePath = stem + QStringLiteral(".log");
        if (!QDir().mkpath(m_logDir))
            std::fprintf(stderr, "[Logger]: Cannot create log path.\n");
        else
            claimLogFile(stem);
    }
    // Every line goes through the descriptor of the claimed log, so that a link put in its place
    // later is never written through; without a claim each line opens the path, never through a
    // link and never waiting on a FIFO.
    const bool claimed = m_lockFd >= 0;
    const int fd = claimed ? m_lockFd
                           : ::open(nativePath(m_logFilePath).constData(),
                                    O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "[Logger]: %s: \"%s\"\n", qt_error_string(errno).toLocal8Bit().constData(),
                     m_logFilePath.toLocal8Bit().constData());
        return;
    }
    // One write per line, so that the lines of several clients or threads stay whole.
    const QByteArray line = (QLatin1Char('[') + QLocale::c().toString(QTime::currentTime(), QStringLiteral("hh:mm:ss"))
                             + QStringLiteral("] ") + text + QLatin1Char('\n'))
                                .toLocal8Bit();
    if (const int error = writeAll(fd, line))
        std::fprintf(stderr, "[Logger]: %s: \"%s\"\n", qt_error_string(error).toLocal8Bit().constData(),
                     m_logFilePath.toLocal8Bit().constData());
    if (!claimed)
        ::close(fd);
}

}  // namespace QtUI
