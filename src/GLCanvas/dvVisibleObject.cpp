/*
 * Draws one scene object with fixed-function OpenGL and keeps its display state, textures, display
 * lists and model-file attributes. A draw loads a pending texture, selects the record of the GL
 * context, then either hands a plain box to the batch or brings the record's list up to date and
 * draws under the object's pose. Changes of colour or mode only mark the shape as modified, and a
 * texture set without a context stays pending, so a later draw does the GL work. Pose, size and
 * shape type come from virtual methods that derived classes answer.
 */
#include "GLCanvas/dvVisibleObject.h"
#include "math/math_constants.h"
#include "GLCanvas/gl_view_volume.h"

#include "objects/dvFileUtil.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <GL/gl.h>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include "GLCanvas/convex_table.h"
#include "GLCanvas/dvViewGlobals.h"
#include "GLCanvas/gl_batch.h"
#include "GLCanvas/gl_primitives.h"
#include "GLCanvas/gl_texture.h"
#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dyna_system/dyna_world.h"
#include "dyna_system/t_state_trajectory.h"
#include "math/t_quaternion.h"
#include "objects/drawn_copy.h"
#include "objects/dvNodeIO.h"
#include "platform/xml_node.h"
#include "shape/shape_3d.h"

namespace
{
const char* const kColourKeys[4] = {"VO_COLOR[0]", "VO_COLOR[1]", "VO_COLOR[2]", "VO_COLOR[3]"};
constexpr int kDisplayWire = 0;
constexpr int kDisplaySolid = 1;
constexpr int kDisplayTextured = 2;
constexpr int kRoundSlices = 20;  // spheres, cylinders, ellipsoids, capsules
constexpr int kRoundStacks = 20;
constexpr float kShadowAlpha = 0.7f;
constexpr double kCentreRadius = 0.01;
constexpr int kCentreSlices = 10;
// Highest index DrawPolyhedron accepts; with 0 as the lowest that makes 99 shapes.
constexpr int kLastPolyhedron = 98;
// With at most 99 fading points the first brightness in DrawTrace is (100 - 99 + 0) / 100 = 0.01,
// so it cannot reach zero or go negative.
constexpr int kMaxTraceFade = 99;
void PrintLine(const wxString& text)
{
    std::fputs(static_cast<const char*>(text.utf8_str()), stdout);
    std::fputc('\n', stdout);
    // Flushed at once, since the C library may hold back output that goes to a pipe or a file.
    std::fflush(stdout);
}

// Lighting off for a decoration; the previous state comes back with Restore.
struct LightingOff
{
    // The state is read before lighting goes off, because members are initialised before the body
    // runs. Nested uses work too: the inner one finds lighting off and leaves it off.
    LightingOff() : was(glIsEnabled(GL_LIGHTING) == GL_TRUE) { glDisable(GL_LIGHTING); }
    ~LightingOff()
    {
        if (was)
            glEnable(GL_LIGHTING);
    }
    bool was;
};

bool IsPrefixNoCase(const wxString& text, const wxString& prefix)
{
    // Every text starts with an empty prefix, so an empty one is refused; a texture folder that is
    // not set then claims no image.
    return !prefix.empty() && text.Upper().StartsWith(prefix.Upper());
}

// A GL context is current on this (the GUI) thread: GL names may be made and deleted.
bool HasCurrentContext() { return GetCurrentGLKey() != nullptr; }

// The random colours are seeded once per run from the clock.
std::once_flag g_seedOnce;
// std::rand need not be thread-safe, and the lock also keeps the three numbers of one colour
// together.
std::mutex g_randMutex;

// The next three numbers, drawn under one lock (every new object draws a colour).
void NextRandomTriple(int out[3])
{
    std::call_once(g_seedOnce, [] { std::srand(static_cast<unsigned>(std::time(nullptr))); });
    std::lock_guard<std::mutex> lock(g_randMutex);
    for (int i = 0; i < 3; ++i)
        out[i] = std::rand();
}
}

// --- pick names ------------------------------------------------------------------

int PickNameOffset(int name, int base)
{
    // The range is half open: base gives 0, and base + kPickRangeSize already lies outside.
    // Callers test for a result of 0 or more, as -1 stands for a name of another range.
    return name >= base && name < base + kPickRangeSize ? name - base : -1;
}

int PickNameToGeometry(int name) { return PickNameOffset(name, kPickGeometryBase); }
int PickNameToSolid(int name) { return PickNameOffset(name, kPickSolidBase); }
int PickNameToConstraint(int name) { return PickNameOffset(name, kPickConstraintBase); }

namespace
{
// Undoes MakeFramePickName. The compact range holds 100 frames per owner, so an offset of 305
// gives owner 3 and frame 5; the wide range divides by kPickWideFrameLimit in the same way. When
// the result is -1 the owner keeps the value the caller gave it.
int DecodeFrameName(int name, int base, int wideBase, int& owner)
{
    if (name >= base && name < base + kPickRangeSize)
    {
        owner = (name - base) / 100;
        return (name - base) % 100;
    }
    if (name >= wideBase && name < wideBase + kPickWideOwnerLimit * kPickWideFrameLimit)
    {
        owner = (name - wideBase) / kPickWideFrameLimit;
        return (name - wideBase) % kPickWideFrameLimit;
    }
    return -1;
}
}

int PickNameToSolidFrame(int name, int& owner)
{
    return DecodeFrameName(name, kPickSolidFrameBase, kPickWideSolidFrameBase, owner);
}

int PickNameToGeometryFrame(int name, int& owner)
{
    return DecodeFrameName(name, kPickGeometryFrameBase, kPickWideGeometryFrameBase, owner);
}

bool IsMarkerPickName(int name)
{
    int owner = -1;
    return PickNameToConstraint(name) >= 0 || PickNameToSolidFrame(name, owner) >= 0 ||
           PickNameToGeometryFrame(name, owner) >= 0;
}

int MakeFramePickName(bool onSolid, int ownerId, int frameId)
{
    if (ownerId < 0 || frameId < 0)
        return -1;
    // Small ids share the compact range: owner 3 with frame 5 lies 305 above the base. Frame 100
    // of owner 3 would read back as frame 0 of owner 4, so larger ids go to the wide range.
    if (ownerId <= 9 && frameId <= 99)
        return (onSolid ? kPickSolidFrameBase : kPickGeometryFrameBase) + 100 * ownerId + frameId;
    // The same overlap would arise in the wide range, so ids at or above its limits get no name at
    // all.
    if (ownerId >= kPickWideOwnerLimit || frameId >= kPickWideFrameLimit)
        return -1;
    return (onSolid ? kPickWideSolidFrameBase : kPickWideGeometryFrameBase) +
           kPickWideFrameLimit * ownerId + frameId;
}

// --- construction --------------------------------------------------------------------

TVisibleObject::TVisibleObject() : m_records(), m_currentRecord(nullptr)
{
    // ResetDisplay does not set the colour, the kind, the rotate and pending flags or the pass
    // flags, so each constructor has to set those itself.
    ResetDisplay();
    SetRandomColour();
    m_rotateTexture = true;
    m_texturePending = true;
    m_objectKind = VO_KIND_PLAIN;
    m_colourPass = true;
    m_shadowPass = false;
}

// Starts white and takes nothing from the shared random sequence, unlike the other constructors.
TVisibleObject::TVisibleObject(OwnColour) : m_records(), m_currentRecord(nullptr)
{
    ResetDisplay();
    m_colour = {1.0f, 1.0f, 1.0f, 1.0f};
    m_rotateTexture = true;
    m_texturePending = true;
    m_objectKind = VO_KIND_PLAIN;
    m_colourPass = true;
    m_shadowPass = false;
}

TVisibleObject::TVisibleObject(XmlNode node) : m_records(), m_currentRecord(nullptr)
{
    ResetDisplay();
    SetRandomColour();
    m_rotateTexture = false;
    // Cleared before FromFile, which sets it again when the node names a texture.
    m_texturePending = false;
    m_objectKind = VO_KIND_PLAIN;
    // Inside a constructor this runs TVisibleObject's own FromFile even for a derived object, so a
    // derived class has to read its own keys.
    FromFile(node);
    m_colourPass = true;
    m_shadowPass = false;
}

// Takes over the source's kind, visibility, mode, colour, texture name and some of its overlays.
// The name, index, selection, margin and trace length start from the defaults. No GL name is
// shared, because each object deletes its own texture and lists.
TVisibleObject::TVisibleObject(const TVisibleObject* source) : m_records(), m_currentRecord(nullptr)
{
    m_texturePending = true;
    m_rotateTexture = true;
    m_objectKind = source ? source->m_objectKind : VO_KIND_PLAIN;
    ResetDisplay();
    SetRandomColour();
    if (source)
    {
        m_visible = source->m_visible;
        m_displayMode = source->m_displayMode;
        m_showForce = source->m_showForce;
        m_showLinearVelocity = source->m_showLinearVelocity;
        m_showAngularVelocity = source->m_showAngularVelocity;
        m_showCentre = source->m_showCentre;
        m_showTrace = source->m_showTrace;
        m_colour = source->m_colour;
        m_rotateTexture = source->m_rotateTexture;
        // The full path is taken, because m_localTexture, which picks the folder for a relative
        // name, is not copied.
        if (source->HasTexture() && !source->m_textureName.empty())
        {
            // Loaded at the first draw, where a GL context is current.
            m_textureName = source->GetTexturePath();
            m_fastTexture = source->m_fastTexture;
        }
    }
    m_colourPass = true;
    m_shadowPass = false;
}

TVisibleObject::~TVisibleObject()
{
    // GL calls need a current context; without one the texture is left to end with its context.
    if (m_textureId != kNoTexture && HasCurrentContext())
    {
        const GLuint id = m_textureId;
        glDeleteTextures(1, &id);
    }
    ClearDisplayLists();
}

void TVisibleObject::ResetDisplay()
{
    m_visible = true;
    m_marked = false;
    m_displayMode = kDisplaySolid;
    m_selectionOrder = -1;
    m_showForce = false;
    m_showCentre = false;
    m_showTrace = false;
    m_showName = false;
    m_showLinearVelocity = false;
    m_showAngularVelocity = false;
    m_line = true;
    m_treeSelected = false;
    m_voName.clear();
    m_index = -1;
    m_textureName.clear();
    m_textureId = kNoTexture;
    m_fastTexture = false;
    m_textureScale = 1.0;
    m_localTexture = false;
    m_useTextureScale = true;
    m_shapeModified = true;
    m_margin = 0.0;
    m_trajectoryLength = -1;
    m_stepTime = 0.0;
    m_stepFrame = 0;
    m_textureSource.clear();
    // Existing records survive a reset, and the pointer may still refer to one of them; without
    // records it has nothing to point at.
    if (m_records.empty())
        m_currentRecord = nullptr;
}

// --- plain properties ----------------------------------------------------------------

void TVisibleObject::SetColour(const wxColour& c)
{
    // Channels go from 0..255 to 0..1, so 51 becomes 0.2. Alpha is left alone, and a transparent
    // object stays transparent under a new colour.
    m_colour.r = c.Red() / 255.0f;
    m_colour.g = c.Green() / 255.0f;
    m_colour.b = c.Blue() / 255.0f;
    m_shapeModified = true;
}

void TVisibleObject::SetColourArray(const float* colour, int count)
{
    if (!colour)
        return;
    // The colour is written as an array of floats, so r, g, b and a must stay adjacent and in this
    // order. A count of 3 keeps the present alpha, and entries past the fourth are ignored.
    float* dst = &m_colour.r;
    for (int i = 0; i < count && i < 4; ++i)
        dst[i] = colour[i];
    m_shapeModified = true;
}

wxColour TVisibleObject::GetColour() const
{
    // The cast drops the fraction, so 0.5 gives 127. The result is opaque whatever the object's
    // alpha; IsTransparent tells about that.
    return wxColour(static_cast<unsigned char>(m_colour.r * 255),
                    static_cast<unsigned char>(m_colour.g * 255),
                    static_cast<unsigned char>(m_colour.b * 255), 255);
}

bool TVisibleObject::IsTransparent() const { return m_colour.a < 1.0f; }

void TVisibleObject::SetAlpha(float alpha)
{
    m_colour.a = alpha;
    m_shapeModified = true;
}

bool TVisibleObject::IsVisible() const { return m_visible; }
void TVisibleObject::SetVisible(bool visible) { m_visible = visible; }
namespace
{
// One counter for all objects. It advances when the selection order of an object really changes,
// so a reader that remembers the last value can detect a new selection without visiting the
// objects.
std::atomic<std::uint64_t> g_selectionClock{0};
}

void TVisibleObject::SetSelectionOrder(int order)
{
    if (order != m_selectionOrder)
        g_selectionClock.fetch_add(1);
    m_selectionOrder = order;
}

std::uint64_t TVisibleObject::GetSelectionClock() { return g_selectionClock.load(); }
int TVisibleObject::GetSelectionOrder() const { return m_selectionOrder; }
void TVisibleObject::SetMarked(bool marked) { m_marked = marked; }
bool TVisibleObject::IsMarked() const { return m_marked; }
int TVisibleObject::GetDisplayMode() const { return m_displayMode; }

void TVisibleObject::SetDisplayMode(int mode)
{
    // HasTexture tests for a loaded GL texture, so a name that is still pending counts as none and
    // the mode becomes solid.
    if (mode == kDisplayTextured && !HasTexture())
        mode = kDisplaySolid;
    m_displayMode = mode;
    // A display list records the drawing of one mode, so another mode needs a new list.
    m_shapeModified = true;
}

void TVisibleObject::SetTreeSelected(bool selected) { m_treeSelected = selected; }
bool TVisibleObject::IsTreeSelected() const { return m_treeSelected; }
void TVisibleObject::SetIndex(int index) { m_index = index; }
int TVisibleObject::GetIndex() const { return m_index; }
wxString TVisibleObject::GetName() const { return m_voName; }
void TVisibleObject::SetName(const wxString& name) { m_voName = name; }
int TVisibleObject::GetObjectKind() const { return m_objectKind; }
bool TVisibleObject::GetShowLinearVelocity() const { return m_showLinearVelocity; }
void TVisibleObject::SetShowLinearVelocity(bool on) { m_showLinearVelocity = on; }
bool TVisibleObject::GetShowAngularVelocity() const { return m_showAngularVelocity; }
void TVisibleObject::SetShowAngularVelocity(bool on) { m_showAngularVelocity = on; }
bool TVisibleObject::GetShowTrace() const { return m_showTrace; }
void TVisibleObject::SetShowTrace(bool on) { m_showTrace = on; }
void TVisibleObject::SetLine(bool on) { m_line = on; }
bool TVisibleObject::GetLine() const { return m_line; }
bool TVisibleObject::HasTexture() const { return m_textureId != kNoTexture; }
double TVisibleObject::GetTextureScale() const { return m_textureScale; }

void TVisibleObject::SetTextureScale(double scale)
{
    // A scale below 1 is ignored, and so is a NaN, for which the comparison is false.
    if (scale >= 1.0)
    {
        m_textureScale = scale;
        ReloadTexture();
    }
    m_shapeModified = true;
}

bool TVisibleObject::GetFastTexture() const { return m_fastTexture; }

void TVisibleObject::SetFastTexture(bool on)
{
    // The filter is fixed when the texture is made, nearest for fast and linear otherwise, so the
    // image has to be loaded again.
    m_fastTexture = on;
    ReloadTexture();
}

bool TVisibleObject::GetRotateTexture() const { return m_rotateTexture; }

void TVisibleObject::SetRotateTexture(bool on)
{
    m_rotateTexture = on;
    ReloadTexture();
}

bool TVisibleObject::GetUseTextureScale() const { return m_useTextureScale; }
void TVisibleObject::SetUseTextureScale(bool on) { m_useTextureScale = on; }
void TVisibleObject::SetTextureId(unsigned int id) { m_textureId = id; }
void TVisibleObject::SetModified() { m_shapeModified = true; }

t_state_trajectory* TVisibleObject::GetTrajectory() { return nullptr; }
// The base has no pose or size. These false answers make Draw return before it draws the shape,
// and a false GetSize makes BuildDisplayList return no list.
bool TVisibleObject::GetPosition(double* /*xyz*/) { return false; }
bool TVisibleObject::GetLinearVelocity(double* /*v*/) { return false; }
bool TVisibleObject::GetAngularVelocity(double* /*v*/) { return false; }
bool TVisibleObject::GetOrientation(double* /*wxyz*/) { return false; }
int TVisibleObject::GetPickId() const { return -1; }
bool TVisibleObject::GetSize(double& /*a*/, double& /*b*/, double& /*c*/) { return false; }
int TVisibleObject::GetShapeType() const { return 0; }

void TVisibleObject::SetMargin(double margin)
{
    // A negative margin or a NaN leaves the old one in place.
    if (margin >= 0.0)
        m_margin = margin;
}

double TVisibleObject::GetMargin() const { return m_margin; }
void TVisibleObject::SetCollide(bool /*collide*/) {}

void TVisibleObject::SetRandomColour()
{
    int drawn[3];
    NextRandomTriple(drawn);
    float r = (drawn[0] % 100) / 100.0f;
    float g = (drawn[1] % 100) / 100.0f;
    float b = (drawn[2] % 100) / 100.0f;
    const float length = std::sqrt(r * r + g * g + b * b);
    // The colour is scaled to unit length, which lifts dark draws: 0.3, 0.4, 0 has length 0.5 and
    // becomes 0.6, 0.8, 0. Three zeros stay black, as dividing by their length would give NaN.
    if (length > 0.0f)
    {
        r /= length;
        g /= length;
        b /= length;
    }
    m_colour = {r, g, b, 1.0f};
    m_shapeModified = true;
}

void TVisibleObject::SetTrajectoryLength(int length) { m_trajectoryLength = length; }
int TVisibleObject::GetTrajectoryLength() const { return m_trajectoryLength; }

bool TVisibleObject::GoToFrame(double time, int frame)
{
    StoreStep(time, frame);
    return false;
}

int TVisibleObject::SetPoseAtWXYZ(double time, int frame, const double* /*position*/,
                                  const double* /*wxyz*/)
{
    StoreStep(time, frame);
    return 0;
}

int TVisibleObject::Step(double time, int frame)
{
    StoreStep(time, frame);
    return 0;
}

wxString TVisibleObject::GetStoredName() const { return wxString(); }

// --- model file ------------------------------------------------------------------------

bool TVisibleObject::ToFile(XmlNode node, bool /*snapshot*/)
{
    if (!node)
        return false;
    const wxString modelFolder = dynamic_world::GetModelFolder();
    wxString storedTexture = m_textureName;
    if (!modelFolder.empty() && !m_textureSource.empty())
    {
        wxFileName source(m_textureSource);
        // A relative source is resolved against the working directory here, so that the test and
        // the copy use one full path.
        source.MakeAbsolute();
        if (source.FileExists())
        {
            // The reader looks for the texture by its file name in the model folder.
            // A different file of that name there is never replaced: the copy then
            // takes a name of its own, which the node names.
            const wxString copy =
                CopyIntoFolder(source.GetFullPath(), modelFolder, file_limits::kImageBytes);
            // Only the stored name changes, not m_textureName, so saving does not alter the object
            // in use. A copy that kept the file's own name needs no change, since FromFile looks
            // in the model folder by file name.
            if (!copy.empty() && wxFileName(copy).GetFullName() != source.GetFullName())
                storedTexture = copy;
        }
    }
    // The name comes from the virtual GetStoredName, not from m_voName, so a class that keeps its
    // name elsewhere decides what FromFile will read back.
    WriteTextAttr(node, "V0_NAME", GetStoredName());
    const float* c = &m_colour.r;
    for (int i = 0; i < 4; ++i)
        WriteFloatAttr(node, kColourKeys[i], c[i]);
    WriteBoolAttr(node, "VO_VISIBLE", m_visible);
    WriteBoolAttr(node, "VO_FORCE", m_showForce);
    WriteBoolAttr(node, "VO_CG", m_showCentre);
    WriteBoolAttr(node, "VO_TRACE", m_showTrace);
    WriteBoolAttr(node, "VO_SHOW_NAME", m_showName);
    WriteBoolAttr(node, "VO_LIN_VELOCITY", m_showLinearVelocity);
    WriteBoolAttr(node, "VO_ANG_VELOCITY", m_showAngularVelocity);
    WriteBoolAttr(node, "VO_LINE", m_line);
    WriteIntAttr(node, "VO_MODE", m_displayMode);
    WriteTextAttr(node, "VO_TEXTURE_NAME", storedTexture);
    WriteTextAttr(node, "VO_TEXTURE_SOURCE", m_textureSource);
    WriteBoolAttr(node, "VO_LOCAL_TEXTURE", m_localTexture);
    WriteBoolAttr(node, "VO_FAST_TEXTURE", m_fastTexture);
    WriteBoolAttr(node, "VO_ROTATE_TEXTURE", m_rotateTexture);
    WriteDoubleAttr(node, "TEXTURE_SCALE", m_textureScale);
    WriteBoolAttr(node, "USE_TEXTURE_SCALE", m_useTextureScale);
    WriteDoubleAttr(node, "MARGIN", m_margin);
    WriteIntAttr(node, "TRAJECTORY_LENGTH", m_trajectoryLength);
    return true;
}

bool TVisibleObject::FromFile(XmlNode node)
{
    if (!node)
        return false;
    XmlAttributeReader in(node);
    ReadTextAttr(in, "V0_NAME", m_voName);
    float* c = &m_colour.r;
    // The present colour is passed as the default, so an object built from a node without colour
    // keys keeps its random colour.
    for (int i = 0; i < 4; ++i)
        c[i] = static_cast<float>(ReadBoundedAttr(in, kColourKeys[i], c[i], 0.0, 1.0));
    m_visible = ReadBoolAttr(in, "VO_VISIBLE", true);
    m_showForce = ReadBoolAttr(in, "VO_FORCE", false);
    m_showCentre = ReadBoolAttr(in, "VO_CG", false);
    m_showTrace = ReadBoolAttr(in, "VO_TRACE", false);
    m_showName = ReadBoolAttr(in, "VO_SHOW_NAME", false);
    m_showLinearVelocity = ReadBoolAttr(in, "VO_LIN_VELOCITY", false);
    m_showAngularVelocity = ReadBoolAttr(in, "VO_ANG_VELOCITY", false);
    m_line = ReadBoolAttr(in, "VO_LINE", true);
    // Set directly and not through SetDisplayMode: the texture is not loaded yet, and that setter
    // would turn the textured mode into solid.
    m_displayMode = ReadIntAttr(in, "VO_MODE", m_displayMode);
    ReadTextAttr(in, "VO_TEXTURE_NAME", m_textureName);
    m_localTexture = ReadBoolAttr(in, "VO_LOCAL_TEXTURE", false);
    m_fastTexture = ReadBoolAttr(in, "VO_FAST_TEXTURE", false);
    m_rotateTexture = ReadBoolAttr(in, "VO_ROTATE_TEXTURE", false);
    m_textureScale = ReadDoubleAttr(in, "TEXTURE_SCALE", m_textureScale);
    m_useTextureScale = ReadBoolAttr(in, "USE_TEXTURE_SCALE", m_useTextureScale);
    m_margin = ReadTableAttr(in, "MARGIN", kFileDefaultMargin);
    m_trajectoryLength = ReadIntAttr(in, "TRAJECTORY_LENGTH", -1);
    if (!m_textureName.empty())
    {
        // A copy in the model folder wins over the texture folders.
        const wxString modelFolder = dynamic_world::GetModelFolder();
        bool inModelFolder = false;
        if (!modelFolder.empty())
        {
            // Only the file name counts here: wood/oak.png is looked for as oak.png directly in
            // the model folder, the place where ToFile puts its copy.
            const wxFileName inModel(modelFolder, wxFileName(m_textureName).GetFullName());
            if (inModel.FileExists())
            {
                m_textureName = inModel.GetFullPath();
                inModelFolder = true;
            }
        }
        // GetTexturePath picks the folder by m_localTexture, so that flag has to be read from the
        // node before this point.
        if (!inModelFolder)
            m_textureName = GetTexturePath();
        // The image is loaded at a draw, since reading a file does not require a GL context.
        m_texturePending = true;
    }
    return true;
}

// --- textures ----------------------------------------------------------------------------

wxString TVisibleObject::GetTexturePath() const
{
    if (m_textureName.empty())
        return wxString();
    wxFileName name(m_textureName);
    if (name.IsAbsolute())
        return name.GetFullPath();
    // The same relative name can mean different files in the two folders, so the name and
    // m_localTexture have to change together.
    const wxString folder = m_localTexture ? GetUserTextureFolder() : GetSharedTextureFolder();
    if (!folder.empty())
        name.MakeAbsolute(folder);
    return name.GetFullPath();
}

bool TVisibleObject::SetTexture(const wxString& pathIn, bool fast)
{
    // A copy: callers pass the name this clears (Draw loads a pending texture by it).
    const wxString path = pathIn;
    m_shapeModified = true;
    // An empty path takes the texture off, returns to solid drawing and counts as success.
    if (path.empty())
    {
        if (m_textureId != kNoTexture && HasCurrentContext())
        {
            const GLuint id = m_textureId;
            glDeleteTextures(1, &id);
        }
        m_textureId = kNoTexture;
        m_displayMode = kDisplaySolid;
        m_textureName.clear();
        return true;
    }
    // Cleared before the checks, so a missing or unreadable image leaves no name to be tried
    // again. The old GL texture stays until a new one has been made.
    m_textureName.clear();
    if (!wxFileName::FileExists(path))
    {
        PrintLine(wxString(_("Texture file : ")) + path + _(" not found "));
        return false;
    }
    // The shared folder is assumed first; StoreTextureName sets the flag when the image lies in
    // the user's folder or is copied there.
    m_localTexture = false;
    m_fastTexture = fast;
    if (!HasCurrentContext())
    {
        // No GL context to make it in: keep the name and load it at the next draw,
        // instead of losing the texture.
        m_textureName = path;
        m_texturePending = true;
        return true;
    }
    const GLint filter = fast ? GL_NEAREST : GL_LINEAR;
    const GLuint texture = LoadTexture(path, filter, filter, GL_REPEAT, m_rotateTexture);
    if (texture == kNoTexture)
    {
        PrintLine(wxString(_("Error making texture from ")) + path);
        return false;
    }
    // The load has succeeded by now, so the source can change and the old texture can go.
    // MakeTexture reads this path again whenever a record needs a texture of its own.
    m_textureSource = path;
    if (m_textureId != kNoTexture)
    {
        const GLuint old = m_textureId;
        glDeleteTextures(1, &old);
    }
    m_displayMode = kDisplayTextured;
    m_textureId = texture;
    StoreTextureName(path);
    // The records still hold lists and textures made from the previous image.
    ClearDisplayLists();
    return true;
}

void TVisibleObject::ReloadTexture()
{
    if (!HasCurrentContext())
    {
        // Made again at the next draw.
        if (!m_textureName.empty())
        {
            // Draw passes this name to SetTexture as it stands, and SetTexture resets
            // m_localTexture, so the name has to be a full path by then.
            m_textureName = GetTexturePath();
            m_texturePending = true;
        }
        if (m_textureId != kNoTexture)
            m_textureId = kNoTexture;
        ReleaseTextures();
        return;
    }
    if (m_textureId != kNoTexture)
    {
        const GLuint id = m_textureId;
        glDeleteTextures(1, &id);
        m_textureId = kNoTexture;
    }
    if (!m_textureName.empty())
        SetTexture(GetTexturePath(), m_fastTexture);
    // After a successful load the records are gone already. This call matters when there is no
    // name or the load failed: it drops the records' textures and marks the shape for a new list.
    ReleaseTextures();
}

void TVisibleObject::ReleaseTextures()
{
    const void* current = GetCurrentGLKey();
    for (DisplayListRecord* r : m_records)
    {
        // Only names of the current context can be deleted. Those of other contexts are just
        // forgotten, and their records can get a texture again from MakeTexture.
        if (r->texture != kNoTexture && r->key == current)
        {
            const GLuint id = r->texture;
            glDeleteTextures(1, &id);
        }
        r->texture = kNoTexture;
    }
    m_shapeModified = true;
}

// Makes a further GL texture from the stored source with the same filter and rotation as
// SetTexture. The caller owns the result, and kNoTexture means there was no source, no context or
// no usable image.
unsigned int TVisibleObject::MakeTexture()
{
    if (m_textureSource.empty() || !HasCurrentContext())
        return kNoTexture;
    const GLint filter = m_fastTexture ? GL_NEAREST : GL_LINEAR;
    return LoadTexture(m_textureSource, filter, filter, GL_REPEAT, m_rotateTexture);
}

// Finds the name to save with the model: relative to the shared folder, else relative to the
// user's folder, else that of a JPEG copy placed in the user's folder. With /tex as the shared
// folder, /tex/wood/oak.png becomes wood/oak.png. If no way succeeds the name stays as the caller
// left it, which after SetTexture means empty, while the loaded texture remains in use.
void TVisibleObject::StoreTextureName(const wxString& imagePath)
{
    const wxString shared = GetSharedTextureFolder();
    const wxString user = GetUserTextureFolder();
    if (IsPrefixNoCase(imagePath, shared))
    {
        wxFileName name(imagePath);
        if (name.MakeRelativeTo(shared))
            m_textureName = name.GetFullPath();
        return;
    }
    if (IsPrefixNoCase(imagePath, user))
    {
        wxFileName name(imagePath);
        m_localTexture = true;
        if (name.MakeRelativeTo(user))
            m_textureName = name.GetFullPath();
        return;
    }
    if (user.empty())
        return;
    // The JPEG copy is made beside the folder's files first; a different texture of
    // the same name is never replaced, an identical one is reused.
    const wxString name = wxFileName(imagePath).GetName() + ".jpg";
    const wxString temporary = wxFileName::CreateTempFileName(user + wxFileName::GetPathSeparator() + ".texture");
    if (temporary.empty())
        return;
    // wxWidgets creates the file to reserve its unique name. Only the name is wanted, so the empty
    // file goes before the .jpg beside it is made.
    wxRemoveFile(temporary);
    const wxString made = temporary + ".jpg";
    if (!CopyImageAsJpeg(imagePath, made))
        return;
    const wxString target = PlaceFileInFolder(made, user, name);
    // The name and the flag change only once the copy is in place, so a failed copy leaves both as
    // they were.
    if (!target.empty())
    {
        m_localTexture = true;
        m_textureName = target;
    }
}

// --- display lists -------------------------------------------------------------------------

void TVisibleObject::SetDisplayListRecord(DisplayListRecord* record) { m_currentRecord = record; }

namespace
{
void ReleaseMeshLists(DisplayListRecord* r)
{
    // Mesh lists are shared between objects, so the hold is given back under the record's key and
    // no GL list is deleted here.
    for (GLMeshListHold& hold : r->mesh)
        ReleaseSharedMeshList(r->key, &hold);
}
}

void TVisibleObject::ReleaseDisplayLists() { ClearDisplayLists(); }

void TVisibleObject::ClearDisplayLists()
{
    // Names of another context are not valid here: those go with their context.
    const void* current = GetCurrentGLKey();
    for (DisplayListRecord* r : m_records)
    {
        // A null key means no context is current, and then no GL name may be deleted. The record
        // itself and its mesh holds are released in either case.
        if (current && r->key == current)
        {
            DeleteDisplayList(r->list);
            if (r->texture != kNoTexture)
            {
                const GLuint id = r->texture;
                glDeleteTextures(1, &id);
            }
        }
        ReleaseMeshLists(r);
        delete r;
    }
    m_records.clear();
    // It may point at a record that was just deleted.
    m_currentRecord = nullptr;
}

void TVisibleObject::DeleteDisplayList(unsigned int list)
{
    if (list != 0 && HasCurrentContext())
        glDeleteLists(list, 1);
}

// Keeps the records, unlike ClearDisplayLists, and sets each list to 0, so the next draw in a
// context builds a new list in its existing record.
void TVisibleObject::DeleteDisplayLists()
{
    const void* current = GetCurrentGLKey();
    for (DisplayListRecord* r : m_records)
    {
        if (r->key == current)
            DeleteDisplayList(r->list);
        r->list = 0;
        ReleaseMeshLists(r);
    }
    ReleaseTextures();
}

int TVisibleObject::FindDisplayListRecord(const void* key) const { return FindRecordOf(m_records, key); }

bool TVisibleObject::SelectDisplayListRecord(const void* key)
{
    // MakeTexture goes along as a callable, so a record's texture can be made here, before a list
    // compiles; DrawTextured makes none during compilation.
    return SelectRecordOf(m_records, m_currentRecord, key, !m_textureSource.empty(), [this] { return MakeTexture(); });
}

unsigned int TVisibleObject::BuildDisplayList(unsigned int oldList)
{
    DeleteDisplayList(oldList);
    // Cleared before the size is known. If GetSize fails, the returned 0 still makes Draw try
    // again, because it also rebuilds when the record's list is 0.
    m_shapeModified = false;
    double a, b, c;
    if (!GetSize(a, b, c))
        return 0;
    const GLuint list = glGenLists(1);
    // OpenGL returns 0 when it can give no list; Draw then draws the shape directly.
    if (list == 0)
        return 0;
    // Tells DrawTextured that its calls are being recorded. It has to drop again after glEndList,
    // or direct drawing would make no texture either.
    m_compiling = true;
    glNewList(list, GL_COMPILE);
    const int kind = GetShapeType();
    switch (m_displayMode)
    {
    case kDisplayWire:
        DrawWire(kind, a, b, c);
        break;
    case kDisplayTextured:
        DrawTextured(kind, a, b, c);
        break;
    default:
        DrawSolid(kind, a, b, c);
        break;
    }
    glEndList();
    m_compiling = false;
    return list;
}

// --- drawing ---------------------------------------------------------------------------------

void TVisibleObject::PassColour(bool colourFlag, bool shadowFlag, float* rgba) const
{
    // The colour flag wins when both are set. A shadow is a fixed grey with alpha 0.7, and a pass
    // with neither flag turns the colour into its mean: 0.9, 0.6, 0.3 gives a grey of 0.6 with the
    // object's own alpha.
    if (colourFlag)
    {
        rgba[0] = m_colour.r;
        rgba[1] = m_colour.g;
        rgba[2] = m_colour.b;
        rgba[3] = m_colour.a;
    }
    else if (shadowFlag)
    {
        rgba[0] = rgba[1] = rgba[2] = kShadowGrey;
        rgba[3] = kShadowAlpha;
    }
    else
    {
        rgba[0] = rgba[1] = rgba[2] = m_colour.r / 3 + m_colour.g / 3 + m_colour.b / 3;
        rgba[3] = m_colour.a;
    }
}

void TVisibleObject::ApplyColour(bool colourFlag, bool shadowFlag)
{
    float rgba[4];
    PassColour(colourFlag, shadowFlag, rgba);
    glColor4fv(rgba);
}

bool TVisibleObject::AddToShapeBatch(bool colourFlag, bool shadowFlag)
{
    ShapeBatch* batch = GetShapeBatch();
    const int kind = GetShapeType();
    // A plain filled box with nothing drawn around it; the rest draws itself.
    if (!batch || (kind != 1 && kind != 2) || m_displayMode == kDisplayWire || m_displayMode == kDisplayTextured ||
        !m_visible || m_colour.a != 1.0f || m_selectionOrder > 0 || m_showTrace || m_showName || m_showCentre ||
        m_showLinearVelocity || m_showAngularVelocity)
        return false;
    double position[3], wxyz[4], a = 0, b = 0, c = 0;
    if (!GetPosition(position) || !GetOrientation(wxyz) || !GetSize(a, b, c))
        return false;
    float rgba[4];
    PassColour(colourFlag, shadowFlag, rgba);
    double ax, ay, az, angle;
    t_quaternion(wxyz).GetAxisAngle(ax, ay, az, angle);
    const BatchPose pose = BatchPose::FromAxisAngle(position, angle * kRadToDeg, ax, ay, az);
    // The same uniform margin scale as in ShapeFrame, so a box keeps its size whether batched or
    // drawn directly: c 2 with margin 0.1 gives 1.05.
    const double k = m_margin > 0 && c > 0 ? (c + m_margin) / c : 1.0;
    // Type 1 is a cube with edge c, so a and b play no part, just as in DrawSolid.
    if (kind == 1)
        batch->AddBox(pose, k, c, c, c, rgba);
    else
        batch->AddBox(pose, k, a, b, c, rgba);
    return true;
}

void TVisibleObject::Draw(int renderMode, bool opaqueStage, const void* context, bool colourFlag,
                          bool shadowFlag)
{
    m_colourPass = colourFlag;
    m_shadowPass = shadowFlag;
    if (m_texturePending)
    {
        if (m_textureId == kNoTexture && !m_textureName.empty())
            SetTexture(m_textureName, m_fastTexture);
        // Dropped after one try, so an image that fails to load is not read again at every draw.
        m_texturePending = false;
    }
    // Has to follow the texture load, which may delete all records and clear m_currentRecord.
    SelectDisplayListRecord(context);
    if (renderMode == GL_RENDER)
    {
        // Opaque and transparent objects are drawn in separate stages: alpha 0.5 returns in the
        // opaque stage, alpha 1 in the other. Picking takes both kinds, whatever the stage.
        if ((m_colour.a == 1.0f) != opaqueStage)
            return;
    }
    else if (renderMode != GL_SELECT)
        return;
    const bool select = renderMode == GL_SELECT;
    // Batched, it needs no list of its own.
    if (!select && AddToShapeBatch(colourFlag, shadowFlag))
        return;
    // A named local, so the pause lasts until Draw returns and covers all the direct GL calls
    // below.
    const ShapeBatchPause drawnDirectly;
    // Mesa's selection mode crashes replaying lists of quadric shapes (spheres,
    // cylinders, ellipsoids): that pass draws the shape itself, and lists are
    // compiled and called only in render mode.
    if (!select && m_currentRecord && GetShapeType() == 7 && GetDrawnMesh())
    {
        // A mesh is drawn each time from its record's shared list (DrawMesh): a
        // list of the object's own would hold a copy of every vertex per object.
        if (m_currentRecord->list != 0 && m_currentRecord->key == GetCurrentGLKey())
        {
            // A list may remain from a time when the object had another shape or no mesh. Left in
            // place, it would be replayed below instead of the mesh.
            DeleteDisplayList(m_currentRecord->list);
            m_currentRecord->list = 0;
        }
        m_shapeModified = false;
    }
    else if (!select && m_currentRecord && (m_shapeModified || m_currentRecord->list == 0))
        m_currentRecord->list = BuildDisplayList(m_currentRecord->list);
    // Tested after the list is built, so a hidden object's list is already up to date when it
    // becomes visible.
    if (!m_visible)
        return;
    ApplyColour(colourFlag, shadowFlag);
    double position[3], wxyz[4], a = 0, b = 0, c = 0;
    if (!GetPosition(position) || !GetOrientation(wxyz) || !GetSize(a, b, c))
        return;
    if (select)
    {
        // The kind's base is added to the id, and PickNameToSolid or PickNameToGeometry takes it
        // off again. A plain object uses its bare id.
        int name = GetPickId();
        if (m_objectKind == VO_KIND_SOLID)
            name += kPickSolidBase;
        else if (m_objectKind == VO_KIND_GEOMETRY)
            name += kPickGeometryBase;
        // glLoadName replaces the top of the name stack, so the caller must have pushed a name
        // already. The copy pushed next is popped at the end of Draw; arrow handles go above it,
        // so a hit on an arrow also carries the object's name.
        glLoadName(static_cast<GLuint>(name));
        glPushName(static_cast<GLuint>(name));
    }
    double ax, ay, az, angle;
    t_quaternion(wxyz).GetAxisAngle(ax, ay, az, angle);
    const int kind = GetShapeType();
    // s sets the reach of the axes and the manipulator and is adjusted below by shape type; the
    // shape itself is drawn from a, b and c.
    double s = std::max(a, std::max(b, c));
    switch (kind)
    {
    case 4:
        s *= 2;
        break;
    case 9:
        s /= 3;
        break;
    case 1:
    case 7:
        s /= 1.25;
        break;
    case 3:
    case 6:
    {
        // The larger of a and b serves for both. A wide, short shape also gets a longer reach: a
        // 0.3, b 0.2 and c 0.4 give m 0.3, and since 0.6 exceeds 0.4, s becomes 0.45.
        const double m = std::max(a, b);
        a = b = m;
        if (2 * m > s)
            s = 1.5 * m;
        break;
    }
    default:
        break;
    }

    glPushMatrix();
    // The trace points and the name's position are world coordinates, so both are drawn before the
    // matrix moves to the object.
    if (!select && !shadowFlag)
    {
        if (m_showTrace)
            DrawTrace();
        if (m_showName)
            DrawName(position[0], position[1], position[2], 0, 0, 0);
    }
    glTranslated(position[0], position[1], position[2]);
    // The arrows and the manipulator come between the translation and the rotation: they sit at
    // the object's position but stay parallel to the world axes.
    if (colourFlag)
    {
        if (m_showLinearVelocity)
            DrawLinearVelocity(renderMode);
        if (m_showAngularVelocity)
            DrawAngularVelocity(renderMode);
    }
    const bool editMode = GetEditMode();
    // Only selection order 1 gets the manipulator. It is drawn in the picking pass as well, so
    // that its handles can be hit.
    if (m_selectionOrder == 1 && editMode && !shadowFlag)
    {
        {
            LightingOff off;
            DrawManipulator(kind == 1 ? s * 2.0 : s * 1.25, static_cast<GLenum>(renderMode),
                            GetManipulationAxis(), true, true, colourFlag);
        }
        // The handles may have left another colour current.
        ApplyColour(colourFlag, shadowFlag);
    }
    glRotated(angle * kRadToDeg, ax, ay, az);
    glPushMatrix();
    glLineWidth(1);
    if (!select)
    {
        if (m_showCentre)
        {
            if (colourFlag)
                glColor3f(m_colour.r, m_colour.g, m_colour.b);
            DrawSolidSphere(kCentreRadius, kCentreSlices, kCentreSlices);
        }
        if (m_selectionOrder > 0 && !shadowFlag)
        {
            // In edit mode the axes shrink to 0.7 of s, well below the manipulator's 1.25 or 2
            // times s, so the two can be told apart.
            const double triad = editMode ? s * 0.7 : s;
            {
                LightingOff off;
                DrawAxisTriad(triad, colourFlag);
                DrawSelectionBox(kind, a, b, c, false);
            }
            ApplyColour(colourFlag, shadowFlag);
        }
    }
    // Picking draws the shape directly and without a texture, since a hit depends only on the area
    // covered. In the other passes, a textured object without its colour is drawn solid, because
    // its list would bring the image in; the rest replay the list, or draw directly when there is
    // none.
    if (select)
    {
        if (m_displayMode == kDisplayWire)
            DrawWire(kind, a, b, c);
        else
            DrawSolid(kind, a, b, c);
    }
    else if (!colourFlag && m_displayMode == kDisplayTextured)
        DrawSolid(kind, a, b, c);
    else if (m_currentRecord && m_currentRecord->list != 0)
        glCallList(m_currentRecord->list);
    else if (m_displayMode == kDisplayWire)
        DrawWire(kind, a, b, c);
    else if (m_displayMode == kDisplayTextured)
        DrawTextured(kind, a, b, c);
    else
        DrawSolid(kind, a, b, c);
    // These match the two pushes above. A return added between them would leave the matrix stack
    // shifted for the objects drawn next.
    glPopMatrix();
    glPopMatrix();
    if (select)
        glPopName();
}

bool TVisibleObject::LiesOutside(const ViewVolume& volume)
{
    const int kind = GetShapeType();
    // True means the object can be skipped, so cases the size bound does not cover answer false:
    // overlays and selection marks may reach beyond the shape, and types outside 1 to 6 are not
    // bounded by this rule.
    if (kind < 1 || kind > 6 || !m_visible || m_selectionOrder > 0 || m_showTrace || m_showName || m_showCentre ||
        m_showLinearVelocity || m_showAngularVelocity)
        return false;
    double position[3], a = 0, b = 0, c = 0;
    if (!GetPosition(position) || !GetSize(a, b, c))
        return false;
    // Twice the sum of the sizes holds every one of these shapes, whether a size
    // is a half or a whole extent, with its margin.
    const double radius = 2.0 * (std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(m_margin));
    // Sizes 1, 2 and 3 with margin 0.1 give a radius of 2 * 6.1 = 12.2.
    return volume.Outside(position, radius);
}

namespace
{
// The frame the three shape drawers share; the caller pushes the matrix.
void ShapeFrame(int kind, double c, double margin, bool centred)
{
    glLineWidth(1);
    // Cylinders and capsules that start at z = 0 move down by half of c, so a length of 2 runs
    // from -1 to 1 around the object's position.
    if ((kind == 3 || kind == 6) && !centred)
        glTranslated(0, 0, -c / 2);
    // All axes grow by the same factor, so c 2 with margin 0.5 scales by 1.25. A c of 0 is left
    // out because it would be the divisor, and type 9 gets no scale here.
    if (margin > 0 && kind != 9 && c > 0)
    {
        const double k = (c + margin) / c;
        glScaled(k, k, k);
    }
}
}

void TVisibleObject::DrawSolid(int kind, double a, double b, double c)
{
    glPushMatrix();
    // The filled capsule is built centred; the other round shapes start at z = 0.
    ShapeFrame(kind, c, m_margin, kind == 6);
    // Type 4 has no case of its own: like any unknown type it takes the default and becomes a
    // sphere sized by c. The wire and textured drawers choose by the same numbers, so a new type
    // needs a case in all three.
    switch (kind)
    {
    case 1:
        DrawSolidCube(c);
        break;
    case 2:
        DrawSolidBox(a, b, c);
        break;
    case 3:
        DrawSolidCylinder(c, a, b, kRoundSlices, kRoundStacks, false);
        break;
    case 5:
        DrawSolidEllipsoid(c, a, b, kRoundSlices, kRoundStacks);
        break;
    case 6:
        DrawSolidCapsule(c, a);
        break;
    case 7:
        DrawConvexShape(true, false);
        break;
    case 8:
        DrawHaltonShape(true, false);
        break;
    case 9:
        DrawCompound(true, false, m_currentRecord);
        break;
    default:
        DrawSolidSphere(c, kRoundSlices, kRoundStacks);
        break;
    }
    glPopMatrix();
}

void TVisibleObject::DrawWire(int kind, double a, double b, double c)
{
    glPushMatrix();
    ShapeFrame(kind, c, m_margin, false);
    // Unlit lines show the current colour as it is, without shading by normals.
    glDisable(GL_LIGHTING);
    switch (kind)
    {
    case 1:
        DrawWireCube(c);
        break;
    case 2:
        DrawWireBox(a, b, c);
        break;
    case 3:
        DrawWireCylinder(c, a, b, kRoundSlices, kRoundStacks, false);
        break;
    case 5:
        DrawWireEllipsoid(c, a, b, kRoundSlices, kRoundStacks);
        break;
    case 6:
        DrawWireCapsule(c, a, kRoundSlices, kRoundStacks);
        break;
    case 7:
        DrawConvexShape(false, false);
        break;
    case 8:
        DrawHaltonShape(false, false);
        break;
    case 9:
        DrawCompound(false, false, m_currentRecord);
        break;
    default:
        DrawWireSphere(c, kRoundSlices, kRoundStacks);
        break;
    }
    glEnable(GL_LIGHTING);
    glPopMatrix();
}

void TVisibleObject::DrawTextured(int kind, double a, double b, double c)
{
    if (!m_currentRecord)
        return;
    // A texture is not made while a list compiles: its upload would only be recorded.
    if (m_currentRecord->texture == kNoTexture && !m_compiling)
        m_currentRecord->texture = MakeTexture();
    // Also reached while a list compiles for a record without a texture; the list then holds the
    // solid shape.
    if (m_currentRecord->texture == kNoTexture)
    {
        DrawSolid(kind, a, b, c);
        return;
    }
    // With m_useTextureScale on, the largest size counts but at least 1: sizes 0.5, 3 and 2 give
    // 3. The stored m_textureScale applies only with the flag off. Cubes and boxes alone take this
    // value.
    const double t =
        m_useTextureScale ? std::max(1.0, std::max(a, std::max(b, c))) : m_textureScale;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_currentRecord->texture);
    glPushMatrix();
    ShapeFrame(kind, c, m_margin, false);
    switch (kind)
    {
    case 1:
        DrawTexturedCube(c, t);
        break;
    case 2:
        DrawTexturedBox(a, b, c, t);
        break;
    case 3:
        DrawTexturedCylinder(c, a, b, kRoundSlices, kRoundStacks, false);
        break;
    case 5:
        DrawTexturedEllipsoid(c, a, b, kRoundSlices, kRoundStacks);
        break;
    case 6:
        DrawTexturedCapsule(c, a, kRoundSlices, kRoundStacks, false);
        break;
    case 7:
        DrawConvexShape(true, true);
        break;
    case 8:
        DrawHaltonShape(true, true);
        break;
    case 9:
        DrawCompound(true, true, m_currentRecord);
        break;
    default:
        DrawTexturedSphere(c, kRoundSlices, kRoundStacks);
        break;
    }
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
}

void TVisibleObject::DrawPolyhedron(int n, bool filled, bool textured)
{
    // The convex tables below are read by n, so an index outside 0 to 98 draws nothing.
    if (n < 0 || n > kLastPolyhedron)
        return;
    const bool bind = filled && textured && m_currentRecord && m_currentRecord->texture != kNoTexture;
    if (bind)
    {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, m_currentRecord->texture);
        glLineWidth(1);
    }
    // The polygon mode is saved and put back, since GL_LINE would otherwise turn the filled shapes
    // drawn later into outlines.
    glPushAttrib(GL_POLYGON_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, filled ? GL_FILL : GL_LINE);
    DrawConvexFaces(GetConvexPlanes(n), GetConvexPlaneCount(n), GetConvexPoints(n),
                    GetConvexPointCount(n), GetConvexPolygons(n));
    glPopAttrib();
    if (bind)
        glDisable(GL_TEXTURE_2D);
}

void TVisibleObject::DrawSizeBox(bool filled)
{
    double a, b, c;
    if (!GetSize(a, b, c))
        return;
    if (filled)
    {
        DrawSolidBox(a, b, c);
        return;
    }
    LightingOff off;
    DrawWireBox(a, b, c);
}

// DrawSolid, DrawWire and DrawTextured call these for types 8, 7 and 9. The base has no such shape
// and draws nothing, so a class that reports one of these types overrides the matching method.
void TVisibleObject::DrawHaltonShape(bool /*filled*/, bool /*textured*/) {}
void TVisibleObject::DrawConvexShape(bool /*filled*/, bool /*textured*/) {}
void TVisibleObject::DrawCompound(bool /*filled*/, bool /*textured*/, DisplayListRecord* /*record*/) {}

void TVisibleObject::DrawMesh(shape3D* mesh, bool filled, bool textured)
{
    // Only a shapeVP has faces to draw; the cast gives null for another class and for a null mesh
    // alike.
    shapeVP* faces = dynamic_cast<shapeVP*>(mesh);
    if (!faces || !m_currentRecord)
        return;
    const bool bind = filled && textured && m_currentRecord->texture != kNoTexture && !m_shadowPass;
    if (bind)
    {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, m_currentRecord->texture);
        glLineWidth(1);
    }
    // Wire, filled and textured faces are drawn with styles 0, 2 and 6. Each has its own hold in
    // the record, at 0, 1 and 2, because a list recorded in one style cannot serve another.
    const int style = !filled ? 0 : (textured ? 6 : 2);
    glPushMatrix();
    // A compound's member draws with the compound's record, whose holds are not its own.
    unsigned int list = 0;
    if (std::find(m_records.begin(), m_records.end(), m_currentRecord) != m_records.end())
    {
        GLMeshListHold& hold = m_currentRecord->mesh[!filled ? 0 : (textured ? 2 : 1)];
        // The list is asked for by context, mesh revision and style, so a mesh with a new revision
        // does not replay old faces. The callable draws the faces for a list that has still to be
        // made.
        list = HoldSharedMeshList(m_currentRecord->key, faces->get_revision(), style, &hold,
                                  [&] { faces->draw_faces(style, !filled); });
    }
    // The list stays 0 when the record belongs to another object or no shared list was given; the
    // faces are then drawn directly.
    if (list != 0)
        glCallList(list);
    else
        faces->draw_faces(style, !filled);
    glPopMatrix();
    if (bind)
        glDisable(GL_TEXTURE_2D);
}

shape3D* TVisibleObject::GetDrawnMesh() const { return nullptr; }

void TVisibleObject::DrawName(double, double, double, double, double, double) {}

bool TVisibleObject::GetTracePoint(int index, double* xyz)
{
    // Zeroed first because DrawTrace and PublishDrawnTrace do not test the result: an index
    // without a frame gives the origin and not stale values.
    xyz[0] = xyz[1] = xyz[2] = 0;
    t_state_trajectory* t = GetTrajectory();
    if (!t || index < 0 || index >= t->GetFrameCount())
        return false;
    xyz[0] = t->GetX(index);
    xyz[1] = t->GetY(index);
    xyz[2] = t->GetZ(index);
    return true;
}

// First half of handing the trace to a paint: this brings the published points up to the
// trajectory, and TakeDrawnTrace then brings the drawn copy up to them. Neither takes a lock, so
// the caller has to keep the two calls apart.
void TVisibleObject::PublishDrawnTrace(bool whole)
{
    DrawnTrace& p = m_publishedTrace;
    t_state_trajectory* t = m_showTrace ? GetTrajectory() : nullptr;
    // With the trace off or no trajectory the count is 0, and the test below drops the points
    // published earlier.
    const size_t count = t ? static_cast<size_t>(std::max(0, t->GetFrameCount())) : 0;
    // A cleared or rewound trajectory begins the points anew; recorded frames are
    // never rewritten during a run, so otherwise only the new ones are copied.
    if (whole || p.points.size() > 3 * count)
    {
        // The restart count tells TakeDrawnTrace that the points do not continue the old ones.
        // Length alone cannot show this once the new points have outgrown the old.
        if (!p.points.empty() || whole)
            ++p.restarts;
        p.points.clear();
    }
    double xyz[3];
    // Each frame takes three doubles, so with 30 values stored the copying goes on at frame 10.
    for (size_t i = p.points.size() / 3; i < count; ++i)
    {
        GetTracePoint(static_cast<int>(i), xyz);
        p.points.insert(p.points.end(), xyz, xyz + 3);
    }
    p.stepFrame = t ? TraceStepFrame() : 0;
}

void TVisibleObject::TakeDrawnTrace()
{
    const DrawnTrace& p = m_publishedTrace;
    DrawnTrace& d = m_drawnTrace;
    // With equal restart counts the drawn points are the beginning of the published ones, so only
    // the tail is added: with 30 values held and 36 published, 6 are copied. Otherwise the whole
    // trace is taken anew.
    if (d.restarts != p.restarts || d.points.size() > p.points.size())
        d.points.assign(p.points.begin(), p.points.end());
    else
        d.points.insert(d.points.end(), p.points.begin() + static_cast<std::ptrdiff_t>(d.points.size()),
                        p.points.end());
    d.restarts = p.restarts;
    d.stepFrame = p.stepFrame;
}

void TVisibleObject::DrawTrace()
{
    // A paint draws the trace from its copy; other callers from the trajectory.
    const bool copy = DrawnCopyScope::Active();
    t_state_trajectory* t = copy ? nullptr : GetTrajectory();
    const int frames = copy ? static_cast<int>(m_drawnTrace.points.size() / 3) : (t ? t->GetFrameCount() : 0);
    const int stepFrame = copy ? m_drawnTrace.stepFrame : m_stepFrame;
    if (frames <= 2 || stepFrame <= 2)
        return;
    auto point = [&](int i, double* p) {
        if (!copy)
        {
            GetTracePoint(i, p);
            return;
        }
        // An index outside the copy gives the origin, as GetTracePoint does, and does not read
        // past the vector.
        p[0] = p[1] = p[2] = 0;
        if (i >= 0 && i < frames)
            std::copy_n(&m_drawnTrace.points[static_cast<size_t>(i) * 3], 3, p);
    };
    // The step frame counts from 1 and indices from 0. At step 500 with a length of 100, last is
    // 499, start is 399 and count is 101. A length of 0 or less begins at the first frame.
    const int last = stepFrame - 1;
    const bool limited = m_trajectoryLength > 0;
    const int start = limited ? std::max(0, last - m_trajectoryLength) : 0;
    const int count = last - start + 1;
    if (count <= 2)
        return;
    // The older half fades in. A count of 101 gives 50 points whose brightness climbs from 0.50 to
    // 0.99; a count of 300 gives 150, which is cut to 99. A fade of a single point is dropped.
    int fade = count / 2;
    if (fade < 2)
        fade = 0;
    if (fade > kMaxTraceFade)
        fade = kMaxTraceFade;
    LightingOff off;
    glPushMatrix();
    glLineWidth(2);
    glBegin(GL_LINE_STRIP);
    double p[3];
    int i = start;
    // Only a trace with a length limit fades; an unlimited one has a single colour.
    if (limited && fade > 0)
    {
        for (int k = 0; k < fade; ++k, ++i)
        {
            if (m_colourPass)
            {
                const float l = (100 - fade + k) / 100.0f;
                glColor3f(m_colour.r * l, m_colour.g * l, m_colour.b * l);
            }
            point(i, p);
            glVertex3dv(p);
        }
    }
    if (m_colourPass)
        glColor3f(m_colour.r, m_colour.g, m_colour.b);
    // i goes on from the last faded point, so the strip continues without a gap or a repeated
    // vertex.
    for (; i <= last; ++i)
    {
        point(i, p);
        glVertex3dv(p);
    }
    glEnd();
    glLineWidth(1);
    glPopMatrix();
}

namespace
{
void DrawVelocityArrow(const double* v, double divider, int renderMode, GLuint handle,
                       bool highlighted, bool colourPass, const ColorRGBA& colour)
{
    // A divider of 0 or less counts as 1 and leaves the velocity unscaled; a component of 10 with
    // divider 5 gives an arrow component of 2.
    const double d = divider > 0 ? divider : 1.0;
    // The handle lies above the object's name on the stack, so a hit tells the arrow from the
    // shape. The pop at the end has to stand under the same condition.
    if (renderMode == GL_SELECT)
        glPushName(handle);
    if (colourPass)
    {
        if (highlighted)
            glColor3f(1, 1, 0);
        else
            glColor3f(colour.r, colour.g, colour.b);
    }
    {
        LightingOff off;
        DrawArrow(v[0] / d, v[1] / d, v[2] / d, true, true, 1);
    }
    if (renderMode == GL_SELECT)
        glPopName();
}
}

void TVisibleObject::DrawLinearVelocity(int renderMode)
{
    double v[3];
    if (!GetLinearVelocity(v))
        return;
    // In edit mode the manipulation axis 6 highlights this arrow, and 7 highlights the one for
    // angular velocity.
    DrawVelocityArrow(v, GetAppSettings().visLinVelocityDiv, renderMode, kPickLinearVelocityHandle,
                      GetEditMode() && GetManipulationAxis() == 6, m_colourPass, m_colour);
}

void TVisibleObject::DrawAngularVelocity(int renderMode)
{
    double v[3];
    if (!GetAngularVelocity(v))
        return;
    DrawVelocityArrow(v, GetAppSettings().visAngVelocityDiv, renderMode, kPickAngularVelocityHandle,
                      GetEditMode() && GetManipulationAxis() == 7, m_colourPass, m_colour);
}

void TVisibleObject::DrawBox(double x, double y, double z, bool stipple)
{
    ApplyColour(m_colourPass, m_shadowPass);
    LightingOff off;
    if (stipple)
    {
        glLineStipple(1, 0x0C0F);
        glEnable(GL_LINE_STIPPLE);
    }
    DrawWireBox(x, y, z);
    if (stipple)
        glDisable(GL_LINE_STIPPLE);
}

void TVisibleObject::DrawSelectionBox(int kind, double a, double b, double c, bool stipple)
{
    // The axes drawn just before may have left another colour current.
    ApplyColour(m_colourPass, m_shadowPass);
    LightingOff off;
    switch (kind)
    {
    case 1:
    case 2:
        // Types 1 and 2 already give whole edges, so they only grow a little: an edge of 2 becomes
        // 2.2 here and 2.31 after the last factor.
        a *= 1.1;
        b *= 1.1;
        c *= 1.1;
        break;
    case 3:
        a *= 2;
        b *= 2;
        break;
    case 4:
    case 5:
        // These sizes are measured from the centre, so they are doubled to span the whole shape.
        a *= 2;
        b *= 2;
        c *= 2;
        break;
    case 6:
        // Length first, while a is still the radius: the two caps add 2 * a. With a and b 0.5 and
        // c 2 the box becomes 1 by 1 by 3, before the last factor.
        c += 2 * a;
        a *= 2;
        b *= 2;
        break;
    default:
        break;
    }
    // The extra 5 percent keeps the lines off the surface, where they would compete with it in the
    // depth test.
    DrawBox(1.05 * a, 1.05 * b, 1.05 * c, stipple);
}
