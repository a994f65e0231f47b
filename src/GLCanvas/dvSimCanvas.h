// CSimCanvas: the simulation view, a 3D view page of the main notebook that shows
// one world. It registers itself as one of the world's views; the main window finds
// the open simulation through these pages. Drawing the model, picking and the
// frame-time text come with the 3D view subsystem; here the view is the canvas with
// its plane, axes and camera.
#pragma once

#include "GLCanvas/wx3DWindow.h"
#include "dyna_system/world_view.h"

class dynamic_world;
class dvWorldFrame;

class CSimCanvas : public my3DCanvas, public dvWorldView
{
public:
    CSimCanvas(wxWindow* parent, const wxPoint& pos, const wxSize& size, long style,
               const wxString& name);
    ~CSimCanvas() override;

    // Shows the world and registers the view in its view list.
    void SetWorld(dynamic_world* world);
    dynamic_world* GetWorld() const { return m_world; }
    // Forgets the world without touching it (the world is being deleted).
    void DetachWorld() { m_world = nullptr; }
    void SetMainFrame(dvWorldFrame* frame) { m_frame = frame; }
    dvWorldFrame* GetMainFrame() const { return m_frame; }

    // dvWorldView.
    void RefreshView() override;
    bool LoadViewSettings(const wxString& file, int index) override;
    void ResetCamera() override;
    bool IsSimulationRunning() const override;

private:
    dynamic_world* m_world = nullptr;  // not owned
    dvWorldFrame* m_frame = nullptr;   // not owned

    wxDECLARE_EVENT_TABLE();
};
