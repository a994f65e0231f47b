// Translated patterns put together without a formatting pass, and the patterns
// that are left to the formatter.
#include <gtest/gtest.h>

#include "math/text_pattern.h"

TEST(TextPattern, PlainPatternsGiveWhatTheFormatterGives)
{
    const TextPattern one("Coord of %s", {"%s"});
    ASSERT_TRUE(one.Plain());
    EXPECT_EQ(one.Fill(wxString("Base")), wxString::Format("Coord of %s", "Base"));
    const TextPattern three("%s [coord %d of solid %d]", {"%s", "%d", "%d"});
    ASSERT_TRUE(three.Plain());
    EXPECT_EQ(three.Fill(wxString("F"), wxString("2"), wxString("17")),
              wxString::Format("%s [coord %d of solid %d]", "F", 2, 17));
    const TextPattern edges("%s", {"%s"});
    EXPECT_EQ(edges.Fill(wxString("only")), "only");

    // Another order, another specifier, a positional one, a literal percent or one
    // specifier too few or too many: the caller formats these.
    struct Case
    {
        const char* pattern;
        std::initializer_list<const char*> specifiers;
    } cases[] = {
        {"%d of %s", {"%s", "%d"}},  {"%s at %.2f", {"%s", "%d"}}, {"%1$s", {"%s"}},
        {"%s 100%%", {"%s"}},        {"%s and %s", {"%s"}},        {"no specifier", {"%s"}},
    };
    for (const Case& c : cases)
    {
        const TextPattern p(c.pattern, c.specifiers);
        EXPECT_FALSE(p.Plain()) << c.pattern;
        EXPECT_EQ(p.Pattern(), c.pattern);
    }
}
