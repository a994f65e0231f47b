/*
 * Tells an image's format from its bytes and refuses one whose declared sizes exceed
 * kMaxImagePixels, without decoding a pixel. The public calls put the source behind a fresh Window
 * and hand it to Sniff for the format or to Check for the sizes; both try signatures in a fixed
 * order, with TGA last. Check passes formats that spread their sizes over the file to a walker of
 * their own. An empty Verdict means "not refused", which is also the answer for bytes that match
 * no format. Pointers from the Window last only until it moves, so walkers take their numbers
 * before asking for further bytes.
 */
#include "shape/image_header.h"
#include "math/ascii_class.h"

#include <cstring>
#include <vector>

namespace
{

// A format's walk over its blocks (JPEG segments, GIF sub-blocks, TIFF directories)
// takes at most this many steps; a file that hides its size deeper is refused.
constexpr uint64_t kMaxWalkSteps = 1ULL << 24;
// Directories without entries use up none of the step budget, so a loop of them is ended by this
// count instead.
constexpr int kMaxTiffDirectories = 4096;

// The file through a window of bytes, so that walks over it read each block once.
class Window
{
public:
    explicit Window(ImageBytes& file) : m_file(file), m_size(file.Size()) {}
    uint64_t Size() const { return m_size; }
    // The n bytes at `offset` (n at most kChunk), or null when the file ends before.
    const unsigned char* At(uint64_t offset, size_t n)
    {
        // Written as a subtraction because offset + n could wrap for an offset taken from the
        // file; the first test keeps m_size - offset from going below zero.
        if (offset > m_size || n > m_size - offset)
            return nullptr;
        if (offset < m_start || offset + n > m_start + m_data.size())
        {
            m_data.resize(kChunk);
            // The buffer shrinks to what Read delivered, so a short read leaves no stale bytes
            // inside the window.
            m_data.resize(m_file.Read(offset, m_data.data(), kChunk));
            m_start = offset;
            if (n > m_data.size())
                return nullptr;
        }
        return m_data.data() + (offset - m_start);
    }

private:
    static constexpr size_t kChunk = 65536;
    ImageBytes& m_file;
    uint64_t m_size;
    // File offset of m_data[0]. With m_data still empty, the first request for any bytes misses
    // and fills the window.
    uint64_t m_start = 0;
    std::vector<unsigned char> m_data;
};

// Serves a buffer the caller owns; nothing is copied here, so the buffer must outlive this object.
class MemoryBytes : public ImageBytes
{
public:
    MemoryBytes(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    size_t Read(uint64_t offset, unsigned char* out, size_t n) override
    {
        if (offset >= m_size)
            return 0;
        // Cuts the request at the end of the buffer: 10 bytes at offset 95 of 100 become 5.
        if (n > m_size - offset)
            n = static_cast<size_t>(m_size - offset);
        for (size_t i = 0; i < n; ++i)
            out[i] = m_data[offset + i];
        return n;
    }

private:
    const unsigned char* m_data;
    size_t m_size;
};

// The next decimal number of a PNM header, skipping white space and comments.
bool PnmNumber(const unsigned char* head, size_t size, size_t& pos, unsigned long long& out)
{
    while (pos < size)
    {
        if (head[pos] == '#')
            while (pos < size && head[pos] != '\n')
                ++pos;
        else if (IsAsciiSpace(head[pos]))
            ++pos;
        else
            break;
    }
    if (pos >= size || !IsAsciiDigit(head[pos]))
        return false;
    out = 0;
    // Stops once the value reaches 2^40, so out never passes 10 * 2^40 and cannot wrap. Digits
    // left over would be read as the next number, but a value that large already fails Within.
    while (pos < size && IsAsciiDigit(head[pos]) && out < (1ULL << 40))
        out = out * 10 + static_cast<unsigned>(head[pos++] - '0');
    return true;
}

// Builds the value from its most significant byte down, whichever end that is in the file: the
// bytes 34 12 (hex) read as little-endian take s[1], then s[0], and give 0x1234. Holds at most 8
// bytes; s must have that many.
unsigned long long Unsigned(const unsigned char* s, int bytes, bool little)
{
    unsigned long long v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | s[little ? bytes - 1 - i : i];
    return v;
}

// What a format's walk found. Sizes beyond the bound are refused where they are met.
struct Verdict
{
    bool refused = false;
    std::string why;
};

Verdict TooLarge(unsigned long long w, unsigned long long h)
{
    return {true, "image " + std::to_string(w) + "x" + std::to_string(h) + " is too large"};
}

bool Within(unsigned long long w, unsigned long long h)
{
    // The order matters: with each side at most 2^26 the product is at most 2^52, whereas 2^32 x
    // 2^32 multiplied first would wrap to 0 and pass. 8192x8192 is just allowed, 8193x8192 is not.
    return w <= kMaxImagePixels && h <= kMaxImagePixels && w * h <= kMaxImagePixels;
}

Verdict Sizes(unsigned long long w, unsigned long long h)
{
    return Within(w, h) ? Verdict() : TooLarge(w, h);
}

Verdict HiddenTooDeep(const char* format)
{
    return {true, std::string(format) + " image whose size lies too deep in the file to be checked"};
}

// The frame header follows any number of segments, each skipped by its length.
Verdict Jpeg(Window& f)
{
    // Past the two-byte start marker that Check has matched.
    uint64_t pos = 2;
    for (uint64_t step = 0; step < kMaxWalkSteps; ++step)
    {
        // Nine bytes reach from the marker to the end of the width in a frame header: marker 2,
        // length 2, precision 1, height 2, width 2.
        const unsigned char* s = f.At(pos, 9);
        if (!s || s[0] != 0xFF)
            return {};  // no frame header: the toolkit reports what it cannot read
        const unsigned marker = s[1];
        // These have no length field. A second 0xFF is padding, so only one byte is passed and the
        // next may be the marker code; 0x01 and 0xD0 to 0xD8 are complete markers of two bytes.
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
        {
            pos += marker == 0xFF ? 1 : 2;
            continue;
        }
        // 0xC4, 0xC8 and 0xCC lie in the range of the frame headers but are not frame headers. The
        // height is stored before the width, hence s + 7 first.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return Sizes(Unsigned(s + 7, 2, false), Unsigned(s + 5, 2, false));
        // Scan data or the end of the image: the segments that can be stepped over by length end
        // here.
        if (marker == 0xDA || marker == 0xD9)
            return {};
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // leads to 20. Even a length of 0 moves on by 2.
        pos += 2 + Unsigned(s + 2, 2, false);
    }
    return HiddenTooDeep("JPEG");
}

// Every directory of the chain (classic and BigTIFF): the toolkit may decode any.
Verdict Tiff(Window& f, bool little, bool big)
{
    const unsigned char* h = f.At(0, 16);
    if (!h)
        return {};
    const int offsetBytes = big ? 8 : 4;
    const int countBytes = big ? 8 : 2;
    const int entryBytes = big ? 20 : 12;
    // BigTIFF widens the counts and offsets to 8 bytes, which also moves the first directory's
    // offset from byte 4 to byte 8.
    uint64_t ifd = Unsigned(h + (big ? 8 : 4), offsetBytes, little);
    // One budget of entries for all directories: a loop of directories, or many that
    // overlap, is walked no further than one long directory.
    uint64_t steps = 0;
    for (int dir = 0; ifd != 0; ++dir)
    {
        if (dir >= kMaxTiffDirectories)
            return HiddenTooDeep("TIFF");
        const unsigned char* c = f.At(ifd, static_cast<size_t>(countBytes));
        if (!c)
            return {};
        const uint64_t entries = Unsigned(c, countBytes, little);
        // steps never exceeds kMaxWalkSteps, so the subtraction cannot wrap, while steps + entries
        // could with a BigTIFF count near 2^64.
        if (entries > kMaxWalkSteps - steps)
            return HiddenTooDeep("TIFF");
        steps += entries;
        unsigned long long w = 0, hgt = 0;
        bool haveW = false, haveH = false;
        const uint64_t first = ifd + static_cast<uint64_t>(countBytes);
        for (uint64_t i = 0; i < entries; ++i)
        {
            const unsigned char* e = f.At(first + static_cast<uint64_t>(entryBytes) * i, static_cast<size_t>(entryBytes));
            if (!e)
                return {};
            const unsigned long long tag = Unsigned(e, 2, little), type = Unsigned(e + 2, 2, little);
            // Tags 256 and 257 are the image's width and height; the other entries only cost
            // steps.
            if (tag != 256 && tag != 257)
                continue;
            // The value follows tag, type and count: 2 + 2 + 4 bytes in a classic entry, 2 + 2 + 8
            // in a BigTIFF one.
            const unsigned char* value = e + (big ? 12 : 8);
            unsigned long long v = 0;
            // Type 3 is a 16-bit number, 4 a 32-bit and 16 a 64-bit one. The width is read by type
            // because a short value fills only the first bytes of its field, which in big-endian
            // files are the high ones.
            if (type == 3)
                v = Unsigned(value, 2, little);
            else if (type == 4)
                v = Unsigned(value, 4, little);
            else if (type == 16 && big)
                v = Unsigned(value, 8, little);
            else
                continue;
            (tag == 256 ? w : hgt) = v;
            (tag == 256 ? haveW : haveH) = true;
        }
        // A directory that lacks either size is passed over and the chain goes on.
        if (haveW && haveH && !Within(w, hgt))
            return TooLarge(w, hgt);
        const unsigned char* next = f.At(first + static_cast<uint64_t>(entryBytes) * entries, static_cast<size_t>(offsetBytes));
        if (!next)
            return {};
        const uint64_t following = Unsigned(next, offsetBytes, little);
        // A directory that names itself as the next has just been checked, so the chain ends
        // without refusal. Longer loops run on until one of the two limits refuses them.
        if (following == ifd)
            return {};
        ifd = following;
    }
    return {};
}

// The logical screen and every frame, and all frames together: the toolkit decodes
// each frame at its own size, whatever the screen says.
Verdict Gif(Window& f)
{
    const unsigned char* h = f.At(0, 13);
    if (!h)
        return {};
    Verdict screen = Sizes(Unsigned(h + 6, 2, true), Unsigned(h + 8, 2, true));
    if (screen.refused)
        return screen;
    uint64_t pos = 13;
    // Bit 7 announces a global colour table of 2^(n+1) entries of three bytes, n being the low
    // three bits: n = 7 gives 3 << 8 = 768 bytes, and the blocks start at 781.
    if (h[10] & 0x80)
        pos += 3ULL << ((h[10] & 7) + 1);
    unsigned long long allFrames = 0;
    // The sub-blocks that follow an extension or a frame, up to their terminator.
    const auto skipBlocks = [&f](uint64_t& at, uint64_t& steps) {
        for (; steps < kMaxWalkSteps; ++steps)
        {
            const unsigned char* len = f.At(at, 1);
            if (!len)
                return false;
            at += 1 + static_cast<uint64_t>(*len);
            if (*len == 0)
                return true;
        }
        return false;
    };
    // Shared by the block loop and skipBlocks, so that many short chains cost as much as one long
    // one.
    uint64_t steps = 0;
    while (steps < kMaxWalkSteps)
    {
        ++steps;
        const unsigned char* b = f.At(pos, 1);
        if (!b || *b == 0x3B)
            return {};
        if (*b == 0x21)
        {
            // The 0x21 byte and the extension's label; its sub-blocks follow.
            pos += 2;
            if (!skipBlocks(pos, steps))
                return steps < kMaxWalkSteps ? Verdict() : HiddenTooDeep("GIF");
            continue;
        }
        if (*b != 0x2C)
            return {};
        const unsigned char* d = f.At(pos, 10);
        if (!d)
            return {};
        const unsigned long long w = Unsigned(d + 5, 2, true), fh = Unsigned(d + 7, 2, true);
        if (!Within(w, fh))
            return TooLarge(w, fh);
        // Cannot overflow: the total so far and the new frame are each at most kMaxImagePixels.
        // Four frames of 4096x4096 reach the bound exactly, and any further pixel is refused.
        allFrames += w * fh;
        if (allFrames > kMaxImagePixels)
            return {true, "GIF frames of " + std::to_string(allFrames) + " pixels in all are too large"};
        pos += 10;
        // The frame's own colour table, sized like the global one, lies between its descriptor and
        // its data.
        if (d[9] & 0x80)
            pos += 3ULL << ((d[9] & 7) + 1);
        pos += 1;  // the LZW code size
        if (!skipBlocks(pos, steps))
            return steps < kMaxWalkSteps ? Verdict() : HiddenTooDeep("GIF");
    }
    return HiddenTooDeep("GIF");
}

// A BMP's info header (in a file after its file header, in an icon alone): 16-bit
// sizes in the old core header, else 32-bit signed ones (a negative height is a
// top-down image). An icon's image is twice its height (colours and mask).
Verdict Dib(const unsigned char* info, bool inIcon)
{
    unsigned long long w = 0, h = 0;
    if (Unsigned(info, 4, true) == 12)
    {
        w = Unsigned(info + 4, 2, true);
        h = Unsigned(info + 6, 2, true);
    }
    else
    {
        const auto width = static_cast<int32_t>(Unsigned(info + 4, 4, true));
        const auto height = static_cast<int32_t>(Unsigned(info + 8, 4, true));
        // Widened before the sign is turned, since -2147483648 has no positive counterpart in 32
        // bits. A height of -480 counts as 480.
        w = static_cast<unsigned long long>(width < 0 ? -static_cast<long long>(width) : width);
        h = static_cast<unsigned long long>(height < 0 ? -static_cast<long long>(height) : height);
    }
    // A 32x32 icon image states a height of 64.
    if (inIcon)
        h /= 2;
    return Sizes(w, h);
}

// `p` needs 24 bytes: signature 8, chunk length 4, "IHDR" 4, then width and height, both
// big-endian.
Verdict Png(const unsigned char* p)
{
    return Sizes(Unsigned(p + 16, 4, false), Unsigned(p + 20, 4, false));
}

bool IsPng(const unsigned char* p)
{
    return p[1] == 'P' && p[2] == 'N' && p[3] == 'G' && p[12] == 'I' && p[13] == 'H' && p[14] == 'D' && p[15] == 'R';
}

// Every image of an icon or cursor, at the offset its directory entry gives.
Verdict Icon(Window& f)
{
    const unsigned char* h = f.At(0, 6);
    // Taken before the loop, whose reads may move the window away from `h`. Check has already
    // fetched these 6 bytes, so `h` is not null.
    const unsigned long long count = Unsigned(h + 4, 2, true);
    for (unsigned long long i = 0; i < count; ++i)
    {
        const unsigned char* e = f.At(6 + 16 * i, 16);
        if (!e)
            return {};
        // The offset is read out of `e` before At runs, so a moving window does no harm. 24 bytes
        // are what Png needs; Dib uses fewer.
        const unsigned char* image = f.At(Unsigned(e + 12, 4, true), 24);
        if (!image)
            continue;
        const Verdict v = IsPng(image) ? Png(image) : Dib(image, true);
        if (v.refused)
            return v;
    }
    return {};
}

// The first signature that matches decides. `fileSize` is the size of the whole file, which may be
// more than the Window can see; only the PNM test uses it.
Verdict Check(Window& f, uint64_t fileSize)
{
    const unsigned char* head = f.At(0, 2);
    if (!head)
        return {};
    if (head[0] == 'P' && head[1] >= '1' && head[1] <= '6')
    {
        // 65536 is the most At can serve in one call, so the text header is looked for within that
        // many bytes.
        const size_t size = static_cast<size_t>(f.Size() < 65536 ? f.Size() : 65536);
        head = f.At(0, size);
        size_t pos = 2;
        unsigned long long w = 0, h = 0;
        if (!PnmNumber(head, size, pos, w) || !PnmNumber(head, size, pos, h))
            return {};
        if (!Within(w, h))  // both below 2^40 + 10
            return TooLarge(w, h);
        // Binary grey and colour maps hold one or three bytes per pixel; text maps more.
        const unsigned long long bytesPerPixel = head[1] == '6' ? 3 : (head[1] == '5' ? 1 : 0);
        // For 640x480, a P6 file needs 921600 bytes, a P5 file 307200, and the others at least one
        // bit per pixel, 38400. Within has bounded w * h, so the products cannot overflow.
        const unsigned long long needed = bytesPerPixel ? w * h * bytesPerPixel : (w * h + 7) / 8;
        if (needed > fileSize)
            return {true, "image " + std::to_string(w) + "x" + std::to_string(h) + " does not fit the file"};
        return {};
    }
    if (const unsigned char* p = f.At(0, 24); p && IsPng(p))
        return Png(p);
    if (head[0] == 'B' && head[1] == 'M')
    {
        // The info header follows a file header of 14 bytes.
        const unsigned char* info = f.At(14, 12);
        return info ? Dib(info, false) : Verdict();
    }
    if (const unsigned char* g = f.At(0, 4); g && g[0] == 'G' && g[1] == 'I' && g[2] == 'F' && g[3] == '8')
        return Gif(f);
    if (head[0] == 0xFF && head[1] == 0xD8)
        return Jpeg(f);
    if (const unsigned char* t = f.At(0, 4); t && ((t[0] == 'I' && t[1] == 'I') || (t[0] == 'M' && t[1] == 'M')))
    {
        const bool little = t[0] == 'I';
        const unsigned long long version = Unsigned(t + 2, 2, little);
        if (version == 42 || version == 43)
            return Tiff(f, little, version == 43);
    }
    // A count of zero is not taken as an icon: an uncompressed true-colour TGA may start with 00
    // 00 02 00 00 00 and must get through to the TGA test.
    if (const unsigned char* ico = f.At(0, 6);
        ico && ico[0] == 0 && ico[1] == 0 && (ico[2] == 1 || ico[2] == 2) && ico[3] == 0 && (ico[4] || ico[5]))
        return Icon(f);
    // PCX: a manufacturer byte of 10 and the image's corners.
    if (const unsigned char* pcx = f.At(0, 12); pcx && pcx[0] == 10 && pcx[1] <= 5 && pcx[2] <= 1)
    {
        const unsigned long long x0 = Unsigned(pcx + 4, 2, true), y0 = Unsigned(pcx + 6, 2, true);
        const unsigned long long x1 = Unsigned(pcx + 8, 2, true), y1 = Unsigned(pcx + 10, 2, true);
        // The corners are inclusive: 0 to 639 is 640 wide. Corners in the wrong order give no size
        // to judge.
        return x1 >= x0 && y1 >= y0 ? Sizes(x1 - x0 + 1, y1 - y0 + 1) : Verdict();
    }
    // TGA has no magic number: a header whose colour-map, image-type and pixel-depth
    // fields are all TGA's.
    if (const unsigned char* tga = f.At(0, 18); tga && tga[1] <= 1 &&
        (tga[2] == 1 || tga[2] == 2 || tga[2] == 3 || tga[2] == 9 || tga[2] == 10 || tga[2] == 11) &&
        (tga[16] == 8 || tga[16] == 15 || tga[16] == 16 || tga[16] == 24 || tga[16] == 32))
        return Sizes(Unsigned(tga + 12, 2, true), Unsigned(tga + 14, 2, true));
    return {};
}
// Uses the same signatures as Check for the formats both know, so a change to one test must be
// made in the other too. Each test asks for just the bytes it needs; in a shorter file it fails
// and the next is tried.
ImageKind Sniff(Window& f)
{
    const unsigned char* head = f.At(0, 2);
    if (!head)
        return ImageKind::Unknown;
    if (head[0] == 'P' && head[1] >= '1' && head[1] <= '7')
        return (head[1] == '2' || head[1] == '3' || head[1] == '5' || head[1] == '6') ? ImageKind::Pnm
                                                                                      : ImageKind::OtherPnm;
    if (head[0] == 0x01 && head[1] == 0xDA)
        return ImageKind::Sgi;
    if (const unsigned char* p = f.At(0, 24); p && IsPng(p))
        return ImageKind::Png;
    if (head[0] == 'B' && head[1] == 'M')
        return ImageKind::Bmp;
    if (const unsigned char* g = f.At(0, 4); g && g[0] == 'G' && g[1] == 'I' && g[2] == 'F' && g[3] == '8')
        return ImageKind::Gif;
    if (head[0] == 0xFF && head[1] == 0xD8)
        return ImageKind::Jpeg;
    if (const unsigned char* t = f.At(0, 4); t && ((t[0] == 'I' && t[1] == 'I') || (t[0] == 'M' && t[1] == 'M')))
    {
        const unsigned long long version = Unsigned(t + 2, 2, t[0] == 'I');
        if (version == 42 || version == 43)
            return ImageKind::Tiff;
    }
    // RIFF is a container shared with other kinds of file; the form type at byte 8 tells an
    // animated cursor.
    if (const unsigned char* r = f.At(0, 12); r && std::memcmp(r, "RIFF", 4) == 0 && std::memcmp(r + 8, "ACON", 4) == 0)
        return ImageKind::Ani;
    if (const unsigned char* r = f.At(0, 4); r && std::memcmp(r, "FORM", 4) == 0)
        return ImageKind::Iff;
    if (const unsigned char* x = f.At(0, 9); x && std::memcmp(x, "/* XPM */", 9) == 0)
        return ImageKind::Xpm;
    if (const unsigned char* ico = f.At(0, 6);
        ico && ico[0] == 0 && ico[1] == 0 && (ico[2] == 1 || ico[2] == 2) && ico[3] == 0 && (ico[4] || ico[5]))
        return ImageKind::Icon;
    if (const unsigned char* pcx = f.At(0, 12); pcx && pcx[0] == 10 && pcx[1] <= 5 && pcx[2] <= 1)
        return ImageKind::Pcx;
    if (const unsigned char* tga = f.At(0, 18); tga && tga[1] <= 1 &&
        (tga[2] == 1 || tga[2] == 2 || tga[2] == 3 || tga[2] == 9 || tga[2] == 10 || tga[2] == 11) &&
        (tga[16] == 8 || tga[16] == 15 || tga[16] == 16 || tga[16] == 24 || tga[16] == 32))
        return ImageKind::Tga;
    return ImageKind::Unknown;
}
}  // namespace

ImageKind SniffImageKind(ImageBytes& file)
{
    Window window(file);
    return Sniff(window);
}

ImageKind SniffImageKind(const unsigned char* data, size_t size)
{
    // `bytes` and the window over it live only for this call, and the result keeps no pointer into
    // `data`.
    MemoryBytes bytes(data, size);
    return SniffImageKind(bytes);
}

const char* ImageKindName(ImageKind kind)
{
    // Without a default label, compilers can warn when a new kind has no name here. The names are
    // string literals: the caller frees nothing.
    switch (kind)
    {
    case ImageKind::Png: return "PNG";
    case ImageKind::Jpeg: return "JPEG";
    case ImageKind::Bmp: return "BMP";
    case ImageKind::Tiff: return "TIFF";
    case ImageKind::Gif: return "GIF";
    case ImageKind::Pnm: return "PNM";
    case ImageKind::OtherPnm: return "PBM/PAM";
    case ImageKind::Tga: return "TGA";
    case ImageKind::Sgi: return "SGI";
    case ImageKind::Icon: return "ICO/CUR";
    case ImageKind::Ani: return "ANI";
    case ImageKind::Iff: return "IFF";
    case ImageKind::Xpm: return "XPM";
    case ImageKind::Pcx: return "PCX";
    case ImageKind::Unknown: break;
    }
    return "unknown";
}

bool ImageKindDecodable(ImageKind kind)
{
    switch (kind)
    {
    case ImageKind::Png:
    case ImageKind::Jpeg:
    case ImageKind::Bmp:
    case ImageKind::Tiff:
    case ImageKind::Gif:
    case ImageKind::Pnm:
    case ImageKind::Tga:
    case ImageKind::Sgi:
    case ImageKind::Icon:
        return true;
    // A kind added to the enum stays refused until it is listed above.
    default:
        return false;
    }
}

bool ImageHeaderAcceptable(ImageBytes& file, std::string* why)
{
    Window window(file);
    const Verdict v = Check(window, file.Size());
    // `why` may be null, and it is left untouched when the image is accepted.
    if (v.refused && why)
        *why = v.why;
    return !v.refused;
}

bool ImageHeaderAcceptable(const unsigned char* data, size_t size, uint64_t fileSize, std::string* why)
{
    MemoryBytes bytes(data, size);
    // The walks end at `size`, the bytes at hand, while a PNM's pixels are measured against
    // `fileSize`; passing `size` for both would refuse a large PNM of which only the start was
    // loaded.
    Window window(bytes);
    const Verdict v = Check(window, fileSize);
    if (v.refused && why)
        *why = v.why;
    return !v.refused;
}
