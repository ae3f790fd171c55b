/*
 * Opens a path without blocking, judges the opened descriptor rather than the path, then reads it
 * in blocks under a byte bound. A failure after the open goes through refuse(), which closes the
 * descriptor and keeps the reason, so a refused object holds no open file. readAll() needs a
 * successful open() first and reads on from the descriptor's current position.
 */
#include "platform/files/regularfile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace files {

RegularFile::~RegularFile()
{
    close();
}

void RegularFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // The reset makes a second close harmless, as when the destructor runs after refuse().
    m_fd = -1;
}

bool RegularFile::refuse(Refusal refusal, std::string reason)
{
    close();
    m_refusal = refusal;
    m_reason = std::move(reason);
    return false;
}

bool RegularFile::open(const std::string& path, std::int64_t maxBytes)
{
    close();
    m_size = 0;
    m_maxBytes = maxBytes;
    m_refusal = Refusal::None;
    m_reason.clear();
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting for one.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0) {
        // Saved because strerror() may itself change errno before it is compared.
        const int error = errno;
        return refuse(error == ENOENT ? Refusal::Missing : Refusal::CannotOpen, std::strerror(error));
    }
    struct stat info;
    if (::fstat(m_fd, &info) != 0)
        return refuse(Refusal::CannotOpen, std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return refuse(Refusal::NotRegular, "not a regular file");
    // The bound is inclusive: with maxBytes 64, a file of 64 bytes passes and one of 65 is
    // refused.
    if (info.st_size > maxBytes)
        return refuse(Refusal::TooLarge, "larger than " + std::to_string(maxBytes) + " bytes");
    m_size = info.st_size;
    return true;
}

bool RegularFile::readAll(std::string& bytes)
{
    bytes.clear();
    if (m_fd < 0)
        return false;
    // Only a hint: a /proc file reports 0 and the string then grows as blocks arrive.
    bytes.reserve(size_t(m_size));
    char block[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bytes.clear();
            return refuse(Refusal::ReadFailed, std::strerror(errno));
        }
        if (n == 0)
            return true;
        // The size may change after the check: the bound holds for what is read.
        if (std::int64_t(bytes.size()) + n > m_maxBytes) {
            bytes.clear();
            return refuse(Refusal::TooLarge, "larger than " + std::to_string(m_maxBytes) + " bytes");
        }
        bytes.append(block, size_t(n));
    }
}

bool readRegularFile(const std::string& path, std::int64_t maxBytes, std::string& bytes, Refusal& refusal,
                     std::string& reason)
{
    RegularFile file;
    const bool read = file.open(path, maxBytes) && file.readAll(bytes);
    // A failed open() never reaches readAll(), so the caller's old contents would otherwise
    // remain.
    if (!read)
        bytes.clear();
    refusal = file.refusal();
    reason = file.reason();
    return read;
}

}  // namespace files
}  // namespace platform
