#include "heldfile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QtUI {
namespace {

// Names drawn for one new file before it gives up (each is unique but for a rare clash).
constexpr int kMaxCreateTries = 16;
// Opens of a shared file that another client removed or replaced between the open and the lock.
constexpr int kMaxOpenTries = 16;
constexpr int kLockPollMs = 10;

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the lock, polling up to waitMs while another holder has it: true when taken. A file
// system without locks (or a holder past the wait) leaves the file unguarded, as it was.
bool takeLock(int fd, bool exclusive, int waitMs, int& error)
{
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (int waited = 0;; waited += kLockPollMs) {
        if (::flock(fd, operation) == 0) {
            error = 0;
            return true;
        }
        error = errno;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || waited >= waitMs)
            return false;
        QThread::msleep(kLockPollMs);
    }
}

// Opens an entry to test its lock: never through a link, never waiting on a FIFO.
int openToTest(const QByteArray& path)
{
    return ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

bool HeldFile::create(const QString& dir, const QString& prefix, const QString& suffix, QString& reason)
{
    for (int attempt = 0; attempt < kMaxCreateTries; ++attempt) {
        release();
        m_path = QDir(dir).filePath(prefix + QString::number(QRandomGenerator::system()->generate64(), 16) + suffix);
        m_fd = ::open(nativePath(m_path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                      0666);
        if (m_fd < 0) {
            m_error = errno;
            if (errno == EEXIST)
                continue;
            reason = qt_error_string(m_error);
            return false;
        }
        m_writable = true;
        m_locked = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
        m_lockError = m_locked ? 0 : errno;
        // Taken by another client's removal of what no client held, before it was locked: the
        // name is no longer this file's.
        if (!m_locked && errno == EWOULDBLOCK)
            continue;
        if (isStillAtPath())
            return true;
    }
    release();
    m_error = EEXIST;
    reason = qt_error_string(m_error);
    return false;
}

bool HeldFile::open(const QString& path, bool make, bool exclusive, int waitMs, QString& reason)
{
    const QByteArray native = nativePath(path);
    for (int attempt = 0; attempt < kMaxOpenTries; ++attempt) {
        release();
        m_path = path;
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        m_fd = ::open(native.constData(), O_RDWR | (make ? O_CREAT : 0) | flags, 0666);
        m_writable = m_fd >= 0;
        if (m_fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
            m_fd = ::open(native.constData(), O_RDONLY | flags);
        if (m_fd < 0) {
            m_error = errno;
            reason = qt_error_string(m_error);
            return false;
        }
        struct stat opened;
        if (::fstat(m_fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            m_error = EINVAL;
            reason = QStringLiteral("not a regular file");
            release();
            return false;
        }
        m_locked = takeLock(m_fd, exclusive, waitMs, m_lockError);
        if (isStillAtPath())
            return true;
    }
    release();
    m_error = ENOENT;
    reason = qt_error_string(m_error);
    return false;
}

bool HeldFile::isStillAtPath() const
{
    return m_fd >= 0 && isNamedBy(m_fd, m_path);
}

bool HeldFile::isNamedBy(int fd, const QString& path)
{
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::lstat(nativePath(path).constData(), &named) == 0 && sameFile(opened, named);
}

bool HeldFile::remove(const QStringList& sideSuffixes, QString* reason)
{
    if (m_fd < 0)
        return true;
    bool removed = true;
    if (isStillAtPath() && ::unlink(nativePath(m_path).constData()) != 0 && errno != ENOENT) {
        removed = false;
        if (reason)
            *reason = qt_error_string(errno);
    }
    for (const QString& side : sideSuffixes) {
        const QByteArray sidePath = nativePath(m_path + side);
        struct stat entry;
        // A link of that name is not the database's: it is left alone.
        if (::lstat(sidePath.constData(), &entry) == 0 && S_ISREG(entry.st_mode))
            ::unlink(sidePath.constData());
    }
    release();
    return removed;
}

void HeldFile::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_locked = false;
    m_lockError = 0;
    m_writable = false;
}

bool HeldFile::isHeld(const QString& path)
{
    const int fd = openToTest(nativePath(path));
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool HeldFile::removeIfUnheld(const QString& path)
{
    const QByteArray native = nativePath(path);
    const int fd = openToTest(native);
    if (fd < 0)
        return false;
    struct stat opened;
    // Locked, then still the file of that name: no client holds it, and none can take it before
    // it is gone (a client that opened it meanwhile finds its name gone once it has the lock).
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
                         && isNamedBy(fd, path) && ::unlink(native.constData()) == 0;
    ::close(fd);
    return removed;
}

QStringList HeldFile::removeUnheld(const QString& dir, const QString& prefix, const QString& suffix,
                                   const QStringList& sideSuffixes)
{
    QStringList sides;
    for (const QString& side : sideSuffixes)
        sides << QRegularExpression::escape(side);
    const QRegularExpression pattern(QStringLiteral("^(") + QRegularExpression::escape(prefix)
                                     + QStringLiteral("[0-9a-f]+") + QRegularExpression::escape(suffix)
                                     + QStringLiteral(")(") + sides.join(QLatin1Char('|')) + QStringLiteral(")?$"));
    const QDir folder(dir);
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QStringList removed;
    // The files first, then the side files, so that a side file goes only when its file has.
    for (const bool side : {false, true}) {
        for (const QString& name : names) {
            const QRegularExpressionMatch match = pattern.match(name);
            if (!match.hasMatch() || (match.capturedLength(2) > 0) != side)
                continue;
            const QByteArray path = nativePath(folder.filePath(name));
            struct stat named;
            if (::lstat(path.constData(), &named) != 0 || !S_ISREG(named.st_mode))
                continue;
            if (side) {
                // A side file is in use while its file is there.
                struct stat main;
                if (::lstat(nativePath(folder.filePath(match.captured(1))).constData(), &main) == 0)
                    continue;
                if (::unlink(path.constData()) == 0)
                    removed << name;
                continue;
            }
            if (removeIfUnheld(folder.filePath(name)))
                removed << name;
        }
    }
    return removed;
}

int writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        data += n;
        left -= n;
    }
    return 0;
}

}  // namespace QtUI
