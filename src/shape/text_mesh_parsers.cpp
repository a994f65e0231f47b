#include "shape/text_mesh_parsers.h"

#include "shape/mesh_bytes.h"

#include <algorithm>
#include <cmath>
#include <string_view>

using namespace mesh_bytes;

namespace
{

// The words after the first line, each with the line it stands on.
class TextWords
{
public:
    explicit TextWords(const std::string& text) : m_text(text)
    {
        // A UTF-8 byte-order mark is not part of the first line.
        if (m_text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            m_pos = 3;
    }

    std::string FirstLine()
    {
        const size_t end = m_text.find('\n', m_pos);
        std::string line = m_text.substr(m_pos, end == std::string::npos ? std::string::npos : end - m_pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_pos = end == std::string::npos ? m_text.size() : end + 1;
        m_line = 2;
        return line;
    }

    // False at the end of the text.
    bool Next(std::string_view& word)
    {
        while (m_pos < m_text.size() && static_cast<unsigned char>(m_text[m_pos]) <= ' ')
        {
            if (m_text[m_pos] == '\n')
                ++m_line;
            ++m_pos;
        }
        if (m_pos >= m_text.size())
            return false;
        const size_t start = m_pos;
        while (m_pos < m_text.size() && static_cast<unsigned char>(m_text[m_pos]) > ' ')
            ++m_pos;
        word = std::string_view(m_text).substr(start, m_pos - start);
        return true;
    }

    // Missing numbers at the end read as 0.
    double Double(bool* notFinite = nullptr)
    {
        std::string_view w;
        return Next(w) ? LeadingDouble(w, notFinite) : 0.0;
    }
    long long Int()
    {
        std::string_view w;
        return Next(w) ? LeadingInt(w) : 0;
    }

    // The number of words from here on (counted once, without moving).
    size_t RemainingWords() const
    {
        size_t count = 0;
        bool inWord = false;
        for (size_t i = m_pos; i < m_text.size(); ++i)
        {
            const bool sep = static_cast<unsigned char>(m_text[i]) <= ' ';
            if (!sep && !inWord)
                ++count;
            inWord = !sep;
        }
        return count;
    }

    int Line() const { return m_line; }

private:
    const std::string& m_text;
    size_t m_pos = 0;
    int m_line = 1;
};

bool SameNoCase(const std::string& a, const char* b)
{
    const size_t n = std::char_traits<char>::length(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// nv vertices times the scale; false, with the mesh emptied, at a coordinate that is
// not finite as a float (spelt so, or made so by its size or the scale).
bool ReadVertices(TextWords& words, long long nv, double scale, TextMesh& out)
{
    out.vertices.assign(static_cast<size_t>(nv) * 3, 0.0f);
    for (float& v : out.vertices)
    {
        bool notFinite = false;
        v = static_cast<float>(words.Double(&notFinite) * scale);
        if (notFinite || !std::isfinite(v))
        {
            out = TextMesh();
            return false;
        }
    }
    return true;
}

// Faces of n then n indices; `base` is subtracted from each index read.
TextMeshResult ReadFaces(TextWords& words, long long nv, long long nf, int base, TextMesh& out)
{
    out.faces.assign(static_cast<size_t>(nf) * kFaceRecord, 0);
    bool triangles = true;
    for (long long f = 0; f < nf; ++f)
    {
        const long long n = words.Int();
        triangles = triangles && n == 3;
        int* rec = &out.faces[static_cast<size_t>(f) * kFaceRecord];
        rec[0] = static_cast<int>(std::min<long long>(n, kMaxFaceVertices));
        for (long long k = 0; k < n; ++k)
        {
            const int line = words.Line();
            std::string_view w;
            if (!words.Next(w))
                break;  // missing indices read as 0
            const long long index = LeadingInt(w) - base;
            if (index < 0 || index >= nv)
            {
                out = TextMesh();
                return {TextMeshStatus::kFaceIndex, line};
            }
            if (k < kMaxFaceVertices)
                rec[1 + k] = static_cast<int>(index);
        }
    }
    out.allTriangles = triangles;
    return {};
}
}

TextMeshResult ParseTvpText(const std::string& text, TextMesh& out)
{
    out = TextMesh();
    TextWords words(text);
    if (!SameNoCase(words.FirstLine(), "#vertex and triangle/quad text file"))
        return {TextMeshStatus::kWrongHeader, 1};
    const long long nv = words.Int();
    const long long nf = words.Int();
    if (nv == 0 || nf == 0)
        return {TextMeshStatus::kNoMesh, words.Line()};
    // A negative count read as unsigned is as large as no file can hold; counts
    // must fit the words present before anything is allocated for them.
    if (nv < 0 || nf < 0 || 3ULL * nv + nf > words.RemainingWords())
        return {TextMeshStatus::kCountsTooLarge, words.Line()};
    if (!ReadVertices(words, nv, 1.0, out))
        return {TextMeshStatus::kNotFinite, words.Line()};
    return ReadFaces(words, nv, nf, 0, out);
}

TextMeshResult ParseShlText(const std::string& text, TextMesh& out)
{
    out = TextMesh();
    TextWords words(text);
    if (!SameNoCase(words.FirstLine(), "Version: 2"))
        return {TextMeshStatus::kWrongHeader, 1};
    const long long nv = words.Int();
    const long long nf = words.Int();
    words.Int();  // the normals that follow the faces are not used
    const double s = words.Double();
    if (nv < 1 || nf < 1 || s == 0.0)
        return {TextMeshStatus::kNoMesh, words.Line()};
    if (3ULL * nv + nf > words.RemainingWords())
        return {TextMeshStatus::kCountsTooLarge, words.Line()};
    if (!ReadVertices(words, nv, s, out))
        return {TextMeshStatus::kNotFinite, words.Line()};
    TextMeshResult r = ReadFaces(words, nv, nf, 1, out);
    out.allTriangles = false;  // SHL leaves the check to the preparation
    return r;
}
