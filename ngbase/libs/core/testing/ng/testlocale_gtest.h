#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ng/ascii.h"
#include "ng/testlocale.h"

namespace ng::testing {

// A GoogleTest suite whose every test runs in one of kLocales, its parameter: a locale the
// system lacks fails the test on the CI machine and skips it elsewhere. Instantiate it with
//   INSTANTIATE_TEST_SUITE_P(Locales, Suite, ::testing::ValuesIn(ng::testing::kLocales),
//                            ng::testing::localeTestName);
class LocaleTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        locale = std::make_unique<ScopedLocale>(GetParam());
        if (!locale->active()) {
            if (ScopedLocale::required())
                FAIL() << locale->why();
            GTEST_SKIP() << locale->why();
        }
    }
    void TearDown() override { locale.reset(); }

    std::unique_ptr<ScopedLocale> locale;
};

// A test's name for its locale: GoogleTest names hold letters, digits and '_' only.
inline std::string localeTestName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string name = info.param;
    for (char& c : name)
        if (!ng::ascii::isAlnum(c))
            c = '_';
    return name;
}

// Runs body in each of kLocales in turn, within one test, traced with the locale's name: a
// locale the system lacks fails the test on the CI machine and is passed over elsewhere. A fatal
// failure ends the turns, as it would a loop in the test.
template <typename Body>
void inEachLocale(Body&& body)
{
    for (const char* name : kLocales) {
        SCOPED_TRACE(name);
        const ScopedLocale locale(name);
        if (!locale.active()) {
            if (ScopedLocale::required())
                FAIL() << locale.why();
            continue;
        }
        body();
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace ng::testing
