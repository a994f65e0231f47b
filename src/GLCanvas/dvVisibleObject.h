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
//
// GL resources live per view context (DisplayListRecord); every drawing call
// runs on the GUI thread with that view's context current and reads the
// display pose, the copy the simulation thread takes after every step.
#pragma once

// The grey of the shadows drawn on the ground.
constexpr float kShadowGrey = 0.23f;

class ViewVolume;

#include <cstdint>
#include <vector>

#include <wx/colour.h>
#include <wx/string.h>

#include "GLCanvas/gl_shape_lists.h"
#include "platform/xml_node.h"

class t_state_trajectory;
class shape3D;

// The value that stands for "no texture" in every texture id.
constexpr unsigned int kNoTexture = 1281;

// One set of GL resources per GL context the object was drawn in.
struct DisplayListRecord
{
    unsigned int list = 0;  // 0: none
    unsigned int texture = kNoTexture;
    const void* key = nullptr;  // the view's GL context
    // The mesh's shared lists held, one per drawing style (wire, filled, textured).
    GLMeshListHold mesh[3];
};

// The index of the record of view context `key`; -1 when there is none or no key.
inline int FindRecordOf(const std::vector<DisplayListRecord*>& records, const void* key)
{
    if (!key)
        return -1;
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i]->key == key)
            return static_cast<int>(i);
    return -1;
}

// Makes the record of view context `key` the current one, made and kept in `records` on
// the first draw there; a textured object's record gets its texture from makeTexture()
// until it has one. False (current kept) without a key.
template <class MakeTexture>
bool SelectRecordOf(std::vector<DisplayListRecord*>& records, DisplayListRecord*& current, const void* key,
                    bool textured, MakeTexture makeTexture)
{
    if (!key)
        return false;
    const int i = FindRecordOf(records, key);
    if (i >= 0)
        current = records[static_cast<size_t>(i)];
    else
    {
        current = new DisplayListRecord;
        current->key = key;
        records.push_back(current);
    }
    if (textured && current->texture == kNoTexture)
        current->texture = makeTexture();
    return true;
}

struct ColorRGBA
{
    float r, g, b, a;
    // Each component x 255, truncated; the alpha is not given out.
    void ToBytes(unsigned char& red, unsigned char& green, unsigned char& blue) const
    {
        red = static_cast<unsigned char>(r * 255);
        green = static_cast<unsigned char>(g * 255);
        blue = static_cast<unsigned char>(b * 255);
    }
};

// GL pick names: how a GL selection hit names the object drawn. Frames are
// named 100 x owner id + frame id inside their range while that fits (owner ids
// 0 to 9, frame ids 0 to 99); any other frame takes a name of the wide ranges
// (1000 x owner id + frame id), so that frames of every owner stay pickable.
constexpr int kPickGeometryBase = 1000;
constexpr int kPickSolidBase = 10000;
constexpr int kPickSolidFrameBase = 20000;
constexpr int kPickGeometryFrameBase = 30000;
constexpr int kPickConstraintBase = 40000;
constexpr int kPickRangeSize = 1000;
constexpr int kPickWideSolidFrameBase = 100000000;
constexpr int kPickWideGeometryFrameBase = 200000000;
constexpr int kPickWideOwnerLimit = 100000;  // owner ids below this
constexpr int kPickWideFrameLimit = 1000;    // frame ids below this
constexpr int kPickLinearVelocityHandle = 8;
constexpr int kPickAngularVelocityHandle = 9;

// name - base when base <= name < base + 1000, else -1.
int PickNameOffset(int name, int base);
int PickNameToGeometry(int name);
int PickNameToSolid(int name);
int PickNameToConstraint(int name);
// The frame id, with the owner id in `owner`; -1 (owner untouched) outside the frame ranges.
int PickNameToSolidFrame(int name, int& owner);
int PickNameToGeometryFrame(int name, int& owner);
// The name of frame `frameId` of owner `ownerId`; -1 when no range holds it.
int MakeFramePickName(bool onSolid, int ownerId, int frameId);
// Frames (IK nodes among them) and joint symbols: drawn marks, not surfaces.
bool IsMarkerPickName(int name);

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
    // Advances whenever any object's selection order changes (process-wide), so that
    // a cache of the selection can tell it is still whole.
    static std::uint64_t GetSelectionClock();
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
    // True when a plain shape (cube to capsule) drawn without a selection, trace,
    // name, centre or velocity lies wholly outside the volume: its Draw would put
    // no pixel on screen. False whenever that is not certain.
    bool LiesOutside(const ViewVolume& volume);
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
    // Full path of the texture name (against the user's texture folder when local,
    // else the shared one; an absolute name stays).
    virtual wxString GetTexturePath() const;
    // Loads the main texture; an empty path removes it. False (with a line on
    // standard output) for a missing file or an image that makes no texture.
    virtual bool SetTexture(const wxString& path, bool fast);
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
    virtual void ReloadTexture();
    virtual void ReleaseTextures();
    // A texture of textureSource in the current context, or kNoTexture.
    virtual unsigned int MakeTexture();
    virtual void StoreTextureName(const wxString& imagePath);
    virtual bool GetTracePoint(int index, double* xyz);
    // The trace the views draw (see objects/drawn_copy.h): while it is shown, the
    // points recorded so far and the frame the step reached go into the published
    // copy, new points only unless `whole`; a paint takes them into the drawn copy.
    void PublishDrawnTrace(bool whole);
    void TakeDrawnTrace();
    // Deletes the old list and compiles the shape into a new one (0 when none).
    virtual unsigned int BuildDisplayList(unsigned int oldList);
    // Built-in polyhedron n (0 to 98; 90 to 98 have no faces).
    virtual void DrawPolyhedron(int n, bool filled, bool textured);
    virtual void DrawHaltonShape(bool filled, bool textured);
    virtual void DrawConvexShape(bool filled, bool textured);
    virtual void DrawCompound(bool filled, bool textured, DisplayListRecord* record);
    // The mesh's faces (a shapeVP); nothing without a mesh or current record. In
    // the render pass from the list every object drawing that record shares.
    virtual void DrawMesh(shape3D* mesh, bool filled, bool textured);
    // The mesh a shape of kind 7 draws; null for the other kinds and a missing mesh.
    virtual shape3D* GetDrawnMesh() const;
    virtual void DeleteDisplayList(unsigned int list);
    virtual void DeleteDisplayLists();
    virtual void DrawName(double x, double y, double z, double ex, double ey, double ez);
    virtual void DrawTrace();
    virtual void DrawLinearVelocity(int renderMode);
    virtual void DrawAngularVelocity(int renderMode);
    virtual void DrawBox(double x, double y, double z, bool stipple);
    virtual void DrawSelectionBox(int kind, double a, double b, double c, bool stipple);
    virtual int FindDisplayListRecord(const void* key) const;
    // Makes the record of that context current (appending one when new); false for null.
    virtual bool SelectDisplayListRecord(const void* key);
    virtual void ApplyColour(bool colourFlag, bool shadowFlag);
    // The colour ApplyColour sets for the pass.
    void PassColour(bool colourFlag, bool shadowFlag, float* rgba) const;
    // Adds the object to the drawing pass's shape batch when it is a plain opaque
    // box drawn with nothing around it; false when it draws itself.
    bool AddToShapeBatch(bool colourFlag, bool shadowFlag);
    // The name written under V0_NAME.
    virtual wxString GetStoredName() const;
    // Reads the display attributes; false for a null node.
    virtual bool FromFile(XmlNode node);

    // --- plain accessors ---
    const float* GetColourArray() const { return &m_colour.r; }
    // The colour record itself, writable in place (property pages set the alpha).
    ColorRGBA& GetColor() { return m_colour; }
    int GetDisplayListRecordCount() const { return static_cast<int>(m_records.size()); }
    bool IsTexturePending() const { return m_texturePending; }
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
    // The reads of a position, orientation or velocity: `read(source, out)` fills
    // `out` when there are both; false otherwise.
    template <class Source, class Read> static bool ReadInto(Source* source, double* out, Read&& read)
    {
        if (!source || !out)
            return false;
        read(*source, out);
        return true;
    }
    // As the default constructor, but without drawing a random colour: for kinds that
    // set their own colour at once (drawn frames, thousands of them in a large model).
    struct OwnColour
    {
    };
    explicit TVisibleObject(OwnColour);

    // A box of the object's three sizes: the stand-in for a missing mesh or polyhedron.
    void DrawSizeBox(bool filled);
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
    bool m_compiling = false;  // a display list is being compiled

    // The frame the trace is drawn up to: the step's (a frame: its owner's).
    virtual int TraceStepFrame() { return m_stepFrame; }

private:
    struct DrawnTrace
    {
        std::vector<double> points;  // x, y, z of frames 0, 1, ...
        int stepFrame = 0;
        unsigned long restarts = 0;  // publishes that began the points anew
    };
    DrawnTrace m_publishedTrace;
    DrawnTrace m_drawnTrace;
};
