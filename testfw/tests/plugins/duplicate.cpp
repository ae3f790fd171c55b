// Two builds of this file (FIXTURE_TAG "a" and "b") export the same factory name.

#include "fixturetest.h"

extern "C" tfw::CreateTestResult create_test_duplicate()
{
    return {new FixtureTest(FixtureTest::Finish, FixtureTest::None, nullptr, FIXTURE_TAG), tfw::kTestApiVersion};
}
