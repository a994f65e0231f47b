// The look at an image file's declared sizes behind ImageFileSizeAcceptable, free of
// toolkit types so that it also builds alone for fuzzing: PNM sizes must fit the
// file; the sizes of PNG, PNM, BMP, GIF, JPEG, TIFF, TGA, PCX and ICO/CUR images stay
// within kMaxImagePixels. Each size is read where its format puts it, not only in a
// first block: a JPEG's frame header after any number of segments, every TIFF
// directory, every GIF frame, every image of an icon. Decoding is the toolkit's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr unsigned long long kMaxImagePixels = 8192ULL * 8192ULL;

// Random access to an image file's bytes.
class ImageBytes
{
public:
    virtual ~ImageBytes() = default;
    virtual uint64_t Size() const = 0;
    // Copies up to n bytes at `offset` into out; the number copied.
    virtual size_t Read(uint64_t offset, unsigned char* out, size_t n) = 0;
};

// False with the reason (without the file's name) when a size the file declares
// cannot be decoded safely.
bool ImageHeaderAcceptable(ImageBytes& file, std::string* why);
// The same over bytes in memory: the file's first `size` bytes of `fileSize`.
bool ImageHeaderAcceptable(const unsigned char* data, size_t size, uint64_t fileSize, std::string* why);

// What an image file is, taken from its first bytes, never from its name: a file
// named .bmp may hold any kind.
enum class ImageKind
{
    Unknown,
    Png,
    Jpeg,
    Bmp,
    Tiff,
    Gif,
    Pnm,       // grey or colour any-map (P2, P3, P5, P6): decoded by our own reader
    OtherPnm,  // bitmap or arbitrary any-map (P1, P4, P7)
    Tga,
    Sgi,
    Icon,      // ICO or CUR
    Ani,
    Iff,
    Xpm,
    Pcx
};
ImageKind SniffImageKind(ImageBytes& file);
ImageKind SniffImageKind(const unsigned char* data, size_t size);
const char* ImageKindName(ImageKind kind);
// The kinds whose every declared size ImageHeaderAcceptable checks and whose decoders
// are then handed the file (an icon's first image only). The toolkit's decoders of
// the other kinds trust their files' counts, so those are refused.
bool ImageKindDecodable(ImageKind kind);
