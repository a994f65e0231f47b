// dvWorldView: the world's side of a 3D view. The simulation view (CSimCanvas)
// derives from it; the world keeps an ordered list of these, the first being the
// main view, and calls only what is declared here.
//
// FollowCameraTarget runs on the simulation thread inside a step (and on the GUI
// thread for resets and frame commands); everything else runs on the GUI thread.
#pragma once

#include <wx/string.h>

#include "platform/xml_node.h"

// The ground plane of a view, read to fit the ground geometry to it.
struct dvPlaneSettings
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double size = 10.0;
};

class dvWorldView
{
public:
    virtual ~dvWorldView() = default;

    // The camera follows its target at the time; with record on it also records
    // the camera track.
    virtual void FollowCameraTarget(double time, bool record) { (void)time, (void)record; }
    virtual void ResetCamera() {}
    virtual void ResolveCameraTarget() {}
    // While suspended the view does not draw (the model is being rebuilt).
    virtual void SetDrawingSuspended(bool suspended) { (void)suspended; }
    // Repaint, erasing the background.
    virtual void RefreshView() {}
    // Whether the refresh still has a picture for it to paint, now or later by the
    // clock alone: a stopped world's refresh rests only while no view has.
    virtual bool WantsRefresh() const { return false; }
    virtual dvPlaneSettings GetPlaneSettings() const { return dvPlaneSettings(); }
    virtual void SetPlaneSettings(const dvPlaneSettings& plane) { (void)plane; }
    // The view's own settings in the WORKSPACE node, by view index.
    virtual bool LoadViewSettings(const wxString& file, int index)
    {
        (void)file, (void)index;
        return true;
    }
    virtual void SaveViewSettings(XmlNode workspace, int index) { (void)workspace, (void)index; }
};
