// SHA-256 against the standard's examples and lengths around the padding's block
// boundary, fed whole and in uneven pieces.
#include "platform/sha256.h"

#include <gtest/gtest.h>

// Compares hex digests with known values, computing each one twice: in a single call to Sha256Hex,
// and through a Sha256 object fed by repeated Update calls before HexDigest. Both must agree with
// the table, whatever the split.
TEST(Sha256, MatchesKnownDigestsWholeAndInPieces)
{
    struct Case
    {
        std::string text;
        const char* digest;
    };
    // Padding adds one byte and an 8-byte length to 64-byte blocks: 55 + 1 + 8 fills one block
    // exactly, 56 needs a second, and 119 fills two.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {std::string(63, 'x'), "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
        {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
        {std::string(119, 'x'), "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Sha256Hex(c.text), c.digest) << c.text.size() << " bytes";
        Sha256 pieces;
        // Pieces grow as 1, 3, 7, 15, 31, and substr shortens the last: 64 bytes end with a piece
        // of 7. Empty text gets no Update at all.
        for (size_t at = 0, step = 1; at < c.text.size(); at += step, step = step * 2 + 1)
            pieces.Update(c.text.substr(at, step));
        EXPECT_EQ(pieces.HexDigest(), c.digest) << c.text.size() << " bytes in pieces";
    }
}
