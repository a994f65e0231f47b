// The object grid: dispatch of an edit by its id, edits applied to the selected
// objects (all of them or the first one), the creation and copy values, and the
// solid, geometry, frame and multi-selection pages with their read-only rows.
#include "test_tree_support.h"

#include "../math/locale_guard.h"
#include "engine/dvDynamicsEngine.h"
#include "math/num_text.h"
#include "objects/dvCoord.h"
#include "objects/dvOscGeometry.h"
#include "objects/dvUserGeometry.h"
#include "objects/dvValueBounds.h"
#include "utils/wxMatrix.h"

#include <limits>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/textctrl.h>

#include <cmath>

namespace {

constexpr double kQuarterTurnRad = 3.141592653589793 / 2;
constexpr double kDegPerRad = 180.0 / 3.141592653589793;

wxVariant ColourValue(const wxColour& c)
{
    wxVariant v;
    v << c;
    return v;
}

} // namespace

class ObjectGridTest : public ModelCommandTest
{
protected:
    wxPropertyGrid* Grid() const { return frame->GetObjectGrid(); }

    // Edits the row as the grid does when the user commits a value; a row the
    // page does not show is appended first, of the kind the value asks for.
    void Edit(const wxString& id, const wxVariant& value)
    {
        wxPropertyGrid* grid = Grid();
        if (!grid->GetPropertyByName(id))
        {
            wxPGProperty* row = nullptr;
            const wxString type = value.GetType();
            if (type == "double")
                row = new wxFloatProperty(id, id, 0.0);
            else if (type == "bool")
                row = new wxBoolProperty(id, id, false);
            else if (type == "long")
                row = new wxIntProperty(id, id, 0);
            else if (type == "wxColour")
                row = new wxColourProperty(id, id, *wxBLACK);
            else
                row = new wxStringProperty(id, id, wxString());
            grid->Append(row);
        }
        // A refused value must fail the test, not wait on a message box.
        grid->SetValidationFailureBehavior(wxPG_VFB_STAY_IN_PROPERTY);
        ASSERT_TRUE(grid->ChangePropertyValue(id, value)) << id;
    }

    bool Has(const wxString& id) const { return Grid()->GetPropertyByName(id) != nullptr; }
    bool ReadOnly(const wxString& id) const
    {
        wxPGProperty* p = Grid()->GetPropertyByName(id);
        return p && p->HasFlag(wxPG_PROP_READONLY);
    }
    double Shown(const wxString& id) const { return Grid()->GetPropertyValue(id).GetDouble(); }

    // Exactly these objects selected, then the tree and the page as a click leaves them.
    void Select(const std::vector<TVisibleObject*>& objects)
    {
        ModelCommandTest::Select(objects);
        frame->RebuildModelTree(true);
        frame->UpdatePropertyPanel();
    }

    TVisibleSolid* Solid(int i) const { return world->GetSolidManager()->GetSolid(i); }
    TVisibleGeometry* Geometry(int i) const { return world->GetGeometryManager()->GetGeometry(i); }
    TUserGeometry* UserOf(int i) const { return dynamic_cast<TUserGeometry*>(Geometry(i)->GetGeometry()); }

    void TearDown() override
    {
        DravixFrame::ShowGlobalCoordinates = false;
        if (world)
            world->SetRunning(false);
        ModelCommandTest::TearDown();
    }
};

// Without a world the kind handlers do nothing, while the generic branch always
// ends by rebuilding the (then empty) tree: a kept marker item tells which ran.
TEST_F(ObjectGridTest, IdsGoToTheHandlerOfTheirPrefix)
{
    MakeFrame();
    ASSERT_EQ(frame->GetCurrentWorld(), nullptr);
    struct Case
    {
        const char* id;
        bool toKindHandler;
    };
    const Case cases[] = {
        {"INPUT_NAME", true}, {"TAB_ROWS", true},    {"SW_NAME", true},     {"SW_VIS", true},
        {"SL_MIN", true},     {"GRF_FORMULA_X", true}, {"CT_ACTIVE", true}, {"IK_ERROR", true},
        {"IKERROR", true},    {"MAP_PX", true},      {"MAPPX", true},       {"TEXTWIN_FONT", true},
        {"SCRIPT_BEFORE", true}, {"COLOR", false},   {"NAME", false},       {"ik_error", false},
        {"Map_PX", false},    {"TEXTWIN", false},    {"XIK", false},        {"MATERIAL_PARAM_0", false},
    };
    wxTreeCtrl* tree = frame->GetModelTree();
    for (const Case& c : cases)
    {
        tree->DeleteAllItems();
        tree->AddRoot("marker");
        Grid()->Clear();
        Edit(c.id, wxVariant(wxString("value")));
        EXPECT_EQ(tree->GetRootItem().IsOk(), c.toKindHandler) << c.id;
    }
}

TEST_F(ObjectGridTest, CreationAndCopyValuesAreStoredWithOrWithoutAModel)
{
    MakeFrame();
    Grid()->Clear();
    frame->AddCreationProperties();
    for (const char* id : {"CREATE_PROP", "newPx", "newPy", "newPz", "COPY_PROP", "copyDx", "copyDy", "copyDz",
                           "copyRandomColor"})
        EXPECT_TRUE(Has(id)) << id;
    EXPECT_EQ(Grid()->GetPropertyByName("newPy")->GetLabel(), "Pos y");

    Edit("copyDx", wxVariant(-0.5));
    Edit("newPz", wxVariant(2.5));
    Edit("copyRandomColor", wxVariant(false));
    EXPECT_DOUBLE_EQ(GetAppSettings().copyDx, -0.5);
    EXPECT_DOUBLE_EQ(GetAppSettings().newPz, 2.5);
    EXPECT_FALSE(GetAppSettings().copyRandomColor);
    DestroyFrame();

    ASSERT_NE(OpenNew(), nullptr);
    frame->ShowWorkspaceProperties();
    EXPECT_FALSE(world->IsModified());
    Edit("copyDy", wxVariant(0.75));
    EXPECT_DOUBLE_EQ(GetAppSettings().copyDy, 0.75);
    EXPECT_TRUE(world->IsModified());
}

TEST_F(ObjectGridTest, DrawingIdsReachEverySelectedObjectOthersOnlyTheFirst)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(BOX);
    AddSolid(SPHERE);
    AddGeometry(BOX);
    ASSERT_EQ(Solids(), 2);
    ASSERT_EQ(Geometries(), 1);
    Select({Solid(0), Solid(1), Geometry(0)});
    EXPECT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_SELECTION);
    // The geometry comes first in the world's selection list.
    ASSERT_EQ(world->GetSelectedObject(0), Geometry(0));

    const wxString solidName = Solid(0)->GetName();
    Edit("COLOR", ColourValue(wxColour(10, 200, 30)));
    Edit("NAME", wxVariant(wxString("Renamed")));
    for (TVisibleObject* o : std::vector<TVisibleObject*>{Solid(0), Solid(1), Geometry(0)})
        EXPECT_EQ(o->GetColour(), wxColour(10, 200, 30)) << o->GetName();
    EXPECT_EQ(Geometry(0)->GetName(), "Renamed");
    EXPECT_EQ(Solid(0)->GetName(), solidName);
    EXPECT_TRUE(frame->IsPanelRefreshPending());
    Idle();
    EXPECT_FALSE(frame->IsPanelRefreshPending());

    // Opacity is kept inside 0 to 100 per cent, also past the page's spin limits.
    Grid()->DeleteProperty("OPACITY");
    Edit("OPACITY", wxVariant(250L));
    EXPECT_FLOAT_EQ(Solid(1)->GetColor().a, 1.0f);
    Edit("OPACITY", wxVariant(50L));
    EXPECT_FLOAT_EQ(Solid(1)->GetColor().a, 0.5f);
}

// A requested reset puts every object back to its initial state; with nothing
// selected the edit goes to the workspace and nothing is reset.
TEST_F(ObjectGridTest, ResetFollowsOnlyEditsOfSelectedObjects)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(BOX);
    TVisibleSolid* solid = Solid(0);
    double x0, y0, z0;
    solid->GetInitialPosition(x0, y0, z0);
    const bool collide = solid->GetCollide();

    Select({});
    EXPECT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_WORKSPACE);
    solid->SetPosition(x0 + 5, y0, z0);
    Edit("COLLIDE", wxVariant(!collide));
    double x, y, z;
    solid->TGeometry::GetPosition(x, y, z);
    EXPECT_DOUBLE_EQ(x, x0 + 5);
    EXPECT_EQ(solid->GetCollide(), collide);

    Select({solid});
    solid->SetPosition(x0 + 5, y0, z0);
    Edit("COLLIDE", wxVariant(!collide));
    EXPECT_EQ(solid->GetCollide(), !collide);
    solid->TGeometry::GetPosition(x, y, z);
    EXPECT_NEAR(x, x0, 1e-9);
}

TEST_F(ObjectGridTest, SolidEditsAndRefusedValues)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(SPHERE);
    AddSolid(CYLINDER);
    AddSolid(4);  // ellipsoid
    TVisibleSolid* sphere = Solid(0);
    Select({sphere});
    ASSERT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_SOLID);

    // A refused value leaves the model as it was and the rebuilt page shows it.
    const double mass = sphere->GetMass();
    struct Refused
    {
        const char* id;
        double value;
    };
    for (const Refused& r : {Refused{"MASS", -1.0}, Refused{"IYY", 0.0}, Refused{"RADIUS", 0.0},
                             Refused{"LDAMP", 1.5}, Refused{"LDAMP", -0.1}, Refused{"IXY", 1000.0}})
    {
        double before[6], after[6];
        sphere->GetInertia(before[0], before[1], before[2], before[3], before[4], before[5]);
        Edit(r.id, wxVariant(r.value));
        sphere->GetInertia(after[0], after[1], after[2], after[3], after[4], after[5]);
        for (int i = 0; i < 6; ++i)
            EXPECT_DOUBLE_EQ(after[i], before[i]) << r.id << " " << r.value;
    }
    EXPECT_DOUBLE_EQ(sphere->GetMass(), mass);
    ASSERT_TRUE(Has("MASS"));
    EXPECT_DOUBLE_EQ(Shown("MASS"), mass);

    Edit("RADIUS", wxVariant(0.5));
    double s[3];
    sphere->TGeometry::GetSize(s);
    EXPECT_DOUBLE_EQ(s[0], 0.5);
    EXPECT_DOUBLE_EQ(s[1], 0.5);
    EXPECT_DOUBLE_EQ(s[2], 0.5);

    Edit("WZ", wxVariant(90.0));
    double w[3];
    sphere->TGeometry::GetAngularVelocity(w[0], w[1], w[2]);
    EXPECT_NEAR(w[2], kQuarterTurnRad, 1e-9);
    EXPECT_NEAR(w[0], 0.0, 1e-12);
    double p0[3], v0[3], w0[3];
    t_quaternion q0;
    sphere->GetInitialState(p0, &q0, v0, w0);
    EXPECT_NEAR(w0[2], kQuarterTurnRad, 1e-9);

    Edit("PX", wxVariant(1.0));
    sphere->GetInitialState(p0, &q0, v0, w0);
    EXPECT_DOUBLE_EQ(p0[0], 1.0);

    // HEIGHT is the full height: an ellipsoid stores half of it, a cylinder all.
    Select({Solid(1)});
    Solid(1)->TGeometry::GetSize(s);
    const double cylinderZ = s[2];
    Edit("RADIUS", wxVariant(0.3));
    Solid(1)->TGeometry::GetSize(s);
    EXPECT_DOUBLE_EQ(s[0], 0.3);
    EXPECT_DOUBLE_EQ(s[2], cylinderZ);
    Edit("HEIGHT", wxVariant(2.0));
    Solid(1)->TGeometry::GetSize(s);
    EXPECT_DOUBLE_EQ(s[2], 2.0);
    Select({Solid(2)});
    Edit("HEIGHT", wxVariant(2.0));
    Solid(2)->TGeometry::GetSize(s);
    EXPECT_DOUBLE_EQ(s[2], 1.0);
    EXPECT_DOUBLE_EQ(Shown("HEIGHT"), 2.0);
}

// Values the engine cannot hold (ODE ended the process on them) are refused with
// the reason, and the model still steps.
TEST_F(ObjectGridTest, HostileSolidValuesAreRefusedAndTheModelRuns)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(SPHERE);
    TVisibleSolid* sphere = Solid(0);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Hostile
    {
        const char* id;
        double value;
    };
    for (const Hostile& h : {Hostile{"VX", 1e308}, Hostile{"VY", inf}, Hostile{"WX", 1e50}, Hostile{"PZ", 1e10},
                             Hostile{"PX", nan}, Hostile{"MASS", 1e308}, Hostile{"IXX", inf},
                             Hostile{"RADIUS", 1e300}})
    {
        Select({sphere});
        log.records.clear();
        double p0[3], v0[3], w0[3];
        t_quaternion q0;
        sphere->GetInitialState(p0, &q0, v0, w0);
        const double mass = sphere->GetMass();
        ASSERT_TRUE(Has(h.id));
        const wxString label = Grid()->GetPropertyByName(h.id)->GetLabel();
        Edit(h.id, wxVariant(h.value));
        bool told = false;
        for (const RecordingLog::Record& r : log.records)
            if (r.level == wxLOG_Error && r.text.StartsWith("Value refused: " + label + " = "))
                told = true;
        EXPECT_TRUE(told) << h.id;
        double p1[3], v1[3], w1[3];
        t_quaternion q1;
        sphere->GetInitialState(p1, &q1, v1, w1);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(p1[i], p0[i]) << h.id;
            EXPECT_EQ(v1[i], v0[i]) << h.id;
            EXPECT_EQ(w1[i], w0[i]) << h.id;
        }
        EXPECT_EQ(sphere->GetMass(), mass) << h.id;
    }
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(world->make_step());
    double p[3];
    sphere->GetPositionArray(p);
    EXPECT_TRUE(std::isfinite(p[2]));
}

TEST_F(ObjectGridTest, GeometryFormulasAndPage)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddGeometry(BOX);
    TVisibleGeometry* g = Geometry(0);
    TUserGeometry* user = UserOf(0);
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(user->GetGeoType(), GEO_TYPE_USER);
    user->SetRotation(0.5, 0, 0);
    Select({g});
    ASSERT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_GEOMETRY);
    ASSERT_TRUE(Has("SRX"));
    EXPECT_NEAR(StringToDouble(Grid()->GetPropertyValueAsString("SRX"), 0.0), 0.5 * kDegPerRad, 1e-12);
    EXPECT_FALSE(ReadOnly("SPX"));
    EXPECT_FALSE(Has("PX"));
    EXPECT_TRUE(Has("SIZEX"));
    EXPECT_TRUE(Has("CREATE_PROP"));

    // A number typed as a position formula places the geometry there; the other
    // two coordinates and the rotation formulas stay.
    double x, y, z;
    user->GetPosition(x, y, z);
    const wxString rx = user->GetFormulaRX();
    Edit("SPX", wxVariant(wxString("0.5")));
    double nx, ny, nz;
    user->GetPosition(nx, ny, nz);
    EXPECT_DOUBLE_EQ(nx, 0.5);
    EXPECT_DOUBLE_EQ(ny, y);
    EXPECT_DOUBLE_EQ(nz, z);
    EXPECT_EQ(user->GetFormulaRX(), rx);
    EXPECT_EQ(Grid()->GetPropertyValueAsString("SPX"), "0.5");

    // Without a mesh the shape choice offers six kinds.
    ASSERT_TRUE(Has("SHAPE_TYPE"));
    EXPECT_EQ(Grid()->GetPropertyByName("SHAPE_TYPE")->GetChoices().GetCount(), 6u);
    EXPECT_EQ(Grid()->GetPropertyByName("GL_MODE")->GetChoices().GetCount(), 2u);

    // A ground has no drawing rows and its name keeps no page prefix when edited.
    g->SetGround(true);
    frame->UpdatePropertyPanel();
    EXPECT_FALSE(Has("DRAWING"));
    EXPECT_FALSE(Has("DRAW_PROP"));
    EXPECT_TRUE(ReadOnly("PX"));
    EXPECT_TRUE(ReadOnly("SIZEX"));
    EXPECT_TRUE(Grid()->GetPropertyValueAsString("NAME").StartsWith("Ground : "));
    Edit("NAME", wxVariant(wxString("Ground : Floor")));
    EXPECT_EQ(g->GetName(), "Floor");
}

// The formulas an edit fills in from the current pose go into the model file: they
// keep the point (and every digit) under a comma-decimal locale.
TEST_F(ObjectGridTest, GeometryFormulaDefaultsAreLocaleFree)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddGeometry(BOX);
    TUserGeometry* user = UserOf(0);
    ASSERT_NE(user, nullptr);
    user->SetPosition(0.25, 1.0 / 3.0, 0);
    user->SetRotation(0.5, 0, 0);
    Select({Geometry(0)});
    ScopedLocale comma("de_DE.UTF-8");
    if (!comma.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    Edit("SPX", wxVariant(wxString("0.5")));
    // The untouched coordinates stay plain numbers, not formulas holding "0,333333".
    EXPECT_EQ(user->GetFormulaPY(), "");
    EXPECT_EQ(user->GetFormulaPZ(), "");
    double x, y, z;
    user->GetPosition(x, y, z);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(y, 1.0 / 3.0);
    Edit("SRY", wxVariant(wxString("10")));
    EXPECT_EQ(user->GetFormulaRX(), "");
    double rx, ry, rz;
    user->GetRotation(rx, ry, rz);
    EXPECT_NEAR(rx, 0.5, 1e-12);
}

TEST_F(ObjectGridTest, FrameEditsInLocalAndGlobalMode)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(BOX);
    TVisibleSolid* solid = Solid(0);
    Select({solid});
    Command(ID_ADD_COORD);
    Idle();
    TVisibleCoord* frameObject = world->GetSolidManager()->GetCoordOfSolid(solid, 0);
    ASSERT_NE(frameObject, nullptr);
    TCoord* coord = frameObject->GetCoord();
    solid->SetPosition(1, 2, 3);
    solid->SetRotation(0, 0, 0);
    coord->SetLocalPosition(0.1, 0, 0);
    coord->SetLocalRotation(0, 0, kQuarterTurnRad);
    Select({frameObject});
    ASSERT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_COORD);
    EXPECT_NEAR(Shown("PX"), 0.1, 1e-9);
    EXPECT_NEAR(Shown("RZ"), 90.0, 1e-6);
    EXPECT_FALSE(Has("CREATE_PROP"));

    Edit("GLOBAL_COORD", wxVariant(true));
    EXPECT_TRUE(DravixFrame::ShowGlobalCoordinates);
    EXPECT_TRUE(frame->IsPanelRefreshPending());
    Idle();
    EXPECT_NEAR(Shown("PX"), 1.1, 1e-9);
    EXPECT_NEAR(Shown("PY"), 2.0, 1e-9);

    Edit("PX", wxVariant(1.0));
    double gx, gy, gz;
    coord->GetGlobalPosition(gx, gy, gz);
    EXPECT_NEAR(gx, 1.0, 1e-9);
    EXPECT_NEAR(gy, 2.0, 1e-9);

    Edit("LENGTH", wxVariant(-1.0));
    EXPECT_GT(coord->GetLength(), 0.0);
    Edit("LENGTH", wxVariant(0.25));
    EXPECT_DOUBLE_EQ(coord->GetLength(), 0.25);
}

TEST_F(ObjectGridTest, StateRowsAreReadOnlyWhileRunning)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(BOX);
    AddGeometry(BOX);
    struct Page
    {
        const char* what;
        std::function<void()> show;
        std::vector<const char*> locked;
        std::vector<const char*> editable;
        std::vector<const char*> lockedOnlyWhileRunning;
    };
    const std::vector<Page> pages = {
        {"solid", [&] { Select({Solid(0)}); }, {}, {"COLOR", "TEXTURE", "SHOW_TRAJ_LEN", "newPx"},
         {"NAME", "PX", "WZ", "MASS", "IXX", "SIZEX", "COLLIDE", "MARGIN", "ANCHORED"}},
        {"geometry", [&] { Select({Geometry(0)}); }, {}, {"CONVEX_SHAPE", "NORMALIZE_SHAPE", "TEXTURE"},
         {"NAME", "SIZEX", "COLOR", "OPACITY", "SHAPE_TYPE"}},
        {"selection", [&] { Select({Solid(0), Geometry(0)}); }, {}, {"COLOR", "VISIBLE", "GL_MODE"},
         {"COLLIDE", "MARGIN", "MATERIAL_PARAM_0"}},
    };
    for (const Page& page : pages)
    {
        world->SetRunning(false);
        page.show();
        for (const char* id : page.lockedOnlyWhileRunning)
        {
            EXPECT_TRUE(Has(id)) << page.what << " " << id;
            EXPECT_FALSE(ReadOnly(id)) << page.what << " " << id;
        }
        world->SetRunning(true);
        frame->UpdatePropertyPanel();
        for (const char* id : page.lockedOnlyWhileRunning)
            EXPECT_TRUE(ReadOnly(id)) << page.what << " " << id;
        for (const char* id : page.editable)
        {
            EXPECT_TRUE(Has(id)) << page.what << " " << id;
            EXPECT_FALSE(ReadOnly(id)) << page.what << " " << id;
        }
    }
    // A running formula geometry shows its pose as read-only numbers.
    Select({Geometry(0)});
    EXPECT_FALSE(Has("SPX"));
    EXPECT_TRUE(ReadOnly("PX"));
    world->SetRunning(false);
}

// Every refused text gets the same kind of message, in the log: the row, the
// value typed and the bound it broke, or that it is no number at all; the model
// keeps its value and the row shows it again.
TEST_F(ObjectGridTest, RefusedTextsAreNamedWithTheirBound)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(SPHERE);
    AddGeometry(SPHERE);
    enum Where { SOLID, GEOMETRY, SIMULATION };
    struct Case
    {
        Where where;
        const char* id;  // null: the engine's time step
        const char* typed;
        const char* names;  // a part of the message
    };
    const char* const noNumber = "is not a number";
    const char* const noWholeNumber = "is not a whole number";
    const Case cases[] = {
        {SOLID, "MASS", "nan", "must be a number from 1e-09 to 1e+12 kg"},
        {SOLID, "MASS", "-5", "must be a number from 1e-09"},
        {SOLID, "MASS", "0", "must be a number from 1e-09"},
        {SOLID, "RADIUS", "-5", "must be a number from 0.0001 to 100000 m"},
        {SOLID, "IXX", "-1", "above 0"},
        {SOLID, "IXY", "1000", "positive definite"},
        {SOLID, "LDAMP", "1.5", "must be a number from 0 to 1"},
        {SOLID, "VX", "1e308", "within +-"},
        {SOLID, "VX", "inf", "within +-"},
        {GEOMETRY, "RADIUS", "-5", "must be a number from 0.0001"},
        {GEOMETRY, "RADIUS", "nan", "must be a number from 0.0001"},
        {SOLID, "MASS", "abc", noNumber},
        {SOLID, "PX", "1,2,3", noNumber},
        {SOLID, "PX", "", noNumber},
        {SOLID, "RADIUS", "1e", noNumber},
        {SOLID, "VX", "--5", noNumber},
        {GEOMETRY, "RADIUS", "abc", noNumber},
        {SIMULATION, nullptr, "abc", noNumber},
        {GEOMETRY, "OPACITY", "abc", noWholeNumber},
        {SOLID, "SHOW_TRAJ_LEN", "", noWholeNumber},
        {SIMULATION, "step_count", "--5", noWholeNumber},
        {SIMULATION, "step_count", "2.5", noWholeNumber},
    };
    auto timeStep = [&] {
        int count = 0, type = 0;
        const void* p = world->GetEngine()->GetParameter(3, &count, &type);
        return p ? *static_cast<const double*>(p) : std::nan("");
    };
    for (const Case& c : cases)
    {
        const wxString id = c.id ? wxString(c.id) : world->GetEngine()->GetParameterKey(3);
        SCOPED_TRACE(id + " '" + c.typed + "'");
        TVisibleObject* object = c.where == GEOMETRY ? Geometry(0) : static_cast<TVisibleObject*>(Solid(0));
        wxPropertyGrid* grid = Grid();
        if (c.where == SIMULATION)
        {
            grid = frame->GetSimulationGrid();
            frame->ShowSimulationParameters();
        }
        else
            Select({object});
        const double mass = Solid(0)->GetMass();
        const double dt = timeStep();
        const auto steps = world->GetStepCount();
        double size[3], position[3];
        object->GetSize(size[0], size[1], size[2]);
        object->GetPosition(position);
        log.records.clear();
        grid->SetValidationFailureBehavior(wxPG_VFB_STAY_IN_PROPERTY);
        ASSERT_TRUE(grid->SelectProperty(id, true));
        const wxString shown = grid->GetPropertyValueAsString(id);
        const wxString label = grid->GetPropertyByName(id)->GetLabel();
        EXPECT_NE(label, id);
        wxTextCtrl* editor = grid->GetEditorTextCtrl();
        ASSERT_NE(editor, nullptr);
        const wxString opened = editor->GetValue();
        editor->SetValue(c.typed);
        grid->CommitChangesFromEditor();
        ProcessPendingEvents();
        wxString said;
        for (const RecordingLog::Record& r : log.records)
            if (r.level == wxLOG_Error)
                said += r.text;
        // The row's label, what was typed, why, and what the row keeps.
        EXPECT_TRUE(said.StartsWith(wxString::Format("Value refused: %s = ", label))) << said;
        EXPECT_TRUE(said.Contains(c.names)) << said;
        double keptValue = 0.0, shownValue = 0.0;
        EXPECT_TRUE(said.Contains("; the value stays ")) << said;
        const wxString kept = said.AfterLast(' ');
        EXPECT_TRUE(kept.ToCDouble(&keptValue) && shown.ToCDouble(&shownValue) && keptValue == shownValue)
            << said << " [" << shown << "]";
        if (c.names == noNumber || c.names == noWholeNumber)
            EXPECT_TRUE(said.StartsWith(wxString::Format("Value refused: %s = %s: %s", label,
                                                         *c.typed ? c.typed : "(empty)", c.names)))
                << said;
        EXPECT_FALSE(wxString(c.typed).StartsWith("-") && said.Contains("+-")) << said;
        EXPECT_EQ(Solid(0)->GetMass(), mass);
        EXPECT_EQ(timeStep(), dt);
        EXPECT_EQ(world->GetStepCount(), steps);
        double after[3];
        object->GetSize(after[0], after[1], after[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(after[i], size[i]);
        object->GetPosition(after);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(after[i], position[i]);
        // The row is put back, in the grid and in its editor.
        if (grid->GetPropertyByName(id))
            EXPECT_EQ(grid->GetPropertyValueAsString(id), shown);
        if (grid->GetSelectedProperty() && grid->GetSelectedProperty()->GetName() == id && grid->GetEditorTextCtrl())
            EXPECT_EQ(grid->GetEditorTextCtrl()->GetValue(), opened);
    }
}

// A typed number is read with the locale's decimal mark and with '.', whatever
// the locale; the model takes it as it reads.
TEST_F(ObjectGridTest, TypedNumbersReadTheLocalesMarkAndThePoint)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(SPHERE);
    struct Case
    {
        bool comma;  // under the comma-decimal locale
        const char* typed;
        double x;
    };
    const Case cases[] = {
        {false, "0.5", 0.5}, {false, " 1.25 ", 1.25}, {false, "-2e-1", -0.2},
        {true, "0,75", 0.75}, {true, "0.125", 0.125}, {true, "-1,5", -1.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.typed) + (c.comma ? " (comma locale)" : ""));
        Select({Solid(0)});
        ScopedLocale locale(c.comma ? CommaLocaleName() : "C");
        if (!locale.ok())
            GTEST_SKIP() << CommaLocaleName() << " is not installed";
        log.records.clear();
        wxPropertyGrid* grid = Grid();
        grid->SetValidationFailureBehavior(wxPG_VFB_STAY_IN_PROPERTY);
        ASSERT_TRUE(grid->SelectProperty("PX", true));
        wxTextCtrl* editor = grid->GetEditorTextCtrl();
        ASSERT_NE(editor, nullptr);
        editor->SetValue(c.typed);
        grid->CommitChangesFromEditor();
        ProcessPendingEvents();
        double p[3];
        Solid(0)->GetPosition(p);
        EXPECT_DOUBLE_EQ(p[0], c.x);
        for (const RecordingLog::Record& r : log.records)
            EXPECT_NE(r.level, wxLOG_Error) << r.text;
    }
}

// After Undo the page shows the restored object (or the workspace when it is
// gone), and an edit typed there reaches the model with one undo step.
TEST_F(ObjectGridTest, ThePageFollowsUndo)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(SPHERE);
    AddGeometry(BOX);
    struct Case
    {
        const char* what;
        std::function<TVisibleObject*()> object;
        DravixFrame::ObjectPage page;
        const char* row;
        bool text;  // a formula row
    };
    const std::vector<Case> cases = {
        {"solid", [&] { return static_cast<TVisibleObject*>(Solid(0)); }, DravixFrame::PAGE_SOLID, "PX", false},
        {"virtual object", [&] { return static_cast<TVisibleObject*>(Geometry(0)); }, DravixFrame::PAGE_GEOMETRY,
         "SPX", true},
    };
    auto value = [](const Case& c, double x) {
        return c.text ? wxVariant(wxString::FromCDouble(x)) : wxVariant(x);
    };
    auto shown = [&](const Case& c) {
        double x = std::nan("");
        Grid()->GetPropertyValueAsString(c.row).ToCDouble(&x);
        return x;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Select({c.object()});
        ASSERT_EQ(frame->GetObjectPage(), c.page);
        double p[3];
        c.object()->GetPosition(p);
        const double x0 = p[0];
        const int undo0 = world->GetUndoCount();
        Edit(c.row, value(c, 0.5));
        Edit(c.row, value(c, 0.25));
        ASSERT_EQ(world->GetUndoCount(), undo0 + 2);
        Command(wxID_UNDO);
        Command(wxID_UNDO);
        Idle();
        EXPECT_EQ(frame->GetObjectPage(), c.page);
        ASSERT_TRUE(Has(c.row));
        EXPECT_DOUBLE_EQ(shown(c), x0) << "the restored value";
        ASSERT_EQ(world->GetSelectionCount(true), 1);
        EXPECT_EQ(world->GetSelectedObject(0), c.object());
        Edit(c.row, value(c, 0.7));
        c.object()->GetPosition(p);
        EXPECT_DOUBLE_EQ(p[0], 0.7) << "the edit reaches the restored model";
        EXPECT_EQ(world->GetUndoCount(), undo0 + 1);
    }

    // An object that the undo takes away leaves the workspace page.
    AddSolid(CUBE);
    Select({Solid(1)});
    ASSERT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_SOLID);
    Command(wxID_UNDO);
    Idle();
    EXPECT_EQ(Solids(), 1);
    EXPECT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_WORKSPACE);
    EXPECT_EQ(world->GetSelectionCount(true), 0);
}

TEST_F(ObjectGridTest, PagesTakeTheDisplayPrecisionWhenBuilt)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(BOX);
    Select({Solid(0)});
    auto precision = [&](const char* id) {
        return Grid()->GetPropertyByName(id)->GetAttribute("Precision").GetLong();
    };
    EXPECT_EQ(precision("PX"), 4);
    frame->SetDisplayPrecision(2);
    EXPECT_EQ(precision("PX"), 4);
    frame->UpdatePropertyPanel();
    EXPECT_EQ(precision("PX"), 2);
    EXPECT_EQ(precision("copyDx"), 2);
}

TEST_F(ObjectGridTest, MultiSelectionShowsTheFirstSolidOrGeometry)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(BOX);
    AddSolid(BOX);
    Solid(0)->SetColour(wxColour(255, 0, 0));
    Solid(1)->SetColour(wxColour(0, 0, 255));
    Select({Solid(0), Solid(1)});
    ASSERT_TRUE(Has("COLOR"));
    wxColour shown;
    shown << Grid()->GetPropertyValue("COLOR");
    EXPECT_EQ(shown, wxColour(255, 0, 0));
    EXPECT_EQ(Grid()->GetPropertyByName("GL_MODE")->GetChoices().GetCount(), 3u);
    // The creation categories come last.
    EXPECT_GT(Grid()->GetPropertyByName("CREATE_PROP")->GetIndexInParent(),
              Grid()->GetPropertyByName("DRAW_PROP")->GetIndexInParent());

    // Two frames only: nothing but the creation and copy categories.
    Select({Solid(0)});
    Command(ID_ADD_COORD);
    Select({Solid(1)});
    Command(ID_ADD_COORD);
    Idle();
    TSolidManager* solids = world->GetSolidManager();
    Select({solids->GetCoordOfSolid(Solid(0), 0), solids->GetCoordOfSolid(Solid(1), 0)});
    EXPECT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_SELECTION);
    EXPECT_FALSE(Has("DRAW_PROP"));
    EXPECT_TRUE(Has("COPY_PROP"));
}

TEST(MatrixValue, SizeReadAndWrite)
{
    wxMatrix m;
    EXPECT_EQ(m.GetRowCount(), 0);
    EXPECT_EQ(m.GetColCount(), 0);
    EXPECT_EQ(m.GetValue(0, 0), 0.0);
    m.SetValue(0, 0, 1.0);

    m.SetSize(3, 2);
    EXPECT_EQ(m.GetRowCount(), 3);
    EXPECT_EQ(m.GetColCount(), 2);
    m.SetValue(1, 1, 2.5);
    m.SetValue(3, 0, 7.0);
    m.SetValue(0, 2, 7.0);
    EXPECT_EQ(m.GetValue(1, 1), 2.5);
    EXPECT_EQ(m.GetValue(-1, 1), 0.0);
    EXPECT_EQ(m.GetValue(3, 0), 0.0);
    EXPECT_EQ(m.GetValue(0, 2), 0.0);
    EXPECT_EQ(m.GetValue(2, 0), 0.0);

    m.SetSize(3, 2);
    EXPECT_EQ(m.GetValue(1, 1), 0.0);
    for (const std::pair<int, int>& size : {std::make_pair(0, 2), std::make_pair(4, -1)})
    {
        m.SetSize(size.first, size.second);
        EXPECT_EQ(m.GetRowCount(), 0);
        EXPECT_EQ(m.GetColCount(), 0);
    }
    wxObject* made = wxCreateDynamicObject("wxMatrix");
    EXPECT_NE(dynamic_cast<wxMatrix*>(made), nullptr);
    delete made;
}

TEST_F(ObjectGridTest, OscGeometryRowsAndSensorEdits)
{
    ASSERT_NE(OpenNew(), nullptr);
    Command(ID_ADD_OSC_GEOMETRY);
    Idle();
    ASSERT_EQ(Geometries(), 1);
    auto* osc = dynamic_cast<TOscGeometry*>(Geometry(0)->GetGeometry());
    ASSERT_NE(osc, nullptr);
    Select({Geometry(0)});
    for (const char* id : {"ALIAS_NAME", "OSC_SENSOR_ID", "OSC_SENSOR_DIV", "PX", "RZ"})
        EXPECT_TRUE(Has(id)) << id;
    EXPECT_TRUE(ReadOnly("PX"));
    EXPECT_FALSE(Has("SPX"));

    const int sensor = osc->GetSensorId();
    const double divider = osc->GetPosDivider();
    Edit("OSC_SENSOR_ID", wxVariant(-1L));
    Edit("OSC_SENSOR_DIV", wxVariant(0.0));
    EXPECT_EQ(osc->GetSensorId(), sensor);
    EXPECT_DOUBLE_EQ(osc->GetPosDivider(), divider);
    Edit("OSC_SENSOR_ID", wxVariant(3L));
    Edit("OSC_SENSOR_DIV", wxVariant(2.5));
    EXPECT_EQ(osc->GetSensorId(), 3);
    EXPECT_DOUBLE_EQ(osc->GetPosDivider(), 2.5);

    // An empty source name is refused and asks for no reset.
    const wxString alias = osc->GetAliasName();
    Edit("ALIAS_NAME", wxVariant(wxString()));
    EXPECT_EQ(osc->GetAliasName(), alias);
}

// Every value the object pages accept is the value the model holds through each
// way back into it: a save and reopen, another edit and Undo, the autosave and its
// recovery, a copy and paste (of what the clipboard carries). Each row is set as
// the page sets it, at its bounds, a typical value and infinity where that is legal.
TEST_F(ObjectGridTest, AcceptedValuesComeBackThroughEveryPath)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(BOX);
    AddGeometry(BOX);
    Select({Solid(0)});
    Command(ID_ADD_COORD);
    ASSERT_EQ(Solids(), 1);
    ASSERT_EQ(Geometries(), 1);
    const wxString pristine = m_home + "/pristine.drx";
    const wxString path = m_home + "/bounds.drx";
    ASSERT_TRUE(world->Save(pristine, false));
    const double inf = std::numeric_limits<double>::infinity();
    const double maxAngular = 1e5 * kDegPerRad * 0.999999;  // deg/s, just within the model's rad/s
    enum Kind { SOLID, GEOMETRY, FRAME };
    struct Row
    {
        Kind kind;
        const char* id;
        std::vector<double> values;
        bool copied;  // the clipboard carries it
    };
    std::vector<Row> rows = {
        {SOLID, "PX", {-1e6, 0.25, 1e6}, false},
        {SOLID, "PZ", {-3.5}, false},
        {SOLID, "VX", {-1e5, 2.5, 1e5}, false},
        {SOLID, "WY", {-maxAngular, 90.0, maxAngular}, false},
        {SOLID, "MASS", {1e-9, 2.5, 1e12}, true},
        {SOLID, "IXX", {0.02}, true},
        {SOLID, "IXY", {0.0, 1e-4}, true},
        {SOLID, "SIZEX", {1e-4, 0.3}, true},
        {SOLID, "SIZEZ", {1e5}, true},
        {SOLID, "LDAMP", {0.0, 0.5, 1.0}, false},
        {SOLID, "ADAMP", {0.0, 0.25, 1.0}, false},
        {SOLID, "MARGIN", {0.0, 0.01, 1e5}, false},
        {GEOMETRY, "SIZEY", {1e-4, 0.5, 1e5}, true},
        {GEOMETRY, "MARGIN", {0.0, 0.02}, false},
        {FRAME, "PX", {-1e6, 0.05, 1e6}, false},
        {FRAME, "LENGTH", {1e-3, 0.2, 1e5}, false},
    };
    // The engine's material rows, on both kinds, from what each value may take.
    t_dynamics_engine* engine = world->GetEngine();
    const std::vector<double> material[] = {
        {1e-3, 900.0, 1e15}, {0.0, 0.5, 1e15, inf}, {0.0, 0.01, 1e15}, {0.0, 0.6, 1.5, 1e15}};
    ASSERT_EQ(engine->GetMaterialParamCount(), 4);
    std::vector<std::string> keys;  // the rows keep pointers to these
    keys.reserve(engine->GetMaterialParamCount());
    for (int i = 0; i < engine->GetMaterialParamCount(); ++i)
    {
        keys.push_back(engine->GetMaterialParamKey(i).ToStdString());
        rows.push_back({SOLID, keys.back().c_str(), material[i], true});
        rows.push_back({GEOMETRY, keys.back().c_str(), material[i], true});
    }

    auto object = [&](Kind kind, int i) -> TVisibleObject* {
        if (kind == FRAME)
            return world->GetSolidManager()->GetCoordOfSolid(Solid(0), 0);
        return kind == SOLID ? static_cast<TVisibleObject*>(Solid(i)) : Geometry(i);
    };
    auto shown = [&](Kind kind, int i, const char* id) {
        TVisibleObject* o = object(kind, i);
        EXPECT_NE(o, nullptr);
        if (!o)
            return std::nan("");
        Select({o});
        EXPECT_TRUE(Has(id)) << id;
        return Has(id) ? Shown(id) : std::nan("");
    };
    for (const Row& row : rows)
        for (double typed : row.values)
        {
            static const char* const kKinds[] = {"solid ", "geometry ", "frame "};
            SCOPED_TRACE(std::string(kKinds[row.kind]) + row.id + " = " + DoubleToString(typed).ToStdString());
            ASSERT_TRUE(world->Load(pristine, nullptr, nullptr, false));
            ASSERT_NE(object(row.kind, 0), nullptr);
            Select({object(row.kind, 0)});
            log.records.clear();
            Edit(row.id, wxVariant(typed));
            for (const RecordingLog::Record& r : log.records)
                EXPECT_FALSE(r.text.Contains("Value refused")) << r.text;
            const double held = shown(row.kind, 0, row.id);
            EXPECT_EQ(held, typed) << "the page shows what it was given";

            ASSERT_TRUE(world->Save(path, false));
            ASSERT_TRUE(world->Load(path, nullptr, nullptr, false));
            EXPECT_EQ(shown(row.kind, 0, row.id), held) << "save and reopen";

            Select({object(row.kind, 0)});
            Edit("NAME", wxVariant(wxString("Renamed")));
            Command(wxID_UNDO);
            EXPECT_EQ(shown(row.kind, 0, row.id), held) << "edit and Undo";

            ASSERT_TRUE(world->AutoSave());
            ASSERT_TRUE(world->LoadOwnCopy(world->GetAutosavePath(), nullptr, nullptr));
            EXPECT_EQ(shown(row.kind, 0, row.id), held) << "autosave and recovery";

            if (row.copied)
            {
                Select({object(row.kind, 0)});
                world->CopySelection();
                world->Paste(1);
                const int last = row.kind == SOLID ? Solids() - 1 : Geometries() - 1;
                ASSERT_EQ(last, 1);
                EXPECT_EQ(shown(row.kind, last, row.id), held) << "copy and paste";
            }
        }
}

// What the model file would refuse, the page refuses first, naming the same bound,
// in the one wording of every page: the row's label, the typed value, the bound and
// the value the model keeps; the refusal reaches the Message View, and no undo step
// or modified mark follows.
TEST_F(ObjectGridTest, RefusalsNameTheReadersBoundAndTakeNoUndoStep)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(BOX);
    ASSERT_TRUE(world->Save(m_home + "/refusals.drx", false));
    const size_t undo = world->GetUndoCount();
    t_dynamics_engine* engine = world->GetEngine();
    // The engine's rows by the material value they edit, whatever its numbering.
    auto rowOf = [engine](int field) {
        for (int i = 0; i < engine->GetMaterialParamCount(); ++i)
            if (engine->GetMaterialParamField(i) == field)
                return engine->GetMaterialParamKey(i);
        return wxString();
    };
    const wxString restitution = rowOf(t_material::RESTITUTION);
    const wxString friction = rowOf(t_material::STATIC_FRICTION);
    ASSERT_FALSE(restitution.empty());
    ASSERT_FALSE(friction.empty());
    struct Case
    {
        wxString id;
        const char* label;
        double typed;
        const char* typedText;
        const char* key;  // the model file's key of the same value
    };
    for (const Case& c : {Case{restitution, "Restitution", -0.5, "-0.5", "RESTITUTION"},
                          Case{friction, "Static Friction", -1.0, "-1", "FRICTION"},
                          Case{"LDAMP", "Linear Damping", 1.5, "1.5", "LINEAR_DAMPING"},
                          Case{"MASS", "Mass (kg)", 1e-12, "1e-12", "MASS"}})
    {
        SCOPED_TRACE(c.id);
        Select({Solid(0)});
        const wxString shown = Grid()->GetPropertyValueAsString(c.id);
        const wxString kept = wxString::FromCDouble(Grid()->GetPropertyValue(c.id).GetDouble());
        frame->GetMessageView()->Clear();
        log.records.clear();
        Edit(c.id, wxVariant(c.typed));
        const wxString rule = value_bounds::Describe(*value_bounds::Find(c.key));
        const wxString said =
            wxString::Format("Value refused: %s = %s: must be %s; the value stays %s", c.label, c.typedText, rule, kept);
        EXPECT_TRUE(log.Has(wxLOG_Error, said)) << said;
        EXPECT_TRUE(frame->GetMessageView()->GetValue().Contains(said)) << frame->GetMessageView()->GetValue();
        EXPECT_EQ(Grid()->GetPropertyValueAsString(c.id), shown);
        EXPECT_EQ(world->GetUndoCount(), undo);
        EXPECT_FALSE(world->IsModified());
    }
}

// The moments a page accepts are those the model file's reader keeps, for every
// primitive kind, also when size keys the kind does not use are far larger than
// those it uses (left from another kind): a sphere of radius 0.03 with DX = DY =
// 0.7 keeps moments of 0.0072 on load, and the page takes them too.
TEST_F(ObjectGridTest, ThePageAcceptsTheMomentsTheReaderKeeps)
{
    struct Kind
    {
        int position;  // in the add command's list
        const char* name;
        double size[3];  // DX, DY, DZ; 0.7 where the kind does not use the key
    };
    // A capsule reads its radius as the mean of DX and DY: it uses both.
    const Kind kinds[] = {
        {CUBE, "cube", {0.7, 0.7, 0.03}},          {BOX, "box", {0.03, 0.02, 0.03}},
        {CYLINDER, "cylinder", {0.03, 0.7, 0.03}}, {SPHERE, "sphere", {0.7, 0.7, 0.03}},
        {4, "ellipsoid", {0.03, 0.02, 0.03}},      {5, "capsule", {0.03, 0.03, 0.06}},
    };
    constexpr int kKinds = sizeof kinds / sizeof kinds[0];
    ASSERT_NE(OpenNew(), nullptr);
    for (const Kind& kind : kinds)
    {
        AddSolid(kind.position);
        ASSERT_EQ(Solids(), static_cast<int>(&kind - kinds) + 1);
        TVisibleSolid* solid = Solid(Solids() - 1);
        solid->SetSizeXYZ(kind.size[0], kind.size[1], kind.size[2], false);
        solid->SetMass(20.0);
    }
    const wxString path = m_home + "/moments.drx";
    // Around the floors of both readings of the sizes, for a mass of 20 kg.
    int keptByBoth = 0;
    for (double moment : {1e-6, 1e-5, 1e-4, 1e-3, 0.0072})
    {
        // What the reader keeps of three equal moments.
        for (int i = 0; i < kKinds; ++i)
            Solid(i)->SetInertia(moment, moment, moment, 0.0, 0.0, 0.0);
        ASSERT_TRUE(world->Save(path, false));
        ASSERT_TRUE(world->Load(path, nullptr, nullptr, false));
        ASSERT_EQ(Solids(), kKinds);
        for (int i = 0; i < kKinds; ++i)
        {
            SCOPED_TRACE(std::string(kinds[i].name) + " " + DoubleToString(moment).ToStdString());
            double in[6];
            Solid(i)->GetInertia(in[0], in[1], in[2], in[3], in[4], in[5]);
            const bool kept = in[0] == moment && in[1] == moment && in[2] == moment;

            // What the page takes for the last of the three.
            Solid(i)->SetInertia(1.0, moment, moment, 0.0, 0.0, 0.0);
            Select({Solid(i)});
            log.records.clear();
            Edit("IXX", wxVariant(moment));
            Solid(i)->GetInertia(in[0], in[1], in[2], in[3], in[4], in[5]);
            const bool accepted = in[0] == moment;
            EXPECT_EQ(accepted, kept);
            bool refused = false;
            for (const RecordingLog::Record& r : log.records)
                refused = refused || (r.level == wxLOG_Error && r.text.StartsWith("Value refused"));
            EXPECT_EQ(refused, !accepted);
            if (kinds[i].position == SPHERE && moment == 0.0072)
                EXPECT_TRUE(kept && accepted) << "the sizes a sphere uses: its radius";
            keptByBoth += kept && accepted;
        }
    }
    EXPECT_GT(keptByBoth, 0);
}

// A page built while stopped is still on screen when a run begins: a value typed into
// a row that a run locks is refused in the Message View, never applied (the model and
// its undo list keep theirs), and the page comes back with the model's value, locked;
// a display row still takes its value. The refresh timer locks a page the run found
// open, and frees it when the run ends.
TEST_F(ObjectGridTest, AValueTypedIntoAPageDuringARunIsRefusedAloudOrApplied)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(BOX);
    Select({Solid(0)});
    ASSERT_FALSE(ReadOnly("PX"));
    const double kept = Shown("PX");
    const int undos = world->GetUndoCount();
    world->SetRunning(true);
    frame->GetMessageView()->Clear();
    Edit("PX", wxVariant(kept + 1.0));
    frame->DrainMessages();
    EXPECT_TRUE(frame->GetMessageView()->GetValue().Contains("Value refused")) << frame->GetMessageView()->GetValue();
    EXPECT_TRUE(frame->GetMessageView()->GetValue().Contains("running"));
    double p[3] = {}, v[3] = {}, w[3] = {};
    t_quaternion q;
    Solid(0)->GetInitialState(p, &q, v, w);
    EXPECT_DOUBLE_EQ(p[0], kept);
    EXPECT_EQ(world->GetUndoCount(), undos);
    Idle();
    EXPECT_DOUBLE_EQ(Shown("PX"), kept) << "the page shows the model's value again";
    EXPECT_TRUE(ReadOnly("PX"));

    Edit("COLOR", ColourValue(wxColour(10, 200, 30)));
    EXPECT_EQ(Solid(0)->GetColour(), wxColour(10, 200, 30)) << "a display row is applied during a run";

    // The page the run found open is locked at the next tick, and freed after it.
    world->SetRunning(false);
    Select({Solid(0)});
    ASSERT_FALSE(ReadOnly("PX"));
    world->SetRunning(true);
    wxTimerEvent tick(frame->GetRefreshTimer());
    frame->GetEventHandler()->ProcessEvent(tick);
    EXPECT_TRUE(ReadOnly("PX"));
    world->SetRunning(false);
    frame->GetEventHandler()->ProcessEvent(tick);
    EXPECT_FALSE(ReadOnly("PX"));
}
