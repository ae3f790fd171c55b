#pragma once

// Builds a sync root from folders of plain files: the manifest, each file gzip-compressed under
// content/, and the stream file, the concatenation of every entry's stream bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace syncroot {

struct Source
{
    std::string prefix;  // folder inside the synchronised tree ("" for its top)
    std::string dir;     // folder of plain files
};

struct Options
{
    bool stream = true;      // write data.bin and name it in the manifest
    std::string lastUpdate;  // data version; empty: derived from the content
    std::string base;        // optional "base" member
};

struct Summary
{
    int64_t files = 0;
    int64_t bytes = 0;   // uncompressed
    int64_t zbytes = 0;  // stream bytes
    std::string lastUpdate;
};

// Writes manifest.json, content/ and (with a stream) data.bin below rootDir. A file whose gzip
// form is not smaller travels raw. Throws std::runtime_error on unreadable input or a failed
// write. Memory use does not grow with file size.
Summary build(const std::vector<Source>& sources, const std::string& rootDir,
              const Options& options = {});

}  // namespace syncroot
