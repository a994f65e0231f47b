#include "GLCanvas/dvVisibleObject.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <wx/filename.h>

#include "dyna_system/dyna_world.h"
#include "objects/dvFileUtil.h"
#include "objects/dvNodeIO.h"
#include "platform/xml_node.h"

namespace
{
const char* const kColourKeys[4] = {"VO_COLOR[0]", "VO_COLOR[1]", "VO_COLOR[2]", "VO_COLOR[3]"};
constexpr int kDisplayWire = 0;
constexpr int kDisplaySolid = 1;
constexpr int kDisplayTextured = 2;

// The random colours are seeded once per run from the clock.
std::once_flag g_seedOnce;
std::mutex g_randMutex;

int NextRandom()
{
    std::call_once(g_seedOnce, [] { std::srand(static_cast<unsigned>(std::time(nullptr))); });
    std::lock_guard<std::mutex> lock(g_randMutex);
    return std::rand();
}
}

TVisibleObject::TVisibleObject() : m_records(), m_currentRecord(nullptr)
{
    ResetDisplay();
    SetRandomColour();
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
    m_texturePending = false;
    m_objectKind = VO_KIND_PLAIN;
    FromFile(node);
    m_colourPass = true;
    m_shadowPass = false;
}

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
        // The source's texture is loaded again with the GL side (SetTexture).
    }
    m_colourPass = true;
    m_shadowPass = false;
}

TVisibleObject::~TVisibleObject() { ClearDisplayLists(); }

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
    if (m_records.empty())
        m_currentRecord = nullptr;
}

void TVisibleObject::SetColour(const wxColour& c)
{
    m_colour.r = c.Red() / 255.0f;
    m_colour.g = c.Green() / 255.0f;
    m_colour.b = c.Blue() / 255.0f;
    m_shapeModified = true;
}

void TVisibleObject::SetColourArray(const float* colour, int count)
{
    if (!colour)
        return;
    float* dst = &m_colour.r;
    for (int i = 0; i < count && i < 4; ++i)
        dst[i] = colour[i];
    m_shapeModified = true;
}

wxColour TVisibleObject::GetColour() const
{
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
void TVisibleObject::SetSelectionOrder(int order) { m_selectionOrder = order; }
int TVisibleObject::GetSelectionOrder() const { return m_selectionOrder; }
void TVisibleObject::SetMarked(bool marked) { m_marked = marked; }
bool TVisibleObject::IsMarked() const { return m_marked; }
int TVisibleObject::GetDisplayMode() const { return m_displayMode; }

void TVisibleObject::SetDisplayMode(int mode)
{
    if (mode == kDisplayTextured && !HasTexture())
        mode = kDisplaySolid;
    m_displayMode = mode;
    m_shapeModified = true;
}

void TVisibleObject::SetTreeSelected(bool selected) { m_treeSelected = selected; }
bool TVisibleObject::IsTreeSelected() const { return m_treeSelected; }
void TVisibleObject::SetIndex(int index) { m_index = index; }
int TVisibleObject::GetIndex() const { return m_index; }

void TVisibleObject::Draw(int /*renderMode*/, bool /*opaqueStage*/, const void* /*context*/,
                          bool colourFlag, bool shadowFlag)
{
    m_colourPass = colourFlag;
    m_shadowPass = shadowFlag;
}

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

bool TVisibleObject::ToFile(XmlNode node, bool /*snapshot*/)
{
    if (!node)
        return false;
    const wxString modelFolder = dynamic_world::GetModelFolder();
    if (!modelFolder.empty() && !m_textureSource.empty())
    {
        wxFileName source(m_textureSource);
        source.MakeAbsolute();
        if (source.FileExists())
            CopyIntoFolder(source.GetFullPath(), modelFolder);
    }
    WriteTextAttr(node, "V0_NAME", GetStoredName());
    const float* c = &m_colour.r;
    for (int i = 0; i < 4; ++i)
        WriteDoubleAttr(node, kColourKeys[i], c[i]);
    WriteBoolAttr(node, "VO_VISIBLE", m_visible);
    WriteBoolAttr(node, "VO_FORCE", m_showForce);
    WriteBoolAttr(node, "VO_CG", m_showCentre);
    WriteBoolAttr(node, "VO_TRACE", m_showTrace);
    WriteBoolAttr(node, "VO_SHOW_NAME", m_showName);
    WriteBoolAttr(node, "VO_LIN_VELOCITY", m_showLinearVelocity);
    WriteBoolAttr(node, "VO_ANG_VELOCITY", m_showAngularVelocity);
    WriteBoolAttr(node, "VO_LINE", m_line);
    WriteIntAttr(node, "VO_MODE", m_displayMode);
    WriteTextAttr(node, "VO_TEXTURE_NAME", m_textureName);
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
    m_voName = ReadTextAttr(node, "V0_NAME");
    float* c = &m_colour.r;
    for (int i = 0; i < 4; ++i)
        c[i] = static_cast<float>(ReadDoubleAttr(node, kColourKeys[i], c[i]));
    m_visible = ReadBoolAttr(node, "VO_VISIBLE", true);
    m_showForce = ReadBoolAttr(node, "VO_FORCE", false);
    m_showCentre = ReadBoolAttr(node, "VO_CG", false);
    m_showTrace = ReadBoolAttr(node, "VO_TRACE", false);
    m_showName = ReadBoolAttr(node, "VO_SHOW_NAME", false);
    m_showLinearVelocity = ReadBoolAttr(node, "VO_LIN_VELOCITY", false);
    m_showAngularVelocity = ReadBoolAttr(node, "VO_ANG_VELOCITY", false);
    m_line = ReadBoolAttr(node, "VO_LINE", true);
    m_displayMode = ReadIntAttr(node, "VO_MODE", m_displayMode);
    m_textureName = ReadTextAttr(node, "VO_TEXTURE_NAME");
    m_localTexture = ReadBoolAttr(node, "VO_LOCAL_TEXTURE", false);
    m_fastTexture = ReadBoolAttr(node, "VO_FAST_TEXTURE", false);
    m_rotateTexture = ReadBoolAttr(node, "VO_ROTATE_TEXTURE", false);
    m_textureScale = ReadDoubleAttr(node, "TEXTURE_SCALE", m_textureScale);
    m_useTextureScale = ReadBoolAttr(node, "USE_TEXTURE_SCALE", m_useTextureScale);
    m_margin = ReadDoubleAttr(node, "MARGIN", kFileDefaultMargin);
    m_trajectoryLength = ReadIntAttr(node, "TRAJECTORY_LENGTH", -1);
    if (!m_textureName.empty())
    {
        // A copy in the model folder wins; the texture folders come with the views.
        const wxString modelFolder = dynamic_world::GetModelFolder();
        if (!modelFolder.empty())
        {
            const wxFileName inModel(modelFolder, wxFileName(m_textureName).GetFullName());
            if (inModel.FileExists())
                m_textureName = inModel.GetFullPath();
        }
        m_texturePending = true;
    }
    return true;
}

bool TVisibleObject::HasTexture() const { return m_textureId != kNoTexture; }
double TVisibleObject::GetTextureScale() const { return m_textureScale; }

void TVisibleObject::SetTextureScale(double scale)
{
    if (scale >= 1.0)
        m_textureScale = scale;
    m_shapeModified = true;
}

bool TVisibleObject::GetFastTexture() const { return m_fastTexture; }
void TVisibleObject::SetFastTexture(bool on) { m_fastTexture = on; }
bool TVisibleObject::GetRotateTexture() const { return m_rotateTexture; }
void TVisibleObject::SetRotateTexture(bool on) { m_rotateTexture = on; }
bool TVisibleObject::GetUseTextureScale() const { return m_useTextureScale; }
void TVisibleObject::SetUseTextureScale(bool on) { m_useTextureScale = on; }
void TVisibleObject::SetTextureId(unsigned int id) { m_textureId = id; }
void TVisibleObject::SetModified() { m_shapeModified = true; }

t_state_trajectory* TVisibleObject::GetTrajectory() { return nullptr; }
bool TVisibleObject::GetPosition(double* /*xyz*/) { return false; }
bool TVisibleObject::GetLinearVelocity(double* /*v*/) { return false; }
bool TVisibleObject::GetAngularVelocity(double* /*v*/) { return false; }
bool TVisibleObject::GetOrientation(double* /*wxyz*/) { return false; }
int TVisibleObject::GetPickId() const { return -1; }
bool TVisibleObject::GetSize(double& /*a*/, double& /*b*/, double& /*c*/) { return false; }
int TVisibleObject::GetShapeType() const { return 0; }

void TVisibleObject::DrawTextured(int kind, double /*a*/, double /*b*/, double /*c*/)
{
    if (kind == 9)
        DrawCompound(true, true, m_currentRecord);
}

void TVisibleObject::DrawSolid(int kind, double /*a*/, double /*b*/, double /*c*/)
{
    if (kind == 9)
        DrawCompound(true, false, m_currentRecord);
}

void TVisibleObject::DrawWire(int kind, double /*a*/, double /*b*/, double /*c*/)
{
    if (kind == 9)
        DrawCompound(false, false, m_currentRecord);
}

void TVisibleObject::SetMargin(double margin)
{
    if (margin >= 0.0)
        m_margin = margin;
}

double TVisibleObject::GetMargin() const { return m_margin; }
void TVisibleObject::SetCollide(bool /*collide*/) {}

void TVisibleObject::SetRandomColour()
{
    float r = (NextRandom() % 100) / 100.0f;
    float g = (NextRandom() % 100) / 100.0f;
    float b = (NextRandom() % 100) / 100.0f;
    const float length = std::sqrt(r * r + g * g + b * b);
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

void TVisibleObject::SetDisplayListRecord(DisplayListRecord* record) { m_currentRecord = record; }

void TVisibleObject::ReleaseDisplayLists() { ClearDisplayLists(); }

void TVisibleObject::ClearDisplayLists()
{
    // GL lists and textures are released by the views' drawing code; the records are ours.
    for (DisplayListRecord* r : m_records)
        delete r;
    m_records.clear();
    m_currentRecord = nullptr;
}

void TVisibleObject::DrawCompound(bool /*filled*/, bool /*textured*/, DisplayListRecord* /*record*/) {}

void TVisibleObject::DrawName(double, double, double, double, double, double) {}

void TVisibleObject::DrawBox(double, double, double, bool) {}

wxString TVisibleObject::GetStoredName() const { return wxString(); }
