/*
 * Registers itself with the default logger for as long as the object lives and stores each message
 * as a level and text pair until take() collects them. A mutex guards the list, so messages may
 * arrive from other threads.
 */
#pragma once

// Collects what the libraries log through ng::log while a test runs.

#include <ng/log.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class LogCapture : public ng::log::Sink
{
public:
    LogCapture() { ng::log::defaultLogger()->addSink(this); }
    ~LogCapture() override { ng::log::defaultLogger()->removeSink(this); }

    void write(const ng::log::Message& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Building a std::string from a null pointer is undefined, so a null text is stored as "".
        m_lines.emplace_back(message.level, message.text ? message.text : "");
    }

    std::vector<std::pair<int, std::string>> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::pair<int, std::string>> lines;
        // Swapping under the lock empties the list, so a message is handed out once.
        lines.swap(m_lines);
        return lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_lines;
};
