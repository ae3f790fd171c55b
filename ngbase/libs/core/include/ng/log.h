#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace ng {
namespace log {

enum Level { ANY = 0, TRACE = 1, DEBUG = 2, INFO = 3, WARN = 4, ERROR = 5, FATAL = 6, NONE = 7 };

// "ANY", "TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL", "NONE"; "UNKNW" otherwise.
const char* levelName(int level);

// One message on its way to the sinks. The text is the caller's (a null text reads as "").
class Message {
public:
    Message(const char* text, int level);
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // "[" + level name + "]: " + text, made on the first call and shared by all sinks.
    const std::string& formatted() const;

    const char* text;
    int level;

private:
    mutable std::string m_formatted;
    mutable bool m_formattedMade = false;
};

class Sink {
public:
    explicit Sink(int level = ANY) : level(level) {}
    virtual ~Sink();
    // Called under the logger's mutex; must not log through the same logger.
    virtual void write(const Message& message) = 0;

    int level; // the lowest level this sink writes
};

class Logger {
public:
    Logger() = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The sink is not owned; it must outlive its membership. Both take the mutex, so they are
    // safe while other threads write (but not from inside a sink's write).
    void addSink(Sink* sink);
    bool removeSink(Sink* sink);

    std::vector<Sink*> sinks;
    std::mutex mutex;
};

// Writes one message to every sink of the logger whose level is at most level; without a
// logger or sinks the formatted text goes to standard output. A throwing sink ends the write
// and its exception propagates (the mutex is released).
void write(Logger* logger, int level, const char* text);
void write(Logger* logger, int level, const std::string& text);

// The process-wide logger with one printing sink of level ANY; it stays usable until the
// process ends (it is never destroyed).
Logger* defaultLogger();

} // namespace log

// Prints the formatted text and a line break to standard output and flushes it.
class LogSinkPrintf : public log::Sink {
public:
    explicit LogSinkPrintf(int level = log::ANY) : log::Sink(level) {}
    void write(const log::Message& message) override;
};

} // namespace ng
