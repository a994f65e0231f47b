// CSimCanvas: the simulation view, a 3D view page of the main notebook that shows
// one world. It registers itself as one of the world's views, draws the world
// through the world's drawing pass (with an optional frame-time text), picks
// objects by GL selection (tool tips and selection), drags the selected object
// along one axis in edit mode, draws a textured ground, reads its settings from
// the model file's WORKSPACE node and follows its camera's target frame.
//
// Threads: everything runs on the GUI thread except FollowCameraTarget, which
// the simulation thread also runs inside a step. Following never touches the
// camera from that thread: it works on a copy of the camera's centre and eye
// kept under the view's follow lock and hands its result over; the GUI thread
// applies it to the camera when it paints (ApplyCameraFollow) or right away when
// it is the caller.
#pragma once

#include <GL/gl.h>

#include <array>
#include <atomic>
#include <memory>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "GLCanvas/wx3DWindow.h"
#include "dyna_system/world_view.h"
#include "math/t_vector3.h"
#include "objects/drawn_copy.h"

class dynamic_world;
class dvWorldFrame;
class TCoord;
struct dvViewWorkspace;

class CSimCanvas : public my3DCanvas, public dvWorldView
{
public:
    static constexpr int kFirstViewId = 3333;
    static constexpr int kSelectionBufferSize = 20480;
    static constexpr int kDefaultPickSize = 4;

    CSimCanvas(wxWindow* parent, const wxPoint& pos, const wxSize& size, long style,
               const wxString& name);
    ~CSimCanvas() override;

    // Shows the world and registers the view in its view list.
    virtual void SetWorld(dynamic_world* world);
    virtual dynamic_world* GetWorld() const { return m_world; }
    // Forgets the world without touching it (the world is being deleted).
    void DetachWorld() { m_world = nullptr; }
    virtual void SetMainFrame(dvWorldFrame* frame) { m_frame = frame; }
    dvWorldFrame* GetMainFrame() const { return m_frame; }
    // The world's file title, "Test" without a world.
    virtual wxString GetTitle() const;
    // Default centre (0, 0, 0.5) and eye (0, -4, 0.5), perspective, lens 11.
    virtual void ResetView();
    // GL selection records: (name count, min depth, max depth, names...).
    virtual void ProcessHits(int count, const GLuint* buffer);
    bool IsDrawingSuspended() const { return m_drawingSuspended.load(); }
    int GetPickSize() const { return m_pickSize; }
    void SetPickSize(int size) { m_pickSize = size > 0 ? size : kDefaultPickSize; }

    // The view's settings to and from a WORKSPACE record.
    void FillWorkspace(dvViewWorkspace& v) const;
    void ApplyWorkspace(const dvViewWorkspace& v);

    // Camera following: the result handed over by FollowCameraTarget (and the
    // track samples) applied to the camera; then the copy follows the camera again,
    // so moves of the user are kept. GUI thread.
    void ApplyCameraFollow();
    // The centre and eye kept at time 0 of following.
    void GetFollowStart(t_vector3& centre, t_vector3& eye);

    // my3DCanvas.
    void DrawScene(bool colourPass, bool shadowPass) override;
    void DrawPlane(bool colour) override;
    void SetDefaults() override;
    void Pick() override;
    void Paint() override;
    bool BeginScene() override;
    void EndScene() override;
    void PaintLeftOut() override;
    // Both bases: back to the time-0 camera while following a frame, else nothing.
    void ResetCamera() override;
    bool IsSimulationRunning() const override;

    // Whether something the view shows may have changed since its last picture: the
    // world's display generation moved, or the user gave input anywhere.
    bool NeedsRepaint() const;
    // Paints left out because a tick had lent the world's data to its script.
    unsigned long GetSkippedPaintCount() const { return m_skippedPaints; }
    // Process-wide count of the user's input events (GUI thread).
    static std::uint64_t GetInputGeneration();

    // dvWorldView.
    // Repaints only when NeedsRepaint.
    void RefreshView() override;
    // A shown view that needs a repaint or turns its sky; a hidden one is painted when
    // it shows.
    bool WantsRefresh() const override;
    bool LoadViewSettings(const wxString& file, int index) override;
    void SaveViewSettings(XmlNode workspace, int index) override;
    void ResolveCameraTarget() override;
    void FollowCameraTarget(double time, bool record) override;
    void SetDrawingSuspended(bool suspended) override { m_drawingSuspended.store(suspended); }
    using my3DCanvas::GetPlaneSettings;
    dvPlaneSettings GetPlaneSettings() const override;
    void SetPlaneSettings(const dvPlaneSettings& plane) override;

    // Event handlers.
    void OnMouse(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnCenterView(wxCommandEvent& event);

private:
    // The view menu's commands other than "center".
    void BindViewCommands();

    // What following works on, under m_followMutex.
    struct FollowState
    {
        t_vector3 centre, eye;        // the camera as following sees it
        t_vector3 savedDirection;
        t_vector3 centre0, eye0;      // kept at time 0
        double lastTime = -1;
        TCoord* followed = nullptr;   // not owned
        bool locked = false;
        int kind = -1, ownerId = -1, frameId = -1;
        bool recording = false;
        // Handed over to the camera by ApplyCameraFollow.
        bool cameraPending = false;
        bool directionPending = false;
        bool projectionPending = false;
        bool followedPending = false;
        bool clearTrack = false;
        std::vector<std::array<double, 7>> samples;  // time, centre, eye
    };

    // A left press waiting for the paint that picks.
    struct ClickRequest
    {
        bool pending = false;
        bool additive = false;
    };

    void DrawText(const wxString& text, double lineOffset);
    void AfterViewCommand();
    bool OnGuiThread() const { return std::this_thread::get_id() == m_guiThread; }
    // Moves the single selected object along the manipulation axis.
    void MoveSelectedObject(const t_vector3& d, double s);
    void RaiseObjectRefresh();

    dynamic_world* m_world = nullptr;  // not owned
    dvWorldFrame* m_frame = nullptr;   // not owned
    void* m_textFont = nullptr;        // freeglut bitmap font
    int m_pickSize = kDefaultPickSize;
    t_vector3 m_lastMousePoint;
    std::atomic<bool> m_drawingSuspended{false};
    // What the last picture showed.
    bool m_painted = false;
    const dynamic_world* m_paintedWorld = nullptr;
    std::uint64_t m_paintedGeneration = 0;
    std::uint64_t m_paintedInput = 0;
    // A paint was left out: the next refresh paints whatever changed.
    bool m_paintOwed = false;
    unsigned long m_skippedPaints = 0;
    std::unique_ptr<DrawnCopyScope> m_drawnScope;  // open while a paint draws
    std::thread::id m_guiThread;
    std::mutex m_followMutex;
    FollowState m_follow;
    ClickRequest m_click;

    wxDECLARE_EVENT_TABLE();
};
