#pragma once

#include "tfw/version.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ng {
class JsonValue;
}

namespace tfw {

// One entry of the test catalogue. title, group and description are dictionary keys.
struct TestInfo
{
    int version = 1;
    std::string test_id;
    std::string title;
    std::string group;
    std::string description;
    std::vector<std::string> subresults;
    std::vector<Version> minimum_api;
    bool multi_context_enabled = false;
    int run_order = -1;
    bool force_running_alone = false;
};

bool operator==(const TestInfo& a, const TestInfo& b);
inline bool operator!=(const TestInfo& a, const TestInfo& b) { return !(a == b); }

// The test catalogue, in the order of the test-list JSON array.
using TestList = std::vector<TestInfo>;

// A service's catalogue holds tens of tests, and the client makes rows for every one on three
// tabs before its main window shows, some milliseconds a test: a list of this many is built in
// a second or two, and a longer list is refused before any of its entries is read.
constexpr std::size_t kMaxTestListEntries = 100;

// Readers: throw std::runtime_error naming the offending field by its path.
// The list is emptied first; entries read before a failing one stay in it. An array of more
// than kMaxTestListEntries entries fails with "Too many entries in 'TestList': more than N".
void fromJson(const ng::JsonValue& json, TestList& out);
void fromJson(const ng::JsonValue& json, TestInfo& out);
// A "minimum_api" entry ("Version.type" in the messages).
void fromJson(const ng::JsonValue& json, Version& out);

// Parses json and reads it into out. Every failure gives false and its text in *error
// (when error is not null).
bool fromJsonString(const std::string& json, TestList& out, std::string* error);

} // namespace tfw
