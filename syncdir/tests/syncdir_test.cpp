/*
 * Drives the synchronising client against local test servers and checks what it reports, what it
 * requests and what it leaves on disk. Tests describe entries in memory, turn them into a manifest
 * and served bodies, and run connect, check and sync, in that order, into a temporary folder. A
 * manifest that names a stream file makes the client fetch ranges of that one file; without it
 * each entry is fetched by itself. Table-driven tests reuse one server and one folder between
 * cases, so they empty the folder and clear the request log where leftovers would change the next
 * result.
 */
#include "fixtureserver.h"

#include "syncdir/syncdir_http.h"

#include <gtest/gtest.h>

#include <ng/testlocale_gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;
using fixture::Fault;

namespace {

// One file to publish. The content is held unpacked whatever the flag says, and the manifest's
// digest and size are taken from that unpacked content.
struct Entry
{
    std::string path;
    std::string content;
    // When set, the content is served gzipped and the manifest gives the packed length as zsize;
    // when not, it is served as it is and zsize is left out.
    bool compressed = true;
};

// The bytes depend on n and seed alone, so a test can rebuild the same content later and compare.
// With equal seeds a shorter blob is the beginning of a longer one, so different files should get
// different seeds.
std::string blob(std::size_t n, unsigned seed)
{
    std::string s(n, '\0');
    // The arithmetic is unsigned, so overflow wraps in a defined way. The added 1 gives seed 0 a
    // start of 1 instead of 0.
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : s) {
        // The low bits of such a generator repeat after short periods, so the letter is taken from
        // bit 16 upwards. The remainder by 7 lies in 0 to 6, which gives the letters a to g and
        // nothing else.
        x = x * 1103515245u + 12345u;
        c = char('a' + (x >> 16) % 7);  // compressible, but not trivially
    }
    return s;
}

// A file that is missing or cannot be opened gives an empty string, just as an empty file does.
// Where that difference matters, the caller must also ask whether the file exists.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the missing parent folders first and replaces a file that is already there. If the path is
// a link to a file, the data goes through it.
void writeFile(const fs::path& p, const std::string& data)
{
    fs::create_directories(p.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the data is in the
    // file before the caller's next step reads it.
    std::ofstream(p, std::ios::binary) << data;
}

// The first staging file in which an entry of this content is downloaded.
std::string staging(const std::string& fileName, const std::string& content, int slot = 0)
{
    // The result is a bare file name. Callers join it with the folder the entry lies in, for the
    // staging file is made beside the file it will become.
    return syncdir::SyncDirHttp::stagingFileName(fileName, fixture::md5(content), slot);
}

// The caller gives zsize as ready text so that an empty string can leave the element out
// altogether. Path is pasted in without escaping: a quote or a backslash in it would break the
// JSON, and tests that need such paths write their manifest by hand.
std::string entryJson(const Entry& e, const std::string& zsize)
{
    std::string s = "{\"path\": \"" + e.path + "\", \"md5\": \"" + fixture::md5(e.content) +
                    "\", \"size\": " + std::to_string(e.content.size());
    if (!zsize.empty())
        s += ", \"zsize\": " + zsize;
    return s + "}";
}

// Extra is pasted in just before "files", so it must bring its own closing comma, as in "stream":
// "data.bin", and may be empty when there is nothing to add.
std::string manifestJson(const std::vector<Entry>& entries, const std::string& extra)
{
    std::string s = "{\"version\": 4, \"compression\": \"gzip\", \"last_update\": \"2026-12-01\", " +
                    extra + "\"files\": {\"required\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (i)
            s += ", ";
        // The packed length is found by compressing here, while publish compresses once more for
        // the served bytes. Stream offsets are sums of these lengths, so gzip must give the same
        // length for the same content in both places.
        s += entryJson(e, e.compressed ? std::to_string(fixture::gzip(e.content).size()) : "");
    }
    return s + "]}}";
}

// Publishes entries under dir: a manifest, the stream file (when withStream) and each file
// under content/, compressed entries sent with Content-Encoding gzip.
void publish(fixture::Server& server, const std::string& dir, const std::vector<Entry>& entries,
             bool withStream)
{
    // Entries follow each other in manifest order with nothing between them, so an entry starts
    // where the packed or raw lengths before it add up to. With raw entries of 100, 50 and 30
    // bytes the third takes bytes 150 to 179.
    std::string stream;
    for (const auto& e : entries) {
        stream += e.compressed ? fixture::gzip(e.content) : e.content;
        if (e.compressed)
            server.put(dir + "content/" + e.path, fixture::gzip(e.content), "gzip");
        else
            server.put(dir + "content/" + e.path, e.content);
    }
    // The stream file is served in both modes; what switches the client is the "stream" element in
    // the manifest. The dir argument must end with a slash, since names are appended to it
    // directly.
    server.put(dir + "data.bin", stream);
    server.put(dir + "manifest.json",
               manifestJson(entries, withStream ? "\"stream\": \"data.bin\", " : ""));
}

// Googletest makes a new object of this class for each test, so server, request log and temporary
// folder are not shared between tests. They are shared between the cases of a table inside one
// test.
class SyncDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer, and
        // tmpl holds the real path afterwards. If it fails, the fatal assertion keeps the test
        // body from running without a folder.
        std::string tmpl = (fs::temp_directory_path() / "syncdir-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        // The target is named but not made, so a first sync also has to create it.
        target = root / "synchronized";
    }
    void TearDown() override
    {
        // The error code overload keeps a failed clean-up from throwing out of the test. Links
        // below root are removed as links and are not followed.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Builds a client for the test's target and hands its ownership to the caller. Null means that
    // the factory refused the addresses or made some other kind of client. The slash at the end of
    // the target matters, because the folder may not exist yet.
    std::unique_ptr<syncdir::SyncDirHttp> make(const std::string& url, const std::string& ca = {})
    {
        std::unique_ptr<syncdir::SyncDir> d(
            syncdir::SyncDir::create(url, "file://" + target.string() + "/", ca));
        // The tests need calls that the base class does not offer, such as setTimeout. The cast
        // does not move ownership: if it fails, d still deletes the object on return.
        auto* http = dynamic_cast<syncdir::SyncDirHttp*>(d.get());
        if (!http)
            return nullptr;
        // From here the raw pointer is the one handle, and the pointer returned below takes it
        // over. Without the release both smart pointers would delete the same object.
        d.release();
        // Two seconds end a stalled transfer soon enough for a test. Tests that hold a transfer
        // open on purpose, or send large answers, set a longer time after calling make.
        http->setTimeout(Poco::Timespan(2, 0));
        return std::unique_ptr<syncdir::SyncDirHttp>(http);
    }

    // connect, check and sync; returns the sync result (or the failed connect's).
    syncdir::Result mirror(syncdir::SyncDirHttp& d)
    {
        // A failed or cancelled connect ends here with its code and message, so check and sync run
        // just for a manifest that was accepted. Code 0 is success, 1 is cancelled and -1 is a
        // failure.
        const auto st = d.connect();
        if (st.code != 0)
            return {st.code, st.message};
        d.check();
        return d.sync();
    }

    fixture::Server server;
    fs::path root;
    fs::path target;
};

// Mixes raw and packed entries at the top and in nested folders. Tests refer to these by position:
// the check test uses the first two and the https test expects test_list.json in front, so a new
// entry belongs at the end.
const std::vector<Entry> sample = {
    {"test_list.json", "[1,2,3]", false},
    {"data/a.bin", blob(20000, 1), true},
    {"data/sub/b.bin", blob(5, 2), false},
    {"data/c.bin", blob(70000, 3), true},
};

// ---- manifest rules -------------------------------------------------------------------------

struct ManifestCase
{
    // Shown by SCOPED_TRACE when an expectation fails, which is how a failing case is told from
    // its neighbours in the table.
    const char* name;
    std::string body;
    int code;
    std::string message;  // substring of the status message
    // Counts the entries the manifest lists, even when reading stops early. The case with an entry
    // lacking its path lists three, so 3 is expected here although a single one is kept.
    int64_t fileCount;
    std::size_t kept = 0;  // entries read before a failure stay
    std::string where = {};  // a second substring: where a failed precondition was found
};

// Each body is served at one address and read by connect alone; no file is downloaded. A refused
// manifest must give a message, keep the entries read before the bad one, and leave a client whose
// sync refuses to run.
TEST_F(SyncDirTest, ManifestRules)
{
    // The digest "x" is no real MD5 and is still accepted, as connect refuses digests that could
    // name a path but does not ask for a full one.
    const std::string e1 = R"({"path": "a.txt", "md5": "x", "size": 10, "zsize": 4})";
    const std::string e2 = R"({"path": "b.txt", "size": 7})";
    // Closes just the "files" object. The braces around the whole manifest come from the case,
    // which lets a case leave out or alter what stands before it.
    auto files = [](const std::string& entries) {
        return "\"files\": {\"required\": [" + entries + "]}";
    };
    // Entries of the largest size each: 1024 of them no longer fit a 64-bit total.
    auto entriesAtTheBound = [](int count) {
        // The size is 2^53. 1023 of them add up to 2^63 - 2^53, which fits, and one more gives
        // 2^63, one above the largest int64_t. Hence the case with 1025 entries expects 1023 to be
        // kept and the next to be refused.
        std::string list;
        for (int i = 0; i < count; ++i)
            list += std::string(i ? ", " : "") + R"({"path": "f)" + std::to_string(i) + R"(", "size": 9007199254740992})";
        return list;
    };
    // The size bound is 2^53, and 2^53 + 1 has no double of its own, so the case just past the
    // bound uses 2^53 + 2. The oversized manifest is padded with 70 MiB of blanks before its
    // closing brace: it remains valid JSON, so nothing but its length can be the ground for
    // refusal.
    const std::vector<ManifestCase> cases = {
        {"version 3.7 accepted", "{\"version\": 3.7, " + files(e1) + "}", 0, "", 1, 1},
        {"version 4 accepted", "{\"version\": 4, " + files(e1 + "," + e2) + "}", 0, "", 2, 2},
        {"version as string", "{\"version\": \"3\", " + files(e1) + "}", -1, "Version mismatch.", 0},
        {"version missing", "{" + files(e1) + "}", -1, "Version mismatch.", 0},
        {"version 5", "{\"version\": 5, " + files(e1) + "}", -1, "Version mismatch.", 0},
        {"other compression", "{\"version\": 4, \"compression\": \"zip\", " + files(e1) + "}", -1,
         "compression", 0, 0, "syncdir_http.cpp:#"},
        {"missing required", "{\"version\": 4, \"files\": {}}", -1, "required", 0},
        {"empty required", "{\"version\": 4, " + files("") + "}", 0, "", 0},
        {"entry without path", "{\"version\": 4, " + files(e1 + R"(, {"size": 3}, )" + e2) + "}",
         -1, "Schema error. Missing \"path\" element.", 3, 1},
        {"negative size", "{\"version\": 4, " + files(R"({"path": "n", "size": -1})") + "}", -1,
         "size >= 0", 1, 0, "syncdir_http.cpp:#"},
        {"size at its bound", "{\"version\": 4, " + files(R"({"path": "n", "size": 9007199254740992})") + "}",
         0, "", 1, 1},
        {"size past its bound", "{\"version\": 4, " + files(R"({"path": "n", "size": 9007199254740994})") + "}",
         -1, "\"size\" of \"n\" is 9007199254740994, above the bound of 9007199254740992 bytes.", 1},
        {"size 9e18", "{\"version\": 4, " + files(R"({"path": "n", "size": 9e18})") + "}", -1,
         "\"size\" of \"n\" is 9e+18, above the bound of 9007199254740992 bytes.", 1},
        {"zsize 1e300", "{\"version\": 4, " + files(R"({"path": "n", "size": 1, "zsize": 1e300})") + "}", -1,
         "\"zsize\" of \"n\" is 1e+300, above the bound of 9007199254740992 bytes.", 1},
        {"size as a string", "{\"version\": 4, " + files(e1 + R"(, {"path": "n", "size": "12"})") + "}", -1,
         "Schema error. \"size\" of \"n\" is not a number.", 2, 1},
        {"size missing", "{\"version\": 4, " + files(R"({"path": "n"})") + "}", -1,
         "Schema error. Missing \"size\" element of \"n\".", 1},
        {"not json", "<html>oops</html>", -1, "Failed to parse response (JSON error)", 0},
        {"escaping path", "{\"version\": 4, " + files(R"({"path": "../x", "size": 1})") + "}", -1,
         "Refused entry path", 1},
        {"deep escape", "{\"version\": 4, " + files(R"({"path": "a/../../x", "size": 1})") + "}",
         -1, "Refused entry path", 1},
        {"absolute path", "{\"version\": 4, " + files(R"({"path": "/etc/passwd", "size": 1})") + "}",
         -1, "Refused entry path", 1},
        {"drive prefix", "{\"version\": 4, " + files(R"({"path": "C:/x", "size": 1})") + "}", -1,
         "Refused entry path", 1},
        {"unc prefix",
         "{\"version\": 4, " + files(R"({"path": "\\\\host\\share\\x", "size": 1})") + "}", -1,
         "Refused entry path", 1},
        {"empty path", "{\"version\": 4, " + files(R"({"path": "", "size": 1})") + "}", -1,
         "Refused entry path", 1},
        {"path naming the target", "{\"version\": 4, " + files(R"({"path": "a/..", "size": 1})") + "}",
         -1, "Refused entry path", 1},
        {"digest naming a path",
         "{\"version\": 4, " + files(R"({"path": "a.txt", "md5": "/../../../x", "size": 1})") + "}",
         -1, "Refused entry digest", 1},
        {"digest with a separator",
         "{\"version\": 4, " + files(R"({"path": "a.txt", "md5": "d41d8cd9\\x", "size": 1})") + "}",
         -1, "Refused entry digest", 1},
        {"sizes beyond any disk", "{\"version\": 4, " + files(entriesAtTheBound(1025)) + "}", -1,
         "Manifest sizes are too large.", 1025, 1023},
        {"manifest too large", "{\"version\": 4, " + files(e1) + std::string(70u << 20, ' ') + "}", -1,
         "too large", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.put("/m.json", c.body);
        auto d = make(server.url("/m.json"));
        ASSERT_TRUE(d);
        // Nothing here stalls; the large manifest needs time on a busy machine.
        d->setTimeout(Poco::Timespan(30, 0));
        // The client is new in each case, so nothing read from an earlier manifest can count
        // towards the entries kept here.
        const auto st = d->connect();
        EXPECT_EQ(st.code, c.code);
        // An empty expected text needs the exact comparison, because searching for an empty string
        // succeeds in any message and would let an unexpected one through.
        if (c.message.empty())
            EXPECT_EQ(st.message, "");
        else
            EXPECT_NE(st.message.find(c.message), std::string::npos) << st.message;
        // With an empty "where" the search succeeds at position 0, so this line has an effect just
        // in the cases that name a place.
        EXPECT_NE(st.message.find(c.where), std::string::npos) << st.message;
        EXPECT_EQ(st.fileCount, c.fileCount);
        EXPECT_EQ(d->fileItems().size(), c.kept);
        if (c.code != 0) {
            // Sync is called straight after the failed connect, without check, to show that sync
            // itself refuses and does not lean on the caller to stop.
            EXPECT_EQ(d->sync().code, -1) << "a failed manifest must never be synchronised";
        }
    }
}

// Paths are cleaned before use: a backslash becomes a slash, and "./" and doubled slashes vanish,
// in the address as well as on disk. The three entries also cover a zsize that is positive, zero
// and missing.
TEST_F(SyncDirTest, ManifestEntriesAndUrls)
{
    const std::string body = R"({"version": 4, "last_update": "v7", "stream": "data.bin",
        "files": {"required": [
          {"path": "a\\b.txt", "md5": "0123", "size": 10, "zsize": 4},
          {"path": "./c//d.txt", "size": 7, "zsize": 0},
          {"path": "e.txt", "size": 3}]}})";
    // The manifest itself is sent packed with a Content-Encoding, so connect has to unpack it
    // before parsing.
    server.put("/sync/manifest.json", fixture::gzip(body), "gzip");
    auto d = make(server.url("/sync/manifest.json"));
    ASSERT_TRUE(d);
    const auto st = d->connect();
    ASSERT_EQ(st.code, 0) << st.message;
    EXPECT_EQ(st.lastUpdate, "v7");
    EXPECT_EQ(st.fileCount, 3);
    // An entry counts with its zsize when that is above zero, else with its size: 4 for the first,
    // 7 for the second with its zsize of 0, and 3 for the third, which has none.
    EXPECT_EQ(st.bytesToDownload, 4 + 7 + 3);
    EXPECT_EQ(st.totalBytes, 10 + 7 + 3);
    EXPECT_EQ(d->streamFilePath(), "/sync/data.bin");
    const auto& f = d->fileItems();
    ASSERT_EQ(f.size(), 3u);
    // The manifest names no base, so files are looked for under content/ beside the manifest.
    EXPECT_EQ(f[0].uri, server.url("/sync/content/a/b.txt"));
    EXPECT_EQ(f[0].localPath.toString(), (target / "a" / "b.txt").string());
    EXPECT_TRUE(f[0].compressed);
    EXPECT_EQ(f[1].localPath.toString(), (target / "c" / "d.txt").string());
    EXPECT_FALSE(f[1].compressed);
    EXPECT_EQ(f[1].streamSize(), 7);
    // A missing zsize reads as -1 and so differs from a given 0, though both mean that the entry
    // is not packed. A missing digest is an empty string.
    EXPECT_EQ(f[2].zsize, -1);
    EXPECT_EQ(f[2].md5, "");
    EXPECT_FALSE(f[2].upToDate);
}

// The manifest's numbers read with their point under the locales users run the client in.
TEST_F(SyncDirTest, ManifestNumbersInEveryLocale)
{
    // Fractions are cut off, not rounded: 1.05e1 is 10.5 and counts as 10, and 4.5 counts as 4.
    // Where the decimal sign is a comma, a reader that follows the locale would stop at the point
    // and take 1.05e1 for 1. The zsize of 0.0 makes the second entry unpacked, so it adds 7 to the
    // download.
    const std::string body = R"({"version": 4.0, "files": {"required": [
          {"path": "a.txt", "size": 1.05e1, "zsize": 4.5},
          {"path": "b.txt", "size": 7.0, "zsize": 0.0}]}})";
    server.put("/sync/manifest.json", fixture::gzip(body), "gzip");
    // The client is made and connected inside the lambda, so the whole reading happens under the
    // locale being tried. A fatal assertion leaves the lambda and not the test around it.
    ng::testing::inEachLocale([&] {
        auto d = make(server.url("/sync/manifest.json"));
        ASSERT_TRUE(d);
        const auto st = d->connect();
        ASSERT_EQ(st.code, 0) << st.message;
        EXPECT_EQ(st.fileCount, 2);
        EXPECT_EQ(st.totalBytes, 10 + 7);
        EXPECT_EQ(st.bytesToDownload, 4 + 7);
    });
}

TEST_F(SyncDirTest, BaseKeepsSchemeAndServer)
{
    struct Case
    {
        const char* name;
        std::string base;
        std::string uri;
    } cases[] = {
        {"relative base", R"("base": "files/x.txt", )", server.url("/sync/files/f.txt")},
        {"base on another server", R"("base": "http://example.invalid:81/pub/", )",
         "http://example.invalid:81/pub/f.txt"},
        {"base with another scheme", R"("base": "ftp://127.0.0.1/pub/", )",
         "http://127.0.0.1/pub/f.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The base text carries its own trailing comma because it is pasted between two elements
        // of the object.
        server.put("/sync/manifest.json",
                   "{\"version\": 4, " + c.base + R"("files": {"required": [{"path": "f.txt", "size": 1}]}})");
        auto d = make(server.url("/sync/manifest.json"));
        ASSERT_EQ(d->connect().code, 0);
        // The at() call throws on an empty list, where an index would read past its end.
        EXPECT_EQ(d->fileItems().at(0).uri, c.uri);
    }
    // Files named under another server are still fetched from the manifest's server.
    const Entry e{"f.txt", "hello", false};
    // The body lies on the test's server under the path taken from the base. Names ending in
    // .invalid are reserved and do not resolve, so a successful sync shows that the request went
    // to the manifest's server.
    server.put("/pub/f.txt", e.content);
    server.put("/sync/manifest.json",
               R"({"version": 4, "base": "http://example.invalid:81/pub/", "files": {"required": [)" +
                   entryJson(e, "") + "]}}");
    auto d = make(server.url("/sync/manifest.json"));
    const auto r = mirror(*d);
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_TRUE(readFile(target / "f.txt") == "hello");
}

// Nothing is contacted here; the test looks at whether the factory accepts a pair of addresses or
// returns null. A target without a closing slash is accepted when it is an existing folder, which
// is why root passes and root/nothing does not.
TEST_F(SyncDirTest, FactoryAndTarget)
{
    struct Case
    {
        const char* name;
        std::string source;
        std::string target;
        bool made;
    } cases[] = {
        {"http", "http://127.0.0.1:1/m.json", "file://" + target.string() + "/", true},
        {"https", "https://127.0.0.1:1/m.json", "file://" + target.string() + "/", true},
        {"other scheme", "ftp://127.0.0.1/m.json", "file://" + target.string() + "/", false},
        {"no scheme", "127.0.0.1/m.json", "file://" + target.string() + "/", false},
        {"relative target", "http://127.0.0.1/m.json", "file://rel/dir/", false},
        {"missing target without slash", "http://127.0.0.1/m.json",
         "file://" + (root / "nothing").string(), false},
        {"existing target without slash", "http://127.0.0.1/m.json", "file://" + root.string(), true},
        {"not a file url", "http://127.0.0.1/m.json", "http://" + target.string() + "/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The factory's result is owned by its caller, so it goes into a smart pointer even though
        // the test looks only at whether it is null.
        std::unique_ptr<syncdir::SyncDir> d(syncdir::SyncDir::create(c.source, c.target));
        EXPECT_EQ(d != nullptr, c.made);
    }
}

// ---- transport of the manifest and of the files ----------------------------------------------

TEST_F(SyncDirTest, ManifestTransportFailuresSayWhatFailed)
{
    struct Case
    {
        const char* name;
        Fault fault;
        // Compared as the beginning of the message. An empty text therefore still asks for the
        // general "Cannot read the manifest: " and leaves the rest open, as for the reset
        // connection.
        std::string message;  // after "Cannot read the manifest: "
    } cases[] = {
        {"redirect loop", Fault::RedirectToItself,
         "the server answered 302 Found (to /tm.json; redirects are not followed)"},
        {"not found", Fault::NotFound, "the server answered 404 Not Found"},
        {"connection held open", Fault::Stall, "Timeout"},
        {"answer cut short", Fault::CutBody, "the answer ended after "},
        {"connection reset", Fault::Reset, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.put("/tm.json", manifestJson(sample, ""));
        server.setFault("/tm.json", c.fault);
        auto d = make(server.url("/tm.json"));
        // Half a second, given as seconds and microseconds, is how long the case with the held
        // connection takes to end; the other cases end without waiting for it.
        d->setTimeout(Poco::Timespan(0, 500000));
        const auto st = d->connect();
        // By now the client has given up. This ends the server's wait for the stalled answer and
        // does not touch stalls that begin later.
        server.releaseStalls();
        EXPECT_EQ(st.code, -1);
        // Searching backwards from position 0 can match at the very start or not at all, so a
        // result of 0 means that the message begins with the expected text.
        EXPECT_EQ(st.message.rfind("Cannot read the manifest: " + c.message, 0), 0u) << st.message;
    }
}

// The headers argument is pasted in before Content-Length, so each line in it must end with a
// carriage return and line feed. The length is taken from the body and cannot disagree with it.
std::string rawAnswer(const std::string& body, const std::string& headers = {},
                      const std::string& status = "200 OK")
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Each field gets a name of its own, X-F0, X-F1 and so on, so that none can be merged with
// another. The value length is separate, which lets one helper test both the number of fields and
// the size of one.
std::string fillerFields(int count, std::size_t valueBytes = 1)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "X-F" + std::to_string(i) + ": " + std::string(valueBytes, 'v') + "\r\n";
    return s;
}

// The bound of 100 fields includes the Content-Length that rawAnswer adds. So 99 fillers are
// exactly at the bound and accepted, while 100 fillers make 101 fields and are refused.
TEST_F(SyncDirTest, ResponseHeadersAreBounded)
{
    const Entry file{"f.bin", blob(3000, 4), false};
    const std::string perFile = manifestJson({file}, "");
    const std::string stream = manifestJson({file}, "\"stream\": \"data.bin\", ");
    // Names the request whose answer is put to the test. What the client must read before it gets
    // an ordinary answer.
    enum Where { Manifest, File, Stream };
    struct Case
    {
        const char* name;
        Where where;
        bool trickle;
        std::string answer;   // of the request that is bounded, unless it trickles
        std::string message;  // empty: accepted
    } cases[] = {
        {"manifest headers trickling in", Manifest, true, "",
         "Cannot read the manifest: response status line and headers not complete within 1.5 s"},
        {"file headers trickling in", File, true, "",
         "response status line and headers not complete within 1.5 s"},
        {"stream headers trickling in", Stream, true, "",
         "response status line and headers not complete within 1.5 s"},
        {"fields at their bound", Manifest, false, rawAnswer(perFile, fillerFields(99)), ""},
        {"one field too many", Manifest, false, rawAnswer(perFile, fillerFields(100)),
         "Cannot read the manifest: response headers: more than 100 fields"},
        {"field value too long", File, false, rawAnswer(file.content, fillerFields(1, 9000)),
         "response headers: a field value longer than 8192 bytes"},
        {"reason too long", Stream, false, rawAnswer(file.content, "", "200 " + std::string(600, 'r')),
         "response status line: a reason longer than 512 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target);
        // A server for each case, so no answer or trickle set for an earlier case can be met by a
        // later one.
        fixture::RawServer raw;
        const std::string bounded = c.where == Manifest ? "/r/manifest.json"
                                    : c.where == File   ? "/r/content/f.bin"
                                                        : "/r/data.bin";
        if (c.where != Manifest)
            raw.answer("/r/manifest.json", rawAnswer(c.where == File ? perFile : stream));
        if (c.trickle)
            raw.trickle(bounded, std::chrono::milliseconds(300));
        else
            raw.answer(bounded, c.answer);
        auto d = make(raw.url("/r/manifest.json"));
        // Each header line comes well within the read time-out; only the deadline ends it.
        d->setTimeout(Poco::Timespan(10, 0));
        // This time also stands in the expected messages as 1.5 s, so the two have to be changed
        // together. With a line every 300 ms about five arrive before it runs out.
        d->setHeaderDeadline(Poco::Timespan(1, 500000));
        syncdir::Result r;
        // In these cases no answer is set for the file itself, so the test stops after connect,
        // which is the step the bound applies to.
        if (c.where == Manifest) {
            const auto st = d->connect();
            r = {st.code, st.message};
        } else {
            r = mirror(*d);
        }
        EXPECT_EQ(r.code, c.message.empty() ? 0 : -1);
        EXPECT_EQ(r.message, c.message);
    }
}

// Chunk sizes are written in hexadecimal without a prefix. Twenty characters are enough for the
// sixteen digits of a 64-bit size and the closing zero.
std::string hexSize(std::size_t n)
{
    char text[20];
    std::snprintf(text, sizeof text, "%zx", n);
    return text;
}

// A chunked answer: body cut into pieces of at most `piece` bytes, each framed with its size,
// then what ends it (the last chunk, unless the test sends something else).
std::string chunkedAnswer(const std::string& body, std::size_t piece,
                          const std::string& ending = "0\r\n\r\n")
{
    std::string s = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // A body of 3000 bytes cut at 700 gives four full chunks and a last one of 200; an empty body
    // gives none. Piece must be above 0, or the loop would never move on.
    for (std::size_t at = 0; at < body.size(); at += piece) {
        const std::string part = body.substr(at, piece);
        s += hexSize(part.size()) + "\r\n" + part + "\r\n";
    }
    // With an empty ending the answer breaks off after its last data chunk, which is how a
    // connection lost before the end marker is imitated.
    return s + ending;
}

// An answer is the body its framing says, or a transfer fault: a chunked body ends at its last
// chunk, and a size line that does not parse, a size beyond any entry's, a connection that ends
// before the last chunk all fail the transfer, however much of the body would parse. A body
// that is not there is said as such, not read as a manifest without a version.
TEST_F(SyncDirTest, AnswerFramingFaultsAreTransferFaults)
{
    const Entry file{"f.bin", blob(3000, 9), false};
    const std::string perFile = manifestJson({file}, "");
    const std::string stream = manifestJson({file}, "\"stream\": \"data.bin\", ");
    const std::string chunked = "Cannot read the manifest: chunked transfer: ";
    // The count in front says how much of the file was taken before the fault. It is 0 where the
    // first size line is already wrong, since no data has been accepted by then.
    const std::string ofFile = "the connection ended after 0 of 3000 bytes of f.bin: chunked transfer: ";
    // The status line and header alone, for cases that write their chunks by hand. In the stream
    // case bb8 is 3000 in hexadecimal and 1000 bytes follow, so the message has to name 2000
    // missing bytes.
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    enum Where { Manifest, File, Stream };
    struct Case
    {
        const char* name;
        Where where;
        std::string answer;   // of the request for the manifest or for the file
        bool thenClose;
        std::string message;  // empty: accepted
    } cases[] = {
        {"manifest in chunks", Manifest, chunkedAnswer(perFile, 100), false, ""},
        {"chunk extensions and a trailer", Manifest,
         head + hexSize(perFile.size()) + " ;name=value\r\n" + perFile + "\r\n0\r\nX-Sum: 1\r\n\r\n",
         false, ""},
        {"size zz", Manifest, head + "zz\r\n" + perFile + "\r\n0\r\n\r\n", false,
         chunked + "a chunk size that is not a hexadecimal number: \"zz\""},
        {"size ffffffffffffffff", Manifest, head + "ffffffffffffffff\r\n" + perFile + "\r\n0\r\n\r\n",
         false, chunked + "a chunk size of ffffffffffffffff (hexadecimal) is above the bound of 9007199254740992 bytes"},
        {"size -5", Manifest, head + "-5\r\n" + perFile + "\r\n0\r\n\r\n", false,
         chunked + "a chunk size that is not a hexadecimal number: \"-5\""},
        {"cut before the last chunk", Manifest, chunkedAnswer(perFile, 100, ""), true,
         chunked + "the connection ended before the last chunk"},
        {"cut inside a chunk", Manifest, head + hexSize(perFile.size() + 10) + "\r\n" + perFile, true,
         chunked + "the connection ended inside a chunk, 10 bytes before its end"},
        {"chunk longer than its size", Manifest, head + "4\r\n" + perFile + "\r\n0\r\n\r\n", false,
         chunked + "a chunk is longer than its size line says"},
        {"204 No Content", Manifest, "HTTP/1.1 204 No Content\r\n\r\n", false,
         "Cannot read the manifest: the server sent no manifest"},
        {"empty body", Manifest, rawAnswer(""), false,
         "Cannot read the manifest: the server sent no manifest"},
        {"only the last chunk", Manifest, head + "0\r\n\r\n", false,
         "Cannot read the manifest: the server sent no manifest"},
        {"file in chunks", File, chunkedAnswer(file.content, 700), false, ""},
        {"file size zz", File, head + "zz\r\n" + file.content + "\r\n0\r\n\r\n", false,
         ofFile + "a chunk size that is not a hexadecimal number: \"zz\""},
        {"file cut before the last chunk", File, chunkedAnswer(file.content.substr(0, 1500), 500, ""),
         true, "the connection ended after 1500 of 3000 bytes of f.bin: chunked transfer: "
               "the connection ended before the last chunk"},
        {"stream cut inside a chunk", Stream, head + "bb8\r\n" + file.content.substr(0, 1000), true,
         "the connection ended after 1000 of 3000 bytes of f.bin: chunked transfer: "
         "the connection ended inside a chunk, 2000 bytes before its end"},
        {"stream size -5", Stream, head + "-5\r\n" + file.content + "\r\n0\r\n\r\n", false,
         ofFile + "a chunk size that is not a hexadecimal number: \"-5\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target);
        fixture::RawServer raw;
        if (c.where != Manifest)
            raw.answer("/r/manifest.json", rawAnswer(c.where == File ? perFile : stream));
        // Set in every case so that an accepted manifest leads to a complete sync. Where the file
        // is what is tested, the call below gives this same address its faulty answer instead.
        raw.answer("/r/content/f.bin", rawAnswer(file.content));
        raw.answer(c.where == Manifest ? "/r/manifest.json"
                   : c.where == File   ? "/r/content/f.bin"
                                       : "/r/data.bin",
                   c.answer, c.thenClose);
        auto d = make(raw.url("/r/manifest.json"));
        d->setTimeout(Poco::Timespan(10, 0));
        const auto r = mirror(*d);
        EXPECT_EQ(r.code, c.message.empty() ? 0 : -1);
        EXPECT_EQ(r.message, c.message);
        // The file may exist under its own name just when the sync succeeded. This also covers the
        // manifest cases, where a refused manifest must not lead to a download.
        EXPECT_EQ(fs::exists(target / file.path), c.message.empty());
        if (c.message.empty()) {
            EXPECT_TRUE(readFile(target / file.path) == file.content);
        }
    }
}

// A manifest's answer has an overall deadline, and a file's body a floor on its rate: a server
// that sends its headers at once and then a little now and then, each piece well within the read
// time-out, ends the transfer instead of holding it for as long as it likes. A file cut short
// keeps its partial file, and the next sync asks for the rest.
TEST_F(SyncDirTest, SlowTransfersEnd)
{
    // Both entries have the same path, but the larger one is for the steady cases. At 500 bytes
    // every 100 ms it takes about 2.4 s, longer than the manifest deadline and more than two rate
    // windows, so it shows that neither ends a healthy file transfer.
    const Entry file{"dir/f.bin", blob(5000, 6), false};
    const Entry big{"dir/f.bin", blob(12000, 7), false};
    enum Where { Manifest, File, Stream };
    struct Case
    {
        const char* name;
        Where where;
        const Entry* entry;
        std::size_t chunk;    // bytes per piece, one piece every 100 ms
        // Forty single bytes at ten a second keep the server sending for four seconds, well past
        // the 1.5 s deadline and the one-second windows that should end the transfer first.
        std::size_t sendAtMost;  // then nothing more, until the read time-out
        std::string message;  // empty: completes; else the start of the message
        std::string ending;   // and its end
        // A burst of 3000 bytes would keep an average since the start above 1000 bytes/s for about
        // three seconds. A rule on each window by itself notices the slow one right after the
        // burst.
        std::size_t burst = 0;  // bytes of the body sent at once with the headers
    } cases[] = {
        {"manifest body a byte at a time", Manifest, &file, 1, 40,
         "Cannot read the manifest: not complete within 1.5 s", ""},
        {"file body below the floor", File, &file, 1, 40, "the connection ended after ",
         " of 5000 bytes of dir/f.bin: slower than 1000 bytes/s over 1 s"},
        {"stream body below the floor", Stream, &file, 1, 40, "the connection ended after ",
         " of 5000 bytes of dir/f.bin: slower than 1000 bytes/s over 1 s"},
        {"file body steady above the floor", File, &big, 500, big.content.size(), "", ""},
        {"stream body steady above the floor", Stream, &big, 500, big.content.size(), "", ""},
        // Three windows' worth at once, then a byte now and then: each window is measured on
        // its own, so the second one, slow, ends the transfer.
        {"file body fast at first, then below the floor", File, &file, 1, 40, "the connection ended after ",
         " of 5000 bytes of dir/f.bin: slower than 1000 bytes/s over 1 s", 3000},
        {"stream body fast at first, then below the floor", Stream, &file, 1, 40, "the connection ended after ",
         " of 5000 bytes of dir/f.bin: slower than 1000 bytes/s over 1 s", 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target);
        const std::string perFile = manifestJson({*c.entry}, "");
        const std::string stream = manifestJson({*c.entry}, "\"stream\": \"data.bin\", ");
        // The same manifest is either served quickly or is itself the slow body, depending on
        // which request the case is about.
        const std::string& manifest = c.where == Stream ? stream : perFile;
        const std::string slowBody = c.where == Manifest ? manifest : c.entry->content;
        // The header announces the full body even though the server stops early, so the client can
        // tell a short transfer from a complete one. The burst is joined to the headers and leaves
        // with them.
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " +
                                 std::to_string(slowBody.size()) + "\r\n\r\n" + slowBody.substr(0, c.burst);
        fixture::RawServer raw;
        if (c.where != Manifest)
            raw.answer("/r/manifest.json", rawAnswer(manifest));
        raw.dribble(c.where == Manifest ? "/r/manifest.json"
                    : c.where == File   ? "/r/content/dir/f.bin"
                                        : "/r/data.bin",
                    head, slowBody.substr(c.burst), c.chunk, std::chrono::milliseconds(100), c.sendAtMost);
        auto d = make(raw.url("/r/manifest.json"));
        // Every piece comes well within the read time-out and the headers at once: only the
        // deadline or the floor ends the transfer while the pieces come. (The server then holds
        // still, so that the test ends by the read time-out should neither do.)
        d->setTimeout(Poco::Timespan(10, 0));
        d->setManifestDeadline(Poco::Timespan(1, 500000));
        // At least 1000 bytes per second, measured over windows of one second. Both numbers are
        // part of the expected messages.
        d->setRateFloor(1000, Poco::Timespan(1, 0));
        const auto r = mirror(*d);
        if (c.message.empty()) {
            EXPECT_EQ(r.code, 0) << r.message;
            EXPECT_TRUE(readFile(target / c.entry->path) == c.entry->content);
            continue;
        }
        EXPECT_EQ(r.code, -1);
        EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << r.message;
        // The length is compared first: were the message shorter than the ending, the unsigned
        // subtraction would wrap round to a huge position and compare would throw.
        EXPECT_TRUE(r.message.size() >= c.ending.size()
                    && r.message.compare(r.message.size() - c.ending.size(), c.ending.size(), c.ending) == 0)
            << r.message;
        EXPECT_FALSE(fs::exists(target / c.entry->path));
        // A manifest has no partial file, and a stream that fails keeps none, so just the per-file
        // case goes on to the resume.
        if (c.where != File)
            continue;
        // What arrived stays for the resume, which asks the server for the rest.
        const fs::path partial = target / "dir" / staging("f.bin", c.entry->content);
        // How many bytes got through depends on timing, so the number is read from the partial
        // file. The message must then name exactly that number.
        const std::string kept = readFile(partial);
        EXPECT_FALSE(kept.empty());
        // Compares as many bytes of the content as were kept, so the partial file has to be a true
        // beginning of it.
        EXPECT_EQ(c.entry->content.compare(0, kept.size(), kept), 0);
        EXPECT_EQ(r.message, "the connection ended after " + std::to_string(kept.size()) + c.ending);
        // The resume uses the fixture's ordinary server at another address. The partial file is
        // still found, because its name is made from the file name, the digest and the slot, not
        // from where it came from.
        publish(server, "/p/", {*c.entry}, false);
        server.clearRequests();
        auto again = make(server.url("/p/manifest.json"));
        const auto resumed = mirror(*again);
        EXPECT_EQ(resumed.code, 0) << resumed.message;
        // One request, open at its end. With 1010 bytes kept, for example, it would be
        // "bytes=1010-".
        EXPECT_EQ(server.ranges("/p/content/dir/f.bin"),
                  std::vector<std::string>{"bytes=" + std::to_string(kept.size()) + "-"});
        EXPECT_TRUE(readFile(target / c.entry->path) == c.entry->content);
        EXPECT_FALSE(fs::exists(partial));
    }
}

// Every message of a failed sync names the file by its path in the synchronised folder, never by
// a path of the machine, and a connection that ends part way says so with its byte counts.
TEST_F(SyncDirTest, SyncMessagesNameFilesInTheFolder)
{
    const std::string content = blob(5000, 8);
    const Entry e{"dir/f.bin", content, false};
    // What blocks the write: a plain file where the folder "dir" is needed, or a folder standing
    // at the name of the staging file.
    enum InTheWay { Nothing, FileForFolder, FolderForStaging };
    struct Case
    {
        const char* name;
        bool stream;
        Fault fault;
        // With 0 no partial file is laid down, and the download starts from nothing.
        std::size_t partialBytes;  // a partial file to resume from, with a wrong first byte
        InTheWay inTheWay;
        std::string message;       // exact; "md5:" cut off
        bool partialStays;
    } cases[] = {
        {"per file, connection ends half way", false, Fault::CutBody, 0, Nothing,
         "the connection ended after 2500 of 5000 bytes of dir/f.bin", true},
        {"stream, connection ends half way", true, Fault::CutBody, 0, Nothing,
         "the connection ended after 2500 of 5000 bytes of dir/f.bin", false},
        {"per file, wrong bytes", false, Fault::WrongBytes, 0, Nothing,
         "download: checksum error: dir/f.bin", false},
        {"stream, wrong bytes", true, Fault::WrongBytes, 0, Nothing, "checksum error: dir/f.bin", false},
        {"per file, partial file that cannot be resumed", false, Fault::RangeNotSatisfiable, 1000,
         Nothing, "cannot resume for partial file: dir/f.bin", false},
        {"per file, a file where its folder belongs", false, Fault::None, 0, FileForFolder,
         "cannot write dir/f.bin: dir is a file, not a folder", false},
        {"stream, a file where its folder belongs", true, Fault::None, 0, FileForFolder,
         "cannot write dir/f.bin: dir is a file, not a folder", false},
        {"per file, a folder where its partial file belongs", false, Fault::None, 0,
         FolderForStaging, "cannot write dir/f.bin: Is a directory", false},
        {"stream, a folder where its partial file belongs", true, Fault::None, 0, FolderForStaging,
         "cannot write dir/f.bin: Is a directory", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target);
        publish(server, "/m/", {e}, c.stream);
        server.setFault(c.stream ? "/m/data.bin" : "/m/content/dir/f.bin", c.fault);
        const fs::path partial = target / "dir" / staging("f.bin", content);
        // One X and 999 true bytes make a partial file of 1000. Blob uses the letters a to g only,
        // so the first byte is certain to be wrong.
        if (c.partialBytes)
            writeFile(partial, "X" + content.substr(1, c.partialBytes - 1));
        if (c.inTheWay == FileForFolder)
            writeFile(target / "dir", "in the way");
        // Writing a file below the staging name makes that name a folder, and one that is not
        // empty, so it cannot be cleared away by removing an empty folder.
        if (c.inTheWay == FolderForStaging)
            writeFile(partial / "someone's", "in the way");
        auto d = make(server.url("/m/manifest.json"));
        const auto r = mirror(*d);
        // The fault is lifted before the second client runs further down, which needs a complete
        // answer to its range request.
        server.setFault(c.stream ? "/m/data.bin" : "/m/content/dir/f.bin", Fault::None);
        EXPECT_EQ(r.code, -1);
        // Checksum messages go on with " md5: " and digests, which are cut off here. Without that
        // text find gives npos and the whole message is compared.
        EXPECT_EQ(r.message.substr(0, r.message.find(" md5: ")), c.message);
        EXPECT_EQ(r.message.find(root.string()), std::string::npos) << r.message;
        // With an obstacle in place the staging path is either below a plain file or the blocking
        // folder itself, so asking whether it exists would say nothing about partial files.
        if (c.inTheWay != Nothing)
            continue;
        EXPECT_EQ(fs::exists(partial), c.partialStays);
        if (c.partialStays) {
            // The cut answer carries half the body, 2500 of 5000 bytes, and those must be on disk
            // unchanged for the range "bytes=2500-" below to fit.
            EXPECT_TRUE(readFile(partial) == content.substr(0, 2500));
            auto again = make(server.url("/m/manifest.json"));
            server.clearRequests();
            EXPECT_EQ(mirror(*again).code, 0);
            EXPECT_EQ(server.ranges("/m/content/dir/f.bin"), std::vector<std::string>{"bytes=2500-"});
            EXPECT_TRUE(readFile(target / e.path) == content);
        }
    }
}

// ---- check -----------------------------------------------------------------------------------

TEST_F(SyncDirTest, CheckCountsOnlyWhatDiffers)
{
    // The first sync fills the folder, and each later step uses a new client. Connect counts
    // everything in the manifest, and check then narrows the counts to what is missing or
    // different.
    publish(server, "/sync/", sample, true);
    auto d = make(server.url("/sync/manifest.json"));
    ASSERT_EQ(mirror(*d).code, 0);

    auto again = make(server.url("/sync/manifest.json"));
    ASSERT_EQ(again->connect().code, 0);
    auto st = again->check();
    EXPECT_EQ(st.fileCount, 0);
    EXPECT_EQ(st.bytesToDownload, 0);
    EXPECT_EQ(st.totalBytes, 0);

    // Same size, other digest; and a missing file.
    std::string changed = sample[1].content;
    // One letter is exchanged and the length stays the same, so the digest is the one thing that
    // can reveal the change.
    changed[10] = changed[10] == 'a' ? 'b' : 'a';
    writeFile(target / "data/a.bin", changed);
    fs::remove(target / "test_list.json");
    auto third = make(server.url("/sync/manifest.json"));
    ASSERT_EQ(third->connect().code, 0);
    st = third->check();
    EXPECT_EQ(st.fileCount, 2);
    EXPECT_EQ(st.totalBytes, int64_t(sample[0].content.size() + sample[1].content.size()));
    // The two totals measure different things: totalBytes adds unpacked sizes, while
    // bytesToDownload takes the packed length for a packed entry, here data/a.bin.
    EXPECT_EQ(st.bytesToDownload,
              int64_t(sample[0].content.size() + fixture::gzip(sample[1].content).size()));
    EXPECT_EQ(st.lastUpdate, "2026-12-01");
}

// ---- stream mode -----------------------------------------------------------------------------

TEST_F(SyncDirTest, StreamRangesCoverOnlyOutOfDateRuns)
{
    // A (up to date, 100), B and C (50, 30), D (up to date, 10), E (20).
    const std::vector<Entry> e = {{"A", blob(100, 1), false}, {"B", blob(50, 2), false},
                                  {"C", blob(30, 3), false},  {"D", blob(10, 4), false},
                                  {"E", blob(20, 5), false}};
    // In the stream A takes bytes 0 to 99, B 100 to 149, C 150 to 179, D 180 to 189 and E 190 to
    // 209.
    publish(server, "/s/", e, true);
    writeFile(target / "A", e[0].content);
    writeFile(target / "D", e[3].content);
    auto d = make(server.url("/s/manifest.json"));
    const auto r = mirror(*d);
    ASSERT_EQ(r.code, 0) << r.message;
    // B and C lie side by side and share one request, while D, which is up to date, splits off E.
    // The last number of a range is included, so 100-179 is 80 bytes.
    EXPECT_EQ(server.ranges("/s/data.bin"),
              (std::vector<std::string>{"bytes=100-179", "bytes=190-209"}));
    for (const auto& x : e)
        EXPECT_TRUE(readFile(target / x.path) == x.content) << x.path;
    // Progress leaves out what was already there: B, C and E make three files and 50 + 30 + 20 =
    // 100 bytes.
    const auto p = d->progress();
    EXPECT_EQ(p.totalBytes, 100);
    EXPECT_EQ(p.bytesDone, 100);
    EXPECT_FLOAT_EQ(p.totalProgress, 1.f);
    EXPECT_EQ(p.fileCount, 3);
    EXPECT_EQ(p.bytesToDownload, 100);
    EXPECT_EQ(p.downloadedEstimate, 100);
}

// When no entry needs any bytes, the stream file must not be asked for, since an empty run has no
// valid range. The remaining work still has to be done: empty files are created and unlisted ones
// removed.
TEST_F(SyncDirTest, StreamWithoutRequests)
{
    struct Case
    {
        const char* name;
        std::vector<Entry> entries;
        bool prefill;  // write the entries locally first
    } cases[] = {
        {"all up to date", sample, true},
        {"only empty files", {{"x/empty1", "", false}, {"empty2", "", false}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target);
        server.clearRequests();
        publish(server, "/s/", c.entries, true);
        if (c.prefill)
            for (const auto& x : c.entries)
                writeFile(target / x.path, x.content);
        // An unlisted file, placed to show that the clean-up is not skipped when there is nothing
        // to download.
        writeFile(target / "stale.txt", "old");
        auto d = make(server.url("/s/manifest.json"));
        const auto r = mirror(*d);
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_TRUE(server.ranges("/s/data.bin").empty());
        for (const auto& x : c.entries) {
            // Needed beside the comparison below, because a missing file also reads as an empty
            // string and would pass for an empty entry.
            EXPECT_TRUE(fs::is_regular_file(target / x.path)) << x.path;
            EXPECT_TRUE(readFile(target / x.path) == x.content);
        }
        EXPECT_FALSE(fs::exists(target / "stale.txt"));
    }
}

struct FaultCase
{
    const char* name;
    Fault fault;
    int code;
    // An empty text is found in any message, so such a case fixes the code and leaves the wording
    // open.
    std::string message;  // substring
};

// A failed stream may leave each older file as it was or completely replaced, but nothing in
// between, and no staging file. Success is also expected for two unusual answers: the whole body
// in place of a range, and a gzip-encoded one.
TEST_F(SyncDirTest, StreamFaults)
{
    // Mixed raw and compressed neighbours; the first file is up to date so runs start past 0.
    const std::vector<Entry> e = {{"first.txt", blob(300, 9), false},
                                  {"a.bin", blob(40000, 1), true},
                                  {"raw.bin", blob(9000, 2), false},
                                  {"b.bin", blob(30000, 3), true},
                                  {"raw2.bin", blob(100, 4), false}};
    // The first 300 bytes of the stream belong to first.txt, which is up to date. An answer of 200
    // brings them all the same, so the client has to pass over them before it writes a.bin.
    const std::vector<FaultCase> cases = {
        {"no fault", Fault::None, 0, ""},
        {"200 instead of 206", Fault::IgnoreRange, 0, ""},
        {"gzip transfer encoding", Fault::GzipEncoding, 0, ""},
        {"cut body", Fault::CutBody, -1, ""},
        {"connection reset", Fault::Reset, -1, ""},
        {"stall", Fault::Stall, -1, "Timeout"},
        {"wrong bytes", Fault::WrongBytes, -1, "checksum error: "},
        {"404", Fault::NotFound, -1, "the server answered 404 Not Found"},
        {"416", Fault::RangeNotSatisfiable, -1, "the server answered 416 Requested Range Not Satisfiable"},
        {"redirect", Fault::RedirectToItself, -1,
         "the server answered 302 Found (to /s/data.bin; redirects are not followed)"},
        {"not modified", Fault::NotModified, -1, "the server answered 304 Not Modified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target);
        publish(server, "/s/", e, true);
        server.setFault("/s/data.bin", c.fault);
        writeFile(target / "first.txt", e[0].content);
        // Good older copies that a failed transfer must not spoil.
        writeFile(target / "a.bin", "old a");
        writeFile(target / "b.bin", "old b");
        auto d = make(server.url("/s/manifest.json"));
        const auto r = mirror(*d);
        EXPECT_EQ(r.code, c.code) << r.message;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
        if (c.code == 0) {
            for (const auto& x : e)
                EXPECT_TRUE(readFile(target / x.path) == x.content) << x.path;
        } else {
            const std::pair<const char*, std::string> old[] = {{"a.bin", "old a"}, {"b.bin", "old b"}};
            for (const auto& [name, before] : old) {
                const std::string now = readFile(target / name);
                const std::string& full = name[0] == 'a' ? e[1].content : e[3].content;
                // Both outcomes are right, as an entry that was finished before the fault may
                // already have taken its place while later ones have not.
                EXPECT_TRUE(now == before || now == full) << name << " is half written";
            }
            // The entries of this test lie directly in the target, so their path is also their
            // file name and the staging file is looked for right there.
            for (const auto& x : e)
                EXPECT_FALSE(fs::exists(target / staging(x.path, x.content)))
                    << "leftover partial of " << x.path;
        }
    }
}

// ---- per-file mode ---------------------------------------------------------------------------

struct ResumeCase
{
    const char* name;
    std::size_t partialBytes;  // 0: no partial file
    bool corruptPartial;
    // The server sends the body packed with a Content-Encoding although the manifest gives no
    // zsize, so the client has to go by the answer's header.
    bool gzipServed;
    Fault fault;
    int code;
    std::string message;
    // One element for each request, in order, with an empty string for a request that had no Range
    // header. Two elements mean that the file was asked for twice.
    std::vector<std::string> ranges;  // Range headers the file was asked with
    const char* local;                // afterwards: "new" content, the "old" copy, or "" none
};

// The range to ask for follows from the length of the partial file. What is then done depends on
// the answer: append to it, start over, ask again without a range, or fail, with the digest of the
// finished file deciding in the end.
TEST_F(SyncDirTest, PerFileResume)
{
    const std::string content = blob(5000, 7);
    const std::string digest = fixture::md5(content);
    // A partial file of 5000 bytes is already complete, so its range starts behind the last byte,
    // number 4999, and the client is expected to accept what it has. A packed answer cannot be
    // appended to unpacked bytes, hence the second request without a range.
    const std::vector<ResumeCase> cases = {
        {"fresh download", 0, false, false, Fault::None, 0, "", {""}, "new"},
        {"206 appends", 1000, false, false, Fault::None, 0, "", {"bytes=1000-"}, "new"},
        {"200 starts over", 1000, false, false, Fault::IgnoreRange, 0, "", {"bytes=1000-"}, "new"},
        {"200 over a bad partial", 1000, true, false, Fault::IgnoreRange, 0, "", {"bytes=1000-"}, "new"},
        {"416 with a complete partial", 5000, false, false, Fault::None, 0, "", {"bytes=5000-"}, "new"},
        {"416 with a wrong partial", 1000, true, false, Fault::RangeNotSatisfiable, -1,
         "cannot resume for partial file: ", {"bytes=1000-"}, ""},
        {"gzip answer to a range restarts", 1000, false, false, Fault::GzipEncoding, 0, "",
         {"bytes=1000-", ""}, "new"},
        {"gzip-encoded file, no range", 0, false, true, Fault::None, 0, "", {""}, "new"},
        {"404", 0, false, false, Fault::NotFound, -1, "network error: the server answered 404 Not Found", {""}, "old"},
        {"redirect", 0, false, false, Fault::RedirectToItself, -1,
         "network error: the server answered 302 Found (to /p/content/dir/f.bin; redirects are not followed)", {""}, "old"},
        {"wrong bytes", 0, false, false, Fault::WrongBytes, -1, "download: checksum error: ", {""},
         "old"},
        {"cut body", 0, false, false, Fault::CutBody, -1, "", {""}, "old"},
        {"stall", 0, false, false, Fault::Stall, -1, "Timeout", {""}, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target);
        server.clearRequests();
        const Entry e{"dir/f.bin", content, false};
        if (c.gzipServed)
            server.put("/p/content/dir/f.bin", fixture::gzip(content), "gzip");
        else
            server.put("/p/content/dir/f.bin", content);
        server.setFault("/p/content/dir/f.bin", c.fault);
        // No stream is named, so the client fetches the entry by itself. Its size and digest are
        // those of the unpacked content, also where the server sends it packed.
        server.put("/p/manifest.json", manifestJson({e}, ""));
        const fs::path partial = target / "dir" / staging("f.bin", content);
        if (c.partialBytes) {
            std::string part = content.substr(0, c.partialBytes);
            // Flipping the lowest bit is enough to change the digest while the length, and with it
            // the requested range, stays the same.
            if (c.corruptPartial)
                part[0] = char(part[0] ^ 1);
            writeFile(partial, part);
        }
        // An older copy is there in every case, so a failure can be seen to keep it or lose it.
        writeFile(target / "dir/f.bin", "old");
        auto d = make(server.url("/p/manifest.json"));
        const auto r = mirror(*d);
        EXPECT_EQ(r.code, c.code) << r.message;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
        // Compares the complete list, so a needless second request fails the case as well as a
        // wrong range.
        EXPECT_EQ(server.ranges("/p/content/dir/f.bin"), c.ranges);
        const std::string local = c.local;
        EXPECT_EQ(fs::exists(target / "dir/f.bin"), !local.empty());
        if (local == "new") {
            EXPECT_TRUE(readFile(target / "dir/f.bin") == content);
        } else if (local == "old") {
            EXPECT_EQ(readFile(target / "dir/f.bin"), "old") << "a failed download spoils nothing";
        }
        // After success, a wrong digest or a refused range there is nothing worth resuming. A cut
        // or stalled transfer may keep its bytes for the next sync, so those cases are not checked
        // here.
        if (c.code == 0 || c.fault == Fault::RangeNotSatisfiable || c.fault == Fault::WrongBytes) {
            EXPECT_FALSE(fs::exists(partial));
        }
        // The log also holds the request for the manifest, so the same headers are asked of both
        // kinds of request.
        for (const auto& req : server.requests()) {
            EXPECT_EQ(req.userAgent, "SyncDirHttp");
            EXPECT_EQ(req.acceptEncoding, "gzip");
        }
    }
}

// Packed and raw entries in nested folders arrive unpacked, and the byte counters must end equal
// even though some bytes travelled compressed.
TEST_F(SyncDirTest, PerFileMirrorsWholeTree)
{
    publish(server, "/p/", sample, false);
    auto d = make(server.url("/p/manifest.json"));
    const auto r = mirror(*d);
    ASSERT_EQ(r.code, 0) << r.message;
    for (const auto& x : sample)
        EXPECT_TRUE(readFile(target / x.path) == x.content) << x.path;
    const auto p = d->progress();
    EXPECT_EQ(p.bytesDone, p.totalBytes);
    EXPECT_FLOAT_EQ(p.totalProgress, 1.f);
    EXPECT_EQ(p.fileIndex, 0);
}

TEST_F(SyncDirTest, LongestNamesSynchronise)
{
    // The longest name a file system allows; a staging name must not add to it.
    const std::string name(251, 'n');
    // 251 letters and a four-letter ending make 255, the usual limit for one name. The second
    // entry repeats this in a subfolder, as the limit holds for each part of a path and not for
    // the whole.
    const std::vector<Entry> e = {{name + ".bin", blob(20000, 8), true},
                                  {"sub/" + name + ".txt", blob(300, 9), false}};
    for (const bool stream : {true, false}) {
        SCOPED_TRACE(stream ? "stream" : "per file");
        fs::remove_all(target);
        publish(server, "/l/", e, stream);
        auto d = make(server.url("/l/manifest.json"));
        const auto r = mirror(*d);
        ASSERT_EQ(r.code, 0) << r.message;
        for (const auto& x : e)
            EXPECT_TRUE(readFile(target / x.path) == x.content);
    }
}

// Two clients synchronise one folder at once: each writes staging files of its own, neither
// removes the other's, and each ends with every file complete.
TEST_F(SyncDirTest, TwoClientsOnOneFolder)
{
    // The first client is held in the middle of big.bin while the second runs from start to end;
    // then the first is let go. The second must therefore find the usual staging name taken and
    // use another.
    const std::vector<Entry> e = {{"big.bin", blob(200000, 5), false}, {"small.txt", "s", false}};
    struct Case
    {
        const char* name;
        bool stream;
        bool stagingRemovedByOther;  // something else removes the held client's staging file
    } cases[] = {
        {"per file", false, false},
        {"stream", true, false},
        {"per file, staging file removed under it", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target);
        // The same data from two servers; the first one holds its answer back half way.
        fixture::Server slow;
        publish(slow, "/d/", e, c.stream);
        publish(server, "/d/", e, c.stream);
        // The server sends half of the data and waits, which leaves the first client with an open,
        // half-filled staging file until releaseStalls.
        slow.setFault(c.stream ? "/d/data.bin" : "/d/content/big.bin", Fault::Stall);

        auto first = make(slow.url("/d/manifest.json"));
        // Must be longer than the second client's whole run, or the held transfer would time out
        // before it is released.
        first->setTimeout(Poco::Timespan(30, 0));
        ASSERT_EQ(first->connect().code, 0);
        first->check();
        syncdir::Result firstResult;
        // Read by this thread while the other one may be writing it, so it has to be atomic. The
        // result beside it is a plain object and may be read only after the join.
        std::atomic<bool> firstEnded{false};
        // From here to the join only EXPECT is used. A fatal assertion would return while the
        // thread is still running, and destroying a joinable thread ends the whole program.
        std::thread held([&] {
            firstResult = first->sync();
            firstEnded = true;
        });
        // Until the first half of the held file is written (connect's bytes count before that).
        auto writing = [&] {
            const auto p = first->progress();
            return !p.currentFile.empty() && p.fileBytesDone > 0;
        };
        // The second condition stops the wait if the sync ends early with an error and no file is
        // ever being written.
        while (!writing() && !firstEnded)
            std::this_thread::yield();
        // Slot 0 is the first name tried, and the first client had the folder to itself when it
        // began.
        const fs::path firstStaging = target / staging("big.bin", e[0].content, 0);
        EXPECT_TRUE(fs::exists(firstStaging));

        auto second = make(server.url("/d/manifest.json"));
        const auto secondResult = mirror(*second);
        EXPECT_EQ(secondResult.code, 0) << secondResult.message;
        for (const auto& x : e)
            EXPECT_TRUE(readFile(target / x.path) == x.content) << x.path;
        EXPECT_TRUE(fs::exists(firstStaging)) << "a download in progress is never removed";
        // The first client still has the file open but its name is gone. It is expected to finish
        // with every file complete in spite of that.
        if (c.stagingRemovedByOther)
            fs::remove(firstStaging);

        slow.releaseStalls();
        held.join();
        EXPECT_EQ(firstResult.code, 0) << firstResult.message;
        for (const auto& x : e)
            EXPECT_TRUE(readFile(target / x.path) == x.content) << x.path;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(target))
            left.push_back(entry.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"big.bin", "small.txt"})) << "no staging file stays";
    }
}

// ---- cancellation ----------------------------------------------------------------------------

TEST_F(SyncDirTest, CancelDuringTransfer)
{
    struct Case
    {
        const char* name;
        bool stream;
    } cases[] = {{"stream", true}, {"per file", false}};
    // The second entry shows that no further file is begun after the cancellation: next.bin must
    // not exist afterwards.
    const std::vector<Entry> e = {{"big.bin", blob(200000, 5), false}, {"next.bin", "x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target);
        fixture::Server local;
        publish(local, "/c/", e, c.stream);
        local.setFault(c.stream ? "/c/data.bin" : "/c/content/big.bin", Fault::Stall);
        writeFile(target / "stale.txt", "keep me");
        auto d = make(local.url("/c/manifest.json"));
        // Long enough that the sync ends by the cancellation and not by the read time-out, which
        // would give another code.
        d->setTimeout(Poco::Timespan(30, 0));
        ASSERT_EQ(d->connect().code, 0);
        d->check();
        // Sync blocks the thread that calls it, so the cancellation has to come from another one
        // that is started beforehand.
        std::thread canceller([&] {
            // Once the file is being written: connect's bytes count before sync starts.
            for (auto p = d->progress(); p.currentFile.empty() || p.fileBytesDone == 0; p = d->progress())
                std::this_thread::yield();
            // Cancel comes before the release. The other way round the second half could arrive
            // first and big.bin be completed before the client learns of the cancellation.
            d->cancel();
            local.releaseStalls();
        });
        const auto r = d->sync();
        canceller.join();
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.message, "user cancelled");
        EXPECT_TRUE(d->isCancelled());
        EXPECT_TRUE(fs::exists(target / "stale.txt")) << "a cancelled sync removes nothing";
        EXPECT_FALSE(fs::exists(target / "next.bin"));
        EXPECT_FALSE(fs::exists(target / "big.bin"));
        const fs::path partial = target / staging("big.bin", e[0].content);
        // Partial files of a per-file download are kept for a later resume, while a stream removes
        // its own even when it is cancelled.
        EXPECT_EQ(fs::exists(partial), !c.stream) << "only per-file downloads resume";
    }
}

// A cancellation made before connect is remembered and not reset by it, so the call ends with code
// 1. The message starts with a capital here, unlike the one from sync, and both are compared
// exactly.
TEST_F(SyncDirTest, CancelledConnect)
{
    publish(server, "/c/", sample, true);
    auto d = make(server.url("/c/manifest.json"));
    d->cancel();
    const auto st = d->connect();
    EXPECT_EQ(st.code, 1);
    EXPECT_EQ(st.message, "User cancelled");
}

// ---- stale files -----------------------------------------------------------------------------

TEST_F(SyncDirTest, StaleFileRemoval)
{
    const fs::path outside = root / "outside";
    writeFile(outside / "precious.txt", "mine");
    // Looks at the name itself. The usual exists() follows a link and would call one that leads
    // nowhere absent, although it is still in the folder.
    auto present = [](const fs::path& p) { return fs::exists(fs::symlink_status(p)); };
    const std::string aDigest = fixture::md5("a");
    const std::string held = "keep/" + syncdir::SyncDirHttp::stagingFileName("held.bin", aDigest, 0);
    // Slot 3 shows that left-over staging files are recognised in later slots too and not just in
    // the first.
    const std::string abandoned = "keep/" + syncdir::SyncDirHttp::stagingFileName("gone.bin", aDigest, 3);
    const std::string stagingLink = syncdir::SyncDirHttp::stagingFileName("other.bin", aDigest, 0);
    // A link where keep/a.txt is staged: its download must not write through it.
    const std::string linkInTheWay = "keep/" + syncdir::SyncDirHttp::stagingFileName("a.txt", aDigest, 0);

    struct Case
    {
        const char* name;
        // The second path of the first case is untidy on purpose: it is kept as odd/b.txt, so the
        // clean-up must compare tidied names or it would remove the file just downloaded.
        std::vector<Entry> entries;
        std::vector<std::string> kept;
        std::vector<std::string> gone;
        std::vector<std::string> links;  // the user's links, which stay links
    } cases[] = {
        {"unlisted files go, directories stay",
         {{"keep/a.txt", "a", false}, {"./odd//b.txt", "b", true}},
         {"keep/a.txt", "odd/b.txt", held},
         {"stale.txt", "keep/stale.txt", "keep/a.txt.0123", abandoned, stagingLink, linkInTheWay},
         {"link", "filelink"}},
        {"an empty manifest empties the folder",
         {},
         {held},
         {"stale.txt", "keep/stale.txt", abandoned, stagingLink, linkInTheWay},
         {"link", "filelink", "keep/a.txt"}},
    };
    for (const auto& c : cases) {
        for (const bool stream : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (stream ? ", stream" : ", per file"));
            fs::remove_all(target);
            writeFile(target / "stale.txt", "s");
            writeFile(target / "keep/stale.txt", "s");
            // Looks like a partial file but does not have the form of a staging name. It goes
            // because it is not in the manifest.
            writeFile(target / "keep/a.txt.0123", "partial");
            writeFile(target / abandoned, "half");
            writeFile(target / held, "half");
            fs::create_directories(target / "emptydir");
            fs::create_directory_symlink(outside, target / "link");
            fs::create_symlink(outside / "precious.txt", target / "filelink");
            fs::create_symlink(outside / "precious.txt", target / stagingLink);
            fs::create_symlink(outside / "precious.txt", target / linkInTheWay);
            // A link at an entry's own path. Where the manifest lists keep/a.txt a real file takes
            // its place; with the empty manifest it is just a link of the user's and stays.
            fs::create_symlink(outside / "precious.txt", target / "keep/a.txt");
            // Another client writing: it holds its staging file locked.
            const int heldFd = ::open((target / held).c_str(), O_RDWR);
            ASSERT_GE(heldFd, 0);
            // A flock lock belongs to the open file and not to the process. The client opens the
            // file anew and so finds it locked, although it runs in this same process.
            ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);
            publish(server, "/r/", c.entries, stream);
            for (const auto& x : c.entries)  // where the client asks for them
                server.put("/r/content/" + fs::path(x.path).lexically_normal().string(),
                           x.compressed ? fixture::gzip(x.content) : x.content,
                           x.compressed ? "gzip" : "");
            auto d = make(server.url("/r/manifest.json"));
            const auto r = mirror(*d);
            ::close(heldFd);
            // Checked only after the descriptor is closed, so that a failure here does not leave
            // the lock behind.
            ASSERT_EQ(r.code, 0) << r.message;
            // The status is taken without following links, so a link left at keep/a.txt would not
            // pass for the downloaded file.
            for (const auto& k : c.kept)
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target / k))) << k;
            for (const auto& g : c.gone)
                EXPECT_FALSE(present(target / g)) << g;
            // The user's links outside the manifest stay (what they lead to: UserLinksInTheFolder).
            for (const auto& link : c.links)
                EXPECT_TRUE(fs::is_symlink(target / link)) << link;
            EXPECT_TRUE(fs::is_directory(target / "emptydir"));
            EXPECT_TRUE(readFile(outside / "precious.txt") == "mine") << "links are never followed";
            EXPECT_TRUE(fs::is_regular_file(outside / "precious.txt"));
        }
    }
}

// Everything below a folder, links recorded as links and never followed: name -> "file: " +
// content, "link: " + where it leads, or "folder".
std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> out;
    // Errors end the walk without an exception, so a folder that is missing gives an empty map.
    std::error_code ec;
    // This iterator does not enter links to folders unless told to, so a link that leads back
    // upwards cannot make the walk endless.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // The name is worked out from the text of the paths alone. Resolving them on disk would
        // replace a link by what it leads to.
        const std::string name = it->path().lexically_relative(dir).string();
        const auto st = it->symlink_status();
        out[name] = fs::is_symlink(st)     ? "link: " + fs::read_symlink(it->path()).string()
                    : fs::is_directory(st) ? std::string("folder")
                                           : "file: " + readFile(it->path());
    }
    return out;
}

// Links the user put in the synchronised folder (part of the data on another disk, or things of
// their own) stay links. Entries below a link to a folder are written through it, where the
// link leads, and stay there from one sync to the next; nothing behind a link is removed, and
// what the manifest does not reach behind a link is left byte for byte. A link that leads back
// into the synchronised folder, or to a folder that holds it, is refused by name: its entries
// would land where no entry names them, be removed as stale and be downloaded at every start.
TEST_F(SyncDirTest, UserLinksInTheFolder)
{
    // Each case lays one link into the folder, records what lies on the other disk, and syncs
    // twice. The record taken afterwards must equal the first one, apart from the entries that
    // belong behind the link.
    const std::vector<Entry> e = {{"top.txt", "top", false},
                                  {"data/a.bin", blob(20000, 1), true},
                                  {"data/sub/b.bin", blob(3000, 2), false},
                                  // cleared to "escape.txt" before any link is looked at
                                  {"data/../escape.txt", "e", false}};
    const fs::path disk = root / "otherdisk";
    struct Case
    {
        const char* name;
        std::string link;    // in the synchronised folder; empty: the folder itself
        std::string leadsTo;  // below disk; empty: a folder that is not there; "=": as is, a relative link
        bool folder;          // the link leads to a folder
        int code;
        std::string message;
        bool entriesBehind;   // the entries below the link are written where it leads
        bool replaced = false;  // a link at an entry's own path: the entry's file takes its place
    } cases[] = {
        {"link to a folder that holds entries", "data", "data", true, 0, "", true},
        {"the synchronised folder itself a link", "", "whole", true, 0, "", true},
        {"link to a folder that holds none", "music", "music", true, 0, "", false},
        {"dangling link", "gone", "", true, 0, "", false},
        {"link to a file not in the manifest", "notes.txt", "notes.txt", false, 0, "", false},
        {"dangling link where entries belong", "data", "", true, -1,
         "cannot write data/a.bin: data is a link that leads nowhere", false},
        {"link to a file where entries belong", "data", "notes.txt", false, -1,
         "cannot write data/a.bin: data is a link to a file, not to a folder", false},
        {"link back to the synchronised folder", "data", "=.", true, -1,
         "cannot write data/a.bin: data is a link into the synchronised folder", false},
        {"link to a folder inside the synchronised folder", "data", "=music", true, -1,
         "cannot write data/a.bin: data is a link into the synchronised folder", false},
        {"link below to a folder already walked", "data/sub", "=..", true, -1,
         "cannot write data/sub/b.bin: data/sub is a link into the synchronised folder", false},
        {"link to a folder that holds the synchronised folder", "data", "=..", true, -1,
         "cannot write data/a.bin: data is a link to a folder that holds the synchronised folder", false},
        // What it leads to is not the entry's: never written through, it stays as it was.
        {"link to a file at an entry's own path", "top.txt", "notes.txt", false, 0, "", false, true},
    };
    for (const auto& c : cases) {
        for (const bool stream : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (stream ? ", stream" : ", per file"));
            // If the last case made the target itself a link, this removes the link alone, so the
            // other disk has to be cleared separately.
            fs::remove_all(target);
            fs::remove_all(disk);
            // What the user keeps there: files of their own, a folder, a link.
            writeFile(disk / "data/mine.txt", "my own notes");
            writeFile(disk / "data/sub/old.bin", "an older file of the data");
            writeFile(disk / "music/song.ogg", "la la");
            fs::create_directories(disk / "music/empty");
            fs::create_symlink("song.ogg", disk / "music/alias.ogg");
            writeFile(disk / "notes.txt", "to do");
            fs::create_directories(disk / "whole");
            const fs::path link = c.link.empty() ? target : target / c.link;
            if (!c.link.empty())
                fs::create_directories(link.parent_path());
            if (c.leadsTo == "=music")
                fs::create_directories(target / "music");
            // A relative link is read from the folder it lies in. So ".." at data leads to the
            // parent of the synchronised folder, while ".." at data/sub leads to the synchronised
            // folder itself, and the two are refused with different messages.
            const fs::path leadsTo = c.leadsTo.empty()         ? disk / "nowhere"
                                     : c.leadsTo.front() == '=' ? fs::path(c.leadsTo.substr(1))
                                                                : disk / c.leadsTo;
            if (c.folder)
                fs::create_directory_symlink(leadsTo, link);
            else
                fs::create_symlink(leadsTo, link);
            // Taken once the link exists but before any sync, so what the test itself put there is
            // not mistaken for a change.
            const auto before = snapshot(disk);
            publish(server, "/u/", e, stream);
            // The client tidies data/../escape.txt before it asks, so the body must also be served
            // under the short address.
            server.put("/u/content/escape.txt", "e");

            // Twice: the second complete sync finds the first one's files where it left them.
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round == 0 ? "first sync" : "second sync");
                // The log starts empty in each round, so in the second one a single request, the
                // one for the manifest, proves that all files were found up to date.
                server.clearRequests();
                auto d = make(server.url("/u/manifest.json"));
                const auto r = mirror(*d);
                EXPECT_EQ(r.code, c.code) << r.message;
                EXPECT_EQ(r.message, c.message);
                std::error_code ec;
                if (c.replaced) {
                    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
                } else if (!c.replaced) {
                    EXPECT_TRUE(fs::is_symlink(link)) << "the user's link stays";
                    EXPECT_EQ(fs::read_symlink(link, ec), leadsTo);
                }
                // A refused link is checked by code, message and the link itself. How many other
                // entries were written before the refusal is left open.
                if (c.code != 0)
                    continue;
                for (const auto& x : e) {
                    const fs::path local = target / fs::path(x.path).lexically_normal();
                    EXPECT_TRUE(readFile(local) == x.content) << x.path;
                }
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target / "escape.txt")));
                EXPECT_FALSE(fs::exists(disk / "escape.txt")) << "\"..\" never leads beside a link";
                if (round == 1)
                    EXPECT_TRUE(server.requests().size() == 1) << "nothing is fetched again";
            }
            const auto after = snapshot(disk);
            if (c.entriesBehind) {
                // The entries were written where the link leads; what was there stays.
                auto expected = before;
                // For a link at data this is "data/", which picks the entries under it. When the
                // folder itself is the link it is empty, so every entry matches and lands below
                // "whole".
                const std::string below = c.link.empty() ? "" : c.link + "/";
                for (const auto& x : e) {
                    const std::string p = fs::path(x.path).lexically_normal().string();
                    if (p.compare(0, below.size(), below) != 0)
                        continue;
                    // With the link data, the entry data/sub/b.bin is expected at data/sub/b.bin
                    // on the other disk; with the folder itself as the link it is expected at
                    // whole/data/sub/b.bin.
                    const fs::path where = fs::path(c.leadsTo) / p.substr(below.size());
                    expected[where.string()] = "file: " + x.content;
                    // Folders that had to be made are added up to the top, where parent_path
                    // becomes empty and ends the loop. Since emplace leaves existing keys alone,
                    // folders already recorded stay as they are.
                    for (fs::path up = where.parent_path(); !up.empty(); up = up.parent_path())
                        expected.emplace(up.string(), "folder");
                }
                EXPECT_TRUE(after == expected);
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(leadsTo)));
            } else {
                EXPECT_TRUE(after == before) << "what the link leads to is unchanged";
                if (c.code == 0)
                    EXPECT_TRUE(fs::is_directory(fs::symlink_status(target / "data")))
                        << "entries without a link go into a real folder";
            }
        }
    }
}

// ---- https -----------------------------------------------------------------------------------

TEST_F(SyncDirTest, Https)
{
    const fs::path key = root / "key.pem", cert = root / "cert.pem";
    // The certificate is self-signed and thus its own authority, so the same file can serve as the
    // server's certificate and as the client's bundle. Its name is the address the client connects
    // to.
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " +
                            key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl must be available";
    fixture::Server tls(key.string(), cert.string());
    publish(tls, "/t/", sample, true);

    struct Case
    {
        const char* name;
        // Passed on to the factory as the certificate bundle; empty stands for no bundle at all.
        std::string ca;
        int code;
    } cases[] = {
        {"trusted test certificate", cert.string(), 0},
        {"no bundle trusts no server", "", -1},
    };
    // Even where the system's default authorities would trust the server, no bundle means
    // no trust.
    ::setenv("SSL_CERT_FILE", cert.c_str(), 1);
    // The variable set above names the very certificate of the server, which OpenSSL would read
    // among its defaults. The second case can therefore fail only if the client leaves those
    // defaults aside.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target);
        auto d = make(tls.url("/t/manifest.json"), c.ca);
        ASSERT_TRUE(d);
        const auto r = mirror(*d);
        EXPECT_EQ(r.code, c.code) << r.message;
        if (c.code == 0) {
            for (const auto& x : sample)
                EXPECT_TRUE(readFile(target / x.path) == x.content);
            // An https manifest has to give https addresses for its files, or they would be
            // fetched without encryption.
            EXPECT_EQ(d->fileItems()[0].uri, tls.url("/t/content/test_list.json"));
        }
    }
    ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
