#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cerrno>

namespace QtUI {

// A file in a folder that several clients may use at once (the output folder): held by a lock
// (flock) for as long as its client uses it, so that another client can tell it in use, and
// opened without following a link. The lock ends with the process, so what a client that died
// left behind is free to remove.
class HeldFile
{
public:
    HeldFile() = default;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { release(); }

    // Makes a new file in dir, named prefix, random hex digits and suffix (a name no other
    // client has), held exclusively. False with the system's reason.
    bool create(const QString& dir, const QString& prefix, const QString& suffix, QString& reason);
    // Opens the regular file at path, made when absent and make is set, and takes its lock,
    // shared or exclusive, waiting up to waitMs for other holders. In a folder that cannot be
    // written the file is opened read-only. False with the reason when there is no regular file
    // to open (error() is ENOENT for one that is absent). A lock that cannot be had (a file
    // system without locks, a holder past the wait) is no failure: isLocked() tells.
    bool open(const QString& path, bool make, bool exclusive, int waitMs, QString& reason);

    bool isOpen() const { return m_fd >= 0; }
    bool isLocked() const { return m_locked; }
    // Whether the lock was refused because the file system has none (some network shares),
    // not because another client holds it.
    bool hasNoLocks() const { return !m_locked && m_lockError != 0 && m_lockError != EWOULDBLOCK && m_lockError != EINTR; }
    bool isWritable() const { return m_writable; }
    int descriptor() const { return m_fd; }
    QString path() const { return m_path; }
    // The file's path once it has been renamed to it.
    void setPath(const QString& path) { m_path = path; }
    int error() const { return m_error; }

    // Removes the file while its path still names it (never a file that took the name since),
    // and the files named by its path and each of sideSuffixes, then lets go of it. False with
    // the reason when it could not be removed.
    bool remove(const QStringList& sideSuffixes = {}, QString* reason = nullptr);
    // Lets go of the lock; the file stays.
    void release();

    // Whether a running client holds the entry at path: one that opens (not a link) and whose
    // lock is taken.
    static bool isHeld(const QString& path);
    // Removes the regular file at path when no running client holds it: under its lock, and
    // only while the name still names the file locked, so that a client that takes the file
    // meanwhile keeps it. True when it was removed.
    static bool removeIfUnheld(const QString& path);
    // Whether the name at path still names the file open at fd (not removed or replaced since
    // it was opened).
    static bool isNamedBy(int fd, const QString& path);
    // Removes the files of dir named prefix, hex digits and suffix that no running client
    // holds, each with its side files (its name followed by one of sideSuffixes); a side file
    // whose file is gone goes too. Links and other entries stay. Returns the names removed.
    static QStringList removeUnheld(const QString& dir, const QString& prefix, const QString& suffix,
                                    const QStringList& sideSuffixes = {});

private:
    // Whether the descriptor is still the file at the path: not removed, or replaced by another
    // client's file of that name, between the open and the lock.
    bool isStillAtPath() const;

    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
    int m_lockError = 0;
    bool m_writable = false;
    int m_error = 0;
};

// Writes all of bytes at fd, again after a write a signal cut short: 0 when all is written,
// else the system's error (ENOSPC for a write that took nothing).
int writeAll(int fd, const QByteArray& bytes);

}  // namespace QtUI
