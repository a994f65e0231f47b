// Mass properties of closed meshes against closed forms.
#include "shape_fixture.h"

#include "shape/shape_mass.h"

#include <sstream>

#include <cmath>

namespace
{
struct Mass
{
    double mass = -7, centre[3] = {-7, -7, -7}, tensor[9];
};

Mass Compute(shapeVP& mesh, double density)
{
    Mass m;
    std::fill(m.tensor, m.tensor + 9, -7.0);
    mesh.get_mass_info(density, &m.mass, m.centre, m.tensor);
    return m;
}

// The unit cube's surface cut into n x n squares a side, two triangles a square, with a
// face without area after every fifth square: the mass walks take such faces in blocks of
// thousands, and the faces without area give no terms.
struct TextMesh
{
    int vertices = 0, faces = 0;
    std::string vertexText, faceText;
};

TextMesh CubeOfTriangles(int n)
{
    // Each side from a corner along two edges whose cross product points out.
    const int sides[6][3][3] = {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
                                {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
                                {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    TextMesh m;
    for (const auto& side : sides)
    {
        const int base = m.vertices;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i, ++m.vertices)
                for (int a = 0; a < 3; ++a)
                    m.vertexText +=
                        std::to_string(side[0][a] + static_cast<double>(side[1][a] * i + side[2][a] * j) / n) + " ";
        const auto at = [&](int i, int j) { return std::to_string(base + j * (n + 1) + i); };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
            {
                m.faceText += "3 " + at(i, j) + " " + at(i + 1, j) + " " + at(i + 1, j + 1) + " 3 " + at(i, j) + " " +
                              at(i + 1, j + 1) + " " + at(i, j + 1) + " ";
                m.faces += 2;
                if ((j * n + i) % 5 == 0)
                {
                    m.faceText += "3 " + at(i, j) + " " + at(i, j) + " " + at(i + 1, j) + " ";
                    ++m.faces;
                }
            }
    }
    return m;
}
}

TEST(MeshMass, UnitCubeAtTwoDensities)
{
    for (double density : {1.0, 2.0})
    {
        shapeVP cube(8, 6, CubeVertices(), CubeQuads());
        cube.set_center_on_mass(false);
        const Mass m = Compute(cube, density);
        EXPECT_NEAR(m.mass, density, 1e-9);
        EXPECT_NEAR(cube.get_volume(), 1.0, 1e-9);
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_NEAR(m.centre[a], 0.0, 1e-9) << "prepared cubes are centred already";
            for (int b = 0; b < 3; ++b)
                EXPECT_NEAR(m.tensor[a * 3 + b], a == b ? density / 6.0 : 0.0, 1e-9) << a << b;
        }
    }
}

TEST(MeshMass, BoxAndCentringOnTheMass)
{
    shapeVP box(8, 6, CubeVertices(), CubeQuads());
    box.set_keep_ratio(false);
    box.set_size(1.0f, 2.0f, 3.0f);
    Mass m = Compute(box, 1.0);
    EXPECT_NEAR(m.mass, 6.0, 1e-6);
    EXPECT_NEAR(m.tensor[0], 6.5, 1e-6);
    EXPECT_NEAR(m.tensor[4], 5.0, 1e-6);
    EXPECT_NEAR(m.tensor[8], 2.5, 1e-6);

    // A right tetrahedron, legs 1, has its mass centre at a quarter of each leg;
    // its bounding box is centred by the preparation, the mass centre is not.
    const char* tv = "0 0 0 1 0 0 0 1 0 0 0 1";
    const char* tf = "3 0 2 1 3 0 1 3 3 0 3 2 3 1 2 3";
    shapeVP fixed(4, 4, tv, tf);
    fixed.set_center_on_mass(false);
    m = Compute(fixed, 1.0);
    EXPECT_NEAR(m.mass, 1.0 / 6.0, 1e-9);
    for (double c : m.centre)
        EXPECT_NEAR(c, -0.25, 1e-7);

    shapeVP centred(4, 4, tv, tf);
    m = Compute(centred, 1.0);
    for (double c : m.centre)
        EXPECT_EQ(c, 0.0);
    double sum[3] = {0, 0, 0};
    for (int i = 0; i < centred.get_vertex_count(); ++i)
        for (int k = 0; k < 3; ++k)
            sum[k] += centred.get_vertices()[i * 3 + k];
    for (double s : sum)
        EXPECT_NEAR(s, 0.0, 1e-6) << "the vertices moved by the centre of mass";
}

// Centring moves the vertices in float, so the moved mesh is not exactly the one
// measured. A mesh object recomputes its mass whenever it loads or its density
// changes; each call must report exactly what the first one did, or a reloaded
// model differs from its saved copy in the last digits.
TEST(MeshMass, RepeatedComputationOnTheCentredMeshGivesTheSameValues)
{
    const char* tv = "0 0 0 1 0 0 0 1 0 0 0 1";
    const char* tf = "3 0 2 1 3 0 1 3 3 0 3 2 3 1 2 3";
    for (float size : {0.4f, 0.3f, 1.7f})
    {
        shapeVP mesh(4, 4, tv, tf);
        mesh.set_uniform_size(size);
        const Mass first = Compute(mesh, 900.0);
        const std::vector<float> centred(mesh.get_vertices(), mesh.get_vertices() + 12);
        for (int round = 0; round < 3; ++round)
        {
            const Mass again = Compute(mesh, 900.0);
            EXPECT_EQ(again.mass, first.mass) << size << " round " << round;
            for (int k = 0; k < 9; ++k)
                EXPECT_EQ(again.tensor[k], first.tensor[k]) << size << " entry " << k;
            for (double c : again.centre)
                EXPECT_EQ(c, 0.0);
            EXPECT_EQ(std::vector<float>(mesh.get_vertices(), mesh.get_vertices() + 12), centred)
                << "a centred mesh stays where it is";
        }
    }
}

TEST(MeshMass, TetrahedronTensorKeepsTheSignOfItsProducts)
{
    // About its centroid: Jxx = Jyy = Jzz = 1/80, off-diagonal entries 1/480 with
    // the sign of the leg directions: mirroring in x makes Jxy and Jzx negative.
    struct Case
    {
        const char *vertices, *faces;
        double xy, yz, zx;
    };
    const Case cases[] = {
        {"0 0 0 1 0 0 0 1 0 0 0 1", "3 0 2 1 3 0 1 3 3 0 3 2 3 1 2 3", 1.0 / 480, 1.0 / 480, 1.0 / 480},
        {"0 0 0 -1 0 0 0 1 0 0 0 1", "3 0 1 2 3 0 3 1 3 0 2 3 3 1 3 2", -1.0 / 480, 1.0 / 480, -1.0 / 480},
    };
    for (const Case& c : cases)
    {
        shapeVP tetra(4, 4, c.vertices, c.faces);
        const Mass m = Compute(tetra, 1.0);
        EXPECT_NEAR(m.mass, 1.0 / 6.0, 1e-9);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(m.tensor[a * 4], 1.0 / 80, 1e-9);
        EXPECT_NEAR(m.tensor[1], c.xy, 1e-9);
        EXPECT_NEAR(m.tensor[3], c.xy, 1e-9);
        EXPECT_NEAR(m.tensor[5], c.yz, 1e-9);
        EXPECT_NEAR(m.tensor[2], c.zx, 1e-9);
    }
}

// Solids sharing one mesh record ask it for their mass at their own densities,
// and a resize gives the record a new form: each answer equals that of a record
// that never answered before, whatever was asked of this one first.
TEST(MeshMass, OneRecordAnswersEachDensityAndSizeAsAFreshOne)
{
    const char* tv = "0 0 0 1 0 0 0 1 0 0 0 1";
    const char* tf = "3 0 2 1 3 0 1 3 3 0 3 2 3 1 2 3";
    shapeVP shared(4, 4, tv, tf);
    struct Ask
    {
        float size;
        double density;
    };
    for (const Ask& ask : {Ask{1.0f, 900.0}, Ask{1.0f, 2700.0}, Ask{2.0f, 2700.0}, Ask{2.0f, 900.0}, Ask{1.0f, 900.0}})
    {
        shared.set_uniform_size(ask.size);
        shapeVP fresh(4, 4, tv, tf);
        fresh.set_uniform_size(ask.size);
        const Mass expected = Compute(fresh, ask.density);
        const Mass got = Compute(shared, ask.density);
        EXPECT_EQ(got.mass, expected.mass) << ask.size << " " << ask.density;
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(got.tensor[k], expected.tensor[k]) << ask.size << " " << ask.density << " entry " << k;
        EXPECT_EQ(shared.get_volume(), fresh.get_volume());
    }
}

TEST(MeshMass, SmallMeshesKeepTheirTrueMassAtEveryScale)
{
    // Edge a at density rho: mass rho a^3, moments mass a^2 / 6.
    for (const double a : {0.01, 0.02, 0.001, 1.0, 50.0})
    {
        shapeVP cube(8, 6, CubeVertices(), CubeQuads());
        cube.set_uniform_size(static_cast<float>(a));
        const Mass m = Compute(cube, 1100.0);
        const double mass = 1100.0 * a * a * a;
        EXPECT_NEAR(m.mass, mass, mass * 1e-5) << a;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(m.tensor[i * 3 + j], i == j ? mass * a * a / 6.0 : 0.0, mass * a * a * 1e-5) << a;
        EXPECT_NEAR(cube.get_volume(), a * a * a, a * a * a * 1e-5);
    }
    shapeVP two(8, 6, CubeVertices(), CubeQuads());
    two.set_uniform_size(0.02f);
    const Mass m = Compute(two, 1100.0);
    EXPECT_NEAR(m.mass, 0.0088, 1e-7);
    EXPECT_NEAR(m.tensor[0], 5.87e-7, 0.01e-7);
}

TEST(MeshMass, InwardOrOpenMeshesAreReportedByName)
{
    struct Case
    {
        const char* what;
        int faces;
        const char* text;
    };
    const Case cases[] = {
        {"inside out", 6, CubeQuadsReversed()},
        {"open (one side missing)", 5, "\n4 0 3 2 1 \n4 4 5 6 7 \n4 0 1 5 4 \n4 1 2 6 5 \n4 2 3 7 6 \n"},
    };
    for (const Case& c : cases)
    {
        CaptureLog log;
        shapeVP broken(8, c.faces, CubeVertices(), c.text);
        testing::internal::CaptureStdout();
        Mass m;
        std::fill(m.tensor, m.tensor + 9, -7.0);
        const bool ok = broken.get_mass_info(1.0, &m.mass, m.centre, m.tensor);
        // Asked again for the same mesh (another density): no second warning.
        double again = 0.0;
        EXPECT_FALSE(broken.get_mass_info(2.0, &again, nullptr, nullptr));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "reported through the log only";
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(std::count_if(log.messages.begin(), log.messages.end(),
                                [](const wxString& l) {
                                    return l.Contains("Error calculating mass. Shape should be damaged.");
                                }),
                  1)
            << c.what << ": " << log.All();
        EXPECT_TRUE(log.Has("Mesh Internal encloses a volume")) << c.what << ": " << log.All();
        // Nothing the engine refuses: the safe values.
        EXPECT_EQ(m.mass, 1.0);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ(m.tensor[a * 3 + b], a == b ? 0.1 : 0.0);
        EXPECT_EQ(broken.get_volume(), 0.0) << "the volume is left as it was";
    }
}

TEST(MeshMass, BadIndicesAndThePrintedPolyhedron)
{
    {
        // The readers and the text form refuse such indices; the computation
        // refuses them as well for a record changed afterwards.
        struct Probe : shapeVP
        {
            Probe() : shapeVP(3, 1, "0 0 0 1 0 0 0 1 0", "3 0 1 2") { m_faces[3] = 3; }
        } bad;
        CaptureLog log;
        testing::internal::CaptureStdout();
        const Mass m = Compute(bad, 1.0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "reported through the log only";
        EXPECT_TRUE(log.Has("Error reading polyhedron face #0")) << log.All();
        EXPECT_EQ(m.mass, -7.0) << "outputs untouched";
    }
    {
        // The diagnostic print: counts, the vertices up to the limit, then as many
        // faces as vertices were printed.
        shapeVP tri(4, 2, "0 0 0 1 0 0 0 1 0 0 0 1", "3 0 1 2 3 0 2 3");
        tri.set_center_on_mass(false);
        MassPolyhedron poly;
        ASSERT_TRUE(poly.Build(tri, nullptr));
        std::ostringstream out;
        EXPECT_EQ(poly.PrintPolyhedron(1, out), 1);
        const std::string text = out.str();
        EXPECT_EQ(text.substr(0, 2), "4\n");
        EXPECT_NE(text.find("\n\n2\n3\t0  1  2  \n"), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
        std::ostringstream all;
        EXPECT_EQ(poly.PrintPolyhedron(100, all), 2);
        EXPECT_NE(all.str().find("3\t0  2  3  \n"), std::string::npos) << all.str();
    }
}

TEST(MeshMass, LargeMeshesSumEveryBlockAndNameTheFaceOfALaterBlock)
{
    const TextMesh cube = CubeOfTriangles(40);
    ASSERT_GT(cube.faces, 20000);
    shapeVP box(cube.vertices, cube.faces, cube.vertexText.c_str(), cube.faceText.c_str());
    ASSERT_TRUE(box.is_loaded());
    box.set_center_on_mass(false);
    box.set_keep_ratio(false);
    box.set_size(1.0f, 2.0f, 3.0f);
    const Mass m = Compute(box, 1.0);
    EXPECT_NEAR(m.mass, 6.0, 1e-6);
    const double moments[9] = {6.5, 0, 0, 0, 5.0, 0, 0, 0, 2.5};
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(m.tensor[k], moments[k], 1e-6) << k;
    for (double c : m.centre)
        EXPECT_NEAR(c, 0.0, 1e-9);

    // The readers refuse such an index; a record changed afterwards is refused by the mass.
    struct Probe : shapeVP
    {
        explicit Probe(const TextMesh& t) : shapeVP(t.vertices, t.faces, t.vertexText.c_str(), t.faceText.c_str())
        {
            m_faces[static_cast<size_t>(20000) * kFaceRecord + 2] = m_vertexCount;
        }
    } bad(cube);
    CaptureLog log;
    const Mass none = Compute(bad, 1.0);
    EXPECT_TRUE(log.Has("Error reading polyhedron face #20000")) << log.All();
    EXPECT_EQ(none.mass, -7.0) << "outputs untouched";
}
