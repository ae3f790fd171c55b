#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include <cerrno>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

namespace detail {

// The mounts of a test end with it, also when it is killed: before main, while the process has
// one thread, it takes a mount namespace of its own whose mounts reach no other (a namespace
// entered later would hold the calling thread only). What it starts shares the namespace; the
// kernel drops it and its mounts with its last process. Without the right to mount nothing
// changes, and SmallDisk says why it cannot mount.
[[gnu::constructor]] inline void privateMounts()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (::unshare(CLONE_NEWNS) == 0)
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

} // namespace detail

// A tmpfs of its own over a folder, for as long as the object lives: a real disk that fills up
// or turns read-only when a test says. Mounting needs root; mounted() tells, error() why not.
class SmallDisk
{
public:
    SmallDisk(const QString& path, qint64 bytes)
        : m_path(QFile::encodeName(path)), m_options("size=" + QByteArray::number(bytes) + ",mode=0755")
    {
        detail::privateMounts();
        QDir().mkpath(path);
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, m_options.constData()) == 0;
        if (!m_mounted)
            m_error = qt_error_string(errno);
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    static qint64 pageSize() { return ::sysconf(_SC_PAGESIZE); }

    // As root, permission bits do not stop a write; a read-only mount does.
    bool remountReadOnly() const
    {
        return ::mount("tmpfs", m_path.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                       m_options.constData())
               == 0;
    }

    // Fills the disk with one file, then frees the given number of pages of it again.
    bool fill(const QString& file, int freePages = 0) const
    {
        QFile filler(file);
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(int(pageSize()), 'f');
        qint64 written = 0;
        for (;;) {
            const ssize_t n = ::write(filler.handle(), block.constData(), size_t(block.size()));
            if (n <= 0)
                break;
            written += n;
        }
        return errno == ENOSPC && written > freePages * pageSize() && filler.resize(written - freePages * pageSize());
    }

private:
    QByteArray m_path;
    QByteArray m_options;
    bool m_mounted = false;
    QString m_error;
};

// Every file and folder below a folder, hidden ones too, with the bytes of each file (folders as
// "<folder>"), but for `skip`: what a write that fails must leave as it found it.
inline QMap<QString, QByteArray> folderTree(const QString& root, const QString& skip = QString())
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (relative == skip)
            continue;
        const QFileInfo info(path);
        QFile file(path);
        // A FIFO or a device is never opened: it would block or never end.
        if (info.isDir())
            entries[relative] = "<folder>";
        else if (!info.isFile())
            entries[relative] = "<special>";
        else
            entries[relative] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    return entries;
}

} // namespace testsupport
