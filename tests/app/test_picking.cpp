// Clicks in the main window's 3D view: every kind of object picked with a plain
// click (press and release before the view paints), the pick pass never ending
// the program on shapes drawn from display lists, and the hit nearest the eye
// winning over objects and frames behind it.
#include "test_tree_support.h"

#include "GLCanvas/dvSimCanvas.h"
#include "GLCanvas/wxGLCamera.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvIK.h"

#include <GL/glu.h>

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
    std::vector<Target> targets;
    const int solidShapes[] = {CUBE, CYLINDER, SPHERE};
    for (int i = 0; i < 3; ++i)
    {
        const t_vector3 at(-0.3 + 0.3 * i, 0, 0.25);
        targets.push_back({"solid", NewSolid(solidShapes[i], at), t_vector3()});
    }
    const int geometryShapes[] = {CUBE, CYLINDER, SPHERE, ELLIPSOID};
    std::vector<TVisibleGeometry*> geometries;
    for (int i = 0; i < 4; ++i)
    {
        const t_vector3 at(-0.45 + 0.3 * i, 0, 0.75);
        geometries.push_back(NewGeometry(geometryShapes[i], at));
        targets.push_back({"virtual object", geometries.back(), t_vector3()});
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

TEST_F(PickTest, TheHitNearestTheEyeWins)
{
    ASSERT_NE(OpenNew(), nullptr);
    // Along the line of sight, from the back: a frame, the solid it belongs to,
    // a virtual cube, a solid sphere. The geometries are drawn first, the frames
    // of solids after the solids: the nearest is never simply the last drawn.
    TVisibleSolid* back = NewSolid(BOX, t_vector3(0, 1.0, 0.5));
    TVisibleCoord* behind = NewFrame(back, t_vector3(0, 0.6, 0));
    ASSERT_NE(behind, nullptr);
    TVisibleGeometry* front = NewGeometry(CUBE, t_vector3(0, -0.5, 0.5));
    TVisibleSolid* frontSolid = NewSolid(SPHERE, t_vector3(0, -1.5, 0.5));
    Idle();
    const wxPoint centre = OnScreen(t_vector3(0, 0, 0.5));
    Click(centre);
    EXPECT_EQ(Picked(), frontSolid) << "the sphere nearest the eye";
    // Without the sphere, the virtual cube is nearest.
    frontSolid->SetVisible(false);
    world->ClearSelection();
    Click(centre);
    EXPECT_EQ(Picked(), front);
    // Then the box, though its frame behind it is drawn after it.
    front->SetVisible(false);
    world->ClearSelection();
    Click(centre);
    EXPECT_EQ(Picked(), back);
    back->SetVisible(false);
    world->ClearSelection();
    Click(centre);
    EXPECT_EQ(Picked(), behind);
}
