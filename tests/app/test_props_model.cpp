// The workspace, IK chain, height-map and constraint pages of the object grid:
// their rows, the edits they accept or refuse, undo snapshots, resets and locks.
#include "test_tree_support.h"

#include "GLCanvas/dvSimCanvas.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "objects/dvCoord.h"
#include "GLCanvas/wx3DWindow.h"
#include "engine/dvDynamicsEngine.h"
#include "objects/dvGeometry.h"
#include "objects/dvIK.h"
#include "shape/height_map_terrain.h"

#include <wx/image.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// A property of the handler's own, standing for the edited row: its name is the id
// and its value the edited value.
std::unique_ptr<wxPGProperty> MakeEdited(const wxString& id, const wxVariant& value)
{
    // The variant's type name picks the property class, so that SetValue below gets a value of the
    // kind that class holds. A type outside the four named ones falls to the string property,
    // which is right for text values only. The id serves as both label and name, and the name is
    // what the handlers read.
    std::unique_ptr<wxPGProperty> p;
    const wxString type = value.GetType();
    if (type == "bool")
        p.reset(new wxBoolProperty(id, id));
    else if (type == "double")
        p.reset(new wxFloatProperty(id, id));
    else if (type == "long")
        p.reset(new wxIntProperty(id, id));
    else if (type == "wxColour")
        p.reset(new wxColourProperty(id, id));
    else
        p.reset(new wxStringProperty(id, id));
    p->SetValue(value);
    return p;
}

// wxVariant has no constructor from wxColour, so the colour goes in through the stream operator.
// The variant then reports the type "wxColour", which MakeEdited matches to build a colour
// property.
wxVariant Colour(unsigned char r, unsigned char g, unsigned char b)
{
    wxVariant v;
    v << wxColour(r, g, b);
    return v;
}

} // namespace

// Shared base of the page tests. Its helpers call the frame's change handlers directly, past the
// grid and its dispatcher, so a test can send an id that has no row or edit a row that is locked.
// Where the way through the grid matters, the tests call ChangePropertyValue instead.
class PropsModelTest : public ModelCommandTest
{
protected:
    // The changed event of a row with that id and value, as the grid sends it.
    struct Edited
    {
        // The event is built by its member initialiser before this body runs, so it can be filled
        // here. It holds only a plain pointer to the property, which this struct owns.
        Edited(const wxString& id, const wxVariant& value) : property(MakeEdited(id, value))
        {
            event.SetProperty(property.get());
            // The value is read back from the property instead of copied from the argument, so the
            // event and its property agree even if the property class converts what it is given.
            event.SetPropertyValue(property->GetValue());
        }
        // Declared before the event on purpose: members are destroyed in reverse order, so the
        // property outlives the event that points to it.
        std::unique_ptr<wxPGProperty> property;
        wxPropertyGridEvent event{wxEVT_PG_CHANGED, wxID_ANY};
    };
    // The edit lives on the stack for the length of the handler call, as in the three helpers
    // below. Property and event are gone when the helper returns, so checks have to read the
    // model, the canvas or the grid.
    void Workspace(const wxString& id, const wxVariant& v)
    {
        Edited edited(id, v);
        frame->OnPropertyWorkspaceChange(edited.event);
    }
    void IK(const wxString& id, const wxVariant& v)
    {
        Edited edited(id, v);
        frame->OnPropertyIKChange(edited.event);
    }
    void Map(const wxString& id, const wxVariant& v)
    {
        Edited edited(id, v);
        frame->OnPropertyHeightMapChange(edited.event);
    }
    void Constraint(const wxString& id, const wxVariant& v)
    {
        Edited edited(id, v);
        frame->OnPropertyConstraintChange(edited.event);
    }

    // Gives null when the page has no row of that id, and the tests use this to check absence as
    // well as presence. Ask again after a page has been shown anew instead of keeping the pointer.
    wxPGProperty* Row(const wxString& id) const { return frame->GetObjectGrid()->GetPropertyByName(id); }
    // A missing row counts as not read-only. A true answer therefore proves that the row exists,
    // while a false one does not, so check presence separately where it matters.
    bool ReadOnly(const wxString& id) const
    {
        wxPGProperty* p = Row(id);
        return p && p->HasFlag(wxPG_PROP_READONLY);
    }

    // Clears the modified mark by saving.
    void ClearModified()
    {
        // A failed ASSERT leaves this helper only, not the calling test. Tests call it just before
        // an edit, so that a mark seen afterwards can only come from that edit.
        ASSERT_TRUE(world->Save(m_home + "/model.drx", false));
        ASSERT_FALSE(world->IsModified());
    }

    CSimCanvas* Canvas() const { return frame->GetCurrentCanvas(); }
};

// --- workspace page -------------------------------------------------------------------

TEST_F(PropsModelTest, WorkspacePageRows)
{
    // The frame is made first without a document, to see the page when there is no view. OpenNew
    // then supplies the world and canvas that the rest of the test needs.
    MakeFrame();
    frame->ShowWorkspaceProperties();
    EXPECT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_WORKSPACE);
    EXPECT_EQ(Row("3D_WORKSPACE"), nullptr) << "no view: the creation rows alone";
    EXPECT_NE(Row("newPx"), nullptr);

    ASSERT_NE(OpenNew(), nullptr);
    ASSERT_NE(Canvas(), nullptr);
    // The value is chosen to tell truncation from rounding: 0.377 * 100 = 37.7, and the row
    // checked below has to show 37, not 38.
    Canvas()->GetPlaneSettings().planeColour[3] = 0.377f;
    frame->ShowWorkspaceProperties();
    for (const char* id : {"3D_WORKSPACE", "WORLD_BKCOLOR", "SHOW_SHADOW", "PLANE", "WORLD_PLANE_OPACITY",
                           "WORLD_PLANE_X", "CAM", "eye_X", "center_Z", "VECTORS", "WORLD_V_TORQUE", "LAMP",
                           "LAMP_ENABLE_0", "LAMP_CUTT_OFF_3", "LAMP_CUTT_OFF_7"})
        EXPECT_NE(Row(id), nullptr) << id;
    // Lamp ids count from 0, so the eight lamps end at index 7 and an id ending in 8 has no row.
    EXPECT_EQ(Row("LAMP_ENABLE_8"), nullptr);
    EXPECT_EQ(Row("WORLD_PLANE_OPACITY")->GetValue().GetLong(), 37);
    EXPECT_EQ(Row("camera_target"), nullptr) << "no objects, no target row";
    EXPECT_EQ(Row("camera_locked"), nullptr);
    // The creation categories stand first.
    EXPECT_EQ(frame->GetObjectGrid()->GetFirstChild(frame->GetObjectGrid()->GetRoot())->GetName().StartsWith("3D"),
              false);

    // An object without frames: "Target" with "None" alone; one frame adds its entry.
    AddSolid(CUBE);
    // The new solid reaches the grid only when the page is shown again, which is why each step of
    // this test repeats the call before it looks at rows.
    frame->ShowWorkspaceProperties();
    ASSERT_NE(Row("camera_target"), nullptr);
    EXPECT_EQ(Row("camera_target")->GetChoices().GetCount(), 1u);
    world->GetSolidManager()->AddCoordToSolid(world->GetSolidManager()->GetSolid(0));
    frame->ShowWorkspaceProperties();
    const wxPGChoices& choices = Row("camera_target")->GetChoices();
    ASSERT_EQ(choices.GetCount(), 2u);
    // A choice's value is the frame's position in the solid manager plus one, because 0 is taken
    // by "None". The first frame, at position 0, thus gets value 1.
    EXPECT_EQ(choices.GetValue(1), 1);
    EXPECT_EQ(choices.GetLabel(1), world->GetSolidManager()->GetCoord(0)->GetName() + " [coord 1 of solid 1]");

    // The list is kept while the frames are those it was made from: every change of
    // them shows the next time the page is shown.
    TSolidManager* solids = world->GetSolidManager();
    // Flattens the row's choices to "label=value" strings, so that one comparison covers text,
    // value, order and count. The row is looked up on every call because showing the page may have
    // replaced it.
    auto shown = [&] {
        std::vector<std::string> labels;
        const wxPGChoices& c = Row("camera_target")->GetChoices();
        for (unsigned i = 0; i < c.GetCount(); ++i)
            labels.push_back((c.GetLabel(i) + "=" + wxString::Format("%d", c.GetValue(i))).utf8_string());
        return labels;
    };
    // Builds the expected list straight from the solid manager, independent of any list the page
    // keeps. Ids are stored from 0 and printed from 1: coord 0 of solid 0 at position 0 gives
    // "name [coord 1 of solid 1]=1". Names and ids are read at the time of the call, so the result
    // follows every change in the table below.
    auto wanted = [&] {
        std::vector<std::string> labels{"None=0"};
        for (int j = 0; j < solids->GetCoordCount(); ++j)
        {
            TVisibleCoord* f = solids->GetCoord(j);
            labels.push_back(wxString::Format("%s [coord %d of solid %d]=%d", f->GetName(), f->GetCoord()->GetId() + 1,
                                              f->GetOwner()->GetId() + 1, j + 1)
                                 .utf8_string());
        }
        return labels;
    };
    // The changes build on one another, so their order matters. Starting from one frame, the
    // rename keeps one, the next two steps make two and then three, deleting the first solid takes
    // its two frames and leaves one, and the last step leaves "None" alone. The rename is the case
    // where the number of frames gives no hint that the list is out of date.
    const struct
    {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"nothing", [] {}},
        {"a frame renamed", [&] { solids->GetCoord(0)->SetName("renamed"); }},
        {"a frame added", [&] { solids->AddCoordToSolid(solids->GetSolid(0)); }},
        {"a solid added with a frame", [&] {
             AddSolid(BOX);
             solids->AddCoordToSolid(solids->GetSolid(1));
         }},
        {"the first solid deleted", [&] { world->DeleteSolid(solids->GetSolid(0), true); }},
        {"the world's last frame deleted", [&] { world->DeleteSolidCoord(solids->GetCoord(0), true); }},
    };
    for (const auto& c : changes)
    {
        c.change();
        frame->ShowWorkspaceProperties();
        // The row has to exist even after the last change: a solid is still there, and the row
        // depends on solids, not on frames.
        ASSERT_NE(Row("camera_target"), nullptr) << c.what;
        EXPECT_EQ(shown(), wanted()) << c.what;
    }
}

TEST_F(PropsModelTest, WorkspaceEditsKeepRefusedValues)
{
    ASSERT_NE(OpenNew(), nullptr);
    CSimCanvas* canvas = Canvas();
    ASSERT_NE(canvas, nullptr);
    // These are references into the live canvas, so a check sees the effect of an edit at once,
    // without showing the page again.
    PlaneSettings& plane = canvas->GetPlaneSettings();
    wxGLCamera& camera = canvas->GetCamera();
    int lampCount = 0;
    CanvasLight* lamps = canvas->GetLights(lampCount);
    // The tests below index the lamp array directly up to 3 and treat 8 as the first bad index, so
    // the count is made certain before going on.
    ASSERT_EQ(lampCount, 8);
    // Taken before the first edit and compared after the last direct one, so the single check at
    // the end covers accepted and refused edits alike.
    const int undo = world->GetUndoCount();

    // A known starting value, distinct from what the refused edits would store. The accepted range
    // is 1 to 100 percent: 0 and 101 lie just outside it, and 100 is stored as 1.0.
    plane.planeColour[3] = 0.5f;
    for (long refused : {0L, 101L, -5L})
    {
        Workspace("WORLD_PLANE_OPACITY", refused);
        EXPECT_FLOAT_EQ(plane.planeColour[3], 0.5f) << refused;
    }
    Workspace("WORLD_PLANE_OPACITY", 100L);
    EXPECT_FLOAT_EQ(plane.planeColour[3], 1.0f);

    const double lens = camera.GetLens();
    // Zero and negative lenses are both refused. The value is compared after the two edits, so
    // either one getting through would show.
    Workspace("camera_default_lens", 0.0);
    Workspace("camera_default_lens", -3.0);
    EXPECT_DOUBLE_EQ(camera.GetLens(), lens);
    Workspace("camera_default_lens", 30.0);
    EXPECT_DOUBLE_EQ(camera.GetLens(), 30.0);

    // The scale belongs to the application settings, not to the canvas or the world, so it is read
    // from there before and after. Zero is refused and leaves the old scale.
    const double scale = GetAppSettings().visForceDiv;
    Workspace("WORLD_V_FORCE", 0.0);
    EXPECT_DOUBLE_EQ(GetAppSettings().visForceDiv, scale);
    Workspace("WORLD_V_FORCE", 7.5);
    EXPECT_DOUBLE_EQ(GetAppSettings().visForceDiv, 7.5);

    // One row edits one coordinate, and the handler has to put the other two back unchanged. They
    // are read beforehand because the default eye position is not fixed by this test.
    double ex, ey, ez;
    camera.GetEyeDouble(ex, ey, ez);
    Workspace("eye_X", 3.0);
    double nx, ny, nz;
    camera.GetEyeDouble(nx, ny, nz);
    EXPECT_DOUBLE_EQ(nx, 3.0);
    EXPECT_DOUBLE_EQ(ny, ey);
    EXPECT_DOUBLE_EQ(nz, ez);

    // Lamps: the index after the last "_" picks one lamp; a bad one changes nothing.
    const float cutOff2 = lamps[2].cutOff;
    Workspace("LAMP_CUTT_OFF_3", 42.0);
    EXPECT_FLOAT_EQ(lamps[3].cutOff, 42.0f);
    EXPECT_FLOAT_EQ(lamps[2].cutOff, cutOff2);
    // Lamp 0 is the one watched because an index that fails to parse could easily turn into 0. The
    // bad ids cover one past the end, a negative index, a letter and an empty index.
    const float px = lamps[0].position[0];
    for (const char* bad : {"LAMP_PX_8", "LAMP_PX_-1", "LAMP_PX_x", "LAMP_PX_"})
    {
        Workspace(bad, 9.0);
        EXPECT_FLOAT_EQ(lamps[0].position[0], px) << bad;
    }
    // The alpha is set to a value the edit could not produce by itself. A colour edit replaces
    // red, green and blue, each divided by 255, so 51 becomes 0.2, and leaves alpha alone.
    lamps[1].colour[3] = 0.25f;
    Workspace("LAMP_COLOUR_1", Colour(255, 0, 51));
    EXPECT_FLOAT_EQ(lamps[1].colour[0], 1.0f);
    EXPECT_FLOAT_EQ(lamps[1].colour[2], 0.2f);
    EXPECT_FLOAT_EQ(lamps[1].colour[3], 0.25f) << "the alpha stays";
    Workspace("LAMP_TYPE_1", 4610L);
    EXPECT_EQ(lamps[1].type, 4610);

    Workspace("WORLD_PLANE_COLOR", Colour(0, 255, 0));
    EXPECT_FLOAT_EQ(plane.planeColour[1], 1.0f);
    // The alpha is still the 1.0 stored by the opacity edit of 100 above, so the plane colour
    // follows the same rule as the lamp colour.
    EXPECT_FLOAT_EQ(plane.planeColour[3], 1.0f);
    Workspace("SHOW_SHADOW", true);
    EXPECT_TRUE(canvas->GetShadow());
    Workspace("WORLD_SHOW_SKY", true);
    EXPECT_TRUE(canvas->IsSkyShown());

    EXPECT_TRUE(world->IsModified());
    EXPECT_EQ(world->GetUndoCount(), undo) << "workspace edits push no snapshot";

    // Through the grid's own change event: with nothing selected the dispatcher
    // hands the edit to the workspace.
    frame->ShowWorkspaceProperties();
    // The row must be present for the grid to change it, so the page is shown first. The check on
    // the setting then proves the whole way from the grid to the handler.
    ASSERT_TRUE(frame->GetObjectGrid()->ChangePropertyValue("WORLD_V_TORQUE", 12.0));
    EXPECT_DOUBLE_EQ(GetAppSettings().visTorqueDiv, 12.0);
}

TEST_F(PropsModelTest, WorkspaceTargetAndLockAndGroundFit)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(CUBE);
    world->GetSolidManager()->AddCoordToSolid(world->GetSolidManager()->GetSolid(0));
    wxGLCamera& camera = Canvas()->GetCamera();
    int kind, owner, coord, index;
    bool locked;

    // The row's value 1 means the first frame. The camera keeps that value as the index, while
    // owner and coord are ids counted from 0, hence 1 beside 0 and 0.
    Workspace("camera_target", 1L);
    camera.GetTarget(kind, owner, coord, index, locked);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(owner, 0);
    EXPECT_EQ(coord, 0);
    EXPECT_EQ(index, 1);
    Workspace("camera_locked", true);
    camera.GetTarget(kind, owner, coord, index, locked);
    EXPECT_TRUE(locked);
    EXPECT_EQ(index, 1);
    // The same target is chosen a second time, so the lock is cleared by the choice itself and not
    // by a change of target.
    Workspace("camera_target", 1L);
    camera.GetTarget(kind, owner, coord, index, locked);
    EXPECT_FALSE(locked) << "choosing a target clears the lock";
    // Value 0 is "None": the camera reports -1 for both kind and index, so 0 is not confused with
    // a valid id.
    Workspace("camera_target", 0L);
    camera.GetTarget(kind, owner, coord, index, locked);
    EXPECT_EQ(kind, -1);
    EXPECT_EQ(index, -1);

    // With a ground geometry every edit fits it under the view's plane.
    ASSERT_TRUE(world->AddGround());
    // The plane is moved directly, without an event. The lamp edit that follows has nothing to do
    // with the plane and serves only to run the handler, which then moves the ground to x = 2.
    Canvas()->GetPlaneSettings().position[0] = 2.0f;
    Workspace("LAMP_ENABLE_0", true);
    double p[3];
    world->GetGeometryManager()->GetGround()->GetGeometry()->GetPositionArray(p);
    EXPECT_DOUBLE_EQ(p[0], 2.0);
}

// --- IK chain page --------------------------------------------------------------------

class PropsIKTest : public PropsModelTest
{
protected:
    // Three geometries with frames for a chain of two links (base, two nodes).
    TIK* AddChain(TIK* chain)
    {
        TGeometryManager* geometries = world->GetGeometryManager();
        TGeometry* o[3];
        int first[3];
        for (int i = 0; i < 3; ++i)
        {
            AddGeometry(SPHERE);
            o[i] = geometries->GetGeometry(geometries->GetCount() - 1)->GetGeometry();
            // A new geometry may already have frames, so the index of the first added one is
            // remembered. The frame at z = -0.5 is then first[i] and the one at z = 0.5 is
            // first[i] + 1.
            first[i] = o[i]->GetCoordCount();
            o[i]->AddNewCoordXYZ(0, 0, -0.5, 0, 0, 0);
            o[i]->AddNewCoordXYZ(0, 0, 0.5, 0, 0, 0);
        }
        EXPECT_TRUE(chain->SetBase(o[0]->GetCoord(first[0])));
        EXPECT_TRUE(chain->AddNode(o[0]->GetCoord(first[0] + 1), o[1]->GetCoord(first[1]), false));
        EXPECT_TRUE(chain->AddNode(o[1]->GetCoord(first[1] + 1), o[2]->GetCoord(first[2]), false));
        world->GetIKManager()->AddIK(chain);
        return chain;
    }
};

TEST_F(PropsIKTest, WithoutAChainThePageIsEmptyAndEditsAreDropped)
{
    ASSERT_NE(OpenNew(), nullptr);
    frame->ShowIKProperties(nullptr);
    EXPECT_EQ(frame->GetCurrentIK(), -1);
    EXPECT_EQ(Row("IK_VISIBLE"), nullptr);
    // The mark is cleared after the page is shown, so the check below speaks of the dropped edit
    // alone.
    ClearModified();
    IK("IK_ERROR", 0.5);
    EXPECT_FALSE(world->IsModified());
}

TEST_F(PropsIKTest, CcdChainRowsAndEdits)
{
    ASSERT_NE(OpenNew(), nullptr);
    TIK* chain = AddChain(new TIKCCD(0.001, 50));
    ASSERT_EQ(chain->GetNodeCount(), 2);
    frame->ShowIKProperties(chain);
    EXPECT_EQ(frame->GetCurrentIK(), chain->GetId());
    for (const char* id : {"MAIN", "IK_VISIBLE", "IK_ITERATION", "Link 0", "Link 1", "IK_MIN_RX_0", "IK_MAX_RZ_1",
                           "IK_RESTRICTION_1", "IK_DAMP_VALUE_0", "IK_CURRENT_ERROR"})
        EXPECT_NE(Row(id), nullptr) << id;
    EXPECT_EQ(Row("Link 2"), nullptr);
    EXPECT_EQ(Row("IK_JACOBIAN_METHODE"), nullptr);
    // Row ids count links from 0 but labels count from 1: "Link 0" is labelled "Link 1", and the
    // rows of link 1 carry "[2]".
    EXPECT_EQ(Row("Link 0")->GetLabel(), "Link 1");
    EXPECT_EQ(Row("IK_MAX_RX_1")->GetLabel(), "Rx max [2]");
    EXPECT_TRUE(ReadOnly("IK_CURRENT_ERROR"));
    EXPECT_FALSE(ReadOnly("IK_ITERATION"));

    // An upper x limit of 90 degrees on link 0 is stored as pi / 2 with one snapshot.
    int undo = world->GetUndoCount();
    IK("IK_MAX_RX_0", 90.0);
    double rx, ry, rz;
    chain->GetMaxRotation(0, rx, ry, rz);
    EXPECT_NEAR(rx, M_PI / 2, 1e-12);
    EXPECT_EQ(world->GetUndoCount(), undo + 1);
    // The page converts the other way, so the stored 1.5708 radians must read as 90 degrees again.
    // The tolerance allows for rounding in the two conversions.
    frame->ShowIKProperties(chain);
    EXPECT_NEAR(Row("IK_MAX_RX_0")->GetValue().GetDouble(), 90.0, 1e-9);

    // Refused values: no snapshot; the iteration limit still marks the model modified.
    struct Refused
    {
        const char* id;
        wxVariant value;
        bool modified;
    };
    // The cases differ in why they fail: a damping of 1.5 is out of range, link 2 does not exist
    // in a chain of links 0 and 1, "x" is no index, and "IK_OTHER" is no known id. The error limit
    // must be above zero, a negative node size is refused, and so is an iteration limit of 1.
    const std::vector<Refused> refused = {
        {"IK_DAMP_VALUE_0", 1.5, false}, {"IK_DAMP_VALUE_2", 0.5, false}, {"IK_DAMPING_x", true, false},
        {"IK_ERROR", 0.0, false},        {"IK_NODE_SIZE", -1.0, false},   {"IK_OTHER", 1.0, false},
        {"IK_ITERATION", 1L, true},
    };
    const double damp = chain->GetDampValue(0);
    for (const Refused& r : refused)
    {
        // Cleared for each case, since an edit that marks the model would otherwise hide the
        // result of the next one.
        ClearModified();
        undo = world->GetUndoCount();
        IK(r.id, r.value);
        EXPECT_EQ(world->GetUndoCount(), undo) << r.id;
        EXPECT_EQ(world->IsModified(), r.modified) << r.id;
    }
    EXPECT_EQ(chain->GetMaxIteration(), 50);
    EXPECT_DOUBLE_EQ(chain->GetDampValue(0), damp);

    IK("IK_ITERATION", 12L);
    EXPECT_EQ(chain->GetMaxIteration(), 12);
    // Negative damping is accepted, so the range is not simply 0 to 1; compare the refused 1.5
    // above.
    IK("IK_DAMP_VALUE_1", -0.5);
    EXPECT_DOUBLE_EQ(chain->GetDampValue(1), -0.5);
    IK("IK_RESTRICTION_1", true);
    EXPECT_TRUE(chain->GetUseRestriction(1));
    IK("IK_VISIBLE", false);
    EXPECT_FALSE(chain->IsVisible());

    // Through the grid's own change event and the dispatcher.
    frame->ShowIKProperties(chain);
    ASSERT_TRUE(frame->GetObjectGrid()->ChangePropertyValue("IK_NODE_SIZE", 0.2));
    EXPECT_FLOAT_EQ(static_cast<float>(chain->GetNodeSize()), 0.2f);

    // While running the chain's structure rows are read-only; the general ones are not.
    world->SetRunning(true);
    // The locks are looked at after the page has been shown in the running state, because the rows
    // on screen were made before it.
    frame->ShowIKProperties(chain);
    EXPECT_TRUE(ReadOnly("IK_ITERATION"));
    EXPECT_TRUE(ReadOnly("IK_MIN_RX_0"));
    EXPECT_FALSE(ReadOnly("IK_VISIBLE"));
    EXPECT_FALSE(ReadOnly("IK_NODE_SIZE"));
    // Running is switched off again, so that the save and the edit below happen in the normal
    // state and the edit is not dropped because of the run.
    world->SetRunning(false);

    // After the undo command the marker is gone and edits are dropped.
    ClearModified();
    frame->ResetSelectionState();
    IK("IK_ERROR", 0.5);
    EXPECT_FALSE(world->IsModified());
}

TEST_F(PropsIKTest, JacobianChainAndAChainFoundById)
{
    ASSERT_NE(OpenNew(), nullptr);
    TIK* first = AddChain(new TIKCCD(0.001, 50));
    auto* jacobian = static_cast<TIKJacobian*>(AddChain(new TIKJacobian(0.001, 50)));
    // With the first chain gone, the second stands at position 0 but keeps its nonzero id. A
    // lookup that took the id for a position would miss it, and the edits below would not arrive.
    world->GetIKManager()->Remove(first);
    ASSERT_NE(jacobian->GetId(), 0) << "the chain keeps an id that is no longer its position";

    frame->ShowIKProperties(jacobian);
    ASSERT_NE(Row("IK_JACOBIAN_METHODE"), nullptr);
    EXPECT_EQ(Row("IK_JACOBIAN_METHODE")->GetChoices().GetCount(), 4u);
    EXPECT_EQ(Row("Link 0"), nullptr);
    IK("IK_JACOBIAN_METHODE", 3L);
    EXPECT_EQ(jacobian->GetMethod(), 3);
    const int undo = world->GetUndoCount();
    // The snapshot is taken before the setter sees the value, so this refused edit still adds one
    // undo step. That differs from the CCD values above, which are refused before any snapshot.
    IK("IK_JACOBIAN_METHODE", 9L);
    EXPECT_EQ(jacobian->GetMethod(), 3) << "the setter refuses it";
    EXPECT_EQ(world->GetUndoCount(), undo + 1);
    IK("IK_JACOBIAN_TARGET", true);
    EXPECT_TRUE(jacobian->GetUseTarget());
}

// --- height-map page ------------------------------------------------------------------

class PropsMapTest : public PropsModelTest
{
protected:
    // Writes a small grey picture that rises from 0 at the left column to 15 * 16 = 240 at the
    // right, then loads it as the terrain. The result is null if there is no terrain, so callers
    // check it.
    HeightMapTerrain* LoadMap()
    {
        // Saving needs a PNG handler, which may already be registered by the application. wxImage
        // takes ownership of an added handler, so it is not deleted here.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        wxImage image(16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                image.SetRGB(x, y, x * 16, x * 16, x * 16);
        // The path is kept in the fixture because the texture edit later uses the same picture as
        // its image file.
        m_image = m_home + "/map.png";
        EXPECT_TRUE(image.SaveFile(m_image, wxBITMAP_TYPE_PNG));
        EXPECT_TRUE(world->LoadHeightMap(m_image, 256, 256, false, 4.0, 1.0));
        return world->GetHeightMap();
    }
    wxString m_image;
};

TEST_F(PropsMapTest, WithoutATerrainThePageIsEmpty)
{
    ASSERT_NE(OpenNew(), nullptr);
    frame->ShowHeightMapProperties(nullptr);
    EXPECT_EQ(frame->GetCurrentHeightMap(), -1);
    EXPECT_EQ(Row("MAP_SCALE_XY"), nullptr);
    ClearModified();
    Map("MAP_COLOR", Colour(1, 2, 3));
    EXPECT_FALSE(world->IsModified());
}

TEST_F(PropsMapTest, RowsEditsResetsAndLocks)
{
    ASSERT_NE(OpenNew(), nullptr);
    HeightMapTerrain* map = LoadMap();
    ASSERT_NE(map, nullptr);
    frame->ShowHeightMapProperties(map);
    EXPECT_EQ(frame->GetCurrentHeightMap(), 0);
    for (const char* id : {"MAP", "MAP_SCALE_XY", "MAP_SCALE_H", "MAP_PX", "MAP_PZ", "MAP_COLLIDE", "MATERIAL",
                           "MAP_MATERIAL_PARAM_0", "DISPLAY", "MAP_VISIBLE", "MAP_COLOR", "MAP_OPACITY",
                           "MAP_TEXTURE"})
        EXPECT_NE(Row(id), nullptr) << id;
    EXPECT_EQ(Row("MAP_SCALE_XY")->GetLabel(), "Horizontal Scale ");
    EXPECT_DOUBLE_EQ(Row("MAP_SCALE_XY")->GetValue().GetDouble(), 4.0);

    // A refused scale keeps the stored one and does not mark the model modified.
    ClearModified();
    Map("MAP_SCALE_XY", 0.0);
    EXPECT_DOUBLE_EQ(map->GetScaleXY(), 4.0);
    EXPECT_FALSE(world->IsModified());
    Map("MAP_OPACITY", 150L);
    EXPECT_FLOAT_EQ(map->GetColor()->a, 1.0f);
    // The mark was cleared once, before the scale edit, so the check below covers the refused
    // scale, the opacity of 150 and the unknown key together.
    Map("MAP_MATERIAL_PARAM_99", 1.0);
    EXPECT_FALSE(world->IsModified()) << "an unknown material key";

    const int undo = world->GetUndoCount();
    Map("MAP_SCALE_XY", 2.0);
    EXPECT_DOUBLE_EQ(map->GetScaleXY(), 2.0);
    EXPECT_TRUE(world->IsModified());
    EXPECT_EQ(world->GetUndoCount(), undo + 1);
    Map("MAP_PY", 1.5);
    double x, y, z;
    map->GetPosition(x, y, z);
    EXPECT_DOUBLE_EQ(y, 1.5);
    Map("MAP_OPACITY", 40L);
    EXPECT_FLOAT_EQ(map->GetColor()->a, 0.4f);
    // Set by hand to something other than the 0.4 just stored, so the check after the colour edit
    // shows that the present alpha is kept.
    map->GetColor()->a = 0.3f;
    Map("MAP_COLOR", Colour(255, 0, 0));
    EXPECT_FLOAT_EQ(map->GetColor()->r, 1.0f);
    EXPECT_FLOAT_EQ(map->GetColor()->a, 0.3f);
    // The number at the end of the id is the parameter's index, and the value is read back through
    // the engine with that index.
    Map("MAP_MATERIAL_PARAM_1", 0.7);
    EXPECT_DOUBLE_EQ(world->GetEngine()->GetTerrainMaterialParam(1, map), 0.7);
    Map("MAP_TEXTURE", m_image);
    EXPECT_FALSE(map->GetTextureFileName().empty());
    frame->ShowHeightMapProperties(map);
    // The row shows the bare file name: folder and extension are cut from the path, so
    // ".../map.png" becomes "map".
    EXPECT_EQ(Row("MAP_TEXTURE")->GetValueAsString(), "map");
    Map("MAP_TEXTURE", wxString(m_home + "/no_such.png"));
    EXPECT_TRUE(map->GetTextureFileName().empty()) << "a missing file removes the texture";

    // While running: the model rows are locked, and their edits refused; display ones still apply.
    world->SetRunning(true);
    frame->ShowHeightMapProperties(map);
    for (const char* id : {"MAP_SCALE_XY", "MAP_PX", "MAP_COLLIDE", "MAP_VISIBLE", "MAP_MATERIAL_PARAM_0"})
        EXPECT_TRUE(ReadOnly(id)) << id;
    for (const char* id : {"MAP_COLOR", "MAP_OPACITY", "MAP_TEXTURE"})
        EXPECT_FALSE(ReadOnly(id)) << id;
    // Counted once the world is running. The later comparison covers the two refused edits and
    // also the opacity edit, which is applied but adds no snapshot during a run.
    const int runningUndo = world->GetUndoCount();
    Map("MAP_SCALE_H", 3.0);
    Map("MAP_VISIBLE", false);
    EXPECT_NE(map->GetScaleH(), 3.0);
    EXPECT_TRUE(map->IsVisible());
    Map("MAP_OPACITY", 100L);
    EXPECT_FLOAT_EQ(map->GetColor()->a, 1.0f);
    EXPECT_EQ(world->GetUndoCount(), runningUndo);
    world->SetRunning(false);
}

// --- constraint page ------------------------------------------------------------------

class PropsConstraintTest : public PropsModelTest
{
protected:
    // Joins two new solids, each with one frame, by a constraint of the given kind; the springs,
    // the ball joint and the PID tests all use it. It expects a world without solids, since it
    // takes solids 0 and 1.
    TVisibleConstrain* AddSpring(int kind)
    {
        AddSolid(CUBE);
        AddSolid(BOX);
        TSolidManager* solids = world->GetSolidManager();
        solids->AddCoordToSolid(solids->GetSolid(0));
        solids->AddCoordToSolid(solids->GetSolid(1));
        TVisibleConstrain* c = world->AddJoint(solids->GetCoordOfSolid(solids->GetSolid(0), 0),
                                               solids->GetCoordOfSolid(solids->GetSolid(1), 0), kind, false, false,
                                               false);
        // Leaves nothing selected, so a selection seen later was made by showing the page.
        world->ClearSelection();
        return c;
    }
};

TEST_F(PropsConstraintTest, SpringPageRowsAndSelection)
{
    ASSERT_NE(OpenNew(), nullptr);
    TVisibleConstrain* spring = AddSpring(19);
    ASSERT_NE(spring, nullptr);
    frame->ShowConstraintProperties(spring);
    EXPECT_EQ(world->GetSelectedObject(0), spring) << "showing the page selects the constraint";
    for (const char* id : {"CT_NAME", "CONSTRAINT", "CT_DRAW_PROP", "CT_SIZE", "CT_COLOR", "CT_OPACITY", "CT_FORCE",
                           "VECTORS", "CT_WORLD_V_TORQUE"})
        EXPECT_NE(Row(id), nullptr) << id;
    t_dynamics_engine* engine = world->GetEngine();
    ASSERT_EQ(engine->GetConstraintParamCount(spring), 6);
    // Parameter keys contain the constraint's name, so they are asked from the engine instead of
    // written out. This one is kept as a string, to check after the rename that its row has gone.
    const wxString kx = engine->GetConstraintParamKey(spring, 3);
    ASSERT_NE(Row(kx), nullptr);
    EXPECT_EQ(Row(kx)->GetChoices().GetCount(), 4u);

    // Choosing "K/d" stores 2; a double parameter takes the value; both go through one snapshot each.
    int undo = world->GetUndoCount();
    Constraint(kx, 2L);
    // GetParam gives an untyped pointer, so the cast must match the parameter: number 3 is an int
    // holding the choice, number 0 a double.
    EXPECT_EQ(*static_cast<int*>(spring->GetParam(3)), 2);
    EXPECT_EQ(world->GetUndoCount(), undo + 1);
    Constraint(engine->GetConstraintParamKey(spring, 0), 250.0);
    EXPECT_DOUBLE_EQ(*static_cast<double*>(spring->GetParam(0)), 250.0);

    // A new name shows at the next idle time, in the parameter keys too.
    Constraint("CT_NAME", wxString("s1"));
    Idle();
    EXPECT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_CONSTRAINT);
    EXPECT_TRUE(engine->GetConstraintParamKey(spring, 0).StartsWith("CT_s1"));
    EXPECT_NE(Row(engine->GetConstraintParamKey(spring, 0)), nullptr);
    EXPECT_EQ(Row(kx), nullptr) << "the old key is gone";

    // While running the model rows are locked; the drawing rows and scales are not.
    world->SetRunning(true);
    frame->ShowConstraintProperties(spring);
    EXPECT_TRUE(ReadOnly("CT_NAME"));
    EXPECT_TRUE(ReadOnly(engine->GetConstraintParamKey(spring, 3)));
    for (const char* id : {"CT_SIZE", "CT_COLOR", "CT_OPACITY", "CT_FORCE", "CT_WORLD_V_FORCE"})
        EXPECT_FALSE(ReadOnly(id)) << id;
    world->SetRunning(false);
}

TEST_F(PropsConstraintTest, FixedIdsAcceptAndRefuse)
{
    ASSERT_NE(OpenNew(), nullptr);
    TVisibleConstrain* c = AddSpring(1);
    ASSERT_NE(c, nullptr);
    // More than a display step: it selects the constraint, and the edits below go to the first
    // selected object.
    frame->ShowConstraintProperties(c);
    EXPECT_EQ(Row("CONSTRAINT"), nullptr) << "a ball joint has no engine parameters";

    const double size = c->GetSize();
    Constraint("CT_SIZE", -1.0);
    EXPECT_DOUBLE_EQ(c->GetSize(), size);
    Constraint("CT_SIZE", 0.2);
    EXPECT_DOUBLE_EQ(c->GetSize(), 0.2);
    // Percent is stored as a fraction, 37 / 100 = 0.37. The odd value also serves the next checks,
    // where the refused 250 and the colour edit must both leave it.
    Constraint("CT_OPACITY", 37L);
    EXPECT_FLOAT_EQ(c->GetColor().a, 0.37f);
    Constraint("CT_OPACITY", 250L);
    EXPECT_FLOAT_EQ(c->GetColor().a, 0.37f) << "outside the editor's range";
    Constraint("CT_COLOR", Colour(0, 0, 255));
    EXPECT_FLOAT_EQ(c->GetColor().b, 1.0f);
    EXPECT_FLOAT_EQ(c->GetColor().a, 0.37f);

    // This is the same application setting that the workspace page edits through WORLD_V_TORQUE,
    // so the two rows share one value.
    const double scale = GetAppSettings().visTorqueDiv;
    ClearModified();
    Constraint("CT_WORLD_V_TORQUE", 0.0);
    EXPECT_DOUBLE_EQ(GetAppSettings().visTorqueDiv, scale);
    EXPECT_TRUE(world->IsModified()) << "marked modified though refused";

    // Condition: a bad formula keeps the old one; an empty one clears it.
    Constraint("CT_ACTIVE_COND", wxString("time > 1"));
    EXPECT_EQ(c->GetFormula(), "time > 1");
    // The open brackets make the formula fail to parse. An empty text is not treated as such a
    // failure but as a request to remove the condition.
    Constraint("CT_ACTIVE_COND", wxString("time > (("));
    EXPECT_EQ(c->GetFormula(), "time > 1");
    Constraint("CT_ACTIVE_COND", wxString());
    EXPECT_TRUE(c->GetFormula().empty());

    Constraint("CT_NAME", wxString("hinge"));
    // The qualified call runs TVisibleConstrain's own GetName whatever the object's class. Only
    // the start is compared, so the name may carry more text.
    EXPECT_TRUE(c->TVisibleConstrain::GetName().StartsWith("hinge"));
    // The rename only asks for a refresh; with no Idle call here the request is still waiting.
    EXPECT_TRUE(frame->IsPanelRefreshPending());

    // Not a constraint first in the selection: dropped without snapshot or mark.
    world->ClearSelection();
    // The solid is put first in the selection by hand. The size sent below, 0.5, is no bad value,
    // so the edit is dropped because of the selection alone.
    world->GetSolidManager()->GetSolid(0)->SetSelectionOrder(1);
    world->GetSelectionCount(true);
    ClearModified();
    const int undo = world->GetUndoCount();
    Constraint("CT_SIZE", 0.5);
    EXPECT_DOUBLE_EQ(c->GetSize(), 0.2);
    EXPECT_FALSE(world->IsModified());
    EXPECT_EQ(world->GetUndoCount(), undo);
}

// The PID kinds' "Input" row is their input formula: an edit reaches the constraint.
TEST_F(PropsConstraintTest, PidInputRowSetsTheInputFormula)
{
    ASSERT_NE(OpenNew(), nullptr);
    TVisibleConstrain* pid = AddSpring(CT_LINEAR_PID);
    ASSERT_NE(pid, nullptr);
    frame->ShowConstraintProperties(pid);
    t_dynamics_engine* engine = world->GetEngine();
    // The text parameter is found by its type, so the test does not depend on its position. The -1
    // stays if there is none, and the ASSERT after the loop stops the test before the index is
    // used.
    int input = -1;
    for (int i = 0; i < engine->GetConstraintParamCount(pid); ++i)
    {
        // Reset on each pass, so a type left over from the previous parameter can't be taken for
        // this one's.
        int available = 0, type = -1;
        engine->GetConstraintParamPtr(pid, i, &available, &type);
        if (type == CT_PARAM_TEXT)
            input = i;
    }
    ASSERT_GE(input, 0);
    const wxString key = engine->GetConstraintParamKey(pid, input);
    ASSERT_NE(Row(key), nullptr);
    Constraint(key, wxString("2*t"));
    EXPECT_EQ(pid->GetInputFormula(), "2*t");
}
