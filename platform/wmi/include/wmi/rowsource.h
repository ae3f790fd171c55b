#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wmi {

// Status codes in the form WMI reports them (negative means failure).
constexpr int32_t kOk = 0;
constexpr int32_t kNoMoreRows = 1;
constexpr int32_t kInvalidNamespace = static_cast<int32_t>(0x8004100Eu);
constexpr int32_t kInvalidClass = static_cast<int32_t>(0x80041010u);
constexpr int32_t kInvalidQuery = static_cast<int32_t>(0x80041017u);

// One property value of a result row, typed as WMI delivers it: texts, 32-bit integers (WMI
// hands its 16- and 32-bit unsigned properties over as signed 32-bit values), unsigned 64-bit
// values and arrays of 32-bit integers. An absent property reads as a failed fetch.
struct Value {
    enum class Kind { String, Int32, UInt32, UInt64, Int32Array };

    Kind kind = Kind::String;
    std::string text;
    int64_t number = 0;
    std::vector<int32_t> items;

    static Value string(std::string s);
    static Value int32(int32_t v);
    static Value uint32(uint32_t v);
    static Value uint64(uint64_t v);
    static Value array(std::vector<int32_t> v);
};

// Property names compare without regard to case, as in WMI.
struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

using Row = std::map<std::string, Value, NameLess>;

// Where the query object's rows come from: the machine's own sources or a fake.
class RowSource {
public:
    virtual ~RowSource() = default;

    // Connects to a namespace such as "ROOT\CIMV2"; a negative status when it is unknown.
    virtual int32_t connect(const std::string& nameSpace) = 0;

    // Runs one WQL query in a connected namespace and hands back its rows in order. A negative
    // status means the query could not be set up; a missing source gives no rows, not a failure.
    virtual int32_t execQuery(const std::string& nameSpace, const std::string& wql,
                              std::vector<Row>& rows) = 0;
};

// A row source that serves whole classes and leaves the WQL handling (columns, WHERE with
// LIKE, =, <>, AND, OR) to this base.
class ClassRowSource : public RowSource {
public:
    int32_t execQuery(const std::string& nameSpace, const std::string& wql,
                      std::vector<Row>& rows) override;

protected:
    // All rows of one class; returns a negative status when the class is unknown.
    virtual int32_t classRows(const std::string& nameSpace, const std::string& className,
                              std::vector<Row>& rows) = 0;
};

}  // namespace wmi
