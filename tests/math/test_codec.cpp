// Value codec of the model file: "%d" and shortest exact "%g"-style writers with '.', whole-text readers
// with caller defaults, independent of the process locale and of other threads.
#include "math/num_text.h"

#include "locale_guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kIntDefault = -99;
constexpr double kDoubleDefault = -99.5;

struct IntCase
{
    const char* text;
    int expected;
};

const IntCase kIntCases[] = {
    {"12", 12},
    {" 12", 12},
    {"+7", 7},
    {"-5", -5},
    {"2", 2}, // a boolean attribute "2" reads as non-zero, i.e. true
    {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"12 ", kIntDefault},
    {"1.0", kIntDefault},
    {"0x10", kIntDefault},
    {"2147483648", kIntDefault},
    {"-2147483649", kIntDefault},
    {"99999999999999999999", kIntDefault},
    {"", kIntDefault},
    {" ", kIntDefault},
    {"-", kIntDefault},
    {"1x", kIntDefault},
    {"007", 7},
    {"-0", 0},
    {"--1", kIntDefault},
};

struct DoubleCase
{
    const char* text;
    double expected;
};

const DoubleCase kDoubleCases[] = {
    {"1.5", 1.5},
    {" 1", 1.0},
    {"1e3", 1000.0},
    {"-2.5E-3", -0.0025},
    {"+.5", 0.5},
    {"1,5", kDoubleDefault},
    {"1x", kDoubleDefault},
    {"1 ", kDoubleDefault},
    {"abc", kDoubleDefault},
    {"1e400", kDoubleDefault},
    {"1e-400", kDoubleDefault},
    {"", kDoubleDefault},
    {".", kDoubleDefault},
    // Plain decimal text has a quicker path than strtod: both must read alike at its edges.
    {"0x10", 16.0},
    {"-inf", -HUGE_VAL},
    {"0.000e5", 0.0},
    {"1e-310", kDoubleDefault},
    {"2.2250738585072014e-308", 2.2250738585072014e-308},
    {"1.7976931348623157e308", 1.7976931348623157e308},
    {"1.00000000000000011102230246251565404236316680908203125", 1.0},
    {"1.000000000000000111022302462515654042363166809082031251", 1.0000000000000002},
    {"1e", kDoubleDefault},
    {"1.5.", kDoubleDefault},
};

void ExpectReaders()
{
    for (const IntCase& c : kIntCases)
    {
        EXPECT_EQ(StringToInt(wxString(c.text), kIntDefault), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(CStrToInt(c.text, kIntDefault), c.expected) << '"' << c.text << '"';
    }
    for (const DoubleCase& c : kDoubleCases)
    {
        EXPECT_EQ(StringToDouble(wxString(c.text), kDoubleDefault), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(CStrToDouble(c.text, kDoubleDefault), c.expected) << '"' << c.text << '"';
    }
}

struct WriteCase
{
    double value;
    const char* text;
};

const WriteCase kWriteCases[] = {
    {0.5, "0.5"},
    {1.0, "1"},
    {-0.0, "-0"},
    {9.81, "9.81"},
    {100000.0, "100000"},
    {1000000.0, "1e+06"},
    {1234567.0, "1234567"},
    {0.0001, "0.0001"},
    {0.00001, "1e-05"},
    {0.1, "0.1"},
    {1234.56789, "1234.56789"},
    {0.123456789, "0.123456789"},
    {6.283185307179586, "6.283185307179586"},
    {-1.5e-300, "-1.5e-300"},
    {1e21, "1e+21"},
    {1.2345678901234568e17, "1.2345678901234568e+17"},
    {4.9e-324, "5e-324"},
    {1.7976931348623157e308, "1.7976931348623157e+308"},
    {HUGE_VAL, "inf"},
    {-HUGE_VAL, "-inf"},
};

void ExpectWriters()
{
    for (const WriteCase& c : kWriteCases)
    {
        EXPECT_EQ(DoubleToString(c.value), wxString(c.text)) << c.value;
        EXPECT_STREQ(DoubleToCString(c.value), c.text) << c.value;
    }
    EXPECT_EQ(IntToString(-5), "-5");
    EXPECT_EQ(IntToString(2147483647), "2147483647");
    EXPECT_STREQ(IntToCString(-2147483647 - 1), "-2147483648");
}

} // namespace

TEST(CodecTest, ReadersTakeOnlyWholeNumbersElseTheDefault)
{
    ExpectReaders();
    EXPECT_EQ(CStrToInt(nullptr, 3), 3);
    EXPECT_EQ(CStrToDouble(nullptr, 2.5), 2.5);
}

TEST(CodecTest, WritersUseShortestExactTextWithPoint)
{
    ExpectWriters();
}

// Random bit patterns cover every exponent and the subnormals; each must come back
// bit-identical, in the locale of the moment.
void ExpectRandomDoublesRoundTrip()
{
    std::mt19937_64 random(12345);
    for (int i = 0; i < 200000; ++i)
    {
        const std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v))
            continue;
        const char* text = DoubleToCString(v);
        double back = 0.0;
        ASSERT_TRUE(ReadDoubleCString(text, &back) || std::fabs(v) < 2.3e-308) << text;
        if (std::fabs(v) < 2.3e-308)
            continue; // strtod reports underflow for subnormals: the reader's default applies
        std::uint64_t backBits;
        std::memcpy(&backBits, &back, sizeof back);
        ASSERT_EQ(backBits, bits) << text;
    }
}

TEST(CodecTest, RoundTripIsExactAndShortest)
{
    ExpectRandomDoublesRoundTrip();
    // Shortest: no digit can go, so 0.3 stays "0.3", not "0.29999999999999999".
    EXPECT_STREQ(DoubleToCString(0.1 + 0.2), "0.30000000000000004");
    EXPECT_STREQ(DoubleToCString(0.3), "0.3");
    EXPECT_EQ(StringToDouble(DoubleToString(1234.56789), 0.0), 1234.56789);
}

// Decimals of a few places, as typed, and their neighbouring doubles: the writer must give
// what the shortest "%.Ng" that reads back gives (printf's own rounding; the test runs in
// the "C" locale). Whole numbers are left out, where "%g" and the writer lay out differently.
TEST(CodecTest, TypedDecimalsAndTheirNeighboursGetTheShortestText)
{
    auto shortest = [](double v) {
        char text[40];
        for (int precision = 1; precision <= 17; ++precision)
        {
            std::snprintf(text, sizeof text, "%.*g", precision, v);
            if (std::strtod(text, nullptr) == v)
                break;
        }
        return std::string(text);
    };
    std::mt19937_64 random(777);
    const double powers[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e12, 1e15};
    for (int i = 0; i < 60000; ++i)
    {
        const double scale = powers[random() % (sizeof powers / sizeof powers[0])];
        const auto digits = static_cast<std::int64_t>(random() % 2000000000000001ull) - 1000000000000000;
        const double typed = static_cast<double>(digits % (i % 2 ? 100000 : 100000000000000)) / scale;
        for (const double v : {typed, std::nextafter(typed, 1e300), std::nextafter(typed, -1e300), typed * 3})
        {
            if (v == std::trunc(v))
                continue;
            ASSERT_EQ(std::string(DoubleToCString(v)), shortest(v)) << digits << " / " << scale;
        }
    }
}

TEST(CodecTest, CommaLocaleChangesNothing)
{
    ScopedLocale locale(CommaLocaleName());
    if (!locale.ok())
        GTEST_SKIP() << CommaLocaleName() << " is not installed";
    // The process locale does write a comma, so the routines must not follow it.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    ASSERT_STREQ(probe, "0,5");

    ExpectReaders();
    ExpectWriters();
    ExpectRandomDoublesRoundTrip();
}

TEST(CodecTest, CStringWritersKeepOnePerThreadBuffer)
{
    // Each thread's result must stay its own while the other thread writes.
    auto worker = [](int seed, bool* ok) {
        *ok = true;
        for (int i = 0; i < 40000 && *ok; ++i) // values below 1e5 keep their .5 in "%g"
        {
            const int value = seed + i;
            const char* text = IntToCString(value);
            const char* real = DoubleToCString(value + 0.5);
            const std::string expectedInt = std::to_string(value);
            *ok = expectedInt == text && CStrToDouble(real, 0.0) == value + 0.5;
        }
    };
    bool ok1 = false;
    bool ok2 = false;
    std::thread a(worker, 0, &ok1);
    std::thread b(worker, 45000, &ok2);
    a.join();
    b.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

TEST(CodecTest, NormalizeDecimalSeparatorTrimsAndReplacesCommas)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"  1,5\t", "1.5"},
        {"1,234,5", "1.234.5"},
        {"\r\n sin(1,5) \v\f", "sin(1.5)"},
        {" a b ", "a b"},
        {" \t ", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        wxString text(c.in);
        NormalizeDecimalSeparator(text);
        EXPECT_EQ(text, wxString(c.out)) << '"' << c.in << '"';
    }
}
