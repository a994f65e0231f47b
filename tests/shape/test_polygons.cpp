// Polygons and strips read as drawn: concave faces of OBJ and VTP files, and VTP
// triangle strips, give triangles whose area and enclosed volume are the shape's
// own, whichever corner a face starts at.
#include "shape_fixture.h"

#include "shape/polygon_split.h"
#include "shape/shape_readers.h"

#include <cmath>
#include <functional>
#include <map>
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

// A convex face of thousands of corners: its triangles tile it exactly (each one
// turns the face's way and has area, each inner edge is shared by two of them in
// opposite directions, each outline edge belongs to one), and they are made of
// nearby corners, so that a point of the face lies in the boxes of few of them.
// A fan from one corner puts the middle of the face in the box of half of them.
TEST(Polygons, LargeConvexFacesAreTiledByTrianglesOfNearbyCorners)
{
    struct Case
    {
        const char* name;
        int corners;
        double a, b;     // semi-axes of the ellipse
        double tilt;     // about the x axis
        bool reversed;   // the corners run clockwise seen from the face's normal
    };
    const Case cases[] = {{"circle just past the fan's bound", 1025, 1.0, 1.0, 0.0, false},
                          {"ellipse", 2000, 1.0, 0.6, 0.0, false},
                          {"ellipse, tilted and reversed", 2000, 1.0, 0.6, 0.7, true},
                          {"circle, odd count, steep", 4099, 2.0, 2.0, 1.4, false}};
    const double pi = std::acos(-1.0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int n = c.corners;
        std::vector<float> vertices;
        std::vector<Point> plane;
        for (int k = 0; k < n; ++k)
        {
            const double t = 2 * pi * (c.reversed ? n - k : k) / n;
            const Point p{c.a * std::cos(t), c.b * std::sin(t), 0.0};
            plane.push_back(p);
            const double y = p.y * std::cos(c.tilt), z = p.y * std::sin(c.tilt);
            vertices.insert(vertices.end(), {float(p.x + 0.25), float(y), float(z - 0.5)});
        }
        // Corners given out of vertex order, as a file may hold them.
        std::vector<int> corners(n);
        for (int k = 0; k < n; ++k)
            corners[k] = (k * 7 + 3) % n;
        std::vector<float> placed(vertices.size());
        std::vector<int> position(n);
        for (int k = 0; k < n; ++k)
        {
            std::copy_n(&vertices[3 * k], 3, &placed[3 * corners[k]]);
            position[corners[k]] = k;
        }
        std::vector<int> out;
        ASSERT_EQ(SplitPolygon(placed.data(), corners.data(), n, out), size_t(n - 2));
        ASSERT_EQ(out.size(), size_t(3 * (n - 2)));

        const double normal[3] = {0.0, (c.reversed ? 1 : -1) * std::sin(c.tilt),
                                  (c.reversed ? -1 : 1) * std::cos(c.tilt)};
        auto at = [&](int v) { return &placed[3 * size_t(v)]; };
        std::map<std::pair<int, int>, int> edges;
        double area = 0.0;
        int flatOrTurned = 0;
        for (size_t t = 0; t < out.size(); t += 3)
        {
            const float *p = at(out[t]), *q = at(out[t + 1]), *r = at(out[t + 2]);
            const double u[3] = {double(q[0]) - p[0], double(q[1]) - p[1], double(q[2]) - p[2]};
            const double w[3] = {double(r[0]) - p[0], double(r[1]) - p[1], double(r[2]) - p[2]};
            const double signedArea = ((u[1] * w[2] - u[2] * w[1]) * normal[0] +
                                       (u[2] * w[0] - u[0] * w[2]) * normal[1] +
                                       (u[0] * w[1] - u[1] * w[0]) * normal[2]) / 2.0;
            flatOrTurned += !(signedArea > 1e-12);
            area += signedArea;
            for (int e = 0; e < 3; ++e)
                ++edges[{out[t + e], out[t + (e + 1) % 3]}];
        }
        EXPECT_EQ(flatOrTurned, 0);
        EXPECT_NEAR(area, Shoelace(plane), 1e-6 * Shoelace(plane));
        int outline = 0, unpaired = 0, repeated = 0;
        for (const auto& [edge, count] : edges)
        {
            repeated += count != 1;
            const auto reverse = edges.find({edge.second, edge.first});
            const bool onOutline = corners[(position[edge.first] + 1) % n] == edge.second;
            outline += onOutline;
            unpaired += onOutline == (reverse != edges.end());
        }
        EXPECT_EQ(repeated, 0);
        EXPECT_EQ(outline, n);
        EXPECT_EQ(unpaired, 0);

        // Points across the face, by the boxes of the triangles that hold them.
        int most = 0;
        for (const double s : {0.0, 0.5, 0.9, 0.99})
            for (const double angle : {0.0, 1.0, 2.5, 4.0})
            {
                const Point p{0.25 + s * c.a * std::cos(angle), s * c.b * std::sin(angle) * std::cos(c.tilt),
                              s * c.b * std::sin(angle) * std::sin(c.tilt) - 0.5};
                int holding = 0;
                for (size_t t = 0; t < out.size(); t += 3)
                {
                    bool inside = true;
                    for (int axis = 0; axis < 3 && inside; ++axis)
                    {
                        const double coord[3] = {p.x, p.y, p.z};
                        float lo = at(out[t])[axis], hi = lo;
                        for (int e = 1; e < 3; ++e)
                        {
                            lo = std::min(lo, at(out[t + e])[axis]);
                            hi = std::max(hi, at(out[t + e])[axis]);
                        }
                        inside = coord[axis] >= lo - 1e-6 && coord[axis] <= hi + 1e-6;
                    }
                    holding += inside;
                }
                most = std::max(most, holding);
            }
        EXPECT_LE(most, 32) << "of " << n - 2 << " triangles";
    }
}
