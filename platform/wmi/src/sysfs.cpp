/*
 * Reads small files, folders and symbolic links below a configurable root and turns their text
 * into trimmed strings and numbers. Each read goes through path(), which puts the root in front,
 * so the same code serves the live system and a fixture folder. The bool readers report failure by
 * their result and leave the output argument untouched.
 */
#include "sysfs.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace wmi {

FileTree::FileTree(std::string root) : root_(std::move(root))
{
    // Stops at one character so that the root "/" itself survives.
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
}

std::string FileTree::path(const std::string& rel) const
{
    if (root_ == "/")
        return "/" + rel;
    return root_ + "/" + rel;
}

bool FileTree::exists(const std::string& rel) const
{
    std::error_code ec;
    return fs::exists(path(rel), ec);
}

bool FileTree::readBytes(const std::string& rel, std::string& out) const
{
    std::ifstream in(path(rel), std::ios::binary);
    if (!in)
        return false;
    // Reads until the stream ends, so no reported file size is relied on.
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    out = std::move(data);
    return true;
}

bool FileTree::readLine(const std::string& rel, std::string& out) const
{
    std::ifstream in(path(rel));
    if (!in)
        return false;
    std::string line;
    // An empty file fails here, while a file whose first line is blank succeeds with an empty
    // text.
    if (!std::getline(in, line) && line.empty())
        return false;
    out = trimmed(line);
    return true;
}

bool FileTree::readNumber(const std::string& rel, int64_t& out) const
{
    std::string line;
    return readLine(rel, line) && parseInt64(line, out);
}

std::vector<std::string> FileTree::list(const std::string& rel) const
{
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload turns a missing folder into an empty list instead of an exception.
    fs::directory_iterator it(path(rel), ec);
    if (ec)
        return names;
    for (const auto& entry : it)
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting keeps results repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string FileTree::linkName(const std::string& rel) const
{
    std::error_code ec;
    const fs::path target = fs::read_symlink(path(rel), ec);
    if (ec)
        return {};
    return target.filename().string();
}

bool FileTree::linkContains(const std::string& rel, const std::string& text) const
{
    std::error_code ec;
    // Gives the target as stored in the link, without resolving it, so the target need not exist.
    const fs::path target = fs::read_symlink(path(rel), ec);
    return !ec && target.string().find(text) != std::string::npos;
}

std::string trimmed(const std::string& s)
{
    const char* blanks = " \t\r\n\f\v";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool parseInt64(const std::string& text, int64_t& out)
{
    const std::string s = trimmed(text);
    if (s.empty())
        return false;
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        begin += 2;
        base = 16;
    }
    int64_t value = 0;
    // Parsing stops at the first character that is no digit, so "64 kB" gives 64. A value outside
    // the int64_t range is an error, not a wrapped number.
    const auto [ptr, ec] = std::from_chars(begin, end, value, base);
    if (ec != std::errc() || ptr == begin)
        return false;
    out = value;
    return true;
}

bool parseDouble(const std::string& text, double& out)
{
    const std::string s = trimmed(text);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr == s.data())
        return false;
    out = value;
    return true;
}

}  // namespace wmi
