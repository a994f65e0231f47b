/*
 * Draws one 3D view of a dynamic world and turns mouse input into picks, object drags and camera
 * moves. RefreshView asks for a paint when NeedsRepaint finds something newer than the last
 * picture; BeginScene then takes the world's drawn copy, which stays in use until EndScene. A
 * mouse press does not pick by itself: it leaves a request that Pick carries out during a later
 * paint. Camera following goes through m_follow under m_followMutex, where values wait until
 * ApplyCameraFollow hands them to the camera. View settings pass through one record, whose fields
 * are paired once for loading and saving.
 */
#include "GLCanvas/dvSimCanvas.h"

#include <GL/glu.h>
#include <GL/freeglut.h>

#include <atomic>
#include <cstdint>
#include <cmath>
#include <mutex>
#include <optional>

#include "GLCanvas/dvViewGlobals.h"
#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dyna_system/dyna_world.h"
#include "dyna_system/world_frame.h"
#include "dyna_system/world_workspace.h"
#include "math/math_constants.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvSolidManager.h"
#include "objects/dvUserGeometry.h"

#include <wx/eventfilter.h>

namespace
{
constexpr double kTextCharWidth = 17;  // pixels per character the text placement assumes
constexpr double kTextLineStep = 0.05;
constexpr double kDefaultLens = 11;
constexpr double kViewMoveDivisor = 200;

std::atomic<int> g_nextViewId{CSimCanvas::kFirstViewId};

// freeglut draws the bitmap text; it is initialised once, before the first text.
void InitGlutOnce()
{
    // freeglut treats a second glutInit as a fatal error, hence the once flag. The arguments are
    // static because glutInit takes them by pointer and may change them.
    static std::once_flag once;
    std::call_once(once, [] {
        static int argc = 1;
        static char name[] = "dravix";
        static char* argv[] = {name, nullptr};
        glutInit(&argc, argv);
    });
}

// The user's input anywhere in the program: keys, clicks, drags, the wheel and the
// commands of menus, controls and property pages. Any of it may change what a view
// shows (a selection, an edit, a camera command), so a view repaints after it;
// the toolkit's own events (paints, timers, idle, menu updates) leave it alone.
std::atomic<std::uint64_t> g_inputGeneration{0};

bool IsUserInput(const wxEvent& event)
{
    const wxEventType type = event.GetEventType();
    // wxWidgets derives menu updates from command events, so they have to be ruled out before the
    // command test below. Otherwise they would raise the input count and make views repaint with
    // no input at all.
    if (type == wxEVT_UPDATE_UI)
        return false;
    if (event.IsCommandEvent())
        return true;
    if (type == wxEVT_KEY_DOWN || type == wxEVT_KEY_UP || type == wxEVT_CHAR || type == wxEVT_CHAR_HOOK)
        return true;
    // Plain pointer movement does not count; motion does only while a button is held. The cast
    // relies on wxWidgets sending this event type as a wxMouseEvent.
    if (type == wxEVT_MOTION)
        return static_cast<const wxMouseEvent&>(event).Dragging();
    return type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP || type == wxEVT_LEFT_DCLICK ||
           type == wxEVT_MIDDLE_DOWN || type == wxEVT_MIDDLE_UP || type == wxEVT_MIDDLE_DCLICK ||
           type == wxEVT_RIGHT_DOWN || type == wxEVT_RIGHT_UP || type == wxEVT_RIGHT_DCLICK ||
           type == wxEVT_AUX1_DOWN || type == wxEVT_AUX1_UP || type == wxEVT_AUX2_DOWN || type == wxEVT_AUX2_UP ||
           type == wxEVT_MOUSEWHEEL;
}

class InputWatch : public wxEventFilter
{
public:
    int FilterEvent(wxEvent& event) override
    {
        if (IsUserInput(event))
            g_inputGeneration.fetch_add(1);
        // Event_Skip lets the event go on to its normal handlers, so counting input does not
        // swallow it.
        return Event_Skip;
    }
};

// Installed while a view exists (GUI thread only).
InputWatch g_inputWatch;
int g_viewsWatching = 0;

// The drawn frame `frameId` of geometry `index`, null when there is none.
TVisibleCoord* GeometryCoord(TGeometryManager* list, int index, int frameId)
{
    return list ? list->GetGeometryCoord(index, frameId) : nullptr;
}
}

wxBEGIN_EVENT_TABLE(CSimCanvas, my3DCanvas)
    EVT_MENU(ID_CENTER_VIEW, CSimCanvas::OnCenterView)
    EVT_SIZE(CSimCanvas::OnSize)
    EVT_PAINT(CSimCanvas::OnPaint)
    EVT_ERASE_BACKGROUND(CSimCanvas::OnEraseBackground)
    EVT_MOUSE_EVENTS(CSimCanvas::OnMouse)
    EVT_KEY_DOWN(CSimCanvas::OnKeyDown)
wxEND_EVENT_TABLE()

CSimCanvas::CSimCanvas(wxWindow* parent, const wxPoint& pos, const wxSize& size, long style,
                       const wxString& name)
    : my3DCanvas(parent, g_nextViewId.fetch_add(1), pos, size, style, name),
      m_guiThread(std::this_thread::get_id())
{
    m_textFont = GLUT_BITMAP_9_BY_15;
    m_world = nullptr;
    m_frame = nullptr;
    SetDefaults();
    BindViewCommands();
    // The first view installs the filter and the last one removes it in the destructor. One shared
    // filter means that an event is counted once, however many views are open.
    if (g_viewsWatching++ == 0)
        wxEvtHandler::AddFilter(&g_inputWatch);
}

CSimCanvas::~CSimCanvas()
{
    // Undoes the AddView made by SetWorld while this object still exists.
    if (m_world)
        m_world->RemoveView(this);
    if (--g_viewsWatching == 0)
        wxEvtHandler::RemoveFilter(&g_inputWatch);
}

std::uint64_t CSimCanvas::GetInputGeneration() { return g_inputGeneration.load(); }

bool CSimCanvas::NeedsRepaint() const
{
    // Compares the state recorded by the last completed paint with the present one. A paint that
    // was left out, another world, newer input or a due sky turn is enough by itself; the world's
    // display generation is looked at last, and only when there is a world.
    if (!m_painted || m_paintOwed || m_world != m_paintedWorld || GetInputGeneration() != m_paintedInput ||
        IsSkyTurnDue())
        return true;
    return m_world && m_world->GetDisplayGeneration() != m_paintedGeneration;
}

void CSimCanvas::SetWorld(dynamic_world* world)
{
    m_world = world;
    if (m_world)
        m_world->AddView(this);
}

wxString CSimCanvas::GetTitle() const
{
    return m_world ? m_world->GetFileTitle() : wxString("Test");
}

bool CSimCanvas::IsSimulationRunning() const { return m_world && m_world->IsRunning(); }

void CSimCanvas::RefreshView()
{
    // Called at the display rate: an unchanged picture is not made again, so an idle
    // window costs nothing. Size changes and exposes the toolkit paints by itself.
    if (NeedsRepaint())
        Refresh(false);
}

// Wider than NeedsRepaint by the sky test and narrower by the screen test: a view that is not
// shown on the screen does not ask for a refresh.
bool CSimCanvas::WantsRefresh() const { return IsShownOnScreen() && (NeedsRepaint() || IsSkyTurning()); }

// --- defaults and view commands ----------------------------------------------------------

void CSimCanvas::ResetView()
{
    // The eye stands 4 units from the centre on the negative y side and at the same height, so the
    // view is level and looks along positive y. The default centre is also the point that left
    // drags in OnMouse orbit around.
    m_defaultCenter = t_vector3(0, 0, 0.5);
    m_defaultEye = t_vector3(0, -4, 0.5);
    m_camera.SetCenterVec(m_defaultCenter);
    m_camera.SetEyeVec(m_defaultEye);
    m_camera.SetPerspective(true);
    m_camera.SetLens(kDefaultLens);
    ApplyCameraFollow();
}

void CSimCanvas::SetDefaults()
{
    my3DCanvas::SetDefaults();
    ResetView();
    m_drawingSuspended.store(false);
    m_lastMousePoint = t_vector3(0, 0, 0);
    m_mouse.pickPending = false;
    m_pickSize = kDefaultPickSize;
    // The view's plane is half the bare canvas's; the rest of it is the canvas's default.
    m_plane.size = 10;
    m_renderFlags.smooth = true;
    m_renderFlags.wire = false;
    m_renderFlags.culling = true;
    // Has to follow the plane size, from which the fog range is taken: size 10 gives 2.5 and 5.
    // ApplyFog comes at the end, once the range and the colour are both set.
    SetFog(-1, 0.05, m_plane.size / 4, m_plane.size / 2);
    for (int i = 0; i < 4; ++i)
        m_fogColour[i] = m_background[i];
    SetCameraMoveDivisor(kViewMoveDivisor);
    ResetCamera();
    m_camera.SetLens(kDefaultLens);
    ApplyFog();
}

void CSimCanvas::AfterViewCommand()
{
    // Copies the camera as the command left it into the follow state, so that following goes on
    // from the new pose instead of pulling the camera back to the old one.
    ApplyCameraFollow();
    if (m_frame)
        m_frame->propertyPageRequest.store(true);
    Refresh(false);
}

void CSimCanvas::OnCenterView(wxCommandEvent&)
{
    if (m_world)
    {
        double x = 0, y = 0, z = 0;
        m_world->GetSelectionCenter(x, y, z);
        // Becomes the orbit centre as well, so later left drags turn the view around the selection
        // and not around the former centre.
        m_defaultCenter = t_vector3(x, y, z);
        m_camera.SetCenterVec(m_defaultCenter);
    }
    AfterViewCommand();
}

void CSimCanvas::BindViewCommands()
{
    // A preset view turns the camera, and the camera's follow and the main window
    // hear of it; the others change how the view draws and repaint it.
    struct PresetView
    {
        int id;
        void (wxGLCamera::*view)();
    };
    const PresetView presets[] = {
        {ID_BACK_VIEW, &wxGLCamera::SetBackView}, {ID_FRONT_VIEW, &wxGLCamera::SetFrontView},
        {ID_LEFT_VIEW, &wxGLCamera::SetLeftView}, {ID_RIGHT_VIEW, &wxGLCamera::SetRightView},
        {ID_TOP_VIEW, &wxGLCamera::SetTopView},   {ID_BOTTOM_VIEW, &wxGLCamera::SetBottomView},
    };
    // The lambda copies the member pointer out of the table, because the table is local and gone
    // by the time a command arrives. The same holds for the function pointer in the loop below.
    for (const PresetView& preset : presets)
        Bind(
            wxEVT_MENU,
            [this, view = preset.view](wxCommandEvent&) {
                SetPresetView(view);
                AfterViewCommand();
            },
            preset.id);

    struct DrawCommand
    {
        int id;
        void (*apply)(CSimCanvas& view);
    };
    // These lambdas capture nothing, which is what lets them convert to plain function pointers;
    // the view comes in as an argument instead.
    const DrawCommand draws[] = {
        {ID_RESET_VIEW, [](CSimCanvas& v) { v.ResetView(); }},
        {ID_TOGGLE_WIRE, [](CSimCanvas& v) { v.SetWireMode(!v.m_renderFlags.wire); }},
        {ID_TOGGLE_SMOOTH, [](CSimCanvas& v) { v.SetSmoothMode(!v.m_renderFlags.smooth); }},
        {ID_TOGGLE_MULTISAMPLING, [](CSimCanvas& v) { v.SetMultiSampling(!v.m_renderFlags.multisampling); }},
        {ID_TOGGLE_PERSPECTIVE, [](CSimCanvas& v) { v.m_camera.SetPerspective(!v.m_camera.IsPerspective()); }},
    };
    for (const DrawCommand& draw : draws)
        Bind(
            wxEVT_MENU,
            [this, apply = draw.apply](wxCommandEvent&) {
                apply(*this);
                Refresh(false);
            },
            draw.id);
}

// Without Skip, wxWidgets would take the key as handled and send no character event for it.
void CSimCanvas::OnKeyDown(wxKeyEvent& event) { event.Skip(); }

// --- drawing ---------------------------------------------------------------------------------

bool CSimCanvas::BeginScene()
{
    // The pick and the picture draw one state: the world's drawn copy of the last
    // published step, taken under the display lock for the copy's time only, so the
    // paint waits for no step and the simulation thread for no paint. A running
    // world publishes at its start and after each tick. A stopped one is published
    // here, under the data lock for the copy only: while a tick that is still
    // ending (or its script, which has the lock on loan) holds it, the paint is left
    // out rather than waiting; the screen keeps the last picture and the next
    // refresh paints.
    if (!m_world)
        return true;
    if (!m_world->IsRunning())
    {
        DataMutex& data = m_world->GetDataMutex();
        if (!data.LockUnlessLent())
        {
            // Keeps NeedsRepaint true, so the next refresh tries again even when nothing else has
            // changed in the meantime.
            m_paintOwed = true;
            ++m_skippedPaints;
            return false;
        }
        m_world->PublishDrawn(true);
        data.unlock();
    }
    m_world->TakeDrawn();
    // Held in a member because it has to outlast this function: Pick and DrawScene run between
    // here and EndScene, which ends the scope by resetting the pointer.
    m_drawnScope = std::make_unique<DrawnCopyScope>();
    return true;
}

void CSimCanvas::PaintLeftOut()
{
    // The display-rate refresh paints it, unless the toolkit's own next paint (a new
    // view gets two) came first; a refresh asked now would draw a third.
    m_paintOwed = true;
}

// Also fits a scene begun without a world, where no scope was made: resetting an empty pointer
// does nothing.
void CSimCanvas::EndScene() { m_drawnScope.reset(); }

void CSimCanvas::Paint()
{
    // Brings waiting camera values in before drawing, so the picture shows the newest followed
    // pose.
    ApplyCameraFollow();
    // Read before drawing: a change made while the picture is drawn is newer than it.
    const std::uint64_t generation = m_world ? m_world->GetDisplayGeneration() : 0;
    const std::uint64_t input = GetInputGeneration();
    // The base class may come back without having made a picture, for instance when BeginScene
    // returns false. Comparing the count before and after tells the two apart. The records below
    // change only after a real paint, so an owed paint stays owed.
    const unsigned long before = GetPaintCount();
    my3DCanvas::Paint();
    if (GetPaintCount() == before)
        return;
    m_painted = true;
    m_paintOwed = false;
    m_paintedWorld = m_world;
    m_paintedGeneration = generation;
    m_paintedInput = input;
}

void CSimCanvas::DrawScene(bool colourPass, bool shadowPass)
{
    if (!m_world || m_drawingSuspended.load())
        return;
    // The sky and the timing text belong to the colour pass alone; in other passes only the world
    // itself is drawn.
    if (colourPass)
    {
        DrawSky();
        if (GetAppSettings().displayStat)
        {
            // An offset down from the first row, in units of which the window's height holds 2.
            // The rows stand at 0.95, 0.90 and 0.85; the last two appear only while the world is
            // calculating.
            double line = 0;
            DrawText(wxString::Format("Display = %.3f ms", m_world->GetDrawTimeMs()), line);
            if (m_world->IsCalculating())
            {
                line += kTextLineStep;
                DrawText(wxString::Format("Dyna = %.3f ms", m_world->GetDynamicsTimeMs()), line);
                line += kTextLineStep;
                DrawText(wxString::Format("Kine = %.3f ms", m_world->GetIKTimeMs()), line);
            }
        }
    }
    m_world->Draw(GL_RENDER, m_context, colourPass, shadowPass);
}

void CSimCanvas::DrawText(const wxString& text, double lineOffset)
{
    const int width = GetClientSize().x;
    if (text.empty() || width <= 0)
        return;
    InitGlutOnce();
    // Ten characters in a window 850 pixels wide give 10 * 17 / 850 = 0.2, so the text starts at x
    // = 0.95 - 0.2 = 0.75. Longer text starts further left, which keeps its end near the right
    // edge.
    const double w = text.length() * kTextCharWidth / width;
    EnableLighting(false);
    // With both matrices at identity the raster position is given in the range -1 to 1, so the
    // text stays in place wherever the camera looks. Both pushes need their pops below, or
    // whatever is drawn next would use the identity matrices.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The colour must be set before the raster position: GL fixes the colour of bitmaps at the
    // moment glRasterPos is called. Lighting is off for the same reason, since it would replace
    // this colour.
    glColor3ub(255, 255, 0);
    glRasterPos2d(0.95 - w, 0.95 - lineOffset);
    const wxScopedCharBuffer chars = text.utf8_str();
    for (const char* c = chars.data(); *c; ++c)
        glutBitmapCharacter(m_textFont, static_cast<unsigned char>(*c));
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    EnableLighting(true);
}

void CSimCanvas::DrawPlane(bool colour)
{
    // The base class draws the plane unless the ground texture is both switched on and loaded.
    if (!(m_groundTextureShown && m_groundTexture != kNoTextureName))
    {
        my3DCanvas::DrawPlane(colour);
        return;
    }
    EnableLighting(false);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_groundTexture);
    glColor4fv(m_plane.planeColour);
    const double half = m_plane.size / 2;
    const double px = m_plane.position[0], py = m_plane.position[1];
    // With shadows on, the ground goes 0.001 lower, so that it does not share its depth with
    // things drawn at the plane's own height.
    const double z = m_drawShadow ? m_plane.position[2] - 0.001 : m_plane.position[2];
    glBegin(GL_QUADS);
    glNormal3d(0, 0, 1);
    // Texture coordinates run at one per unit of length, with 0.5 at the plane's centre. A plane
    // of size 10 has half = 5 and runs from -4.5 to 5.5, ten repeats across under a repeating
    // texture, and resizing the plane does not stretch the image.
    glTexCoord2d(0.5 - half, 0.5 - half);
    glVertex3d(px - half, py - half, z);
    glTexCoord2d(0.5 + half, 0.5 - half);
    glVertex3d(px + half, py - half, z);
    glTexCoord2d(0.5 + half, 0.5 + half);
    glVertex3d(px + half, py + half, z);
    glTexCoord2d(0.5 - half, 0.5 + half);
    glVertex3d(px - half, py + half, z);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    EnableLighting(true);
}

// --- picking -------------------------------------------------------------------------------------

void CSimCanvas::Pick()
{
    // The press's request, whatever events came between the press and this paint.
    const ClickRequest click = m_click;
    // Cleared before the early returns, so a request is used up by the first paint that comes to
    // it and cannot select again later.
    m_click = ClickRequest();
    if (!m_mouse.pickPending || m_mouse.dragging)
        return;
    m_mouse.pickPending = false;
    // Mode 1 is what makes ProcessHits select the object found. The mode and the additive flag are
    // restored from the request because later mouse events, such as the release, have overwritten
    // them. A hover pick has no request and at most shows a tool tip.
    if (click.pending)
    {
        m_mouse.mode = 1;
        m_mouse.additive = click.additive;
    }
    if (!m_world || !m_context)
        return;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::vector<GLuint> buffer(kSelectionBufferSize, 0);
    // GL wants the buffer before it enters select mode. In that mode nothing reaches the screen;
    // what falls inside the pick volume leaves records in the buffer instead.
    glSelectBuffer(kSelectionBufferSize, buffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    // Fills the lowest level of the name stack with 0. ProcessHits therefore looks for the object
    // at names[1] and the handle at names[2].
    glPushName(0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    m_camera.ApplyModelView();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Mouse y counts from the top and GL's from the bottom: in a viewport 600 high, a pointer at
    // 100 becomes 500. The pick matrix must come before the projection, so that it narrows the
    // projected view to a square of m_pickSize pixels around the pointer.
    gluPickMatrix(m_mouse.pickX, viewport[3] - m_mouse.pickY, m_pickSize, m_pickSize, viewport);
    m_camera.ApplyProjection(false);
    m_world->Draw(GL_SELECT, m_context, true, false);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glFlush();
    // Leaving select mode is what yields the number of hits.
    const int hits = glRenderMode(GL_RENDER);
    ProcessHits(hits, buffer.data());
    // The projection matrix was replaced above without being saved, unlike the model view matrix,
    // so the normal viewport and projection are set again before the picture is drawn.
    UpdateViewport();
    m_camera.UpdateProjection();
}

void CSimCanvas::ProcessHits(int count, const GLuint* buffer)
{
    if (m_mouse.dragging)
        return;
    if (count <= 0 || !buffer)
    {
        // Also more hits than the buffer holds (GL reports a negative count).
        SetToolTip(wxString());
        return;
    }
    if (!m_world)
        return;
    // Hover picks arrive with additive true and so leave the selection as it is. A plain click
    // clears it here even when the records hold no usable name.
    if (!m_mouse.additive)
        m_world->ClearSelection();
    // Frames and joint symbols under the pointer win over surfaces: they sit
    // inside or behind the bodies they belong to, and picking them is how joints
    // are built. Within each class the record nearest the eye wins; of records at
    // the same depth, the later one.
    int objectName = -1;
    int handle = 0;
    GLuint nearest = 0;
    bool nearestIsMarker = false;
    bool found = false;
    const GLuint* p = buffer;
    const GLuint* end = buffer + kSelectionBufferSize;
    // A record is a name count, the nearest and farthest depth, and then the names, so one with 3
    // names takes 6 words. The loop's test covers the three fixed words and the one below covers
    // the names, so reading stays inside the buffer.
    for (int i = 0; i < count && p + 3 <= end; ++i)
    {
        const GLuint n = p[0];
        const GLuint depth = p[1];
        const GLuint* names = p + 3;
        if (names + n > end)
            break;
        // A record with one name holds just the 0 pushed by Pick, which stands for no object and
        // is passed over.
        const int name = n > 1 ? static_cast<int>(names[1]) : 0;
        if (name > 0)
        {
            const bool marker = IsMarkerPickName(name);
            // The order of records does not matter between the classes: a marker at depth 900
            // replaces a surface at depth 100, and a surface that comes after a marker is refused
            // at whatever depth.
            if (!found || (marker && !nearestIsMarker) || (marker == nearestIsMarker && depth <= nearest))
            {
                found = true;
                nearest = depth;
                nearestIsMarker = marker;
                objectName = name;
                handle = n > 2 ? static_cast<int>(names[2]) : 0;
            }
        }
        p = names + n;
    }
    if (objectName > 0)
    {
        // Handles start at 2, so handles 2 to 7 give axes 0 to 5, the ones MoveSelectedObject
        // knows. Values 0 and 1 mean that no handle was hit.
        if (handle > 1 && GetEditMode())
            SetManipulationAxis(handle - 2);
        TVisibleObject* object = nullptr;
        int owner = -1;
        int frame = -1;
        // Each decoder gives a negative number for a name that is not its own, so the first one
        // that does not decides the kind of object. The two frame decoders also fill in the owner,
        // which is needed to find the frame.
        if (PickNameToGeometry(objectName) >= 0)
        {
            if (TGeometryManager* g = m_world->GetGeometryManager())
                object = g->GetGeometryById(PickNameToGeometry(objectName));
        }
        else if (PickNameToSolid(objectName) >= 0)
        {
            if (TSolidManager* s = m_world->GetSolidManager())
                object = s->GetSolidById(PickNameToSolid(objectName));
        }
        else if (PickNameToConstraint(objectName) >= 0)
        {
            if (TConstrainManager* c = m_world->GetConstrainManager())
                object = c->FindByIndex(PickNameToConstraint(objectName));
        }
        else if ((frame = PickNameToSolidFrame(objectName, owner)) >= 0)
        {
            if (TSolidManager* s = m_world->GetSolidManager())
                object = s->GetSolidCoord(owner, frame);
        }
        else if ((frame = PickNameToGeometryFrame(objectName, owner)) >= 0)
            object = GeometryCoord(m_world->GetGeometryManager(), owner, frame);
        if (object)
        {
            if (GetAppSettings().useObjectToolTip && !object->GetName().empty())
                SetToolTip(object->GetName());
            // One above the highest order in use, so the order tells in which sequence objects
            // were clicked: if the highest is 2, this one gets 3. Hover picks run in another mode
            // and do not come here.
            if (m_mouse.mode == 1)
                object->SetSelectionOrder(m_world->GetMaxSelectionOrder() + 1);
        }
    }
    if (m_frame)
        m_frame->treeRebuildRequest.store(true);
}

// --- mouse -------------------------------------------------------------------------------------------

void CSimCanvas::RaiseObjectRefresh()
{
    // Sets a flag and does no work here, so the many events of a drag can share one request.
    if (m_frame)
        m_frame->refreshRequest.store(true);
}

void CSimCanvas::MoveSelectedObject(const t_vector3& d, double s)
{
    if (!m_world)
        return;
    TVisibleObject* object = m_world->GetSelectedObject(0);
    if (!object)
        return;
    TGeometry* body = nullptr;
    TVisibleSolid* solid = nullptr;
    if (object->GetObjectKind() == VO_KIND_SOLID)
        body = solid = dynamic_cast<TVisibleSolid*>(object);
    else if (object->GetObjectKind() == VO_KIND_GEOMETRY)
    {
        if (TVisibleGeometry* g = dynamic_cast<TVisibleGeometry*>(object))
            body = g->GetGeometry();
    }
    // Objects other than solids and geometries, such as constraints and frames, give no body and
    // cannot be dragged.
    if (!body)
        return;
    // Held in a variable until the function returns, so the pose is read, changed and stored
    // without a tick in between.
    auto tick = m_world->WaitForTick();
    double x, y, z, a, b, c;
    body->GetPosition(x, y, z);
    body->GetRotation(a, b, c);
    // Takes ten times the pointer's z move as radians and turns it into degrees: a move of 0.1 is
    // 1 radian, about 57.3 degrees. The scale s applies to the three shifting axes and not to the
    // turning ones.
    const double turn = d[2] * 10 / kPi * 180;
    switch (GetManipulationAxis())
    {
    case 0: x += d[0] * s; break;
    case 1: y += d[1] * s; break;
    case 2: z += d[2] * s; break;
    case 3: a += turn; break;
    case 4: b += turn; break;
    case 5: c += turn; break;
    // Leaves before the undo snapshot, so an axis that moves nothing adds no undo step.
    default: return;
    }
    // A drag is one undo step of its own: the snapshot before its first move.
    if (!GetObjectMoved())
        m_world->SaveUndoState();
    if (solid)
    {
        solid->ClearTrajectory();
        solid->SetPosition(x, y, z);
        solid->SetRotation(a, b, c);
        // Has to follow the new pose: OnMouse resets the world when the drag ends, and the solid
        // should start from where it was dropped. The old trajectory no longer fits that start and
        // was cleared first.
        solid->StoreInitialState();
    }
    else if (TUserGeometry* user = dynamic_cast<TUserGeometry*>(body))
    {
        user->SetLocation(x, y, z);
        user->SetOrientationAngles(a, b, c);
        // An edit: the model's pose, which the reset after the drag starts from.
        const t_quaternion q = user->GetQuaternionValue();
        user->SetInitialPosition(x, y, z);
        user->SetInitialQuaternion(&q);
    }
    else
    {
        body->SetPosition(x, y, z);
        body->SetRotation(a, b, c);
    }
    body->UpdateDisplayPose();
    if (TConstrainManager* constraints = m_world->GetConstrainManager())
        constraints->ReinitConnected(object);
    // Marks the drag as begun. Further moves then take no new snapshot, and the button's release
    // in OnMouse knows that there is an edit to finish.
    SetObjectMoved(true);
}

void CSimCanvas::OnMouse(wxMouseEvent& event)
{
    // Comes first so that the pointer is unprojected below with the camera as it now stands,
    // including any pose still waiting from the follow state.
    ApplyCameraFollow();
    // A view command or a reset cancelled the pick the press asked for.
    if (!m_mouse.pickPending)
        m_click = ClickRequest();
    const wxPoint pos = event.GetPosition();
    m_mouse.pickX = pos.x;
    m_mouse.pickY = pos.y;
    // Stays true unless a left press below sets it otherwise, because ProcessHits clears the
    // selection when it is false and a hover pick must not do that.
    m_mouse.additive = true;
    m_mouse.alt = event.AltDown();
    m_mouse.control = event.ControlDown();
    m_mouse.shift = event.ShiftDown();
    m_mouse.wheelRotation = event.GetWheelRotation();

    double wx = 0, wy = 0, wz = 0;
    // Unprojecting needs this view's GL context. Without it the point stays at zero, which the
    // object drag below takes to mean that no earlier point is known.
    if (MakeCurrent())
        m_camera.UnprojectMouse(pos.x, pos.y, wx, wy, wz);
    const t_vector3 point(wx, wy, wz);
    const t_vector3 d = point - m_lastMousePoint;
    const double length = d.Length();
    const double lens = m_camera.GetLens();
    // In perspective the drag scale follows the depth range and the lens: a far plane at 101, a
    // near plane at 1 and a lens of 10 give 100 / 200 = 0.5. Without perspective the unprojected
    // move is used as it is.
    const double s =
        m_camera.IsPerspective() ? (m_camera.GetZFar() - m_camera.GetZNear()) / (20 * lens) : 1;
    const double p = m_mouse.panFactor / lens;
    const double dx = pos.x - m_mouse.lastX;
    const double dy = pos.y - m_mouse.lastY;
    const bool perspective = m_camera.IsPerspective();
    const bool toolTips = GetAppSettings().useObjectToolTip;
    m_mouse.mode = 0;

    // The release ends an object drag. The flag is cleared first, so the world is marked as
    // changed and reset once for a whole drag and not for each move.
    if (event.LeftUp() && GetObjectMoved())
    {
        SetObjectMoved(false);
        if (m_world)
        {
            m_world->SetModified();
            m_world->NextFrame();
            m_world->Reset(true);
        }
    }
    if (event.LeftDown() || event.RightDown() || event.MiddleDown())
        m_mouse.buttonPressed = true;

    bool cameraMoved = false;
    if (event.Dragging())
    {
        m_mouse.buttonPressed = true;
        if (!m_mouse.enabled)
            return;
        m_mouse.dragging = true;
        m_mouse.mode = 5;
        // A drag edits an object only with exactly one selected, an axis chosen, edit mode on and
        // the world stopped. If one of these fails, the same drag moves the camera.
        const bool editObject = m_world && m_world->GetSelectionCount(true) == 1 &&
                                GetManipulationAxis() >= 0 && GetEditMode() && !m_world->IsRunning();
        if (editObject)
        {
            // The first event with no known earlier point moves nothing; it just records its own
            // point near the end of this method, and the next one has a true distance to work
            // with.
            if ((dx != 0 || dy != 0) && m_lastMousePoint != t_vector3(0, 0, 0))
                MoveSelectedObject(d, s);
        }
        else if (event.LeftIsDown())
        {
            // Control pans, Alt moves the camera and Shift changes the lens; with no key the view
            // orbits, at pi / 360 radians or half a degree per pixel, so 90 pixels turn it by 45
            // degrees.
            if (event.ControlDown())
                m_camera.Pan(dx * p, dy * p);
            else if (event.AltDown())
                MoveCamera(dy / 30, perspective);
            else if (event.ShiftDown())
            {
                if (dy < 0)
                    m_camera.DecreaseLens();
                else if (dy > 0)
                    m_camera.IncreaseLens();
            }
            else if (!m_mouse.rotationLocked)
                m_camera.OrbitAround(-dx * kPi / 360, -dy * kPi / 360, m_defaultCenter[0],
                                     m_defaultCenter[1], m_defaultCenter[2]);
            cameraMoved = true;
        }
        else if (event.MiddleIsDown())
        {
            if (event.ControlDown())
                MoveCamera(dy / 30, perspective);
            else
                m_camera.Pan(dx * p, dy * p);
            cameraMoved = true;
        }
        RaiseObjectRefresh();
    }
    else if (event.Moving())
    {
        // Hovering asks for a pick only when tool tips are on, since each such pick costs a paint.
        m_mouse.mode = 4;
        if (toolTips)
            m_mouse.pickPending = true;
    }
    else
    {
        m_mouse.dragging = false;
        if (!m_mouse.enabled)
            return;
        const int r = event.GetWheelRotation();
        if (event.RightDown())
        {
            m_mouse.mode = 2;
            ShowPopupMenu(pos.x, pos.y);
        }
        else if (r != 0)
        {
            // A usual wheel notch of 120 gives -0.12; with Control it becomes -1.2 and with Shift
            // -0.012.
            double v = -r / 1000.0;
            if (event.ControlDown())
                v *= 10;
            else if (event.ShiftDown())
                v /= 10;
            MoveCamera(v, perspective);
            cameraMoved = true;
            RaiseObjectRefresh();
        }
        if (event.LeftDown())
        {
            m_mouse.additive = event.ControlDown();
            m_mouse.mode = 1;
            m_mouse.pickPending = true;
            // Kept for the paint that picks: the release may come before it.
            m_click.pending = true;
            m_click.additive = m_mouse.additive;
        }
        else if (event.LeftDClick())
        {
            // The first press of the double click may still be waiting for its paint. Dropping the
            // request keeps that paint from selecting something after the selection was cleared.
            m_click = ClickRequest();
            m_mouse.mode = 6;
            if (m_world)
                m_world->ClearSelection();
            if (m_frame)
            {
                m_frame->treeRebuildRequest.store(true);
                m_frame->propertyPageRequest.store(true);
            }
        }
    }
    if (cameraMoved)
    {
        m_mouse.cameraMoved = true;
        // Stores the moved camera in the follow state at once, so the next followed step starts
        // from where the user put it.
        ApplyCameraFollow();
    }

    m_mouse.lastX = static_cast<float>(pos.x);
    m_mouse.lastY = static_cast<float>(pos.y);
    if (!(m_mouse.dragging && toolTips && length >= 10))
        m_lastMousePoint = point;
    // A pending pick needs the refresh too, as it is carried out inside the paint.
    if (m_mouse.pickPending || cameraMoved || m_mouse.mode == 5 || m_mouse.mode == 6)
        Refresh(false);
    // Lets wxWidgets do its own part as well, such as giving the canvas the focus on a click.
    event.Skip();
}

// --- camera target following -------------------------------------------------------------------

void CSimCanvas::ApplyCameraFollow()
{
    // Works in two halves under one lock: waiting values go to the camera first, then the camera's
    // state is copied back. The other way round, the copy would overwrite a centre and eye that
    // had not reached the camera yet.
    std::lock_guard<std::mutex> lock(m_followMutex);
    FollowState& f = m_follow;
    CameraTarget& target = m_camera.GetTargetRecord();
    // The clearing goes before the samples, because FollowCameraTarget empties the list when it
    // asks for a clear; what the list holds now belongs to the new track.
    if (f.clearTrack)
    {
        m_camera.ClearTrack();
        f.clearTrack = false;
    }
    for (const std::array<double, 7>& s : f.samples)
        m_camera.AppendTrackSample(s[0], t_vector3(s[1], s[2], s[3]), t_vector3(s[4], s[5], s[6]));
    f.samples.clear();
    if (f.followedPending)
    {
        target.followed = f.followed;
        f.followedPending = false;
    }
    if (f.cameraPending)
    {
        m_camera.SetCenterVec(f.centre);
        m_camera.SetEyeVec(f.eye);
        f.cameraPending = false;
    }
    // Follows the centre and eye above, so the direction saved is that of the pose just set.
    if (f.directionPending)
    {
        m_camera.SaveDirection();
        f.directionPending = false;
    }
    if (f.projectionPending)
    {
        // Updating the projection needs a GL context that is current. The request is cleared
        // either way and does not wait for one.
        if (m_context && MakeCurrent())
            m_camera.UpdateProjection();
        f.projectionPending = false;
    }
    // From here on following continues from what the camera shows.
    f.centre = m_camera.GetCenter();
    f.eye = m_camera.GetEye();
    f.savedDirection = m_camera.GetSavedDirection();
    f.recording = m_camera.IsRecordingTrack();
    f.kind = target.kind;
    f.ownerId = target.ownerId;
    f.frameId = target.frameId;
    f.locked = target.locked;
    // The camera has the last word: once its target has no frame, the follow state drops its
    // pointer too.
    if (!target.followed)
        f.followed = nullptr;
}

void CSimCanvas::GetFollowStart(t_vector3& centre, t_vector3& eye)
{
    std::lock_guard<std::mutex> lock(m_followMutex);
    centre = m_follow.centre0;
    eye = m_follow.eye0;
}

void CSimCanvas::ResolveCameraTarget()
{
    // On the GUI thread the target is taken from the camera as it stands now.
    if (OnGuiThread())
        ApplyCameraFollow();
    {
        // The braces release the lock before ApplyCameraFollow is called again below. That method
        // takes the same mutex, and a std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> lock(m_followMutex);
        FollowState& f = m_follow;
        f.followed = nullptr;
        f.lastTime = -1;
        // Kind 0 looks for a frame of a geometry and kind 1 for a frame of a solid. A negative id,
        // another kind or an object that is not found leaves the pointer null, and the camera is
        // then not moved by following.
        if (m_world && f.ownerId >= 0 && f.frameId >= 0)
        {
            TVisibleCoord* drawn = nullptr;
            if (f.kind == 0 && m_world->GetGeometryManager())
                drawn = GeometryCoord(m_world->GetGeometryManager(), f.ownerId, f.frameId);
            else if (f.kind == 1 && m_world->GetSolidManager())
                drawn = m_world->GetSolidManager()->GetSolidCoord(f.ownerId, f.frameId);
            if (drawn)
                f.followed = drawn->GetCoord();
        }
        // Set even when nothing was found, so that the camera lets go of a former frame as well.
        f.followedPending = true;
    }
    if (OnGuiThread())
        ApplyCameraFollow();
}

void CSimCanvas::FollowCameraTarget(double time, bool record)
{
    // On another thread both calls are left out and the results wait in m_follow until the GUI
    // thread next applies them.
    if (OnGuiThread())
        ApplyCameraFollow();
    {
        std::lock_guard<std::mutex> lock(m_followMutex);
        FollowState& f = m_follow;
        if (time == 0 && record)
        {
            // A recorded run that starts at time 0 replaces the old track. Samples still waiting
            // belong to the former run and are dropped here, before new ones are added.
            f.clearTrack = true;
            f.samples.clear();
        }
        std::optional<t_vector3> framePosition;
        if (f.followed)
            framePosition = f.followed->GetDisplayGlobalPosition();
        // Without a followed frame the camera is not moved, but its pose is still recorded further
        // down, so the track also covers a camera at rest.
        if (framePosition)
        {
            if (time != 0)  // a NaN counts as not 0
            {
                const t_vector3 c = f.centre;
                const t_vector3 e = f.eye;
                double v[3] = {0, 0, 0};
                if (TGeometry* owner = f.followed->GetOwner())
                    owner->GetLinearVelocityArray(v);
                // The owner's velocity times the time since the last call: 2 units per second
                // along x over 0.01 seconds give a shift of 0.02. A frame without an owner leaves
                // the velocity, and so the shift, at zero.
                const t_vector3 D = t_vector3(v) * (time - f.lastTime);
                if (f.locked)
                {
                    f.centre = *framePosition;
                    f.eye = c - f.savedDirection;
                }
                else
                {
                    // Centre and eye get the same shift, so the view keeps its direction and
                    // distance while it travels with the body.
                    f.centre = c + D;
                    f.eye = e + D;
                }
                f.cameraPending = true;
                // Taken after the update, so the sample holds the pose for this time and not the
                // one before it.
                if (record && f.recording)
                    f.samples.push_back({time, f.centre[0], f.centre[1], f.centre[2], f.eye[0],
                                         f.eye[1], f.eye[2]});
            }
            else
            {
                // Saved before a locked target moves the centre, so ResetCamera and GetFollowStart
                // give back the pose that the view had when the run began.
                f.centre0 = f.centre;
                f.eye0 = f.eye;
                if (f.locked)
                {
                    f.centre = *framePosition;
                    f.cameraPending = true;
                }
                // Points from the eye to the centre as just set: a centre at (0, 0, 1) and an eye
                // at (0, -4, 1) give (0, 4, 0). Locked following subtracts it from a centre to
                // place the eye.
                f.savedDirection = f.centre - f.eye;
                f.directionPending = true;
            }
        }
        else if (record && f.recording)
            f.samples.push_back(
                {time, f.centre[0], f.centre[1], f.centre[2], f.eye[0], f.eye[1], f.eye[2]});
        // Comes last, because the shift above still needs the time of the call before.
        f.lastTime = time;
    }
    if (OnGuiThread())
        ApplyCameraFollow();
}

void CSimCanvas::ResetCamera()
{
    if (OnGuiThread())
        ApplyCameraFollow();
    {
        std::lock_guard<std::mutex> lock(m_followMutex);
        FollowState& f = m_follow;
        // The start pose is stored only while a frame is followed, so without one the camera is
        // left where it is.
        if (!f.followed)
            return;
        f.centre = f.centre0;
        f.eye = f.eye0;
        f.cameraPending = true;
        f.projectionPending = true;
    }
    if (OnGuiThread())
        ApplyCameraFollow();
}

// --- settings in the model file ---------------------------------------------------------------

namespace
{
// The canvas's fields and the workspace record's, paired once for both directions:
// `pair(canvasField, recordField)` is called for each.
template <class Light, class Record, class Pair> void PairLightFields(Light& l, Record& w, Pair&& pair)
{
    pair(l.enable, w.enable);
    pair(l.show, w.show);
    for (int k = 0; k < 3; ++k)
    {
        pair(l.position[k], w.position[k]);
        pair(l.direction[k], w.direction[k]);
        pair(l.colour[k], w.colour[k]);
    }
    pair(l.type, w.type);
    pair(l.exponent, w.exponent);
    pair(l.cutOff, w.cutOff);
}

// The canvas and record types are template parameters so that const can fall on either side:
// saving passes a const canvas, loading a const record. A setting added here is then both saved
// and loaded.
template <class Plane, class Colour, class View, class Pair>
void PairPlaneFields(Plane& p, Colour& background, View& v, Pair&& pair)
{
    for (int k = 0; k < 3; ++k)
    {
        pair(background[k], v.background[k]);
        pair(p.gridColour[k], v.gridColour[k]);
        pair(p.position[k], v.planePosition[k]);
    }
    // The plane's colour has a fourth component, unlike the three-part values above, and so needs
    // a loop of its own.
    for (int k = 0; k < 4; ++k)
        pair(p.planeColour[k], v.planeColour[k]);
    pair(p.size, v.planeSize);
    pair(p.type, v.planeType);
    pair(p.gridShown, v.gridShown);
    pair(p.gridCount, v.gridCount);
    pair(p.planeShown, v.planeShown);
    pair(p.axesShown, v.axesShown);
    pair(p.axisSizeAuto, v.axisSizeAuto);
    pair(p.axisSize, v.axisSize);
}

// The canvas field comes first in both, as the pairing functions pass it; the two differ only in
// which side is written.
constexpr auto kToRecord = [](const auto& canvas, auto& record) { record = canvas; };
constexpr auto kFromRecord = [](auto& canvas, const auto& record) { canvas = record; };
} // namespace

void CSimCanvas::FillWorkspace(dvViewWorkspace& v) const
{
    v.shadow = m_drawShadow;
    const t_vector3 eye = m_camera.GetEye();
    const t_vector3 centre = m_camera.GetCenter();
    for (int i = 0; i < 3; ++i)
    {
        v.eye[i] = eye[i];
        v.centre[i] = centre[i];
    }
    v.perspective = m_camera.IsPerspective();
    v.lens = m_camera.GetLens();
    const CameraTarget& t = m_camera.GetTargetRecord();
    v.targetKind = t.kind;
    v.targetOwner = t.ownerId;
    v.targetFrame = t.frameId;
    v.targetLocked = t.locked;
    // Bounded by both counts, so neither array is overrun if the record and the canvas hold
    // different numbers of lights.
    for (int n = 0; n < kWorkspaceLightCount && n < kCanvasLightCount; ++n)
        PairLightFields(m_lights[n], v.lights[n], kToRecord);
    PairPlaneFields(m_plane, m_background, v, kToRecord);
    v.groundShown = m_groundTextureShown;
    v.skyShown = m_skyShown;
}

void CSimCanvas::ApplyWorkspace(const dvViewWorkspace& v)
{
    m_drawShadow = v.shadow;
    m_camera.SetEye(v.eye[0], v.eye[1], v.eye[2]);
    m_camera.SetCenter(v.centre[0], v.centre[1], v.centre[2]);
    m_camera.SetLens(v.lens);
    m_camera.SetPerspective(v.perspective);
    for (int n = 0; n < kWorkspaceLightCount && n < kCanvasLightCount; ++n)
        PairLightFields(m_lights[n], v.lights[n], kFromRecord);
    PairPlaneFields(m_plane, m_background, v, kFromRecord);
    m_groundTextureShown = v.groundShown;
    m_skyShown = v.skyShown;
    // The plane and the lights have just changed, so a shadow made from the old ones no longer
    // fits. The lights are applied after their fields have been filled in.
    InvalidateShadow();
    ApplyLights();
}

bool CSimCanvas::LoadViewSettings(const wxString& file, int index)
{
    dvViewWorkspace v;
    // The record starts out with the view's present settings, so a field that the reader leaves
    // alone comes back unchanged. If reading fails, the view itself has not been touched.
    FillWorkspace(v);
    if (!dynamic_world::ReadViewWorkspaceFile(file, index, v))
        return false;
    ApplyWorkspace(v);
    // Takes the loaded camera into the follow state, so that following goes on from the loaded
    // pose.
    ApplyCameraFollow();
    Refresh(false);
    return true;
}

void CSimCanvas::SaveViewSettings(XmlNode workspace, int /*index*/)
{
    dvViewWorkspace v;
    FillWorkspace(v);
    dynamic_world::WriteViewWorkspace(workspace, v);
}

dvPlaneSettings CSimCanvas::GetPlaneSettings() const
{
    dvPlaneSettings p;
    p.x = m_plane.position[0];
    p.y = m_plane.position[1];
    p.z = m_plane.position[2];
    p.size = m_plane.size;
    return p;
}

void CSimCanvas::SetPlaneSettings(const dvPlaneSettings& plane)
{
    m_plane.position[0] = static_cast<float>(plane.x);
    m_plane.position[1] = static_cast<float>(plane.y);
    m_plane.position[2] = static_cast<float>(plane.z);
    m_plane.size = static_cast<float>(plane.size);
    // A shadow made for the old position and size no longer fits the moved plane.
    InvalidateShadow();
}
