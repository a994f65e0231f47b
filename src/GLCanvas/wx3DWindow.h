// my3DCanvas: the generic OpenGL view. It owns one rendering context and one
// camera and draws, on every paint, the background, an optional ground plane
// with its grid, the main axes, the scene of a derived view (DrawScene) and
// optional planar shadows of that scene on the plane; it keeps the view's eight
// lights, fog and smoothing settings and its sky and ground textures, and gives
// the popup view menu and the standard camera views. It knows nothing of
// simulations: the simulation view derives from it, binds its events to the
// OnPaint / OnSize / OnEraseBackground handlers below and fills the hooks.
//
// A canvas whose context could not be made issues no GL call at all: painting
// then only validates the window.
#pragma once

#include "GLCanvas/gl_texture.h"
#include "GLCanvas/wxGLCamera.h"
#include "math/t_vector3.h"

#include <wx/glcanvas.h>

class wxConfigBase;
class wxMenu;

// Command ids of the view menu and view commands, numbered in sequence from 6999
// (7006 and 7007 have no item).
enum CanvasCommandId
{
    ID_CENTER_VIEW = 6999,
    ID_RESET_VIEW,
    ID_BACK_VIEW,
    ID_FRONT_VIEW,
    ID_LEFT_VIEW,
    ID_RIGHT_VIEW,
    ID_TOP_VIEW,
    ID_BOTTOM_VIEW,
    ID_TOGGLE_WIRE,
    ID_TOGGLE_SMOOTH,
    ID_TOGGLE_MULTISAMPLING,
    ID_TOGGLE_PERSPECTIVE
};
static_assert(ID_TOGGLE_PERSPECTIVE == 7010, "the view's command ids are fixed");

constexpr int kCanvasLightCount = 8;

// One of the view's GL lights (the WORKSPACE keys "light[%d].*" store them).
struct CanvasLight
{
    float position[4];   // w = 0: directional
    float direction[3];  // spot direction
    float colour[4];
    float exponent;
    float cutOff;        // degrees
    int lightId;         // GL_LIGHT0 + index
    int type;            // GL_AMBIENT, GL_DIFFUSE or GL_SPECULAR: receives the colour
    bool enable;
    bool show;           // kept with the view; nothing is drawn for it
};

// Ground plane and grid of a view, edited in place through GetPlaneSettings.
struct PlaneSettings
{
    float gridColour[4];
    float planeColour[4];  // alpha is the plane's opacity
    float position[3];
    int type;              // 0 horizontal (normal +z), 1 normal to x, 2 normal to y
    float size;            // edge of the square plane
    int gridCount;         // cells per side
    bool planeShown;
    bool axesShown;
    bool axisSizeAuto;     // stored and edited; the canvas does not use it
    bool gridShown;
    float axisSize;
};

struct RenderFlags
{
    bool initialised;
    bool smooth;
    bool wire;
    bool culling;
    bool multisampling;
};

// Written by the derived view's mouse handling.
struct CanvasMouseState
{
    float lastX = 0, lastY = 0;  // last mouse window position
    int pickX = 0, pickY = 0;    // window pixels
    int wheelRotation = 0;
    int mode = 0;                // 0 none, 1 left click, 2 right button, 4 moving, 5 dragging, 6 double click
    bool additive = false;
    bool alt = false, control = false, shift = false;
    bool pickPending = false;
    bool dragging = false;
    bool cameraMoved = false;
    bool buttonPressed = false;
    bool enabled = true;
    bool rotationLocked = false;
    double panFactor = 2.0;
};

class my3DCanvas : public wxGLCanvas
{
public:
    my3DCanvas(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = 0,
               const wxString& name = "my3DCanvas");
    ~my3DCanvas() override;

    virtual void Render();
    // Hook of the derived view: the scene in the colour pass and, with shadows,
    // once more inside the shadow projection.
    virtual void DrawScene(bool colourPass, bool shadowPass);
    virtual void DrawPlane(bool colour);
    virtual void DrawMainAxes(bool colour);
    virtual void SetDefaults();
    virtual void ResetCamera();
    // Plane or light 0 changed: the shadow plane and matrix are remade at the next render.
    virtual void InvalidateShadow();
    virtual wxGLCamera& GetCamera();
    virtual float GetSceneSize() const;
    virtual void SetSceneSize(float size);
    virtual CanvasLight* GetLights(int& count);
    virtual float* GetBackgroundColour();  // four floats RGBA (hides the toolkit's colour getter)
    virtual PlaneSettings& GetPlaneSettings();
    virtual RenderFlags& GetRenderFlags();
    virtual bool GetDefaultCenter(float* out) const;
    virtual bool GetShadow() const;
    virtual void SetShadow(bool on);
    // Act on this canvas's context (made current first); nothing without one.
    virtual void ApplyLights();
    virtual void UpdateLightPositions();
    // One of the camera's preset views (&wxGLCamera::SetTopView, ...); a pending pick is dropped.
    void SetPresetView(void (wxGLCamera::*view)());
    virtual void RestoreDefaultView();
    virtual bool IsSimulationRunning() const;
    virtual void ApplyFog();
    virtual bool IsRotationLocked() const;
    virtual void SetRotationLocked(bool on);
    virtual bool IsWireMode() const;
    virtual void SetWireMode(bool on);
    virtual void SetSmoothMode(bool on);
    virtual void SetMultiSampling(bool on);
    virtual void EnableLighting(bool on);
    virtual wxGLContext* GetGLContext() const;
    virtual void Paint();
    // A paint that drew no scene: here the view asks for another.
    virtual void PaintLeftOut();
    // Hook run by Paint while a pick is pending; empty here.
    virtual void Pick();
    // Around the pick and the picture of a paint: false leaves the paint out (no
    // picture is made or shown). Here always true, and nothing to end.
    virtual bool BeginScene();
    virtual void EndScene();
    virtual void InitGL();
    virtual void UpdateViewport();
    // Builds the view menu and shows it at the client position (modal).
    virtual void ShowPopupMenu(int x, int y);
    // Moves the camera along its line of sight (translate: perspective camera),
    // or scales the eye distance (orthographic).
    virtual void MoveCamera(double distance, bool translate);
    virtual void DrawPlaneSquare(float size, float height);
    virtual void LoadSkyTextures(const wxString& folder);
    virtual void DrawSky();

    // The view menu with its check marks set from the present flags; the
    // caller owns it.
    wxMenu* BuildPopupMenu() const;

    // Event handlers for the derived view's event table.
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnEraseBackground(wxEraseEvent& event);

    // Settings store (not used by the program's own persistence, which is the
    // model file): "/3DCanvas/..." and the camera under "/Camera".
    void SaveSettings(wxConfigBase* config) const;
    void LoadSettings(wxConfigBase* config);

    GLuint GetGroundTexture() const { return m_groundTexture; }
    GLuint GetSkyTexture() const { return m_skyTexture; }
    bool IsGroundTextureShown() const { return m_groundTextureShown; }
    void SetGroundTextureShown(bool on) { m_groundTextureShown = on; }
    bool IsSkyShown() const { return m_skyShown; }
    void SetSkyShown(bool on) { m_skyShown = on; }
    // A shown sky turns by the clock; IsSkyTurnDue once it turned far enough since this
    // view drew it to be drawn again.
    bool IsSkyTurning() const;
    bool IsSkyTurnDue() const;
    const double* GetShadowPlane() const { return m_shadowPlane; }
    const double* GetShadowMatrix() const { return m_shadowMatrix; }
    t_vector3 GetDefaultEye() const { return m_defaultEye; }
    t_vector3 GetDefaultCentreVector() const { return m_defaultCenter; }
    void SetDefaultView(const t_vector3& centre, const t_vector3& eye);
    CanvasMouseState& GetMouseState() { return m_mouse; }
    int GetFogMode() const { return m_fogMode; }
    void SetFog(int mode, double density, double start, double end);
    bool IsGLReady() const { return m_context != nullptr; }
    // Pictures rendered so far (each Paint that reached the GL context).
    unsigned long GetPaintCount() const { return m_paintCount; }
    // Where the pictures' time went (benchmarks): taking the scene's data (the wait
    // for it included), issuing the drawing, and the flush and swap, in which the
    // software rasteriser draws; summed over the pictures, and the longest of each.
    struct PaintTimes
    {
        double sceneMs = 0, issueMs = 0, swapMs = 0;
        double sceneMaxMs = 0, issueMaxMs = 0, swapMaxMs = 0;
    };
    const PaintTimes& GetPaintTimes() const { return m_paintTimes; }
    void ResetPaintTimes() { m_paintTimes = PaintTimes(); }

    // Process-wide: the shared texture folder (its "ppm" sub-folder holds
    // "sky.ppm" and "ground.ppm"), set by the main window at start-up, and the sky
    // rotation shared by all canvases.
    static void SetTextureFolder(const wxString& folder);
    static wxString GetTextureFolder();
    static double GetSkyRotation();

protected:
    // Makes this canvas's context current; false without a context or window.
    bool MakeCurrent();
    void ComputeShadowPlane();
    void ComputeShadowMatrix();
    void DrawSkyDome();
    static void AdvanceSky();

    wxGLContext* m_context = nullptr;
    wxGLCamera m_camera;
    RenderFlags m_renderFlags{false, true, false, false, true};
    CanvasMouseState m_mouse;
    CanvasLight m_lights[kCanvasLightCount];
    PlaneSettings m_plane;
    bool m_groundTextureShown = false;
    bool m_skyShown = false;
    GLuint m_groundTexture = kNoTextureName;
    GLuint m_skyTexture = kNoTextureName;
    float m_background[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    float m_sceneSize = 1000;
    t_vector3 m_defaultCenter;
    t_vector3 m_defaultEye;
    int m_fogMode = 0;  // -1 none, 0 exponential, 1 exponential squared, 2 linear
    double m_fogDensity = 0.05;
    double m_fogStart = 0;
    double m_fogEnd = 10;
    float m_fogColour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    bool m_drawShadow = false;
    double m_shadowPlane[4] = {0, 0, 0, 0};
    double m_shadowMatrix[16] = {};
    bool m_shadowInvalid = true;
    bool m_viewportDirty = true;
    bool m_skyTexturesToLoad = true;
    double m_lastSkyStep = 0;
    unsigned long m_paintCount = 0;
    PaintTimes m_paintTimes;
    wxSize m_swappedSize;  // the client size at the last swap
};
