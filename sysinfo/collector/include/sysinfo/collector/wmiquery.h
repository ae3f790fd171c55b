#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wmi/rowsource.h>

// One WMI query: connects to a namespace of the row source, runs one WQL text and hands out its
// rows one at a time. Set-up failures are printed to standard output and leave a negative status;
// they are never thrown.
class WmiQuery
{
public:
    WmiQuery(wmi::RowSource& source, const std::string& nameSpace, const std::string& query);
    WmiQuery(const WmiQuery&) = delete;
    WmiQuery& operator=(const WmiQuery&) = delete;

    // Negative when the query could not be set up; after next() the result of the last fetch.
    int32_t status() const { return m_status; }
    bool isSetUp() const { return m_setUp; }

    // Moves to the next row; false when there is none (or the query was not set up).
    bool next();
    // The current row, or null before the first next() and after the last.
    const wmi::Row* row() const { return m_row; }

private:
    std::vector<wmi::Row> m_rows;
    size_t m_position = 0;
    const wmi::Row* m_row = nullptr;
    int32_t m_status = 0;
    bool m_setUp = false;
};

// Property readers. Each returns false, and leaves the output unchanged, when the row lacks the
// property or holds it in another form.
// A text.
bool readStringProperty(const wmi::Row* row, const std::string& name, std::string& out);
// A decimal text read as a signed 32-bit number (atol rules) and widened, or an unsigned 64-bit
// value taken as it is.
bool readInt64Property(const wmi::Row* row, const std::string& name, int64_t& out);
// A 32-bit value, signed or unsigned (kept as its bit pattern).
bool readInt32Property(const wmi::Row* row, const std::string& name, int32_t& out);

// Leading blanks, an optional sign and decimal digits; no digits give 0. Saturates at the limits
// of the type.
int32_t parseDecimal32(const std::string& text);
int64_t parseDecimal64(const std::string& text);
