/*
 * Keeps an on-disk trail of a test run, so that a later start can tell what was finished when the
 * process died. begin, mark and result each append text lines to a held file, and end removes it,
 * so a file left with no holder belongs to a run that never reached end. takeLost parses such
 * leftovers back into Lost entries. Beside the file, mark, result and end also update an in-memory
 * text that a signal handler can read.
 */
#include "runjournal.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QLocale>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace QtUI {

namespace {

const char kPrefix[] = ".run-";
const char kSuffix[] = ".journal";
const char kDateFormat[] = "yyyy-MM-dd_hh-mm-ss";
// A record is a few kilobytes a test; one beyond this is no record of ours.
constexpr qint64 kMaxRecordBytes = qint64(16) << 20;

// Two buffers for the signal handler's text: the one not shown is written, then shown.
constexpr size_t kTextBytes = 256;
char testTexts[2][kTextBytes] = {{0}, {0}};
std::atomic<int> shownText{0};

void showTestText(const std::string& testId, const char* stage)
{
    const int next = 1 - shownText.load();
    std::string text = testId.empty() ? std::string() : "test '" + testId + "' (" + stage + ")";
    // A 300-byte text is cut to 255, which leaves the last byte of the buffer for the terminating
    // zero.
    if (text.size() >= kTextBytes)
        text.resize(kTextBytes - 1);
    std::memcpy(testTexts[next], text.c_str(), text.size() + 1);
    // Stored last, so a handler that interrupts the copy above still reads the previous text
    // whole.
    shownText.store(next);
}

// Each field in base 64, so that no name or result can break a line.
QByteArray field(const QByteArray& bytes)
{
    // The encoding has no spaces or newlines either, so test "t1" at stage "run" becomes "stage
    // dDE= cnVu", which takeLost splits into exactly three words.
    return bytes.toBase64();
}

} // namespace

bool RunJournal::begin(const QString& dir, const QDateTime& start, const QByteArray& configurations, QString& reason)
{
    end();
    if (!file.create(dir, QLatin1String(kPrefix), QLatin1String(kSuffix), reason))
        return false;
    // takeLost parses the start with this same locale and format, so the two must change together;
    // fractions of a second are dropped.
    QByteArray head = "start " + field(QLocale::c().toString(start, QLatin1String(kDateFormat)).toLatin1()) + '\n';
    head += "configurations " + field(configurations) + '\n';
    append(head);
    return true;
}

void RunJournal::mark(const std::string& testId, const char* stage)
{
    showTestText(testId, stage);
    append("stage " + field(QByteArray::fromStdString(testId)) + ' ' + field(QByteArray(stage)) + '\n');
}

void RunJournal::result(const std::string& testId, const std::string& json)
{
    showTestText(std::string(), "");
    append("result " + field(QByteArray::fromStdString(testId)) + ' ' + field(QByteArray::fromStdString(json)) + '\n');
}

void RunJournal::end()
{
    showTestText(std::string(), "");
    if (file.isOpen())
        file.remove();
}

void RunJournal::append(const QByteArray& line)
{
    // With no record open, mark and result still keep the signal handler's text current.
    if (!file.isOpen())
        return;
    // One write per line, at once: what was marked before the process ended is on disk.
    const char* data = line.constData();
    qint64 left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(file.descriptor(), data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

std::vector<RunJournal::Lost> RunJournal::takeLost(const QString& dir)
{
    std::vector<Lost> lost;
    const QDir folder(dir);
    // The names begin with a dot, so without QDir::Hidden none would be listed.
    const QStringList names = folder.entryList({QLatin1String(kPrefix) + QLatin1Char('*') + QLatin1String(kSuffix)},
                                               QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        if (HeldFile::isHeld(path))
            continue;
        QFile record(path);
        // Skipped before the removal below, so an unreadable or oversized file stays on disk.
        if (!record.open(QIODevice::ReadOnly) || record.size() > kMaxRecordBytes)
            continue;
        Lost run;
        run.path = path;
        bool ours = false;
        for (const QByteArray& line : record.readAll().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            const auto word = [&words](int i) { return QByteArray::fromBase64(words.value(i)); };
            if (words.first() == "start" && words.size() == 2) {
                run.start = QLocale::c().toDateTime(QString::fromLatin1(word(1)), QLatin1String(kDateFormat));
                ours = run.start.isValid();
            } else if (words.first() == "configurations" && words.size() == 2) {
                run.configurations = word(1);
            } else if (words.first() == "stage" && words.size() == 3) {
                run.test = word(1).toStdString();
                run.stage = word(2).toStdString();
            } else if (words.first() == "result" && words.size() == 3) {
                run.results[word(1).toStdString()] = word(2).toStdString();
                // A result closes its test, so only a test marked without a later result remains
                // as the one in progress; stage keeps its last value.
                if (run.test == word(1).toStdString())
                    run.test.clear();
            }
        }
        record.close();
        // Taken by this client alone: another one that starts now finds it gone.
        if (!HeldFile::removeIfUnheld(path))
            continue;
        // A file without a valid start line is not reported, though it has been removed by now.
        if (ours)
            lost.push_back(run);
    }
    return lost;
}

const char* RunJournal::currentTestText()
{
    // An empty string when no test is in progress, never null.
    return testTexts[shownText.load()];
}

} // namespace QtUI
