#include "syncdir/syncdir_http.h"

#include "ngglue.h"
#include "staging.h"
#include "streams.h"

#include <Poco/DigestEngine.h>
#include <Poco/DigestStream.h>
#include <Poco/Exception.h>
#include <Poco/InflatingStream.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/NetSSL.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <sys/socket.h>

namespace fs = std::filesystem;
using Poco::Net::HTTPClientSession;
using Poco::Net::HTTPRequest;
using Poco::Net::HTTPResponse;

namespace syncdir {

namespace detail {

ChecksumError::ChecksumError(const std::string& expected, const std::string& actual,
                             const std::string& path)
    : text("checksum error: " + path + " md5: " + actual + " expected: " + expected)
{
}

}  // namespace detail

namespace {

constexpr const char* emptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

// The directory of a URL path: the last segment removed; for a path ending in "/", the directory
// above it. Always ends in "/".
std::string directoryOf(std::string path)
{
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return "/";
    return path.substr(0, slash + 1);
}

// Splits a manifest entry path into clean components. Refuses empty and absolute paths, drive
// and UNC prefixes, and ".." that would climb out of the target.
bool normaliseEntryPath(const std::string& raw, std::vector<std::string>& parts)
{
    parts.clear();
    if (raw.empty() || raw[0] == '/' || raw[0] == '\\')
        return false;
    if (raw.size() >= 2 && raw[1] == ':')
        return false;
    std::string segment;
    auto flush = [&]() {
        if (segment.empty() || segment == ".") {
        } else if (segment == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else {
            parts.push_back(segment);
        }
        segment.clear();
        return true;
    };
    for (char c : raw) {
        if (c == '/' || c == '\\') {
            if (!flush())
                return false;
        } else {
            segment += c;
        }
    }
    if (!flush())
        return false;
    return !parts.empty();
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string s;
    for (const auto& p : parts) {
        if (!s.empty())
            s += '/';
        s += p;
    }
    return s;
}

// Integer part of a JSON number; nullopt when the value is not a number or out of range.
std::optional<int64_t> integerPart(const ng::JsonValue& v)
{
    if (!v.isNumber())
        return std::nullopt;
    const double d = std::trunc(v.number());
    if (!(d > -9.0e18 && d < 9.0e18))
        return std::nullopt;
    return int64_t(d);
}

// A JSON number as a person reads it in a message: 9e+18, 12.5.
std::string numberText(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string encodedPath(const std::string& path)
{
    Poco::URI u;
    u.setPath(path);
    std::string p = u.getPathEtc();
    return p.empty() ? std::string("/") : p;
}

void ensureSsl()
{
    struct Init
    {
        Init() { Poco::Net::initializeSSL(); }
        ~Init() { Poco::Net::uninitializeSSL(); }
    };
    static Init init;
}

bool isGzip(const HTTPResponse& response)
{
    return response.get("Content-Encoding", "") == "gzip";
}

// Start offset of a "bytes a-b/t" Content-Range value; -1 when it does not parse.
int64_t contentRangeStart(const std::string& value)
{
    const std::string prefix = "bytes ";
    if (value.compare(0, prefix.size(), prefix) != 0)
        return -1;
    try {
        std::size_t used = 0;
        const long long v = std::stoll(value.substr(prefix.size()), &used);
        return v;
    } catch (const std::exception&) {
        return -1;
    }
}

std::string heads(const HTTPRequest& request, const HTTPResponse& response)
{
    std::ostringstream os;
    request.write(os);
    response.write(os);
    return os.str();
}

// Ends the wait for a response's status line and headers at an overall deadline: each read
// has a time-out of its own, which a server sending a line now and then never reaches. At the
// deadline the socket's receiving side is shut, which ends the blocked read.
class HeaderDeadline
{
public:
    HeaderDeadline(HTTPClientSession& session, const Poco::Timespan& limit)
    {
        const int fd = int(session.socket().impl()->sockfd());
        const auto wait = std::chrono::microseconds(limit.totalMicroseconds());
        watcher = std::thread([this, fd, wait] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!woken.wait_for(lock, wait, [this] { return stopped; })) {
                fired = true;
                ::shutdown(fd, SHUT_RD);
            }
        });
    }
    ~HeaderDeadline() { stop(); }

    // Ends the watch; true when the deadline passed first.
    bool stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopped = true;
        }
        woken.notify_all();
        if (watcher.joinable())
            watcher.join();
        return fired;
    }

private:
    std::mutex mutex;
    std::condition_variable woken;
    bool stopped = false;
    bool fired = false;
    std::thread watcher;
};

std::string secondsText(const Poco::Timespan& t)
{
    return numberText(double(t.totalMilliseconds()) / 1000.0) + " s";
}

// The HTTP layer's refusal of a status line or header, said with the bound that was passed.
std::string headerRefusal(const std::string& reason)
{
    if (reason.find("Too many header fields") != std::string::npos)
        return "response headers: more than " + std::to_string(SyncDirHttp::maxResponseHeaderFields) +
               " fields";
    if (reason.find("Field name too long") != std::string::npos)
        return "response headers: a field name longer than " +
               std::to_string(SyncDirHttp::maxResponseFieldNameBytes) + " bytes or without a colon";
    if (reason.find("field value too long") != std::string::npos
        || reason.find("Field value too long") != std::string::npos)
        return "response headers: a field value longer than " +
               std::to_string(SyncDirHttp::maxResponseFieldValueBytes) + " bytes";
    if (reason.find("reason string too long") != std::string::npos)
        return "response status line: a reason longer than " +
               std::to_string(SyncDirHttp::maxResponseReasonBytes) + " bytes";
    return "response status line or headers: " + reason;
}

void removeQuietly(const std::string& path)
{
    std::error_code ec;
    fs::remove(path, ec);
    if (ec)
        logLine(4, "cannot remove " + path + ": " + ec.message());
}

}  // namespace

SyncDir* SyncDir::create(const std::string& sourceUrl, const std::string& targetUrl,
                         const std::string& caFile)
{
    std::string scheme;
    try {
        scheme = Poco::URI(sourceUrl).getScheme();
    } catch (const Poco::Exception& e) {
        logLine(4, "cannot parse source URL: " + e.displayText());
        return nullptr;
    }
    if (scheme != "http" && scheme != "https")
        return nullptr;
    auto* dir = new SyncDirHttp;
    dir->setCaFile(caFile);
    if (!dir->init(sourceUrl, targetUrl)) {
        delete dir;
        return nullptr;
    }
    return dir;
}

std::string SyncDirHttp::stagingFileName(const std::string& fileName, const std::string& md5,
                                         int slot)
{
    return detail::stagingName(fileName, md5, slot);
}

SyncDirHttp::SyncDirHttp() = default;
SyncDirHttp::~SyncDirHttp() = default;

bool SyncDirHttp::init(const std::string& sourceUrl, const std::string& targetUrl)
{
    try {
        source = Poco::URI(sourceUrl);
        const Poco::URI t(targetUrl);
        std::string path = t.getPath();
        if (!t.getHost().empty())
            path = t.getHost() + ":" + path;  // a drive letter
        const fs::path p = fs::path(path).lexically_normal();
        const bool isDir = !path.empty() && path.back() == '/';
        std::error_code ec;
        if (t.getScheme() != "file" || !p.is_absolute() || (!isDir && !fs::exists(p, ec))) {
            logLine(4, "targetUri must be absolute directory path");
            return false;
        }
        target = Poco::Path(p.string());
        target.makeDirectory();
        return true;
    } catch (const Poco::Exception& e) {
        logLine(4, "targetUri must be absolute directory path");
        logLine(4, e.displayText());
        return false;
    }
}

std::unique_ptr<HTTPClientSession> SyncDirHttp::openSession() const
{
    std::unique_ptr<HTTPClientSession> session;
    if (source.getScheme() == "https") {
        ensureSsl();
        Poco::Net::Context::Ptr context =
            new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, caFile,
                                   Poco::Net::Context::VERIFY_RELAXED, 9, false);
        session = std::make_unique<Poco::Net::HTTPSClientSession>(source.getHost(),
                                                                  source.getPort(), context);
    } else {
        session = std::make_unique<HTTPClientSession>(source.getHost(), source.getPort());
    }
    session->setKeepAlive(true);
    session->setTimeout(timeout);
    return session;
}

std::istream& SyncDirHttp::receiveHeaders(HTTPClientSession& session, HTTPResponse& response) const
{
    response.setFieldLimit(maxResponseHeaderFields);
    HeaderDeadline deadline(session, headerDeadline);
    try {
        std::istream& body = session.receiveResponse(response);
        if (!deadline.stop())
            return body;
    } catch (const Poco::Net::NoMessageException&) {
        if (!deadline.stop())
            throw;
    } catch (const Poco::Net::MessageException& e) {
        if (!deadline.stop()) {
            session.reset();
            throw std::runtime_error(headerRefusal(e.message()));
        }
    } catch (...) {
        if (!deadline.stop())
            throw;
    }
    session.reset();
    throw std::runtime_error("response status line and headers not complete within " +
                             secondsText(headerDeadline));
}

void SyncDirHttp::setRequestHeaders(HTTPRequest& request) const
{
    request.set("Accept-Encoding", "gzip");
    request.set("User-Agent", "SyncDirHttp");
}

SyncStatus SyncDirHttp::connect()
{
    SyncStatus st;
    st.sourceUri = source.toString();
    st.targetPath = target.toString();
    manifestReady = false;
    resetProgress();
    try {
        readManifest(st);
    } catch (const Poco::Exception& e) {
        st.code = -1;
        st.message = e.displayText();
    } catch (const std::exception& e) {
        st.code = -1;
        st.message = e.what();
    }
    manifestReady = st.code == 0;
    status = st;
    return st;
}

std::string SyncDirHttp::fetchManifest()
{
    auto session = openSession();
    std::string path = source.getPathAndQuery();
    HTTPRequest request(HTTPRequest::HTTP_GET, path.empty() ? "/" : path, HTTPRequest::HTTP_1_1);
    setRequestHeaders(request);
    HTTPResponse response;
    std::istream* rawBody = nullptr;
    // What failed on the way is the reason, not what the missing text would have said.
    try {
        session->sendRequest(request);
        rawBody = &receiveHeaders(*session, response);
    } catch (const Poco::Exception& e) {
        throw std::runtime_error("Cannot read the manifest: " + e.displayText());
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Cannot read the manifest: ") + e.what());
    }
    const int code = response.getStatus();
    if (code < 200 || code > 299) {
        const std::string location = response.get("Location", "");
        throw std::runtime_error("Cannot read the manifest: the server answered " +
                                 std::to_string(code) + " " + response.getReason() +
                                 (location.empty() ? std::string()
                                                   : " (to " + location + "; redirects are not followed)"));
    }
    std::istream& raw = *rawBody;
    std::optional<Poco::InflatingInputStream> inflater;
    std::istream* in = &raw;
    if (isGzip(response)) {
        inflater.emplace(raw, Poco::InflatingStreamBuf::STREAM_GZIP);
        in = &*inflater;
    }

    std::string text;
    char block[blockSize];
    while (!isCancelled()) {
        in->read(block, blockSize);
        const std::streamsize n = in->gcount();
        if (n > 0) {
            text.append(block, std::size_t(n));
            addBytes(n);
            if (text.size() > maxManifestBytes)
                throw std::runtime_error("Manifest is too large.");
        }
        if (!*in)
            break;
    }
    if (isCancelled())
        return text;
    if (session->networkException())
        throw std::runtime_error("Cannot read the manifest: " +
                                 session->networkException()->displayText());
    if (in->bad())
        throw std::runtime_error("Cannot read the manifest: its answer could not be read" +
                                 std::string(inflater ? " as gzip" : ""));
    if (!inflater && response.hasContentLength()
        && int64_t(text.size()) < int64_t(response.getContentLength64()))
        throw std::runtime_error("Cannot read the manifest: the answer ended after " +
                                 std::to_string(text.size()) + " of " +
                                 std::to_string(response.getContentLength64()) + " bytes");
    return text;
}

void SyncDirHttp::readManifest(SyncStatus& st)
{
    const std::string text = fetchManifest();
    if (isCancelled()) {
        st.code = 1;
        st.message = "User cancelled";
        return;
    }

    ng::JsonValue doc;
    ng::JsonError error;
    ng::deserialize(doc, text.c_str(), &error);
    if (error.failed) {
        st.code = -1;
        st.message = "Failed to parse response (JSON error)";
        return;
    }
    const ng::JsonValue& manifest = doc;
    files.clear();
    streamPath.clear();

    const auto version = manifest["version"].isNumber() ? integerPart(manifest["version"])
                                                        : std::nullopt;
    if (!version || (*version != 3 && *version != 4)) {
        st.code = -1;
        st.message = "Version mismatch.";
        return;
    }
    if (manifest["compression"].isString())
        SYNCDIR_REQUIRE(std::string(manifest["compression"].string()) == "gzip",
                        "compression == \"gzip\"", "syncdir::SyncDirHttp::connect");
    st.lastUpdate = manifest["last_update"].string("");
    const std::string stream = manifest["stream"].string("");
    const ng::JsonValue& required = manifest["files"]["required"];
    SYNCDIR_REQUIRE(required.isArray(), "files[\"required\"].isArray()",
                    "syncdir::SyncDirHttp::connect");

    const std::string manifestDir = directoryOf(source.getPath());
    if (!stream.empty()) {
        std::string s = stream;
        std::replace(s.begin(), s.end(), '\\', '/');
        while (!s.empty() && s.front() == '/')
            s.erase(s.begin());
        streamPath = manifestDir + s;
    }

    Poco::URI base;
    if (manifest["base"].isString()) {
        base = Poco::URI(source, manifest["base"].string());
        if (base.getHost() != source.getHost() || base.getPort() != source.getPort())
            logLine(4, "manifest base " + base.toString() +
                           " names another server; files are fetched from " +
                           source.getHost());
    } else {
        base = source;
        base.setQuery("");
        base.setFragment("");
        base.setPath(manifestDir + basePath);
    }
    base.setScheme(source.getScheme());
    const std::string basePrefix = base.getPath().substr(0, base.getPath().rfind('/') + 1);

    const int64_t count = int64_t(required.size());
    st.fileCount = count;
    std::vector<std::string> parts;
    for (int64_t i = 0; i < count; ++i) {
        const ng::JsonValue& entry = required[int(i)];
        if (!entry["path"].isString()) {
            st.code = -1;
            st.message = "Schema error. Missing \"path\" element.";
            return;
        }
        const std::string rawPath = entry["path"].string();
        if (!normaliseEntryPath(rawPath, parts)) {
            st.code = -1;
            st.message = "Refused entry path: " + rawPath;
            return;
        }
        FileItem item;
        Poco::URI uri(base);
        uri.setPath(basePrefix + joined(parts));
        item.uri = uri.toString();
        item.md5 = entry["md5"].string("");
        // A digest is hexadecimal text; one that holds a separator is a broken manifest.
        if (item.md5.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
            st.code = -1;
            st.message = "Refused entry digest: " + item.md5;
            return;
        }
        const ng::JsonValue& size = entry["size"];
        const ng::JsonValue& zsize = entry["zsize"];
        const std::string refusal = size.isNull()     ? "Schema error. Missing \"size\" element of \"" + rawPath + "\"."
                                    : !size.isNumber() ? "Schema error. \"size\" of \"" + rawPath + "\" is not a number."
                                                       : std::string();
        if (!refusal.empty()) {
            st.code = -1;
            st.message = refusal;
            return;
        }
        for (const char* name : {"size", "zsize"}) {
            const ng::JsonValue& value = entry[name];
            if (value.isNumber() && std::trunc(value.number()) > double(maxEntryBytes)) {
                st.code = -1;
                st.message = std::string("Schema error. \"") + name + "\" of \"" + rawPath + "\" is " +
                             numberText(value.number()) + ", above the bound of " +
                             std::to_string(maxEntryBytes) + " bytes.";
                return;
            }
        }
        item.size = integerPart(size).value_or(-1);
        item.zsize = integerPart(zsize).value_or(-1);
        SYNCDIR_REQUIRE(item.size >= 0, "size >= 0", "syncdir::SyncDirHttp::connect");
        item.compressed = item.zsize >= 1;
        // Sizes come from the network: totals that do not fit are a broken manifest.
        if (__builtin_add_overflow(st.bytesToDownload, item.streamSize(), &st.bytesToDownload)
            || __builtin_add_overflow(st.totalBytes, item.size, &st.totalBytes)) {
            st.code = -1;
            st.message = "Manifest sizes are too large.";
            return;
        }
        item.localPath = target;
        for (std::size_t k = 0; k + 1 < parts.size(); ++k)
            item.localPath.pushDirectory(parts[k]);
        item.localPath.setFileName(parts.back());
        item.upToDate = false;
        files.push_back(std::move(item));
    }
}

std::string SyncDirHttp::fileDigest(const std::string& path)
{
    md5Engine.reset();
    std::ifstream in(path, std::ios::binary);
    Poco::DigestOutputStream digest(md5Engine);
    char block[blockSize];
    while (in && !isCancelled()) {
        in.read(block, blockSize);
        digest.write(block, in.gcount());
    }
    digest.flush();
    return Poco::DigestEngine::digestToHex(md5Engine.digest());
}

SyncStatus SyncDirHttp::check()
{
    status.fileCount = 0;
    status.bytesToDownload = 0;
    status.totalBytes = 0;
    for (auto& item : files) {
        if (isCancelled())
            break;
        if (item.upToDate)
            continue;
        const std::string path = item.localPath.toString();
        std::error_code ec;
        if (fs::is_regular_file(path, ec) && int64_t(fs::file_size(path, ec)) == item.size && !ec
            && fileDigest(path) == item.md5)
            item.upToDate = true;
        if (!item.upToDate) {
            status.fileCount += 1;
            status.bytesToDownload += item.streamSize();
            status.totalBytes += item.size;
        }
    }
    return status;
}

Result SyncDirHttp::sync()
{
    Result result;
    resetProgress();
    {
        Poco::FastMutex::ScopedLock lock(progressMutex);
        progressRecord.totalBytes = status.totalBytes;
        progressRecord.bytesToDownload = status.bytesToDownload;
        progressRecord.fileCount = int(status.fileCount);
    }
    if (!manifestReady) {
        // Without a complete manifest the stale-file pass would delete good files.
        result.code = -1;
        result.message = status.message.empty() ? "no manifest" : status.message;
        return result;
    }
    try {
        if (!streamPath.empty()) {
            logLine(3, "syncing from stream");
            syncFromStream();
        } else {
            logLine(3, "syncing per file");
            syncPerFile();
        }
        if (isCancelled()) {
            result.code = 1;
            result.message = "user cancelled";
        } else {
            removeStaleFiles();
        }
    } catch (const Poco::Exception& e) {
        result.code = -1;
        result.message = e.displayText();
    } catch (const std::exception& e) {
        result.code = -1;
        result.message = e.what();
    }
    return result;
}

std::vector<StreamRun> SyncDirHttp::planStream(std::vector<FileItem>* leftover) const
{
    std::vector<StreamRun> runs;
    std::vector<FileItem> carried;
    StreamRun run;
    bool open = false;
    int64_t offset = 0;
    auto close = [&]() {
        if (!open)
            return;
        if (run.end > run.first)
            runs.push_back(std::move(run));
        else
            carried = std::move(run.files);
        run = StreamRun();
        open = false;
    };
    for (const auto& item : files) {
        if (item.upToDate) {
            close();
            offset += item.streamSize();
            continue;
        }
        if (!open) {
            run.first = offset;
            run.files = std::move(carried);
            carried.clear();
            run.owner = this;
            open = true;
        }
        run.files.push_back(item);
        offset += item.streamSize();
        run.end = offset;
    }
    close();
    if (leftover)
        *leftover = std::move(carried);
    return runs;
}

void SyncDirHttp::syncFromStream()
{
    std::vector<FileItem> emptyTail;
    const auto runs = planStream(&emptyTail);
    if (!runs.empty()) {
        auto session = openSession();
        for (const auto& run : runs) {
            if (isCancelled())
                break;
            fetchStreamRange(*session, run);
        }
    }
    // Empty files after the last run need no bytes of the stream.
    if (!isCancelled())
        writeEmptyFiles(emptyTail);
}

void SyncDirHttp::fetchStreamRange(HTTPClientSession& session, const StreamRun& run)
{
    HTTPRequest request(HTTPRequest::HTTP_GET, encodedPath(streamPath), HTTPRequest::HTTP_1_1);
    request.set("Range", "bytes=" + std::to_string(run.first) + "-" + std::to_string(run.end - 1));
    session.sendRequest(request);
    HTTPResponse response;
    std::istream& raw = receiveHeaders(session, response);
    const int code = response.getStatus();
    if (code != HTTPResponse::HTTP_OK && code != HTTPResponse::HTTP_PARTIAL_CONTENT) {
        session.reset();
        throw std::runtime_error(
            HTTPResponse::getReasonForStatus(HTTPResponse::HTTPStatus(code)));
    }
    logLine(3, formatLine("streaming: %s [%s-%s]", {streamPath, std::to_string(run.first),
                                                    std::to_string(run.end)}));
    logLine(2, heads(request, response));

    std::optional<Poco::InflatingInputStream> inflater;
    std::istream* body = &raw;
    if (isGzip(response)) {
        inflater.emplace(raw, Poco::InflatingStreamBuf::STREAM_GZIP);
        body = &*inflater;
    }
    if (code == HTTPResponse::HTTP_PARTIAL_CONTENT && response.has("Content-Range")
        && contentRangeStart(response.get("Content-Range")) != run.first) {
        session.reset();
        throw std::runtime_error("network error: unexpected Content-Range " +
                                 response.get("Content-Range"));
    }
    if (code == HTTPResponse::HTTP_OK && run.first > 0) {
        // The server ignored the range and sends the whole stream: skip to the run.
        detail::LimitedInputStream skip(*body, run.first);
        if (!skip.drain()) {
            session.reset();
            if (session.networkException())
                session.networkException()->rethrow();
            throw std::runtime_error("network error: stream ended before offset " +
                                     std::to_string(run.first));
        }
    }
    try {
        splitStreamRun(run, *body);
    } catch (const detail::ChecksumError&) {
        // A cut connection explains the bad digest better than the digest does.
        if (session.networkException())
            session.networkException()->rethrow();
        session.reset();
        throw;
    }
    if (isCancelled() || code == HTTPResponse::HTTP_OK || raw.peek() != std::char_traits<char>::eof())
        session.reset();
}

void SyncDirHttp::splitStreamRun(const StreamRun& run, std::istream& body)
{
    char block[blockSize];
    int position = 0;
    for (const auto& item : run.files) {
        if (isCancelled())
            return;
        const std::string path = item.localPath.toString();
        logLine(2, path);
        fs::create_directories(item.localPath.parent().toString());
        beginFile(position++, item);
        // A file of this writer's own: another client may be writing the same entry.
        detail::StagingFile staging(path, item.md5);
        staging.truncate();

        detail::LimitedInputStream member(body, item.streamSize());
        std::optional<Poco::InflatingInputStream> inflater;
        std::istream* in = &member;
        if (item.compressed) {
            inflater.emplace(member, Poco::InflatingStreamBuf::STREAM_GZIP);
            in = &*inflater;
        }
        md5Engine.reset();
        int64_t remaining = item.size;
        while (remaining > 0 && !isCancelled()) {
            const std::streamsize want = std::streamsize(std::min<int64_t>(blockSize, remaining));
            in->read(block, want);
            const std::streamsize got = in->gcount();
            if (got <= 0)
                break;
            addBytes(got);
            try {
                staging.append(block, std::size_t(got));
            } catch (const std::exception&) {
                staging.discard();  // a stream file is never resumed
                throw;
            }
            md5Engine.update(block, std::size_t(got));
            remaining -= got;
            if (got < want)
                break;
        }
        inflater.reset();
        const bool complete = member.drain();
        if (isCancelled()) {
            staging.discard();
            return;
        }
        const std::string actual = Poco::DigestEngine::digestToHex(md5Engine.digest());
        if (remaining != 0 || !complete || actual != item.md5) {
            staging.discard();
            throw detail::ChecksumError(item.md5, actual, path);
        }
        staging.commit(item.size);
    }
}

void SyncDirHttp::writeEmptyFiles(const std::vector<FileItem>& items)
{
    for (const auto& item : items) {
        const std::string path = item.localPath.toString();
        if (item.md5 != emptyMd5)
            throw detail::ChecksumError(item.md5, emptyMd5, path);
        fs::create_directories(item.localPath.parent().toString());
        beginFile(0, item);
        // Moved into place like any other file, so a link there is replaced, not written.
        detail::StagingFile staging(path, item.md5);
        staging.truncate();
        staging.commit(0);
    }
}

void SyncDirHttp::syncPerFile()
{
    std::unique_ptr<HTTPClientSession> session;
    for (const auto& item : files) {
        if (isCancelled())
            return;
        if (item.upToDate)
            continue;
        if (!session)
            session = openSession();
        fs::create_directories(item.localPath.parent().toString());
        beginFile(0, item);
        download(*session, item);
    }
}

void SyncDirHttp::download(HTTPClientSession& session, const FileItem& item)
{
    const std::string path = item.localPath.toString();
    // A file of this writer's own, or one left by a writer that is gone, to resume.
    detail::StagingFile staging(path, item.md5);
    const std::string& partial = staging.path();
    md5Engine.reset();
    int64_t offset = 0;
    if (!staging.readAll([&](const char* block, std::size_t n) {
            md5Engine.update(block, n);
            offset += int64_t(n);
        })) {
        staging.truncate();
        md5Engine.reset();
        offset = 0;
    }
    logLine(3, formatLine("downloading: %s [%s]", {item.uri, path}));

    const std::string target = Poco::URI(item.uri).getPathEtc();
    for (;;) {
        HTTPRequest request(HTTPRequest::HTTP_GET, target.empty() ? "/" : target,
                            HTTPRequest::HTTP_1_1);
        setRequestHeaders(request);
        if (offset > 0)
            request.set("Range", "bytes=" + std::to_string(offset) + "-");
        session.sendRequest(request);
        HTTPResponse response;
        std::istream& raw = receiveHeaders(session, response);
        const int code = response.getStatus();

        if (code == HTTPResponse::HTTP_PARTIAL_CONTENT && offset > 0) {
            const bool rangeOk = !response.has("Content-Range")
                                 || contentRangeStart(response.get("Content-Range")) == offset;
            if (isGzip(response) || !rangeOk) {
                // A range of the compressed body cannot be appended to inflated bytes:
                // start the file again.
                session.reset();
                staging.truncate();
                md5Engine.reset();
                offset = 0;
                continue;
            }
        } else if (code == HTTPResponse::HTTP_OK || code == HTTPResponse::HTTP_PARTIAL_CONTENT) {
            md5Engine.reset();
            offset = 0;
            staging.truncate();
        } else if (code == HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE && offset > 0) {
            session.reset();
            const std::string actual = Poco::DigestEngine::digestToHex(md5Engine.digest());
            if (actual == item.md5) {
                staging.commit(item.size);
                return;
            }
            staging.discard();
            removeQuietly(path);
            throw std::runtime_error("cannot resume for partial file: " + partial);
        } else {
            session.reset();
            throw std::runtime_error("network error: " + response.getReason());
        }

        std::optional<Poco::InflatingInputStream> inflater;
        std::istream* in = &raw;
        if (isGzip(response)) {
            inflater.emplace(raw, Poco::InflatingStreamBuf::STREAM_GZIP);
            in = &*inflater;
        }
        char block[blockSize];
        int64_t written = offset;
        while (!isCancelled()) {
            in->read(block, blockSize);
            const std::streamsize got = in->gcount();
            if (got > 0) {
                addBytes(got);
                staging.append(block, std::size_t(got));
                md5Engine.update(block, std::size_t(got));
                written += got;
            }
            // A body longer than the file can only be wrong; do not let it fill the disk.
            if (!*in || written > item.size)
                break;
        }
        inflater.reset();
        const bool atEnd = !isCancelled() && raw.peek() == std::char_traits<char>::eof();
        if (!atEnd)
            session.reset();
        if (isCancelled())
            return;  // the partial file stays for a later resume
        const std::string actual = Poco::DigestEngine::digestToHex(md5Engine.digest());
        if (actual != item.md5) {
            staging.discard();
            if (session.networkException())
                session.networkException()->rethrow();
            throw std::runtime_error("download: checksum error: " + partial);
        }
        staging.commit(item.size);
        return;
    }
}

void SyncDirHttp::removeStaleFiles()
{
    std::vector<std::string> keep;
    keep.reserve(files.size());
    for (const auto& item : files) {
        if (isCancelled())
            return;
        keep.push_back(item.localPath.toString());
    }
    std::sort(keep.begin(), keep.end());
    for (const auto& path : listLocalFiles()) {
        if (std::binary_search(keep.begin(), keep.end(), path))
            continue;
        // Another client's download in progress holds its staging file: it stays.
        if (detail::isStagingName(Poco::Path(path).getFileName()))
            detail::removeAbandonedStaging(path);
        else
            removeQuietly(path);  // a link goes itself, never what it points at
    }
}

std::vector<std::string> SyncDirHttp::listLocalFiles() const
{
    std::vector<std::string> out;
    const std::string root = target.toString();
    std::error_code ec;
    if (!fs::exists(root, ec))
        return out;
    // Symbolic links are listed but never followed: a stale link goes, what it points at stays.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code sec;
        const auto st = it->symlink_status(sec);
        if (sec || !(fs::is_regular_file(st) || fs::is_symlink(st)))
            continue;
        out.push_back(root + it->path().lexically_relative(root).string());
    }
    if (ec)
        logLine(4, "cannot list " + root + ": " + ec.message());
    std::sort(out.begin(), out.end());
    return out;
}

Progress SyncDirHttp::progress() const
{
    Poco::FastMutex::ScopedLock lock(progressMutex);
    return progressRecord;
}

void SyncDirHttp::resetProgress()
{
    Poco::FastMutex::ScopedLock lock(progressMutex);
    progressRecord = Progress();
}

void SyncDirHttp::beginFile(int position, const FileItem& item)
{
    Poco::FastMutex::ScopedLock lock(progressMutex);
    progressRecord.currentFile = item.localPath.toString();
    progressRecord.fileSize = item.size;
    progressRecord.fileBytesDone = 0;
    progressRecord.fileIndex = position;
    progressRecord.fileProgress = 0.f;
}

void SyncDirHttp::addBytes(int64_t n)
{
    Poco::FastMutex::ScopedLock lock(progressMutex);
    Progress& p = progressRecord;
    p.bytesDone += n;
    p.fileBytesDone += n;
    p.fileProgress = p.fileSize > 0 ? float(p.fileBytesDone) / float(p.fileSize) : 0.f;
    if (p.totalBytes > 0) {
        p.totalProgress = float(p.bytesDone) / float(p.totalBytes);
        p.downloadedEstimate =
            p.bytesToDownload > 0 ? int64_t(float(p.bytesToDownload) * p.totalProgress) : 0;
    } else {
        p.totalProgress = 0.f;
    }
}

}  // namespace syncdir
