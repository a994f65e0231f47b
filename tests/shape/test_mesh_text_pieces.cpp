// Long VERTICES / FACES texts are read in pieces on several cores: every piece count
// gives what one cursor reads, to the bit; what the pieces refuse, the one-cursor
// reader reports as it always did, with the line of the first fault in the text.
#include "shape_fixture.h"

#include "shape/mesh_bytes.h"
#include "shape/mesh_text_chunks.h"
#include "platform/safe_file.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace
{
// What one cursor reads: the reference the pieces must match.
std::vector<float> OneCursorNumbers(std::string_view text)
{
    std::vector<float> out;
    mesh_bytes::TokenCursor words(text);
    std::string_view token;
    for (double d = 0.0;;)
    {
        if (words.NextQuick(d))
            out.push_back(static_cast<float>(d));
        else if (words.Next(token) && mesh_bytes::ParseDouble(token, d))
            out.push_back(static_cast<float>(d));
        else
            break;
    }
    return out;
}

struct Pieces
{
    std::vector<float> numbers;
    std::vector<int> records;
    mesh_text::VertexText v;
    mesh_text::FaceText f;
};

// Reads the texts in `pieces` pieces on `threads` threads (records start as -7: the
// slots past a face's corners are left alone).
void ReadInPieces(Pieces& r, std::string_view vertices, size_t numbers, std::string_view faces, size_t faceCount,
                  int vertexCount, int pieces, int threads)
{
    r.numbers.assign(numbers, -1.0f);
    r.records.assign(faceCount * 5, -7);
    r.v.text = vertices;
    r.v.pieces = pieces;
    r.v.out = r.numbers.data();
    r.v.numbers = numbers;
    r.f.text = faces;
    r.f.pieces = pieces;
    r.f.vertexCount = vertexCount;
    r.f.records = r.records.data();
    r.f.faces = faceCount;
    mesh_text::ReadMeshTexts(r.v, r.f, threads);
}

// A height grid of side x side vertices as the model file writes it.
void GridTexts(int side, std::string& vertices, std::string& faces)
{
    vertices = faces = "\n";
    char item[96];
    for (int v = 0; v < side * side; ++v)
        vertices.append(item, static_cast<size_t>(std::snprintf(item, sizeof item, "%f %f %f \n", (v % side) * 0.01,
                                                                (v / side) * 0.01, (v % 7) * 0.001)));
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x)
        {
            const int a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            faces.append(item, static_cast<size_t>(std::snprintf(item, sizeof item, "3 %d %d %d \n3 %d %d %d \n", a, b,
                                                                 d, a, d, c)));
        }
}

std::string Join(const std::vector<std::string_view>& parts)
{
    std::string all;
    for (std::string_view p : parts)
        all += p;
    return all;
}
} // namespace

TEST(MeshTextPieces, EveryPieceCountReadsWhatOneCursorReads)
{
    // Numbers of every form the readers take (quick and full path: 20 digits, exponents,
    // a comma mark, '+'), between every kind of white space, with none at either end.
    std::string vertices;
    const char* const forms[] = {"0", "-1.5", "1,25", "+2", "123456789012345678901", "2.5e-3", "-7E+2", ".5", "5.",
                                 "0.000001", "1e-300", "3.4e38"};
    const char* const gaps[] = {" ", "\t", "\r\n", "  \n\n ", "\v", "\f"};
    size_t count = 0;
    for (int i = 0; i < 600; ++i, ++count)
    {
        if (i)
            vertices += gaps[i % 6];
        vertices += forms[(i * 7) % 12];
    }
    const std::vector<float> expected = OneCursorNumbers(vertices);
    ASSERT_EQ(expected.size(), count);
    std::string faces;
    for (int f = 0; f < 200; ++f)
        faces += "3 " + std::to_string(f % 200) + "\t" + std::to_string((f * 13) % 200) + (f % 3 ? "\n" : "   ") +
                 std::to_string((f * 7 + 1) % 200) + " ";
    for (int pieces : {1, 2, 3, 5, 7, 16, 64, 5000})
        for (int threads : {1, 3})
        {
            SCOPED_TRACE(testing::Message() << pieces << " pieces, " << threads << " threads");
            // No cut falls inside a number: the pieces are the text, and each begins on a blank.
            const std::vector<std::string_view> parts = mesh_text::CutAtSpace(vertices, pieces);
            EXPECT_EQ(Join(parts), vertices);
            for (size_t k = 1; k < parts.size(); ++k)
                EXPECT_LE(static_cast<unsigned char>(parts[k][0]), ' ') << "piece " << k;
            Pieces r;
            ReadInPieces(r, vertices, count, faces, 200, 200, pieces, threads);
            ASSERT_TRUE(r.v.read);
            ASSERT_TRUE(r.f.read);
            EXPECT_EQ(r.f.corners, 3);
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(std::memcmp(&r.numbers[i], &expected[i], sizeof(float)), 0) << "number " << i;
            for (int f = 0; f < 200; ++f)
            {
                const int* rec = &r.records[static_cast<size_t>(f) * 5];
                const int want[5] = {3, f % 200, (f * 13) % 200, (f * 7 + 1) % 200, -7};
                ASSERT_TRUE(std::equal(rec, rec + 5, want)) << "face " << f;
            }
        }
}

TEST(MeshTextPieces, WhatThePiecesDoNotTakeIsLeftToTheOneCursorReader)
{
    std::string vertices;
    for (int i = 0; i < 300; ++i)
        vertices += std::to_string(i % 10) + ".5 ";
    // 100 faces of four corners; the same with the last index past the 100 vertices; 100
    // triangles with a quad and a face of two corners among them (400 words all the same).
    std::string quads, farIndex, mixed;
    for (int f = 0; f < 100; ++f)
    {
        quads += "4 0 1 2 " + std::to_string(f) + "\n";
        farIndex += "4 0 1 2 " + std::to_string(f == 99 ? 100 : f) + "\n";
        mixed += f == 70 ? "4 0 1 2 3\n" : f == 80 ? "2 0 1\n" : "3 0 1 " + std::to_string(f) + "\n";
    }
    struct Case
    {
        const char* name;
        std::string vertices, faces;
        size_t numbers, faceCount;
        bool vertexRead, faceRead;
    };
    std::string late = vertices;
    late.replace(late.size() - 12, 3, "1;5");
    const Case cases[] = {
        {"as written, quads", vertices, quads, 300, 100, true, true},
        {"a word that is no number, late", late, quads, 300, 100, false, true},
        {"one number fewer", vertices, quads, 301, 100, false, true},
        {"one number more", vertices, quads, 299, 100, false, true},
        {"an index past the vertices, late", vertices, farIndex, 300, 100, true, false},
        {"mixed corner counts", vertices, mixed, 300, 100, true, false},
        {"a face more than the text", vertices, quads, 300, 101, true, false},
        {"corner count past the record", vertices, "5 0 1 2 3 4", 300, 1, true, false},
    };
    for (const Case& c : cases)
        for (int pieces : {1, 4, 9})
        {
            SCOPED_TRACE(testing::Message() << c.name << ", " << pieces << " pieces");
            Pieces r;
            ReadInPieces(r, c.vertices, c.numbers, c.faces, c.faceCount, 100, pieces, 3);
            EXPECT_EQ(r.v.read, c.vertexRead);
            EXPECT_EQ(r.f.read, c.faceRead);
        }
}

// A text long enough to be read in several pieces, with a fault in the last of them:
// the message and its line are those the one-cursor reader gives.
TEST(MeshTextPieces, AFaultInALaterPieceIsReportedWithItsLine)
{
    const int side = 300, nv = side * side, nf = 2 * (side - 1) * (side - 1);
    std::string vertices, faces;
    GridTexts(side, vertices, faces);
    ASSERT_GE(mesh_text::PiecesFor(vertices.size()), 4);
    ASSERT_GE(mesh_text::PiecesFor(faces.size()), 4);
    {
        shapeVP whole(nv, nf, vertices.c_str(), faces.c_str());
        ASSERT_TRUE(whole.is_loaded());
    }
    // A number near the end made a word that is not one.
    const size_t bad = vertices.find(' ', vertices.size() - 200) + 1;
    std::string badVertices = vertices;
    badVertices.replace(bad, 1, ";");
    std::string badFaces = faces;
    // A face near the end given an index past the vertices.
    const size_t badFace = badFaces.rfind("\n3 ", badFaces.size() - 20) + 3;
    badFaces.insert(badFace, std::to_string(nv));
    const auto lineOf = [](const std::string& text, size_t at) {
        return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    };
    const int badFaceLine = lineOf(badFaces, badFace), badVertexLine = lineOf(badVertices, bad);
    struct Case
    {
        const std::string* vertices;
        const std::string* faces;
        std::string message, line;
    };
    const Case cases[] = {
        {&badVertices, &faces, "is not a number", "at line " + std::to_string(badVertexLine) + " "},
        {&vertices, &badFaces, "Error reading 3D shape faces [index]", "(line " + std::to_string(badFaceLine) + " "},
        // Both: the vertices are read first, and their fault is the one reported.
        {&badVertices, &badFaces, "is not a number", "at line " + std::to_string(badVertexLine) + " "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        CaptureLog log;
        shapeVP mesh;
        EXPECT_FALSE(mesh.from_string(nv, nf, c.vertices->c_str(), c.faces->c_str()));
        EXPECT_TRUE(log.Has(c.message)) << log.All();
        EXPECT_TRUE(log.Has(c.line)) << log.All();
        EXPECT_FALSE(mesh.is_loaded());
    }
}

// Faces of mixed corner counts are read by the one cursor after the pieces gave up:
// their records hold no trace of the pieces' attempt.
TEST(MeshTextPieces, MixedFacesOfALongTextReadAsOneCursorReadsThem)
{
    const int side = 300, nv = side * side;
    std::string vertices;
    char item[96];
    for (int v = 0; v < nv; ++v)
        vertices.append(item, static_cast<size_t>(std::snprintf(item, sizeof item, "%d %d %d ", v % side, v / side,
                                                                (v * 3) % 5)));
    // Triangles, with a quad and a face of two corners among them: the words still
    // come to four a face, so the pieces begin at a triangle's corner count.
    std::string faces;
    std::vector<std::vector<int>> expected;
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x)
        {
            const int a = y * side + x, b = a + 1, c = a + side, d = c + 1;
            std::vector<int> face = {3, a, b, d};
            if (y == side / 2 && x == 5)
                face = {4, a, b, d, c};
            else if (y == side / 2 && x == 9)
                face = {2, a, b};
            for (int i : face)
                faces += std::to_string(i) + " ";
            faces += "\n";
            expected.push_back(face);
        }
    ASSERT_GE(mesh_text::PiecesFor(faces.size()), 2);
    shapeVP mesh;
    ASSERT_TRUE(mesh.from_string(nv, static_cast<int>(expected.size()), vertices.c_str(), faces.c_str()));
    // The split makes triangles of the faces; the records as read are what the cache holds.
    const std::string cache = ReadBytes(mesh.get_cache_file());
    size_t at = 8 + 12 * static_cast<size_t>(nv);
    for (size_t f = 0; f < expected.size(); ++f)
    {
        ASSERT_LE(at + 4 * expected[f].size(), cache.size());
        for (size_t k = 0; k < expected[f].size(); ++k)
        {
            int32_t v;
            std::memcpy(&v, &cache[at + 4 * k], 4);
            ASSERT_EQ(v, expected[f][k]) << "face " << f << " entry " << k;
        }
        at += 4 * expected[f].size();
    }
    EXPECT_EQ(at, cache.size());
}

// A large record's cache is written beside its preparation: it is whole when asked for,
// a copy's is the copy's, and sizing the mesh away and back gives the text's mesh at
// that size again.
TEST(MeshTextPieces, ALargeRecordsCacheIsTheTextAsRead)
{
    const int side = 260, nv = side * side, nf = 2 * (side - 1) * (side - 1);
    std::string vertices, faces;
    GridTexts(side, vertices, faces);
    shapeVP mesh;
    mesh.set_size(2.0f, 3.0f, 0.5f);
    ASSERT_TRUE(mesh.from_string(nv, nf, vertices.c_str(), faces.c_str()));
    const std::vector<float> read(mesh.get_vertices(), mesh.get_vertices() + 3 * nv);
    const std::vector<float> numbers = OneCursorNumbers(vertices);
    const std::string cache = ReadBytes(mesh.get_cache_file());
    ASSERT_EQ(cache.size(), 8 + 12 * static_cast<size_t>(nv) + 16 * static_cast<size_t>(nf));
    EXPECT_EQ(std::memcmp(cache.data() + 8, numbers.data(), 12 * static_cast<size_t>(nv)), 0)
        << "the vertices as read, before sizing";
    {
        // A copy's cache holds the mesh as the copy got it, before its own sizing.
        const shapeVP copy(mesh);
        const std::string copied = ReadBytes(copy.get_cache_file());
        ASSERT_EQ(copied.size(), cache.size());
        EXPECT_EQ(std::memcmp(copied.data() + 8, read.data(), 12 * static_cast<size_t>(nv)), 0);
    }
    ASSERT_TRUE(mesh.set_size(1.0f, 1.0f, 1.0f));
    ASSERT_TRUE(mesh.set_size(2.0f, 3.0f, 0.5f));
    ASSERT_EQ(mesh.get_vertex_count(), nv);
    EXPECT_EQ(std::memcmp(mesh.get_vertices(), read.data(), read.size() * sizeof(float)), 0);
    EXPECT_EQ(mesh.get_face_count(), nf);
}

// A cache file that cannot be made at the start of the preparation is tried again
// before the vertices are sized: the cache still holds them as read.
TEST(MeshTextPieces, ALargeRecordsCacheThatCannotBeMadeAtFirstIsMadeBeforeSizing)
{
    const int side = 260, nv = side * side, nf = 2 * (side - 1) * (side - 1);
    std::string vertices, faces;
    GridTexts(side, vertices, faces);
    shapeVP mesh;
    mesh.set_size(2.0f, 3.0f, 0.5f);
    safe_file::Fault fault;
    fault.step = safe_file::Step::Open;
    fault.error = ENOSPC;
    fault.targetContains = std::string(mesh.get_cache_file().fn_str());
    safe_file::InjectFault(fault);
    const bool read = mesh.from_string(nv, nf, vertices.c_str(), faces.c_str());
    const int failures = safe_file::InjectedFailures();
    safe_file::ClearFault();
    ASSERT_TRUE(read);
    ASSERT_EQ(failures, 1);
    const std::string cache = ReadBytes(mesh.get_cache_file());
    ASSERT_EQ(cache.size(), 8 + 12 * static_cast<size_t>(nv) + 16 * static_cast<size_t>(nf));
    const std::vector<float> numbers = OneCursorNumbers(vertices);
    EXPECT_EQ(std::memcmp(cache.data() + 8, numbers.data(), 12 * static_cast<size_t>(nv)), 0)
        << "the vertices as read, before sizing";
}
