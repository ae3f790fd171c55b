#pragma once

#include <map>
#include <string>
#include <vector>

#include <wmi/rowsource.h>

namespace wmi {

// A row source for tests: canned rows per class, a failing status per class, and a record of
// every query text it was asked.
class FakeRowSource : public ClassRowSource {
public:
    void setRows(const std::string& className, std::vector<Row> rows);
    // The next queries of this class fail to be set up with the given status.
    void setFailure(const std::string& className, int32_t status);

    int32_t connect(const std::string& nameSpace) override;
    int32_t execQuery(const std::string& nameSpace, const std::string& wql,
                      std::vector<Row>& rows) override;

    const std::vector<std::string>& queries() const { return queries_; }

protected:
    int32_t classRows(const std::string& nameSpace, const std::string& className,
                      std::vector<Row>& rows) override;

private:
    std::map<std::string, std::vector<Row>, NameLess> rows_;
    std::map<std::string, int32_t, NameLess> failures_;
    std::vector<std::string> queries_;
};

}  // namespace wmi
