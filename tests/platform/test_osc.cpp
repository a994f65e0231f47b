// OSC codec: exact bytes, every argument type, padding, nested bundles, refused packets.
#include "platform/osc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Takes ints so that byte lists need no casts; each value is cut to its low 8 bits.
Bytes B(std::initializer_list<int> v)
{
    Bytes out;
    for (int x : v)
        out.push_back(static_cast<uint8_t>(x));
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Adds no NUL, so callers append the terminator and padding themselves, and can leave them out to
// build a broken packet.
Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// OSC numbers are big-endian, so the high byte goes first: 12 becomes 0, 0, 0, 12.
Bytes Be32(uint32_t v)
{
    return B({int(v >> 24 & 0xff), int(v >> 16 & 0xff), int(v >> 8 & 0xff), int(v & 0xff)});
}

// Some callers pass a temporary that is gone after the statement, so the parsed messages must not
// point into b.
osc::PacketReader Parse(const Bytes& b)
{
    return osc::PacketReader(b.data(), b.size());
}
} // namespace

TEST(OscMessage, EncodesTheExactWireBytes)
{
    osc::Message m("/foo");
    m.PushInt32(1000).PushFloat(440.0f).PushString("hi").PushDouble(-0.5).PushInt64(-2);
    // "/foo" fills four bytes and still needs a NUL, hence four zeros after it. 1000 is 0x03e8,
    // 440.0f is 0x43dc0000, -0.5 as a double begins 0xbfe0, and -2 is sent in two's complement.
    // Every field ends on a multiple of four.
    Bytes expected = Concat({Text("/foo"), B({0, 0, 0, 0}), Text(",ifsdh"), B({0, 0}),
                             B({0, 0, 0x03, 0xe8}), B({0x43, 0xdc, 0, 0}), Text("hi"), B({0, 0}),
                             B({0xbf, 0xe0, 0, 0, 0, 0, 0, 0}),
                             B({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe})});
    EXPECT_EQ(m.Encode(), expected);
    EXPECT_EQ(m.EncodedSize(), expected.size());
}

TEST(OscMessage, EveryArgumentTypeSurvivesARoundTrip)
{
    // Holds a zero byte and has a length of 5, so the blob must be carried by its size, not by a
    // terminator, and needs padding.
    const uint8_t blob[] = {1, 2, 3, 0xff, 0};
    osc::Message m("/all/types");
    m.PushInt32(std::numeric_limits<int32_t>::min())
        .PushInt64(std::numeric_limits<int64_t>::max())
        .PushFloat(-1.25f)
        .PushDouble(std::numeric_limits<double>::denorm_min())
        .PushString("caf\xC3\xA9")
        .PushBlob(blob, sizeof(blob))
        .PushBool(true)
        .PushBool(false);
    // The tags follow the order of the pushes. A bool has its value in the tag itself, T or F, and
    // adds no argument bytes.
    EXPECT_EQ(m.TypeTags(), "ihfdsbTF");
    Bytes wire = m.Encode();
    osc::PacketReader r = Parse(wire);
    ASSERT_TRUE(r.IsOk()) << r.Error();
    ASSERT_EQ(r.Messages().size(), 1u);
    const osc::Message& got = r.Messages()[0];
    EXPECT_EQ(got, m);

    osc::ArgReader a = got.Arguments();
    int32_t i32 = 0;
    int64_t i64 = 0;
    float f = 0;
    double d = 0;
    std::string s;
    std::vector<uint8_t> b;
    // Each starts with the opposite of the expected value, so a pop that writes nothing is
    // noticed.
    bool t = false, fl = true;
    // The && chain runs left to right and stops at the first failure; the pops must be in the
    // order of the pushes.
    EXPECT_TRUE(a.PopInt32(&i32) && a.PopInt64(&i64) && a.PopFloat(&f) && a.PopDouble(&d) &&
                a.PopString(&s) && a.PopBlob(&b) && a.PopBool(&t) && a.PopBool(&fl));
    EXPECT_TRUE(a.AtEnd());
    EXPECT_TRUE(a.IsOk());
    EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(f, -1.25f);
    EXPECT_EQ(d, std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(s, "caf\xC3\xA9");
    EXPECT_EQ(b, Bytes(blob, blob + sizeof(blob)));
    EXPECT_TRUE(t);
    EXPECT_FALSE(fl);
}

TEST(OscMessage, PadsStringsTagsAndBlobsToFourBytes)
{
    struct Case
    {
        std::string text;
        size_t stringSize; // the string with its NUL and padding
    };
    for (const Case& c : {Case{"", 4}, Case{"a", 4}, Case{"abc", 4}, Case{"abcd", 8}, Case{"abcdefg", 8},
                          Case{"abcdefgh", 12}})
    {
        osc::Message m("/s");
        m.PushString(c.text);
        // Four bytes for "/s" and four for ",s", then the string. "abc" and its NUL fit in 4, but
        // "abcd" needs a fifth byte for the NUL and so grows to 8.
        EXPECT_EQ(m.Encode().size(), 4 + 4 + c.stringSize) << '"' << c.text << '"';
        // The same rule for the address.
        EXPECT_EQ(osc::Message("/" + c.text).Encode().size(), (c.text.size() + 2 + 3) / 4 * 4 + 4);
    }
    for (size_t n = 0; n <= 5; ++n)
    {
        std::vector<uint8_t> data(n, 0xAB);
        osc::Message m("/b");
        m.PushBlob(data.data(), n);
        Bytes wire = m.Encode();
        // Address and tags take 8 bytes and the size field 4. A blob has no NUL, so 4 data bytes
        // need no padding and 5 are padded to 8, 20 in all; an empty blob ends after its size
        // field.
        EXPECT_EQ(wire.size(), 8 + 4 + (n + 3) / 4 * 4) << n;
        osc::PacketReader r = Parse(wire);
        ASSERT_TRUE(r.IsOk()) << n;
        std::vector<uint8_t> back;
        EXPECT_TRUE(r.Messages()[0].Arguments().PopBlob(&back));
        EXPECT_EQ(back, data);
    }
    // Type tags: ',' plus tags plus NUL, padded.
    for (size_t tags = 0; tags <= 8; ++tags)
    {
        osc::Message m("/t");
        for (size_t i = 0; i < tags; ++i)
            m.PushBool(true);
        // The 2 counts the comma and the NUL. Two tags give 4 bytes and three give 8; the bools
        // add nothing after the tags.
        EXPECT_EQ(m.Encode().size(), 4 + (tags + 2 + 3) / 4 * 4) << tags;
    }
}

TEST(OscMessage, AStringEndsAtItsFirstNul)
{
    osc::Message m("/s");
    // The explicit length 5 keeps the bytes after the NUL in the std::string; without it the
    // literal would already end at "ab" and the test would prove nothing.
    m.PushString(std::string("ab\0cd", 5));
    osc::PacketReader r = Parse(m.Encode());
    ASSERT_TRUE(r.IsOk());
    std::string s;
    r.Messages()[0].Arguments().PopString(&s);
    EXPECT_EQ(s, "ab");
}

TEST(OscArgReader, AMismatchedPopFailsWithoutMoving)
{
    osc::Message m("/x");
    m.PushFloat(2.5f).PushString("s").PushInt32(7);
    osc::ArgReader a = m.Arguments();
    int32_t i = 0;
    // The first argument is a float. The failed pop marks the reader as failed but leaves it on
    // the same argument, so the tag is still 'f' and the value can be read another way.
    EXPECT_FALSE(a.PopInt32(&i));
    EXPECT_FALSE(a.IsOk());
    EXPECT_EQ(a.NextTag(), 'f');
    double number = 0;
    // PopNumber takes different numeric tags and converts to double: a float here, an int32
    // further down.
    EXPECT_TRUE(a.PopNumber(&number));
    EXPECT_EQ(number, 2.5);
    EXPECT_TRUE(a.Skip());
    EXPECT_TRUE(a.PopNumber(&number));
    EXPECT_EQ(number, 7);
    EXPECT_TRUE(a.AtEnd());
    EXPECT_FALSE(a.Skip());
    EXPECT_FALSE(a.IsOk()); // stays failed for good
}

TEST(OscBundle, NestedBundlesAreFlattenedInOrder)
{
    osc::PacketWriter w;
    // Eight different bytes in the time tag show its byte order on the wire.
    w.StartBundle(0x0102030405060708ull)
        .AddMessage(osc::Message("/one"))
        .StartBundle()
        .AddMessage(osc::Message("/two").PushInt32(2))
        .StartBundle()
        .AddMessage(osc::Message("/three").PushString("3"))
        .EndBundle()
        .EndBundle()
        .AddMessage(osc::Message("/four").PushDouble(4))
        .EndBundle();
    ASSERT_TRUE(w.IsComplete());
    const Bytes& wire = w.Bytes();
    // "#bundle", the time tag, then the first element's size and the message "/one" ",".
    Bytes head = Concat({Text("#bundle"), B({0}), B({1, 2, 3, 4, 5, 6, 7, 8}), Be32(12), Text("/one"),
                         B({0, 0, 0, 0}), Text(","), B({0, 0, 0})});
    // Keeps the range taken below inside the buffer. The element size 12 in the head is 8 bytes
    // for "/one" with its NULs plus 4 for the lone comma.
    ASSERT_GE(wire.size(), head.size());
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + static_cast<long>(head.size())), head);

    osc::PacketReader r = Parse(wire);
    ASSERT_TRUE(r.IsOk()) << r.Error();
    EXPECT_TRUE(r.IsBundle());
    std::vector<std::string> order;
    // PopMessage returns null once all messages are handed out. Nested ones come where their
    // bundle stood, so "/four", added after the inner bundles closed, is last.
    while (const osc::Message* m = r.PopMessage())
        order.push_back(m->Address());
    EXPECT_EQ(order, (std::vector<std::string>{"/one", "/two", "/three", "/four"}));
}

TEST(OscBundle, WriterRefusesASecondTopLevelItemAndUnmatchedEnds)
{
    osc::PacketWriter two;
    // A packet is one message or one bundle, so a second item outside a bundle puts the writer in
    // error.
    two.AddMessage(osc::Message("/a")).AddMessage(osc::Message("/b"));
    EXPECT_FALSE(two.IsOk());
    osc::PacketWriter unmatched;
    unmatched.EndBundle();
    EXPECT_FALSE(unmatched.IsOk());
    osc::PacketWriter open;
    open.StartBundle().AddMessage(osc::Message("/a"));
    EXPECT_TRUE(open.IsOk());
    // A bundle still open is no error, only unfinished, so IsOk and IsComplete have to be asked
    // separately.
    EXPECT_FALSE(open.IsComplete());
}

TEST(OscReader, AcceptsAMessageWithoutTypeTagsAndTheSkippableTypes)
{
    osc::PacketReader bare = Parse(Concat({Text("/old"), B({0, 0, 0, 0})}));
    ASSERT_TRUE(bare.IsOk()) << bare.Error();
    // The packet holds just the address, without even a comma, and counts as a message with no
    // arguments.
    EXPECT_EQ(bare.Messages()[0].TagCount(), 0u);

    // S symbol, c char, r colour, m midi, t time tag, N, I and an array of one int.
    Bytes other = Concat({Text("/x"), B({0, 0}), Text(",ScrmtNI[i]"), B({0}), Text("sym"), B({0}), Be32('A'),
                          Be32(0xff0000ff), Be32(0x00904060), Be32(1), Be32(2), Be32(42)});
    osc::PacketReader r = Parse(other);
    ASSERT_TRUE(r.IsOk()) << r.Error();
    osc::ArgReader a = r.Messages()[0].Arguments();
    int skipped = 0;
    while (!a.AtEnd() && a.NextTag() != 'i' && a.Skip())
        ++skipped;
    EXPECT_EQ(skipped, 8);
    int32_t v = 0;
    EXPECT_TRUE(a.PopInt32(&v));
    EXPECT_EQ(v, 42);
}

TEST(OscReader, RefusesMalformedPackets)
{
    Bytes good = osc::Message("/a").PushInt32(1).Encode();
    // The size is passed separately from the element so that a case can state a wrong one.
    auto bundleOf = [](const Bytes& element, uint32_t size) {
        return Concat({Text("#bundle"), B({0}), B({0, 0, 0, 0, 0, 0, 0, 1}), Be32(size), element});
    };
    Bytes deep = good;
    // With <= this wraps the message once more than kMaxBundleDepth allows.
    for (int i = 0; i <= osc::kMaxBundleDepth; ++i)
        deep = bundleOf(deep, static_cast<uint32_t>(deep.size()));
    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    // Each packet breaks one rule and is otherwise well formed where possible, so a refusal points
    // at that rule. In the case with size 13 the element is 16 bytes long, so the size fails for
    // not being a multiple of 4, not for running past the end.
    const Case cases[] = {
        {"empty", {}},
        {"size not a multiple of 4", Concat({good, B({0})})},
        {"address without a slash", Concat({Text("abc"), B({0}), Text(",i"), B({0, 0}), Be32(1)})},
        {"unterminated address", Text("/abc")},
        {"missing comma", Concat({Text("/a"), B({0, 0}), Text("xi"), B({0, 0}), Be32(1)})},
        {"unterminated type tags", Concat({Text("/a"), B({0, 0}), Text(",iii")})},
        {"unknown type tag", Concat({Text("/a"), B({0, 0}), Text(",q"), B({0, 0}), Be32(1)})},
        {"truncated int32", Concat({Text("/a"), B({0, 0}), Text(",ii"), B({0}), Be32(1)})},
        {"truncated double", Concat({Text("/a"), B({0, 0}), Text(",d"), B({0, 0}), Be32(1)})},
        {"unterminated string", Concat({Text("/a"), B({0, 0}), Text(",s"), B({0, 0}), Text("abcd")})},
        {"blob longer than the packet", Concat({Text("/a"), B({0, 0}), Text(",b"), B({0, 0}), Be32(8), Be32(0)})},
        {"negative blob size", Concat({Text("/a"), B({0, 0}), Text(",b"), B({0, 0}), Be32(0xfffffffc)})},
        {"bytes after the arguments", Concat({good, Be32(0)})},
        {"unbalanced array", Concat({Text("/a"), B({0, 0}), Text(",[i"), B({0}), Be32(1)})},
        {"bundle without time tag", Concat({Text("#bundle"), B({0})})},
        {"bundle element of size 0", bundleOf({}, 0)},
        {"bundle element beyond the end", bundleOf(good, static_cast<uint32_t>(good.size() + 4))},
        {"bundle element size not a multiple of 4", bundleOf(Concat({good, Be32(0)}), 13)},
        {"bundle with a bad element", bundleOf(Text("abcd"), 4)},
        {"bundles nested too deep", deep},
    };
    for (const Case& c : cases)
    {
        osc::PacketReader r = Parse(c.bytes);
        EXPECT_FALSE(r.IsOk()) << c.what;
        EXPECT_FALSE(r.Error().empty()) << c.what;
        // A refused packet hands out nothing, even when a message in it was readable before the
        // bad bytes, as in "bytes after the arguments".
        EXPECT_TRUE(r.Messages().empty()) << c.what;
        EXPECT_EQ(r.PopMessage(), nullptr) << c.what;
    }
    // One level less than the bound still parses.
    Bytes allowed = good;
    // With < the nesting is exactly kMaxBundleDepth, the deepest that is accepted.
    for (int i = 0; i < osc::kMaxBundleDepth; ++i)
        allowed = bundleOf(allowed, static_cast<uint32_t>(allowed.size()));
    EXPECT_TRUE(Parse(allowed).IsOk());
}

TEST(OscReader, EveryTruncationOfABundleIsRefusedOrAWholePrefix)
{
    osc::PacketWriter w;
    w.StartBundle()
        .AddMessage(osc::Message("/p").PushDouble(1).PushString("abcdef"))
        .StartBundle()
        .AddMessage(osc::Message("/q").PushBlob("xyz", 3).PushInt64(5))
        .EndBundle()
        .EndBundle();
    const Bytes& wire = w.Bytes();
    // Stops short of the full size, so every packet tried here lacks at least its last byte.
    for (size_t n = 0; n < wire.size(); ++n)
    {
        osc::PacketReader r(wire.data(), n);
        // "/q" ends with the last byte of the packet, so no shortened packet can give both
        // messages.
        EXPECT_FALSE(r.IsOk() && r.Messages().size() == 2) << n;
        // A bundle cut at an element boundary is itself a valid, shorter bundle.
        if (r.IsOk())
        {
            // A cut right after "/p" leaves a bundle of one message, and a cut after the 16 bytes
            // of "#bundle" and time tag leaves one with none.
            EXPECT_LE(r.Messages().size(), 1u) << n;
        }
    }
}
