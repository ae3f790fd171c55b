/*
 * Checks the query layer from the bottom up: the LIKE matcher alone, then the parser, then a row
 * source that runs whole queries over rows held in memory. The last step relies on the other two,
 * so a failure in the first tests is the one to look at first. Each test builds its own data and
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <wmi/fakerowsource.h>
#include <wmi/wql.h>

namespace {

TEST(Wql, LikeFollowsWqlWildcardsAndIgnoresCase)
{
    struct Case { const char* text; const char* pattern; bool match; };
    // A pattern has to cover the whole text: "Webcams" fails "Webcam". "_" takes exactly one
    // character, so "ac" fails "a_c", while "%" also takes none.
    const Case cases[] = {
        {"Intel(R) Wireless-AC 9260", "%Wireless%", true},
        {"intel wireless", "%WIRELESS%", true},
        {"Realtek PCIe GbE", "%Wireless%", false},
        {"USB Video Device", "%USB Video%", true},
        {"Webcam", "Webcam", true},
        {"Webcams", "Webcam", false},
        {"abc", "a_c", true},
        {"ac", "a_c", false},
        {"", "%", true},
        {"x", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wmi::likeMatch(c.text, c.pattern), c.match) << c.text << " / " << c.pattern;
}

TEST(Wql, ParsesTheQueriesOfTheCollectorAndRefusesOthers)
{
    wmi::WqlQuery q;
    ASSERT_TRUE(wmi::parseWql("select *  from Win32_NetworkAdapter where NetConnectionID like "
                              "'%Wireless%' or Description like '%Wireless%'", q));
    // "*" is handed on as an empty column list, not as a column of that name.
    EXPECT_TRUE(q.columns.empty());
    EXPECT_EQ(q.className, "Win32_NetworkAdapter");
    ASSERT_TRUE(q.where);
    EXPECT_EQ(q.where->op, wmi::WqlCondition::Op::Or);

    ASSERT_TRUE(wmi::parseWql("SELECT Capacity, MemoryType, Speed FROM CIM_PhysicalMemory", q));
    EXPECT_EQ(q.columns, (std::vector<std::string>{"Capacity", "MemoryType", "Speed"}));
    // q still held the condition of the query before, so this also shows that a parse clears it.
    EXPECT_FALSE(q.where);

    // Each text breaks off, lacks a part or goes on too long: a LIKE operand must be quoted, and
    // nothing may follow a complete query.
    for (const char* bad : {"", "SELECT FROM X", "SELECT a FROM", "DELETE FROM X",
                            "SELECT a FROM X WHERE", "SELECT a FROM X WHERE b LIKE c",
                            "SELECT a FROM X WHERE b = 'unterminated", "SELECT a FROM X; DROP"})
        EXPECT_FALSE(wmi::parseWql(bad, q)) << bad;
}

TEST(Wql, ClassRowSourceFiltersAndProjects)
{
    wmi::FakeRowSource source;
    wmi::Row wifi, eth;
    wifi["Description"] = wmi::Value::string("Intel Wireless-AC");
    wifi["NetConnectionID"] = wmi::Value::string("wlan0");
    eth["Description"] = wmi::Value::string("Realtek Ethernet");
    eth["NetConnectionID"] = wmi::Value::string("Wireless link");  // matched by its id
    source.setRows("Win32_NetworkAdapter", {wifi, eth});

    std::vector<wmi::Row> rows;
    // AND binds tighter than OR. The first row matches the LIKE but has no NOT_THERE, so its AND
    // part fails, and "wlan0" fails the rest; the second passes by its id. Were OR to bind first,
    // no row would be left.
    EXPECT_EQ(source.execQuery("ROOT\\CIMV2",
                               "SELECT Description FROM win32_networkadapter WHERE "
                               "Description LIKE '%wireless%' AND NOT_THERE = 'x' OR "
                               "NetConnectionID = 'wireless LINK'", rows),
              wmi::kOk);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("description").text, "Realtek Ethernet");
    // The filter used this property although it was not selected, so columns are cut only after
    // the filtering.
    EXPECT_EQ(rows[0].count("NetConnectionID"), 0u);

    EXPECT_EQ(source.execQuery("ROOT\\CIMV2", "SELECT x FROM", rows), wmi::kInvalidQuery);
    source.setFailure("Win32_Battery", wmi::kInvalidClass);
    EXPECT_EQ(source.execQuery("ROOT\\CIMV2", "SELECT Name FROM Win32_Battery", rows),
              wmi::kInvalidClass);
    EXPECT_EQ(source.connect("root\\cimv2"), wmi::kOk);
    // Only the sign is checked: failures are negative, whichever code is returned.
    EXPECT_LT(source.connect("ROOT\\OTHER"), 0);
}

}  // namespace
