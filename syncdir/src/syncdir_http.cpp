/*
 * Brings a local folder to the state that a JSON manifest on an HTTP or HTTPS server describes.
 * connect turns the manifest into the file list, check marks the files that already match and
 * totals the others, and sync fetches what is left and then deletes local files the list does not
 * name. The bytes come as ranges of one stream holding the entries back to back, or by one
 * resumable request per file. Both ways fill a staging file and commit it after its digest
 * matches. The transfers share one digest engine, so they run one after another, while progress
 * may be read from another thread.
 */
#include "syncdir/syncdir_http.h"

#include "chunked.h"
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
#include <functional>
#include <limits>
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

// MD5 of no bytes at all. writeEmptyFiles compares with it, as there is no content to digest.
constexpr const char* emptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

// The directory of a URL path: the last segment removed; for a path ending in "/", the directory
// above it. Always ends in "/".
std::string directoryOf(std::string path)
{
    // "/a/list.json" and "/a/b/" both give "/a/". A lone "/" becomes empty here, finds no slash
    // below and gives "/" again.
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
    // Both kinds of slash separate components, whatever the platform: "a/./b//..\c.txt" gives "a"
    // and "c.txt". After a refusal, parts may hold the components read so far, so the result has
    // to be tested before they are used.
    parts.clear();
    if (raw.empty() || raw[0] == '/' || raw[0] == '\\')
        return false;
    if (raw.size() >= 2 && raw[1] == ':')
        return false;
    std::string segment;
    auto flush = [&]() {
        if (segment.empty() || segment == ".") {
        } else if (segment == "..") {
            // "a/../../b" fails here: the first ".." takes "a" away and the second finds nothing
            // to take. "a/../b" passes as "b".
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
    // A path such as "a/.." or "." cancels itself out and names no file.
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
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    // The bound lies a little inside the range of int64_t, so the conversion below is defined; the
    // fraction is cut off, 12.9 giving 12.
    if (!(d > -9.0e18 && d < 9.0e18))
        return std::nullopt;
    return int64_t(d);
}

// A JSON number as a person reads it in a message: 9e+18, 12.5.
std::string numberText(double value)
{
    char text[32];
    // to_chars writes the shortest text that reads back as the same number, which fits in 32
    // characters, and ignores the locale. It adds no terminating zero, so the string is built from
    // the two ends.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Escapes what a request line cannot carry, a space becoming %20. An empty path becomes "/", since
// a request needs one.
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
    // A static of the function is built once, at the first HTTPS session, even when several
    // threads arrive together; its destructor releases the library at exit.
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

// Ends a transfer when a condition holds, by shutting the socket's receiving side, which ends a
// blocked read: each read has a time-out of its own, which a server sending a byte now and then
// never reaches. The condition is asked every period; the first time it holds, the watch fires.
class SocketWatch
{
public:
    // The descriptor is taken once, here, so the session must already be connected: the callers
    // send their request before they start a watch.
    SocketWatch(HTTPClientSession& session, const Poco::Timespan& period,
                std::function<bool()> expired)
    {
        const int fd = int(session.socket().impl()->sockfd());
        // At least a millisecond, so that a period of zero does not make the thread spin.
        const auto wait = std::chrono::microseconds(std::max<Poco::Timespan::TimeDiff>(
            1000, period.totalMicroseconds()));
        watcher = std::thread([this, fd, wait, expired = std::move(expired)] {
            std::unique_lock<std::mutex> lock(mutex);
            // wait_for gives true when stop was called and false when a full period passed, which
            // is when the condition is asked. The predicate also covers wake-ups without a cause.
            while (!woken.wait_for(lock, wait, [this] { return stopped; })) {
                if (expired()) {
                    // Written by the watcher and read by stop after the join, so the reader sees
                    // the final value. The thread ends after firing, hence it fires at most once.
                    fired = true;
                    ::shutdown(fd, SHUT_RD);
                    return;
                }
            }
        });
    }
    ~SocketWatch() { stop(); }

    // Ends the watch; true when it fired.
    bool stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex: otherwise the watcher could test the flag, miss the
            // notification and sleep for another whole period, with stop waiting for it.
            stopped = true;
        }
        woken.notify_all();
        // Makes stop repeatable. After the first call the thread is joined, and later calls, the
        // destructor's among them, return the same answer.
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

// A watch that fires once the time has passed.
class Deadline : public SocketWatch
{
public:
    // The condition is asked for the first time after one full period, so one that always holds
    // turns the period into the limit.
    Deadline(HTTPClientSession& session, const Poco::Timespan& limit)
        : SocketWatch(session, limit, [] { return true; })
    {
    }
};

std::string secondsText(const Poco::Timespan& t)
{
    // 1500 ms reads "1.5 s" and 30000 ms reads "30 s".
    return numberText(double(t.totalMilliseconds()) / 1000.0) + " s";
}

// An entry's path in the synchronised folder, "/"-separated: what messages name, never a path
// of the machine.
// Why a link to a folder on the way to an entry is not followed: one that leads back into the
// synchronised folder (data -> .) or to a folder that holds it would have its entries written
// where other paths of the folder are, found there by no entry and removed as stale, and
// downloaded again at every start. Empty when it is followed, as a link to data kept on
// another disk is.
std::string linkLoop(const fs::path& root, const fs::path& link, const std::string& walked)
{
    std::error_code ec;
    // canonical resolves every link on both sides, so the comparison is between real folders and
    // not spellings. A path that cannot be resolved gives no reason here; makeParents has its own
    // messages for links that lead nowhere.
    const fs::path base = fs::canonical(root, ec);
    if (ec)
        return {};
    const fs::path leads = fs::canonical(link, ec);
    if (ec)
        return {};
    // Compares component by component, because a text prefix would put /data/sync2 inside
    // /data/sync. A folder counts as within itself, so a link to the synchronised folder is caught
    // by the first test.
    const auto within = [](const fs::path& inner, const fs::path& outer) {
        auto in = inner.begin();
        for (auto out = outer.begin(); out != outer.end(); ++out, ++in)
            if (in == inner.end() || *in != *out)
                return false;
        return true;
    };
    if (within(leads, base))
        return walked + " is a link into the synchronised folder";
    if (within(base, leads))
        return walked + " is a link to a folder that holds the synchronised folder";
    return {};
}

std::string inFolder(const Poco::Path& target, const FileItem& item)
{
    // init makes the target a directory path, so root ends in a separator: with "/srv/data/", the
    // file "/srv/data/a/b.txt" is shown as "a/b.txt". A path outside the root is returned whole.
    const std::string root = target.toString();
    const std::string path = item.localPath.toString();
    return path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path;
}

// A body that ended before the last byte of an entry; the caller adds why, where it knows.
class TransferEnded : public std::runtime_error
{
public:
    TransferEnded(const std::string& shown, int64_t done, int64_t total)
        : std::runtime_error("the connection ended after " + std::to_string(done) + " of " +
                             std::to_string(total) + " bytes of " + shown)
    {
    }
};

// An answer that carries no body we can use, said with its code, its reason and, for a
// redirect, where it leads.
std::string serverAnswer(const HTTPResponse& response)
{
    const std::string location = response.get("Location", "");
    return "the server answered " + std::to_string(int(response.getStatus())) + " " + response.getReason() +
           (location.empty() ? std::string() : " (to " + location + "; redirects are not followed)");
}

std::string withReason(const std::string& text, const std::string& reason)
{
    return reason.empty() ? text : text + ": " + reason;
}

std::string networkReason(HTTPClientSession& session)
{
    // An input stream turns an exception raised inside a read into a state flag, so the cause has
    // to be asked of the session.
    return session.networkException() ? session.networkException()->displayText() : std::string();
}

// Whether fewer bytes were received in the last window than the floor asks for: the check of a
// rate watch, asked once per window.
std::function<bool()> belowFloor(const std::atomic<int64_t>& received, int64_t bytesPerSecond,
                                 const Poco::Timespan& window)
{
    // The floor is scaled to the window: 100000 bytes/s over 500 ms asks for 50000 bytes.
    const auto least = int64_t(double(bytesPerSecond) * double(window.totalMicroseconds()) / 1e6);
    // last starts at the count of this moment and moves on at each question, so every window is
    // judged by its own bytes and an early burst cannot hide a later stall. received is held by
    // reference and must outlive the watch.
    return [&received, least, last = received.load()]() mutable {
        const int64_t now = received.load();
        const bool slow = now - last < least;
        last = now;
        return slow;
    };
}

std::string rateText(int64_t bytesPerSecond, const Poco::Timespan& window)
{
    return "slower than " + std::to_string(bytesPerSecond) + " bytes/s over " + secondsText(window);
}

// The HTTP layer's refusal of a status line or header, said with the bound that was passed.
std::string headerRefusal(const std::string& reason)
{
    // The cases differ only in the text of the exception, so that text is searched. Wording that
    // matches none of them still reaches the user through the last line.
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
    // A file that is already gone is not an error for remove, so it leaves no log line. Other
    // failures are logged and the caller goes on.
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
    // The caller owns the object returned. A null pointer stands for a URL that does not parse, a
    // scheme other than the two above, or a target that init refuses.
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
        // A path ending in "/" may name a folder that does not exist yet, as makeParents creates
        // it later. Without the slash the path has to exist.
        if (t.getScheme() != "file" || !p.is_absolute() || (!isDir && !fs::exists(p, ec))) {
            logLine(4, "targetUri must be absolute directory path");
            return false;
        }
        target = Poco::Path(p.string());
        // From here on the text of target ends in a separator. inFolder, listLocalFiles and
        // removeStaleFiles cut or join paths by its length and would be off by one without it.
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
        // The last argument leaves out the library's default authorities, so the ones to check
        // against come from caFile.
        Poco::Net::Context::Ptr context =
            new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, caFile,
                                   Poco::Net::Context::VERIFY_RELAXED, 9, false);
        session = std::make_unique<detail::StrictChunkSession<Poco::Net::HTTPSClientSession>>(
            source.getHost(), source.getPort(), context);
    } else {
        session = std::make_unique<detail::StrictChunkSession<HTTPClientSession>>(source.getHost(),
                                                                                 source.getPort());
    }
    // Keeps the connection open between requests, so one session can serve all files of a sync.
    // Whoever leaves an answer partly unread has to reset the session, or the next request would
    // read the rest as its own answer.
    session->setKeepAlive(true);
    // Bounds each single socket operation, not a transfer as a whole; the deadlines and rate
    // watches cover that.
    session->setTimeout(timeout);
    return session;
}

std::istream& SyncDirHttp::receiveHeaders(HTTPClientSession& session, HTTPResponse& response) const
{
    response.setFieldLimit(maxResponseHeaderFields);
    // Started before the first byte of the answer is read. When it fires, the read may fail in
    // several ways or even seem to succeed, so each path below first asks whether it fired, and if
    // so ends at the common message after the handlers.
    Deadline deadline(session, headerDeadline);
    try {
        std::istream& body = session.receiveResponse(response);
        if (!deadline.stop())
            return body;
    } catch (const Poco::Net::NoMessageException&) {
        if (!deadline.stop())
            throw;
    } catch (const Poco::Net::MessageException& e) {
        if (!deadline.stop()) {
            // Parsing stopped somewhere inside the headers, so the rest of the connection cannot
            // be told apart from a next answer.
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
    // Cleared first, because a failure on the way can leave the file list partly filled, and sync
    // must not take that list for the whole folder.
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
    // A cancelled read has code 1, so it too leaves the manifest unusable for sync.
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
    try {
        session->sendRequest(request);
    } catch (const Poco::Exception& e) {
        throw std::runtime_error("Cannot read the manifest: " + e.displayText());
    }
    // The whole answer has a deadline: a server may send its headers at once and then a byte
    // now and then, each well within the read time-out, for as long as it likes.
    Deadline whole(*session, manifestDeadline);
    // Both uses replace another outcome by this message, since a fired deadline is the cause of
    // whatever the reader saw.
    auto late = [&] {
        return std::runtime_error("Cannot read the manifest: not complete within " +
                                  secondsText(manifestDeadline));
    };
    std::string text;
    try {
        text = readManifestAnswer(*session);
    } catch (const std::exception&) {
        // The shut socket makes the reader fail with some error about a short answer or bad gzip;
        // that would only mislead.
        if (whole.stop())
            throw late();
        throw;
    }
    // A body without a stated length simply seems to end when the socket is shut, so a text that
    // arrived without an error may still be cut. After a cancel the text is left to readManifest,
    // which reports the cancel.
    if (whole.stop() && !isCancelled())
        throw late();
    return text;
}

std::string SyncDirHttp::readManifestAnswer(HTTPClientSession& session)
{
    HTTPResponse response;
    std::istream* rawBody = nullptr;
    // What failed on the way is the reason, not what the missing text would have said.
    try {
        rawBody = &receiveHeaders(session, response);
    } catch (const Poco::Exception& e) {
        throw std::runtime_error("Cannot read the manifest: " + e.displayText());
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Cannot read the manifest: ") + e.what());
    }
    const int code = response.getStatus();
    // Any 2xx is taken here; one that brings no text is refused at the end of this method.
    if (code < 200 || code > 299)
        throw std::runtime_error("Cannot read the manifest: " + serverAnswer(response));
    std::istream& raw = *rawBody;
    // Built only for a gzip answer. It reads from raw, and the loop below reads through in without
    // knowing which of the two it has.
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
        // The last read usually comes up short and sets the fail state while still delivering
        // bytes, so they are taken before the state is tested.
        const std::streamsize n = in->gcount();
        if (n > 0) {
            text.append(block, std::size_t(n));
            addBytes(n);
            // Counts inflated bytes, so a small gzip answer cannot grow without limit in memory.
            // The text passes the bound by at most one block before this stops it.
            if (text.size() > maxManifestBytes)
                throw std::runtime_error("Manifest is too large.");
        }
        if (!*in)
            break;
    }
    if (isCancelled())
        return text;
    // The checks run from cause to symptom: a broken connection first, then an unreadable body,
    // then one that is too short.
    if (session.networkException())
        throw std::runtime_error("Cannot read the manifest: " +
                                 session.networkException()->displayText());
    if (in->bad())
        throw std::runtime_error("Cannot read the manifest: its answer could not be read" +
                                 std::string(inflater ? " as gzip" : ""));
    // Content-Length counts the bytes sent, not the inflated ones, so it can be compared only when
    // nothing was inflated.
    if (!inflater && response.hasContentLength()
        && int64_t(text.size()) < int64_t(response.getContentLength64()))
        throw std::runtime_error("Cannot read the manifest: the answer ended after " +
                                 std::to_string(text.size()) + " of " +
                                 std::to_string(response.getContentLength64()) + " bytes");
    // An answer without a body (a 204, an empty file) is not a manifest of no version.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw std::runtime_error("Cannot read the manifest: the server sent no manifest");
    return text;
}

void SyncDirHttp::readManifest(SyncStatus& st)
{
    const std::string text = fetchManifest();
    // Has to come before parsing, as a cancelled fetch returns the text read so far, which would
    // be reported as a JSON error.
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
    // The old list survives a failed download or parse but is given up from here on. Later
    // refusals can leave it half filled; connect then keeps manifestReady false.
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
        // Leading slashes go, so the stream is looked up below the manifest's own folder:
        // "\data\all.bin" beside "/repo/list.json" becomes "/repo/data/all.bin".
        while (!s.empty() && s.front() == '/')
            s.erase(s.begin());
        streamPath = manifestDir + s;
    }

    Poco::URI base;
    if (manifest["base"].isString()) {
        // A relative base is resolved against the manifest's URL. Only its path takes effect in
        // the requests, because openSession connects to the source's host and port; hence the
        // warning.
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
    // Cut after the last slash, so a base of "/repo/files/" is kept while "/repo/files" gives
    // "/repo/". Entry paths are then appended directly.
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
        // Built from the cleaned components and not from the raw text, so the address and the
        // local path name the same entry.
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
        // Tested on the number as it was parsed, before integerPart: a value beyond 64 bits would
        // come back from there as -1 and be reported as a negative size.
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
        // A missing zsize gives -1, which below means that the entry lies uncompressed in the
        // stream.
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
        // All components but the last become folders: "a/b/c.txt" pushes "a" and "b", and "c.txt"
        // is set as the file name.
        for (std::size_t k = 0; k + 1 < parts.size(); ++k)
            item.localPath.pushDirectory(parts[k]);
        item.localPath.setFileName(parts.back());
        item.upToDate = false;
        files.push_back(std::move(item));
    }
}

std::string SyncDirHttp::fileDigest(const std::string& path)
{
    // The engine is shared with the transfers, so this must not run while one is under way. A
    // cancel ends the loop early and gives the digest of a prefix, which check then takes as no
    // match.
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
    // The totals from connect cover every entry. They are counted again here for the files still
    // to fetch, which is what sync shows as its goal.
    status.fileCount = 0;
    status.bytesToDownload = 0;
    status.totalBytes = 0;
    for (auto& item : files) {
        // The totals then cover just the entries seen so far, and the others stay marked as not up
        // to date.
        if (isCancelled())
            break;
        if (item.upToDate)
            continue;
        // The tests below go from cheap to costly: the file is read for its digest only when it is
        // a regular file of the right size.
        const std::string path = item.localPath.toString();
        std::error_code ec;
        // A file reached through a link that the sync refuses to follow is not the entry's.
        if (!throughLinkLoop(item) && fs::is_regular_file(path, ec) && int64_t(fs::file_size(path, ec)) == item.size
            && !ec && fileDigest(path) == item.md5)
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
        // Taken from the last check, or from connect when no check was made. Then all files count
        // as outstanding and are fetched.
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
        // A cancel makes the transfer methods return without an exception, so it has to be asked
        // for here, before anything is deleted.
        if (isCancelled()) {
            result.code = 1;
            result.message = "user cancelled";
        } else {
            // Reached only when every transfer succeeded; an exception skips it, so a failed sync
            // deletes no stale files.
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
    // Neighbouring outdated entries are joined into one range. Take A of 100 bytes, B of 50 up to
    // date, C of 0, D of 30 up to date and E of 20. A gives the run 0 to 100. C opens a run at 150
    // that holds no bytes, so C is carried over, and the last run is 180 to 200 with C and E.
    std::vector<StreamRun> runs;
    std::vector<FileItem> carried;
    StreamRun run;
    bool open = false;
    int64_t offset = 0;
    auto close = [&]() {
        if (!open)
            return;
        // A range of no bytes cannot be requested. Its entries, empty ones, wait for the next run,
        // where they use up nothing of the body.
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
            // Entries that are skipped still occupy their place in the stream, so the offset moves
            // past them.
            offset += item.streamSize();
            continue;
        }
        if (!open) {
            run.first = offset;
            // Entries carried over come first, which keeps the order of the manifest within the
            // run.
            run.files = std::move(carried);
            carried.clear();
            run.owner = this;
            open = true;
        }
        run.files.push_back(item);
        offset += item.streamSize();
        run.end = offset;
    }
    // The last run has no up-to-date entry after it to close it.
    close();
    // Empty entries with no run after them. They are handed to the caller, which writes them
    // without a request.
    if (leftover)
        *leftover = std::move(carried);
    return runs;
}

void SyncDirHttp::syncFromStream()
{
    std::vector<FileItem> emptyTail;
    const auto runs = planStream(&emptyTail);
    // When only empty files are missing, no connection is made.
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
    // run.end is one past the last byte while a Range header includes its last byte: a run from
    // 180 to 200 asks for bytes=180-199.
    request.set("Range", "bytes=" + std::to_string(run.first) + "-" + std::to_string(run.end - 1));
    session.sendRequest(request);
    HTTPResponse response;
    std::istream& raw = receiveHeaders(session, response);
    const int code = response.getStatus();
    if (code != HTTPResponse::HTTP_OK && code != HTTPResponse::HTTP_PARTIAL_CONTENT) {
        session.reset();
        throw std::runtime_error(serverAnswer(response));
    }
    logLine(3, formatLine("streaming: %s [%s-%s]", {streamPath, std::to_string(run.first),
                                                    std::to_string(run.end)}));
    logLine(2, heads(request, response));

    // Declared before the watch that reads it, so that on leaving the method the watch's thread is
    // joined first.
    std::atomic<int64_t> received{0};
    // The limit is out of reach; this layer only counts. It sits below the inflater, so the rate
    // floor is measured on bytes from the network and not on inflated ones.
    detail::LimitedInputStream counted(raw, std::numeric_limits<int64_t>::max(), &received);
    std::optional<SocketWatch> slow;
    if (rateFloor > 0)
        slow.emplace(session, rateWindow, belowFloor(received, rateFloor, rateWindow));
    std::optional<Poco::InflatingInputStream> inflater;
    std::istream* body = &counted;
    if (isGzip(response)) {
        inflater.emplace(counted, Poco::InflatingStreamBuf::STREAM_GZIP);
        body = &*inflater;
    }
    // An answer for another range would put wrong bytes into every file of the run. A header that
    // does not parse gives -1 and is refused too; one that is absent is accepted.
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
            // A fired watch shuts the socket, which looks just like a stream that ended. Asking
            // the watch first gives the slow rate as the reason instead of the broken connection
            // it caused.
            const bool tooSlow = slow && slow->stop();
            session.reset();
            if (!tooSlow && session.networkException())
                session.networkException()->rethrow();
            throw std::runtime_error(withReason("network error: stream ended before offset " +
                                                    std::to_string(run.first),
                                                tooSlow ? rateText(rateFloor, rateWindow) : ""));
        }
    }
    try {
        splitStreamRun(run, *body);
    } catch (const TransferEnded& e) {
        const bool tooSlow = slow && slow->stop();
        // The watch is stopped by now, so this reason is final. With neither a slow rate nor a
        // network error, the message gives the byte counts alone.
        const std::string reason = tooSlow ? rateText(rateFloor, rateWindow) : networkReason(session);
        session.reset();
        throw std::runtime_error(withReason(e.what(), reason));
    } catch (const detail::ChecksumError&) {
        // Ends the watch's thread before the session is examined and reset.
        slow.reset();
        // A cut connection explains the bad digest better than the digest does.
        if (session.networkException())
            session.networkException()->rethrow();
        session.reset();
        throw;
    }
    // The watch may fire after the last needed byte arrived. The files are good then, but the
    // receiving side is shut and the connection cannot serve another run.
    if (slow && slow->stop())
        session.reset();
    // A session goes on to the next run only with its answer read to the end. After a 200 the rest
    // of the whole stream may still follow, and reconnecting is shorter than reading it.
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
        const std::string shown = inFolder(target, item);
        logLine(2, path);
        makeParents(item);
        beginFile(position++, item);
        // A file of this writer's own: another client may be writing the same entry.
        detail::StagingFile staging(path, item.md5, shown);
        // The claimed file may hold bytes of an earlier writer. A stream entry always arrives from
        // its first byte, so they would end up in front of the new ones.
        staging.truncate();

        // Holds exactly this entry's bytes of the stream. An inflater reads ahead in blocks and
        // would otherwise swallow the start of the next entry.
        detail::LimitedInputStream member(body, item.streamSize());
        std::optional<Poco::InflatingInputStream> inflater;
        std::istream* in = &member;
        if (item.compressed) {
            inflater.emplace(member, Poco::InflatingStreamBuf::STREAM_GZIP);
            in = &*inflater;
        }
        md5Engine.reset();
        // Counts bytes of the finished file, while member counts bytes of the stream; for a
        // compressed entry the two differ.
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
            // A short read means that the entry's data has ended or failed. The tests after the
            // loop decide which.
            if (got < want)
                break;
        }
        inflater.reset();
        // Moves body to the start of the next entry. Once item.size bytes are out, the inflater
        // may have left bytes of its member unread. False means that the stream itself ended too
        // early.
        const bool complete = member.drain();
        // Asked before the other outcomes, because a cancel also leaves bytes missing and would
        // look like a bad digest.
        if (isCancelled()) {
            staging.discard();
            return;
        }
        if (!complete) {
            staging.discard();  // a stream file is never resumed
            // Counted in stream bytes: an entry of 300 with 120 still to come is reported as 180
            // of 300.
            throw TransferEnded(shown, item.streamSize() - member.remaining(), item.streamSize());
        }
        const std::string actual = Poco::DigestEngine::digestToHex(md5Engine.digest());
        // An entry that inflates to fewer bytes than the manifest says fails by the count, even
        // before its digest is compared.
        if (remaining != 0 || actual != item.md5) {
            staging.discard();
            throw detail::ChecksumError(item.md5, actual, shown);
        }
        staging.commit(item.size);
    }
}

void SyncDirHttp::writeEmptyFiles(const std::vector<FileItem>& items)
{
    for (const auto& item : items) {
        const std::string path = item.localPath.toString();
        const std::string shown = inFolder(target, item);
        // Compared before a folder or file is made, so an entry that says it is empty but carries
        // another digest leaves nothing behind.
        if (item.md5 != emptyMd5)
            throw detail::ChecksumError(item.md5, emptyMd5, shown);
        makeParents(item);
        beginFile(0, item);
        // Moved into place like any other file, so a link there is replaced, not written.
        detail::StagingFile staging(path, item.md5, shown);
        staging.truncate();
        staging.commit(0);
    }
}

bool SyncDirHttp::throughLinkLoop(const FileItem& item) const
{
    fs::path dir = target.toString();
    std::string walked;
    std::error_code ec;
    // Walks the same folders as makeParents but creates nothing: for "a/b/c.txt" it looks at "a"
    // and then "a/b". This way check does not accept a file that the sync would refuse to write.
    for (const auto& part : fs::path(inFolder(target, item)).parent_path()) {
        dir /= part;
        walked += (walked.empty() ? "" : "/") + part.string();
        if (fs::is_symlink(fs::symlink_status(dir, ec)) && !linkLoop(target.toString(), dir, walked).empty())
            return true;
    }
    return false;
}

// Creates the folders of an entry. A link on the way is the user's (data kept on another disk)
// and is followed; the entry's path itself was cleared of ".." before, so nothing is written
// beside where a link leads.
void SyncDirHttp::makeParents(const FileItem& item) const
{
    const std::string shown = inFolder(target, item);
    auto refuse = [&](const std::string& why) {
        return std::runtime_error("cannot write " + shown + ": " + why);
    };
    fs::path dir = target.toString();
    std::error_code ec;
    // The target itself may be a link to an existing folder. A dangling one is named here, as the
    // general message below would not tell the user what is wrong.
    if (fs::is_symlink(fs::symlink_status(dir, ec)) && !fs::exists(dir, ec))
        throw refuse("the synchronised folder is a link that leads nowhere");
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec))
        throw refuse("cannot create the synchronised folder");
    std::string walked;
    const fs::path folders = fs::path(shown).parent_path();
    for (const auto& part : folders) {
        dir /= part;
        walked += (walked.empty() ? "" : "/") + part.string();
        // Gives false without an error when the folder already exists, so false alone decides
        // nothing and the tests below ask what is there.
        const bool made = fs::create_directory(dir, ec);
        // Kept as text now, since the calls below reuse ec. It serves the last message, when
        // nothing more exact fits.
        const std::string error = ec ? ec.message() : std::string("it is in the way");
        if (!made && fs::is_symlink(fs::symlink_status(dir, ec)) && fs::is_directory(dir, ec)) {
            // Asked for links that lead to a folder, before the walk goes on through them.
            // Anything created below a looping link would land inside the synchronised folder
            // under another path.
            const std::string loop = linkLoop(target.toString(), dir, walked);
            if (!loop.empty())
                throw refuse(loop);
        }
        if (made || fs::is_directory(dir, ec))
            continue;
        // From here on the step has failed, and the tests only choose the message, from a dangling
        // link to a plain file in the way.
        const bool link = fs::is_symlink(fs::symlink_status(dir, ec));
        if (link && !fs::exists(dir, ec))
            throw refuse(walked + " is a link that leads nowhere");
        if (link)
            throw refuse(walked + " is a link to a file, not to a folder");
        if (fs::exists(fs::symlink_status(dir, ec)))
            throw refuse(walked + " is a file, not a folder");
        throw refuse("cannot create " + walked + ": " + error);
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
        // Opened at the first file that needs fetching, then kept for the others. When everything
        // is up to date, the server is not contacted.
        if (!session)
            session = openSession();
        makeParents(item);
        beginFile(0, item);
        download(*session, item);
    }
}

void SyncDirHttp::download(HTTPClientSession& session, const FileItem& item)
{
    const std::string path = item.localPath.toString();
    const std::string shown = inFolder(target, item);
    // A file of this writer's own, or one left by a writer that is gone, to resume.
    detail::StagingFile staging(path, item.md5, shown);
    md5Engine.reset();
    int64_t offset = 0;
    // Bytes kept from an earlier attempt go through the digest first, so the final digest covers
    // the whole file. With 400 of 1000 bytes present, offset becomes 400 and the request asks for
    // bytes=400-.
    if (!staging.readAll([&](const char* block, std::size_t n) {
            md5Engine.update(block, n);
            offset += int64_t(n);
        })) {
        staging.truncate();
        // The failed read may have fed part of the file to the engine, so the digest has to start
        // again along with the file.
        md5Engine.reset();
        offset = 0;
    }
    logLine(3, formatLine("downloading: %s [%s]", {item.uri, path}));

    // Hides the member of the same name: from here on target is the path to request, not the local
    // folder.
    const std::string target = Poco::URI(item.uri).getPathEtc();
    // Goes round again only after a resume was refused. That sets offset to 0, and the branch that
    // repeats needs an offset above 0, so there are at most two requests.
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
            // Bytes from another position would be appended at the wrong place. An answer that
            // does not state its range is taken to start where it was asked to.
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
            // The answer brings the file from its first byte, either because nothing was there to
            // resume or because the server ignored the range. What was kept is dropped, or the
            // file would hold its start twice.
            md5Engine.reset();
            offset = 0;
            staging.truncate();
        } else if (code == HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE && offset > 0) {
            session.reset();
            // The file on disk may already be complete, for instance when an earlier run ended
            // just before its commit: 1000 of 1000 bytes ask for bytes=1000-, which no server can
            // satisfy. The digest tells this from a leftover that does not belong.
            const std::string actual = Poco::DigestEngine::digestToHex(md5Engine.digest());
            if (actual == item.md5) {
                staging.commit(item.size);
                return;
            }
            staging.discard();
            removeQuietly(path);
            throw std::runtime_error("cannot resume for partial file: " + shown);
        } else {
            // The body of the error answer is left unread, so the connection cannot be used again.
            session.reset();
            throw std::runtime_error("network error: " + serverAnswer(response));
        }

        std::atomic<int64_t> received{0};
        detail::LimitedInputStream counted(raw, std::numeric_limits<int64_t>::max(), &received);
        std::optional<SocketWatch> slow;
        if (rateFloor > 0)
            slow.emplace(session, rateWindow, belowFloor(received, rateFloor, rateWindow));
        std::optional<Poco::InflatingInputStream> inflater;
        std::istream* in = &counted;
        if (isGzip(response)) {
            inflater.emplace(counted, Poco::InflatingStreamBuf::STREAM_GZIP);
            in = &*inflater;
        }
        char block[blockSize];
        // Starts at the resumed bytes, so it can be compared with the size of the whole file.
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
        // The inflater reads from the counting stream, so it goes before the connection is judged.
        inflater.reset();
        // Stopped before the peek and the reset, so the thread cannot shut the socket while it is
        // being examined.
        const bool tooSlow = slow && slow->stop();
        // The peek comes last because it may wait for data, which is pointless after a cancel or a
        // slow transfer. Only a body read to its end leaves the connection ready for the next
        // file.
        const bool atEnd = !tooSlow && !isCancelled() && raw.peek() == std::char_traits<char>::eof();
        // Settled before the reset, while the session still describes the transfer that failed.
        const std::string reason = tooSlow ? rateText(rateFloor, rateWindow) : networkReason(session);
        if (!atEnd)
            session.reset();
        if (isCancelled())
            return;  // the partial file stays for a later resume
        if (written < item.size) {
            // What arrived is a prefix of the file: the partial file stays, and the next sync
            // asks for the rest.
            throw std::runtime_error(withReason(TransferEnded(shown, written, item.size).what(), reason));
        }
        const std::string actual = Poco::DigestEngine::digestToHex(md5Engine.digest());
        // This also catches a body that is too long: the loop stopped after passing item.size, and
        // the extra bytes are part of the digest.
        if (actual != item.md5) {
            staging.discard();
            if (session.networkException())
                session.networkException()->rethrow();
            throw std::runtime_error("download: checksum error: " + shown);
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
        // The same text form that listLocalFiles returns, both starting with target's path, so
        // plain string comparison is enough. The list is sorted for the binary search below.
        keep.push_back(item.localPath.toString());
    }
    std::sort(keep.begin(), keep.end());
    for (const auto& path : listLocalFiles()) {
        if (std::binary_search(keep.begin(), keep.end(), path))
            continue;
        // Another client's download in progress holds its staging file: it stays.
        if (detail::isStagingName(Poco::Path(path).getFileName())) {
            // The result is not needed: a file that stays behind is looked at again by the next
            // sync.
            detail::removeAbandonedStaging(path);
            continue;
        }
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(path, ec))) {
            // The user's: part of the data kept elsewhere, or something of their own. Entries
            // below a link to a folder were written through it; nothing behind a link goes.
            logLine(3, "kept link " + path.substr(target.toString().size()) +
                           ": what it leads to is left as it is");
            continue;
        }
        removeQuietly(path);
    }
}

std::vector<std::string> SyncDirHttp::listLocalFiles() const
{
    std::vector<std::string> out;
    const std::string root = target.toString();
    std::error_code ec;
    if (!fs::exists(root, ec))
        return out;
    // Symbolic links are listed but never followed.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    // The error is tested before the iterator is used. A listing that breaks off returns what it
    // found, and for the stale-file pass a shorter list means fewer deletions.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code sec;
        // Looks at the entry itself, so a link counts as a link whatever it leads to. Folders are
        // left out, hence the stale-file pass leaves emptied folders in place.
        const auto st = it->symlink_status(sec);
        if (sec || !(fs::is_regular_file(st) || fs::is_symlink(st)))
            continue;
        // Rebuilt from root so that the text begins exactly like the local paths of the entries;
        // another spelling would make good files look stale.
        out.push_back(root + it->path().lexically_relative(root).string());
    }
    if (ec)
        logLine(4, "cannot list " + root + ": " + ec.message());
    std::sort(out.begin(), out.end());
    return out;
}

Progress SyncDirHttp::progress() const
{
    // Returns a copy made under the lock, so a reader in another thread sees numbers that belong
    // together.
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
    // Starts at 0 for a resumed file too, as addBytes reports only what arrives in this run.
    progressRecord.fileBytesDone = 0;
    progressRecord.fileIndex = position;
    progressRecord.fileProgress = 0.f;
}

void SyncDirHttp::addBytes(int64_t n)
{
    Poco::FastMutex::ScopedLock lock(progressMutex);
    Progress& p = progressRecord;
    // Callers pass the bytes after inflating, which is why the sums are compared with file sizes
    // and not with the bytes to download.
    p.bytesDone += n;
    p.fileBytesDone += n;
    // An empty file keeps a progress of 0 instead of dividing by its size.
    p.fileProgress = p.fileSize > 0 ? float(p.fileBytesDone) / float(p.fileSize) : 0.f;
    if (p.totalBytes > 0) {
        p.totalProgress = float(p.bytesDone) / float(p.totalBytes);
        // Scales the inflated share to the amount to transfer: with 500 of 1000 bytes done and 300
        // to download, the estimate is 150.
        p.downloadedEstimate =
            p.bytesToDownload > 0 ? int64_t(float(p.bytesToDownload) * p.totalProgress) : 0;
    } else {
        p.totalProgress = 0.f;
    }
}

}  // namespace syncdir
