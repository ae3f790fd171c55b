#pragma once

#include <string>
#include <vector>

class SystemInfo;

// The key schema of the machine description as a table {key pattern, type}, for tests of every
// writer and reader of the document. In a pattern, {i} and {j} stand for a decimal index and
// {name} for any non-empty rest of the key; every other character is literal.
namespace SystemInfoConformance {

enum class Writer
{
    Client,   // written by the collector, the probes or the info page, with exactly this type
    Service,  // only the service's answer brings it; read with this type or as "string"
    Nobody,   // listed, but neither written nor read by the client
};

struct KeyRule
{
    std::string pattern;
    std::string type;  // "bool", "int", "long", "double", "string", or "any"
    Writer writer;
};

// Every rule, more specific patterns before the general ones that would also match.
const std::vector<KeyRule>& keyRules();

bool matchesPattern(const std::string& pattern, const std::string& key);

// The first rule whose pattern matches the key, or null.
const KeyRule* findRule(const std::string& key);

// What a freshly collected document (before any merge) does against the schema: keys no rule
// knows, keys that only the service may bring, and entries stored with another type. Each
// problem is one readable line; an empty list means the document conforms.
std::vector<std::string> collectedDocumentProblems(const SystemInfo& info);

}  // namespace SystemInfoConformance
