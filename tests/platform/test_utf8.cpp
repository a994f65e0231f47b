// The UTF-8 sequence reader the XML reader's check and the writer share.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

TEST(Utf8Sequence, LengthAndCodePointOfEachForm)
{
    struct Case
    {
        std::string bytes;
        bool allowCut;
        std::size_t length; // 0: malformed
        unsigned codePoint; // checked for whole sequences only
    };
    const Case cases[] = {
        {"A", false, 1, 0x41},
        {"\xC3\xA9", false, 2, 0xE9},
        {"\xE2\x82\xAC", false, 3, 0x20AC},
        {"\xF0\x9F\x98\x80", false, 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", false, 4, 0x10FFFF},
        {"\xC0\xAF", false, 0, 0},         // overlong '/'
        {"\xC1\xBF", false, 0, 0},         // overlong
        {"\xE0\x9F\xBF", false, 0, 0},     // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", false, 0, 0}, // overlong four-byte form
        {"\xED\xA0\x80", false, 0, 0},     // surrogate
        {"\xF4\x90\x80\x80", false, 0, 0}, // past U+10FFFF
        {"\xF5\x80\x80\x80", false, 0, 0},
        {"\x80", false, 0, 0},             // continuation byte alone
        {"\xE2\x28\xA1", false, 0, 0},     // bad continuation
        {"\xE2\x82", false, 0, 0},         // cut
        {"\xE2\x82", true, 2, 0},          // cut at the end of what was read so far
        {"\xE2\x28", true, 0, 0},          // cut, but already wrong
    };
    for (const Case& c : cases)
    {
        unsigned cp = 0;
        EXPECT_EQ(Utf8SequenceAt(c.bytes, 0, c.allowCut, &cp), c.length) << c.bytes;
        EXPECT_EQ(Utf8SequenceAt(c.bytes, 0, c.allowCut, nullptr), c.length) << c.bytes;
        if (c.length == c.bytes.size() && !c.allowCut)
        {
            EXPECT_EQ(cp, c.codePoint) << c.bytes;
        }
    }
    // A sequence inside a longer text is read where it starts.
    EXPECT_EQ(Utf8SequenceAt("ab\xC3\xA9z", 2, false, nullptr), 2u);
}
