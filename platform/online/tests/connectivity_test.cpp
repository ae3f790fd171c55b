/*
 * Checks the route-table judgement against prepared directory trees, and the environment switch
 * against a fake that counts its calls. The switch cases change the process's real environment, so
 * the variable is set or unset before each check and removed at the end.
 */
#include "platform/online/connectivity.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform::online;

namespace {

RouteTableConnectivity fixture(const std::string& name)
{
    // A tree has its own proc and sys directories, so the result does not depend on the network of
    // the machine running the test.
    const std::string root = std::string(ONLINE_FIXTURES) + "/" + name;
    return RouteTableConnectivity(root + "/proc", root + "/sys");
}

} // namespace

TEST(RouteTableConnectivity, JudgesFixtureTables)
{
    const struct {
        const char* tree;
        bool online;
    } cases[] = {
        {"wired", true},      {"unplugged", false},  {"lan-only", false},
        {"if-down", false},   {"loopback", false},   {"ipv6-tunnel", true},
        {"no-such-tree", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        EXPECT_EQ(fixture(c.tree).isConnected(), c.online);
    }
}

TEST(SwitchableConnectivity, EnvironmentForcesTheAnswer)
{
    const struct {
        const char* value; // nullptr: unset
        bool passive;
        bool expected;
        // 0 proves that a forced answer never reached the wrapped check, 1 that it was asked
        // exactly once.
        int passiveCalls;
    } cases[] = {
        {nullptr, true, true, 1}, {nullptr, false, false, 1}, {"1", false, true, 0},
        {"0", true, false, 0},    {"yes", false, false, 1},  {"", true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv(kForceOnlineVariable, c.value, 1);
        else
            ::unsetenv(kForceOnlineVariable);
        auto fake = std::make_unique<FakeConnectivity>();
        fake->connected = c.passive;
        // Taken before the move, since check owns the fake afterwards; the pointer is good as long
        // as check lives.
        FakeConnectivity* seen = fake.get();
        SwitchableConnectivity check(std::move(fake));
        EXPECT_EQ(check.isConnected(), c.expected);
        EXPECT_EQ(seen->calls, c.passiveCalls);
    }
    ::unsetenv(kForceOnlineVariable);
}
