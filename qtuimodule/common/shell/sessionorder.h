#pragma once

#include "heldfile.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace QtUI {

// The order in which the sessions of a results folder were stored. A session's name is its
// start time on the local clock, and that clock goes back (a time zone left for one further
// west, the end of summer time, a dead clock battery), so the names alone do not tell which
// session is the newest. Beside the sessions a file holds one line per stored session, its
// folder's name, added before the session takes that name, so that a session on the disk is
// on a line (a line of a session that never came is harmless). Sessions stored before the file
// existed (by earlier versions), or while it could not be written, are on no line.
//
// Every client of the folder appends to it (O_APPEND, so that two appends never share bytes)
// and reads it without waiting: a client stopped while it holds the file's lock (in a debugger,
// by Ctrl+Z) must not freeze another client's window. The exclusive lock, taken when it is free,
// guards only the rewrite of a record grown past its bound, which is renamed in whole.
class SessionOrder
{
public:
    static const char kFileName[];
    // Largest part of the record read: its tail, of about twenty bytes per stored session. A
    // record larger than this is rewritten with one line per session still stored.
    static constexpr qint64 kMaxBytes = qint64(4) << 20;

    explicit SessionOrder(const QString& resultsDir);

    // Makes the record, when there is none, holding the sessions already stored (oldest first),
    // whole before it takes its name: sessions of an earlier version, or of a folder whose record
    // was removed, stand before every session stored from now on, whatever their names say.
    // What is in its place and no regular file is moved aside first (movedAside: its new
    // name). True when a record is there afterwards, made by this client or another one.
    bool makeWith(const QStringList& stored, QString& reason, QString* movedAside = nullptr);
    // Moves what has the record's name aside when it is no regular file (a link, a FIFO, a
    // folder), which no client could read or write as the record: movedTo is its new name, empty
    // when nothing was moved. False with the reason when it could not be moved.
    bool moveAsideIfNotAFile(QString& movedTo, QString& reason);

    // Opens the record, made when absent and make is set, and tries its lock once: shared to
    // read it, exclusive to add to it, rewrite or remove it. False with the reason; error() is
    // ENOENT when there is none.
    bool open(bool exclusive, bool make, QString& reason);
    bool isOpen() const { return m_file->isOpen(); }
    bool isLocked() const { return m_file->isLocked(); }
    int error() const { return m_file->error(); }

    // The position of each recorded session in the tail of the record: the index of its last
    // line, so that a name taken again (after its session was removed) counts where it was last
    // stored; newest is the name of the last line. False with the reason when it cannot be read.
    bool read(QHash<QString, qint64>& positions, QString& newest, QString& reason) const;
    // Adds the session of that name as the newest one.
    bool append(const QString& name, QString& reason);
    // Whether a session of that name is stored (or being stored): its line is kept.
    using StoredTest = std::function<bool(const QString&)>;
    // When the record is larger than its bound and its lock is held (or its file system has no
    // locks), rewrites it with the line of each session that the test listStored() gives, asked
    // just before the record is read, says is stored, at its last place in the whole record, and
    // every line other clients appended since that moment. False with the reason when it was
    // too large and could not be rewritten.
    bool compactIfLarge(const std::function<StoredTest()>& listStored, QString& reason);
    // Removes the record (with the sessions it orders).
    bool remove(QString& reason);
    void close() { m_file->release(); }

private:
    bool write(const QByteArray& bytes, QString& reason);
    // Makes the file at path, never over one that is there (true then too), holding bytes.
    static bool writeNew(const QByteArray& path, const QByteArray& bytes, QString& reason);

    QString m_dir;
    QString m_path;
    std::unique_ptr<HeldFile> m_file;
};

}  // namespace QtUI
