#pragma once

#include "heldfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace QtUI {

// The record of a run in progress, kept on disk beside the output so that a run which ends with
// the process (a fatal signal, the driver's exit, the out-of-memory killer's kill) is still known
// at the next start: the run's start, its configuration names, each test's stages as they start
// and end, and each result once it is taken. Held by its client's lock while the client runs;
// a record that no running client holds is one whose run ended with its process.
class RunJournal
{
public:
    // What a run that ended with its process left behind.
    struct Lost
    {
        QString path;
        QDateTime start;
        QByteArray configurations;
        std::map<std::string, std::string> results; // by test id, as they were taken
        std::string test;  // the test in progress when the process ended; empty if none
        std::string stage; // its last stage: "loading", "warm-up", "run", "checks", "result"
    };

    RunJournal() = default;
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    // Starts the record of a run in dir; false with the reason when it cannot be written, and
    // the run goes on without it.
    bool begin(const QString& dir, const QDateTime& start, const QByteArray& configurations, QString& reason);
    bool isOpen() const { return file.isOpen(); }
    // A stage of a test begins.
    void mark(const std::string& testId, const char* stage);
    void result(const std::string& testId, const std::string& json);
    // The run is over, stored or not: its record goes.
    void end();

    // The records of dir that no running client holds, read and removed.
    static std::vector<Lost> takeLost(const QString& dir);

    // "test 'id' (stage)" of the test marked last, for the last line a fatal signal writes; safe
    // to read from a signal handler.
    static const char* currentTestText();

private:
    void append(const QByteArray& line);

    HeldFile file;
};

} // namespace QtUI
