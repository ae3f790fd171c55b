/*
 * Answers queries from rows and statuses a test has stored beforehand, leaving the WQL work to the
 * base class, which asks classRows for the class.
 */
#include <wmi/fakerowsource.h>

namespace wmi {

void FakeRowSource::setRows(const std::string& className, std::vector<Row> rows)
{
    rows_[className] = std::move(rows);
}

void FakeRowSource::setFailure(const std::string& className, int32_t status)
{
    failures_[className] = status;
}

int32_t FakeRowSource::connect(const std::string& nameSpace)
{
    NameLess less;
    for (const char* known : {"ROOT\\CIMV2", "ROOT\\WMI"}) {
        // Neither name ordering before the other means they are equal without regard to case.
        if (!less(nameSpace, known) && !less(known, nameSpace))
            return kOk;
    }
    return kInvalidNamespace;
}

int32_t FakeRowSource::execQuery(const std::string& nameSpace, const std::string& wql,
                                 std::vector<Row>& rows)
{
    // Logged before it runs, so failing queries are recorded too.
    queries_.push_back(wql);
    return ClassRowSource::execQuery(nameSpace, wql, rows);
}

int32_t FakeRowSource::classRows(const std::string&, const std::string& className,
                                 std::vector<Row>& rows)
{
    const auto failure = failures_.find(className);
    // A stored failure wins over stored rows.
    if (failure != failures_.end())
        return failure->second;
    const auto it = rows_.find(className);
    if (it != rows_.end())
        rows = it->second;
    return kOk;
}

}  // namespace wmi
