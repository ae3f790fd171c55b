#pragma once

// Files being written beside their final place. Several clients may synchronise one folder at
// once: each writer holds its staging file with an exclusive lock for as long as it writes, so
// that another writer of the same entry takes a file of its own, and a clean-up removes only
// staging files whose writer is gone (the lock is released when the process ends).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace syncdir::detail {

// Writers of one entry at the same time (one per client); a further one is refused.
constexpr int maxStagingSlots = 16;

// Name of a staging file beside the entry: its length does not depend on the entry's name, so
// that every name the file system allows can be synchronised.
std::string stagingName(const std::string& fileName, const std::string& md5, int slot);
bool isStagingName(const std::string& fileName);

class StagingFile
{
public:
    // Claims the first staging file of the entry that no writer holds. One left by a writer
    // that is gone (a cancelled download, an ended process) is taken over with its bytes, for
    // a resume. A link or other non-file at a staging name is removed, never followed.
    // shownName is the entry's path in the synchronised folder, which the errors name.
    StagingFile(const std::string& finalPath, const std::string& md5, const std::string& shownName);
    ~StagingFile();  // releases the file; its bytes stay for a later resume
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    const std::string& path() const { return stagingPath; }
    int64_t size() const;
    // Reads the content from its start, in blocks; false on a read error.
    bool readAll(const std::function<void(const char*, std::size_t)>& block);
    void truncate();
    void append(const char* data, std::size_t n);  // throws "cannot write " + shownName
    void discard();
    // Moves the file into place, replacing what is there (a link is replaced, not followed).
    // When the move fails but the final file already holds the expected content (another
    // client put it there), that counts as done.
    void commit(int64_t size);

private:
    std::string finalPath;
    std::string md5;
    std::string shownName;
    std::string stagingPath;
    int fd = -1;
};

// Removes a staging file when no writer holds it, or a link at a staging name (the link
// itself). False when a writer still holds it or it is gone already.
bool removeAbandonedStaging(const std::string& path);

// MD5 of a file's content as lower-case hexadecimal, read without following a link; empty when
// it cannot be read.
std::string contentDigest(const std::string& path, int64_t expectedSize);

}  // namespace syncdir::detail
