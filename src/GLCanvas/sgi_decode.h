// The SGI image decoder over bytes in memory, free of toolkit types so that it
// also builds alone for fuzzing (the file layer is GLCanvas/sgi_image.h). The
// header is checked (magic 474 in either byte order, storage 0 verbatim or 1
// run-length, non-zero sizes) and every row is bounded by the bytes present.
// Rows stay in file order (bottom row first), the order OpenGL expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// One SGI image in memory; the bytes must outlive the decoder.
class SgiDecoder
{
public:
    // Checks the header and the row tables; false with the reason in Error().
    bool Open(const unsigned char* data, std::size_t size);
    // Row y of channel z (width bytes) into out; false with Error() set.
    bool ReadRow(int y, int z, unsigned char* out);

    int GetWidth() const { return xsize_; }
    int GetHeight() const { return ysize_; }
    int GetChannels() const { return zsize_; }
    bool IsRunLength() const { return storage_ == 1; }
    // Whether the header was stored big-endian (the standard order).
    bool IsSwapped() const { return swapped_; }
    const std::string& Error() const { return error_; }

private:
    bool Fail(const std::string& why);

    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    int storage_ = 0;
    int xsize_ = 0, ysize_ = 0, zsize_ = 0;
    bool swapped_ = false;
    std::vector<std::uint32_t> rowStart_, rowLength_;
    std::string error_;
};

// Three bytes (red, green, blue) per pixel: a one-channel image gives grey, a
// two-channel image red and blue from channel 0 and green from channel 1.
bool DecodeSgiRgb(const unsigned char* data, std::size_t size, SgiImage& out, std::string& error);
// Luminance bytes of a one-channel image; any other channel count fails.
bool DecodeSgiBw(const unsigned char* data, std::size_t size, SgiImage& out, std::string& error);
