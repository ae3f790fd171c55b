#pragma once

// The local data server: serves a sync root (see tools/syncroot) over HTTP on the loopback
// interface, so that a start without Internet synchronises for real.
//
//   /<dir>/manifest.json    the manifest, as stored; /<dir>/ names it too
//   /<dir>/data.bin         the stream file, with byte ranges
//   /<dir>/content/<path>   a content file: its stored gzip form sent with
//                           "Content-Encoding: gzip" to clients that accept gzip, inflated for
//                           the others; files stored raw are sent raw, with byte ranges

#include <memory>
#include <string>

namespace Poco::Net {
class HTTPServer;
}

namespace dataserver {

class DataServer
{
public:
    // root: the sync root folder; port 0 picks a free port. Only loopback addresses are served.
    explicit DataServer(const std::string& root, unsigned short port = 0,
                        const std::string& host = "127.0.0.1");
    ~DataServer();

    DataServer(const DataServer&) = delete;
    DataServer& operator=(const DataServer&) = delete;

    unsigned short port() const;
    // The root's address, which serves its manifest.
    std::string manifestUrl() const;

private:
    std::string host;
    std::unique_ptr<Poco::Net::HTTPServer> server;
};

}  // namespace dataserver
