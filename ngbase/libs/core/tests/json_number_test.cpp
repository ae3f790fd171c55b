#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "ng/deserialize.h"
#include "ng/serialize.h"

namespace {

// The number text by its definition: "%.0f" for whole numbers below one million, otherwise
// "%.*g" at the first precision from 0 that reads back exactly (18 when none does).
std::string reference(double v)
{
    char buf[64];
    if (v == std::trunc(v) && std::fabs(v) < 1000000.0) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
        if (std::strtod(buf, nullptr) == v)
            return buf;
    }
    for (int precision = 0; precision <= 18; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v)
            return buf;
    }
    return buf;
}

double fromBits(std::uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

class NumberText : public ::testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(NumberText, Examples)
{
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {
        {3, "3"},          {3.5, "3.5"},           {0.1, "0.1"},
        {-0.0, "-0"},      {0, "0"},               {999999, "999999"},
        {-999999, "-999999"}, {1000000, "1e+06"},  {1234567, "1234567"},
        {1e20, "1e+20"},   {1e21, "1e+21"},        {1.5e300, "1.5e+300"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"},    {123.456, "123.456"},
        {1.0 / 3, "0.3333333333333333"},           {2.0 / 3, "0.6666666666666666"},
        {0.125, "0.125"},  {1e-300, "1e-300"},     {5e-324, "5e-324"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ng::JsonDetail::numberText(c.v), reference(c.v)) << c.text;
        EXPECT_EQ(ng::JsonDetail::numberText(c.v), c.text);
    }
}

// The fast path from the shortest digits agrees with the definition everywhere, including
// next to powers of two where the double's interval is lopsided.
TEST_F(NumberText, AgreesWithDefinition)
{
    std::mt19937_64 rng(20261215);
    std::uniform_real_distribution<double> small(-2e6, 2e6);
    int checked = 0;
    auto check = [&](double v) {
        if (!std::isfinite(v))
            return;
        ASSERT_EQ(ng::JsonDetail::numberText(v), reference(v)) << std::hexfloat << v;
        ++checked;
    };
    for (int i = 0; i < 20000; ++i)
        check(fromBits(rng()));
    for (int i = 0; i < 20000; ++i)
        check(small(rng));
    for (int i = 0; i < 5000; ++i)
        check(std::round(small(rng) * 1000) / 1000);
    // Log-uniform over the range that the exact fast path covers, and just around it.
    std::uniform_real_distribution<double> logScale(-3.5, 16.5);
    for (int i = 0; i < 40000; ++i)
        check(std::pow(10.0, logScale(rng)));
    for (int i = 0; i < 5000; ++i)
        check(-std::round(std::pow(10.0, logScale(rng)) * 1e6) / 1e6);
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        check(p);
        check(std::nextafter(p, 0.0));
        check(std::nextafter(p, HUGE_VAL));
        check(-p);
    }
    EXPECT_GT(checked, 50000);
}

// Every finite double written and read back is the same double.
TEST_F(NumberText, RoundTrips)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const double v = fromBits(rng());
        if (!std::isfinite(v))
            continue;
        const std::string text = "[" + ng::JsonDetail::numberText(v) + "]";
        ng::JsonValue parsed;
        ng::deserialize(parsed, text.c_str(), nullptr);
        ASSERT_EQ(parsed[0].number(), v) << text;
    }
}

} // namespace
