/*
 * Runs a GL view: it owns a context, camera, lights, ground plane and sky, and turns paint events
 * into frames. Paint makes the context current, does pending setup, then calls BeginScene, any
 * waiting Pick, Render and EndScene before it swaps buffers. Render draws the plane, scene and
 * axes, with a stencil pass for shadows when they are on. DrawScene, Pick, BeginScene and EndScene
 * are empty hooks here. Work that needs a context is kept in flags (initialised, m_viewportDirty,
 * m_shadowInvalid, m_skyTexturesToLoad) until a paint can do it.
 */
#include "GLCanvas/wx3DWindow.h"
#include "math/math_constants.h"

#include "GLCanvas/dvViewGlobals.h"
#include "GLCanvas/gl_primitives.h"
#include "math/num_text.h"
#include "math/plane_shadow.h"
#include "GLCanvas/gl_shape_lists.h"
#include "math/steady_clock.h"

#include <wx/confbase.h>
#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {
constexpr int kDepthBits = 16;
// Stencil bits keep each shadow pixel from being darkened twice.
constexpr int kStencilBits = 8;
constexpr int kMultisampleBuffers = 1;
// Lifts the grid of the horizontal plane slightly above its square, so that the two do not compete
// in the depth test.
constexpr float kGridHeight = 0.005f;
constexpr double kShadowPlaneHeight = 0.005;
// Positive offsets push the filled plane away from the viewer: the factor scales with the
// polygon's slope in depth, the units add a constant step.
constexpr float kPlaneDepthOffsetFactor = 2.0f;
constexpr float kPlaneDepthOffsetUnits = 8.0f;
// A plane colour with alpha below this is blended; anything from here up is drawn as solid.
constexpr float kOpaqueAlpha = 0.99f;
// The sky turns 0.15 degrees every 40 ms, by the clock, whatever the repaint rate;
// a view that has nothing else to show repaints it every kSkyRepaintMs.
constexpr double kSkyStepMs = 40.0;
// That is 3.75 degrees a second, a full turn in 96 seconds; at one repaint every 200 ms the sky
// moves 0.75 degrees each time.
constexpr double kSkyStepDegrees = 0.15;
constexpr double kSkyRepaintMs = 200.0;
constexpr int kSkySlices = 30;
constexpr int kSkyStacks = 30;
constexpr double kMoveEpsilon = 1e-6;
// The ground and the scene write 3. The shadow pass draws where 2 < stencil and writes 2, so a
// second shadow fragment on the same pixel finds 2 < 2 false. Pixels cleared to 0 never pass. The
// write value must therefore stay above the shadow value.
constexpr GLint kStencilWriteRef = 3;
constexpr GLint kStencilShadowRef = 2;

double g_skyRotation = 0;   // degrees, shared by every canvas (GUI thread only)
wxString& TextureFolder()
{
    // Created on first use, so it does not depend on the order in which static objects of
    // different files are set up.
    static wxString folder;
    return folder;
}

// The pixel format: RGBA, double buffer, 16-bit depth, stencil and one
// multisample buffer; formats the display lacks are dropped one by one.
wxGLAttributes ChooseAttributes()
{
    wxGLAttributes full;
    full.PlatformDefaults().RGBA().DoubleBuffer().Depth(kDepthBits).Stencil(kStencilBits)
        .SampleBuffers(kMultisampleBuffers).EndList();
    if (wxGLCanvas::IsDisplaySupported(full))
        return full;
    wxGLAttributes noMultisample;
    noMultisample.PlatformDefaults().RGBA().DoubleBuffer().Depth(kDepthBits)
        .Stencil(kStencilBits).EndList();
    if (wxGLCanvas::IsDisplaySupported(noMultisample))
        return noMultisample;
    // The last resort, without stencil or multisampling; it is returned without asking the
    // display.
    wxGLAttributes plain;
    plain.PlatformDefaults().RGBA().DoubleBuffer().Depth(kDepthBits).EndList();
    return plain;
}

void SetLightDefaults(CanvasLight& l, int index)
{
    // The fourth value 0 makes this a directional light: x, y and z give the direction towards it,
    // not a place.
    const float pos[4] = {-10, -50, 50, 0};
    const float dir[3] = {0, 0, -1};
    const float col[4] = {1, 1, 1, 0.2f};
    for (int i = 0; i < 4; ++i)
    {
        l.position[i] = pos[i];
        l.colour[i] = col[i];
    }
    for (int i = 0; i < 3; ++i)
        l.direction[i] = dir[i];
    l.exponent = 0;
    // In GL a cutoff of 180 means no cone, so the light shines all round.
    l.cutOff = 180;
    // GL numbers its lights consecutively from GL_LIGHT0.
    l.lightId = GL_LIGHT0 + index;
    l.type = GL_DIFFUSE;
    l.enable = false;
    l.show = false;
}

bool ValidLightParameter(int type)
{
    return type == GL_AMBIENT || type == GL_DIFFUSE || type == GL_SPECULAR;
}

} // namespace

my3DCanvas::my3DCanvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                       long style, const wxString& name)
    : wxGLCanvas(parent, ChooseAttributes(), id, pos, size, style | wxFULL_REPAINT_ON_RESIZE, name)
{
    m_defaultCenter = t_vector3();
    m_defaultEye = t_vector3();
    try
    {
        wxGLContextAttrs attrs;
        // The drawing here uses the matrix stack, glBegin and fixed lighting, which a core profile
        // does not offer.
        attrs.PlatformDefaults().CompatibilityProfile().EndList();
        m_context = new wxGLContext(this, nullptr, &attrs);
        if (!m_context->IsOK())
        {
            // A context that is not OK is dropped, so a null m_context is the single sign of "no
            // GL" that the other methods test.
            delete m_context;
            m_context = nullptr;
        }
    }
    catch (const std::exception&)
    {
        m_context = nullptr;
    }
    if (!m_context)
        wxLogger(wxLOG_Error, "GLCanvas/wx3DWindow", 103, "my3DCanvas::my3DCanvas", wxLOG_COMPONENT)
            .Log("%s", _("OpenGL Error"));
    m_renderFlags = {false, true, false, false, true};
    m_mouse = CanvasMouseState();
    m_sceneSize = 1000;
    m_drawShadow = false;
    m_shadowInvalid = true;
    m_viewportDirty = true;
    m_skyTexturesToLoad = true;
    my3DCanvas::SetDefaults();
    // Kept in milliseconds, from a clock that counts microseconds; IsSkyTurnDue compares it on the
    // same scale.
    m_lastSkyStep = GetTimeMicroseconds() / 1000.0;
}

my3DCanvas::~my3DCanvas()
{
    // Textures can only be deleted with their context current, so this comes before the context
    // goes.
    if (m_context && (m_groundTexture != kNoTextureName || m_skyTexture != kNoTextureName) &&
        MakeCurrent())
    {
        if (m_groundTexture != kNoTextureName)
            glDeleteTextures(1, &m_groundTexture);
        if (m_skyTexture != kNoTextureName)
            glDeleteTextures(1, &m_skyTexture);
    }
    // The key must not go on naming a context that is about to be deleted.
    if (GetCurrentGLKey() == m_context)
        SetCurrentGLKey(nullptr);
    // A later context may be made at the same address.
    ForgetSharedShapeLists(m_context);
    delete m_context;
    m_context = nullptr;
}

bool my3DCanvas::MakeCurrent()
{
    // Methods here that issue GL calls outside a paint go through this first. False means the work
    // has to wait, which happens without a context, before the window is realised and while the
    // canvas is hidden.
    if (!m_context)
        return false;
#if defined(__WXGTK__) && !wxUSE_GLCANVAS_EGL
    // Until the window is realised there is no drawable to make current.
    if (GetXWindow() == 0)
        return false;
#endif
    // The toolkit refuses a hidden canvas (a view page behind another tab); what
    // was to be set on it (lights) is set again by the first paint once shown.
    if (!IsShownOnScreen())
    {
        // Makes the next successful paint run InitGL again, which sends the lights anew.
        m_renderFlags.initialised = false;
        return false;
    }
    if (!SetCurrent(*m_context))
        return false;
    // Recorded only after the switch has succeeded, so the key names the context that is really
    // current.
    SetCurrentGLKey(m_context);
    // Mesh lists let go of while another context was current.
    DropUnheldMeshLists(m_context);
    return true;
}

// --- Defaults and camera -------------------------------------------------------

void my3DCanvas::SetDefaults()
{
    // Touches members only and makes no GL calls, so it can run before the window is shown. The
    // default centre and eye have to be set before ResetCamera at the end, which reads them.
    m_sceneSize = 1000;
    m_defaultCenter = t_vector3(0, 0, 0.5);
    m_defaultEye = t_vector3(0, -2, 1);
    for (int i = 0; i < kCanvasLightCount; ++i)
        SetLightDefaults(m_lights[i], i);
    m_lights[0].enable = true;
    m_lights[1].enable = true;
    // The second light stands on the opposite horizontal side at the same height, (10, 50, 50)
    // against (-10, -50, 50), so faces turned away from the first are lit too.
    m_lights[1].position[0] = 10;
    m_lights[1].position[1] = 50;
    m_lights[1].position[2] = 50;
    m_lights[1].position[3] = 0;

    const float bg[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    for (int i = 0; i < 4; ++i)
        m_background[i] = m_fogColour[i] = bg[i];
    // Mode 0 is exponential fog, so fog is on by default; a negative mode turns it off. At density
    // 0.05 a point 10 units away keeps e^-0.5, about 61 percent, of its own colour. Start and end
    // count only in the linear mode, 2.
    m_fogMode = 0;
    m_fogDensity = 0.05;
    m_fogStart = 0;
    m_fogEnd = 10;

    m_skyShown = false;
    m_groundTextureShown = false;
    m_groundTexture = kNoTextureName;
    m_skyTexture = kNoTextureName;

    const float grid[4] = {0.44f, 0.44f, 0.44f, 1.0f};
    const float plane[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    for (int i = 0; i < 4; ++i)
    {
        m_plane.gridColour[i] = grid[i];
        m_plane.planeColour[i] = plane[i];
    }
    for (float& p : m_plane.position)
        p = 0;
    m_plane.type = 0;
    m_plane.size = 20;
    m_plane.axisSize = 0.5f;
    m_plane.gridCount = 20;
    m_plane.gridShown = true;
    m_plane.planeShown = true;
    m_plane.axesShown = true;
    m_plane.axisSizeAuto = true;
    ResetCamera();
}

void my3DCanvas::ResetCamera()
{
    // The limits grow with the scene size: 1000 gives -3000 to 3000. A size set with SetSceneSize
    // therefore reaches the camera at the next reset.
    const double s = m_sceneSize;
    m_camera.Reset();
    m_camera.SetCenterVec(m_defaultCenter);
    m_camera.SetEyeVec(m_defaultEye);
    m_camera.SetLimits(-3 * s, 3 * s, -3 * s, 3 * s);
}

void my3DCanvas::SetDefaultView(const t_vector3& centre, const t_vector3& eye)
{
    // Only remembered here; the camera moves when ResetCamera next runs.
    m_defaultCenter = centre;
    m_defaultEye = eye;
}

// Needed after a change to the first light's position or to the plane's position: the next Render
// then works out the shadow plane and matrix again.
void my3DCanvas::InvalidateShadow() { m_shadowInvalid = true; }
wxGLCamera& my3DCanvas::GetCamera() { return m_camera; }
float my3DCanvas::GetSceneSize() const { return m_sceneSize; }
void my3DCanvas::SetSceneSize(float size) { m_sceneSize = size; }

CanvasLight* my3DCanvas::GetLights(int& count)
{
    // Hands out the live array, not a copy. A changed colour or type reaches GL when ApplyLights
    // next runs.
    count = kCanvasLightCount;
    return m_lights;
}

float* my3DCanvas::GetBackgroundColour() { return m_background; }
// The caller writes to the live settings; moving the plane through them does not by itself mark
// the shadow as out of date.
PlaneSettings& my3DCanvas::GetPlaneSettings() { return m_plane; }
RenderFlags& my3DCanvas::GetRenderFlags() { return m_renderFlags; }

bool my3DCanvas::GetDefaultCenter(float* out) const
{
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>(m_defaultCenter[i]);
    return true;
}

bool my3DCanvas::GetShadow() const { return m_drawShadow; }
void my3DCanvas::SetShadow(bool on) { m_drawShadow = on; }
bool my3DCanvas::IsSimulationRunning() const { return false; }
bool my3DCanvas::IsRotationLocked() const { return m_mouse.rotationLocked; }
void my3DCanvas::SetRotationLocked(bool on) { m_mouse.rotationLocked = on; }
bool my3DCanvas::IsWireMode() const { return m_renderFlags.wire; }
wxGLContext* my3DCanvas::GetGLContext() const { return m_context; }

void my3DCanvas::SetFog(int mode, double density, double start, double end)
{
    // Stored only; each Render calls ApplyFog, which passes the values to GL.
    m_fogMode = mode;
    m_fogDensity = density;
    m_fogStart = start;
    m_fogEnd = end;
}

// One folder for all canvases. Render reads it when the canvas still has its sky textures to load.
void my3DCanvas::SetTextureFolder(const wxString& folder) { TextureFolder() = folder; }
wxString my3DCanvas::GetTextureFolder() { return TextureFolder(); }
double my3DCanvas::GetSkyRotation() { return g_skyRotation; }

// --- View commands -----------------------------------------------------------------

void my3DCanvas::SetPresetView(void (wxGLCamera::*view)())
{
    // A click waiting for the next paint was aimed at the old view and would be tested against the
    // new one, so it is dropped.
    m_mouse.pickPending = false;
    (m_camera.*view)();
}

void my3DCanvas::RestoreDefaultView()
{
    m_mouse.pickPending = false;
    // Replaces whatever SetDefaultView stored, with the eye twice as far back as in SetDefaults
    // (-4 instead of -2 in y).
    m_defaultCenter = t_vector3(0, 0, 0.5);
    m_defaultEye = t_vector3(0, -4, 1);
    ResetCamera();
    UpdateViewport();
}

void my3DCanvas::SetWireMode(bool on)
{
    // ApplyFog sets the shading, smoothing and multisampling state as well as the fog. If the
    // context cannot be made current now, the flag still takes effect, because Render calls
    // ApplyFog for each frame.
    m_renderFlags.wire = on;
    ApplyFog();
}

void my3DCanvas::SetSmoothMode(bool on)
{
    m_renderFlags.smooth = on;
    ApplyFog();
}

void my3DCanvas::SetMultiSampling(bool on)
{
    m_renderFlags.multisampling = on;
    ApplyFog();
}

void my3DCanvas::MoveCamera(double d, bool translate)
{
    // Without `translate` the eye moves on the line through the centre and its distance is
    // multiplied by 1 + d. From centre (0, 0, 0) and eye (0, -2, 1), d = 0.5 gives (0, -3, 1.5)
    // and d = -0.5 halves the distance. With `translate`, d is a length in scene units and does
    // not depend on the distance.
    double cx, cy, cz, ex, ey, ez;
    m_camera.GetCenterDouble(cx, cy, cz);
    m_camera.GetEyeDouble(ex, ey, ez);
    if (translate)
    {
        // Along the signed line of sight, centre and eye together, so the view
        // direction stays and the sign of d picks forward or back wherever the
        // eye stands.
        double u[3] = {cx - ex, cy - ey, cz - ez};
        // Differences below 1e-6 count as zero, so an eye practically on the centre is caught
        // below instead of giving a direction made of rounding noise.
        for (double& c : u)
            if (std::fabs(c) < kMoveEpsilon)
                c = 0;
        const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        if (len == 0)
            return;  // eye on the centre: no line of sight to move along
        for (double& c : u)
            c /= len;
        // With centre (0, 0, 0), eye (0, -4, 0) and d = 1 the direction is (0, 1, 0): the eye goes
        // to (0, -3, 0) and the centre to (0, 1, 0).
        m_camera.SetEye(ex + d * u[0], ey + d * u[1], ez + d * u[2]);
        m_camera.SetCenter(cx + d * u[0], cy + d * u[1], cz + d * u[2]);
        return;
    }
    m_camera.SetEye(ex + d * (ex - cx), ey + d * (ey - cy), ez + d * (ez - cz));
}

wxMenu* my3DCanvas::BuildPopupMenu() const
{
    // The caller owns the menu and deletes it. The check marks show the state at the time of
    // building, so a fresh menu is made for each use.
    wxMenu* menu = new wxMenu;
    menu->Append(ID_CENTER_VIEW, _("Center View"));
    menu->Append(ID_RESET_VIEW, _("Reset View"));
    menu->AppendSeparator();
    menu->Append(ID_BACK_VIEW, _("Back View"));
    menu->Append(ID_FRONT_VIEW, _("Front View"));
    menu->Append(ID_LEFT_VIEW, _("Left View"));
    menu->Append(ID_RIGHT_VIEW, _("Right View"));
    menu->Append(ID_TOP_VIEW, _("Top View"));
    menu->AppendSeparator();
    menu->AppendCheckItem(ID_TOGGLE_SMOOTH, _("Smooth mode"), _("Toggle Smooth mode"));
    menu->AppendCheckItem(ID_TOGGLE_MULTISAMPLING, _("Multi Sampling mode"),
                          _("Toggle Multi Sampling mode"));
    menu->AppendSeparator();
    menu->AppendCheckItem(ID_TOGGLE_PERSPECTIVE, _("Perspective mode"),
                          _("Toggle Perspective mode"));
    menu->Check(ID_TOGGLE_SMOOTH, m_renderFlags.smooth);
    menu->Check(ID_TOGGLE_MULTISAMPLING, m_renderFlags.multisampling);
    menu->Check(ID_TOGGLE_PERSPECTIVE, m_camera.IsPerspective());
    return menu;
}

void my3DCanvas::ShowPopupMenu(int x, int y)
{
    wxMenu* menu = BuildPopupMenu();
    PopupMenu(menu, x, y);
    // PopupMenu returns once the menu has been dismissed and does not take ownership of it.
    delete menu;
}

// --- Events and painting --------------------------------------------------------

void my3DCanvas::OnPaint(wxPaintEvent&) { Paint(); }
void my3DCanvas::OnSize(wxSizeEvent& event)
{
    UpdateViewport();
    // Lets the event go on to the toolkit's own size handling.
    event.Skip();
}
// Handled by doing nothing: Render clears the whole picture itself, and erasing the window first
// would only flicker.
void my3DCanvas::OnEraseBackground(wxEraseEvent&) {}

void my3DCanvas::Paint()
{
    wxPaintDC dc(this);  // the toolkit requires it during a paint event
    if (!MakeCurrent())
        return;
    const wxSize size = GetClientSize();
    if (!m_renderFlags.initialised)
    {
        InitGL();
        // Runs in the same paint as InitGL, so that the swap below already sees the present size.
        UpdateViewport();
        m_renderFlags.initialised = true;
        if (size != m_swappedSize)
        {
            // The software rasteriser takes a window's size anew only at a swap: a
            // picture drawn now would fill the size the window had when GL first
            // touched it (a pixel for a new view), cost a whole scene and show black.
            // This paint only swaps; the next one draws.
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            SwapBuffers();
            m_swappedSize = size;
            PaintLeftOut();
            return;
        }
    }
    if (m_viewportDirty)
        UpdateViewport();
    // The clock starts after the setup, so the figures cover scene preparation, issuing and
    // swapping of real frames only.
    const double began = GetTimeMicroseconds();
    // A refusal gives up this paint without a swap, and a waiting pick stays pending.
    if (!BeginScene())
        return;
    const double taken = GetTimeMicroseconds();
    // Picking comes after BeginScene, so the scene is ready, and before Render, so this same frame
    // can show its result.
    if (m_mouse.pickPending)
    {
        Pick();
        m_mouse.pickPending = false;
    }
    Render();
    EndScene();
    const double issued = GetTimeMicroseconds();
    glFlush();
    SwapBuffers();
    m_swappedSize = size;
    ++m_paintCount;
    const double swapped = GetTimeMicroseconds();
    // Each phase keeps a running sum and its worst case in milliseconds; the sum divided by
    // m_paintCount gives the average.
    auto add = [](double us, double& sum, double& most) {
        sum += us / 1000.0;
        most = std::max(most, us / 1000.0);
    };
    add(taken - began, m_paintTimes.sceneMs, m_paintTimes.sceneMaxMs);
    add(issued - taken, m_paintTimes.issueMs, m_paintTimes.issueMaxMs);
    add(swapped - issued, m_paintTimes.swapMs, m_paintTimes.swapMaxMs);
}

// Asks for another paint without erasing the background, to make up for the one that drew nothing.
void my3DCanvas::PaintLeftOut() { Refresh(false); }

void my3DCanvas::Pick() {}
bool my3DCanvas::BeginScene() { return true; }
void my3DCanvas::EndScene() {}

void my3DCanvas::InitGL()
{
    if (!m_context)
        return;
    // State set here lies outside the push and pop in Render, so it holds from frame to frame.
    ApplyLights();
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_DITHER);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_FASTEST);
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
    // Lit surfaces take their ambient and diffuse material from glColor, which is how the drawing
    // code sets colours. The mode is chosen before enabling, because enabling copies the current
    // colour into the selected material at once.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
}

void my3DCanvas::UpdateViewport()
{
    const wxSize size = GetClientSize();
    if (!MakeCurrent())
    {
        // Without a usable context the size cannot be applied; the flag makes the next Paint try
        // again.
        m_viewportDirty = true;
        return;
    }
    m_viewportDirty = !IsShownOnScreen();
    glViewport(0, 0, size.x, size.y);
    // The camera gets the same size as the GL viewport; the two have to agree for the picture to
    // fit the window.
    m_camera.SetViewport(size.x, size.y);
    m_camera.ApplyModelView();
}

void my3DCanvas::Render()
{
    if (!m_context)
        return;
    // Saves the attributes so that changes made while drawing end with the frame. The matrices are
    // not covered by this and are pushed separately.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glClearColor(m_background[0], m_background[1], m_background[2], m_background[3]);
    // A shadow needs something to fall on, so the pass is skipped when neither the plane nor the
    // ground texture is shown.
    const bool shadows = m_drawShadow && (m_plane.planeShown || m_groundTextureShown);
    // One clear of every buffer the picture uses: the software rasteriser clears a
    // whole multisample buffer at once, but a later clear of the stencil alone
    // rewrites every sample of the depth-stencil buffer.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | (shadows ? GL_STENCIL_BUFFER_BIT : 0));
    // Done here because loading needs a current context. The flag is cleared whatever the outcome,
    // so a missing file is not looked for in every frame.
    if (m_skyTexturesToLoad)
    {
        LoadSkyTextures(GetTextureFolder());
        m_skyTexturesToLoad = false;
    }
    glLoadIdentity();
    m_camera.ApplyModelView();
    m_camera.UpdateProjection();
    ApplyFog();
    // The plane comes first, since the matrix is computed from it. Clearing the flag means that an
    // unchanged light and plane cost nothing in later frames.
    if (m_shadowInvalid)
    {
        m_shadowInvalid = false;
        ComputeShadowPlane();
        ComputeShadowMatrix();
    }

    const bool groundTexture = m_groundTextureShown && m_groundTexture != kNoTextureName;
    if (shadows)
    {
        glPushMatrix();
        // GL transforms a light position by the model-view matrix in force when it is set, so it
        // is sent after the camera's matrix and stays fixed in the scene. The 0 makes the light
        // directional, as ComputeShadowMatrix assumes.
        const float light0[4] = {m_lights[0].position[0], m_lights[0].position[1],
                                 m_lights[0].position[2], 0};
        glLightfv(GL_LIGHT0, GL_POSITION, light0);
        glEnable(GL_STENCIL_TEST);
        // From here to the shadow pass, each fragment that passes the depth test marks its pixel
        // with 3.
        glStencilFunc(GL_ALWAYS, kStencilWriteRef, ~0u);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        DrawPlane(true);
        glDisable(GL_BLEND);
        DrawScene(true, false);
        DrawMainAxes(true);
        glStencilFunc(GL_LESS, kStencilShadowRef, ~0u);
        // Replacing in every case is harmless where the test fails: a pixel holding 0 or 2 becomes
        // 2, which still does not pass 2 < stencil.
        glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
        EnableLighting(false);
        glPushMatrix();
        // Multiplied onto the camera's matrix, so the second DrawScene lands flattened on the
        // shadow plane. The inner push keeps this from whatever is drawn later.
        glMultMatrixd(m_shadowMatrix);
        if (groundTexture)
        {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, m_groundTexture);
        }
        DrawScene(false, true);
        if (groundTexture)
            glDisable(GL_TEXTURE_2D);
        glPopMatrix();
        EnableLighting(true);
        glDisable(GL_STENCIL_TEST);
        glPopMatrix();
    }
    else
    {
        DrawPlane(true);
        DrawMainAxes(true);
        DrawScene(true, false);
    }
    glPopAttrib();
}

void my3DCanvas::DrawScene(bool, bool) {}

void my3DCanvas::ComputeShadowPlane()
{
    // Three corners fix the plane. With size 20 at the origin they are (0, 0, 0.005), (20, 0,
    // 0.005) and (0, 20, 0.005), that is z = 0.005, just above the ground so that shadows win the
    // depth test against it. The size must not be 0, or the points coincide.
    const double s = m_plane.size;
    const t_vector3 p(m_plane.position[0], m_plane.position[1], m_plane.position[2]);
    const t_vector3 a = p + t_vector3(0, 0, kShadowPlaneHeight);
    const t_vector3 b = p + t_vector3(s, 0, kShadowPlaneHeight);
    const t_vector3 c = p + t_vector3(0, s, kShadowPlaneHeight);
    PlaneFromPoints(m_shadowPlane, a, b, c);
}

void my3DCanvas::ComputeShadowMatrix()
{
    // The 0 again means parallel rays, so shadows do not spread with distance. Only the first
    // light casts them.
    const double light[4] = {m_lights[0].position[0], m_lights[0].position[1],
                             m_lights[0].position[2], 0};
    MakeShadowMatrix(m_shadowMatrix, m_shadowPlane, light);
}

void my3DCanvas::DrawPlane(bool)
{
    // This switch hides the grid as well, since the grid is drawn further down.
    if (!m_plane.planeShown)
        return;
    EnableLighting(false);
    glPushMatrix();
    glTranslatef(m_plane.position[0], m_plane.position[1], m_plane.position[2]);
    switch (m_plane.type)
    {
    // Type 0 is the horizontal plane and the only one with a filled square; types 1 and 2 draw
    // just a grid, standing in YZ and XZ. Other values draw nothing.
    case 0:
        DrawPlaneSquare(m_plane.size, 0);
        // Set after the square, which leaves its own colour current.
        glColor4fv(m_plane.gridColour);
        if (m_plane.gridShown)
            DrawGridXY(m_plane.size, kGridHeight, m_plane.gridCount);
        break;
    case 1:
        if (m_plane.gridShown)
        {
            glColor4fv(m_plane.gridColour);
            DrawGridYZ(m_plane.size, 0, m_plane.gridCount);
        }
        break;
    case 2:
        if (m_plane.gridShown)
        {
            glColor4fv(m_plane.gridColour);
            DrawGridXZ(m_plane.size, 0, m_plane.gridCount);
        }
        break;
    default:
        break;
    }
    glPopMatrix();
    // Switches lighting on whatever it was before; callers that want unlit drawing turn it off
    // again afterwards.
    EnableLighting(true);
}

void my3DCanvas::DrawPlaneSquare(float size, float height)
{
    glColor4fv(m_plane.planeColour);
    const bool blended = m_plane.planeColour[3] < kOpaqueAlpha;
    if (blended)
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // A see-through plane leaves no depth behind, so objects below it that are drawn later
        // still show through.
        glDepthMask(GL_FALSE);
    }
    // Forces a filled square even if the polygon mode was left on lines.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // The model's ground box has its top in this plane: pushed back in depth, the
    // plane loses every tie to a surface drawn in it instead of fighting it.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(kPlaneDepthOffsetFactor, kPlaneDepthOffsetUnits);
    // The square is centred on the plane's position: size 20 reaches from -10 to 10 on both axes.
    const float h = size / 2;
    glBegin(GL_POLYGON);
    glVertex3f(-h, -h, height);
    glVertex3f(h, -h, height);
    glVertex3f(h, h, height);
    glVertex3f(-h, h, height);
    glEnd();
    glPolygonOffset(0, 0);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

void my3DCanvas::DrawMainAxes(bool colour)
{
    // Written as a negated test so that a NaN size is turned away along with zero and negative
    // ones.
    if (!m_plane.axesShown || !(m_plane.axisSize > 0))
        return;
    glPushMatrix();
    DrawAxisTriad(m_plane.axisSize, colour);
    glPopMatrix();
}

// --- Lights and fog ----------------------------------------------------------------

void my3DCanvas::ApplyLights()
{
    if (!MakeCurrent())
        return;
    const float zero[4] = {0, 0, 0, 0};
    int count = 0;
    for (CanvasLight& l : m_lights)
    {
        if (!l.enable)
        {
            glDisable(l.lightId);
            continue;
        }
        glEnable(l.lightId);
        // All three colours are cleared before the one named by l.type is set. Otherwise a light
        // changed from diffuse to specular would keep its old diffuse part.
        glLightfv(l.lightId, GL_AMBIENT, zero);
        glLightfv(l.lightId, GL_DIFFUSE, zero);
        glLightfv(l.lightId, GL_SPECULAR, zero);
        // A type read from a file that names no colour parameter keeps the light dark
        // instead of raising a GL error.
        if (ValidLightParameter(l.type))
            glLightfv(l.lightId, l.type, l.colour);
        glLightf(l.lightId, GL_SPOT_EXPONENT, l.exponent);
        glLightf(l.lightId, GL_SPOT_CUTOFF, l.cutOff);
        ++count;
    }
    UpdateLightPositions();
    // With no light enabled, lighting goes off as a whole and things show in their plain colours
    // instead of nearly black.
    EnableLighting(count > 0);
}

void my3DCanvas::UpdateLightPositions()
{
    if (!m_context)
        return;
    // Positions and directions are transformed by the current model-view matrix at the moment of
    // the call, so what is loaded then decides whether a light is fixed to the scene or to the
    // viewer.
    for (const CanvasLight& l : m_lights)
    {
        if (!l.enable)
            continue;
        glLightfv(l.lightId, GL_POSITION, l.position);
        glLightfv(l.lightId, GL_SPOT_DIRECTION, l.direction);
    }
}

void my3DCanvas::EnableLighting(bool on)
{
    if (!m_context)
        return;
    // Switching on brings back only the lights marked as enabled; switching off disables all of
    // them. Neither changes the stored settings, so the two calls can bracket a piece of unlit
    // drawing.
    for (const CanvasLight& l : m_lights)
    {
        if (on && l.enable)
            glEnable(l.lightId);
        else
            glDisable(l.lightId);
    }
    if (on)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
}

void my3DCanvas::ApplyFog()
{
    if (!MakeCurrent())
        return;
    // Starts from no fog, so that a negative mode leaves it off.
    glDisable(GL_FOG);
    if (m_fogMode >= 0)
    {
        glEnable(GL_FOG);
        if (m_fogMode == 0)
            glFogi(GL_FOG_MODE, GL_EXP);
        else if (m_fogMode == 1)
            glFogi(GL_FOG_MODE, GL_EXP2);
        else if (m_fogMode == 2)
            glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogfv(GL_FOG_COLOR, m_fogColour);
        glFogf(GL_FOG_DENSITY, static_cast<float>(m_fogDensity));
        glHint(GL_FOG_HINT, GL_DONT_CARE);
        glFogf(GL_FOG_START, static_cast<float>(m_fogStart));
        glFogf(GL_FOG_END, static_cast<float>(m_fogEnd));
    }
    auto multisample = [](bool on) {
        if (on)
            glEnable(GL_MULTISAMPLE);
        else
            glDisable(GL_MULTISAMPLE);
    };
    // Wire mode ends here, so the depth function and lighting below are left as they were.
    if (m_renderFlags.wire)
    {
        if (m_renderFlags.smooth)
        {
            glShadeModel(GL_SMOOTH);
            glEnable(GL_POLYGON_SMOOTH);
            glEnable(GL_LINE_SMOOTH);
            glEnable(GL_POINT_SMOOTH);
            glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
            // Multisampling is used only together with smooth mode; in flat shading the flag is
            // kept but has no effect.
            multisample(m_renderFlags.multisampling);
        }
        else
        {
            multisample(false);
            glShadeModel(GL_FLAT);
        }
        return;
    }
    // Lets a fragment at equal depth replace the one before it, so surfaces drawn later in the
    // same place show.
    glDepthFunc(GL_LEQUAL);
    if (m_renderFlags.smooth)
    {
        glShadeModel(GL_SMOOTH);
        glEnable(GL_POLYGON_SMOOTH);
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_POINT_SMOOTH);
        glDisable(GL_CULL_FACE);
        multisample(m_renderFlags.multisampling);
    }
    else
    {
        glShadeModel(GL_FLAT);
        glCullFace(GL_BACK);
        multisample(false);
    }
    EnableLighting(true);
}

// --- Sky -------------------------------------------------------------------------------

void my3DCanvas::LoadSkyTextures(const wxString& folder)
{
    if (folder.empty() || !MakeCurrent())
        return;
    const wxString sep = wxFileName::GetPathSeparator();
    const wxString ground = folder + sep + "ppm" + sep + "ground.ppm";
    // The ground is loaded only while there is none, whereas the sky file is read again on each
    // call.
    if (wxFileName::FileExists(ground) && m_groundTexture == kNoTextureName)
        m_groundTexture = LoadTexture(ground, GL_LINEAR, GL_LINEAR, GL_REPEAT, false);
    const wxString sky = folder + sep + "ppm" + sep + "sky.ppm";
    if (wxFileName::FileExists(sky))
    {
        // A reload replaces the old texture instead of leaking it.
        const GLuint loaded = LoadTexture(sky, GL_LINEAR, GL_LINEAR, GL_REPEAT, false);
        if (m_skyTexture != kNoTextureName && loaded != m_skyTexture)
            glDeleteTextures(1, &m_skyTexture);
        // A failed reload also ends up here: the old texture is gone and the id is kNoTextureName,
        // so DrawSky draws nothing.
        m_skyTexture = loaded;
    }
}

void my3DCanvas::DrawSky()
{
    if (m_context && m_skyTexture != kNoTextureName && m_skyShown)
        DrawSkyDome();
}

void my3DCanvas::DrawSkyDome()
{
    // Grows with the ground plane: size 20 gives a radius of about 31.4.
    const double r = m_plane.size * kPi / 2;
    EnableLighting(false);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_skyTexture);
    // Multiplied with the texture, because Upload chose GL_MODULATE; it gives the sky a slight
    // blue tint.
    glColor3ub(222, 222, 250);
    glPushMatrix();
    float ex, ey, ez;
    m_camera.GetEyeFloat(ex, ey, ez);
    // Centred on the eye, so the sky moves along with the viewer and is never reached.
    glTranslatef(ex, ey, ez);
    // Has to run before the rotation is read, or the frame would show the angle of the previous
    // sky.
    AdvanceSky();
    glRotated(g_skyRotation, 0, 0, 1);
    DrawTexturedSphere(r, kSkySlices, kSkyStacks);
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
    EnableLighting(true);

    // The wait for a sky-only repaint counts from here, so a view repainted for other reasons
    // keeps putting it off.
    m_lastSkyStep = GetTimeMicroseconds() / 1000.0;
}

void my3DCanvas::AdvanceSky()
{
    const double now = GetTimeMicroseconds() / 1000.0;
    // Taken from the clock itself instead of adding steps, so skipped frames do not slow the sky
    // and canvases drawn at the same time agree. At 400000 ms there are 10000 steps, 1500 degrees,
    // which leaves 60.
    g_skyRotation = std::fmod(now / kSkyStepMs * kSkyStepDegrees, 360.0);
}

bool my3DCanvas::IsSkyTurning() const { return m_context && m_skyTexture != kNoTextureName && m_skyShown; }

bool my3DCanvas::IsSkyTurnDue() const
{
    // Both times are in milliseconds; a canvas whose sky is hidden or not loaded never asks for a
    // repaint this way.
    return IsSkyTurning() && GetTimeMicroseconds() / 1000.0 - m_lastSkyStep >= kSkyRepaintMs;
}

// --- Settings store -----------------------------------------------------------------------

void my3DCanvas::SaveSettings(wxConfigBase* config) const
{
    if (!config)
        return;
    config->Write("/3DCanvas/smooth", m_renderFlags.smooth);
    config->Write("/3DCanvas/wire", m_renderFlags.wire);
    config->Write("/3DCanvas/multisampling", m_renderFlags.multisampling);
    config->Write("/3DCanvas/shadow", m_drawShadow);
    config->Write("/3DCanvas/sky", m_skyShown);
    config->Write("/3DCanvas/ground_texture", m_groundTextureShown);
    // The four colour parts are stored as text under numbered keys, background_0 to background_3,
    // which LoadSettings builds in the same way.
    for (int i = 0; i < 4; ++i)
        config->Write(wxString::Format("/3DCanvas/background_%d", i),
                      wxString(FloatToCString(m_background[i])));
    m_camera.SaveSettings(config, "/Camera");
}

void my3DCanvas::LoadSettings(wxConfigBase* config)
{
    if (!config)
        return;
    // The present value doubles as the default, so a key missing from the store leaves the setting
    // as it is. Nothing is sent to GL here; the flags and the background colour take effect in the
    // next Render.
    config->Read("/3DCanvas/smooth", &m_renderFlags.smooth, m_renderFlags.smooth);
    config->Read("/3DCanvas/wire", &m_renderFlags.wire, m_renderFlags.wire);
    config->Read("/3DCanvas/multisampling", &m_renderFlags.multisampling,
                 m_renderFlags.multisampling);
    config->Read("/3DCanvas/shadow", &m_drawShadow, m_drawShadow);
    config->Read("/3DCanvas/sky", &m_skyShown, m_skyShown);
    config->Read("/3DCanvas/ground_texture", &m_groundTextureShown, m_groundTextureShown);
    for (int i = 0; i < 4; ++i)
    {
        wxString text;
        if (config->Read(wxString::Format("/3DCanvas/background_%d", i), &text))
            m_background[i] = static_cast<float>(StringToDouble(text, m_background[i]));
    }
    m_camera.LoadSettings(config, "/Camera");
}
