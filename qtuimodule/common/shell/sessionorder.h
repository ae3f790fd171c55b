#pragma once

#include "heldfile.h"

#include <QHash>
#include <QString>

namespace QtUI {

// The order in which the sessions of a results folder were stored. A session's name is its
// start time on the local clock, and that clock goes back (a time zone left for one further
// west, the end of summer time, a dead clock battery), so the names alone do not tell which
// session is the newest. Beside the sessions a file holds one line per stored session, its
// folder's name, added when the session takes that name; every client of the folder adds to it
// under the file's exclusive lock and reads it under a shared one. Sessions stored before the
// file existed (by earlier versions) are on no line.
class SessionOrder
{
public:
    static const char kFileName[];
    // Largest record read: a line of about twenty bytes per stored session.
    static constexpr qint64 kMaxBytes = qint64(4) << 20;

    explicit SessionOrder(const QString& resultsDir);

    // Takes the record: shared to read it, exclusive to add to it or remove it; made when absent
    // and make is set. False with the reason; error() is ENOENT when there is none.
    bool open(bool exclusive, bool make, QString& reason);
    bool isOpen() const { return m_file.isOpen(); }
    int error() const { return m_file.error(); }

    // The position of each recorded session: the index of its last line, so that a name taken
    // again (after its session was removed) counts where it was last stored. lines is the
    // number of lines. False with the reason when the record cannot be read whole.
    bool read(QHash<QString, qint64>& positions, qint64& lines, QString& reason) const;
    // Adds the session of that name as the newest one.
    bool append(const QString& name, QString& reason);
    // Removes the record (with the sessions it orders).
    bool remove(QString& reason);
    void close() { m_file.release(); }

private:
    QString m_path;
    HeldFile m_file;
};

}  // namespace QtUI
