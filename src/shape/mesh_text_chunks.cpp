/*
 * Reads the vertex and face texts in two parallel passes over the same pieces. The first pass
 * counts the words of each piece; a serial running sum then turns the counts into each piece's
 * place in the whole text. The second pass parses every piece into its own range of the output, so
 * the threads write separate elements and need no lock. A text that fails part way may leave its
 * output partly written, so the arrays count only when `read` is true.
 */
#include "shape/mesh_text_chunks.h"

#include "platform/parallel_tasks.h"
#include "shape/mesh_bytes.h"

#include <algorithm>
#include <atomic>

namespace mesh_text
{
namespace
{
constexpr size_t kPieceBytes = size_t(1) << 19;
constexpr int kMostPieces = 16;

// The cast matters where char is signed: a byte above 127 would turn negative and pass for a
// blank. The test has to agree with TokenCursor's separators, or the counts would not match the
// words read.
inline bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Words in a piece: a word begins where a non-blank follows a blank or the text's start.
// Every piece but the first begins on a blank.
size_t CountWords(std::string_view piece, bool first)
{
    const char* p = piece.data();
    const size_t n = piece.size();
    if (n == 0)
        return 0;
    // The first piece "12 7" gives 1 + 1 = 2 words. A later piece " 7 8" starts on its blank, so
    // the loop alone finds both.
    size_t words = first && !Blank(p[0]) ? 1 : 0;
    for (size_t i = 1; i < n; ++i)
        words += static_cast<size_t>(!Blank(p[i]) & Blank(p[i - 1]));
    return words;
}

struct Part
{
    std::string_view text;
    size_t words = 0;
    size_t first = 0;  // index of its first word in the whole text
};

std::vector<Part> PartsOf(std::string_view text, int pieces)
{
    std::vector<Part> parts;
    for (std::string_view piece : CutAtSpace(text, pieces))
        parts.push_back(Part{piece});
    return parts;
}

// Sets each part's first word; false when the words are not `expected`.
bool PlaceParts(std::vector<Part>& parts, size_t expected)
{
    size_t at = 0;
    for (Part& part : parts)
    {
        part.first = at;
        at += part.words;
    }
    // Demanding the exact count before anything is parsed keeps every write of the second pass
    // inside the caller's array.
    return at == expected;
}

bool ReadVertexPart(const Part& part, float* out)
{
    mesh_bytes::TokenCursor words(part.text);
    float* to = out + part.first;
    for (size_t i = 0; i < part.words; ++i)
    {
        double d = 0.0;
        std::string_view token;
        // A refused NextQuick leaves the token in place, so Next takes the same word for the
        // slower parse.
        if (!words.NextQuick(d) && (!words.Next(token) || !mesh_bytes::ParseDouble(token, d)))
            return false;
        to[i] = static_cast<float>(d);
    }
    return true;
}

bool ReadFacePart(const Part& part, const FaceText& f)
{
    mesh_bytes::TokenCursor words(part.text);
    const size_t period = static_cast<size_t>(f.corners) + 1;
    // A piece may begin in the middle of a face. With 3 corners the period is 4, so first word 10
    // gives face 2, slot 2: the second index of the third face.
    size_t face = part.first / period;
    size_t slot = part.first % period;
    int* rec = f.records + face * static_cast<size_t>(f.recordSize);
    for (size_t i = 0; i < part.words; ++i)
    {
        int v = 0;
        std::string_view token;
        if (!words.NextQuick(v) && (!words.Next(token) || !mesh_bytes::ParseInt(token, v)))
            return false;
        // Slot 0 must repeat the first face's corner count, since face and slot were worked out
        // from one fixed period.
        if (slot == 0 ? v != f.corners : !mesh_bytes::VertexIndexOk(v, f.vertexCount))
            return false;
        rec[slot] = v;
        if (++slot == period)
        {
            slot = 0;
            rec += f.recordSize;
        }
    }
    return true;
}

// The corner count the first face gives, or -1.
int FirstCorners(const FaceText& f)
{
    mesh_bytes::TokenCursor words(f.text);
    int n = -1;
    std::string_view token;
    if (!words.NextQuick(n) && (!words.Next(token) || !mesh_bytes::ParseInt(token, n)))
        return -1;
    // The record needs room for the count as well as the indices. An empty text also ends in -1,
    // which leaves the face text unread.
    return mesh_bytes::FaceCornersOk(n, f.maxCorners) && n + 1 <= f.recordSize ? n : -1;
}
}

// 1,200,000 bytes make 2 pieces; from 8 MiB up it stays at 16.
int PiecesFor(size_t bytes) { return static_cast<int>(std::clamp<size_t>(bytes / kPieceBytes, 1, kMostPieces)); }

std::vector<std::string_view> CutAtSpace(std::string_view text, int pieces)
{
    std::vector<std::string_view> out;
    pieces = std::max(1, pieces);
    size_t begin = 0;
    for (int k = 1; k <= pieces && begin < text.size(); ++k)
    {
        // The previous cut may have run past this one's target, hence the max. For "123456789 1"
        // in 3 pieces the first target, 3, moves to 9, the second, 6, is raised to 9 and gives an
        // empty piece, and the last takes the remaining 2 bytes.
        size_t end = k == pieces ? text.size() : std::max(begin, text.size() / pieces * k);
        while (end < text.size() && !Blank(text[end]))
            ++end;
        out.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return out;
}

void ReadMeshTexts(VertexText& vertices, FaceText& faces, int threads)
{
    vertices.read = faces.read = false;
    std::vector<Part> vparts = PartsOf(vertices.text, vertices.pieces);
    std::vector<Part> fparts = PartsOf(faces.text, faces.pieces);
    const int nv = static_cast<int>(vparts.size()), all = nv + static_cast<int>(fparts.size());
    // One index range covers both texts, vertex pieces first, so the threads share all the work;
    // index nv is the first face piece.
    const auto partAt = [&](int i) -> Part& { return i < nv ? vparts[static_cast<size_t>(i)] : fparts[static_cast<size_t>(i - nv)]; };
    parallel_tasks::Run(all, [&](int i) { partAt(i).words = CountWords(partAt(i).text, i == 0 || i == nv); },
                        threads);

    // Placement needs every piece's count, so it stands between the two runs.
    const bool vertexOk = (vertices.out || vertices.numbers == 0) && PlaceParts(vparts, vertices.numbers);
    faces.corners = FirstCorners(faces);
    const bool faceOk = (faces.records || faces.faces == 0) && faces.corners >= 0 &&
                  PlaceParts(fparts, faces.faces * (static_cast<size_t>(faces.corners) + 1));
    // A part that fails stops the parts of its text not yet begun.
    std::atomic<bool> vertexFailed{!vertexOk}, faceFailed{!faceOk};
    parallel_tasks::Run(
        all,
        [&](int i) {
            std::atomic<bool>& failed = i < nv ? vertexFailed : faceFailed;
            // Relaxed order is enough: the flag only goes from false to true and guards no data,
            // so a late look costs just some wasted parsing.
            if (failed.load(std::memory_order_relaxed))
                return;
            const bool ok = i < nv ? ReadVertexPart(partAt(i), vertices.out) : ReadFacePart(partAt(i), faces);
            if (!ok)
                failed.store(true, std::memory_order_relaxed);
        },
        threads);
    vertices.read = !vertexFailed.load();
    faces.read = !faceFailed.load();
}
}
