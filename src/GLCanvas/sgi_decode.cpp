/*
 * Decodes SGI images held in memory into interleaved pixels. Open checks the header and, for
 * run-length files, every entry of the row tables, so that ReadRow can go straight to a row's
 * bytes. The file stores each channel as a separate plane; DecodeOpened reads one row from each
 * wanted channel and weaves them into pixels. DecodeSgiRgb and DecodeSgiBw differ only in the
 * channels they ask for. Failures travel as text through Fail and Error into the caller's `error`,
 * with the output image left empty.
 */
#include "GLCanvas/sgi_decode.h"

#include <algorithm>
#include <new>

namespace
{
std::uint16_t Swap16(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }

// Reverses the four bytes: 0x11223344 becomes 0x44332211.
std::uint32_t Swap32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Fields stored in the machine's (little-endian) order.
std::uint16_t Machine16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t Machine32(const unsigned char* p)
{
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

std::string Num(std::uint64_t v) { return std::to_string(v); }
}

bool SgiDecoder::Fail(const std::string& why)
{
    // Dropping data_ makes later ReadRow calls fail until Open succeeds again, so one bad row ends
    // the use of this image.
    error_ = why;
    rowStart_.clear();
    rowLength_.clear();
    data_ = nullptr;
    return false;
}

bool SgiDecoder::Open(const unsigned char* data, std::size_t size)
{
    data_ = data;
    size_ = size;
    error_.clear();
    if (size < std::size_t(kSgiHeaderSize))
        return Fail("file of " + Num(size) + " bytes is shorter than the 512-byte header");
    const unsigned char* h = data;
    const std::uint16_t magic = Machine16(h);
    // The standard file is big-endian (bytes 01 DA); a file written in the
    // machine's order reads as 474 directly.
    swapped_ = magic == Swap16(kSgiMagic);
    // 474 is 0x01DA, so the standard bytes 01 DA read in machine order as 0xDA01, which is the
    // swapped value compared above.
    if (!swapped_ && magic != kSgiMagic)
    {
        char hex[8];
        static const char digits[] = "0123456789ABCDEF";
        // Takes the highest four bits first (shifts 12, 8, 4, 0). The number is shown as read in
        // machine order, so bytes 12 34 print as 3412.
        for (int i = 0; i < 4; ++i)
            hex[i] = digits[(magic >> (12 - 4 * i)) & 0xF];
        hex[4] = '\0';
        return Fail(std::string("bad magic number 0x") + hex + " at offset 0 (474 expected)");
    }
    // The two-byte header fields share the byte order found from the magic number.
    auto field = [&](int offset) {
        const std::uint16_t v = Machine16(h + offset);
        return swapped_ ? Swap16(v) : v;
    };
    storage_ = h[2];
    xsize_ = field(6);
    ysize_ = field(8);
    zsize_ = field(10);
    if (storage_ > 1)
        return Fail("unknown storage " + Num(storage_) + " at offset 2");
    if (xsize_ == 0 || ysize_ == 0 || zsize_ == 0)
        return Fail("empty image " + Num(xsize_) + " x " + Num(ysize_) + " x " + Num(zsize_));
    // Two 16-bit sides can multiply to almost 2^32, too much for an int, hence the 64-bit product.
    const std::uint64_t pixels = std::uint64_t(xsize_) * std::uint64_t(ysize_);
    if (pixels > kSgiMaxPixels)
        return Fail("image " + Num(xsize_) + " x " + Num(ysize_) + " is too large");

    const std::uint64_t rows = std::uint64_t(ysize_) * std::uint64_t(zsize_);
    if (storage_ == 0)
    {
        // One byte per pixel and channel: 64 x 64 with 3 channels has 192 rows and needs 512 + 192
        // * 64 = 12800 bytes. Extra bytes at the end are accepted.
        const std::uint64_t need = kSgiHeaderSize + rows * std::uint64_t(xsize_);
        if (need > size)
            return Fail("verbatim data needs " + Num(need) + " bytes, the file has " + Num(size));
        return true;
    }

    // Two tables of 4-byte entries follow the header: 192 rows take 1536 bytes, so the tables end
    // at 2048. Checking this before the resize keeps the table allocation within what the file
    // really holds.
    const std::uint64_t tablesEnd = kSgiHeaderSize + 2 * rows * 4;
    if (tablesEnd > size)
        return Fail("row tables need " + Num(tablesEnd) + " bytes, the file has " + Num(size));
    try
    {
        rowStart_.resize(rows);
        rowLength_.resize(rows);
    }
    catch (const std::bad_alloc&)
    {
        return Fail("Out of memory!");
    }
    const unsigned char* table = data + kSgiHeaderSize;
    // The table of all row offsets comes first, then the table of all row lengths; `table` steps
    // over one to reach the other.
    for (std::vector<std::uint32_t>* t : {&rowStart_, &rowLength_})
    {
        for (std::uint64_t i = 0; i < rows; ++i)
        {
            const std::uint32_t v = Machine32(table + 4 * i);
            (*t)[i] = swapped_ ? Swap32(v) : v;
        }
        table += 4 * rows;
    }
    for (std::uint64_t i = 0; i < rows; ++i)
    {
        // Added in 64 bits, because two large 32-bit values would wrap round and pass the test.
        // ReadRow relies on this check and does not repeat it.
        const std::uint64_t end = std::uint64_t(rowStart_[i]) + rowLength_[i];
        if (rowStart_[i] < std::uint64_t(kSgiHeaderSize) || end > size)
            return Fail("row " + Num(i) + " (offset " + Num(rowStart_[i]) + ", " + Num(rowLength_[i]) +
                        " bytes) lies outside the row data");
    }
    return true;
}

bool SgiDecoder::ReadRow(int y, int z, unsigned char* out)
{
    if (!data_ || y < 0 || y >= ysize_ || z < 0 || z >= zsize_)
        return Fail("row " + Num(y) + " of channel " + Num(z) + " does not exist");
    // Rows are numbered through channel 0 first, then channel 1 and so on: row 2 of channel 1 in
    // an image 64 high is number 66.
    const std::uint64_t index = std::uint64_t(y) + std::uint64_t(z) * std::uint64_t(ysize_);
    if (storage_ == 0)
    {
        const std::uint64_t offset = kSgiHeaderSize + index * std::uint64_t(xsize_);
        std::copy(data_ + offset, data_ + offset + std::size_t(xsize_), out);
        return true;
    }

    // Decoding reads only the bytes of this row and writes only xsize bytes.
    const unsigned char* in = data_ + rowStart_[index];
    const unsigned char* inEnd = in + rowLength_[index];
    int written = 0;
    const std::string where = " row " + Num(y) + " of channel " + Num(z);
    while (written < xsize_)
    {
        // Running out of bytes, like the zero count below, only ends the loop; the check after it
        // decides whether the row is complete.
        if (in >= inEnd)
            break;
        const unsigned char b = *in++;
        const int count = b & 0x7F;
        if (count == 0)
            break;
        // Tested before anything is written, since `out` has room for xsize_ bytes only.
        if (count > xsize_ - written)
            return Fail("run of " + Num(count) + " pixels overflows" + where);
        // The high bit selects the kind of run: 0x83 copies the next 3 bytes as they are, while
        // 0x05 followed by 0x20 writes 0x20 five times.
        if (b & 0x80)
        {
            if (inEnd - in < count)
                return Fail("literal run past the end of" + where);
            for (int k = 0; k < count; ++k)
                out[written++] = *in++;
        }
        else
        {
            if (in >= inEnd)
                return Fail("repeat run past the end of" + where);
            const unsigned char v = *in++;
            for (int k = 0; k < count; ++k)
                out[written++] = v;
        }
    }
    // substr(1) drops the leading space that `where` carries for the other messages.
    if (written < xsize_)
        return Fail(where.substr(1) + " holds " + Num(written) + " of " + Num(xsize_) + " pixels");
    return true;
}

namespace
{
// `out` emptied and the reader opened on the bytes; false with the reader's error.
bool OpenPicture(SgiDecoder& reader, const unsigned char* data, std::size_t size, SgiImage& out, std::string& error)
{
    out = SgiImage();
    if (reader.Open(data, size))
        return true;
    error = reader.Error();
    return false;
}

// The picture the reader opened as `components` bytes a pixel, component c from the file's
// channel channels[c], row by row.
bool DecodeOpened(SgiDecoder& reader, int components, const int* channels, SgiImage& out, std::string& error)
{
    const int w = reader.GetWidth(), h = reader.GetHeight();
    SgiImage image;
    // One row buffer per component, reused for each y, so only a single row per channel is held
    // beside the finished picture.
    std::vector<std::vector<unsigned char>> rows(static_cast<std::size_t>(components));
    try
    {
        image.pixels.resize(std::size_t(w) * std::size_t(h) * std::size_t(components));
        for (std::vector<unsigned char>& row : rows)
            row.resize(std::size_t(w));
    }
    catch (const std::bad_alloc&)
    {
        error = "Out of memory!";
        return false;
    }
    for (int y = 0; y < h; ++y)
    {
        // A channel listed more than once is decoded once for each listing.
        for (int c = 0; c < components; ++c)
            if (!reader.ReadRow(y, channels[c], rows[std::size_t(c)].data()))
            {
                error = reader.Error();
                return false;
            }
        unsigned char* p = image.pixels.data() + std::size_t(y) * std::size_t(w) * std::size_t(components);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < components; ++c)
                *p++ = rows[std::size_t(c)][std::size_t(x)];
    }
    image.width = w;
    image.height = h;
    image.components = components;
    // Handed over only when complete, so a failure halfway leaves `out` as OpenPicture emptied it.
    out = std::move(image);
    return true;
}
}

bool DecodeSgiRgb(const unsigned char* data, std::size_t size, SgiImage& out, std::string& error)
{
    SgiDecoder reader;
    if (!OpenPicture(reader, data, size, out, error))
        return false;
    // A picture of fewer channels gives its first channel for the missing ones.
    const int zs = reader.GetChannels();
    // Two channels give {0, 1, 0}; with four, the list is {0, 1, 2} and the fourth is never read.
    const int channels[3] = {0, zs >= 2 ? 1 : 0, zs >= 3 ? 2 : 0};
    return DecodeOpened(reader, 3, channels, out, error);
}

bool DecodeSgiBw(const unsigned char* data, std::size_t size, SgiImage& out, std::string& error)
{
    SgiDecoder reader;
    if (!OpenPicture(reader, data, size, out, error))
        return false;
    if (reader.GetChannels() != 1)
    {
        error = Num(reader.GetChannels()) + " channels where a BW image has 1";
        return false;
    }
    const int channel = 0;
    return DecodeOpened(reader, 1, &channel, out, error);
}
