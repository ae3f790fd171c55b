#include "ng/log.h"

#include <algorithm>
#include <cstdio>

namespace ng {
namespace log {

namespace {

void printLine(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Made on first use and never destroyed, so exit hooks may still log.
std::mutex& fallbackMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// Builds the default logger during static initialisation, before any thread starts.
[[maybe_unused]] const bool defaultLoggerBuilt = defaultLogger() != nullptr;

} // namespace

const char* levelName(int level)
{
    static const char* const names[] = {"ANY", "TRACE", "DEBUG", "INFO ", "WARN ",
                                        "ERROR", "FATAL", "NONE"};
    if (level < ANY || level > NONE)
        return "UNKNW";
    return names[level];
}

Message::Message(const char* text, int level) : text(text ? text : ""), level(level) {}

const std::string& Message::formatted() const
{
    if (!m_formattedMade) {
        m_formatted = "[";
        m_formatted += levelName(level);
        m_formatted += "]: ";
        m_formatted += text;
        m_formattedMade = true;
    }
    return m_formatted;
}

Sink::~Sink() = default;

void Logger::addSink(Sink* sink)
{
    if (!sink)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    sinks.push_back(sink);
}

bool Logger::removeSink(Sink* sink)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = std::find(sinks.begin(), sinks.end(), sink);
    if (it == sinks.end())
        return false;
    sinks.erase(it);
    return true;
}

void write(Logger* logger, int level, const char* text)
{
    const Message message(text, level);
    if (logger) {
        std::unique_lock<std::mutex> lock(logger->mutex);
        if (!logger->sinks.empty()) {
            for (Sink* sink : logger->sinks) {
                if (sink->level <= level)
                    sink->write(message);
            }
            return;
        }
    }
    std::lock_guard<std::mutex> lock(fallbackMutex());
    printLine(message.formatted());
}

void write(Logger* logger, int level, const std::string& text)
{
    write(logger, level, text.c_str());
}

Logger* defaultLogger()
{
    // Intentionally never destroyed: the logger, its mutex and its sink stay usable until the
    // very end of the process.
    static Logger* logger = [] {
        auto* l = new Logger;
        static LogSinkPrintf* sink = new LogSinkPrintf(ANY);
        l->sinks.push_back(sink);
        return l;
    }();
    return logger;
}

} // namespace log

void LogSinkPrintf::write(const log::Message& message)
{
    log::printLine(message.formatted());
}

} // namespace ng
