/*
 * Packs folders of plain files into a root that a client can mirror: a gzip or raw copy of each
 * file under content/, optionally one stream with the same bytes back to back, and a manifest that
 * describes them. collect() fixes the set and the order of the files, and build() walks that order
 * once, so manifest entries, stream segments and the version digest all follow it. The manifest is
 * renamed into place last, after the files it names exist.
 */
#include "syncroot.h"

#include <ng/json.h>
#include <ng/serialize.h>

#include <Poco/DeflatingStream.h>
#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

namespace syncroot {

namespace {

struct Item
{
    std::string path;  // "/"-separated, inside the synchronised tree
    fs::path file;
};

std::vector<Item> collect(const std::vector<Source>& sources)
{
    // The map both sorts by path and detects clashes, so the result depends neither on the order
    // of the sources nor on the order in which the file system lists a folder.
    std::map<std::string, fs::path> byPath;
    for (const auto& s : sources) {
        if (!fs::is_directory(s.dir))
            throw std::runtime_error("not a folder: " + s.dir);
        std::string prefix = s.prefix;
        // Trailing slashes go, so that "data/" and "data" both give "data/x" and count as the same
        // place when clashes are looked for.
        while (!prefix.empty() && prefix.back() == '/')
            prefix.pop_back();
        for (const auto& e : fs::recursive_directory_iterator(s.dir)) {
            if (!e.is_regular_file())
                continue;
            std::string rel = fs::relative(e.path(), s.dir).generic_string();
            if (!prefix.empty())
                rel = prefix + "/" + rel;
            if (!byPath.emplace(rel, e.path()).second)
                throw std::runtime_error("two sources give " + rel);
        }
    }
    std::vector<Item> items;
    for (auto& [path, file] : byPath)
        items.push_back({path, file});
    return items;
}

void append(std::ofstream& out, const fs::path& from)
{
    std::ifstream in(from, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    // The last read comes up short and sets the fail state, but gcount() still holds its bytes:
    // 70000 bytes go out as 65536 and then 4464.
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        out.write(buffer.data(), in.gcount());
    }
    if (!out)
        throw std::runtime_error("cannot write the stream file");
}

}  // namespace

Summary build(const std::vector<Source>& sources, const std::string& rootDir,
              const Options& options)
{
    const std::vector<Item> items = collect(sources);
    const fs::path root(rootDir);
    fs::create_directories(root);
    // Only what an earlier build wrote is replaced.
    fs::remove_all(root / "content");
    fs::remove(root / "data.bin");
    fs::create_directories(root / "content");

    std::ofstream stream;
    if (options.stream) {
        stream.open(root / "data.bin.tmp", std::ios::binary | std::ios::trunc);
        if (!stream)
            throw std::runtime_error("cannot create " + (root / "data.bin.tmp").string());
    }

    Summary summary;
    ng::JsonValue manifest;
    manifest["version"] = 4.0;
    manifest["compression"] = "gzip";
    ng::JsonValue& required = manifest["files"]["required"];
    required.makeArray();
    Poco::MD5Engine version;
    std::vector<char> buffer(1 << 16);

    for (const auto& item : items) {
        const fs::path gz = root / "content" / (item.path + ".gz");
        const fs::path raw = root / "content" / item.path;
        fs::create_directories(gz.parent_path());
        Poco::MD5Engine md5;
        int64_t size = 0;
        {
            std::ifstream in(item.file, std::ios::binary);
            if (!in)
                throw std::runtime_error("cannot read " + item.file.string());
            std::ofstream out(gz, std::ios::binary | std::ios::trunc);
            Poco::DeflatingOutputStream z(out, Poco::DeflatingStreamBuf::STREAM_GZIP, 6);
            while (in) {
                in.read(buffer.data(), std::streamsize(buffer.size()));
                const auto n = in.gcount();
                md5.update(buffer.data(), std::size_t(n));
                z.write(buffer.data(), n);
                size += n;
            }
            // close() writes the rest of the deflated data and the gzip trailer; only then does
            // the state of out cover them. The end of the block closes out, so that file_size()
            // below sees the final length.
            z.close();
            if (!out)
                throw std::runtime_error("cannot write " + gz.string());
        }
        int64_t zsize = int64_t(fs::file_size(gz));
        // An empty file still gives a gzip of some 20 bytes, so it ends up here as well. The -1
        // marks the raw form for the stream, the entry and the totals.
        if (zsize >= size) {
            // Not worth compressing: the file travels as it is.
            fs::remove(gz);
            fs::copy_file(item.file, raw, fs::copy_options::overwrite_existing);
            zsize = -1;
        }
        if (options.stream)
            append(stream, zsize > 0 ? gz : raw);

        const std::string digest = Poco::DigestEngine::digestToHex(md5.digest());
        ng::JsonValue entry;
        entry["path"] = item.path.c_str();
        entry["md5"] = digest.c_str();
        entry["size"] = double(size);
        if (zsize > 0)
            entry["zsize"] = double(zsize);
        required.push_back(entry);
        // The path goes into the version along with the digest, so a rename alone changes it,
        // while file times do not count.
        version.update(item.path + "\n" + digest + "\n");
        summary.files += 1;
        summary.bytes += size;
        summary.zbytes += zsize > 0 ? zsize : size;
    }

    summary.lastUpdate = options.lastUpdate.empty()
                             ? Poco::DigestEngine::digestToHex(version.digest()).substr(0, 16)
                             : options.lastUpdate;
    manifest["last_update"] = summary.lastUpdate.c_str();
    if (options.stream) {
        // Closing flushes the last bytes, so the check after it catches a late write failure
        // before the file gets its final name.
        stream.close();
        if (!stream)
            throw std::runtime_error("cannot write the stream file");
        fs::rename(root / "data.bin.tmp", root / "data.bin");
        manifest["stream"] = "data.bin";
    }
    if (!options.base.empty())
        manifest["base"] = options.base.c_str();

    std::string text;
    ng::serialize(manifest, text, 0);
    {
        std::ofstream out(root / "manifest.json.tmp", std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            throw std::runtime_error("cannot write the manifest");
    }
    fs::rename(root / "manifest.json.tmp", root / "manifest.json");
    return summary;
}

}  // namespace syncroot
