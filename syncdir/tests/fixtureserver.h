#pragma once

// An HTTP(S) server on 127.0.0.1 for the synchroniser's tests: serves in-memory resources with
// byte ranges and can be told to misbehave per path.

#include <condition_variable>
#include <Poco/Net/HTTPServer.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fixture {

enum class Fault {
    None,
    CutBody,              // announces the whole body, sends half, closes
    Reset,                // drops the connection without an answer
    Stall,                // sends half the body, then waits until released
    WrongBytes,           // flips one byte in the middle of the body
    NotFound,             // 404
    IgnoreRange,          // answers a range request with 200 and the whole body
    RangeNotSatisfiable,  // answers a range request with 416
    GzipEncoding,         // gzip-compresses the answer and says so
    RedirectToItself,     // 302 to the same address, for ever
    NotModified,          // 304, whatever was asked
};

struct Request
{
    std::string uri;
    std::string range;
    std::string acceptEncoding;
    std::string userAgent;
};

class Server
{
public:
    // https: serve TLS with the given PEM key and certificate.
    explicit Server(const std::string& keyFile = {}, const std::string& certFile = {});
    ~Server();

    int port() const;
    std::string url(const std::string& path) const;

    // Serves body at path; encoding, when set, is sent as Content-Encoding.
    void put(const std::string& path, const std::string& body, const std::string& encoding = {});
    void setFault(const std::string& path, Fault fault);
    void releaseStalls();

    std::vector<Request> requests() const;
    std::vector<std::string> ranges(const std::string& path) const;
    void clearRequests();

    struct Resource
    {
        std::string body;
        std::string encoding;
        Fault fault = Fault::None;
    };
    struct State
    {
        mutable std::mutex mutex;
        std::map<std::string, Resource> resources;
        std::vector<Request> requests;
        std::condition_variable released;
        int releases = 0;  // each releaseStalls ends the stalls begun before it
        bool stopping = false;
    };

private:
    std::shared_ptr<State> state;
    std::unique_ptr<Poco::Net::HTTPServer> server;
    bool secure = false;
};

// A bare TCP server on 127.0.0.1 for answers that no HTTP server sends: each request (one after
// another on a connection) is answered with bytes of the test's choosing, or with headers that
// trickle in for as long as the client listens.
class RawServer
{
public:
    RawServer();
    ~RawServer();

    int port() const { return listenPort; }
    std::string url(const std::string& path) const;
    // Answers requests for path with these bytes as they are: status line, headers and body;
    // then closes the connection when told to, else waits for the next request.
    void answer(const std::string& path, const std::string& bytes, bool thenClose = false);
    // Answers requests for path with a status line, then one header line every interval.
    void trickle(const std::string& path, std::chrono::milliseconds interval);
    // Answers requests for path with head (status line and headers) at once, then body in
    // pieces of chunk bytes, one every interval; after sendAtMost bytes of it, nothing more
    // until the client goes.
    void dribble(const std::string& path, const std::string& head, const std::string& body,
                 std::size_t chunk, std::chrono::milliseconds interval,
                 std::size_t sendAtMost = std::string::npos);

private:
    void acceptLoop();
    void serve(int fd);

    struct Answer
    {
        std::string bytes;
        std::chrono::milliseconds interval{0};  // above 0: trickle, or dribble the body
        std::string body;
        std::size_t chunk = 0;  // above 0: dribble the body
        std::size_t sendAtMost = std::string::npos;
        bool thenClose = false;
    };
    mutable std::mutex mutex;
    std::map<std::string, Answer> answers;
    std::vector<std::thread> connections;
    std::atomic<bool> stopping{false};
    int listenFd = -1;
    int listenPort = 0;
    std::thread acceptor;
};

std::string gzip(const std::string& data);
std::string md5(const std::string& data);

}  // namespace fixture
