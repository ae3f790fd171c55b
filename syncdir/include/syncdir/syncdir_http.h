#pragma once

#include "syncdir/syncdir.h"

#include <Poco/MD5Engine.h>
#include <Poco/Mutex.h>
#include <Poco/Path.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <atomic>
#include <exception>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Poco::Net {
class HTTPClientSession;
class HTTPRequest;
class HTTPResponse;
}

namespace syncdir {

class SyncDirHttp;

namespace detail {

class ChecksumError : public std::exception
{
public:
    ChecksumError(const std::string& expected, const std::string& actual, const std::string& path);
    const char* what() const noexcept override { return text.c_str(); }

private:
    std::string text;
};

}  // namespace detail

// One range of the stream file: consecutive out-of-date entries fetched with one request.
struct StreamRun
{
    int64_t first = 0;
    int64_t end = 0;
    std::vector<FileItem> files;
    const SyncDirHttp* owner = nullptr;
};

class SyncDirHttp : public SyncDir
{
public:
    // Largest manifest accepted (after inflation); it comes from the network.
    static constexpr std::size_t maxManifestBytes = 64u << 20;
    // Largest "size" or "zsize" of an entry: beyond it a JSON number no longer holds every
    // whole number, so no byte count is meant.
    static constexpr int64_t maxEntryBytes = int64_t(1) << 53;
    static constexpr int blockSize = 8192;
    // Header fields of one response. The HTTP layer refuses a longer field name or value, or
    // status line reason, than its own bounds, named here for the refusal's text.
    static constexpr int maxResponseHeaderFields = 100;
    static constexpr int maxResponseFieldNameBytes = 256;
    static constexpr int maxResponseFieldValueBytes = 8192;
    static constexpr int maxResponseReasonBytes = 512;
    // Overall time for a response's status line and headers, however slowly they trickle in.
    static constexpr int headerDeadlineSeconds = 30;
    // Overall time for the manifest's whole answer, headers and body.
    static constexpr int manifestDeadlineSeconds = 60;
    // Floor on the transfer rate of file bodies: a download that writes fewer bytes than this
    // rate over one window ends, its partial file kept for a resume.
    static constexpr int64_t rateFloorBytesPerSecond = 1024;
    static constexpr int rateWindowSeconds = 30;

    SyncDirHttp();
    ~SyncDirHttp() override;

    bool init(const std::string& sourceUrl, const std::string& targetUrl);
    void setCaFile(const std::string& path) { caFile = path; }
    // Read time-out of every transfer; 15 seconds unless changed.
    void setTimeout(const Poco::Timespan& t) { timeout = t; }
    // Overall time for a response's status line and headers; headerDeadlineSeconds unless
    // changed.
    void setHeaderDeadline(const Poco::Timespan& t) { headerDeadline = t; }
    // Overall time for the manifest's answer; manifestDeadlineSeconds unless changed.
    void setManifestDeadline(const Poco::Timespan& t) { manifestDeadline = t; }
    // Floor on the transfer rate of file bodies, in bytes per second averaged over each window;
    // a rate of 0 sets no floor. rateFloorBytesPerSecond over rateWindowSeconds unless changed.
    void setRateFloor(int64_t bytesPerSecond, const Poco::Timespan& window)
    {
        rateFloor = bytesPerSecond;
        rateWindow = window;
    }

    SyncStatus connect() override;
    SyncStatus check() override;
    Result sync() override;
    void cancel() override { cancelled = true; }
    bool isCancelled() const override { return cancelled; }
    Progress progress() const override;

    const std::vector<FileItem>& fileItems() const { return files; }
    const std::string& streamFilePath() const { return streamPath; }
    const Poco::Path& targetDirectory() const { return target; }

    // Name of the staging file in which a writer downloads an entry, beside it; each client
    // writing the entry at the same time has a slot of its own.
    static std::string stagingFileName(const std::string& fileName, const std::string& md5,
                                       int slot = 0);

    // Runs of the stream to request; zero-byte entries after the last run go to leftover.
    std::vector<StreamRun> planStream(std::vector<FileItem>* leftover = nullptr) const;

private:
    std::unique_ptr<Poco::Net::HTTPClientSession> openSession() const;
    void setRequestHeaders(Poco::Net::HTTPRequest& request) const;
    std::istream& receiveHeaders(Poco::Net::HTTPClientSession& session,
                                 Poco::Net::HTTPResponse& response) const;
    std::string fetchManifest();
    std::string readManifestAnswer(Poco::Net::HTTPClientSession& session);
    void readManifest(SyncStatus& st);

    void syncFromStream();
    void fetchStreamRange(Poco::Net::HTTPClientSession& session, const StreamRun& run);
    void splitStreamRun(const StreamRun& run, std::istream& body);
    void writeEmptyFiles(const std::vector<FileItem>& items);
    void makeParents(const FileItem& item) const;
    // Whether the way to the entry passes a link that makeParents refuses to follow.
    bool throughLinkLoop(const FileItem& item) const;
    void syncPerFile();
    void download(Poco::Net::HTTPClientSession& session, const FileItem& item);
    void removeStaleFiles();
    std::vector<std::string> listLocalFiles() const;

    void resetProgress();
    void beginFile(int position, const FileItem& item);
    void addBytes(int64_t n);

    std::string fileDigest(const std::string& path);

    std::string basePath = "content/";
    std::vector<FileItem> files;
    Poco::Path target;
    mutable Poco::FastMutex progressMutex;
    Progress progressRecord;
    SyncStatus status;
    Poco::URI source;
    std::atomic<bool> cancelled{false};
    Poco::MD5Engine md5Engine;
    std::string streamPath;
    bool manifestReady = false;
    std::string caFile;
    Poco::Timespan timeout{15, 0};
    Poco::Timespan headerDeadline{headerDeadlineSeconds, 0};
    Poco::Timespan manifestDeadline{manifestDeadlineSeconds, 0};
    int64_t rateFloor = rateFloorBytesPerSecond;
    Poco::Timespan rateWindow{rateWindowSeconds, 0};
};

}  // namespace syncdir
