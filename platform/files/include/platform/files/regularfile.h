#pragma once

#include <cstdint>
#include <string>

namespace platform {
namespace files {

// Why a file was not read.
enum class Refusal {
    None,
    Missing,     // no such file (a dangling link included)
    CannotOpen,  // the system refused to open it
    NotRegular,  // a FIFO, a device, a directory, a socket
    TooLarge,    // more bytes than the reader's bound
    ReadFailed,  // an error while reading
};

// A file opened for reading without blocking and kept open only when, judged by the open
// descriptor (after links), it is a regular file of at most maxBytes. A FIFO is neither waited
// for nor read; a device such as /dev/zero is not read without end.
class RegularFile
{
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool open(const std::string& path, std::int64_t maxBytes);
    // The whole file within the bound; a file that grows past it while it is read is refused.
    bool readAll(std::string& bytes);
    void close();

    int descriptor() const { return m_fd; }
    // The size when it was opened.
    std::int64_t size() const { return m_size; }
    Refusal refusal() const { return m_refusal; }
    // The reason of the refusal as a text to log ("not a regular file", "larger than N bytes",
    // or the system's); empty when there is none.
    const std::string& reason() const { return m_reason; }

private:
    bool refuse(Refusal refusal, std::string reason);

    int m_fd = -1;
    std::int64_t m_size = 0;
    std::int64_t m_maxBytes = 0;
    Refusal m_refusal = Refusal::None;
    std::string m_reason;
};

// Reads a regular file whole within maxBytes; false with the refusal and its reason otherwise.
bool readRegularFile(const std::string& path, std::int64_t maxBytes, std::string& bytes, Refusal& refusal,
                     std::string& reason);

}  // namespace files
}  // namespace platform
