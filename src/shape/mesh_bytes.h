// Little-endian byte helpers and locale-free number tokens shared by the mesh
// writers and readers. No toolkit types: the binary readers that use them also
// build on their own for fuzzing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A face as the readers store it: its corner count, then up to four indices.
constexpr int kMaxFaceVertices = 4;
constexpr int kFaceRecord = 5;

namespace mesh_bytes
{
// The inline face text's rules, kept here for the one-cursor reader and the reader in
// pieces alike: a face's corner count and each of its vertex indices.
inline bool FaceCornersOk(int n, int maxCorners) { return n >= 0 && n <= maxCorners; }
inline bool VertexIndexOk(int v, int vertexCount) { return v >= 0 && v < vertexCount; }
inline void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutI32(std::string& out, int32_t v) { PutU32(out, static_cast<uint32_t>(v)); }
inline void PutU16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
inline void PutF32(std::string& out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    PutU32(out, v);
}

inline uint32_t GetU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t GetI32(const unsigned char* p) { return static_cast<int32_t>(GetU32(p)); }
inline uint16_t GetU16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline float GetF32(const unsigned char* p)
{
    const uint32_t v = GetU32(p);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// A whole token as a finite double: '.' or ',' as decimal mark, whatever the locale.
bool ParseDouble(std::string_view token, double& out);
// A whole token as a base-10 int (optional sign).
bool ParseInt(std::string_view token, int& out);
// A word of a text number stream, read like the C library's strtod: the longest
// leading number, 0 when the word does not begin with one ('.' or ',' as mark).
// A word that spells a number that is not finite ("nan", "inf", a number beyond
// the double range) also reads 0, and sets *notFinite when given.
double LeadingDouble(std::string_view word, bool* notFinite = nullptr);
// Likewise for integers: the leading base-10 integer, clamped to the int range; 0 without one.
long long LeadingInt(std::string_view word);

// Splits a text at blanks and control characters.
class TokenCursor
{
public:
    explicit TokenCursor(std::string_view text) : m_text(text) {}
    // False at the end of the text.
    bool Next(std::string_view& token);
    // Takes the next token when it is a number ReadQuickDecimal reads whole, or an int of
    // at most nine digits, as ParseDouble and ParseInt would read it; false leaves it for Next.
    bool NextQuick(double& value);
    bool NextQuick(int& value);
    size_t Remaining() const { return m_text.size() - m_pos; }
    // Passes over the rest of the current line.
    void SkipLine();
    // The line the cursor stands on, from 1.
    int Line() const { return m_line; }

private:
    void SkipSeparators();

    std::string_view m_text;
    size_t m_pos = 0;
    int m_line = 1;
};
}
