#include "logger.h"

#include "resourcehandler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <mutex>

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
    if (m_logDir.isEmpty() || !QDir(m_logDir).exists())
        return;
    // A log folder that is a link leads to a folder of the user's: only this log is the
    // client's there. A link among the logs is removed itself, never what it points at.
    if (QFileInfo(m_logDir).isSymLink()) {
        if (!m_logFilePath.isEmpty())
            QFile::remove(m_logFilePath);
        return;
    }
    QDir dir(m_logDir);
    const QStringList files =
        dir.entryList({QStringLiteral("*.plist"), QStringLiteral("*.log")}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : files)
        QFile::remove(dir.filePath(name));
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
        m_logFilePath = m_logDir + QLatin1Char('/')
                        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyddMMhhmmss"))
                        + QStringLiteral(".log");
        if (!QDir().mkpath(m_logDir))
            std::fprintf(stderr, "[Logger]: Cannot create log path.\n");
    }
    QFile file(QDir::toNativeSeparators(m_logFilePath));
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly | QIODevice::Text)) {
        std::fprintf(stderr, "[Logger]: %s: \"%s\"\n", file.errorString().toLocal8Bit().constData(),
                     m_logFilePath.toLocal8Bit().constData());
        return;
    }
    QTextStream out(&file);
    out << QLatin1Char('[') << QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) << QStringLiteral("] ")
        << text << QLatin1Char('\n');
    out.flush();
    file.close();
}

}  // namespace QtUI
