// Clicks in the main window's 3D view: every kind of object picked with a plain
// click (press and release before the view paints), the pick pass never ending
// the program on shapes drawn from display lists, and the hit nearest the eye
// winning among surfaces, frames and joint symbols winning over surfaces.
#include "test_tree_support.h"

#include "GLCanvas/dvSimCanvas.h"
#include "GLCanvas/wxGLCamera.h"
#include "dvAppGlobals.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvIK.h"

#include <GL/glu.h>

#include <algorithm>

#include <wx/utils.h>

class PickTest : public ModelCommandTest
{
protected:
    enum
    {
        ELLIPSOID = 4
    };

    CSimCanvas* Canvas() { return frame->GetCurrentCanvas(); }

    // Paints until the view has taken the pending pick (bounded).
    void PaintUntilPicked()
    {
        for (int i = 0; i < 4000; ++i)
        {
            Canvas()->Refresh(false);
            Canvas()->Update();
            ProcessPendingEvents();
            if (!Canvas()->GetMouseState().pickPending)
                return;
            wxMilliSleep(5);
        }
        ADD_FAILURE() << "the view never painted";
    }

    // Where a world point shows in the view, window pixels from the top left.
    wxPoint OnScreen(const t_vector3& p)
    {
        Canvas()->SetCurrent(*Canvas()->GetGLContext());
        const wxSize size = Canvas()->GetClientSize();
        glViewport(0, 0, size.x, size.y);
        Canvas()->GetCamera().ApplyProjection(true);
        Canvas()->GetCamera().ApplyModelView();
        GLdouble model[16], proj[16];
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, proj);
        glGetIntegerv(GL_VIEWPORT, viewport);
        double x = 0, y = 0, z = 0;
        gluProject(p[0], p[1], p[2], model, proj, viewport, &x, &y, &z);
        return wxPoint(static_cast<int>(x + 0.5), viewport[3] - static_cast<int>(y + 0.5));
    }

    // Press and release at once, as a quick click gives them, then the paint.
    void Click(const wxPoint& at)
    {
        for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP})
        {
            wxMouseEvent event(type);
            event.m_x = at.x;
            event.m_y = at.y;
            event.m_leftDown = type == wxEVT_LEFT_DOWN;
            event.SetEventObject(Canvas());
            Canvas()->GetEventHandler()->ProcessEvent(event);
        }
        PaintUntilPicked();
    }

    TVisibleSolid* NewSolid(int shape, const t_vector3& at)
    {
        AddSolid(shape);
        TVisibleSolid* s = world->GetSolidManager()->GetSolid(Solids() - 1);
        s->SetPosition(at[0], at[1], at[2]);
        s->StoreInitialState();
        s->UpdateDisplayPose();
        return s;
    }

    TVisibleGeometry* NewGeometry(int shape, const t_vector3& at)
    {
        AddGeometry(shape);
        TGeometryManager* list = world->GetGeometryManager();
        TVisibleGeometry* g = list->GetGeometry(Geometries() - 1);
        const double p[3] = {at[0], at[1], at[2]};
        list->SetGeometryPosition(g, p);
        return g;
    }

    // A frame on the object at the local offset (the object selected alone first).
    TVisibleCoord* NewFrame(TVisibleObject* owner, const t_vector3& offset)
    {
        Select({owner});
        Command(ID_ADD_COORD);
        TVisibleObject* made = world->GetSelectedObject(0);
        TVisibleCoord* frameMade = dynamic_cast<TVisibleCoord*>(made);
        if (!frameMade)
            return nullptr;
        frameMade->GetCoord()->SetLocalPosition(offset[0], offset[1], offset[2]);
        world->ClearSelection();
        return frameMade;
    }

    struct Target
    {
        const char* what;
        TVisibleObject* object;
        t_vector3 offset;             // from where the object (or the frame) is drawn
        TVisibleCoord* on = nullptr;  // a joint: its first frame
    };

    // Where to click the target now (adding the joint may have moved bodies).
    static t_vector3 Where(const Target& t)
    {
        if (TVisibleCoord* f = t.on ? t.on : dynamic_cast<TVisibleCoord*>(t.object))
            return f->GetCoord()->GetDisplayGlobalPosition().value_or(t_vector3()) + t.offset;
        double p[3] = {0, 0, 0};
        t.object->GetPosition(p);
        return t_vector3(p[0], p[1], p[2]) + t.offset;
    }

    // The one object the click selected, null for none or several.
    TVisibleObject* Picked() const
    {
        return world->GetSelectionCount(true) == 1 ? world->GetSelectedObject(0) : nullptr;
    }
};

TEST_F(PickTest, APlainClickPicksEveryKindOfObject)
{
    ASSERT_NE(OpenNew(), nullptr);
    frame->SetSize(1200, 900);
    // Side by side across the view, solids in front, virtual objects higher up;
    // the quadric shapes (sphere, cylinder, ellipsoid) are the ones whose lists
    // the selection pass could not replay.
    // Surfaces are clicked beside their centres, down and to the left, clear of the
    // frames drawn there (a frame under the pointer wins over a surface).
    std::vector<Target> targets;
    const t_vector3 besideFrames(-0.06, 0, -0.04);
    const int solidShapes[] = {CUBE, CYLINDER, SPHERE};
    for (int i = 0; i < 3; ++i)
    {
        const t_vector3 at(-0.3 + 0.3 * i, 0, 0.25);
        targets.push_back({"solid", NewSolid(solidShapes[i], at), besideFrames});
    }
    const int geometryShapes[] = {CUBE, CYLINDER, SPHERE, ELLIPSOID};
    std::vector<TVisibleGeometry*> geometries;
    for (int i = 0; i < 4; ++i)
    {
        const t_vector3 at(-0.45 + 0.3 * i, 0, 0.75);
        geometries.push_back(NewGeometry(geometryShapes[i], at));
        targets.push_back({"virtual object", geometries.back(), besideFrames});
    }
    // Frames in front of their owners (the eye looks along +y), so nothing covers them.
    for (int i = 0; i < 4; ++i)
    {
        TVisibleCoord* f = NewFrame(geometries[static_cast<size_t>(i)], t_vector3(0, -0.3, 0.12));
        ASSERT_NE(f, nullptr);
        targets.push_back({"frame", f, t_vector3(0, 0, 0)});
    }
    // An IK chain over frames of the virtual objects: base, node, effector, target.
    std::vector<TVisibleCoord*> ik;
    for (int i = 0; i < 4; ++i)
        ik.push_back(NewFrame(geometries[static_cast<size_t>(i)], t_vector3(0, 0, 0)));
    prompter.choiceAnswers = {0};
    Select({ik[0]});
    Command(ID_IK_BASE);
    Select({ik[1]});
    Command(ID_IK_NODE);
    Select({ik[2]});
    Command(ID_IK_EFFECTOR);
    Select({ik[3]});
    Command(ID_IK_TARGET);
    ASSERT_EQ(world->GetIKManager()->GetCount(), 1);
    // A joint of the sphere to the world, on a frame in front of and below it.
    TVisibleCoord* a = NewFrame(targets[2].object, t_vector3(0, -0.3, -0.15));
    Select({a});
    prompter.jointAnswers = {0};
    Command(ID_ADD_JOINT);
    ASSERT_EQ(Constraints(), 1);
    TVisibleObject* joint = world->GetConstrainManager()->FindByIndex(0);
    ASSERT_NE(joint, nullptr);
    // Its ball, below the frame's own lines there.
    const double ball = dynamic_cast<TVisibleConstrain*>(joint)->GetSize();
    targets.push_back({"joint", joint, t_vector3(0, 0, -0.4 * ball), a});
    world->ClearSelection();
    Idle();

    for (const Target& t : targets)
    {
        SCOPED_TRACE(std::string(t.what) + " " + std::string(t.object->GetName().utf8_str()));
        world->ClearSelection();
        Click(OnScreen(Where(t)));
        EXPECT_EQ(Picked(), t.object) << (Picked() ? Picked()->GetName() : wxString("nothing"));
        Idle();
    }
    // Clicks over the whole view: the pick pass draws every object each time.
    const wxSize size = Canvas()->GetClientSize();
    for (int y = 8; y < size.y; y += size.y / 6)
        for (int x = 8; x < size.x; x += size.x / 4)
            Click(wxPoint(x, y));
}

TEST_F(PickTest, AmongSurfacesTheNearestWins)
{
    ASSERT_NE(OpenNew(), nullptr);
    // Along the line of sight, from the back: a solid box, a virtual cube, a solid
    // sphere. The geometries are drawn first, the solids after: the nearest is
    // never simply the last drawn.
    TVisibleSolid* back = NewSolid(BOX, t_vector3(0, 1.0, 0.5));
    TVisibleGeometry* front = NewGeometry(CUBE, t_vector3(0, -0.5, 0.5));
    TVisibleSolid* frontSolid = NewSolid(SPHERE, t_vector3(0, -1.5, 0.5));
    Idle();
    const wxPoint centre = OnScreen(t_vector3(0, 0, 0.5));
    Click(centre);
    EXPECT_EQ(Picked(), frontSolid) << "the sphere nearest the eye";
    frontSolid->SetVisible(false);
    world->ClearSelection();
    Click(centre);
    EXPECT_EQ(Picked(), front) << "then the virtual cube";
    front->SetVisible(false);
    world->ClearSelection();
    Click(centre);
    EXPECT_EQ(Picked(), back) << "then the box";
}

// Frames and joint symbols are what a user aims at where they lie inside or
// behind surfaces: they win over every surface under the pointer, the nearest
// of them first. The eye looks along +y.
TEST_F(PickTest, FramesAndJointsWinOverSurfaces)
{
    ASSERT_NE(OpenNew(), nullptr);
    struct Scene
    {
        const char* what;
        std::vector<TVisibleObject*> shown;
        TVisibleObject* aimedAt;
        t_vector3 at;
    };
    std::vector<Scene> scenes;

    TVisibleSolid* box = NewSolid(BOX, t_vector3(0, 0, 0.5));
    TVisibleCoord* centre = NewFrame(box, t_vector3(0, 0, 0));
    ASSERT_NE(centre, nullptr);
    scenes.push_back({"a frame at a box's centre", {box, centre}, centre, t_vector3(0, 0, 0.5)});

    TVisibleSolid* backBox = NewSolid(BOX, t_vector3(0, 1.0, 0.5));
    TVisibleSolid* frontBox = NewSolid(BOX, t_vector3(0, -0.5, 0.5));
    TVisibleCoord* behind = NewFrame(backBox, t_vector3(0, -0.75, 0));
    TVisibleCoord* farther = NewFrame(backBox, t_vector3(0, 0.6, 0));
    ASSERT_NE(behind, nullptr);
    ASSERT_NE(farther, nullptr);
    scenes.push_back({"a frame behind a second box, nearer than another frame",
                      {backBox, frontBox, behind, farther}, behind, t_vector3(0, 0.25, 0.5)});

    // A joint of the back box to the world on a frame between the two boxes; the
    // click aims at its ball, below the frame's own lines.
    TVisibleCoord* on = NewFrame(backBox, t_vector3(0, -0.6, 0));
    ASSERT_NE(on, nullptr);
    Select({on});
    prompter.jointAnswers = {0};
    Command(ID_ADD_JOINT);
    ASSERT_EQ(Constraints(), 1);
    TVisibleConstrain* joint = dynamic_cast<TVisibleConstrain*>(world->GetConstrainManager()->FindByIndex(0));
    ASSERT_NE(joint, nullptr);
    scenes.push_back({"a joint between two boxes", {backBox, frontBox, on, joint}, joint,
                      t_vector3(0, 0.4, 0.5 - 0.4 * joint->GetSize())});

    std::vector<TVisibleObject*> all = {box, centre, backBox, frontBox, behind, farther, on, joint};
    for (const Scene& scene : scenes)
    {
        SCOPED_TRACE(scene.what);
        for (TVisibleObject* o : all)
            o->SetVisible(std::find(scene.shown.begin(), scene.shown.end(), o) != scene.shown.end());
        world->ClearSelection();
        Idle();
        Click(OnScreen(scene.at));
        EXPECT_EQ(Picked(), scene.aimedAt) << (Picked() ? Picked()->GetName() : wxString("nothing"));
    }
}

// A drag of an object in edit mode is its own undo step: the first Undo after it
// puts the object back where the drag began, and only the next one takes back
// the action before.
TEST_F(PickTest, AnEditModeDragIsItsOwnUndoStep)
{
    ASSERT_NE(OpenNew(), nullptr);
    NewSolid(BOX, t_vector3(0, 0, 0.5));
    TVisibleSolid* dragged = NewSolid(SPHERE, t_vector3(0.4, 0, 0.5));
    ASSERT_EQ(Solids(), 2);
    Idle();
    Select({dragged});
    SetEditMode(true);
    SetManipulationAxis(0);
    const wxPoint from = OnScreen(t_vector3(0.4, 0, 0.5));
    for (int i = 0; i <= 5; ++i)
    {
        wxMouseEvent drag(wxEVT_MOTION);
        drag.m_x = from.x + 10 * i;
        drag.m_y = from.y;
        drag.m_leftDown = true;
        drag.SetEventObject(Canvas());
        Canvas()->GetEventHandler()->ProcessEvent(drag);
    }
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.m_x = from.x + 50;
    up.m_y = from.y;
    up.SetEventObject(Canvas());
    Canvas()->GetEventHandler()->ProcessEvent(up);
    SetEditMode(false);
    SetManipulationAxis(-1);
    double moved[3];
    world->GetSolidManager()->GetSolid(1)->GetPosition(moved);
    ASSERT_GT(moved[0], 0.45) << "the drag moved the sphere";

    Command(wxID_UNDO);
    world = frame->GetCurrentWorld();
    ASSERT_EQ(Solids(), 2) << "the sphere's addition stays";
    double back[3];
    world->GetSolidManager()->GetSolid(1)->GetPosition(back);
    EXPECT_NEAR(back[0], 0.4, 1e-9) << "where the drag began";
    Command(wxID_UNDO);
    world = frame->GetCurrentWorld();
    EXPECT_EQ(Solids(), 1);
}
