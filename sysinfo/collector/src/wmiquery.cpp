/*
 * Runs a WMI query in the constructor, then hands out its rows one at a time through next(), which
 * moves m_position through m_rows and leaves m_row on the current one. The free functions read a
 * typed property from a row and return false, with out untouched, when the row is null, the
 * property is absent or its kind does not fit. m_status holds the latest result; after a failed
 * setup, next() keeps returning false and leaves the failure code in place.
 */
#include <sysinfo/collector/wmiquery.h>

#include <iostream>
#include <limits>

#include <ng/ascii.h>

namespace {

void printFailure(const char* text, int32_t status)
{
    // std::hex stays set on the stream, so std::dec puts cout back for later output. A status of
    // -2147467259 prints as 80004005.
    std::cout << text << std::hex << static_cast<uint32_t>(status) << std::dec << std::endl;
}

const wmi::Value* property(const wmi::Row* row, const std::string& name)
{
    if (!row)
        return nullptr;
    const auto it = row->find(name);
    // The pointer reaches into the row's own map, so it must not outlive the row.
    return it == row->end() ? nullptr : &it->second;
}

}  // namespace

WmiQuery::WmiQuery(wmi::RowSource& source, const std::string& nameSpace, const std::string& query)
{
    m_status = source.connect(nameSpace);
    if (m_status < 0) {
        printFailure("Could not connect. Error code = 0x", m_status);
        return;
    }
    std::cout << "Connected to WMI namespace" << std::endl;
    m_status = source.execQuery(nameSpace, query, m_rows);
    if (m_status < 0) {
        // Drops any rows that arrived before the failure, so no partial result remains.
        m_rows.clear();
        printFailure("Query failed. Error code = 0x", m_status);
        return;
    }
    m_setUp = true;
}

bool WmiQuery::next()
{
    // Cleared first, so that both false returns leave no stale row behind.
    m_row = nullptr;
    if (!m_setUp)
        return false;
    if (m_position >= m_rows.size()) {
        m_status = wmi::kNoMoreRows;
        return false;
    }
    m_status = wmi::kOk;
    m_row = &m_rows[m_position++];
    return true;
}

bool readStringProperty(const wmi::Row* row, const std::string& name, std::string& out)
{
    const wmi::Value* v = property(row, name);
    if (!v || v->kind != wmi::Value::Kind::String)
        return false;
    out = v->text;
    return true;
}

bool readInt64Property(const wmi::Row* row, const std::string& name, int64_t& out)
{
    const wmi::Value* v = property(row, name);
    if (!v)
        return false;
    if (v->kind == wmi::Value::Kind::String) {
        out = parseDecimal32(v->text);
        return true;
    }
    if (v->kind == wmi::Value::Kind::UInt64) {
        out = v->number;
        return true;
    }
    return false;
}

bool readInt32Property(const wmi::Row* row, const std::string& name, int32_t& out)
{
    const wmi::Value* v = property(row, name);
    if (!v || (v->kind != wmi::Value::Kind::Int32 && v->kind != wmi::Value::Kind::UInt32))
        return false;
    // Keeps the low 32 bits: a UInt32 of 4294967295 comes out as -1.
    out = static_cast<int32_t>(static_cast<uint32_t>(v->number));
    return true;
}

// Reading stops at the first character that is not a digit: " -12abc" gives -12, and text without
// digits gives 0.
int64_t parseDecimal64(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && ng::ascii::isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulate towards the sign's side so that the lowest value is reachable too.
    int64_t value = 0;
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    for (; i < text.size() && ng::ascii::isDigit(text[i]); ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            // The test comes before the multiplication because signed overflow is undefined.
            // Division truncates toward zero: at -922337203685477580 a digit 8 still fits, while a
            // 9 returns lowest.
            if (value < (lowest + digit) / 10)
                return lowest;
            value = value * 10 - digit;
        } else {
            if (value > (highest - digit) / 10)
                return highest;
            value = value * 10 + digit;
        }
    }
    return value;
}

int32_t parseDecimal32(const std::string& text)
{
    const int64_t v = parseDecimal64(text);
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}
