/*
 * Serves the files below one folder over HTTP on a loopback address. The constructor checks the
 * address and the folder, binds the socket and starts a Poco server, whose factory makes a handler
 * per request with its own copy of the root, so handlers share no state. A handler turns the
 * decoded request path into a file path, then looks for that file and after it for the same name
 * with ".gz". Raw files can be sent in byte ranges; gzip files go out as stored or inflated,
 * depending on what the client accepts.
 */
#include "dataserver.h"

#include <Poco/InflatingStream.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/URI.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;
using namespace Poco::Net;

namespace dataserver {

namespace {

constexpr std::size_t chunk = 1 << 16;

// What a request path names below root (root itself for "/"); nothing when it climbs out.
std::optional<fs::path> resolve(const fs::path& root, const std::string& uriPath)
{
    fs::path p = root;
    std::string segment;
    // Closes the current segment. Empty and "." segments add nothing, so "//a/./b" names root/a/b,
    // while a segment that is exactly ".." refuses the whole path, even one like "a/../b" that
    // would stay below root.
    auto push = [&]() {
        if (segment == "..")
            return false;
        if (!segment.empty() && segment != ".")
            p /= segment;
        segment.clear();
        return true;
    };
    for (char c : uriPath) {
        if (c == '/' || c == '\\') {
            if (!push())
                return std::nullopt;
        } else if (c == '\0') {
            return std::nullopt;
        } else {
            segment += c;
        }
    }
    // No separator follows the last segment, so it is closed here.
    if (!push())
        return std::nullopt;
    return p;
}

// Parses a single "bytes=a-b", "bytes=a-" or "bytes=-n" range against size. Returns false for
// anything else, which is then answered with the whole file.
bool parseRange(const std::string& value, int64_t size, int64_t& first, int64_t& last)
{
    if (value.rfind("bytes=", 0) != 0 || value.find(',') != std::string::npos)
        return false;
    const std::string bounds = value.substr(6);
    const auto dash = bounds.find('-');
    if (dash == std::string::npos)
        return false;
    try {
        const std::string a = bounds.substr(0, dash), b = bounds.substr(dash + 1);
        if (a.empty()) {
            if (b.empty())
                return false;
            const int64_t n = std::stoll(b);
            // A suffix range counts from the end: with size 1000, "bytes=-200" gives 800 to 999,
            // and a suffix longer than the file starts at 0.
            first = std::max<int64_t>(0, size - n);
            last = size - 1;
        } else {
            first = std::stoll(a);
            // With size 1000, "bytes=990-2000" gives 990 to 999. A start at or past the end is let
            // through, so that the caller can answer it with 416.
            last = b.empty() ? size - 1 : std::min<int64_t>(std::stoll(b), size - 1);
            if (last < first && first < size)
                return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return first >= 0;
}

// Copies up to length bytes through one fixed buffer, so memory use does not grow with the file. A
// short last read still counts: gcount gives its bytes, they are written, and the failed stream
// then ends the loop.
void copyRange(std::istream& in, std::ostream& out, int64_t length)
{
    std::vector<char> buffer(chunk);
    while (length > 0 && in && out) {
        in.read(buffer.data(), std::streamsize(std::min<int64_t>(length, int64_t(buffer.size()))));
        const auto n = in.gcount();
        if (n <= 0)
            break;
        out.write(buffer.data(), n);
        length -= n;
    }
}

class FileHandler : public HTTPRequestHandler
{
public:
    explicit FileHandler(fs::path r) : root(std::move(r)) {}

    void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override
    {
        const bool head = request.getMethod() == HTTPRequest::HTTP_HEAD;
        if (!head && request.getMethod() != HTTPRequest::HTTP_GET) {
            reply(response, HTTPResponse::HTTP_METHOD_NOT_ALLOWED);
            return;
        }
        fs::path file;
        try {
            // getPath returns the path with its percent escapes decoded, so resolve sees ".." for
            // "%2e%2e" too. A malformed URI throws and is answered with 400 below.
            const auto named = resolve(root, Poco::URI(request.getURI()).getPath());
            if (!named) {
                reply(response, HTTPResponse::HTTP_NOT_FOUND);
                return;
            }
            file = *named;
        } catch (const Poco::Exception&) {
            reply(response, HTTPResponse::HTTP_BAD_REQUEST);
            return;
        }
        // A folder's address (the root's "/" too) names its manifest.
        if (fs::is_directory(file))
            file /= "manifest.json";
        std::error_code ec;
        if (fs::is_regular_file(file, ec)) {
            sendRaw(request, response, file, head);
            return;
        }
        fs::path gz = file;
        // += extends the file name itself, a.bin to a.bin.gz, where /= would add a level below it.
        gz += ".gz";
        if (fs::is_regular_file(gz, ec)) {
            sendCompressed(request, response, gz, head);
            return;
        }
        reply(response, HTTPResponse::HTTP_NOT_FOUND);
    }

private:
    // Answers with a bare status. The length must be set before send(), which writes the head.
    static void reply(HTTPServerResponse& response, HTTPResponse::HTTPStatus status)
    {
        response.setStatusAndReason(status);
        response.setContentLength(0);
        response.send();
    }

    static const char* contentType(const fs::path& p)
    {
        return p.extension() == ".json" ? "application/json" : "application/octet-stream";
    }

    void sendRaw(HTTPServerRequest& request, HTTPServerResponse& response, const fs::path& file,
                 bool head)
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            reply(response, HTTPResponse::HTTP_FORBIDDEN);
            return;
        }
        const int64_t size = int64_t(fs::file_size(file));
        // An empty file gives last = -1, and so a length of 0 below.
        int64_t first = 0, last = size - 1;
        response.set("Accept-Ranges", "bytes");
        response.setContentType(contentType(file));
        if (request.has("Range") && parseRange(request.get("Range"), size, first, last)) {
            if (first >= size) {
                response.set("Content-Range", "bytes */" + std::to_string(size));
                reply(response, HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE);
                return;
            }
            response.setStatusAndReason(HTTPResponse::HTTP_PARTIAL_CONTENT);
            response.set("Content-Range", "bytes " + std::to_string(first) + "-" +
                                              std::to_string(last) + "/" + std::to_string(size));
        } else {
            response.setStatusAndReason(HTTPResponse::HTTP_OK);
        }
        // Both ends are inclusive: 800 to 999 makes 200 bytes.
        const int64_t length = last - first + 1;
        response.setContentLength64(length);
        std::ostream& out = response.send();
        // HEAD gets the same head as GET, real length included, and stops before the body.
        if (head)
            return;
        in.seekg(first);
        copyRange(in, out, length);
    }

    void sendCompressed(HTTPServerRequest& request, HTTPServerResponse& response,
                        const fs::path& gz, bool head)
    {
        std::ifstream in(gz, std::ios::binary);
        if (!in) {
            reply(response, HTTPResponse::HTTP_FORBIDDEN);
            return;
        }
        response.setContentType("application/octet-stream");
        response.setStatusAndReason(HTTPResponse::HTTP_OK);
        // Byte ranges of the compressed form mean nothing to a client that inflates; the whole
        // file is sent, and the client starts the file again.
        if (request.get("Accept-Encoding", "").find("gzip") != std::string::npos) {
            response.set("Content-Encoding", "gzip");
            // The length announced is that of the stored gzip form, since those are the bytes
            // sent.
            const int64_t size = int64_t(fs::file_size(gz));
            response.setContentLength64(size);
            std::ostream& out = response.send();
            if (!head)
                copyRange(in, out, size);
            return;
        }
        // The inflated size is not known before the file has been read, so the body goes out in
        // chunks instead of with a length.
        response.setChunkedTransferEncoding(true);
        std::ostream& out = response.send();
        if (head)
            return;
        Poco::InflatingInputStream inflated(in, Poco::InflatingStreamBuf::STREAM_GZIP);
        // No length limit applies here; the end of the inflated stream ends the copy.
        copyRange(inflated, out, INT64_MAX);
    }

    fs::path root;
};

class Factory : public HTTPRequestHandlerFactory
{
public:
    explicit Factory(fs::path r) : root(std::move(r)) {}
    HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override
    {
        // The server deletes the handler after the request.
        return new FileHandler(root);
    }

private:
    fs::path root;
};

}  // namespace

DataServer::DataServer(const std::string& root, unsigned short port, const std::string& h)
    : host(h)
{
    // IPAddress parses numeric addresses only, so a host name such as "localhost" throws here.
    if (!IPAddress(host).isLoopback())
        throw std::invalid_argument("the data server listens on loopback addresses only: " + host);
    if (!fs::is_directory(root))
        throw std::invalid_argument("not a folder: " + root);
    auto* params = new HTTPServerParams;
    params->setMaxThreads(16);
    params->setKeepAlive(true);
    // Binding happens here, so a port already in use throws before a server exists. Port 0 lets
    // the system choose.
    ServerSocket socket(SocketAddress(host, port));
    socket.setNoDelay(true);  // inherited by accepted connections; no waits on small heads
    // The server takes ownership of the factory and of params. The absolute root keeps its meaning
    // if the working directory changes later.
    server = std::make_unique<HTTPServer>(new Factory(fs::absolute(root)), socket, params);
    server->start();
}

DataServer::~DataServer()
{
    // true aborts the connections still open, so a kept-alive client cannot delay the shutdown.
    server->stopAll(true);
}

unsigned short DataServer::port() const
{
    return server->port();
}

std::string DataServer::manifestUrl() const
{
    // Asks the running server for the port, because the one passed to the constructor may have
    // been 0.
    return "http://" + host + ":" + std::to_string(port()) + "/";
}

}  // namespace dataserver
