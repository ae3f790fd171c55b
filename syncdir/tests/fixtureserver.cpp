/*
 * Runs two loopback HTTP servers that hand out canned responses and misbehave on demand, so that a
 * client can be tested against broken or slow peers. Server is built on Poco: callers register
 * bodies and faults by path, and a new handler per request looks them up in a shared State, whose
 * mutex guards the resources, the request log and the stall counter. RawServer works straight on
 * sockets with one thread per connection, which lets it send arbitrary bytes and pace them. Both
 * listen on a system-chosen port once constructed, and paths can be registered or changed while
 * they run. Both destructors raise a stopping flag before they wait for threads, so slow answers
 * end early.
 */
#include "fixtureserver.h"

#include <Poco/DeflatingStream.h>
#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Poco::Net;

namespace fixture {

std::string gzip(const std::string& data)
{
    std::ostringstream out;
    Poco::DeflatingOutputStream z(out, Poco::DeflatingStreamBuf::STREAM_GZIP);
    z.write(data.data(), std::streamsize(data.size()));
    // Closing flushes the compressor and writes the gzip trailer. Reading out before this would
    // give a truncated stream.
    z.close();
    return out.str();
}

std::string md5(const std::string& data)
{
    Poco::MD5Engine e;
    e.update(data.data(), data.size());
    return Poco::DigestEngine::digestToHex(e.digest());
}

namespace {

// Turns a Range header into inclusive offsets. With size 100, "bytes=10-19" gives 10 and 19,
// "bytes=10-" gives 10 and 99, and "bytes=10-500" is clamped to 10 and 99. A missing "bytes="
// prefix or dash returns false, and the caller then serves the whole body. A first offset beyond
// the end still returns true, so the caller has to check it against size.
bool parseRange(const std::string& value, int64_t size, int64_t& first, int64_t& last)
{
    if (value.rfind("bytes=", 0) != 0)
        return false;
    const std::string bounds = value.substr(6);
    const auto dash = bounds.find('-');
    if (dash == std::string::npos)
        return false;
    first = std::stoll(bounds.substr(0, dash));
    last = dash + 1 < bounds.size() ? std::stoll(bounds.substr(dash + 1)) : size - 1;
    if (last >= size)
        last = size - 1;
    return true;
}

// Answers one request, checking faults in a fixed order: those that replace the whole response
// come first, then range handling, then those that alter the body or its delivery.
class Handler : public HTTPRequestHandler
{
public:
    explicit Handler(std::shared_ptr<Server::State> s) : state(std::move(s)) {}

    void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override
    {
        // The resource is copied under the lock and used after it is released, so a slow or
        // stalled response doesn't block other requests or calls to put and setFault.
        Server::Resource res;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            // Logged before the lookup, so requests that end in 404, a redirect or a reset also
            // show up in requests().
            state->requests.push_back({request.getURI(), request.get("Range", ""),
                                       request.get("Accept-Encoding", ""),
                                       request.get("User-Agent", "")});
            auto it = state->resources.find(request.getURI());
            if (it != state->resources.end()) {
                res = it->second;
                found = true;
            }
        }
        if (!found || res.fault == Fault::NotFound) {
            response.setStatusAndReason(HTTPResponse::HTTP_NOT_FOUND);
            response.setContentLength(0);
            response.send();
            return;
        }
        if (res.fault == Fault::NotModified) {
            response.setStatusAndReason(HTTPResponse::HTTP_NOT_MODIFIED);
            response.send();
            return;
        }
        // Location repeats the requested URI, so a client that follows redirects comes back here
        // until its own limit stops it. Each hop adds a log entry.
        if (res.fault == Fault::RedirectToItself) {
            response.set("Location", request.getURI());
            response.setStatusAndReason(HTTPResponse::HTTP_FOUND);
            response.setContentLength(0);
            response.send();
            return;
        }
        if (res.fault == Fault::Reset) {
            auto& impl = static_cast<HTTPServerRequestImpl&>(request);
            // A zero linger time makes close send a TCP reset instead of an orderly shutdown, so
            // the client sees a connection error with no response at all.
            impl.socket().setLinger(true, 0);
            impl.socket().close();
            return;
        }

        std::string body = res.body;
        const int64_t size = int64_t(body.size());
        const std::string range = request.get("Range", "");
        int64_t first = 0, last = size - 1;
        // This fault refuses even a range that would fit, but a request without a Range header
        // still gets the full body. A client can therefore recover by starting over.
        if (!range.empty() && res.fault == Fault::RangeNotSatisfiable) {
            response.setStatusAndReason(HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE);
            response.setContentLength(0);
            response.send();
            return;
        }
        // With IgnoreRange, or a header that parseRange rejects, control reaches the 200 branch
        // and body stays whole.
        if (!range.empty() && res.fault != Fault::IgnoreRange && parseRange(range, size, first, last)) {
            // An empty body has size 0, so a range starting at 0 is already refused here.
            if (first >= size) {
                response.setStatusAndReason(HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE);
                response.set("Content-Range", "bytes */" + std::to_string(size));
                response.setContentLength(0);
                response.send();
                return;
            }
            response.setStatusAndReason(HTTPResponse::HTTP_PARTIAL_CONTENT);
            response.set("Content-Range", "bytes " + std::to_string(first) + "-" +
                                              std::to_string(last) + "/" + std::to_string(size));
            // Both offsets are inclusive, hence the added one: "bytes=2-5" yields 4 bytes.
            body = body.substr(std::size_t(first), std::size_t(last - first + 1));
        } else {
            response.setStatusAndReason(HTTPResponse::HTTP_OK);
        }
        // The stored encoding is only a label, and put must be given bytes that already match it.
        // GzipEncoding does compress, but after the range was cut, so Content-Range still counts
        // uncompressed bytes.
        std::string encoding = res.encoding;
        if (res.fault == Fault::GzipEncoding) {
            body = gzip(body);
            encoding = "gzip";
        }
        // XOR with a non-zero value is certain to change the byte while the length stays the same,
        // so only a check of the content can reveal the damage.
        if (res.fault == Fault::WrongBytes && !body.empty())
            body[body.size() / 2] = char(body[body.size() / 2] ^ 0x5a);
        if (!encoding.empty())
            response.set("Content-Encoding", encoding);
        // Set after the steps that can change the size, and before the cut below, so a halved body
        // falls short of the announced length.
        response.setContentLength64(int64_t(body.size()));

        if (res.fault == Fault::CutBody || res.fault == Fault::Stall) {
            response.setKeepAlive(false);
            std::ostream& out = response.send();
            // Half is rounded down: of 5 bytes, 2 go out now and 3 after a stall. The flush pushes
            // them to the client before the handler returns or waits.
            out.write(body.data(), std::streamsize(body.size() / 2));
            out.flush();
            if (res.fault != Fault::Stall)
                return;
            {
                std::unique_lock<std::mutex> lock(state->mutex);
                // Remembering the counter makes this wait respond only to a later release, and one
                // increment frees every handler waiting at that moment. After 30 seconds without a
                // release the rest is sent anyway.
                const int seen = state->releases;
                state->released.wait_for(lock, std::chrono::seconds(30), [&] {
                    return state->releases != seen || state->stopping;
                });
            }
            out.write(body.data() + body.size() / 2,
                      std::streamsize(body.size() - body.size() / 2));
            return;
        }
        response.send().write(body.data(), std::streamsize(body.size()));
    }

private:
    std::shared_ptr<Server::State> state;
};

class Factory : public HTTPRequestHandlerFactory
{
public:
    explicit Factory(std::shared_ptr<Server::State> s) : state(std::move(s)) {}
    HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override
    {
        // Poco deletes the handler once the request is done. The shared pointer keeps the state
        // alive for as long as a handler uses it.
        return new Handler(state);
    }

private:
    std::shared_ptr<Server::State> state;
};

}  // namespace

// An empty keyFile selects plain HTTP; otherwise the server speaks TLS with the given key and
// certificate.
Server::Server(const std::string& keyFile, const std::string& certFile)
    : state(std::make_shared<State>())
{
    auto* params = new HTTPServerParams;
    // A stalled response occupies one of these threads until it is released.
    params->setMaxThreads(8);
    params->setKeepAlive(true);
    // Port 0 lets the system pick a free port, which port() reports afterwards.
    const SocketAddress address("127.0.0.1", 0);
    if (!keyFile.empty()) {
        initializeSSL();
        secure = true;
        Context::Ptr context =
            new Context(Context::TLS_SERVER_USE, keyFile, certFile, "", Context::VERIFY_NONE);
        SecureServerSocket socket(address, 64, context);
        server = std::make_unique<HTTPServer>(new Factory(state), socket, params);
    } else {
        ServerSocket socket(address);
        server = std::make_unique<HTTPServer>(new Factory(state), socket, params);
    }
    server->start();
}

// Stalled handlers are woken before the server is stopped, so shutdown doesn't have to sit out
// their 30-second wait.
Server::~Server()
{
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stopping = true;
    }
    state->released.notify_all();
    server->stopAll(true);
}

int Server::port() const
{
    return server->port();
}

std::string Server::url(const std::string& path) const
{
    return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + path;
}

// Replaces body and encoding but keeps a fault set earlier, so put and setFault can be called in
// either order.
void Server::put(const std::string& path, const std::string& body, const std::string& encoding)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    auto& r = state->resources[path];
    r.body = body;
    r.encoding = encoding;
}

void Server::setFault(const std::string& path, Fault fault)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    // An unknown path gets an entry with an empty body here, so it no longer counts as missing.
    state->resources[path].fault = fault;
}

void Server::releaseStalls()
{
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        ++state->releases;
    }
    state->released.notify_all();
}

std::vector<Request> Server::requests() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->requests;
}

// Lists the Range header of each logged request for this exact URI, in log order. A request
// without one contributes an empty string, so the size equals the number of requests.
std::vector<std::string> Server::ranges(const std::string& path) const
{
    std::vector<std::string> out;
    for (const auto& r : requests())
        if (r.uri == path)
            out.push_back(r.range);
    return out;
}

void Server::clearRequests()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->requests.clear();
}

namespace {

// Waits until fd is readable or the server stops; false when it stops.
bool readable(int fd, const std::atomic<bool>& stopping)
{
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        // The 50 ms timeout bounds how long a raised stopping flag goes unnoticed. A hang-up also
        // counts as readable, and the following recv then reports it.
        const int r = ::poll(&p, 1, 50);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
    return false;
}

bool sendAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may accept only part of the data, so the loop continues from done. MSG_NOSIGNAL
        // turns a write to a closed connection into an error return instead of a SIGPIPE that
        // would kill the process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace

RawServer::RawServer()
{
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at zero, so bind picks a free one and getsockname writes it back into
    // address.
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listenFd, 16) != 0
        || ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(std::string("raw server: ") + std::strerror(errno));
    listenPort = ntohs(address.sin_port);
    acceptor = std::thread([this] { acceptLoop(); });
}

// The acceptor is joined first because it appends to connections, which must not grow while it is
// being walked. The listening socket is closed once no thread polls it.
RawServer::~RawServer()
{
    stopping = true;
    acceptor.join();
    for (auto& t : connections)
        t.join();
    ::close(listenFd);
}

std::string RawServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(listenPort) + path;
}

// The bytes go out verbatim, so the caller supplies status line, headers and body. The zero
// interval tells serve that nothing follows them.
void RawServer::answer(const std::string& path, const std::string& bytes, bool thenClose)
{
    std::lock_guard<std::mutex> lock(mutex);
    answers[path] = {bytes, std::chrono::milliseconds(0)};
    answers[path].thenClose = thenClose;
}

// Registers a response whose header block never ends: serve keeps adding filler headers at this
// interval.
void RawServer::trickle(const std::string& path, std::chrono::milliseconds interval)
{
    std::lock_guard<std::mutex> lock(mutex);
    answers[path] = {"HTTP/1.1 200 OK\r\n", interval};
}

void RawServer::dribble(const std::string& path, const std::string& head, const std::string& body,
                        std::size_t chunk, std::chrono::milliseconds interval,
                        std::size_t sendAtMost)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A chunk of at least 1 keeps the send loop moving and selects the body branch in serve. The
    // interval must be non-zero, or only the head is sent.
    answers[path] = {head, interval, body, std::max<std::size_t>(1, chunk), sendAtMost};
}

void RawServer::acceptLoop()
{
    while (readable(listenFd, stopping)) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            connections.emplace_back([this, fd] { serve(fd); });
    }
}

void RawServer::serve(int fd)
{
    std::string received;
    char buffer[4096];
    while (readable(fd, stopping)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, std::size_t(n));
        // A request head may arrive in several pieces, so bytes are collected until the blank line
        // that ends it.
        const auto end = received.find("\r\n\r\n");
        if (end == std::string::npos)
            continue;
        // "GET /path HTTP/1.1": the path between the first two spaces.
        const auto first = received.find(' ');
        const auto second = received.find(' ', first + 1);
        const std::string path = received.substr(first + 1, second - first - 1);
        received.erase(0, end + 4);
        Answer a;
        {
            // The answer is copied so that the mutex isn't held during sends that may last for
            // many intervals.
            std::lock_guard<std::mutex> lock(mutex);
            const auto it = answers.find(path);
            a = it != answers.end() ? it->second
                                    : Answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
                                             std::chrono::milliseconds(0)};
        }
        if (!sendAll(fd, a.bytes) || a.thenClose)
            break;
        if (a.interval.count() == 0)
            continue;
        if (a.chunk > 0) {
            bool sent = true;
            // With a 10-byte body, chunk 3 and sendAtMost 7, the pieces are 3, 3 and 1 bytes, and
            // the connection then stays open with 3 bytes unsent. If the whole body fits, the loop
            // goes on to the next request.
            const std::size_t end = std::min(a.body.size(), a.sendAtMost);
            for (std::size_t done = 0; sent && done < end && !stopping; done += a.chunk) {
                std::this_thread::sleep_for(a.interval);
                sent = sendAll(fd, a.body.substr(done, std::min(a.chunk, end - done)));
            }
            if (!sent || stopping)
                break;
            if (end < a.body.size()) {
                // Held open with nothing more to say, until the client closes it.
                while (readable(fd, stopping) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
                }
                break;
            }
            continue;
        }
        // One more header line now and then, each well within any read time-out.
        for (int line = 0; !stopping; ++line) {
            std::this_thread::sleep_for(a.interval);
            if (!sendAll(fd, "X-Filler-" + std::to_string(line) + ": x\r\n"))
                break;
        }
        break;
    }
    ::close(fd);
}

}  // namespace fixture
