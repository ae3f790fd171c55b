#include "sessionorder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QtUI {
namespace {

// A record rewritten beside itself, then renamed over it; one that a client which ended mid-way
// left behind is held by no one and goes with the next rewrite.
const char kRewritePrefix[] = ".session-order-";
const char kRewriteSuffix[] = ".new";
// A record that was no regular file, moved aside: its name, this and random hex digits.
const char kMovedAsideInfix[] = ".moved-aside-";
// Part of a record read at once while it is compacted.
constexpr qint64 kCompactChunkBytes = qint64(1) << 20;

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

bool SessionOrder::moveAsideIfNotAFile(QString& movedTo, QString& reason)
{
    movedTo.clear();
    const QByteArray path = QFile::encodeName(m_path);
    struct stat info;
    if (::lstat(path.constData(), &info) != 0 || S_ISREG(info.st_mode))
        return true;
    // Hidden, so that a folder is listed as no session; renamed itself, never what a link points at.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString aside = QDir(m_dir).filePath(QLatin1String(kFileName) + QLatin1String(kMovedAsideInfix)
                                                   + QString::number(QRandomGenerator::system()->generate64(), 16));
        const QByteArray to = QFile::encodeName(aside);
        struct stat taken;
        if (::lstat(to.constData(), &taken) == 0)
            continue;
        if (::rename(path.constData(), to.constData()) == 0) {
            movedTo = aside;
            return true;
        }
        // Another client moved it first.
        if (errno == ENOENT)
            return true;
        reason = qt_error_string(errno);
        return false;
    }
    reason = qt_error_string(EEXIST);
    return false;
}

bool SessionOrder::makeWith(const QStringList& stored, QString& reason, QString* movedAside)
{
    QString movedTo;
    if (!moveAsideIfNotAFile(movedTo, reason))
        return false;
    if (movedAside)
        *movedAside = movedTo;
    const QByteArray path = QFile::encodeName(m_path);
    struct stat info;
    if (::lstat(path.constData(), &info) == 0)
        return true;
    if (errno != ENOENT) {
        reason = qt_error_string(errno);
        return false;
    }
    QByteArray bytes;
    for (const QString& name : stored)
        bytes += QFile::encodeName(name) + '\n';
    HeldFile::removeUnheld(m_dir, QLatin1String(kRewritePrefix), QLatin1String(kRewriteSuffix));
    auto made = std::make_unique<HeldFile>();
    if (!made->create(m_dir, QLatin1String(kRewritePrefix), QLatin1String(kRewriteSuffix), reason))
        return false;
    std::swap(m_file, made);
    const QByteArray temporary = QFile::encodeName(m_file->path());
    bool whole = write(bytes, reason);
    bool renamed = false;
    // Whole before it takes the name, and never over a record that another client made
    // meanwhile: that one already holds the sessions stored before it. A link does that; a file
    // system without hard links (FAT, exFAT, many network shares) renames without replacing.
    if (whole && ::link(temporary.constData(), path.constData()) != 0 && errno != EEXIST) {
        renamed = ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE) == 0;
        if (!renamed && errno != EEXIST) {
            const int refused = errno;
            // Nor that (an older driver of such a disk): the record is made in its place, of
            // which another client reads at most an unfinished last line meanwhile, and leaves it out.
            whole = (refused == EINVAL || refused == ENOSYS || refused == EOPNOTSUPP) && writeNew(path, bytes, reason);
            if (!whole && reason.isEmpty())
                reason = qt_error_string(refused);
        }
    }
    // Once renamed, the temporary name names nothing of this client's.
    if (!renamed)
        ::unlink(temporary.constData());
    m_file->release();
    std::swap(m_file, made);
    return whole;
}

bool SessionOrder::writeNew(const QByteArray& path, const QByteArray& bytes, QString& reason)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Made by another client meanwhile.
        if (errno == EEXIST)
            return true;
        reason = qt_error_string(errno);
        return false;
    }
    int error = writeAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    ::close(fd);
    if (error != 0)
        reason = qt_error_string(error);
    return error == 0;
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

bool SessionOrder::compactIfLarge(const std::function<StoredTest()>& listStored, QString& reason)
{
    // Without a lock on a file system that has none: the appends of the other clients are
    // taken over below all the same.
    struct stat info;
    if ((!m_file->isLocked() && !m_file->hasNoLocks()) || ::fstat(m_file->descriptor(), &info) != 0
        || info.st_size <= kMaxBytes)
        return true;
    // The whole record, not its tail alone: a session whose last line is far back keeps its place.
    // A line written after the sessions were listed is another client's whose session may not
    // have its name yet: it stays.
    const int fd = m_file->descriptor();
    const StoredTest stored = listStored();
    struct stat listed;
    if (::fstat(fd, &listed) != 0) {
        reason = qt_error_string(errno);
        return false;
    }
    QHash<QString, qint64> positions;
    qint64 lineCount = 0, offset = 0;
    QByteArray pending;
    for (QByteArray chunk(int(kCompactChunkBytes), Qt::Uninitialized);;) {
        const ssize_t n = ::pread(fd, chunk.data(), size_t(chunk.size()), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = qt_error_string(errno);
            return false;
        }
        if (n == 0)
            break;
        offset += n;
        pending.append(chunk.constData(), int(n));
        const qint64 pendingFrom = offset - pending.size();
        int start = 0;
        for (int end = pending.indexOf('\n'); end >= 0; start = end + 1, end = pending.indexOf('\n', start)) {
            if (end > start) {
                const QString name = QFile::decodeName(pending.mid(start, end - start));
                if (pendingFrom + start >= listed.st_size || stored(name))
                    positions.insert(name, lineCount);
            }
            ++lineCount;
        }
        pending.remove(0, start);
        if (pending.size() > kMaxBytes)  // no line is that long: not a record's
            pending.clear();
    }
    // An unfinished last line is one that a client ending mid-write left: it goes.
    const qint64 readTo = offset;
    std::vector<std::pair<qint64, QString>> lines;
    for (auto it = positions.cbegin(); it != positions.cend(); ++it)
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
    const int flags = ::fcntl(m_file->descriptor(), F_GETFL);
    if (flags >= 0)
        ::fcntl(m_file->descriptor(), F_SETFL, flags | O_APPEND);
    // What other clients appended to the old record since it was read (a client that had not
    // the lock, or a file system without locks) goes on into this one: such a client saw the
    // old one still named when it had written, so it does not write its line again. One that
    // writes from now on finds the old one no longer named, and writes again into this one.
    QByteArray later;
    for (QByteArray chunk(int(kCompactChunkBytes), Qt::Uninitialized);;) {
        const ssize_t n = ::pread(fd, chunk.data(), size_t(chunk.size()), off_t(readTo + later.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        later.append(chunk.constData(), int(n));
    }
    if (!later.isEmpty() && !write(later, reason))
        return false;
    return true;
}

bool SessionOrder::remove(QString& reason)
{
    return m_file->remove({}, &reason);
}

}  // namespace QtUI
