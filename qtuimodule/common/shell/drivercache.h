#pragma once

#include <QString>

namespace QtUI {

// Where the OpenCL driver keeps the programs it built, as PoCL finds it: POCL_CACHE_DIR, else
// "pocl/kcache" below $XDG_CACHE_HOME, else below ~/.cache. A driver that cannot write there,
// or runs out of room in it, ends the process in its build (its exit or an abort), so the
// client asks before a run.
QString driverCacheFolder();

// Room a test's build needs at most in the driver's cache, and a run's results and log in the
// output folder.
constexpr qint64 kDriverCacheRoomBytes = qint64(64) << 20;
constexpr qint64 kOutputRoomBytes = qint64(4) << 20;

// Whether files can be made in folder (or, while it does not exist, in the nearest folder
// above it, where it would be made) and that holds at least roomBytes free. False with the
// reason (the system's, or how little room there is).
bool folderWritable(const QString& folder, qint64 roomBytes, QString& reason);

} // namespace QtUI
