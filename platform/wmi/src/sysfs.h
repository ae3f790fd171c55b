#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wmi {

// Read access to a file tree below a root ("/" for the machine itself, a fixture folder in
// tests). Paths are given relative to the root, without a leading "/".
class FileTree {
public:
    explicit FileTree(std::string root);

    std::string path(const std::string& rel) const;
    bool exists(const std::string& rel) const;
    // The whole file; false when it cannot be read.
    bool readBytes(const std::string& rel, std::string& out) const;
    // The file's first line with surrounding white space removed; false when unreadable.
    bool readLine(const std::string& rel, std::string& out) const;
    // A decimal (or 0x hexadecimal) number at the start of the file's first line.
    bool readNumber(const std::string& rel, int64_t& out) const;
    // Entry names of a folder in byte order; empty when it does not exist.
    std::vector<std::string> list(const std::string& rel) const;
    // The last path segment of a symbolic link's target; empty when it is no link.
    std::string linkName(const std::string& rel) const;
    // Whether the link's target path (as written) contains the text.
    bool linkContains(const std::string& rel, const std::string& text) const;

private:
    std::string root_;
};

std::string trimmed(const std::string& s);
// Locale-independent number parsing of a whole (trimmed) text; 0x marks hexadecimal.
bool parseInt64(const std::string& s, int64_t& out);
bool parseDouble(const std::string& s, double& out);

}  // namespace wmi
