#include "tfw/preload.h"

#include <ng/formatter.h>
#include <ng/log.h>
#include <platform/files/regularfile.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLibrary>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <elf.h>
#include <endian.h>
#include <unistd.h>

namespace {

// The largest plug-in file looked at; the test plug-ins are a few megabytes.
constexpr std::int64_t kMaxPluginBytes = std::int64_t(1) << 30;

bool isCandidate(const QFileInfo& file)
{
    const QString path = file.absoluteFilePath();
    const bool libraryEnding = path.endsWith(QLatin1String(".dll")) || path.endsWith(QLatin1String(".so"))
                               || path.endsWith(QLatin1String(".dylib"));
    // Debug builds of the plug-ins carry "_d" and must not be loaded beside the release ones.
    return libraryEnding && !file.baseName().endsWith(QLatin1String("_d"));
}

bool readAt(int fd, void* into, std::size_t length, std::uint64_t offset)
{
    if (offset > std::uint64_t(std::numeric_limits<off_t>::max()))
        return false;
    return ::pread(fd, into, length, off_t(offset)) == ssize_t(length);
}

template <typename Header, typename ProgramHeader>
bool elfExtentsFit(int fd, std::uint64_t size, std::string& reason)
{
    Header header;
    std::uint64_t needed = sizeof header;
    const auto extend = [&needed](std::uint64_t offset, std::uint64_t length) {
        needed = offset > std::numeric_limits<std::uint64_t>::max() - length ? std::numeric_limits<std::uint64_t>::max()
                                                                              : std::max(needed, offset + length);
    };
    if (size >= sizeof header && readAt(fd, &header, sizeof header, 0)) {
        extend(header.e_phoff, std::uint64_t(header.e_phnum) * header.e_phentsize);
        if (header.e_shoff != 0)
            extend(header.e_shoff, std::uint64_t(header.e_shnum) * header.e_shentsize);
        if (needed <= size && header.e_phentsize == sizeof(ProgramHeader)) {
            for (unsigned i = 0; i < header.e_phnum; ++i) {
                ProgramHeader segment;
                if (!readAt(fd, &segment, sizeof segment, header.e_phoff + std::uint64_t(i) * sizeof segment))
                    break;
                if (segment.p_type != PT_NULL)
                    extend(segment.p_offset, segment.p_filesz);
            }
        }
    }
    if (needed <= size)
        return true;
    reason = "cut short: its headers name " + std::to_string(needed) + " bytes, the file has " + std::to_string(size);
    return false;
}

// Whether the file holds every byte that its ELF headers name: the program and section header
// tables and each segment's bytes. The loader maps the segments of a file cut short (an
// interrupted copy, a full disk) past its end, and the first touch of such a page ends the
// process with SIGBUS. Another format, or another byte order, is left to the loader to refuse.
bool wholeLibrary(int fd, std::int64_t size, std::string& reason)
{
    unsigned char ident[EI_NIDENT] = {};
    if (size < EI_NIDENT) {
        // The start of an ELF file that ends before its identification.
        const ssize_t got = ::pread(fd, ident, std::size_t(size), 0);
        const std::size_t compared = std::size_t(std::min<std::int64_t>(std::max<ssize_t>(got, 0), SELFMAG));
        if (compared == 0 || std::memcmp(ident, ELFMAG, compared) != 0)
            return true;
        reason = "cut short: the file has " + std::to_string(size) + " bytes";
        return false;
    }
    if (!readAt(fd, ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return true;
    const unsigned char native = __BYTE_ORDER == __LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;
    if (ident[EI_DATA] != native)
        return true;
    if (ident[EI_CLASS] == ELFCLASS64)
        return elfExtentsFit<Elf64_Ehdr, Elf64_Phdr>(fd, std::uint64_t(size), reason);
    if (ident[EI_CLASS] == ELFCLASS32)
        return elfExtentsFit<Elf32_Ehdr, Elf32_Phdr>(fd, std::uint64_t(size), reason);
    return true;
}

// Why a candidate is not handed to the loader, or empty: it must be a regular file (a FIFO
// would hang the start, a device would be mapped) holding all of its library.
std::string refusal(const QString& path)
{
    platform::files::RegularFile file;
    if (!file.open(QFile::encodeName(path).toStdString(), kMaxPluginBytes))
        return file.reason();
    std::string reason;
    return wholeLibrary(file.descriptor(), file.size(), reason) ? std::string() : reason;
}

} // namespace

int preloadTestLibraries(const QString& directory)
{
    int count = 0;
    QDirIterator it(QDir(directory).absolutePath(), QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo file = it.fileInfo();
        if (file.isDir() || !isCandidate(file))
            continue;
        const QByteArray path = file.absoluteFilePath().toUtf8();
        const std::string refused = refusal(file.absoluteFilePath());
        if (!refused.empty()) {
            ng::log::write(ng::log::defaultLogger(), ng::log::WARN,
                           ng::Formatter("%s")("not loaded, " + refused + ": " + path.constData()));
            continue;
        }
        QLibrary library(file.absoluteFilePath());
        library.setLoadHints(QLibrary::ExportExternalSymbolsHint);
        if (library.load()) {
            ng::log::write(ng::log::defaultLogger(), ng::log::INFO,
                           ng::Formatter("%s sucessfully loaded")(path.constData()));
            ++count;
        } else {
            ng::log::write(ng::log::defaultLogger(), ng::log::WARN,
                           ng::Formatter("failed to load: %s")(path.constData()));
        }
    }
    return count;
}
