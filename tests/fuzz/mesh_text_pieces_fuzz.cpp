// fuzz-sources: shape/mesh_text_chunks.cpp shape/mesh_bytes.cpp platform/parallel_tasks.cpp
// libFuzzer target for the embedded mesh texts read in pieces: the input is a vertex
// text and a face text (split at the first '|'); read in 1 piece and in 2 to 17, on
// one thread and on three, the results agree to the bit, and agree with one cursor
// reading the whole text.
#include "shape/mesh_bytes.h"
#include "shape/mesh_text_chunks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "mesh text pieces: %s\n", what);
    std::abort();
}

struct Result
{
    std::vector<float> numbers;
    std::vector<int> records;
    bool vertices = false, faces = false;
    int corners = -1;
};

Result Read(std::string_view v, size_t numbers, std::string_view f, size_t faces, int vertexCount, int pieces,
            int threads)
{
    Result r;
    r.numbers.assign(numbers, 0.0f);
    r.records.assign(faces * 5, 0);
    mesh_text::VertexText vt;
    vt.text = v;
    vt.pieces = pieces;
    vt.out = r.numbers.data();
    vt.numbers = numbers;
    mesh_text::FaceText ft;
    ft.text = f;
    ft.pieces = pieces;
    ft.vertexCount = vertexCount;
    ft.records = r.records.data();
    ft.faces = faces;
    mesh_text::ReadMeshTexts(vt, ft, threads);
    r.vertices = vt.read;
    r.faces = ft.read;
    r.corners = ft.read ? ft.corners : -1;
    return r;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 1 << 16)
        return 0;
    const int pieces = 2 + data[0] % 16;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t bar = text.find('|');
    const std::string_view vertices = std::string_view(text).substr(0, bar);
    const std::string_view faces = bar == std::string::npos ? std::string_view() : std::string_view(text).substr(bar + 1);

    // One cursor over the whole vertex text: how many numbers, and whether each reads.
    std::vector<float> reference;
    bool allNumbers = true;
    mesh_bytes::TokenCursor words(vertices);
    std::string_view token;
    for (double d = 0.0; allNumbers;)
    {
        if (words.NextQuick(d))
            reference.push_back(static_cast<float>(d));
        else if (!words.Next(token))
            break;
        else if (mesh_bytes::ParseDouble(token, d))
            reference.push_back(static_cast<float>(d));
        else
            allNumbers = false;
    }
    size_t numbers = reference.size();  // sometimes one off
    if (data[0] % 3 == 1)
        ++numbers;
    else if (data[0] % 3 == 2 && numbers > 0)
        --numbers;
    const int vertexCount = static_cast<int>(reference.size() / 3) + 1;
    size_t faceWords = 0;
    for (mesh_bytes::TokenCursor f(faces); f.Next(token);)
        ++faceWords;
    const size_t faceCount = faceWords / 4 + (data[0] & 1);

    const Result one = Read(vertices, numbers, faces, faceCount, vertexCount, 1, 1);
    if (one.vertices != (allNumbers && numbers == reference.size()))
        Fail("one piece and one cursor disagree on the vertices");
    if (one.vertices && numbers > 0 && std::memcmp(one.numbers.data(), reference.data(), numbers * sizeof(float)) != 0)
        Fail("one piece reads other numbers than one cursor");
    for (int threads : {1, 3})
    {
        const Result many = Read(vertices, numbers, faces, faceCount, vertexCount, pieces, threads);
        if (many.vertices != one.vertices || many.faces != one.faces || many.corners != one.corners)
            Fail("pieces and one piece disagree on what reads");
        if (many.vertices && numbers > 0 && std::memcmp(many.numbers.data(), one.numbers.data(), numbers * sizeof(float)) != 0)
            Fail("pieces read other numbers");
        if (many.faces && many.records != one.records)
            Fail("pieces read other faces");
    }
    return 0;
}
