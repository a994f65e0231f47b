#include "GLCanvas/sgi_image.h"

#include <wx/crt.h>
#include <wx/filefn.h>

#include <cstdio>
#include <algorithm>
#include <new>

namespace {

std::uint16_t Swap16(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }

std::uint32_t Swap32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// 16-bit field stored in the machine's (little-endian) order.
std::uint16_t Machine16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Machine32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

void Report(std::FILE* stream, const wxString& path, const wxString& why)
{
    std::fprintf(stream, "Error reading SGI image %s: %s\n", static_cast<const char*>(path.utf8_str()),
                 static_cast<const char*>(why.utf8_str()));
    std::fflush(stream);
}

} // namespace

SgiImageReader::~SgiImageReader() { Close(); }

void SgiImageReader::Close()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    rowStart_.clear();
    rowLength_.clear();
    work_.clear();
}

bool SgiImageReader::Fail(const wxString& why)
{
    error_ = why;
    Close();
    return false;
}

bool SgiImageReader::Open(const wxString& path)
{
    Close();
    error_.clear();
    file_ = wxFopen(path, "rb");
    if (!file_)
        return Fail("Cant open raw file!");
    if (std::fseek(file_, 0, SEEK_END) != 0 || (fileSize_ = std::ftell(file_)) < 0 ||
        std::fseek(file_, 0, SEEK_SET) != 0)
        return Fail("cannot size the file");
    if (fileSize_ < kSgiHeaderSize)
        return Fail(wxString::Format("file of %ld bytes is shorter than the 512-byte header",
                                     fileSize_));

    unsigned char h[12];
    if (std::fread(h, 1, sizeof h, file_) != sizeof h)
        return Fail("cannot read the header");
    magic_ = Machine16(h);
    // The standard file is big-endian (bytes 01 DA); a file written in the
    // machine's order reads as 474 directly.
    swapped_ = magic_ == Swap16(kSgiMagic);
    if (!swapped_ && magic_ != kSgiMagic)
        return Fail(wxString::Format("bad magic number 0x%04X at offset 0 (474 expected)", magic_));
    auto field = [&](int offset) {
        const std::uint16_t v = Machine16(h + offset);
        return swapped_ ? Swap16(v) : v;
    };
    // Storage and bytes per channel are single bytes; `type` keeps them as one value.
    storage_ = h[2];
    type_ = storage_ * 256 + h[3];
    dimension_ = field(4);
    xsize_ = field(6);
    ysize_ = field(8);
    zsize_ = field(10);
    if (storage_ > 1)
        return Fail(wxString::Format("unknown storage %d at offset 2", storage_));
    if (xsize_ == 0 || ysize_ == 0 || zsize_ == 0)
        return Fail(wxString::Format("empty image %d x %d x %d", xsize_, ysize_, zsize_));
    const std::uint64_t pixels = std::uint64_t(xsize_) * std::uint64_t(ysize_);
    if (pixels > kSgiMaxPixels)
        return Fail(wxString::Format("image %d x %d is too large", xsize_, ysize_));

    const std::uint64_t rows = std::uint64_t(ysize_) * std::uint64_t(zsize_);
    if (storage_ == 0)
    {
        const std::uint64_t need = kSgiHeaderSize + rows * std::uint64_t(xsize_);
        if (need > std::uint64_t(fileSize_))
            return Fail(wxString::Format("verbatim data needs %llu bytes, the file has %ld",
                                         static_cast<unsigned long long>(need), fileSize_));
        return true;
    }

    const std::uint64_t tablesEnd = kSgiHeaderSize + 2 * rows * 4;
    if (tablesEnd > std::uint64_t(fileSize_))
        return Fail(wxString::Format("row tables need %llu bytes, the file has %ld",
                                     static_cast<unsigned long long>(tablesEnd), fileSize_));
    try
    {
        rowStart_.resize(rows);
        rowLength_.resize(rows);
        std::vector<unsigned char> raw(rows * 4);
        if (std::fseek(file_, kSgiHeaderSize, SEEK_SET) != 0)
            return Fail("cannot seek to the row tables");
        for (std::vector<std::uint32_t>* table : {&rowStart_, &rowLength_})
        {
            if (std::fread(raw.data(), 1, raw.size(), file_) != raw.size())
                return Fail("cannot read the row tables");
            for (std::uint64_t i = 0; i < rows; ++i)
            {
                const std::uint32_t v = Machine32(raw.data() + 4 * i);
                (*table)[i] = swapped_ ? Swap32(v) : v;
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        return Fail("Out of memory!");
    }
    std::uint32_t longest = 0;
    for (std::uint64_t i = 0; i < rows; ++i)
    {
        const std::uint64_t end = std::uint64_t(rowStart_[i]) + rowLength_[i];
        if (rowStart_[i] < kSgiHeaderSize || end > std::uint64_t(fileSize_))
            return Fail(wxString::Format("row %llu (offset %u, %u bytes) lies outside the row data",
                                         static_cast<unsigned long long>(i), rowStart_[i],
                                         rowLength_[i]));
        longest = std::max(longest, rowLength_[i]);
    }
    try
    {
        work_.resize(longest);
    }
    catch (const std::bad_alloc&)
    {
        return Fail("Out of memory!");
    }
    return true;
}

bool SgiImageReader::ReadRow(int y, int z, unsigned char* out)
{
    if (!file_ || y < 0 || y >= ysize_ || z < 0 || z >= zsize_)
        return Fail(wxString::Format("row %d of channel %d does not exist", y, z));
    const std::uint64_t index = std::uint64_t(y) + std::uint64_t(z) * std::uint64_t(ysize_);
    if (storage_ == 0)
    {
        const long offset = static_cast<long>(kSgiHeaderSize + index * std::uint64_t(xsize_));
        if (std::fseek(file_, offset, SEEK_SET) != 0 ||
            std::fread(out, 1, std::size_t(xsize_), file_) != std::size_t(xsize_))
            return Fail(wxString::Format("cannot read row %d of channel %d at offset %ld", y, z,
                                         offset));
        return true;
    }

    const std::uint32_t start = rowStart_[index];
    const std::size_t length = rowLength_[index];
    if (std::fseek(file_, long(start), SEEK_SET) != 0 ||
        std::fread(work_.data(), 1, length, file_) != length)
        return Fail(wxString::Format("cannot read row %d of channel %d at offset %u", y, z, start));

    // Decoding reads only the bytes of this row and writes only xsize bytes.
    const unsigned char* in = work_.data();
    const unsigned char* inEnd = in + length;
    int written = 0;
    while (written < xsize_)
    {
        if (in >= inEnd)
            break;
        const unsigned char b = *in++;
        const int count = b & 0x7F;
        if (count == 0)
            break;
        if (count > xsize_ - written)
            return Fail(wxString::Format("run of %d pixels overflows row %d of channel %d", count, y,
                                         z));
        if (b & 0x80)
        {
            if (inEnd - in < count)
                return Fail(wxString::Format("literal run past the end of row %d of channel %d", y,
                                             z));
            for (int k = 0; k < count; ++k)
                out[written++] = *in++;
        }
        else
        {
            if (in >= inEnd)
                return Fail(wxString::Format("repeat run past the end of row %d of channel %d", y,
                                             z));
            const unsigned char v = *in++;
            for (int k = 0; k < count; ++k)
                out[written++] = v;
        }
    }
    if (written < xsize_)
        return Fail(wxString::Format("row %d of channel %d holds %d of %d pixels", y, z, written,
                                     xsize_));
    return true;
}

std::optional<SgiImage> ReadSgiRgbImage(const wxString& path, wxString* error)
{
    SgiImageReader reader;
    auto fail = [&](const wxString& why) -> std::optional<SgiImage> {
        if (why == "Out of memory!" || why == "Cant open raw file!")
        {
            std::printf("%s\n", static_cast<const char*>(why.utf8_str()));
            std::fflush(stdout);
        }
        else
            Report(stdout, path, why);
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!reader.Open(path))
        return fail(reader.GetError());
    SgiImage image;
    const int w = reader.GetWidth(), h = reader.GetHeight(), zs = reader.GetChannels();
    std::vector<unsigned char> r, g, b;
    try
    {
        image.pixels.resize(std::size_t(w) * std::size_t(h) * 3);
        r.resize(std::size_t(w));
        g.resize(std::size_t(w));
        b.resize(std::size_t(w));
    }
    catch (const std::bad_alloc&)
    {
        return fail("Out of memory!");
    }
    const int greenChannel = zs >= 2 ? 1 : 0;
    const int blueChannel = zs >= 3 ? 2 : 0;
    for (int y = 0; y < h; ++y)
    {
        if (!reader.ReadRow(y, 0, r.data()) || !reader.ReadRow(y, greenChannel, g.data()) ||
            !reader.ReadRow(y, blueChannel, b.data()))
            return fail(reader.GetError());
        unsigned char* p = image.pixels.data() + std::size_t(y) * std::size_t(w) * 3;
        for (int x = 0; x < w; ++x)
        {
            *p++ = r[x];
            *p++ = g[x];
            *p++ = b[x];
        }
    }
    image.width = w;
    image.height = h;
    image.components = 3;
    return image;
}

std::optional<SgiImage> ReadSgiBwImage(const wxString& path, wxString* error)
{
    SgiImageReader reader;
    auto fail = [&](const wxString& why) -> std::optional<SgiImage> {
        if (why == "Cant open raw file!")
            std::fprintf(stderr, "file not found %s\n", static_cast<const char*>(path.utf8_str()));
        else if (why == "Out of memory!")
            std::fprintf(stderr, "Out of memory!\n");
        else
            Report(stderr, path, why);
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!reader.Open(path))
        return fail(reader.GetError());
    if (reader.GetChannels() != 1)
        return fail(wxString::Format("%d channels where a BW image has 1", reader.GetChannels()));
    SgiImage image;
    const int w = reader.GetWidth(), h = reader.GetHeight();
    try
    {
        image.pixels.resize(std::size_t(w) * std::size_t(h));
    }
    catch (const std::bad_alloc&)
    {
        return fail("Out of memory!");
    }
    for (int y = 0; y < h; ++y)
        if (!reader.ReadRow(y, 0, image.pixels.data() + std::size_t(y) * std::size_t(w)))
            return fail(reader.GetError());
    image.width = w;
    image.height = h;
    image.components = 1;
    return image;
}
