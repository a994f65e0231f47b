// TVisibleObject: the drawing side of every model object shown in a 3D view
// (solids, kinematic geometries, named frames, constraints): name, colour,
// visibility and display flags, texture, per-context display lists and the
// display part of the selection state. Drawable classes combine it with their
// physical side by multiple inheritance (TVisibleSolid from TSolid and
// TVisibleObject) or refer to it (TVisibleGeometry, TVisibleCoord).
//
// The physical side answers pose, size, kind, id and trajectory through the
// hooks below; the base answers neutrally. Hooks shared with TGeometry have the
// same signature, so one override in a drawable class serves both bases.
// The display attributes (V0_NAME with a zero, VO_COLOR[0..3], VO_*) are written
// after the physical keys of the object's node.
#pragma once

#include <vector>

#include <wx/colour.h>
#include <wx/string.h>

#include "platform/xml_node.h"

class t_state_trajectory;

// The value that stands for "no texture" in every texture id.
constexpr unsigned int kNoTexture = 1281;

// One set of GL resources per GL context the object was drawn in.
struct DisplayListRecord
{
    unsigned int list = 0;  // 0: none
    unsigned int texture = kNoTexture;
    const void* key = nullptr;  // the view's GL context
};

struct ColorRGBA
{
    float r, g, b, a;
};

// Drawn object kinds.
enum
{
    VO_KIND_PLAIN = 0,
    VO_KIND_GEOMETRY = 1,
    VO_KIND_SOLID = 2,
    VO_KIND_COORD = 3,
    VO_KIND_CONSTRAINT = 4
};

class TVisibleObject
{
public:
    static constexpr double kFileDefaultMargin = 0.001;  // MARGIN missing in a node

    TVisibleObject();
    explicit TVisibleObject(XmlNode node);
    // Copies visibility, mode, display flags and colour of the source.
    explicit TVisibleObject(const TVisibleObject* source);
    TVisibleObject(const TVisibleObject&) = delete;
    TVisibleObject& operator=(const TVisibleObject&) = delete;

    virtual ~TVisibleObject();
    virtual void SetColour(const wxColour& c);
    // Copies the first count components (at most four, alpha last).
    virtual void SetColourArray(const float* colour, int count);
    virtual wxColour GetColour() const;
    virtual bool IsTransparent() const;
    virtual void SetAlpha(float alpha);
    virtual bool IsVisible() const;
    virtual void SetVisible(bool visible);
    virtual void SetSelectionOrder(int order);
    virtual int GetSelectionOrder() const;
    virtual void SetMarked(bool marked);
    virtual bool IsMarked() const;
    virtual int GetDisplayMode() const;
    virtual void SetDisplayMode(int mode);
    virtual void SetTreeSelected(bool selected);
    virtual bool IsTreeSelected() const;
    virtual void SetIndex(int index);
    virtual int GetIndex() const;
    // One drawing pass of a view; GL drawing comes with the 3D views.
    virtual void Draw(int renderMode, bool opaqueStage, const void* context, bool colourFlag,
                      bool shadowFlag);
    virtual wxString GetName() const;
    virtual void SetName(const wxString& name);
    virtual int GetObjectKind() const;
    virtual bool GetShowLinearVelocity() const;
    virtual void SetShowLinearVelocity(bool on);
    virtual bool GetShowAngularVelocity() const;
    virtual void SetShowAngularVelocity(bool on);
    virtual bool GetShowTrace() const;
    virtual void SetShowTrace(bool on);
    virtual void SetLine(bool on);
    virtual bool GetLine() const;
    // Appends the display attributes to the node; false for a null node.
    virtual bool ToFile(XmlNode node, bool snapshot);
    virtual bool HasTexture() const;
    virtual double GetTextureScale() const;
    virtual void SetTextureScale(double scale);
    virtual bool GetFastTexture() const;
    virtual void SetFastTexture(bool on);
    virtual bool GetRotateTexture() const;
    virtual void SetRotateTexture(bool on);
    virtual bool GetUseTextureScale() const;
    virtual void SetUseTextureScale(bool on);
    virtual void SetTextureId(unsigned int id);
    // The display list is to be compiled again.
    virtual void SetModified();
    // Hooks answered by the physical side.
    virtual t_state_trajectory* GetTrajectory();
    virtual bool GetPosition(double* xyz);
    virtual bool GetLinearVelocity(double* v);
    virtual bool GetAngularVelocity(double* v);
    virtual bool GetOrientation(double* wxyz);
    virtual int GetPickId() const;
    virtual bool GetSize(double& a, double& b, double& c);
    virtual int GetShapeType() const;
    virtual void DrawTextured(int kind, double a, double b, double c);
    virtual void DrawSolid(int kind, double a, double b, double c);
    virtual void DrawWire(int kind, double a, double b, double c);
    virtual void SetMargin(double margin);  // values below 0 ignored
    virtual double GetMargin() const;
    virtual void SetCollide(bool collide);
    virtual void SetRandomColour();
    virtual void SetTrajectoryLength(int length);
    virtual int GetTrajectoryLength() const;
    virtual bool GoToFrame(double time, int frame);
    virtual int SetPoseAtWXYZ(double time, int frame, const double* position, const double* wxyz);
    virtual int Step(double time, int frame);
    virtual void SetDisplayListRecord(DisplayListRecord* record);
    virtual void ReleaseDisplayLists();
    virtual void ClearDisplayLists();
    virtual void ResetDisplay();
    virtual void DrawCompound(bool filled, bool textured, DisplayListRecord* record);
    virtual void DrawName(double x, double y, double z, double ex, double ey, double ez);
    virtual void DrawBox(double x, double y, double z, bool stipple);
    // The name written under V0_NAME.
    virtual wxString GetStoredName() const;
    // Reads the display attributes; false for a null node.
    virtual bool FromFile(XmlNode node);

    // --- plain accessors ---
    const float* GetColourArray() const { return &m_colour.r; }
    bool IsDisplayModified() const { return m_shapeModified; }
    bool GetShowForce() const { return m_showForce; }
    void SetShowForce(bool on) { m_showForce = on; }
    bool GetShowCentre() const { return m_showCentre; }
    void SetShowCentre(bool on) { m_showCentre = on; }
    bool GetShowName() const { return m_showName; }
    void SetShowName(bool on) { m_showName = on; }
    bool GetLocalTexture() const { return m_localTexture; }
    void SetLocalTexture(bool on) { m_localTexture = on; }
    wxString GetTextureName() const { return m_textureName; }
    void SetTextureName(const wxString& name) { m_textureName = name; }
    wxString GetTextureSource() const { return m_textureSource; }
    void SetTextureSource(const wxString& path) { m_textureSource = path; }
    unsigned int GetTextureId() const { return m_textureId; }
    double GetStepTime() const { return m_stepTime; }
    int GetStepFrame() const { return m_stepFrame; }
    DisplayListRecord* GetDisplayListRecord() const { return m_currentRecord; }

protected:
    void StoreStep(double time, int frame)
    {
        m_stepTime = time;
        m_stepFrame = frame;
    }

    ColorRGBA m_colour;
    bool m_visible;
    bool m_marked;
    int m_displayMode;
    int m_selectionOrder;
    bool m_showForce;
    bool m_showCentre;
    bool m_showTrace;
    bool m_showName;
    bool m_showLinearVelocity;
    bool m_showAngularVelocity;
    bool m_line;
    bool m_treeSelected;
    wxString m_voName;
    int m_index;
    int m_objectKind;
    wxString m_textureName;
    unsigned int m_textureId;
    bool m_fastTexture;
    double m_textureScale;
    bool m_localTexture;
    bool m_rotateTexture;
    bool m_texturePending;
    bool m_useTextureScale;
    bool m_shapeModified;
    double m_margin;
    int m_trajectoryLength;
    double m_stepTime;
    int m_stepFrame;
    std::vector<DisplayListRecord*> m_records;
    DisplayListRecord* m_currentRecord;
    wxString m_textureSource;
    bool m_colourPass;
    bool m_shadowPass;
};
