/*
 * Builds tagged values and answers WQL queries on top of a source that can list all rows of a
 * class. A query is parsed, its class is fetched whole, and the condition and column list are then
 * applied here, so classRows needs to know nothing of either.
 */
#include <wmi/rowsource.h>

#include <ng/ascii.h>

#include <wmi/wql.h>

namespace wmi {

Value Value::string(std::string s)
{
    Value v;
    v.kind = Kind::String;
    v.text = std::move(s);
    return v;
}

Value Value::int32(int32_t n)
{
    Value v;
    v.kind = Kind::Int32;
    v.number = n;
    return v;
}

Value Value::uint32(uint32_t n)
{
    Value v;
    v.kind = Kind::UInt32;
    v.number = n;
    return v;
}

Value Value::uint64(uint64_t n)
{
    Value v;
    v.kind = Kind::UInt64;
    // The value shares the signed field; a reader must cast back to uint64_t by kind.
    v.number = static_cast<int64_t>(n);
    return v;
}

Value Value::array(std::vector<int32_t> items)
{
    Value v;
    v.kind = Kind::Int32Array;
    v.items = std::move(items);
    return v;
}

bool NameLess::operator()(const std::string& a, const std::string& b) const
{
    return ng::ascii::lessNoCase(a, b);
}

int32_t ClassRowSource::execQuery(const std::string& nameSpace, const std::string& wql,
                                  std::vector<Row>& rows)
{
    rows.clear();
    WqlQuery query;
    if (!parseWql(wql, query))
        return kInvalidQuery;
    std::vector<Row> all;
    const int32_t status = classRows(nameSpace, query.className, all);
    if (status < 0)
        return status;
    for (const Row& row : all) {
        // Filtering precedes projection, so WHERE may test a property that SELECT leaves out.
        if (!query.where || matches(*query.where, row))
            rows.push_back(project(row, query.columns));
    }
    return kOk;
}

}  // namespace wmi
