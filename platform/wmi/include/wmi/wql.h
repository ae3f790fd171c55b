#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wmi/rowsource.h>

namespace wmi {

// A parsed WQL SELECT statement: SELECT <columns|*> FROM <class> [WHERE <condition>].
struct WqlCondition {
    enum class Op { Like, Equal, NotEqual, And, Or };
    Op op = Op::Equal;
    std::string property;  // comparisons
    std::string literal;   // comparisons: the text or number as written
    std::unique_ptr<WqlCondition> left, right;  // And / Or
};

struct WqlQuery {
    std::vector<std::string> columns;  // empty for "*"
    std::string className;
    std::unique_ptr<WqlCondition> where;  // null without WHERE
};

// Parses a query; false (and the query untouched) when the text is not a supported SELECT.
bool parseWql(const std::string& text, WqlQuery& query);

// Whether a row satisfies a condition; comparisons ignore case, as WMI does.
bool matches(const WqlCondition& condition, const Row& row);

// WQL LIKE: '%' any run of characters, '_' any one character; ASCII case ignored.
bool likeMatch(const std::string& text, const std::string& pattern);

// Keeps only the selected columns of a row (all of them for "*").
Row project(const Row& row, const std::vector<std::string>& columns);

}  // namespace wmi
