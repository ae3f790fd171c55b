#pragma once

class QString;

// Loads every test plug-in library below directory (sub-directories included): files whose
// path ends ".dll", ".so" or ".dylib" and whose base name (up to the first dot) does not end
// "_d". Their symbols become visible to modules loaded later, and they stay loaded for the
// life of the process. Returns how many loaded.
int preloadTestLibraries(const QString& directory);
