// Readers of SGI image files (extensions RGB and BW), the texture images that
// the toolkit's image loader does not read. Files are untrusted: the header is
// checked (magic 474 in either byte order, storage 0 verbatim or 1 run-length,
// non-zero sizes) and every row is bounded by the bytes actually in the file, so
// a malformed file is refused with a message instead of being read past its end.
// Rows stay in file order (bottom row first), the order OpenGL expects.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

constexpr std::uint16_t kSgiMagic = 474;
constexpr long kSgiHeaderSize = 512;
// Largest image accepted (pixels): bounds the allocation a small run-length file
// could otherwise ask for by sharing its rows.
constexpr std::uint64_t kSgiMaxPixels = 1ull << 26;

// A decoded image: width x height pixels of `components` bytes each, rows in
// file order.
struct SgiImage
{
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<unsigned char> pixels;
};

// One open SGI file.
class SgiImageReader
{
public:
    SgiImageReader() = default;
    ~SgiImageReader();
    SgiImageReader(const SgiImageReader&) = delete;
    SgiImageReader& operator=(const SgiImageReader&) = delete;

    // Opens and checks the file; false with the reason in GetError().
    bool Open(const wxString& path);
    void Close();
    // Row y of channel z (xsize bytes) into out; false with GetError() set.
    bool ReadRow(int y, int z, unsigned char* out);

    int GetWidth() const { return xsize_; }
    int GetHeight() const { return ysize_; }
    int GetChannels() const { return zsize_; }
    bool IsRunLength() const { return storage_ == 1; }
    // Whether the header was stored big-endian (the standard order).
    bool IsSwapped() const { return swapped_; }
    const wxString& GetError() const { return error_; }

private:
    bool Fail(const wxString& why);

    std::FILE* file_ = nullptr;
    long fileSize_ = 0;
    std::uint16_t magic_ = 0;
    int type_ = 0;  // storage x 256 + bytes per channel
    int storage_ = 0;
    int dimension_ = 0;
    int xsize_ = 0, ysize_ = 0, zsize_ = 0;
    bool swapped_ = false;
    std::vector<std::uint32_t> rowStart_, rowLength_;
    std::vector<unsigned char> work_;
    wxString error_;
};

// Three bytes (red, green, blue) per pixel: a one-channel file gives grey, a
// two-channel file red and blue from channel 0 and green from channel 1.
// Messages of failures go to standard output; `error` gets the reason too.
std::optional<SgiImage> ReadSgiRgbImage(const wxString& path, wxString* error = nullptr);
// Luminance bytes of a one-channel file; any other channel count fails.
// Messages of failures go to standard error.
std::optional<SgiImage> ReadSgiBwImage(const wxString& path, wxString* error = nullptr);
