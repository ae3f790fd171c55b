/*
 * Writes an entry's bytes to a locked file beside its destination and renames that file over the
 * destination when the caller says the content is right. The constructor claims a name by open,
 * type check, lock and a second look at the name; the descriptor then carries the lock until the
 * destructor closes it. Reading, truncating and appending work on the descriptor, while commit and
 * discard act on the name. The clean-up recognises the same names and tries the same lock, so it
 * and the writers agree on who owns a file.
 */
#include "staging.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace syncdir::detail {

namespace {

const std::string stagingPrefix = ".sync-";
const std::string stagingSuffix = ".partial";
constexpr std::size_t keyLength = 32;  // hexadecimal MD5

std::string hexDigest(Poco::MD5Engine& engine)
{
    return Poco::DigestEngine::digestToHex(engine.digest());
}

std::string errorText(int error)
{
    return std::strerror(error);
}

// The directory part of a native path, with its separator; "" for a bare name.
std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name still names the file open at fd: a clean-up may have removed it between
// the open and the lock.
bool stillNamed(int fd, const std::string& path)
{
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(opened, named);
}

// write may take fewer bytes than offered, so the loop moves on by what was taken: if 4096 of
// 10000 bytes went, the next call offers 5904. An interrupted call is repeated; a result of 0
// counts as a failure, because the loop would otherwise not end.
bool writeAll(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= std::size_t(w);
    }
    return true;
}

}  // namespace

std::string stagingName(const std::string& fileName, const std::string& md5, int slot)
{
    Poco::MD5Engine engine;
    // The zero byte keeps the two parts apart, as a file name cannot hold one. Without it, "ab"
    // with "c" would give the same key as "a" with "bc".
    engine.update(fileName + '\0' + md5);
    return stagingPrefix + hexDigest(engine) + "-" + std::to_string(slot) + stagingSuffix;
}

bool isStagingName(const std::string& name)
{
    // 6 + 32 + 1 + 8 = 47 characters surround the slot, so slot 0 makes a name of 48 and slot 15
    // one of 49. A name of 47 or fewer has no slot digit and is refused before the substr calls.
    const std::size_t fixed = stagingPrefix.size() + keyLength + 1 + stagingSuffix.size();
    if (name.size() <= fixed || name.compare(0, stagingPrefix.size(), stagingPrefix) != 0
        || name.compare(name.size() - stagingSuffix.size(), stagingSuffix.size(), stagingSuffix) != 0)
        return false;
    const std::string key = name.substr(stagingPrefix.size(), keyLength);
    const std::string slot = name.substr(stagingPrefix.size() + keyLength + 1,
                                         name.size() - fixed);
    return key.find_first_not_of("0123456789abcdef") == std::string::npos
           && name[stagingPrefix.size() + keyLength] == '-'
           && slot.find_first_not_of("0123456789") == std::string::npos;
}

StagingFile::StagingFile(const std::string& finalPath_, const std::string& md5_,
                         const std::string& shownName_)
    : finalPath(finalPath_), md5(md5_), shownName(shownName_)
{
    const std::string dir = directoryOf(finalPath);
    const std::string name = fileNameOf(finalPath);
    // A few more tries than slots: a clean-up may remove a file between its open and its lock.
    int retries = maxStagingSlots;
    // The slot moves on only when another writer holds its lock. The other repeats try the same
    // slot again and use up retries, which bounds the loop.
    for (int slot = 0; slot < maxStagingSlots;) {
        const std::string path = dir + stagingName(name, md5, slot);
        const int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (f < 0) {
            const int error = errno;  // the open's, not that of a removal tried below
            // Nothing but our own files belongs at a staging name: a link (or a folder) there
            // is removed itself, never followed.
            if ((error == ELOOP || error == EISDIR || error == ENXIO) && retries-- > 0
                && (::unlink(path.c_str()) == 0 || ::rmdir(path.c_str()) == 0))
                continue;
            throw std::runtime_error("cannot write " + shownName + ": " + errorText(error));
        }
        struct stat st {};
        if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(f);
            if (retries-- > 0 && ::unlink(path.c_str()) == 0)
                continue;
            throw std::runtime_error("cannot write " + shownName + ": its staging file is not a file");
        }
        // The lock belongs to this opening of the file, so a second StagingFile in the same
        // process is kept out just as another process is.
        if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(f);
            if (error == EWOULDBLOCK) {
                ++slot;  // another writer holds this one
                continue;
            }
            throw std::runtime_error("cannot write " + shownName + ": cannot lock its staging file: " +
                                     errorText(error));
        }
        // A file renamed or removed before the lock was taken would collect the bytes with no name
        // left to commit.
        if (!stillNamed(f, path)) {
            ::close(f);
            if (retries-- > 0)
                continue;
            throw std::runtime_error("cannot write " + shownName + ": its staging file keeps being removed");
        }
        // Blocking writes from here on; the non-blocking open only kept a FIFO from hanging it.
        ::fcntl(f, F_SETFL, ::fcntl(f, F_GETFL) & ~O_NONBLOCK);
        fd = f;
        stagingPath = path;
        return;
    }
    throw std::runtime_error("cannot write " + shownName + ": more than " +
                             std::to_string(maxStagingSlots) + " clients write it at once");
}

StagingFile::~StagingFile()
{
    if (fd >= 0)
        ::close(fd);
}

int64_t StagingFile::size() const
{
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
}

// When this returns false, the callback may already have seen part of the content, so the caller
// must drop what it gathered.
bool StagingFile::readAll(const std::function<void(const char*, std::size_t)>& block)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        block(buffer, std::size_t(n));
    }
}

void StagingFile::truncate()
{
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        throw std::runtime_error("cannot write " + shownName + ": " + errorText(errno));
}

void StagingFile::append(const char* data, std::size_t n)
{
    if (::lseek(fd, 0, SEEK_END) < 0 || !writeAll(fd, data, n))
        throw std::runtime_error("cannot write " + shownName + ": " + errorText(errno));
}

// The descriptor and its lock stay until the destructor; only the name goes.
void StagingFile::discard()
{
    // Held: no other writer uses this file.
    if (stillNamed(fd, stagingPath))
        ::unlink(stagingPath.c_str());
}

// The bytes written are not looked at here: the caller compares the digest before it commits. The
// rename stays within one folder, so a reader finds either the old file or the whole new one.
void StagingFile::commit(int64_t size)
{
    if (::rename(stagingPath.c_str(), finalPath.c_str()) == 0)
        return;
    const int error = errno;
    if (contentDigest(finalPath, size) == md5) {
        discard();
        return;
    }
    throw std::runtime_error("cannot move " + shownName + " into place: " + errorText(error));
}

bool removeAbandonedStaging(const std::string& path)
{
    const int f = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (f < 0)
        return errno == ELOOP && ::unlink(path.c_str()) == 0;  // a link: the link itself
    bool removed = false;
    // A writer holds its file locked until it is renamed or the writer is gone.
    if (::flock(f, LOCK_EX | LOCK_NB) == 0 && stillNamed(f, path))
        removed = ::unlink(path.c_str()) == 0;
    ::close(f);
    return removed;
}

// The size is compared first, which spares reading a file that cannot match. A read error leaves n
// negative and the result empty, so the digest of a half-read file is never returned.
std::string contentDigest(const std::string& path, int64_t expectedSize)
{
    const int f = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (f < 0)
        return {};
    struct stat st {};
    std::string digest;
    if (::fstat(f, &st) == 0 && S_ISREG(st.st_mode) && int64_t(st.st_size) == expectedSize) {
        Poco::MD5Engine engine;
        char buffer[8192];
        ssize_t n = 0;
        while ((n = ::read(f, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                engine.update(buffer, std::size_t(n));
        if (n == 0)
            digest = hexDigest(engine);
    }
    ::close(f);
    return digest;
}

}  // namespace syncdir::detail
