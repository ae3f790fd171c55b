#include "sessionorder.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QtUI {
namespace {

// A record rewritten beside itself, then renamed over it; one that a client which ended mid-way
// left behind is held by no one and goes with the next rewrite.
const char kRewritePrefix[] = ".session-order-";
const char kRewriteSuffix[] = ".new";

}  // namespace

const char SessionOrder::kFileName[] = ".session-order";

SessionOrder::SessionOrder(const QString& resultsDir)
    : m_dir(resultsDir), m_path(QDir(resultsDir).filePath(QLatin1String(kFileName))), m_file(new HeldFile)
{
}

bool SessionOrder::open(bool exclusive, bool make, QString& reason)
{
    m_file = std::make_unique<HeldFile>();
    if (!m_file->open(m_path, make, exclusive, 0, reason))
        return false;
    // Every write lands at the end of the file as it is then, whoever wrote last.
    const int fd = m_file->descriptor();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_APPEND) != 0) {
        reason = qt_error_string(errno);
        m_file->release();
        return false;
    }
    return true;
}

bool SessionOrder::makeWith(const QStringList& stored, QString& reason)
{
    const QByteArray path = QFile::encodeName(m_path);
    struct stat info;
    if (::lstat(path.constData(), &info) == 0)
        return true;
    if (errno != ENOENT) {
        reason = qt_error_string(errno);
        return false;
    }
    HeldFile::removeUnheld(m_dir, QLatin1String(kRewritePrefix), QLatin1String(kRewriteSuffix));
    auto made = std::make_unique<HeldFile>();
    if (!made->create(m_dir, QLatin1String(kRewritePrefix), QLatin1String(kRewriteSuffix), reason))
        return false;
    std::swap(m_file, made);
    QByteArray bytes;
    for (const QString& name : stored)
        bytes += QFile::encodeName(name) + '\n';
    const QByteArray temporary = QFile::encodeName(m_file->path());
    bool whole = write(bytes, reason);
    // A link never replaces a record that another client made meanwhile: that one already holds
    // the sessions stored before it.
    if (whole && ::link(temporary.constData(), path.constData()) != 0 && errno != EEXIST) {
        reason = qt_error_string(errno);
        whole = false;
    }
    ::unlink(temporary.constData());
    m_file->release();
    std::swap(m_file, made);
    return whole;
}

bool SessionOrder::read(QHash<QString, qint64>& positions, QString& newest, QString& reason) const
{
    positions.clear();
    newest.clear();
    const int fd = m_file->descriptor();
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        reason = qt_error_string(fd < 0 ? EBADF : errno);
        return false;
    }
    const qint64 from = std::max<qint64>(0, info.st_size - kMaxBytes);
    QByteArray bytes(int(info.st_size - from), Qt::Uninitialized);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(from + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = qt_error_string(errno);
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(int(done));
    // The tail of a larger record starts in a line, which is not whole.
    int start = 0;
    if (from > 0)
        start = bytes.indexOf('\n') + 1;
    if (start <= 0 && from > 0)
        return true;
    // A last line without its line feed is one that a client ending mid-write left unfinished.
    qint64 lines = 0;
    for (int end = bytes.indexOf('\n', start); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
        if (end > start) {
            newest = QFile::decodeName(bytes.mid(start, end - start));
            positions.insert(newest, lines);
        }
        ++lines;
    }
    return true;
}

bool SessionOrder::write(const QByteArray& bytes, QString& reason)
{
    const int fd = m_file->descriptor();
    if (const int error = writeAll(fd, bytes)) {
        reason = qt_error_string(error);
        return false;
    }
    if (::fsync(fd) != 0 && errno != EINVAL) {
        reason = qt_error_string(errno);
        return false;
    }
    return true;
}

bool SessionOrder::append(const QString& name, QString& reason)
{
    // Twice at most: once more into the record that replaced this one, should another client
    // have rewritten or removed it meanwhile (it held the lock that this client found taken).
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = m_file->descriptor();
        if (fd < 0 || !m_file->isWritable()) {
            reason = qt_error_string(fd < 0 ? EBADF : EACCES);
            return false;
        }
        QByteArray line = QFile::encodeName(name) + '\n';
        struct stat info;
        char last = '\n';
        if (::fstat(fd, &info) != 0 || (info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) != 1)) {
            reason = qt_error_string(errno);
            return false;
        }
        // An unfinished line of a client that ended mid-write is not joined to this one.
        if (last != '\n')
            line.prepend('\n');
        if (!write(line, reason))
            return false;
        if (HeldFile::isNamedBy(fd, m_path) || attempt > 0)
            return true;
        const bool exclusive = m_file->isLocked();
        if (!open(exclusive, true, reason))
            return false;
    }
    return true;
}

bool SessionOrder::compactIfLarge(const std::function<bool(const QString&)>& stored, QString& reason)
{
    struct stat info;
    if (!m_file->isLocked() || ::fstat(m_file->descriptor(), &info) != 0 || info.st_size <= kMaxBytes)
        return true;
    QHash<QString, qint64> positions;
    QString newest;
    if (!read(positions, newest, reason))
        return false;
    std::vector<std::pair<qint64, QString>> lines;
    for (auto it = positions.cbegin(); it != positions.cend(); ++it)
        if (stored(it.key()))
            lines.emplace_back(it.value(), it.key());
    std::sort(lines.begin(), lines.end());
    QByteArray bytes;
    for (const auto& line : lines)
        bytes += QFile::encodeName(line.second) + '\n';
    // Past the bound even so (that many sessions): its newest part.
    if (bytes.size() > kMaxBytes)
        bytes = bytes.mid(bytes.indexOf('\n', int(bytes.size() - kMaxBytes)) + 1);

    HeldFile::removeUnheld(m_dir, QLatin1String(kRewritePrefix), QLatin1String(kRewriteSuffix));
    // Made and locked before it takes the record's name, so that a client which opens it by that
    // name finds it whole, and this client still holds it for its append.
    auto rewritten = std::make_unique<HeldFile>();
    if (!rewritten->create(m_dir, QLatin1String(kRewritePrefix), QLatin1String(kRewriteSuffix), reason))
        return false;
    std::swap(m_file, rewritten);
    const QString temporary = m_file->path();
    const auto undo = [&] {
        ::unlink(QFile::encodeName(temporary).constData());
        std::swap(m_file, rewritten);
    };
    if (!write(bytes, reason)) {
        undo();
        return false;
    }
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(m_path).constData()) != 0) {
        reason = qt_error_string(errno);
        undo();
        return false;
    }
    m_file->setPath(m_path);
    const int fd = m_file->descriptor();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_APPEND);
    return true;
}

bool SessionOrder::remove(QString& reason)
{
    return m_file->remove({}, &reason);
}

}  // namespace QtUI
