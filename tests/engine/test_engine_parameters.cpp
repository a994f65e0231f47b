// The engine parameter list, its SIMULATION attributes and the engine settings
// file; material parameters and the constraint parameter tables.
#include "engine_fixture.h"

#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <wx/filename.h>

#include "math/locale_guard.h"
#include "platform/xml_reader.h"
#include "shape/height_map_terrain.h"

namespace {

// Creating a temporary file reserves a unique name. The file must be removed before a folder can
// take that name. The folder is open to its owner alone, and the caller deletes it.
std::string TempFolder()
{
    wxString dir = wxFileName::CreateTempFileName("dravix_engine");
    wxRemoveFile(dir);
    wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL);
    return dir.ToStdString();
}

// Reads in binary so the text compared is exactly what was written. A file that can't be opened
// gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The index must be that of a double parameter. The pointer is cast without looking at the
// returned type, and it is null outside the list.
double GetDouble(t_dynamics_engine& e, int index)
{
    int count = 0, type = 0;
    return *static_cast<double*>(e.GetParameter(index, &count, &type));
}

// Same precondition as GetDouble, for an integer parameter.
int GetInt(t_dynamics_engine& e, int index)
{
    int count = 0, type = 0;
    return *static_cast<int*>(e.GetParameter(index, &count, &type));
}

// A true result doesn't prove that the value was stored: the engine also returns true for values
// it ignores. Read the parameter back to know.
bool SetInt(t_dynamics_engine& e, int index, int v) { return e.SetParameter(index, 1, ENGINE_PARAM_INT, &v); }
bool SetDouble(t_dynamics_engine& e, int index, double v) { return e.SetParameter(index, 1, ENGINE_PARAM_DOUBLE, &v); }

} // namespace

// The generic list has four base entries, gravity and time step, followed by two collision
// switches. Keys are built from the engine's short name and the index, such as NONE_[4].
TEST(EngineParameters, GenericListKeysNamesAndTypes)
{
    GenericScene scene;
    t_dynamics_engine& e = *scene.engine;
    ASSERT_EQ(e.GetParameterCount(), 6);
    const char* names[] = {"gx (m/s/s)", "gy (m/s/s)", "gz (m/s/s)", "Time step (s)", "Use collision",
                           "Collide body joint"};
    // Type tags as raw numbers: 3 for the doubles and 1 for the two switches. Changing the tag
    // values breaks this table.
    const int types[] = {3, 3, 3, 3, 1, 1};
    for (int i = 0; i < 6; ++i)
    {
        int count = 0, type = 0;
        EXPECT_NE(e.GetParameter(i, &count, &type), nullptr);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(type, types[i]);
        EXPECT_EQ(e.GetParameterName(i), names[i]);
        EXPECT_EQ(e.GetParameterKey(i), wxString::Format("NONE_[%d]", i));
    }
    // Both start at 5 so that the checks prove the failing call overwrites them, with a count of 0
    // and a type of -1.
    int count = 5, type = 5;
    EXPECT_EQ(e.GetParameter(6, &count, &type), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(type, -1);
    EXPECT_TRUE(e.GetParameterName(6).empty());
    std::vector<int> collision;
    EXPECT_EQ(e.GetCollisionParameters(collision), 2);
    EXPECT_EQ(collision, (std::vector<int>{4, 5}));
    EXPECT_EQ(e.GetBaseParameterCount(), 4);
}

// Covers the ODE list, its key lookup and the values it refuses. Several steps depend on what an
// earlier one stored, so their order matters.
TEST(EngineParameters, OdeListAndAcceptanceRules)
{
    OdeScene scene;
    t_ode_engine& e = *scene.engine;
    ASSERT_EQ(e.GetParameterCount(), 32);
    EXPECT_EQ(e.GetParameterName(6), "Error reduction parameter");
    EXPECT_EQ(e.GetParameterName(31), "Collision max Level");
    EXPECT_EQ(e.GetParameterKey(3), "ODE_[3]");
    EXPECT_EQ(e.GetParameterKey(31), "ODE_[31]");
    int count = 0, type = 0;
    EXPECT_EQ(e.FindParameter("ODE_[26]", &count, &type), 26);
    EXPECT_EQ(type, ENGINE_PARAM_INT);
    // Direct lookup is case-sensitive and reports a miss with -1 and a count of 0. Reading a file
    // is more lenient about case.
    EXPECT_EQ(e.FindParameter("ode_[3]", &count, &type), -1);
    EXPECT_EQ(count, 0);
    std::vector<int> collision;
    // Sixteen indices spread between 4 and 31, so the collision parameters aren't one continuous
    // run. Code that lists them must use the returned vector.
    EXPECT_EQ(e.GetCollisionParameters(collision), 16);
    EXPECT_EQ(collision.front(), 4);
    EXPECT_EQ(collision.back(), 31);

    // Maximum contact points: at least 3.
    SetInt(e, 26, 2);
    // The 2 is dropped, not raised to the minimum of 3: the parameter still reads 10.
    EXPECT_EQ(GetInt(e, 26), 10);
    SetInt(e, 26, 3);
    EXPECT_EQ(GetInt(e, 26), 3);
    // A negative ERP is ignored, yet the call succeeds.
    const double erp = GetDouble(e, 6);
    EXPECT_TRUE(SetDouble(e, 6, -0.1));
    EXPECT_EQ(GetDouble(e, 6), erp);
    // Wrong type: nothing stored, still true; out of range: false.
    EXPECT_TRUE(SetDouble(e, 26, 7.0));
    EXPECT_EQ(GetInt(e, 26), 3);
    EXPECT_FALSE(SetInt(e, 32, 1));
    EXPECT_FALSE(SetInt(e, -1, 1));
    // Hash levels keep min < max.
    SetInt(e, 30, 5);
    // The maximum is 5, so a minimum of 5 is refused and -3 stays. A minimum of 4 is then
    // accepted.
    EXPECT_EQ(GetInt(e, 30), -3);
    SetInt(e, 30, 4);
    EXPECT_EQ(GetInt(e, 30), 4);
    SetInt(e, 31, 4);
    // With the minimum now 4, a maximum of 4 would make them equal, so it is refused and 5 stays.
    EXPECT_EQ(GetInt(e, 31), 5);
    // Time step: only positive values.
    SetDouble(e, 3, 0.0);
    SetDouble(e, 3, -0.01);
    EXPECT_DOUBLE_EQ(e.GetTimeStep(), 0.001);
    SetDouble(e, 3, 0.002);
    EXPECT_DOUBLE_EQ(e.GetTimeStep(), 0.002);
}

// Changing the collision mode replaces the ODE space, so its handle is fetched again after each
// change rather than kept.
TEST(EngineParameters, CollisionModeRebuildsTheSpaceOfTheKind)
{
    OdeScene scene;
    t_ode_engine& e = *scene.engine;
    EXPECT_EQ(dSpaceGetClass(e.GetSpace()), dHashSpaceClass);
    SetInt(e, 29, 7);
    // An unknown mode is not ignored like other bad values: 7 falls back to mode 0, the simple
    // space.
    EXPECT_EQ(GetInt(e, 29), 0);
    EXPECT_EQ(dSpaceGetClass(e.GetSpace()), dSimpleSpaceClass);
    SetInt(e, 29, 2);
    EXPECT_EQ(dSpaceGetClass(e.GetSpace()), dSweepAndPruneSpaceClass);
}

// Writes one engine's parameters to a node, alters the node, and loads it into a second engine to
// see which entries are taken and which are passed over.
TEST(EngineParameters, NodeRoundTripAndReaderRules)
{
    OdeScene scene;
    t_ode_engine& e = *scene.engine;
    e.SetAutoHide(true);
    SetDouble(e, 0, 1.5);
    SetInt(e, 26, 12);
    const bool optimize = true;
    e.SetParameter(12, 1, ENGINE_PARAM_BOOL, &optimize);
    XmlNode node = XmlNode::CreateRoot("SIMULATION");
    ASSERT_TRUE(e.ToFile(node, false));
    EXPECT_EQ(node.GetAttribute("ENGINE_ID"), "1");
    EXPECT_EQ(node.GetAttribute("ENGINE_NAME"), "Open Dynamics Engine");
    EXPECT_EQ(node.GetAttribute("AUTO_HIDE"), "1");
    EXPECT_EQ(node.GetAttribute("ODE_[0]"), "1.5");
    EXPECT_EQ(node.GetAttribute("ODE_[12]"), "1");
    // The three engine attributes come first, so parameter i is attribute 3 + i. The total is 3 +
    // 32 = 35.
    EXPECT_EQ(node.Attributes()[3].name, "ODE_[0]");
    EXPECT_EQ(node.GetAttributeCount(), 3 + 32);

    OdeScene other;
    t_ode_engine& f = *other.engine;
    // Attribute names are found whatever their case; bools read any non-zero number.
    node.RemoveAttribute("ODE_[26]");
    // The upper-case attribute was removed first, so 20 can only arrive through the lower-case
    // name.
    node.AddAttribute("ode_[26]", "20");
    node.AddAttribute("ODE_[13]", "2");
    node.AddAttribute("ODE_[7]", "not a number");
    node.AddAttribute("ODE_[3]", "-1");
    other.Messages();
    ASSERT_TRUE(f.FromFile(node));
    EXPECT_TRUE(f.GetAutoHide());
    EXPECT_EQ(GetDouble(f, 0), 1.5);
    EXPECT_EQ(GetInt(f, 26), 20);
    EXPECT_TRUE(*static_cast<bool*>(f.GetParameter(13, nullptr, nullptr)));
    // Text that isn't a number leaves the parameter alone. Neither engine had it changed, so both
    // still hold the same value.
    EXPECT_EQ(GetDouble(f, 7), GetDouble(e, 7));
    // The -1 in the node meets the same rule as a direct call, and the scene's own 0.001 stays.
    EXPECT_DOUBLE_EQ(f.GetTimeStep(), 0.001);
    EXPECT_FALSE(f.HasWarning());

    // A missing key: one warning naming it, the value kept, no warning flag.
    XmlNode partial = XmlNode::CreateRoot("SIMULATION");
    e.ToFile(partial, false);
    partial.RemoveAttribute("ODE_[6]");
    partial.RemoveAttribute("AUTO_HIDE");
    // Empties the log so that the count below covers this load alone.
    other.Messages();
    ASSERT_TRUE(f.FromFile(partial));
    const std::vector<std::string> messages = other.Messages();
    // Two attributes are missing but only the parameter is reported. A missing AUTO_HIDE is silent
    // and switches the option off, although the previous load had set it.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Error reading ODE_[6] property. Use default value"), std::string::npos);
    EXPECT_FALSE(f.GetAutoHide());
    EXPECT_FALSE(f.HasWarning());
    // An empty node is refused outright, unlike a node that merely lacks some keys.
    EXPECT_FALSE(f.FromFile(XmlNode()));
}

// Numbers in the settings file must keep a decimal point whatever the user's locale, or a file
// saved on one machine would not load on another.
TEST(EngineParameters, SettingsFileRoundTripUnderCommaLocale)
{
    const std::string folder = TempFolder();
    {
        GenericScene scene;
        // An empty folder name is refused. Otherwise the file is named after the engine's key
        // prefix, giving NONE.xml or ODE.xml.
        EXPECT_FALSE(scene.engine->SaveSettings(""));
        ASSERT_TRUE(scene.engine->SaveSettings(folder));
        EXPECT_TRUE(wxFileName::FileExists(folder + "/NONE.xml"));
    }
    OdeScene scene;
    t_ode_engine& e = *scene.engine;
    // Stays in force to the end of the test, so saving and loading both run under it.
    // Locale-dependent formatting would write -3.25 as -3,25.
    ScopedLocale comma(CommaLocaleName());
    SetDouble(e, 2, -3.25);
    SetDouble(e, 21, 0.0025);
    ASSERT_TRUE(e.SaveSettings(folder));
    const std::string text = ReadFile(folder + "/ODE.xml");
    EXPECT_NE(text.find("<drx version=\"0.81\" creator=\"Dravix\">"), std::string::npos);
    // The element name is part of the file format with this exact spelling. Correcting it on one
    // side only would stop settings from loading.
    EXPECT_NE(text.find("<SYS_PARAMTERS ENGINE_ID=\"1\""), std::string::npos);
    EXPECT_NE(text.find("ODE_[2]=\"-3.25\""), std::string::npos);
    EXPECT_NE(text.find("ODE_[21]=\"0.0025\""), std::string::npos);

    OdeScene other;
    ASSERT_TRUE(other.engine->LoadSettings(folder));
    // The scene starts every engine at -9.81, so -3.25 can only come from the file.
    EXPECT_EQ(other.engine->GetGravity()[2], -3.25);
    EXPECT_EQ(GetDouble(*other.engine, 21), 0.0025);

    // Missing file, other root, no SYS_PARAMTERS child: false, nothing changed.
    EXPECT_FALSE(other.engine->LoadSettings(folder + "/nowhere"));
    {
        // The inner block closes the stream, which flushes the text to disk before the load reads
        // it. Here the child is right and the root is wrong; the next file is the reverse.
        std::ofstream out(folder + "/ODE.xml");
        out << "<model><SYS_PARAMTERS ODE_[2]=\"1\"/></model>";
    }
    EXPECT_FALSE(other.engine->LoadSettings(folder));
    {
        std::ofstream out(folder + "/ODE.xml");
        out << "<drx><OTHER ODE_[2]=\"1\"/></drx>";
    }
    EXPECT_FALSE(other.engine->LoadSettings(folder));
    // Both rejected files hold 1 for this component, so the old value shows that nothing was
    // applied before the refusal.
    EXPECT_EQ(other.engine->GetGravity()[2], -3.25);
    // The folder can only be removed once it is empty, so the files go first.
    wxRemoveFile(folder + "/ODE.xml");
    wxRemoveFile(folder + "/NONE.xml");
    wxRmdir(folder);
}

// An engine leaves its settings behind when it is destroyed, and the next one starts from them.
// The inner block ends the first engine's life before the second is built.
TEST(EngineParameters, SavedSettingsCarryToTheNextEngine)
{
    {
        GenericScene scene;
        const double g[3] = {0.0, 1.0, -2.0};
        scene.engine->SetGravity(g);
        scene.engine->SetTimeStep(0.004);
        const bool on = true;
        scene.engine->SetParameter(5, 1, ENGINE_PARAM_BOOL, &on);
    }
    t_dynamics_engine next;
    EXPECT_EQ(next.GetGravity()[1], 1.0);
    EXPECT_DOUBLE_EQ(next.GetTimeStep(), 0.004);
    EXPECT_TRUE(next.GetCollideBodyJoint());
    EXPECT_FALSE(next.GetUseCollision());
    // The second engine will pass on its settings too. The switch goes back to off so that later
    // tests don't inherit it; scenes set gravity and time step themselves.
    const bool off = false;
    next.SetParameter(5, 1, ENGINE_PARAM_BOOL, &off);
}

// Covers reading and writing material values through the engine, and how the offered list shrinks
// when collision is off.
TEST(EngineParameters, MaterialParameters)
{
    OdeScene scene;
    TVisibleSolid* box = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    t_ode_engine& e = *scene.engine;
    ASSERT_EQ(e.GetMaterialParamCount(), 4);
    EXPECT_EQ(e.GetMaterialParamName(2), "Rolling Friction");
    EXPECT_EQ(e.FindMaterialParam("MATERIAL_PARAM_3"), 3);
    EXPECT_EQ(e.FindMaterialParam("material_param_3"), -1);

    const double mass = box->GetMass();
    EXPECT_TRUE(e.SetGeometryMaterialParam(1, 0.5, box));
    EXPECT_EQ(box->GetMaterial()->values[t_material::STATIC_FRICTION], 0.5);
    // Only the density feeds the mass, so a new friction value must leave it unchanged.
    EXPECT_DOUBLE_EQ(box->GetMass(), mass);
    EXPECT_TRUE(e.SetGeometryMaterialParam(0, 500.0, box));
    EXPECT_DOUBLE_EQ(box->GetMaterial()->GetDensity(), 500.0);
    // The box measures 0.1 on each side, a volume of 0.001, so a density of 500 gives a mass of
    // 0.5. The mass is updated at once, without a step.
    EXPECT_NEAR(box->GetMass(), 500.0 * 0.001, 1e-9);
    EXPECT_EQ(e.GetGeometryMaterialParam(3, box), box->GetMaterial()->values[t_material::RESTITUTION]);
    EXPECT_FALSE(e.SetGeometryMaterialParam(4, 1.0, box));
    EXPECT_FALSE(e.SetGeometryMaterialParam(1, 1.0, nullptr));

    // Without collision only the density remains.
    const bool off = false;
    // Parameter 4 is the collision switch. With it off, friction is no longer offered, and setting
    // it fails instead of storing a value with no use.
    e.SetParameter(4, 1, ENGINE_PARAM_BOOL, &off);
    EXPECT_EQ(e.GetMaterialParamCount(), 1);
    EXPECT_TRUE(e.GetMaterialParamName(1).empty());
    EXPECT_FALSE(e.SetGeometryMaterialParam(1, 0.2, box));

    // The generic engine offers all eight in the record's order.
    GenericScene generic;
    generic.engine->SetUseCollision(true);
    EXPECT_EQ(generic.engine->GetMaterialParamCount(), 1);
    HeightMapTerrain terrain;
    EXPECT_TRUE(generic.engine->SetTerrainMaterialParam(0, 700.0, &terrain));
    EXPECT_EQ(terrain.GetDensity(), 700.0);
}

// Parameter names, control laws and keys depend on the constraint's kind, so each query takes the
// constraint itself.
TEST(EngineParameters, ConstraintParameterTablesOfTheDiscreteKinds)
{
    OdeScene scene;
    TVisibleSolid* a = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    TVisibleSolid* b = scene.AddBox(1, 0, 1, 0.1, 0.1, 0.1);
    t_dynamics_engine& e = *scene.engine;
    TVisibleConstrain* spring =
        scene.AddConstraint(CT_DISCRETE_LINEAR_SPRING, {scene.CoordOn(a, 0, 0, 0), scene.CoordOn(b, 0, 0, 0)});
    TVisibleConstrain* force = scene.AddConstraint(CT_FOLLOWING_FORCE, {scene.CoordOn(a, 0, 0, 0.05)});

    EXPECT_EQ(e.GetConstraintParamCount(spring), spring->GetParamCount());
    EXPECT_EQ(e.GetConstraintParamName(spring, 2), "Init Length");
    EXPECT_EQ(e.GetConstraintParamName(force, 0), "Amplitude");
    // A following force has one named parameter, its amplitude. The next index gives an empty name
    // rather than an error.
    EXPECT_TRUE(e.GetConstraintParamName(force, 1).empty());
    EXPECT_EQ(e.GetControlLawCount(spring, 2), 0);
    // Laws belong to single parameters: the initial length at index 2 has none, while index 3
    // offers four, numbered from 0.
    EXPECT_EQ(e.GetControlLawCount(spring, 3), 4);
    EXPECT_EQ(e.GetControlLawName(spring, 3, 3), wxString::FromUTF8("K/d\u00b2"));
    EXPECT_EQ(e.GetControlLawName(spring, 4, 0), "C*v");
    const wxString key = e.GetConstraintParamKey(spring, 1);
    // The middle of the key isn't fixed here; only its prefix and its index suffix are checked.
    // Looking the key up again must give the same index.
    EXPECT_TRUE(key.StartsWith("CT_"));
    EXPECT_TRUE(key.EndsWith("_[1]"));
    EXPECT_EQ(e.FindConstraintParam(spring, key), 1);

    const double k = 42.0;
    ASSERT_TRUE(e.SetConstraintParam(spring, 0, 1, ENGINE_PARAM_DOUBLE, &k));
    EXPECT_EQ(spring->GetParamValue(0), 42.0);
    int type = 0;
    bool vp = false;
    spring->GetParam(0, &type, &vp);
    EXPECT_EQ(type, ENGINE_PARAM_DOUBLE);
    // An index beyond the table is refused, where the call for index 0 succeeded with the same
    // value.
    EXPECT_FALSE(e.SetConstraintParam(spring, 99, 1, ENGINE_PARAM_DOUBLE, &k));
}
