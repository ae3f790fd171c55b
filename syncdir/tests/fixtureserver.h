#pragma once

// An HTTP(S) server on 127.0.0.1 for the synchroniser's tests: serves in-memory resources with
// byte ranges and can be told to misbehave per path.

#include <condition_variable>
#include <Poco/Net/HTTPServer.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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

std::string gzip(const std::string& data);
std::string md5(const std::string& data);

}  // namespace fixture
