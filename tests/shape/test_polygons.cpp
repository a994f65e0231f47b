// Polygons and strips read as drawn: concave faces of OBJ and VTP files, and VTP
// triangle strips, give triangles whose area and enclosed volume are the shape's
// own, whichever corner a face starts at.
#include "shape_fixture.h"

#include "shape/polygon_split.h"
#include "shape/shape_readers.h"

#include <cmath>
#include <functional>
#include <sstream>

namespace
{
struct Point
{
    double x, y, z;
};

// The L-shaped cap, counter-clockwise seen from +z: area 3, perimeter 8.
const Point kL[6] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};

struct Measure
{
    double area = 0.0;
    double volume = 0.0;
    bool closed = false;
};

double TriangleArea(const float* a, const float* b, const float* c)
{
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2.0;
}

// The surface of the triangles drawn and, for a closed mesh, the volume.
Measure MeasureMesh(shapeVP& mesh)
{
    Measure m;
    const float* v = mesh.get_vertices();
    const int* t = mesh.get_triangles();
    for (int f = 0; f < mesh.get_face_count(); ++f)
        m.area += TriangleArea(v + t[3 * f] * 3, v + t[3 * f + 1] * 3, v + t[3 * f + 2] * 3);
    double mass = 0.0, centre[3], tensor[9];
    wxLogNull quiet;  // a flat mesh is reported as open
    m.closed = mesh.get_mass_info(1.0, &mass, centre, tensor);
    m.volume = mass;
    return m;
}

// Loads at the file's own scale, so that areas and volumes are the file's.
template <class Reader>
bool LoadAtScaleOne(Reader& mesh, const wxString& path, const float* extent)
{
    mesh.set_keep_ratio(false);
    mesh.set_size(extent[0], extent[1], extent[2]);
    return mesh.Load(path);
}

// Area of a polygon in the plane by the shoelace formula.
double Shoelace(const std::vector<Point>& p)
{
    double twice = 0.0;
    for (size_t k = 0; k < p.size(); ++k)
    {
        const Point& a = p[k];
        const Point& b = p[(k + 1) % p.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twice) / 2.0;
}

// A "C": an annulus sector from 30 to 330 degrees, 32 corners on each arc.
std::vector<Point> CShape()
{
    std::vector<Point> p;
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 32; ++k)
    {
        const double a = pi / 6 + k * (5 * pi / 3) / 31;
        p.push_back({std::cos(a), std::sin(a), 0});
    }
    for (int k = 31; k >= 0; --k)
    {
        const double a = pi / 6 + k * (5 * pi / 3) / 31;
        p.push_back({0.5 * std::cos(a), 0.5 * std::sin(a), 0});
    }
    return p;
}

std::string ObjVertex(const Point& p)
{
    std::ostringstream s;
    s.precision(9);
    s << "v " << p.x << " " << p.y << " " << p.z << "\n";
    return s.str();
}

// Corners k, k+1, ... of n, from `first` on, 1-based, in order or reversed.
std::string Corners(int base, int n, int first, bool reversed)
{
    std::string s;
    for (int i = 0; i < n; ++i)
    {
        const int k = reversed ? (first - i + n) % n : (first + i) % n;
        s += " " + std::to_string(base + k);
    }
    return s;
}

// The L prism of height 1 (area 14, volume 3); its caps start at corner `first`.
std::string LPrismObj(int first)
{
    std::string s = "o prism\n";
    for (int z = 0; z < 2; ++z)
        for (const Point& p : kL)
            s += ObjVertex({p.x, p.y, double(z)});
    s += "f" + Corners(1, 6, first, true) + "\n";   // bottom, facing down
    s += "f" + Corners(7, 6, first, false) + "\n";  // top, facing up
    for (int k = 0; k < 6; ++k)
    {
        const int a = k + 1, b = (k + 1) % 6 + 1;
        s += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(b + 6) + " " +
             std::to_string(a + 6) + "\n";
    }
    return s;
}

std::string VtpFile(const std::vector<Point>& points, int polys, const std::string& polyConnectivity,
                    const std::string& polyOffsets, int strips, const std::string& stripConnectivity,
                    const std::string& stripOffsets)
{
    std::ostringstream s;
    s << "<?xml version=\"1.0\"?>\n<VTKFile type=\"PolyData\" version=\"0.1\">\n<PolyData>\n<Piece NumberOfPoints=\""
      << points.size() << "\" NumberOfVerts=\"0\" NumberOfLines=\"0\" NumberOfStrips=\"" << strips
      << "\" NumberOfPolys=\"" << polys << "\">\n<PointData/>\n<Points><DataArray type=\"Float32\" "
      << "NumberOfComponents=\"3\" format=\"ascii\">";
    for (const Point& p : points)
        s << p.x << " " << p.y << " " << p.z << " ";
    s << "</DataArray></Points>\n";
    auto cells = [&](const char* element, const std::string& connectivity, const std::string& offsets) {
        s << "<" << element << "><DataArray type=\"Int32\" Name=\"connectivity\" format=\"ascii\">" << connectivity
          << "</DataArray><DataArray type=\"Int32\" Name=\"offsets\" format=\"ascii\">" << offsets
          << "</DataArray></" << element << ">\n";
    };
    if (polys > 0)
        cells("Polys", polyConnectivity, polyOffsets);
    if (strips > 0)
        cells("Strips", stripConnectivity, stripOffsets);
    s << "</Piece>\n</PolyData>\n</VTKFile>\n";
    return s.str();
}

// The L prism with concave caps as polygons (starting at `first`) and its sides
// as one strip: top and bottom corners in turn around the outline.
std::string LPrismVtp(int first)
{
    std::vector<Point> points;
    for (int z = 0; z < 2; ++z)
        for (const Point& p : kL)
            points.push_back({p.x, p.y, double(z)});
    auto zeroBased = [](const std::string& oneBased) {
        std::istringstream in(oneBased);
        std::string out;
        int k = 0;
        while (in >> k)
            out += std::to_string(k - 1) + " ";
        return out;
    };
    const std::string caps = zeroBased(Corners(1, 6, first, true) + Corners(7, 6, first, false));
    std::string strip;
    for (int k = 0; k <= 6; ++k)
        strip += std::to_string(k % 6 + 6) + " " + std::to_string(k % 6) + " ";
    return VtpFile(points, 2, caps, "6 12", 1, strip, "14");
}

// The unit cube from strips alone: the sides as one band, top and bottom as one
// strip joined through repeated points.
std::string CubeStripsVtp()
{
    const std::vector<Point> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    return VtpFile(points, 0, "", "", 2, "4 0 5 1 6 2 7 3 4 0  4 5 7 6 6 0 0 3 1 2", "10 20");
}
}

TEST(Polygons, ClosedMeshesKeepTheirAreaAndVolumeWhereverAFaceStarts)
{
    TempFolder dir;
    const float prismExtent[3] = {2, 2, 1}, cubeExtent[3] = {1, 1, 1};
    struct Case
    {
        std::string name;
        std::string text;
        const float* extent;
        double area, volume;
    };
    std::vector<Case> cases;
    for (int first = 0; first < 6; ++first)
    {
        cases.push_back({"prism" + std::to_string(first) + ".obj", LPrismObj(first), prismExtent, 14.0, 3.0});
        cases.push_back({"prism" + std::to_string(first) + ".vtp", LPrismVtp(first), prismExtent, 14.0, 3.0});
    }
    cases.push_back({"cube_strips.vtp", CubeStripsVtp(), cubeExtent, 6.0, 1.0});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const wxString path = dir.File(c.name);
        WriteBytes(path, c.text);
        CaptureLog log;
        Measure m;
        if (c.name.find(".obj") != std::string::npos)
        {
            shapeOBJ mesh;
            ASSERT_TRUE(LoadAtScaleOne(mesh, path, c.extent)) << log.All();
            m = MeasureMesh(mesh);
        }
        else
        {
            shapeVTP mesh;
            ASSERT_TRUE(LoadAtScaleOne(mesh, path, c.extent)) << log.All();
            m = MeasureMesh(mesh);
        }
        EXPECT_NEAR(m.area, c.area, 1e-6);
        EXPECT_TRUE(m.closed);
        EXPECT_NEAR(m.volume, c.volume, 1e-6);
    }
}

TEST(Polygons, FlatConcaveFacesCoverOnlyThemselvesInAnyPlane)
{
    TempFolder dir;
    const std::vector<Point> u = {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {2, 3, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}};
    const std::vector<Point> c = CShape();
    // Planes: the xy plane, the plane x = -1.146 (y, z from the polygon's x, y),
    // and a plane tilted about two axes.
    auto yz = [](const Point& p) { return Point{-1.146, p.x + 2.4, p.y + 2.35}; };
    auto tilted = [](const Point& p) {
        const double ca = std::cos(0.5), sa = std::sin(0.5), cb = std::cos(1.1), sb = std::sin(1.1);
        const Point r{p.x, ca * p.y, sa * p.y};                       // about x
        return Point{cb * r.x + sb * r.z, r.y, -sb * r.x + cb * r.z};  // about y
    };
    struct Case
    {
        const char* name;
        std::vector<Point> polygon;
        std::function<Point(const Point&)> place;
    };
    const Case cases[] = {{"u_xy", u, [](const Point& p) { return p; }},
                          {"u_tilted", u, tilted},
                          {"c_yz", c, yz},
                          {"c_tilted", c, tilted}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        const double exact = Shoelace(k.polygon);
        std::string obj;
        std::vector<Point> placed;
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (const Point& p : k.polygon)
        {
            const Point q = k.place(p);
            placed.push_back(q);
            obj += ObjVertex(q);
            const float f[3] = {float(q.x), float(q.y), float(q.z)};
            for (int a = 0; a < 3; ++a)
            {
                lo[a] = std::min(lo[a], f[a]);
                hi[a] = std::max(hi[a], f[a]);
            }
        }
        const int n = static_cast<int>(k.polygon.size());
        // Every starting corner and both windings.
        for (int first = 0; first < n; first += 3)
            for (bool reversed : {false, true})
            {
                const wxString path = dir.File(std::string(k.name) + ".obj");
                WriteBytes(path, obj + "f" + Corners(1, n, first, reversed) + "\n");
                float extent[3];
                for (int a = 0; a < 3; ++a)
                    extent[a] = hi[a] > lo[a] ? hi[a] - lo[a] : 1.0f;
                shapeOBJ mesh;
                ASSERT_TRUE(LoadAtScaleOne(mesh, path, extent));
                EXPECT_EQ(mesh.get_face_count(), n - 2);
                EXPECT_NEAR(MeasureMesh(mesh).area, exact, 1e-6) << first << (reversed ? " reversed" : "");
            }
    }
}

TEST(Polygons, ConvexFacesKeepTheirFanAndConcaveQuadsAreSplitInside)
{
    // A convex hexagon gives the fan (p0, pk, pk+1) it always gave.
    const float hexagon[] = {2, 0, 0, 1, 1.7f, 0, -1, 1.7f, 0, -2, 0, 0, -1, -1.7f, 0, 1, -1.7f, 0};
    const int corners[] = {0, 1, 2, 3, 4, 5};
    std::vector<int> out;
    EXPECT_EQ(SplitPolygon(hexagon, corners, 6, out), 4u);
    EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5}));

    // A dart (arrow head) quad whose reflex corner comes second: the fan from the
    // first corner would cover 3 instead of 1. Through the mesh record's text
    // form, which splits quads itself.
    shapeVP dart;
    dart.set_keep_ratio(false);
    dart.set_size(2, 2, 1);
    ASSERT_TRUE(dart.from_string(4, 1, "0 0 0 1 -1 0 0 1 0 -1 -1 0", "4 1 0 3 2"));
    EXPECT_NEAR(MeasureMesh(dart).area, 1.0, 1e-6);
}
