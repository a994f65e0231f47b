// The formula-driven geometry: poses from formulas and the velocity rule, the formula
// setters, replay of recorded frames, the externally-driven flag, mass properties by
// shape kind, and the GEO node.
#include "objects/dvUserGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"
#include "math/math_constants.h"
#include "objects/dvCoord.h"
#include "objects_fixture.h"
#include "platform/xml_node.h"

namespace
{
// Degrees to radians: formulas and GEO keys give angles in degrees while GetRotation returns
// radians, so an expected 30 degrees is written 30 * kDeg, about 0.5236.
constexpr double kDeg = kPi / 180.0;

// Fills a[0] to a[2], so the caller must pass room for three doubles.
void Angles(const TGeometry& g, double* a) { g.GetRotation(a[0], a[1], a[2]); }
} // namespace

TEST(UserGeometry, NewGeometryDefaults)
{
    TUserGeometry g;
    EXPECT_EQ(g.GetGeoType(), GEO_TYPE_USER);
    EXPECT_EQ(g.GetShapeType(), SHAPE_CUBE);
    EXPECT_EQ(g.GetTypeName(), "Geo");
    double s[3];
    g.GetSize(s);
    EXPECT_DOUBLE_EQ(s[2], 0.1);
    // The default cube has an edge of 0.1, so its volume is 0.1 * 0.1 * 0.1 = 0.001 and the mass
    // is that times the density.
    EXPECT_NEAR(g.GetMass(), 0.001 * g.GetDensity(), 1e-12);
    double in[6];
    g.GetInertiaValue(in);
    // A solid box has the inertia m * (b*b + c*c) / 12 about an axis; with both edges 0.1 the
    // bracket is 0.01 + 0.01 = 0.02.
    EXPECT_NEAR(in[0], g.GetMass() * 0.02 / 12.0, 1e-15);
    // Compared with the global setting rather than a fixed value, because other tests switch that
    // setting.
    EXPECT_EQ(g.IsSaveTrajectory(), GetSaveSolidTrajectory());
}

TEST(UserGeometry, PositionFormulaDrivesPoseAndVelocity)
{
    TUserGeometry g;
    g.SetFormulaPX("2*TIME");
    g.Step(0.5, 1);
    double p[3];
    g.GetPositionArray(p);
    EXPECT_NEAR(p[0], 1.0, 1e-6);
    // The velocity comes from two poses: x goes from 1.00 to 1.02 in 0.01 s, which gives 2.
    // Dividing by so short a time magnifies position errors a hundredfold, hence the wider
    // tolerance below.
    g.Step(0.51, 2);
    double v[3], w[3];
    g.GetLinearVelocityArray(v);
    g.GetAngularVelocityArray(w);
    EXPECT_NEAR(v[0], 2.0, 1e-3);
    EXPECT_EQ(w[0], 0.0); // orientation untouched: no angular velocity
    EXPECT_EQ(w[2], 0.0);

    // A second step at the same time keeps the velocities.
    g.Step(0.51, 3);
    // The time did not advance, so a new difference would divide by zero. The frame number did
    // change from 2 to 3, which shows that the time decides, not the frame.
    g.GetLinearVelocityArray(v);
    EXPECT_NEAR(v[0], 2.0, 1e-3);
}

TEST(UserGeometry, FormulaSetters)
{
    struct Case
    {
        const char* text;
        // False both for a text reduced to a number and for a refused one; the expected position
        // tells the two apart.
        bool stored;
        double x; // NaN: unchanged from 0.7
    };
    // A plain number or sum is evaluated once, moves the geometry and leaves no formula. "2*PI" is
    // kept as a formula although its value never changes, so a constant result alone does not
    // decide. Texts that cannot be evaluated leave both the position and the formula as they were.
    const Case cases[] = {
        {"0.3", false, 0.3}, {"1+2", false, 3.0},     {"", false, 0.0},
        {"2*PI", true, 2 * kPi}, {"2*", false, NAN}, {"BOGUS(1)", false, NAN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        TUserGeometry g;
        // Starts away from 0 so that a refused text, which must leave 0.7, cannot be mistaken for
        // one that evaluated to 0.
        g.SetLocation(0.7, 0, 0);
        g.SetFormulaPX(c.text);
        EXPECT_EQ(g.GetFormulaPX().empty(), !c.stored);
        double p[3];
        g.GetPositionArray(p);
        // NaN compares unequal even to itself, so the marker has to be tested with isnan.
        EXPECT_NEAR(p[0], std::isnan(c.x) ? 0.7 : c.x, 1e-5);
    }
}

TEST(UserGeometry, RotationFormulasKeepTheOtherAngles)
{
    TUserGeometry g;
    g.SetFormulaRX("45");
    EXPECT_TRUE(g.GetFormulaRX().empty()); // a constant is an angle, not a formula
    g.SetFormulaRY("90*TIME");
    ASSERT_FALSE(g.GetFormulaRY().empty());
    // Only RY has a formula now, 90 * 0.5 = 45 degrees. The constant RX has no text left to
    // evaluate again, so the step must take it from the current pose and combine it with the new
    // angle.
    g.Step(0.5, 1);
    double a[3];
    Angles(g, a);
    EXPECT_NEAR(a[0], 45 * kDeg, 1e-5);
    EXPECT_NEAR(a[1], 45 * kDeg, 1e-5);
    EXPECT_NEAR(a[2], 0.0, 1e-6);
}

TEST(UserGeometry, AngularVelocityFollowsTheRelativeRotation)
{
    TUserGeometry g;
    g.SetFormulaRZ("90*TIME");
    // The first step only supplies the earlier pose; the second one has something to measure the
    // turn against.
    g.Step(0.0, 1);
    g.Step(0.01, 2);
    double w[3];
    g.GetAngularVelocityArray(w);
    // 0.9 degrees over 0.01 s: 4 sin(theta / 4) / dt, close to theta / dt.
    const double theta = 0.9 * kDeg;
    // The sine form and plain theta / dt differ by about 4e-6 here, so the tolerance of 1e-6 is
    // tight enough to tell which rule is used.
    EXPECT_NEAR(w[2], 4 * std::sin(theta / 4) / 0.01, 1e-6);
    EXPECT_NEAR(w[0], 0.0, 1e-9);
    EXPECT_NEAR(w[1], 0.0, 1e-9);
}

TEST(UserGeometry, VelocityRuleMatchesTheClosedForm)
{
    const Vector3 p0(0, 0, 0), p1(0.1, 0, 0);
    const t_quaternion q0;
    t_quaternion q1;
    // At 3 radians the rule is far from theta / dt: 4 * sin(0.75) / 0.5 is about 5.45, against 6.
    // A small turn would hardly show the difference.
    q1.FromAxisAngle(0, 1, 0, 3.0); // a large turn about Y
    double v[3], w[3];
    TUserGeometry::ComputePoseVelocities(p0, q0, p1, q1, 0.5, v, w);
    EXPECT_NEAR(v[0], 0.2, 1e-12);
    EXPECT_NEAR(w[1], 4 * std::sin(3.0 / 4) / 0.5, 1e-9);
    EXPECT_NEAR(w[0], 0.0, 1e-12);
    // With the same orientation twice the result must be exactly zero, not a rounding residue, so
    // the checks below use no tolerance.
    TUserGeometry::ComputePoseVelocities(p0, q1, p0, q1, 0.5, v, w);
    EXPECT_EQ(w[0], 0.0);
    EXPECT_EQ(w[1], 0.0);
    EXPECT_EQ(w[2], 0.0);
}

TEST(UserGeometry, ReplaysRecordedFramesAndComputesBeyondThem)
{
    const bool saved = GetSaveSolidTrajectory();
    // Switched on before the geometry is made, since a new geometry's own recording flag follows
    // this global setting.
    SetSaveSolidTrajectory(true);
    TUserGeometry g;
    g.SetFormulaPX("TIME");
    g.Reset();
    for (int f = 0; f < 100; ++f)
        g.Step(f * 0.01, f);
    ASSERT_EQ(g.GetTrajectoryFrameCount(), 100);

    // The time and the frame disagree on purpose: the formula at 7.0 would give x = 7, while
    // recorded frame 50 was stepped at 0.50. Getting 0.5 proves that the record was used; the
    // velocity comes back with it.
    g.GoToFrame(7.0, 50);
    double p[3], v[3];
    g.GetPositionArray(p);
    g.GetLinearVelocityArray(v);
    EXPECT_NEAR(p[0], 0.5, 1e-6);
    EXPECT_NEAR(v[0], 1.0, 1e-3);
    EXPECT_EQ(g.GetFrame(), 50);

    // Frames 0 to 99 are recorded, so 100 is the first one without a stored pose and the time
    // passed in counts again.
    g.GoToFrame(2.0, 100); // beyond the record: the formula again
    g.GetPositionArray(p);
    EXPECT_NEAR(p[0], 2.0, 1e-6);
    SetSaveSolidTrajectory(saved);
}

TEST(UserGeometry, ExternallyDrivenUntilReset)
{
    TUserGeometry g;
    g.SetFormulaPZ("TIME");
    g.SetExternallyDriven(true);
    g.SetPoseEuler(1, 0.1, 5, 0, 0, 0, 0, 0);
    // While the flag is set a step must leave the given pose alone; had the formula run, z would
    // now be 0.2.
    g.Step(0.2, 2);
    double p[3];
    g.GetPositionArray(p);
    EXPECT_EQ(p[0], 5.0);
    EXPECT_EQ(p[2], 0.0);
    // Reset clears the flag but keeps the formula, so the next step computes z from the time once
    // more.
    g.Reset();
    EXPECT_FALSE(g.IsExternallyDriven());
    g.Step(0.3, 3);
    g.GetPositionArray(p);
    EXPECT_NEAR(p[2], 0.3, 1e-6);
}

TEST(UserGeometry, VolumeAndWeightByShape)
{
    TUserGeometry g;
    const double box[3] = {1, 2, 3};
    g.Resize(box, false);
    g.SetShapeType(SHAPE_BOX);
    EXPECT_DOUBLE_EQ(g.GetShapeVolume(), 6.0);
    g.SetShapeType(SHAPE_CYLINDER);
    // The same three sizes are read differently by each kind: here pi * r * r * h with radius 1
    // and length 3, and for the sphere below 27 = 3 * 3 * 3, a radius of 3.
    EXPECT_DOUBLE_EQ(g.GetShapeVolume(), kPi * 3.0);
    g.SetShapeType(SHAPE_SPHERE);
    EXPECT_DOUBLE_EQ(g.GetShapeVolume(), 4.0 / 3.0 * kPi * 27.0);

    // Kind 8 without taking a new polyhedron number from the counter.
    XmlNode node = XmlNode::CreateRoot("GEO");
    node.AddAttribute("SHAPE", "8");
    node.AddAttribute("CONVEX_ID", "150");
    TUserGeometry p(node);
    EXPECT_EQ(p.GetShapeType(), SHAPE_CONVEX);
    // Called for its effect on the geometry, not for the value: the id must still read 0
    // afterwards, although the node says 150.
    p.GetShapeVolume();
    EXPECT_EQ(p.GetConvexId(), 0);

    g.SetShapeType(SHAPE_BOX);
    // Setting the mass works backwards to a density through the volume, 2 / 6 for this box. The
    // shape is therefore put back to the box first; the sphere's volume would give another
    // density.
    g.SetMass(2.0);
    EXPECT_NEAR(g.GetMass(), 2.0, 1e-12);
    EXPECT_NEAR(g.GetDensity(), 2.0 / 6.0, 1e-12);
    double w[3];
    g.GetWeight(w[0], w[1], w[2]);
    // Weight acts along negative Z: 2 * 9.81 = 19.62.
    EXPECT_NEAR(w[2], -19.62, 1e-12);
    g.SetMass(0.0);
    g.GetWeight(w[0], w[1], w[2]);
    EXPECT_EQ(w[2], 0.0);
}

TEST(UserGeometry, GeoNodeRoundTrip)
{
    TUserGeometry g;
    g.SetId(4);
    g.SetLocation(1, 2, 3);
    // A constant, so it turns into an angle at once; that is why FORMULA_RZ reads as empty below
    // while the 30 degrees still survive the round trip.
    g.SetFormulaRZ("30");
    g.SetFormulaPY("sin(TIME)");
    g.SetCollide(false);
    g.GetMaterial()->Set(t_material::RESTITUTION, 0.25);
    const double origin[3] = {0.1, 0, 0};
    g.AddNewCoord(origin, nullptr);
    g.StoreInitialState();

    XmlNode a = XmlNode::CreateRoot("GEO");
    ASSERT_TRUE(g.ToFile(a, false));
    // The keys in the order of the table, the formulas as typed.
    const std::vector<XmlAttribute>& attrs = a.Attributes();
    // Stops the test before the indexed reads below could run past the end of the list.
    ASSERT_GE(attrs.size(), 4u);
    EXPECT_EQ(attrs[0].name, "ID");
    EXPECT_EQ(attrs[1].name, "GEO_TYPE");
    EXPECT_EQ(attrs[2].name, "SHAPE");
    EXPECT_EQ(a.GetAttribute("FORMULA_PY"), "sin(TIME)");
    EXPECT_EQ(a.GetAttribute("FORMULA_RZ"), "");
    EXPECT_EQ(a.GetAttribute("COLLIDE"), "0");
    EXPECT_EQ(a.GetAttribute("COORD_NUMBER"), "1");
    EXPECT_TRUE(a.GetChild("COORD_0"));

    TUserGeometry r(a);
    EXPECT_EQ(r.GetId(), 4);
    EXPECT_EQ(r.GetFormulaPY(), "sin(TIME)");
    EXPECT_FALSE(r.GetCollide());
    EXPECT_EQ(r.GetCoordCount(), 1);
    double ang[3];
    Angles(r, ang);
    EXPECT_NEAR(ang[2], 30 * kDeg, 1e-5);
    // Writing the reloaded geometry again and comparing whole trees also catches keys that no
    // single check above names.
    XmlNode b = XmlNode::CreateRoot("GEO");
    ASSERT_TRUE(r.ToFile(b, false));
    EXPECT_TRUE(XmlTreesEqual(a, b));
}

TEST(UserGeometry, GeoNodeDefaultsAndConstantRotationFormula)
{
    XmlNode node = XmlNode::CreateRoot("GEO");
    node.AddAttribute("FORMULA_RX", "30");
    node.AddAttribute("FORMULA_PZ", "2*"); // does not evaluate: kept as text
    // Only a count, with no COORD_0 child behind it: reading must end with no coords instead of
    // making a billion.
    node.AddAttribute("COORD_NUMBER", "1000000000");
    TUserGeometry g(node);
    // A node without GEO_TYPE and SHAPE gives the NONE codes, unlike a geometry made without a
    // node, which starts as a user cube.
    EXPECT_EQ(g.GetGeoType(), GEO_TYPE_NONE);
    EXPECT_EQ(g.GetShapeType(), SHAPE_NONE);
    EXPECT_TRUE(g.GetFormulaRX().empty());
    // Reading differs from the setter here: SetFormulaPX drops "2*", while the node's text is
    // kept.
    EXPECT_EQ(g.GetFormulaPZ(), "2*");
    EXPECT_EQ(g.GetCoordCount(), 0);
    EXPECT_DOUBLE_EQ(g.GetMass(), 0.1);
    double a[3];
    Angles(g, a);
    EXPECT_NEAR(a[0], 30 * kDeg, 1e-5);
    double s[3];
    g.GetSize(s);
    EXPECT_DOUBLE_EQ(s[0], 0.1);

    // Code 0 still follows its formulas.
    XmlNode f = XmlNode::CreateRoot("GEO");
    f.AddAttribute("FORMULA_PX", "TIME*3");
    TUserGeometry h(f);
    h.Step(1.0, 1);
    double p[3];
    h.GetPositionArray(p);
    EXPECT_NEAR(p[0], 3.0, 1e-6);
}

namespace
{
// A tetrahedron as ASCII STL, scaled by s.
std::string TetraStl(double s)
{
    const double v[4][3] = {{0, 0, 0}, {s, 0, 0}, {0, s, 0}, {0, 0, s}};
    // Corner indices of each face, ordered so that the right-hand rule points out of the solid.
    // The facet normals are written as zero, so this order alone carries the direction.
    const int f[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    std::string out = "solid t\n";
    for (const auto& face : f)
    {
        out += "facet normal 0 0 0\nouter loop\n";
        for (int i : face)
            out += "vertex " + std::to_string(v[i][0]) + " " + std::to_string(v[i][1]) + " " +
                   std::to_string(v[i][2]) + "\n";
        out += "endloop\nendfacet\n";
    }
    return out + "endsolid t\n";
}

void WriteText(const wxString& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything loads it. An existing file is replaced, which the mesh test relies on for its
    // second version.
    std::ofstream(path.ToStdString(), std::ios::binary) << text;
}

// Sets the model folder for one test and clears it again.
struct ModelFolderScope
{
    explicit ModelFolderScope(const wxString& f) { dynamic_world::SetModelFolder(f); }
    // Goes back to no folder, not to the one set before, so two scopes must not be nested.
    ~ModelFolderScope() { dynamic_world::SetModelFolder(wxString()); }
};
} // namespace

TEST(UserGeometry, MeshFromTheModelFolderFirstAndNeverEmbeddedInSnapshots)
{
    TempFolder root;
    const wxString model = root.SubFolder("m.dir");
    const wxString outside = root.SubFolder("outside") + "/tetra.stl";
    WriteText(outside, TetraStl(1.0));

    TUserGeometry g;
    ASSERT_TRUE(g.LoadMeshFile(outside, SHAPE_MESH));
    XmlNode loose = XmlNode::CreateRoot("GEO");
    ASSERT_TRUE(g.ToFile(loose, false)); // no model folder: the mesh travels as text
    EXPECT_TRUE(loose.HasAttribute("VERTICES"));
    EXPECT_EQ(loose.GetAttribute("SHAPE"), "7");
    XmlNode snapshot = XmlNode::CreateRoot("GEO");
    ASSERT_TRUE(g.ToFile(snapshot, true));
    EXPECT_FALSE(snapshot.HasAttribute("VERTICES"));
    {
        // The folder is set only inside these braces; the nodes written before and after it are
        // handled without a model folder.
        ModelFolderScope scope(model);
        XmlNode saved = XmlNode::CreateRoot("GEO");
        ASSERT_TRUE(g.ToFile(saved, false)); // copied into the model folder instead
        EXPECT_FALSE(saved.HasAttribute("VERTICES"));
        EXPECT_TRUE(wxFileName::FileExists(model + "/tetra.stl"));

        // The model folder's file wins over the path the node names.
        WriteText(model + "/tetra.stl", TetraStl(2.0));
        TUserGeometry r(saved);
        EXPECT_EQ(r.GetShapeType(), SHAPE_MESH);
        EXPECT_TRUE(r.GetMeshFileName().StartsWith(model)) << r.GetMeshFileName();
    }
    // Nothing to load: the line says why, and kind 7 is kept with the reference a
    // save writes back (as a solid's is), drawn as a box and not colliding.
    XmlNode gone = XmlNode::CreateRoot("GEO");
    gone.AddAttribute("SHAPE", "7");
    gone.AddAttribute("SHAPE_FILE_NAME", "/nowhere/x.stl");
    // Capturing starts before the constructor because the load, and so its message, happens while
    // the geometry is being built.
    testing::internal::CaptureStdout();
    TUserGeometry none(gone);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to load /nowhere/x.stl\n");
    EXPECT_EQ(none.GetShapeType(), SHAPE_MESH);
    EXPECT_TRUE(none.HasMissingMesh());
    XmlNode again = XmlNode::CreateRoot("GEO");
    none.ToFile(again, false);
    EXPECT_EQ(again.GetAttribute("SHAPE"), "7");
    EXPECT_EQ(again.GetAttribute("SHAPE_FILE_NAME"), "/nowhere/x.stl");
    // The embedded text alone brings the mesh back.
    TUserGeometry fromText(loose);
    EXPECT_EQ(fromText.GetShapeType(), SHAPE_MESH);
}
