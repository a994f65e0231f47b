// Value helpers: kind names, duration text, the system decimal separator and the
// locale-following readers, narrow-to-wide conversion.
#include "math/value_helpers.h"

#include "locale_guard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Makes the environment's (the "system") locale a given one for one test, with the
// process locale following it as the GUI's locale set-up does; restores both.
class ScopedSystemLocale
{
public:
    explicit ScopedSystemLocale(const char* name)
    {
        // The old value is copied into a string at once, because setenv may invalidate the pointer
        // getenv returned. The flag tells an unset variable from one set to empty.
        const char* old = std::getenv("LC_ALL");
        hadOld_ = old != nullptr;
        if (hadOld_)
            old_ = old;
        setenv("LC_ALL", name, 1);
        // A null result means the locale is not installed and the process locale stays as it was,
        // so a test that needs a particular locale has to look at ok() first.
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
        InitDecimalSeparator();
    }
    ~ScopedSystemLocale()
    {
        if (hadOld_)
            setenv("LC_ALL", old_.c_str(), 1);
        else
            unsetenv("LC_ALL");
        InitDecimalSeparator();
        std::setlocale(LC_ALL, "C");
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    bool hadOld_ = false;
    std::string old_;
};

} // namespace

TEST(ValueHelpersTest, SolidTypeNames)
{
    const char* names[] = {"Unknown", "Cube", "Box", "Cylinder", "Sphere", "Ellipsoid",
                           "Capsule", "Mesh File", "Convex Shape", "Compound Shape"};
    // An assertion, because the loop below uses this count to index names, which holds ten
    // entries.
    ASSERT_EQ(GetSolidTypeCount(), 10);
    for (int kind = 0; kind < GetSolidTypeCount(); ++kind)
        EXPECT_EQ(GetSolidTypeName(kind), wxString(names[kind])) << kind;
    EXPECT_EQ(GetSolidTypeName(10), "Unknown");
    EXPECT_EQ(GetSolidTypeName(-1), "Unknown");
}

TEST(ValueHelpersTest, FormatDuration)
{
    // From an hour up the fraction is dropped: 3725.5 is 3600 + 2 * 60 + 5.5 and shows 5 s. From a
    // minute up it follows the seconds, so 125.25 ends in 5 s 25. Exactly 3600 and 60 already take
    // the longer form.
    struct Case
    {
        double seconds;
        const char* text;
    } cases[] = {
        {3725.5, "1 h 2 m 5 s"},
        {3600, "1 h 0 m 0 s"},
        {125.25, "2 mn 5 s 25"},
        {60, "1 mn 0 s 0"},
        {42.1234, "42.123 s"},
        {0, "0.000 s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDuration(c.seconds), wxString(c.text)) << c.seconds;

    ScopedLocale locale(CommaLocaleName());
    if (!locale.ok())
        GTEST_SKIP() << CommaLocaleName() << " is not installed";
    EXPECT_EQ(FormatDuration(42.1234), "42,123 s");
}

TEST(ValueHelpersTest, DotSystemReadsPointAndComma)
{
    ScopedSystemLocale system("C");
    EXPECT_STREQ(GetDecimalSeparator(), ".");
    EXPECT_EQ(LocaleStringToDouble("1.5", -1), 1.5);
    EXPECT_EQ(LocaleStringToDouble("1,5", -1), 1.5);
    // -1 is the caller's fallback, returned for trailing text, for empty input and for 1e999,
    // which is too large for a double. LocaleAtof takes no fallback and gives 0 instead.
    EXPECT_EQ(LocaleStringToDouble("1.5x", -1), -1);
    EXPECT_EQ(LocaleStringToDouble("", -1), -1);
    EXPECT_EQ(LocaleStringToDouble("1e999", -1), -1);
    EXPECT_FLOAT_EQ(LocaleAtof("2.5"), 2.5f);
    EXPECT_EQ(LocaleAtof("abc"), 0.0f);
    EXPECT_EQ(LocaleAtof(nullptr), 0.0f);
}

TEST(ValueHelpersTest, CommaSystemReadsPointAndComma)
{
    ScopedSystemLocale system(CommaLocaleName());
    if (!system.ok())
        GTEST_SKIP() << CommaLocaleName() << " is not installed";
    EXPECT_STREQ(GetDecimalSeparator(), ",");
    EXPECT_EQ(LocaleStringToDouble("1.5", -1), 1.5);
    EXPECT_EQ(LocaleStringToDouble("1,5", -1), 1.5);
    EXPECT_EQ(LocaleStringToDouble(" -2,25", -1), -2.25);
    // A leading blank is accepted, as the line above shows, but a trailing one leads to the
    // fallback.
    EXPECT_EQ(LocaleStringToDouble("1,5 ", -1), -1);
    EXPECT_FLOAT_EQ(LocaleAtof("2.5"), 2.5f);
}

TEST(ValueHelpersTest, NarrowToWide)
{
    ScopedLocale utf8("C.UTF-8");
    if (!utf8.ok())
        GTEST_SKIP() << "C.UTF-8 is not installed";
    EXPECT_EQ(NarrowToWide(std::string("abc")), L"abc");
    EXPECT_EQ(NarrowToWide("\xC3\xA9t\xC3\xA9"), L"\u00E9t\u00E9");
    EXPECT_EQ(NarrowToWide(""), L"");
    EXPECT_EQ(NarrowToWide(static_cast<const char*>(nullptr)), L"");

    testing::internal::CaptureStdout();
    // The byte 0xFF cannot occur in UTF-8, so the conversion fails as a whole and the valid ab
    // before it is dropped too. The message goes to stdout, hence the capture around the call.
    const std::wstring bad = NarrowToWide("ab\xFF");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(bad.empty());
    EXPECT_EQ(printed, "Couldn't convert string\n");
}
