// Main window: the object grid's shared page helpers and the pages of one solid,
// one geometry, one coordinate frame and of a multi-selection, with the creation
// and copy categories. Their edits are applied in DravixFramePropsObject.cpp.
#include "DravixFrame.h"
#include "dvTranslate.h"
#include "math/math_constants.h"
#include "dvNumberProperty.h"

#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "engine/dvDynamicsEngine.h"
#include "math/value_helpers.h"
#include "math/num_text.h"
#include "objects/dvCoord.h"
#include "objects/dvDataGeometry.h"
#include "objects/dvOscGeometry.h"
#include "objects/dvUserGeometry.h"
#include "objects/dvVrpnGeometry.h"

#include "GLCanvas/dvVisibleObject.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvIK.h"
#include "utils/dvScriptEditor.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/props.h>
#include <wx/treectrl.h>

// Rebuilds the object grid to suit what is selected: a solid, a geometry, a coordinate frame or
// several objects at once. The four Show...Properties methods share one path: BeginObjectPage
// records the page, freezes and clears the grid, rows are appended from the object's present
// values, and EndObjectPage sets the checkbox style and thaws. A running, calculating or replaying
// world makes state rows read-only, either through a flag worked out while the page is built or
// through AppendProperty, which also leaves a mark that IsLockedByRun can find later. Material and
// drawing rows come from shared helpers, so a change there shows on several pages.
wxPGProperty* DravixFrame::AddFloatProperty(const wxString& label, const wxString& id, double value)
{
    // The label is translated here, so callers pass the plain text and not the result of Tr. The
    // id goes through untouched, because rows are looked up by it.
    auto* property = new dvNumberProperty(wxGetTranslation(label, wxString(), wxString()), id, value);
    property->SetAttribute("Precision", wxVariant(static_cast<long>(m_displayPrecision)));
    return property;
}

// Joins base and index with an underscore, so "PX" and 3 give "PX_3".
wxString DravixFrame::FormatIndexedId(const wxString& base, int index)
{
    return wxString::Format("%s_%d", base, index);
}

// A colour row's variant can hold either a wxColourPropertyValue, which pairs a colour with its
// palette type, or a bare wxColour, so the type name decides how it is unpacked. For another
// variant type the result is a default wxColour, for which IsOk() is false.
wxColour DravixFrame::ColourOfValue(const wxVariant& value)
{
    wxColour colour;
    if (value.GetType() == "wxColourPropertyValue")
    {
        wxColourPropertyValue cpv;
        cpv << value;
        colour = cpv.m_colour;
    }
    else if (value.GetType() == "wxColour")
        colour << value;
    return colour;
}

// Returns false when there is no grid, before the page, the build counter or the lock state
// change. Callers then leave at once, without calling EndObjectPage.
bool DravixFrame::BeginObjectPage(ObjectPage page)
{
    if (!m_objectGrid)
        return false;
    m_objectPage = page;
    ++m_objectPageBuilds;
    // Keeps the lock state that held when this page was built, so that it can be told apart from
    // the state at a later moment.
    m_objectPageLocked = IsModelStateLocked();
    // Freeze calls nest in wxWidgets, so a second one would need a second Thaw. Testing first
    // keeps a single level, which the one Thaw in EndObjectPage releases.
    if (!m_objectGrid->IsFrozen())
        m_objectGrid->Freeze();
    m_objectGrid->Clear();
    return true;
}

void DravixFrame::EndObjectPage()
{
    if (!m_objectGrid)
        return;
    // The attribute reaches only rows that already exist, so this has to come after the last row
    // has been appended.
    m_objectGrid->SetPropertyAttributeAll("UseCheckbox", true);
    if (m_objectGrid->IsFrozen())
        m_objectGrid->Thaw();
    FitLabelColumn(m_objectGrid);
}

// With no current world nothing can be running, so the answer is false and rows stay editable.
bool DravixFrame::IsModelStateLocked() const
{
    dynamic_world* world = GetCurrentWorld();
    return world && (world->IsRunning() || world->IsCalculating() || world->IsReplaying());
}

// Appends a row, which the grid owns from then on, and returns it so the caller can adjust it
// further. Without a grid or a property it returns null. Pass lockWhileRunning for values that
// must not be edited during a run.
wxPGProperty* DravixFrame::AppendProperty(wxPGProperty* property, bool lockWhileRunning)
{
    if (!m_objectGrid || !property)
        return nullptr;
    m_objectGrid->Append(property);
    if (lockWhileRunning)
    {
        // Kept on the row: a page built while stopped may still be on screen when a
        // run begins, and an edit of such a row must then be refused.
        property->SetAttribute(kLockedByRunAttribute, true);
        // The mark alone does not stop typing. If a run is already going, the row is also made
        // read-only, together with its child rows through wxPG_RECURSE.
        if (IsModelStateLocked())
            m_objectGrid->SetPropertyReadOnly(property, true, wxPG_RECURSE);
    }
    return property;
}

// Asks for the world's state now and not for the state at build time, which is what catches rows
// left over from a stopped world. An id that is not in the grid gives a null row and so false.
bool DravixFrame::IsLockedByRun(const wxString& id) const
{
    if (!m_objectGrid || !IsModelStateLocked())
        return false;
    // Climbs from the row to its parents, because the mark is set on the appended row only while
    // the edit may concern one of its children. The root is not a real row and ends the walk.
    for (const wxPGProperty* row = m_objectGrid->GetPropertyByName(id); row && !row->IsRoot(); row = row->GetParent())
        if (const wxVariant mark = row->GetAttribute(kLockedByRunAttribute); !mark.IsNull() && mark.GetBool())
            return true;
    return false;
}

// The least of each object-grid page: the page's title, so that the grid tells
// what it shows; the property-panel subsystem fills in the properties.
void DravixFrame::ShowObjectPage(ObjectPage page, const wxString& title)
{
    // Recorded even when there is no grid, unlike in BeginObjectPage, which leaves the page
    // unchanged in that case.
    m_objectPage = page;
    if (!m_objectGrid)
        return;
    m_objectGrid->Clear();
    if (!title.empty())
        m_objectGrid->Append(new wxPropertyCategory(title));
}


// --- pages of the selected objects ---------------------------------------------------

namespace {
// These numbers are the values of the GL_MODE choices and are matched against GetDisplayMode() to
// preselect one, so they must stay equal to the numbers the objects use for their modes.
constexpr int kDisplayWire = 0;
constexpr int kDisplaySolid = 1;
constexpr int kDisplayTexture = 2;


// The physical side of a drawn solid or geometry; null for other kinds.
TGeometry* PhysicalSide(TVisibleObject* object)
{
    if (!object)
        return nullptr;
    // The two kinds reach TGeometry differently: a solid is itself a TGeometry by inheritance,
    // while a drawn geometry holds a pointer to a separate one. The static_cast relies on the kind
    // tag, so an object reporting VO_KIND_GEOMETRY must really be a TVisibleGeometry.
    switch (object->GetObjectKind())
    {
    case VO_KIND_SOLID: return dynamic_cast<TVisibleSolid*>(object);
    case VO_KIND_GEOMETRY: return static_cast<TVisibleGeometry*>(object)->GetGeometry();
    default: return nullptr;
    }
}

// The file name shown by the file rows: no folder, no extension.
wxString BareFileName(const wxString& path)
{
    // Only the last extension is dropped: "maps/wood.png" gives "wood", and "a.tar.gz" gives
    // "a.tar".
    return path.empty() ? wxString() : wxFileName(path).GetName();
}

wxString TextureBareName(TVisibleObject* object)
{
    // The texture name decides whether there is anything to show, but the text itself is taken
    // from the path.
    return object->GetTextureName().empty() ? wxString() : BareFileName(object->GetTexturePath());
}

int OpacityPercent(TVisibleObject* object)
{
    // Turns an alpha of 0 to 1 into the 0 to 100 scale of the Opacity row. The cast cuts off the
    // fraction and does not round, so 0.755 shows as 75.
    return static_cast<int>(object->GetColor().a * 100.0f);
}

wxPGProperty* MakeSpinInt(const wxString& label, const wxString& id, long value)
{
    // The spin editor is not among the editors wxPropertyGrid registers by default, so it has to
    // be registered before SetEditor can use wxPGEditor_SpinCtrl.
    wxPropertyGrid::RegisterAdditionalEditors();
    auto* property = new dvIntegerProperty(label, id, value);
    property->SetEditor(wxPGEditor_SpinCtrl);
    return property;
}

// The value is meant for display, and callers pass a bare name. The folder is therefore given
// separately, as the place where the file dialog opens, and the wildcard limits what it lists.
wxPGProperty* MakeFileProperty(const wxString& label, const wxString& id, const wxString& value,
                               const wxString& folder, const wxString& wildcard)
{
    auto* property = new wxFileProperty(label, id, value);
    property->SetAttribute(wxPG_FILE_SHOW_FULL_PATH, wxVariant(false));
    property->SetAttribute(wxPG_FILE_INITIAL_PATH, wxVariant(folder));
    property->SetAttribute(wxPG_FILE_WILDCARD, wxVariant(wildcard));
    return property;
}

wxString SharedMeshFolder()
{
    // The data folder comes first, and the user's mesh folder is used only when the former is
    // empty.
    const wxString folder = GetDataMeshFolder();
    return folder.empty() ? GetUserMeshFolder() : folder;
}

} // namespace

// Uses the grid without testing it, so call it only after BeginObjectPage has returned true. The
// rows depend on the engine: their number, labels, ids and values are all asked from it by index.
void DravixFrame::AppendMaterialRows(dynamic_world* world, TVisibleObject* object, bool readOnly)
{
    t_dynamics_engine* engine = world ? world->GetEngine() : nullptr;
    TGeometry* body = PhysicalSide(object);
    // Leaving before the category is appended avoids a heading with no rows under it, for instance
    // when the engine has no material parameters.
    if (!engine || !body || engine->GetMaterialParamCount() <= 0)
        return;
    m_objectGrid->Append(new wxPropertyCategory(Tr("Material Properties"), "MATERIAL"));
    for (int i = 0; i < engine->GetMaterialParamCount(); ++i)
    {
        // The engine's names are translated by the engine already.
        auto* property = new dvNumberProperty(engine->GetMaterialParamName(i),
                                              engine->GetMaterialParamKey(i),
                                              engine->GetGeometryMaterialParam(i, body));
        // The row does not go through AddFloatProperty, which would translate the label again, so
        // the display precision must be set here by hand.
        property->SetAttribute("Precision", wxVariant(static_cast<long>(m_displayPrecision)));
        m_objectGrid->Append(property);
        if (readOnly)
            m_objectGrid->SetPropertyReadOnly(property, true, wxPG_RECURSE);
    }
}

// Shared by the solid, geometry and selection pages, with page choosing the order of the last rows
// and the offered display modes. When lockState is true it makes colour, visibility, opacity,
// display mode and Show Trajectory read-only; the texture, velocity and trajectory length rows
// stay editable regardless.
void DravixFrame::AppendDrawingRows(TVisibleObject* object, int page, bool lockState)
{
    const bool geometryPage = page == PAGE_GEOMETRY;
    auto add = [this](wxPGProperty* property, bool readOnly) {
        m_objectGrid->Append(property);
        if (readOnly)
            m_objectGrid->SetPropertyReadOnly(property, true, wxPG_RECURSE);
    };
    m_objectGrid->Append(new wxPropertyCategory(Tr("Drawing Properties"), "DRAW_PROP"));
    add(new wxColourProperty(Tr("Colour"), "COLOR", object->GetColour()), lockState);
    add(new wxBoolProperty(Tr("Visible"), "VISIBLE", object->IsVisible()), lockState);
    wxPGProperty* opacity = MakeSpinInt(Tr("Opacity"), "OPACITY", OpacityPercent(object));
    opacity->SetAttribute(wxPG_ATTR_MIN, wxVariant(0L));
    opacity->SetAttribute(wxPG_ATTR_MAX, wxVariant(100L));
    add(opacity, lockState);

    wxArrayString modeLabels;
    wxArrayInt modeValues;
    modeLabels.Add(Tr("Wire"));
    modeValues.Add(kDisplayWire);
    modeLabels.Add(Tr("Solid"));
    modeValues.Add(kDisplaySolid);
    // Texture mode is offered for a single object only if it has a texture. On the selection page
    // the object merely stands for the whole selection, and others in it may have a texture, so
    // the choice is given there without a test.
    if (page == PAGE_SELECTION || object->HasTexture())
    {
        modeLabels.Add(Tr("Texture"));
        modeValues.Add(kDisplayTexture);
    }
    add(new wxEnumProperty(Tr("Display mode"), "GL_MODE", modeLabels, modeValues,
                           object->GetDisplayMode()),
        lockState);

    // The three lambdas below only define groups of rows. Nothing is appended until the branches
    // at the end call them, in an order that depends on the page.
    auto texture = [&] {
        add(MakeFileProperty(Tr("Texture"), "TEXTURE", TextureBareName(object), GetSharedTextureFolder(),
                             "*.*"),
            false);
        add(new wxBoolProperty(Tr("Rotate Texture"), "ROTATE_TEXTURE", object->GetRotateTexture()), false);
    };
    auto velocities = [&] {
        add(new wxBoolProperty(Tr("Show Linear Velocity"), "SHOW_LIN_VEL", object->GetShowLinearVelocity()),
            false);
        add(new wxBoolProperty(Tr("Show Angular Velocity"), "SHOW_ANG_VEL", object->GetShowAngularVelocity()),
            false);
    };
    auto trajectory = [&] {
        // The trajectory rows are left out altogether while saving of solid trajectories is
        // switched off.
        if (!GetSaveSolidTrajectory())
            return;
        add(new wxBoolProperty(Tr("Show Trajectory"), "SHOW_TRAJ", object->GetShowTrace()), lockState);
        add(MakeSpinInt(Tr("Trajectory Length"), "SHOW_TRAJ_LEN", object->GetTrajectoryLength()), false);
    };
    if (geometryPage)
    {
        trajectory();
        velocities();
        texture();
    }
    else if (page == PAGE_SOLID)
    {
        texture();
        velocities();
        trajectory();
    }
    else
    {
        texture();
        trajectory();
        velocities();
    }
}

// These rows show application settings and not values of the selected object, so they need neither
// a world nor a selection. The float labels are passed untranslated because AddFloatProperty
// translates them.
void DravixFrame::AddCreationProperties()
{
    if (!m_objectGrid)
        return;
    const dvAppSettings& s = GetAppSettings();
    m_objectGrid->Append(new wxPropertyCategory(Tr("Creation Properties"), "CREATE_PROP"));
    m_objectGrid->Append(AddFloatProperty("Pos X", "newPx", s.newPx));
    m_objectGrid->Append(AddFloatProperty("Pos y", "newPy", s.newPy));
    m_objectGrid->Append(AddFloatProperty("Pos z", "newPz", s.newPz));
    m_objectGrid->Append(new wxPropertyCategory(Tr("Copy Properties"), "COPY_PROP"));
    m_objectGrid->Append(AddFloatProperty("Offset X", "copyDx", s.copyDx));
    m_objectGrid->Append(AddFloatProperty("Offset Y", "copyDy", s.copyDy));
    m_objectGrid->Append(AddFloatProperty("Offset Z", "copyDz", s.copyDz));
    m_objectGrid->Append(new wxBoolProperty(Tr("Use Random Color"), "copyRandomColor", s.copyRandomColor));
    m_objectGrid->SetPropertyAttributeAll("UseCheckbox", true);
}

// When there is no world or the object is not a TVisibleSolid, the object rows are skipped but the
// creation rows still appear, and the grid is still thaw by EndObjectPage.
void DravixFrame::ShowSolidProperties(TVisibleObject* object)
{
    if (!BeginObjectPage(PAGE_SOLID))
        return;
    dynamic_world* world = GetCurrentWorld();
    auto* solid = dynamic_cast<TVisibleSolid*>(object);
    if (world && solid)
    {
        const bool locked = IsModelStateLocked();
        t_dynamics_engine* engine = world->GetEngine();
        // Both flags are false without an engine. That is why the collision block further down can
        // use engine without testing it again.
        const bool collision = engine && engine->GetUseCollision();
        const bool damping = engine && engine->HasDamping();
        // Rows added through this lambda carry the run lock mark, so a page built while stopped
        // still refuses edits to them once a run begins.
        auto add = [this](wxPGProperty* property) { AppendProperty(property, true); };
        auto addFloat = [&](const char* label, const char* id, double value) {
            add(AddFloatProperty(label, id, value));
        };

        // The solid is both a drawn object and a TGeometry. The qualified call picks the physical
        // side's version and bypasses virtual dispatch; the position, velocity and size calls
        // below do the same.
        add(new wxStringProperty(Tr("Name"), "NAME", solid->TGeometry::GetName()));
        m_objectGrid->Append(new wxPropertyCategory(Tr("Kinematics State"), "KINE"));
        // The same three variables are refilled by each getter below, so a group's rows must be
        // appended before the next getter is called.
        double x, y, z;
        solid->TGeometry::GetPosition(x, y, z);
        addFloat("X (m)", "PX", x);
        addFloat("Y (m)", "PY", y);
        addFloat("Z (m)", "PZ", z);
        solid->GetRotation(x, y, z);
        // Angles and angular velocities are multiplied by kRadToDeg to match their labels, while
        // positions and linear velocities are shown as they are.
        addFloat("RX (deg)", "RX", x * kRadToDeg);
        addFloat("RY (deg)", "RY", y * kRadToDeg);
        addFloat("RZ (deg)", "RZ", z * kRadToDeg);
        add(new wxBoolProperty(Tr("Anchored"), "ANCHORED", solid->IsAnchored()));
        solid->TGeometry::GetLinearVelocity(x, y, z);
        addFloat("VX (m/s)", "VX", x);
        addFloat("VY (m/s)", "VY", y);
        addFloat("VZ (m/s)", "VZ", z);
        solid->TGeometry::GetAngularVelocity(x, y, z);
        addFloat("WX (deg/s)", "WX", x * kRadToDeg);
        addFloat("WY (deg/s)", "WY", y * kRadToDeg);
        addFloat("WZ (deg/s)", "WZ", z * kRadToDeg);

        m_objectGrid->Append(new wxPropertyCategory(Tr("Object Properties"), "OBJ_PROP"));
        addFloat("Mass (kg)", "MASS", solid->GetMass());
        // Filled in the order Ixx, Iyy, Izz, Ixy, Ixz, Iyz: the diagonal terms first, then the
        // products. The rows below depend on that order.
        double in[6];
        solid->GetInertia(in[0], in[1], in[2], in[3], in[4], in[5]);
        addFloat("Ixx (kg.m2)", "IXX", in[0]);
        addFloat("Iyy (kg.m2)", "IYY", in[1]);
        addFloat("Izz (kg.m2)", "IZZ", in[2]);
        addFloat("Ixy (kg.m2)", "IXY", in[3]);
        addFloat("Ixz (kg.m2)", "IXZ", in[4]);
        addFloat("Iyz (kg.m2)", "IYZ", in[5]);
        double size[3];
        // GetSize returns the shape kind and fills the array, whose meaning depends on that kind.
        // Cubes and spheres are read from size[2], round shapes take the radius from size[0] and
        // the height from size[2], and the default case reads three separate sides.
        const int kind = solid->TGeometry::GetSize(size);
        switch (kind)
        {
        case SHAPE_CUBE: addFloat("Size (m)", "SIZE", size[2]); break;
        case SHAPE_SPHERE: addFloat("Radius (m)", "RADIUS", size[2]); break;
        case SHAPE_CYLINDER:
        case SHAPE_CAPSULE:
        case SHAPE_ELLIPSOID:
            addFloat("Radius (m)", "RADIUS", size[0]);
            // An ellipsoid's third value is doubled to give its height, so 0.4 shows as 0.8,
            // whereas a cylinder or capsule with 0.4 shows 0.4.
            addFloat("Height (m)", "HEIGHT", kind == SHAPE_ELLIPSOID ? 2.0 * size[2] : size[2]);
            break;
        case SHAPE_MESH:
        case SHAPE_COMPOUND:
            // A normalized shape has one size row with the id SIZE, and otherwise there are three
            // with the ids SIZEX, SIZEY and SIZEZ. Which ids exist in the grid thus depends on
            // this flag.
            if (solid->IsNormalizeSize())
                addFloat("Size (m)", "SIZE", size[2]);
            else
            {
                addFloat("Size X (m)", "SIZEX", size[0]);
                addFloat("Size Y (m)", "SIZEY", size[1]);
                addFloat("Size Z (m)", "SIZEZ", size[2]);
            }
            add(new wxBoolProperty(Tr("Normalize Shape"), "NORMALIZE_SHAPE", solid->IsNormalizeSize()));
            break;
        default:
            addFloat("Size X (m)", "SIZEX", size[0]);
            addFloat("Size Y (m)", "SIZEY", size[1]);
            addFloat("Size Z (m)", "SIZEZ", size[2]);
            break;
        }
        if (damping)
        {
            m_objectGrid->Append(new wxPropertyCategory(Tr("Damping"), "DAMPING"));
            addFloat("Linear Damping", "LDAMP", solid->GetLinearDamping());
            addFloat("Angular Damping", "ADAMP", solid->GetAngularDamping());
        }
        AppendMaterialRows(world, object, locked);
        if (collision)
        {
            m_objectGrid->Append(new wxPropertyCategory(Tr("Collision Properties"), "COLLISION_PROP"));
            add(new wxBoolProperty(Tr("Collide"), "COLLIDE", solid->GetCollide()));
            addFloat("Margin (m)", "MARGIN", solid->GetMargin());
            if (engine->HasContinuousCollision())
            {
                add(new wxBoolProperty(Tr("Use Continuous Collision Detection"), "CCD", solid->IsUseCCD()));
                addFloat("Continuous Collision Detection Threshold", "CCD_THRESHOLD",
                         solid->GetCCDThreshold());
                addFloat("Continuous Collision Detection Radius", "CCD_RADIUS", solid->GetCCDRadius());
            }
        }
        // Passing false keeps the drawing rows editable during a run, unlike the state rows above.
        AppendDrawingRows(object, PAGE_SOLID, false);
        m_objectGrid->SetPropertyAttributeAll("UseCheckbox", true);
    }
    AddCreationProperties();
    EndObjectPage();
}

// Handles geometries of several sources, and the source, the run state and the ground flag
// together decide which rows appear and which can be edited. If the object is no drawn geometry,
// only the creation rows are shown.
void DravixFrame::ShowGeometryProperties(TVisibleObject* object)
{
    if (!BeginObjectPage(PAGE_GEOMETRY))
        return;
    dynamic_world* world = GetCurrentWorld();
    auto* drawn = dynamic_cast<TVisibleGeometry*>(object);
    TGeometry* geometry = drawn ? drawn->GetGeometry() : nullptr;
    if (world && geometry)
    {
        const bool busy = IsModelStateLocked();
        const int source = geometry->GetGeoType();
        const bool formulas = source == GEO_TYPE_USER;
        const bool ground = drawn->IsGround();
        // Read-only is settled here once, from the flag passed in for each row as the page is
        // built.
        auto add = [this](wxPGProperty* property, bool readOnly) {
            m_objectGrid->Append(property);
            if (readOnly)
                m_objectGrid->SetPropertyReadOnly(property, true, wxPG_RECURSE);
        };
        auto addFloat = [&](const char* label, const char* id, double value, bool readOnly) {
            add(AddFloatProperty(label, id, value), readOnly);
        };

        double size[3];
        const int kind = geometry->GetSize(size);
        wxString name = geometry->GetName();
        if (name.empty())
            name = GetSolidTypeName(kind);
        // Comes after the fallback to the shape's type name, so an unnamed ground shows the prefix
        // followed by that type name.
        if (ground)
            name = Tr("Ground : ") + name;
        add(new wxStringProperty(Tr("Name"), "NAME", name), busy);

        if (!formulas)
        {
            // The alias means different things by source: for a data geometry it is a file path,
            // shown as a bare name with its folder as the dialog's starting place, and for an OSC
            // geometry it is the server name.
            const wxString alias = geometry->GetAliasName();
            if (source == GEO_TYPE_DATA)
                add(MakeFileProperty(Tr("Data File Name"), "DATA_NAME", BareFileName(alias),
                                     wxFileName(alias).GetPath(), "*.txt;*.csv;*.prn"),
                    busy);
            else if (source == GEO_TYPE_VRPN)
            {
                auto* vrpn = dynamic_cast<TVrpnGeometry*>(geometry);
                add(MakeSpinInt(Tr("Sensor Id"), "VRPN_SENSOR_ID", vrpn ? vrpn->GetSensorId() : 0), busy);
            }
            else if (source == GEO_TYPE_OSC)
            {
                auto* osc = dynamic_cast<TOscGeometry*>(geometry);
                add(new wxStringProperty(Tr("Server Name"), "ALIAS_NAME", alias), busy);
                // The sensor id and divider of an OSC source stay editable during a run, while the
                // server name above is locked. If the cast fails, 0 and 1.0 are shown.
                add(new dvIntegerProperty(Tr("Sensor Id"), "OSC_SENSOR_ID", osc ? osc->GetSensorId() : 0), false);
                addFloat("Divider", "OSC_SENSOR_DIV", osc ? osc->GetPosDivider() : 1.0, false);
            }
        }

        m_objectGrid->Append(new wxPropertyCategory(Tr("Position"), "KINE"));
        double p[3], r[3];
        geometry->GetPosition(p[0], p[1], p[2]);
        geometry->GetRotation(r[0], r[1], r[2]);
        auto* user = dynamic_cast<TUserGeometry*>(geometry);
        // Numbers are shown read-only unless this is a user geometry that is not the ground in a
        // world that is not busy. In that one case the rows hold formula text and use the ids SPX
        // to SRZ in place of PX to RZ.
        if (busy || !formulas || ground || !user)
        {
            addFloat("X (m)", "PX", p[0], true);
            addFloat("Y (m)", "PY", p[1], true);
            addFloat("Z (m)", "PZ", p[2], true);
            addFloat("RX (deg)", "RX", r[0] * kRadToDeg, true);
            addFloat("RY (deg)", "RY", r[1] * kRadToDeg, true);
            addFloat("RZ (deg)", "RZ", r[2] * kRadToDeg, true);
        }
        else
        {
            const wxString texts[6] = {user->GetFormulaPX(), user->GetFormulaPY(), user->GetFormulaPZ(),
                                       user->GetFormulaRX(), user->GetFormulaRY(), user->GetFormulaRZ()};
            const char* labels[6] = {"X (m)", "Y (m)", "Z (m)", "RX (deg)", "RY (deg)", "RZ (deg)"};
            const char* ids[6] = {"SPX", "SPY", "SPZ", "SRX", "SRY", "SRZ"};
            for (int i = 0; i < 6; ++i)
            {
                // Indexes 0 to 2 are positions and 3 to 5 rotations, so i = 4 reads r[1],
                // converted to degrees, for the "RY (deg)" row. This number is used only where no
                // formula has been entered.
                const double current = i < 3 ? p[i] : r[i - 3] * kRadToDeg;
                const wxString text = texts[i].empty() ? DoubleToString(current) : texts[i];
                add(new wxStringProperty(Tr(labels[i]), ids[i], text), false);
            }
        }

        m_objectGrid->Append(new wxPropertyCategory(Tr("Object Properties"), "OBJ_PROP"));
        const bool sizeLocked = busy || ground;
        switch (kind)
        {
        case SHAPE_CUBE: addFloat("Size (m)", "SIZE", size[2], sizeLocked); break;
        case SHAPE_SPHERE: addFloat("Radius (m)", "RADIUS", size[2], busy); break;
        case SHAPE_CYLINDER:
        case SHAPE_CAPSULE:
        case SHAPE_ELLIPSOID:
            addFloat("Radius (m)", "RADIUS", size[0], busy);
            addFloat("Height (m)", "HEIGHT", kind == SHAPE_ELLIPSOID ? 2.0 * size[2] : size[2], busy);
            break;
        case SHAPE_MESH:
        case SHAPE_COMPOUND:
            // A normalized mesh or compound gets a single size row and leaves the switch here.
            // Otherwise control falls through on purpose to the three side rows of the default
            // case.
            if (geometry->IsNormalizeSize())
            {
                addFloat("Size (m)", "SIZE", size[2], sizeLocked);
                break;
            }
            [[fallthrough]];
        default:
            addFloat("Size X (m)", "SIZEX", size[0], sizeLocked);
            addFloat("Size Y (m)", "SIZEY", size[1], sizeLocked);
            addFloat("Size Z (m)", "SIZEZ", size[2], sizeLocked);
            break;
        }

        // The ground gets no shape choice, mesh file or drawing rows.
        if (!ground)
        {
            m_objectGrid->Append(new wxPropertyCategory(Tr("Drawing Parameters"), "DRAWING"));
            wxArrayString shapeLabels;
            wxArrayInt shapeValues;
            // Counts through the shape constants, so those from SHAPE_CUBE to SHAPE_CAPSULE must
            // stay consecutive, and a kind inserted between them becomes a choice here.
            for (int k = SHAPE_CUBE; k <= SHAPE_CAPSULE; ++k)
            {
                shapeLabels.Add(GetSolidTypeName(k));
                shapeValues.Add(k);
            }
            // The mesh shape can be chosen only once the geometry has a mesh. The Mesh File row
            // below is always offered with these rows, even during a run.
            if (geometry->GetMesh())
            {
                shapeLabels.Add(Tr("Mesh File"));
                shapeValues.Add(SHAPE_MESH);
            }
            add(new wxEnumProperty(Tr("Shape Type"), "SHAPE_TYPE", shapeLabels, shapeValues, kind), busy);
            add(MakeFileProperty(Tr("Mesh File"), "CONVEX_SHAPE", BareFileName(geometry->GetMeshFileName()),
                                 SharedMeshFolder(), geometry->GetMeshFileFilter()),
                false);
            add(new wxBoolProperty(Tr("Normalize Shape"), "NORMALIZE_SHAPE", geometry->IsNormalizeSize()), false);
            AppendDrawingRows(object, PAGE_GEOMETRY, busy);
        }

        if (t_dynamics_engine* engine = world->GetEngine())
        {
            AppendMaterialRows(world, object, busy);
            if (engine->GetUseCollision())
            {
                add(new wxBoolProperty(Tr("Collide"), "COLLIDE", geometry->GetCollide()), busy);
                addFloat("Margin (m)", "MARGIN", object->GetMargin(), busy);
            }
        }
        m_objectGrid->SetPropertyAttributeAll("UseCheckbox", true);
    }
    AddCreationProperties();
    EndObjectPage();
}

// Unlike the other three pages, this one has no creation rows, so it stays empty when there is no
// world or the object has no coordinate frame.
void DravixFrame::ShowCoordProperties(TVisibleObject* object)
{
    if (!BeginObjectPage(PAGE_COORD))
        return;
    dynamic_world* world = GetCurrentWorld();
    auto* frame = dynamic_cast<TVisibleCoord*>(object);
    TCoord* coord = frame ? frame->GetCoord() : nullptr;
    if (world && coord)
    {
        const bool busy = IsModelStateLocked();
        double p[3], r[3];
        // The flag selects the reference in which position and rotation are returned. The Global
        // coordinates row below shows the same flag, so the numbers and the checkbox agree.
        coord->GetPose(ShowGlobalCoordinates, p, r);
        auto add = [this](wxPGProperty* property, bool readOnly) {
            m_objectGrid->Append(property);
            if (readOnly)
                m_objectGrid->SetPropertyReadOnly(property, true, wxPG_RECURSE);
        };
        add(new wxStringProperty(Tr("Name"), "NAME", frame->GetName()), busy);
        m_objectGrid->Append(new wxPropertyCategory(Tr("Kinematics"), "KINE"));
        add(AddFloatProperty("X (m)", "PX", p[0]), busy);
        add(AddFloatProperty("Y (m)", "PY", p[1]), busy);
        add(AddFloatProperty("Z (m)", "PZ", p[2]), busy);
        add(AddFloatProperty("RX (deg)", "RX", r[0] * kRadToDeg), busy);
        add(AddFloatProperty("RY (deg)", "RY", r[1] * kRadToDeg), busy);
        add(AddFloatProperty("RZ (deg)", "RZ", r[2] * kRadToDeg), busy);
        add(new wxBoolProperty(Tr("Global coordinates"), "GLOBAL_COORD", ShowGlobalCoordinates), busy);

        // Built by hand and not through AppendDrawingRows, since a frame has a length row here but
        // no opacity, display mode or texture rows. These rows stay editable during a run.
        m_objectGrid->Append(new wxPropertyCategory(Tr("Drawing Properties"), "DRAW_PROP"));
        add(new wxColourProperty(Tr("Colour"), "COLOR", frame->GetColour()), false);
        add(new wxBoolProperty(Tr("Visible"), "VISIBLE", frame->IsVisible()), false);
        add(AddFloatProperty("Length", "LENGTH", coord->GetLength()), false);
        add(new wxBoolProperty(Tr("Show Linear Velocity"), "SHOW_LIN_VEL", frame->GetShowLinearVelocity()), false);
        add(new wxBoolProperty(Tr("Show Angular Velocity"), "SHOW_ANG_VEL", frame->GetShowAngularVelocity()),
            false);
        if (GetSaveSolidTrajectory())
        {
            add(new wxBoolProperty(Tr("Show Trajectory"), "SHOW_TRAJ", frame->GetShowTrace()), false);
            add(MakeSpinInt(Tr("Trajectory Length"), "SHOW_TRAJ_LEN", frame->GetTrajectoryLength()), false);
        }
    }
    EndObjectPage();
}

// Shows one set of rows for the whole selection, filled with the values of a single representative
// object. The other objects may differ from what is displayed.
void DravixFrame::ShowSelectionProperties()
{
    if (!BeginObjectPage(PAGE_SELECTION))
        return;
    if (dynamic_world* world = GetCurrentWorld())
    {
        const int count = world->GetSelectionCount(false);
        t_dynamics_engine* engine = world->GetEngine();
        TVisibleObject* representative = nullptr;
        // Takes the first selected object that has a physical side and then stops. With a
        // coordinate frame, a solid and a geometry selected in that order, the solid is chosen.
        for (int i = 0; i < count && !representative; ++i)
            if (PhysicalSide(world->GetSelectedObject(i)))
                representative = world->GetSelectedObject(i);
        // The count covers the selected objects of other kinds too, so one solid plus one
        // coordinate frame is enough. With a single object, only the creation rows appear.
        if (count > 1 && engine && representative)
        {
            const bool locked = IsModelStateLocked();
            AppendMaterialRows(world, representative, locked);
            if (engine->GetUseCollision())
            {
                m_objectGrid->Append(new wxPropertyCategory(Tr("Collision Properties"), "COLLISION"));
                // PhysicalSide needs no null test here, because the representative was chosen by
                // that very test.
                AppendProperty(new wxBoolProperty(Tr("Collide"), "COLLIDE",
                                                  PhysicalSide(representative)->GetCollide()),
                               true);
                AppendProperty(AddFloatProperty("Margin (m)", "MARGIN", representative->GetMargin()), true);
            }
            AppendDrawingRows(representative, PAGE_SELECTION, false);
            m_objectGrid->SetPropertyAttributeAll("UseCheckbox", true);
        }
    }
    AddCreationProperties();
    EndObjectPage();
}
