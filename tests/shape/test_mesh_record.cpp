// The mesh record: preparation (sizing, centring, triangulation, normals), the
// resize rules and their lossless restart from the first-read mesh, copies.
#include "shape_fixture.h"

#include <cmath>

// The cube's six quads give 12 triangles with three vertices of their own each, hence 36. The
// second mesh has triangles only and keeps its 4 vertices.
TEST(MeshRecord, QuadsBecomeUnsharedTrianglesAndTrianglesStayShared)
{
    shapeVP quads(8, 6, CubeVertices(), CubeQuads());
    ASSERT_TRUE(quads.is_loaded());
    EXPECT_TRUE(quads.is_all_triangles());
    EXPECT_EQ(quads.get_face_count(), 12);
    EXPECT_EQ(quads.get_vertex_count(), 36);
    const int* faces = quads.get_faces();
    const int* tri = quads.get_triangles();
    ASSERT_NE(tri, nullptr);
    for (int t = 0; t < 12; ++t)
    {
        // A face record takes five ints, the corner count and room for four corners, so a
        // triangle's record is also 5 apart from the next. The triangle array has no counts and
        // advances by 3.
        EXPECT_EQ(faces[t * 5], 3);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(faces[t * 5 + 1 + k], 3 * t + k);
            EXPECT_EQ(tri[t * 3 + k], 3 * t + k);
        }
    }
    // The first quad (0, 3, 2, 1) fans into (0, 3, 2) and (0, 2, 1): the first
    // triangle's corners are copies of vertices 0, 3 and 2.
    const float* v = quads.get_vertices();
    EXPECT_FLOAT_EQ(v[0], -0.5f);
    EXPECT_FLOAT_EQ(v[3 + 1], 0.5f);  // vertex 3 = (0, 1, 0), centred

    shapeVP triangles(4, 2, "0 0 0 1 0 0 1 1 0 0 1 0", "3 0 1 2 3 0 2 3");
    EXPECT_EQ(triangles.get_vertex_count(), 4);
    EXPECT_EQ(triangles.get_face_count(), 2);
    // Entry 3 is the first corner of the second triangle. It is still vertex 0, shared with the
    // first triangle; with separate corners it would be 3.
    EXPECT_EQ(triangles.get_triangles()[3], 0);
}

TEST(MeshRecord, ShortAndDegenerateFaces)
{
    // A 2-vertex face gives no triangle; the collinear triangle has the zero normal.
    shapeVP mesh(4, 3, "0 0 0 1 0 0 2 0 0 0 1 0", "2 0 1 3 0 1 2 3 0 1 3");
    ASSERT_TRUE(mesh.is_loaded());
    // The face of two corners is dropped, so the later ones move up: index 0 is now the collinear
    // triangle and index 1 the proper one.
    EXPECT_EQ(mesh.get_face_count(), 2);
    float n[3];
    mesh.get_face_normal(0, n);
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 0.0f);
    EXPECT_EQ(n[2], 0.0f);
    mesh.get_face_normal(1, n);
    // Only the size of z is checked, so the winding direction is left open.
    EXPECT_FLOAT_EQ(std::fabs(n[2]), 1.0f);
    mesh.compute_vertex_normals();
    // The degenerate face's corners got nothing from it: their normals are the other face's or zero.
    const float* vn = mesh.get_vertex_normals();
    // Vertex 2 is a corner of the collinear triangle alone. Dividing its zero sum by a zero length
    // would give NaN, which fails this comparison.
    for (int k = 0; k < 2; ++k)
        EXPECT_FLOAT_EQ(vn[2 * 3 + k], 0.0f);
}

TEST(MeshRecord, UniformAndPerAxisSizing)
{
    // Extents (1, 2, 4), target (2, 2, 2).
    const char* box = "0 0 0 1 2 4 0 2 4";
    struct Case
    {
        bool uniform;
        float size[3], scale[3];
    };
    // The uniform case scales the largest extent, 4, to 2 and applies that 0.5 to every axis,
    // giving (0.5, 1, 2). The per-axis case divides each target by its extent: 2/1, 2/2 and 2/4.
    for (const Case& c : {Case{true, {0.5f, 1, 2}, {0.5f, 0.5f, 0.5f}}, Case{false, {2, 2, 2}, {2, 1, 0.5f}}})
    {
        // A new mesh for each case, so that the first sizing does not affect the second.
        shapeVP mesh(3, 1, box, "3 0 1 2");
        if (c.uniform)
            mesh.set_uniform_size(2.0f);
        else
            mesh.set_size(2.0f, 2.0f, 2.0f);
        float size[3], scale[3], lo[3], hi[3];
        mesh.get_size(size);
        mesh.get_scale(scale);
        Extents(mesh, lo, hi);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_FLOAT_EQ(size[k], c.size[k]) << c.uniform << k;
            EXPECT_FLOAT_EQ(scale[k], c.scale[k]) << c.uniform << k;
            EXPECT_FLOAT_EQ(lo[k] + hi[k], 0.0f) << "centred on the origin";
        }
    }
}

TEST(MeshRecord, SettersTakeOnlyPositiveValues)
{
    shapeVP mesh(8, 6, CubeVertices(), CubeQuads());
    // Each axis is judged by itself: y takes the 3, while the zero and the negative value leave x
    // and z at 1.
    mesh.set_size(0.0f, 3.0f, -1.0f);
    float t[3];
    mesh.get_target_size(t);
    EXPECT_FLOAT_EQ(t[0], 1.0f);
    EXPECT_FLOAT_EQ(t[1], 3.0f);
    EXPECT_FLOAT_EQ(t[2], 1.0f);
    // A refused uniform size changes neither the targets nor the mode: y stays 3 and uniform
    // sizing stays off.
    mesh.set_uniform_size(0.0f);
    mesh.get_target_size(t);
    EXPECT_FLOAT_EQ(t[1], 3.0f);
    EXPECT_FALSE(mesh.get_uniform_size());
}

TEST(MeshRecord, RepeatedResizingStartsFromTheFirstReadMesh)
{
    // Most of these decimals have no exact float form. Scaling an already scaled mesh could
    // therefore leave a different last bit, which the exact comparison below would catch.
    const char* vertices = "0.1 0.3 0.7 1.3 0.2 0.9 0.4 2.1 0.05 0.9 0.8 3.3";
    const char* faces = "3 0 1 2 3 0 2 3 3 0 3 1 3 1 3 2";
    shapeVP twice(4, 4, vertices, faces);
    twice.set_keep_ratio(false);
    twice.set_size(2.0f, 0.7f, 3.0f);
    twice.set_size(4.0f, 1.3f, 0.2f);
    shapeVP once(4, 4, vertices, faces);
    once.set_keep_ratio(false);
    once.set_size(4.0f, 1.3f, 0.2f);
    ASSERT_EQ(twice.get_vertex_count(), once.get_vertex_count());
    for (int i = 0; i < once.get_vertex_count() * 3; ++i)
        EXPECT_EQ(twice.get_vertices()[i], once.get_vertices()[i]) << i;
    // The cache outlives the resizing, as a mesh made from texts has no other source to be rebuilt
    // from.
    EXPECT_TRUE(wxFileExists(once.get_cache_file()));
}

TEST(MeshRecord, CopyIsInternalAtTheSourcesSizeAndOwnsItsCache)
{
    // Declared outside the block so that the path can still be checked once both records are
    // destroyed.
    wxString cache;
    {
        shapeVP source(8, 6, CubeVertices(), CubeQuads());
        source.set_uniform_size(3.0f);
        shapeVP copy(source);
        ASSERT_TRUE(copy.is_loaded());
        EXPECT_EQ(copy.get_file_name(), "Internal");
        EXPECT_EQ(copy.get_face_count(), source.get_face_count());
        ASSERT_NE(copy.get_face_normals(), nullptr);
        float size[3];
        copy.get_size(size);
        EXPECT_FLOAT_EQ(size[0], 3.0f);
        // With one cache between them, destroying either record would take away the other's source
        // for resizing.
        EXPECT_NE(copy.get_cache_file(), source.get_cache_file());
        cache = copy.get_cache_file();
        // A copy can be resized again without a file to go back to.
        copy.set_uniform_size(1.0f);
        EXPECT_TRUE(copy.is_loaded());
        copy.get_size(size);
        EXPECT_FLOAT_EQ(size[2], 1.0f);
    }
    EXPECT_FALSE(wxFileExists(cache)) << "the cache goes with its record";

    wxArrayString names;
    shapeVP empty;
    empty.get_object_names(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(empty.get_type_name(), "Vertex_shape");
}

TEST(MeshRecord, InternalMeshWhoseCacheIsGoneStaysWhole)
{
    shapeVP mesh(8, 6, CubeVertices(), CubeQuads());
    // This mesh came from texts, so with the cache removed there is no file to fall back on.
    ASSERT_TRUE(wxRemoveFile(mesh.get_cache_file()));
    // Nothing to rebuild from: the mesh keeps its current form instead of emptying.
    EXPECT_FALSE(mesh.reload());
    EXPECT_TRUE(mesh.is_loaded());
    EXPECT_EQ(mesh.get_face_count(), 12);
}
