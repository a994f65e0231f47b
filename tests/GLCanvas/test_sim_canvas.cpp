// The simulation view under Xvfb: a model drawn through the world's drawing pass
// (ground, objects and background where they belong), a click that picks the
// object under the cursor, the reading of GL selection records, and camera
// following handed over from the simulation thread.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include "gui_fixture.h"

#include <GL/gl.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/utils.h>

#include "GLCanvas/dvSimCanvas.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dyna_system/dyna_world.h"
#include "dyna_system/t_state_trajectory.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"
#include "objects/dvUserGeometry.h"

namespace
{
using Rgb = std::array<int, 3>;

// The view, capturing each frame it renders (read before the buffers swap).
class CapturingView : public CSimCanvas
{
public:
    explicit CapturingView(wxWindow* parent)
        : CSimCanvas(parent, wxDefaultPosition, wxDefaultSize, 0, "Simulation")
    {
    }

    // Repaints asked of the view (the toolkit's own exposes are not counted: on a
    // display shared with other tests' windows they come at any time).
    void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override
    {
        ++refreshes;
        CSimCanvas::Refresh(eraseBackground, rect);
    }

    void Render() override
    {
        if (duringRender)
            duringRender();
        CSimCanvas::Render();
        if (!IsGLReady())
            return;
        ++renders;
        const wxSize size = GetClientSize();
        if (renders == 1)
            firstSize = size;
        width = size.x;
        height = size.y;
        glFinish();
        pixels.assign(size_t(width) * height * 3, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        if (renders == 1)
            firstPixels = pixels;
    }

    // y counted from the top, as the mouse counts it.
    Rgb AtWindow(int x, int y) const
    {
        const unsigned char* p = &pixels[(size_t(height - 1 - y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }

    std::function<void()> duringRender;  // run at the start of each picture
    int renders = 0;
    int refreshes = 0;
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    wxSize firstSize;
    std::vector<unsigned char> firstPixels;  // the first picture rendered
};

bool IsRed(const Rgb& c) { return c[0] > 120 && c[1] < 80 && c[2] < 80; }
bool IsBlue(const Rgb& c) { return c[2] > 200 && c[0] < 40 && c[1] < 40; }
bool IsGreen(const Rgb& c) { return c[1] > 150 && c[0] < 40 && c[2] < 40; }

class SimCanvasTest : public GuiTest
{
protected:
    static constexpr int kSize = 200;

    void SetUp() override
    {
        GuiTest::SetUp();
        if (IsSkipped())
            return;
        world_ = std::make_unique<dynamic_world>();
        frame_ = new wxFrame(nullptr, wxID_ANY, "view test", wxPoint(30, 30), wxDefaultSize);
        view_ = new CapturingView(frame_);
        frame_->SetClientSize(kSize, kSize);
        frame_->Show();
        ASSERT_TRUE(view_->GetGLContext()) << "no GL context";
        view_->SetWorld(world_.get());
        // Crisp colours: a blue background, a green unlit ground, no grid or axes.
        float* bg = view_->GetBackgroundColour();
        bg[0] = 0;
        bg[1] = 0;
        bg[2] = 1;
        PlaneSettings& plane = view_->GetPlaneSettings();
        plane.planeColour[0] = 0;
        plane.planeColour[1] = 0.8f;
        plane.planeColour[2] = 0;
        plane.planeColour[3] = 1;
        plane.gridShown = false;
        plane.axesShown = false;
        settings_ = GetAppSettings();
    }

    void TearDown() override
    {
        GetAppSettings() = settings_;
        SetEditMode(false);
        if (view_ && world_)
        {
            world_->RemoveView(view_);
            view_->DetachWorld();
        }
        if (frame_)
            frame_->Destroy();
        frame_ = nullptr;
        view_ = nullptr;
        ProcessPendingEvents();
        world_.reset();
    }

    TBox* AddBox(double x, double y, double z, double edge, const float* colour)
    {
        const double position[3] = {x, y, z};
        const double size[3] = {edge, edge, edge};
        TBox* box = new TBox(position, size);
        box->SetColourArray(colour, 4);
        box->UpdateDisplayPose();
        world_->GetSolidManager()->AddSolid(box);
        return box;
    }

    bool Paint()
    {
        const int before = view_->renders;
        for (int i = 0; i < 2000 && view_->renders == before; ++i)
        {
            view_->Refresh(false);
            view_->Update();
            ProcessPendingEvents();
            if (view_->renders == before)
                wxMilliSleep(10);
        }
        return view_->renders > before && view_->width > 0;
    }

    void Click(int x, int y, bool control = false)
    {
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.m_x = x;
        down.m_y = y;
        down.m_leftDown = true;
        down.m_controlDown = control;
        down.SetEventObject(view_);
        view_->GetEventHandler()->ProcessEvent(down);
        ASSERT_TRUE(Paint());
        wxMouseEvent up(wxEVT_LEFT_UP);
        up.m_x = x;
        up.m_y = y;
        up.SetEventObject(view_);
        view_->GetEventHandler()->ProcessEvent(up);
    }

    std::unique_ptr<dynamic_world> world_;
    wxFrame* frame_ = nullptr;
    CapturingView* view_ = nullptr;
    dvAppSettings settings_;
};

const float kRed[4] = {1, 0, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};
}

TEST_F(SimCanvasTest, ModelIsDrawnWithGroundAndBackground)
{
    AddBox(0, 0, 0.5, 0.4, kRed);
    GetAppSettings().displayStat = true;
    ASSERT_TRUE(Paint());
    const int w = view_->width, h = view_->height;
    EXPECT_TRUE(IsRed(view_->AtWindow(w / 2, h / 2))) << "the box at the look-at point";
    EXPECT_TRUE(IsGreen(view_->AtWindow(w / 2, h - 3))) << "the ground below";
    EXPECT_TRUE(IsBlue(view_->AtWindow(5, 5))) << "the background above";
    // The frame-time text, yellow, ends near the top right corner.
    int yellow = 0;
    for (int y = 0; y < h / 4; ++y)
        for (int x = w / 2; x < w; ++x)
        {
            const Rgb c = view_->AtWindow(x, y);
            yellow += c[0] > 200 && c[1] > 200 && c[2] < 80;
        }
    EXPECT_GT(yellow, 5);

    // While the world is frozen the objects are not drawn; the ground still is.
    view_->SetDrawingSuspended(true);
    ASSERT_TRUE(Paint());
    EXPECT_TRUE(IsBlue(view_->AtWindow(w / 2, h / 2)));
    EXPECT_TRUE(IsGreen(view_->AtWindow(w / 2, h - 3)));
}

// The view menu's commands, as the menu sends them to the view: each preset view
// puts the eye on its side of the centre, the toggles flip their flag, and reset
// gives the view's default camera back.
TEST_F(SimCanvasTest, ViewMenuCommandsReachTheView)
{
    auto send = [this](int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(view_);
        view_->GetEventHandler()->ProcessEvent(event);
    };
    struct Preset
    {
        int id;
        int axis;  // of the eye's offset from the centre
        double sign;
    };
    const Preset presets[] = {{ID_TOP_VIEW, 2, 1},   {ID_BOTTOM_VIEW, 2, -1}, {ID_LEFT_VIEW, 0, -1},
                              {ID_RIGHT_VIEW, 0, 1}, {ID_BACK_VIEW, 1, -1},   {ID_FRONT_VIEW, 1, 1}};
    for (const Preset& p : presets)
    {
        send(p.id);
        const t_vector3 offset = view_->GetCamera().GetEye() - view_->GetCamera().GetCenter();
        EXPECT_GT(p.sign * offset[p.axis], 0.5 * offset.Length()) << "command " << p.id;
    }

    const RenderFlags before = view_->GetRenderFlags();
    const bool perspective = view_->GetCamera().IsPerspective();
    send(ID_TOGGLE_WIRE);
    send(ID_TOGGLE_SMOOTH);
    send(ID_TOGGLE_PERSPECTIVE);
    EXPECT_NE(view_->GetRenderFlags().wire, before.wire);
    EXPECT_NE(view_->GetRenderFlags().smooth, before.smooth);
    EXPECT_NE(view_->GetCamera().IsPerspective(), perspective);

    send(ID_RESET_VIEW);
    EXPECT_TRUE(view_->GetCamera().IsPerspective());
    const t_vector3 eye = view_->GetCamera().GetEye();
    EXPECT_NEAR(eye[1], -4, 1e-9);
    EXPECT_NEAR(eye[2], 0.5, 1e-9);
}

// The refresh timer asks the views to repaint at the display rate: a view makes a
// picture only when something it shows changed since the last one, so an idle
// window costs nothing, and every kind of change still brings one.
TEST_F(SimCanvasTest, RefreshRepaintsOnlyAfterAChange)
{
    AddBox(0, 0, 0.5, 0.4, kRed);
    ASSERT_TRUE(Paint());
    auto tick = [&] {
        world_->RefreshViews();
        view_->Update();
        ProcessPendingEvents();
    };
    // Repaints until one tick brings none (an expose of the new window may come late).
    auto settle = [&] {
        for (int i = 0; i < 100; ++i)
        {
            const int before = view_->renders;
            tick();
            if (view_->renders == before)
                return true;
            wxMilliSleep(10);
        }
        return false;
    };
    ASSERT_TRUE(settle());
    const int idle = view_->refreshes;
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(view_->refreshes, idle) << "ticks without a change";

    const struct
    {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"a step", [&] { world_->NextFrame(); }},
        {"an edit", [&] { world_->SetModified(); }},
        {"a reset", [&] { world_->Reset(false); }},
        {"the selection cleared", [&] { world_->ClearSelection(); }},
        {"a command", [&] {
             wxCommandEvent command(wxEVT_MENU, wxID_ANY);
             view_->GetEventHandler()->ProcessEvent(command);
         }},
        {"a key", [&] {
             wxKeyEvent key(wxEVT_KEY_DOWN);
             key.m_keyCode = 'A';
             view_->GetEventHandler()->ProcessEvent(key);
         }},
    };
    for (const auto& c : changes)
    {
        const int before = view_->renders;
        c.change();
        for (int i = 0; i < 2000 && view_->renders == before; ++i)
        {
            tick();
            if (view_->renders == before)
                wxMilliSleep(10);
        }
        EXPECT_GT(view_->renders, before) << c.what;
        ASSERT_TRUE(settle()) << c.what;
        const int shown = view_->refreshes;
        tick();
        tick();
        EXPECT_EQ(view_->refreshes, shown) << "after " << c.what;
    }
}

// A shown sky turns with the clock: a stopped view with nothing else to show keeps
// repainting it, at the sky's own slow rate; without the sky it stays still.
TEST_F(SimCanvasTest, AShownSkyKeepsTurningWhileTheModelIsStopped)
{
    const wxString folder = wxFileName::CreateTempFileName("sky");
    wxRemoveFile(folder);
    ASSERT_TRUE(wxFileName::Mkdir(folder + "/ppm", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNM))
        wxImage::AddHandler(new wxPNMHandler);
    wxImage image(8, 8);
    image.SetRGB(wxRect(0, 0, 8, 8), 90, 120, 250);
    ASSERT_TRUE(image.SaveFile(folder + "/ppm/sky.ppm", wxBITMAP_TYPE_PNM));
    view_->LoadSkyTextures(folder);
    ASSERT_NE(view_->GetSkyTexture(), 0u);
    auto tick = [&] {
        world_->RefreshViews();
        view_->Update();
        ProcessPendingEvents();
    };
    for (bool sky : {true, false})
    {
        SCOPED_TRACE(sky ? "sky shown" : "sky hidden");
        view_->SetSkyShown(sky);
        view_->Refresh(false);
        view_->Update();
        // Ticks over a second and more: the shown sky brings pictures, each with the
        // sky turned on from the last.
        const int before = view_->refreshes;
        const double angle = my3DCanvas::GetSkyRotation();
        // A shown sky is waited for until it brought two pictures (a loaded machine
        // ticks slowly); a hidden one is watched for 1.5 s.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(sky ? 20000 : 1500);
        while (std::chrono::steady_clock::now() < until && !(sky && view_->refreshes - before >= 2 &&
                                                               my3DCanvas::GetSkyRotation() != angle))
        {
            tick();
            wxMilliSleep(20);
        }
        if (sky)
        {
            EXPECT_GE(view_->refreshes - before, 2);
            EXPECT_NE(my3DCanvas::GetSkyRotation(), angle);
        }
        else
        {
            EXPECT_EQ(view_->refreshes, before);
        }
        // The world's refresh, which a stopped window rests while no view wants it,
        // goes on for the turning sky alone.
        EXPECT_EQ(world_->ViewsWantRefresh(), sky);
    }
    wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
}

// A view added to a window already on screen (as a model's page is) meets GL before
// the toolkit has given it its size, and the software rasteriser takes a window's
// size anew only at a swap: the first picture it draws must still fill the view.
TEST_F(SimCanvasTest, TheFirstPictureOfAViewAddedToAShownWindowFillsTheView)
{
    AddBox(0, 0, 0.5, 0.4, kRed);
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "new view", wxPoint(60, 60), wxDefaultSize);
    frame->SetClientSize(kSize, kSize);
    frame->Show();
    ProcessPendingEvents();
    auto* view = new CapturingView(frame);
    view->SetWorld(world_.get());
    frame->SendSizeEvent();
    const wxSize size = view->GetClientSize();
    for (int i = 0; i < 500 && view->renders == 0; ++i)
    {
        ProcessPendingEvents();
        wxMilliSleep(10);
        if (i % 50 == 49)
            view->Refresh(false);
    }
    ASSERT_GT(view->renders, 0);
    ASSERT_EQ(view->firstSize, size);
    const int w = size.x, h = size.y;
    auto at = [&](int x, int y) {
        const unsigned char* p = &view->firstPixels[(size_t(h - 1 - y) * w + x) * 3];
        return Rgb{p[0], p[1], p[2]};
    };
    EXPECT_TRUE(IsRed(at(w / 2, h / 2))) << "the box at the centre";
    EXPECT_FALSE(at(w - 3, 3) == (Rgb{0, 0, 0})) << "the top right corner is drawn";
    world_->RemoveView(view);
    view->DetachWorld();
    frame->Destroy();
    ProcessPendingEvents();
}

TEST_F(SimCanvasTest, TranslucentObjectsBlendAndHideBehindOpaqueOnes)
{
    // A half-transparent blue box in front of the red one: the red shows through,
    // tinted; a translucent box behind an opaque one does not show.
    const float halfBlue[4] = {0, 0, 1, 0.5f};
    AddBox(0, 0, 0.5, 0.4, kRed);
    AddBox(0, -1, 0.5, 0.2, halfBlue);
    ASSERT_TRUE(Paint());
    const Rgb mixed = view_->AtWindow(view_->width / 2, view_->height / 2);
    EXPECT_GT(mixed[0], 40) << "red seen through";
    EXPECT_GT(mixed[2], 40) << "blue over it";
    // Depth writes are back on and blending off after the pass.
    ASSERT_TRUE(view_->GetGLContext());
    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    EXPECT_EQ(depthMask, GL_TRUE);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(SimCanvasTest, ClickPicksTheObjectUnderTheCursor)
{
    TBox* box = AddBox(0, 0, 0.5, 0.4, kRed);
    TBox* other = AddBox(0.6, 0, 0.5, 0.1, kBlue);
    ASSERT_TRUE(Paint());
    Click(view_->width / 2, view_->height / 2);
    EXPECT_EQ(box->GetSelectionOrder(), 1);
    EXPECT_LT(other->GetSelectionOrder(), 1);

    // A click on empty space keeps the selection.
    Click(5, 5);
    EXPECT_EQ(box->GetSelectionOrder(), 1);

    // A click with Control adds to the selection; without, it starts anew.
    view_->GetMouseState().mode = 1;
    view_->GetMouseState().additive = true;
    const GLuint hit[] = {2, 0, 0, 10001, 10001};
    view_->ProcessHits(1, hit);
    EXPECT_EQ(box->GetSelectionOrder(), 1);
    EXPECT_EQ(other->GetSelectionOrder(), 2);
    Click(view_->width / 2, view_->height / 2);
    EXPECT_EQ(box->GetSelectionOrder(), 1);
    EXPECT_LT(other->GetSelectionOrder(), 1);
}

TEST_F(SimCanvasTest, OverlappingHitsTakeTheNearest)
{
    // The back box is drawn after the front one, so its record comes last; the
    // front one is nearer the eye and is the one selected.
    TBox* front = AddBox(0, 0, 0.5, 0.3, kRed);
    TBox* back = AddBox(0, 1, 0.5, 0.6, kBlue);
    ASSERT_TRUE(Paint());
    Click(view_->width / 2, view_->height / 2);
    EXPECT_EQ(front->GetSelectionOrder(), 1);
    EXPECT_LT(back->GetSelectionOrder(), 1);
}

TEST_F(SimCanvasTest, SelectionRecordsNameObjectsFramesAndHandles)
{
    std::vector<TBox*> boxes;
    for (int i = 0; i < 13; ++i)
        boxes.push_back(AddBox(i, 5, 0.5, 0.1, kRed));
    TVisibleCoord* frame = world_->GetSolidManager()->AddCoordToSolid(boxes[12]);
    ASSERT_TRUE(frame);
    CanvasMouseState& mouse = view_->GetMouseState();
    mouse.mode = 1;
    mouse.additive = false;

    // A frame of the solid with id 12 (beyond the narrow range of owner ids).
    const GLuint name = static_cast<GLuint>(MakeFramePickName(true, 12, frame->GetCoordId()));
    const GLuint frameHit[] = {2, 5, 9, name, name};
    view_->ProcessHits(1, frameHit);
    EXPECT_EQ(frame->GetSelectionOrder(), 1);

    // The record of least depth wins, wherever it stands in the buffer; a handle
    // name 4 in edit mode sets the manipulation axis to 2.
    SetEditMode(true);
    SetManipulationAxis(-1);
    const GLuint records[] = {2, 9, 9, 10003, 10003, 3, 1, 1, 10005, 10005, 4};
    view_->ProcessHits(2, records);
    EXPECT_EQ(GetManipulationAxis(), 2);
    EXPECT_LT(boxes[3]->GetSelectionOrder(), 1);
    EXPECT_EQ(boxes[5]->GetSelectionOrder(), 1);
    EXPECT_LT(frame->GetSelectionOrder(), 1) << "cleared: the click was not additive";

    // No hit (or an overflowed buffer) keeps the selection.
    view_->ProcessHits(0, records);
    view_->ProcessHits(-1, records);
    EXPECT_EQ(boxes[5]->GetSelectionOrder(), 1);
}

// Dragging a kinematic geometry in edit mode is an edit: the reset that ends the drag
// starts from the new place, which a save writes.
TEST_F(SimCanvasTest, ADraggedGeometryKeepsItsPlaceThroughTheReset)
{
    const double p[3] = {0, 0, 0.5};
    const double a[3] = {0, 0, 0};
    auto* inner = new TUserGeometry(p, a, nullptr);
    auto* drawn = new TVisibleGeometry(inner);
    world_->GetGeometryManager()->AddGeometry(drawn);
    drawn->SetSelectionOrder(1);
    ASSERT_EQ(world_->GetSelectionCount(true), 1);
    SetEditMode(true);
    SetManipulationAxis(0);
    ASSERT_TRUE(Paint());
    const auto mouse = [&](wxEventType type, int x, bool down) {
        wxMouseEvent e(type);
        e.m_x = x;
        e.m_y = kSize / 2;
        e.m_leftDown = down;
        e.SetEventObject(view_);
        view_->GetEventHandler()->ProcessEvent(e);
    };
    mouse(wxEVT_MOTION, kSize / 2, false);
    for (int x = kSize / 2 + 4; x <= kSize / 2 + 40; x += 4)
        mouse(wxEVT_MOTION, x, true);
    double dragged[3];
    inner->GetPositionArray(dragged);
    ASSERT_NE(dragged[0], 0.0) << "the drag moves the geometry";
    mouse(wxEVT_LEFT_UP, kSize / 2 + 40, false);
    double now[3], initial[3];
    inner->GetPositionArray(now);
    inner->GetInitialPosition(initial[0], initial[1], initial[2]);
    EXPECT_EQ(now[0], dragged[0]);
    EXPECT_EQ(initial[0], dragged[0]);
}

TEST_F(SimCanvasTest, CameraFollowingIsHandedOverFromTheSimulationThread)
{
    TBox* box = AddBox(1, 2, 0.5, 0.2, kRed);
    TVisibleCoord* drawn = world_->GetSolidManager()->AddCoordToSolid(box);
    ASSERT_TRUE(drawn);
    wxGLCamera& camera = view_->GetCamera();

    // Unlocked: centre and eye travel with the owner's velocity.
    camera.SetTarget(1, box->GetId(), drawn->GetCoordId(), 1, false);
    view_->ResolveCameraTarget();
    box->SetLinearVelocity(1, 0, 0);
    view_->FollowCameraTarget(0, true);
    const t_vector3 c0 = camera.GetCenter(), e0 = camera.GetEye();
    std::thread worker([this] { view_->FollowCameraTarget(0.01, true); });
    worker.join();
    EXPECT_EQ(camera.GetCenter(), c0) << "the simulation thread never writes the camera";
    view_->ApplyCameraFollow();
    EXPECT_NEAR(camera.GetCenter()[0] - c0[0], 0.01, 1e-12);
    EXPECT_NEAR(camera.GetEye()[0] - e0[0], 0.01, 1e-12);
    EXPECT_NEAR(camera.GetEye()[1], e0[1], 1e-12);

    // A reset goes back to the time-0 camera.
    view_->ResetCamera();
    EXPECT_EQ(camera.GetCenter(), c0);
    EXPECT_EQ(camera.GetEye(), e0);

    // Locked: the centre sits on the frame; the eye keeps the saved direction
    // from the previous centre.
    camera.SetTarget(1, box->GetId(), drawn->GetCoordId(), 1, true);
    view_->ResolveCameraTarget();
    view_->FollowCameraTarget(0, true);
    EXPECT_EQ(camera.GetCenter(), t_vector3(1, 2, 0.5));
    const t_vector3 saved = camera.GetSavedDirection();
    EXPECT_EQ(saved, camera.GetCenter() - camera.GetEye());
    box->SetPosition(1.5, 2, 0.5);
    box->UpdateDisplayPose();
    view_->FollowCameraTarget(0.01, true);
    EXPECT_EQ(camera.GetCenter(), t_vector3(1.5, 2, 0.5));
    EXPECT_EQ(camera.GetEye(), t_vector3(1, 2, 0.5) - saved);

    // No target: only the last follow time changes.
    camera.SetTarget(-1, -1, -1, -1, false);
    view_->ResolveCameraTarget();
    const t_vector3 c1 = camera.GetCenter();
    view_->FollowCameraTarget(0.02, false);
    EXPECT_EQ(camera.GetCenter(), c1);
}

// Undo swaps in a model of new objects: the view's camera target is found again
// by id (the old frame is freed), or dropped when the snapshot does not have it.
TEST_F(SimCanvasTest, CameraTargetIsBoundAgainAfterUndo)
{
    char pattern[] = "/tmp/dravix-undo-view-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const wxString oldTemp = GetTempFolder();
    SetTempFolder(dir);
    // A world with the ODE engine: only an engine step follows camera targets.
    world_->RemoveView(view_);
    view_->DetachWorld();
    world_ = std::make_unique<dynamic_world>(nullptr, true, false, 1);
    view_->SetWorld(world_.get());
    ASSERT_TRUE(world_->SaveUndoState());  // a model without the box
    TBox* box = AddBox(1, 2, 0.5, 0.2, kRed);
    box->StoreInitialState();
    TVisibleCoord* drawn = world_->GetSolidManager()->AddCoordToSolid(box);
    ASSERT_TRUE(drawn);
    wxGLCamera& camera = view_->GetCamera();
    camera.SetTarget(1, box->GetId(), drawn->GetCoordId(), 1, true);
    view_->ResolveCameraTarget();
    world_->Reset(true);

    ASSERT_TRUE(world_->SaveUndoState());
    box->SetPosition(3, 2, 0.5);
    ASSERT_TRUE(world_->Undo());
    // The step follows the target on the new model's frame (ASan: no freed frame).
    world_->make_step();
    view_->ApplyCameraFollow();
    EXPECT_EQ(camera.GetCenter(), t_vector3(1, 2, 0.5));

    // Back to the model without the box: following stops, nothing dangles.
    ASSERT_TRUE(world_->Undo());
    EXPECT_EQ(world_->GetSolidManager()->GetCount(), 0);
    camera.SetCenter(0, 0, 0);
    world_->make_step();
    view_->ApplyCameraFollow();
    EXPECT_EQ(camera.GetCenter(), t_vector3(0, 0, 0));
    SetTempFolder(oldTemp);
    wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
}

// The view paints traces, velocity arrows and poses while the simulation thread
// steps and records well past the first block of every trajectory. Built also
// with ThreadSanitizer by the test command (the drawing pass against the worker).
using DrawThreads = SimCanvasTest;

TEST_F(DrawThreads, TracesAndArrowsArePaintedWhileTheWorkerRecords)
{
    world_->RemoveView(view_);
    view_->DetachWorld();
    world_ = std::make_unique<dynamic_world>(nullptr, false, false, 1);
    view_->SetWorld(world_.get());
    for (int i = 0; i < 3; ++i)
    {
        TBox* box = AddBox(-0.5 + 0.5 * i, 0, 1.0 + 0.3 * i, 0.2, kRed);
        box->SetSaveTrajectory(true);
        box->SetShowTrace(true);
        box->SetShowLinearVelocity(true);
        box->SetTrajectoryLength(-1);
        box->StoreInitialState();
    }
    ASSERT_TRUE(world_->Reset(false));
    world_->SetStopCondition("frame > 1e9");
    ASSERT_TRUE(world_->Create());
    ASSERT_TRUE(world_->RunWorker());
    world_->Start();
    const int target = 3 * t_state_trajectory::kBlockFrames;
    TVisibleSolid* first = world_->GetSolidManager()->GetSolid(0);
    const wxLongLong start = wxGetLocalTimeMillis();
    int paints = 0;
    while ((world_->GetFrameCount() < target || paints < 10) && wxGetLocalTimeMillis() - start < 60000)
    {
        if (Paint())
            ++paints;
    }
    world_->Stop();
    auto tick = world_->WaitForTick();
    EXPECT_GE(first->GetTrajectoryFrameCount(), target);
    EXPECT_GE(paints, 10);
}

// A step under way: another thread holds the world's data lock, as the simulation
// thread does for each tick, and has moved the red box's display pose already but
// not yet the blue one's. A paint of the running world neither waits for the lock
// nor shows the half-done step: it draws the poses the last finished step
// published. Once the step ends (the blue box moved too, and published), the next
// paint shows both moved.
TEST_F(DrawThreads, APaintDuringAStepDrawsTheLastFinishedStepWithoutWaiting)
{
    TBox* red = AddBox(0, 0, 0.5, 0.4, kRed);
    TBox* blue = AddBox(5, 0, 0.5, 0.4, kBlue);
    ASSERT_TRUE(Paint());
    ASSERT_TRUE(IsRed(view_->AtWindow(view_->width / 2, view_->height / 2)));
    world_->Start();  // running, without a simulation thread: the test is the step
    ASSERT_TRUE(world_->IsRunning());
    DataMutex& data = world_->GetDataMutex();
    const unsigned long waits = data.GetDisplayWaits();
    const unsigned long skipped = view_->GetSkippedPaintCount();
    std::promise<void> halfDone, painted, ended;
    std::thread step([&] {
        std::lock_guard<DataMutex> lock(data);
        const double away[3] = {-5, 0, 0.5}, centre[3] = {0, 0, 0.5};
        red->SetPositionArray(away);
        red->UpdateDisplayPose();
        halfDone.set_value();
        painted.get_future().wait_for(std::chrono::seconds(120));
        blue->SetPositionArray(centre);
        blue->UpdateDisplayPose();
        world_->PublishDrawn(false);
        ended.set_value();
    });
    halfDone.get_future().wait();
    const bool paintedDuringTheStep = Paint();
    const Rgb duringTheStep = view_->AtWindow(view_->width / 2, view_->height / 2);
    painted.set_value();
    ended.get_future().wait();
    step.join();
    EXPECT_TRUE(paintedDuringTheStep) << "the paint waited for the step";
    EXPECT_TRUE(IsRed(duringTheStep)) << "the half-done step was drawn";
    EXPECT_EQ(data.GetDisplayWaits(), waits) << "the paint waited for the data lock";
    EXPECT_EQ(view_->GetSkippedPaintCount(), skipped);
    ASSERT_TRUE(Paint());
    EXPECT_TRUE(IsBlue(view_->AtWindow(view_->width / 2, view_->height / 2))) << "the finished step is drawn";
    world_->Stop();
}

// While a paint draws, the step is not kept from the world's data: a thread taking
// the lock in the middle of the drawing gets it at once.
TEST_F(DrawThreads, TheStepTakesTheDataLockWhileAPaintDraws)
{
    AddBox(0, 0, 0.5, 0.4, kRed);
    for (const bool running : {false, true})
    {
        SCOPED_TRACE(running ? "running" : "stopped");
        if (running)
            world_->Start();
        bool taken = false;
        view_->duringRender = [&] {
            std::thread step([&] {
                if (world_->GetDataMutex().try_lock())
                {
                    taken = true;
                    world_->GetDataMutex().unlock();
                }
            });
            step.join();
        };
        ASSERT_TRUE(Paint());
        view_->duringRender = nullptr;
        EXPECT_TRUE(taken) << "the paint held the data lock while it drew";
    }
    world_->Stop();
}

TEST_F(SimCanvasTest, ViewSettingsRoundTripThroughTheModelFile)
{
    char pattern[] = "/tmp/dravix-view-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const wxString path = dir + "/views.drx";
    view_->GetCamera().SetEye(1, -6, 2);
    view_->GetCamera().SetLens(30);
    view_->SetShadow(true);
    view_->GetPlaneSettings().size = 7;
    view_->SetSkyShown(true);
    ASSERT_TRUE(world_->Save(path, true));

    view_->GetCamera().SetEye(0, -4, 0.5);
    view_->GetCamera().SetLens(11);
    view_->SetShadow(false);
    view_->GetPlaneSettings().size = 10;
    view_->SetSkyShown(false);
    EXPECT_TRUE(view_->LoadViewSettings(path, 0));
    EXPECT_EQ(view_->GetCamera().GetEye(), t_vector3(1, -6, 2));
    EXPECT_DOUBLE_EQ(view_->GetCamera().GetLens(), 30);
    EXPECT_TRUE(view_->GetShadow());
    EXPECT_FLOAT_EQ(view_->GetPlaneSettings().size, 7);
    EXPECT_TRUE(view_->IsSkyShown());
    EXPECT_EQ(view_->GetTitle(), world_->GetFileTitle());
    world_->RemoveView(view_);
    view_->DetachWorld();
    EXPECT_EQ(view_->GetTitle(), "Test");
    wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
}

TEST_F(SimCanvasTest, TexturedBoxOfAModelShowsItsTexture)
{
    // A model whose white box names a texture: once opened, the box is drawn in
    // the texture's colour, whatever the image format.
    wxInitAllImageHandlers();
    struct Case
    {
        const char* file;
        wxBitmapType type;
        unsigned char r, g, b;
    };
    const Case cases[] = {{"magenta.png", wxBITMAP_TYPE_PNG, 255, 0, 255},
                          {"yellow.ppm", wxBITMAP_TYPE_PNM, 255, 255, 0},
                          {"cyan.bmp", wxBITMAP_TYPE_BMP, 0, 255, 255}};
    char pattern[] = "/tmp/dravix-texture-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const wxString oldUser = GetUserTextureFolder();
    SetUserTextureFolder(wxString());
    const float kWhite[4] = {1, 1, 1, 1};
    const wxString model = dir + "/textured.drx";
    {
        // Written by a world with an engine, as the program writes a model.
        dynamic_world maker(nullptr, true, false, 1);
        const double position[3] = {0, 0, 0.5}, size[3] = {0.4, 0.4, 0.4};
        TBox* box = new TBox(position, size);
        box->SetColourArray(kWhite, 4);
        maker.GetSolidManager()->AddSolid(box);
        ASSERT_TRUE(maker.Save(model, true));
    }
    wxString saved;
    {
        wxFile in(model);
        ASSERT_TRUE(in.ReadAll(&saved));
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const wxString image = dir + "/" + c.file;
        wxImage pixels(8, 8);
        pixels.SetRGB(wxRect(0, 0, 8, 8), c.r, c.g, c.b);
        ASSERT_TRUE(pixels.SaveFile(image, c.type));
        // The box as the user sets it in the file: at the look-at point, textured
        // mode, the image named.
        wxString text = saved;
        ASSERT_EQ(text.Replace("PZ=\"0\" q[0]", "PZ=\"0.5\" q[0]"), 1u);
        ASSERT_EQ(text.Replace("VO_MODE=\"1\" VO_TEXTURE_NAME=\"\"",
                               "VO_MODE=\"2\" VO_TEXTURE_NAME=\"" + image + "\""),
                  1u);
        {
            wxFile out(model, wxFile::write);
            ASSERT_TRUE(out.Write(text, wxConvUTF8));
        }
        ASSERT_TRUE(world_->Load(model, nullptr, nullptr, false));
        ASSERT_TRUE(Paint());
        const Rgb centre = view_->AtWindow(view_->width / 2, view_->height / 2);
        // Lighting shades the colour; the channels the texture lacks stay dark.
        for (int k = 0; k < 3; ++k)
        {
            const unsigned char want = k == 0 ? c.r : (k == 1 ? c.g : c.b);
            if (want == 0)
                EXPECT_LT(centre[k], 60) << "channel " << k;
            else
                EXPECT_GT(centre[k], 100) << "channel " << k;
        }
    }
    SetUserTextureFolder(oldUser);
    wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
}
