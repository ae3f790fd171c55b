#pragma once

#include <QObject>
#include <QString>

#include <string>

namespace QtUI {

// The application log: one file per process in the log directory, named by the time of its
// first line, one line per message. Each line is written at once, so everything logged before a
// crash is on disk, through the descriptor of the log the client claimed at its first line. A normal exit removes the log files, but for
// those of other clients that still run on the same folder.
class Logger : public QObject
{
    Q_OBJECT
public:
    // Writes one line through the process-wide logger, creating it on first use. Safe from
    // any thread; calls after the logger has been deleted at exit are dropped.
    static void log(const std::string& message, bool echo);
    // The file of the process-wide logger; empty until its first line.
    static QString currentLogFile();
    // A descriptor of its own on the log file of the process-wide logger, open until the process
    // ends (a fatal signal's last line goes through it); -1 before its first line.
    static int duplicateLogDescriptor();

    // A logger writing into logDir (the process-wide one takes the resource handler's).
    explicit Logger(const QString& logDir);
    ~Logger() override;

    void write(const QString& message, bool echo);
    QString logDir() const { return m_logDir; }
    QString logFilePath() const;

private:
    Logger();
    void claimLogFile(const QString& stem);
    void removeOwnLog();
    void closeClaim();

    QString m_logDir;
    QString m_logFilePath;
    int m_lockFd = -1; // held locked while the client runs
};

}  // namespace QtUI
