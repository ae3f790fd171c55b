/*
 * Finds the folder where PoCL caches its kernels and judges, without creating anything, whether a
 * folder can be written and has enough room.
 */
#include "drivercache.h"

#include "dictionary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/statvfs.h>
#include <unistd.h>

namespace QtUI {

QString driverCacheFolder()
{
    const QString own = qEnvironmentVariable("POCL_CACHE_DIR");
    if (!own.isEmpty())
        return QDir::cleanPath(own);
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(base + QStringLiteral("/pocl/kcache"));
}

// The reason is set only when the result is false.
bool folderWritable(const QString& folder, qint64 roomBytes, QString& reason)
{
    QString existing = QDir::cleanPath(folder);
    // A folder not made yet is judged by its nearest existing ancestor: with only /home/u present,
    // /home/u/.cache/pocl is tested as /home/u. The root is its own parent, which ends the climb.
    while (!QFileInfo::exists(existing) && QFileInfo(existing).path() != existing)
        existing = QFileInfo(existing).path();
    const QByteArray native = QFile::encodeName(existing);
    if (!QFileInfo(existing).isDir()) {
        reason = qt_error_string(ENOTDIR);
        return false;
    }
    // Making an entry in a directory takes search permission as well as write.
    if (::access(native.constData(), W_OK | X_OK) != 0) {
        reason = qt_error_string(errno);
        return false;
    }
    struct statvfs disk;
    if (::statvfs(native.constData(), &disk) != 0) {
        reason = qt_error_string(errno);
        return false;
    }
    if (disk.f_flag & ST_RDONLY) {
        reason = qt_error_string(EROFS);
        return false;
    }
    const qint64 free = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    // With roomBytes 0 even a full disk passes.
    if (free < roomBytes) {
        reason = translate(QStringLiteral("FolderRoomReason"),
                           {QString::number(free / 1024), QString::number(roomBytes >> 20)});
        return false;
    }
    return true;
}

} // namespace QtUI
