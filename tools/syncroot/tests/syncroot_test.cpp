/*
 * Builds a root from a small tree of made-up files, serves it over local HTTP and mirrors it back,
 * checking that what arrives equals what went in. The fixture holds the expected content in files,
 * writes the same bytes below dir/src and points one source at each top folder, so source paths
 * and mirrored paths match. One test reads the manifest, one runs the whole round trip with and
 * without a stream, and one asks the server for single answers. Tests reach into files by index,
 * so its order matters.
 */
#include "dataserver.h"
#include "syncroot.h"

#include "syncdir/syncdir_http.h"

#include <ng/deserialize.h>
#include <ng/json.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& data)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
}

// A fixed seed gives the same bytes on each run, and random bytes leave gzip nothing to shrink,
// which forces the raw form.
std::string noise(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(gen());
    return s;
}

// Repeats one line with a growing number, so it compresses well and a longer text starts with the
// shorter one: text(31000) begins with all of text(30000).
std::string text(std::size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "device picture, dictionary entry, comparison row " + std::to_string(s.size()) + "\n";
    return s.substr(0, n);
}

struct Answer
{
    int status = 0;
    std::string body;
    std::string encoding;
    std::string contentRange;
};

// The body is returned as it came over the wire: nothing here inflates it, so a gzip answer can be
// compared with the .gz file on disk. Of the two header fields kept, one that the answer lacks
// becomes an empty string.
Answer get(unsigned short port, const std::string& path, const std::string& range = {},
           bool gzip = true, const std::string& method = "GET")
{
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    Poco::Net::HTTPRequest request(method, path, Poco::Net::HTTPRequest::HTTP_1_1);
    if (!range.empty())
        request.set("Range", range);
    if (gzip)
        request.set("Accept-Encoding", "gzip");
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    Answer a;
    a.status = response.getStatus();
    a.encoding = response.get("Content-Encoding", "");
    a.contentRange = response.get("Content-Range", "");
    Poco::StreamCopier::copyToString(in, a.body);
    return a;
}

class SyncRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "syncroot-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        files = {
            {"config/test_list.json", "[{\"test_id\": \"cl_facedetect\"}]"},
            {"localization/strings_en.xml", text(30000)},
            {"compare/compare.sqlite", noise(20000, 1)},  // does not compress: travels raw
            {"data/empty.dat", ""},
            {"data/deep/er/picture.png", noise(3000, 2) + text(9000)},
        };
        for (const auto& [path, content] : files) {
            // The first slash splits the top folder from the rest: "data/deep/er/picture.png" is
            // written to src/data/deep/er/picture.png, and the prefix of the source for src/data
            // puts "data" back in front.
            const auto slash = path.find('/');
            writeFile(dir / "src" / path.substr(0, slash) / path.substr(slash + 1), content);
        }
        sources = {{"config", (dir / "src/config").string()},
                   {"localization", (dir / "src/localization").string()},
                   {"compare", (dir / "src/compare").string()},
                   {"data", (dir / "src/data").string()}};
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs one synchronisation into dir/synchronized in the order connect, check, sync. A failed
    // connect returns its own code and message before the other two are tried; checked, if given,
    // receives what check() found before sync() ran.
    syncdir::Result mirror(const std::string& url, syncdir::SyncStatus* checked = nullptr)
    {
        std::unique_ptr<syncdir::SyncDir> d(
            syncdir::SyncDir::create(url, "file://" + (dir / "synchronized").string() + "/"));
        if (!d)
            return {-1, "no synchroniser"};
        const auto st = d->connect();
        if (st.code != 0)
            return {st.code, st.message};
        const auto c = d->check();
        if (checked)
            *checked = c;
        return d->sync();
    }

    // Looks only at the listed files; that others are gone needs its own check in the test. The
    // comparison sits inside EXPECT_TRUE, so a failure prints the path and not the binary content.
    void expectMirrored()
    {
        for (const auto& [path, content] : files)
            EXPECT_TRUE(readFile(dir / "synchronized" / path) == content) << path;
    }

    fs::path dir;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<syncroot::Source> sources;
};

TEST_F(SyncRootTest, ManifestDescribesTheRoot)
{
    const auto summary = syncroot::build(sources, (dir / "root").string(), {});
    EXPECT_EQ(summary.files, 5);
    ng::JsonValue m;
    ng::JsonError error;
    ng::deserialize(m, readFile(dir / "root/manifest.json").c_str(), &error);
    ASSERT_FALSE(error.failed) << error.message;
    const ng::JsonValue& manifest = m;
    EXPECT_EQ(manifest["version"].number(), 4);
    EXPECT_STREQ(manifest["stream"].string(), "data.bin");
    EXPECT_EQ(manifest["last_update"].string(""), summary.lastUpdate);
    const ng::JsonValue& req = manifest["files"]["required"];
    ASSERT_EQ(req.size(), 5u);
    int64_t streamBytes = 0;
    for (std::size_t i = 0; i < req.size(); ++i) {
        const ng::JsonValue& e = req[i];
        const std::string path = e["path"].string();
        // Files that gzip does not shrink travel raw.
        const bool raw = path == "compare/compare.sqlite" || path == "data/empty.dat"
                         || path == "config/test_list.json";
        // The 30 bytes of config/test_list.json stay raw because gzip's header and trailer alone
        // take 18, while picture.png has 9000 repetitive bytes after its 3000 random ones and does
        // shrink.
        EXPECT_EQ(e["zsize"].isNumber(), !raw) << path;
        streamBytes += int64_t(raw ? e["size"].number() : e["zsize"].number());
        EXPECT_TRUE(fs::exists(dir / "root/content" / (raw ? path : path + ".gz"))) << path;
    }
    EXPECT_EQ(int64_t(fs::file_size(dir / "root/data.bin")), streamBytes);
    EXPECT_STREQ(req[0]["path"].string(), "compare/compare.sqlite") << "entries sorted by path";
}

TEST_F(SyncRootTest, SynchronisesFromTheDataServer)
{
    struct Case
    {
        const char* name;
        bool stream;
    } cases[] = {{"stream", true}, {"per file", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "synchronized");
        syncroot::Options options;
        options.stream = c.stream;
        syncroot::build(sources, (dir / "root").string(), options);
        dataserver::DataServer server((dir / "root").string());
        // This file is in no source, so the run must delete it besides fetching the rest.
        writeFile(dir / "synchronized/old/stale.txt", "stale");
        auto r = mirror(server.manifestUrl());
        ASSERT_EQ(r.code, 0) << r.message;
        expectMirrored();
        EXPECT_FALSE(fs::exists(dir / "synchronized/old/stale.txt"));

        // One changed and one removed file: the next run fetches only the change.
        files[1].second = text(31000);
        writeFile(dir / "src/localization/strings_en.xml", files[1].second);
        fs::remove(dir / "src/data/empty.dat");
        // Index 3 is data/empty.dat, the file just deleted from the sources.
        files.erase(files.begin() + 3);
        // The server started before this second build and stays up, so it has to hand out the new
        // manifest and content from the same root.
        syncroot::build(sources, (dir / "root").string(), options);
        syncdir::SyncStatus checked;
        r = mirror(server.manifestUrl(), &checked);
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(checked.fileCount, 1);
        expectMirrored();
        EXPECT_FALSE(fs::exists(dir / "synchronized/data/empty.dat"));
        SetUp();  // restore the sources for the next case
    }
}

TEST_F(SyncRootTest, DataServerAnswers)
{
    syncroot::build(sources, (dir / "root").string(), {});
    dataserver::DataServer server((dir / "root").string());
    const auto port = server.port();
    const std::string stream = readFile(dir / "root/data.bin");
    const std::string sqlite = files[2].second;
    const std::string xml = files[1].second;

    auto a = get(port, "/data.bin", "bytes=10-19");
    EXPECT_EQ(a.status, 206);
    EXPECT_TRUE(a.body == stream.substr(10, 10));
    EXPECT_EQ(a.contentRange, "bytes 10-19/" + std::to_string(stream.size()));

    // Offsets end at size - 1, so a range that starts at size holds no byte.
    a = get(port, "/data.bin", "bytes=" + std::to_string(stream.size()) + "-");
    EXPECT_EQ(a.status, 416);

    a = get(port, "/content/localization/strings_en.xml");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.encoding, "gzip");
    EXPECT_TRUE(a.body == readFile(dir / "root/content/localization/strings_en.xml.gz"));

    a = get(port, "/content/localization/strings_en.xml", {}, false);
    EXPECT_EQ(a.encoding, "");
    EXPECT_TRUE(a.body == xml) << "inflated for clients without gzip";

    // This file is stored raw, so the range applies to the plain bytes even though the client
    // accepts gzip.
    a = get(port, "/content/compare/compare.sqlite", "bytes=100-");
    EXPECT_EQ(a.status, 206);
    EXPECT_TRUE(a.body == sqlite.substr(100));

    // This path and the next would lead to the real manifest if ".." were followed, plainly or
    // percent-encoded, so a 404 shows that it is not.
    EXPECT_EQ(get(port, "/../root/manifest.json").status, 404);
    EXPECT_EQ(get(port, "/content/%2e%2e/manifest.json").status, 404);
    EXPECT_EQ(get(port, "/nothing").status, 404);
    EXPECT_TRUE(get(port, "/").body == readFile(dir / "root/manifest.json")) << "the root names its manifest";
    EXPECT_EQ(get(port, "/manifest.json", {}, true, "POST").status, 405);
    EXPECT_THROW(dataserver::DataServer((dir / "root").string(), 0, "0.0.0.0"),
                 std::invalid_argument);
}

}  // namespace
