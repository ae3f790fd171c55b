#pragma once

// Mirrors a directory tree published on an HTTP(S) server, described by a JSON manifest, into a
// local directory: connect reads the manifest, check compares the local copy, sync downloads.

#include <Poco/Path.h>

#include <cstdint>
#include <string>

namespace syncdir {

// Result of connect and check.
struct SyncStatus
{
    int code = 0;            // 0 success, 1 cancelled by the user, -1 failure
    std::string message;     // empty on success
    std::string sourceUri;   // manifest URL
    std::string targetPath;  // target directory, native
    std::string lastUpdate;  // the manifest's data version
    int64_t fileCount = 0;
    int64_t bytesToDownload = 0;  // sum of the stream sizes
    int64_t totalBytes = 0;       // sum of the uncompressed sizes
};

// Result of sync.
struct Result
{
    int code = 0;  // 0 success, 1 cancelled, -1 failure
    std::string message;
};

// Snapshot of a running transfer.
struct Progress
{
    int64_t totalBytes = 0;
    int64_t bytesDone = 0;
    int64_t bytesToDownload = 0;
    int64_t downloadedEstimate = 0;
    int64_t fileSize = 0;
    int64_t fileBytesDone = 0;
    int fileCount = 0;
    int fileIndex = 0;
    float totalProgress = 0.f;
    float fileProgress = 0.f;
    std::string currentFile;
};

// One manifest entry.
struct FileItem
{
    std::string uri;
    Poco::Path localPath;
    std::string md5;  // lower-case hexadecimal
    int64_t size = 0;
    int64_t zsize = -1;
    bool upToDate = false;
    bool compressed = false;  // travels as a gzip member of zsize bytes

    int64_t streamSize() const { return compressed ? zsize : size; }
};

class SyncDir
{
public:
    virtual ~SyncDir() = default;
    virtual SyncStatus connect() = 0;
    virtual SyncStatus check() = 0;
    virtual Result sync() = 0;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
    virtual Progress progress() const = 0;

    // Makes a synchroniser for an "http" or "https" manifest URL and a "file://" target
    // directory URL; null when the scheme is not supported or either URL is unusable. The
    // caller owns the result. caFile names the PEM bundle that https servers are checked
    // against; empty trusts no server (the client hands an empty path when it has no usable
    // copy of its bundle), so an https source then fails to connect.
    static SyncDir* create(const std::string& sourceUrl, const std::string& targetUrl,
                           const std::string& caFile = std::string());
};

}  // namespace syncdir
