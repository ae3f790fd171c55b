/*
 * Deletes a file, a link or a whole folder tree by working on single names relative to open folder
 * descriptors. removeEntryAt deletes one name and, for a folder, calls removeContentsAt, which
 * lists the open folder and hands each name back to removeEntryAt one level deeper. The public
 * functions enter this recursion at depth 0, either at an entry or at a folder's contents. A
 * failure leaves the folders above it in place, while their other entries are still removed.
 */
#include "treeremoval.h"

#include <QFile>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QtUI {
namespace {

// Keeps the first reason only: a string that already holds text is left alone, so callers pass an
// empty one. A null reason is allowed.
bool fail(QString* reason, const QString& text)
{
    if (reason && reason->isEmpty())
        *reason = text;
    return false;
}

// Reads errno, so it must follow the failed call before another call can change it.
bool failErrno(QString* reason, const QByteArray& name)
{
    return fail(reason, QFile::decodeName(name) + QStringLiteral(": ") + qt_error_string(errno));
}

bool removeContentsAt(int fd, int depth, QString* reason);

bool removeEntryAt(int dirFd, const QByteArray& name, int depth, QString* reason)
{
    // O_NOFOLLOW with O_DIRECTORY opens a real folder only: a link or a file fails here and is
    // unlinked itself below.
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        // ENOTDIR or ELOOP means the name is not a real folder. Any other error, such as EACCES,
        // is reported without trying to unlink.
        if (errno != ENOTDIR && errno != ELOOP)
            return failErrno(reason, name);
        if (::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT)
            return true;
        return failErrno(reason, name);
    }
    // A folder at depth 63 is still emptied, one at depth 64 is refused even when empty. Files and
    // links at depth 64 were already unlinked above.
    bool removed = depth < kMaxRemovalDepth
                       ? removeContentsAt(fd, depth + 1, reason)
                       : fail(reason, QFile::decodeName(name)
                                          + QStringLiteral(": folders nested deeper than %1 levels").arg(kMaxRemovalDepth));
    ::close(fd);
    if (!removed)
        return false;
    // What was emptied may since have been swapped for a link or a file: that is not removed
    // as a folder (unlinkat with AT_REMOVEDIR never follows the name).
    if (::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    return failErrno(reason, name);
}

bool removeContentsAt(int fd, int depth, QString* reason)
{
    // closedir() closes the descriptor given to fdopendir(), so a duplicate is used and the
    // caller's fd stays open, along with any flock held through it.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return fail(reason, qt_error_string(errno));
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return fail(reason, qt_error_string(errno));
    }
    bool removed = true;
    for (;;) {
        // readdir() returns null both at the end and on an error; only a cleared errno tells them
        // apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                removed = fail(reason, qt_error_string(errno));
            break;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // The call stands before the && so that the remaining entries are still tried after one
        // has failed.
        removed = removeEntryAt(fd, name, depth, reason) && removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace

bool removeContents(int fd, QString* reason)
{
    return removeContentsAt(fd, 0, reason);
}

bool removeTreeAt(int dirFd, const QByteArray& name, QString* reason)
{
    return removeEntryAt(dirFd, name, 0, reason);
}

bool removeTree(const QString& path, QString* reason)
{
    QString cleaned = path;
    // "a/b//" becomes "a/b", while "/" keeps its one slash, yields an empty name and is refused
    // below.
    while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/')))
        cleaned.chop(1);
    const int slash = cleaned.lastIndexOf(QLatin1Char('/'));
    // "x" gives the parent ".", "/x" gives "/" and "a/b" gives "a".
    const QString parent = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : cleaned.left(slash);
    const QByteArray name = QFile::encodeName(cleaned.mid(slash + 1));
    if (name.isEmpty() || name == "." || name == "..")
        return fail(reason, path + QStringLiteral(": not an entry that can be removed"));
    const int dirFd = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (dirFd < 0) {
        // Without the parent folder there can be nothing at path, which counts as removed.
        if (errno == ENOENT)
            return true;
        return failErrno(reason, QFile::encodeName(parent));
    }
    const bool removed = removeEntryAt(dirFd, name, 0, reason);
    ::close(dirFd);
    return removed;
}

}  // namespace QtUI
