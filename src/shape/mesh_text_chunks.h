// The long number texts of a model's embedded mesh (VERTICES, FACES) read in pieces
// on several cores. A text is cut at white space into a number of pieces fixed by
// its length alone, each piece's numbers are counted, and then each piece is read
// straight into its place: every number is read exactly as the one-cursor reader
// reads it (TokenCursor), so the arrays are the same to the bit on any machine.
// Only the well-formed common case is taken; anything else (a word that is not a
// number, a count that does not match, faces of mixed corner counts) gives false,
// and the caller's one-cursor reader gives the error with its line, or reads the text.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace mesh_text
{
// How many pieces a text of this many bytes is read in: 1 below half a megabyte, at most 16.
int PiecesFor(size_t bytes);

// The text cut into at most `pieces` parts, each boundary moved onto white space so
// that no number is cut.
std::vector<std::string_view> CutAtSpace(std::string_view text, int pieces);

struct VertexText
{
    std::string_view text;
    int pieces = 1;
    float* out = nullptr;  // room for `numbers`
    size_t numbers = 0;    // exactly this many: three a vertex
    bool read = false;     // the text held that many numbers and each read
};

struct FaceText
{
    std::string_view text;
    int pieces = 1;
    int vertexCount = 0;  // every index lies below it
    int maxCorners = 4;
    int recordSize = 5;    // ints a face: the corner count, then the indices; the rest is left as it is
    int* records = nullptr;
    size_t faces = 0;
    int corners = 0;    // the corner count every face has (that of the first)
    bool read = false;  // every face read, all with one corner count
};

// Reads both texts, their pieces sharing up to `threads` threads (0: the usable cores).
void ReadMeshTexts(VertexText& vertices, FaceText& faces, int threads = 0);
}
