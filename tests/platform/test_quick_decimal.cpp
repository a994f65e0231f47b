// The quick decimal reading shared by the row and mesh readers: whatever it takes, it
// takes at strtod's value to the last bit, and the forms files write most go through it.
#include "platform/quick_decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace
{
// The end of the number read, or nullptr; the value in *v.
const char* Quick(const std::string& text, double* v)
{
    return ReadQuickDecimal(text.data(), text.data() + text.size(), v);
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
} // namespace

TEST(QuickDecimal, TakesCommonFormsAtStrtodsValueAndLeavesTheRest)
{
    struct Case
    {
        const char* text;
        bool taken;
    };
    const Case cases[] = {
        {"0", true},         {"-0", true},           {"12.5", true},       {"-3.000000", true},
        {".5", true},        {"5.", true},           {"1e5", true},        {"2.5E-3", true},
        {"-7e+22", true},    {"0e999", true},        {"9007199254740992", true},
        {"0.1234567890123456789", false},  // 19 digits and more: left
        {"9007199254740993", false},       // above 2^53
        {"1e23", false},     {"1e-23", false},       {"1e400", false},     {"1e-310", false},
        {"+1", false},       {"0x10", false},        {"inf", false},       {"nan", false},
        {".", false},        {"-", false},           {"1e", false},        {"e5", false},
        {"1e12345", false},
    };
    for (const Case& c : cases)
    {
        double v = 42.0;
        const std::string text = c.text;
        const char* end = Quick(text, &v);
        EXPECT_EQ(end == text.data() + text.size(), c.taken) << c.text;
        if (end == text.data() + text.size())
        {
            EXPECT_TRUE(SameBits(v, std::strtod(c.text, nullptr))) << c.text;
        }
    }
    // It stops where the number does: the caller decides what may follow.
    double v = 0.0;
    const std::string row = "1.5\t2";
    EXPECT_EQ(Quick(row, &v), row.data() + 3);
    EXPECT_EQ(v, 1.5);
    const std::string comma = "1,5";
    EXPECT_EQ(Quick(comma, &v), comma.data() + 1);
}

TEST(QuickDecimal, RandomNumbersInPrintedFormsReadAsStrtodReadsThem)
{
    std::mt19937_64 rng(20261217);
    const char* const formats[] = {"%.6f", "%.17g", "%g", "%.3e", "%.0f", "%.15f", "%.9f", "%.1f", "%e"};
    int taken = 0, total = 0;
    for (int i = 0; i < 200000; ++i)
    {
        const double magnitude = std::pow(10.0, static_cast<int>(rng() % 30) - 15);
        const double value = std::uniform_real_distribution<double>(-1.0, 1.0)(rng) * magnitude;
        char text[64];
        const int n = std::snprintf(text, sizeof text, formats[rng() % 9], value);
        double v = 0.0;
        const char* end = ReadQuickDecimal(text, text + n, &v);
        ++total;
        if (end != text + n)
            continue;
        ++taken;
        ASSERT_TRUE(SameBits(v, std::strtod(text, nullptr))) << text;
    }
    // Most printed numbers need no more than one rounding.
    EXPECT_GT(taken, total / 2);
}
