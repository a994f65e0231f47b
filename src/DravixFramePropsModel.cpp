// Main window: the workspace, IK chain, height-map and constraint pages and their edits.
#include "DravixFrame.h"
#include "dvFrameHelpers.h"
#include "dvTranslate.h"
#include "dvNumberProperty.h"

#include "GLCanvas/dvSimCanvas.h"
#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleObject.h"
#include "GLCanvas/wx3DWindow.h"
#include "GLCanvas/wxGLCamera.h"
#include "dvAppGlobals.h"
#include "math/num_text.h"
#include "math/text_pattern.h"
#include "dvAppSettings.h"
#include "dyna_system/dyna_world.h"
#include "engine/dvDynamicsEngine.h"
#include "objects/dvConstrainData.h"
#include "objects/dvCoord.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvIK.h"
#include "objects/dvSolidManager.h"
#include "shape/height_map_terrain.h"

#include <wx/filename.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include <cmath>

namespace {

// Chains and the terrain hold angles in radians and the pages show degrees. The Show methods
// multiply by this and the change handlers divide by it, so π/2 shows as 90 and a typed 90 goes
// back as 1.5708.
constexpr double kDegreesPerRadian = 180.0 / M_PI;

// The colour terms a lamp's colour can go to (OpenGL's enumerators).
constexpr int kLampAmbient = 4608;   // GL_AMBIENT
constexpr int kLampDiffuse = 4609;   // GL_DIFFUSE
constexpr int kLampSpecular = 4610;  // GL_SPECULAR

// The result is opaque whatever the alpha of c. Where a colour's alpha can be edited, it has an
// opacity row of its own, and the colour row carries red, green and blue alone.
wxColour BytesColour(const ColorRGBA& c)
{
    unsigned char r, g, b;
    c.ToBytes(r, g, b);
    return wxColour(r, g, b, 255);
}

// Reads four floats, so the pointer must lead to a full red, green, blue, alpha array; the fourth
// is passed along and then dropped by the other overload.
wxColour BytesColour(const float* rgba)
{
    return BytesColour(ColorRGBA{rgba[0], rgba[1], rgba[2], rgba[3]});
}

// Red, green and blue from the edited colour; the alpha stays.
void StoreRGB(float* rgba, const wxVariant& value)
{
    // The editor gives bytes and the drawing data wants 0..1, so 255 becomes 1.0 and 51 becomes
    // 0.2. Three floats are written from rgba on, which lets a caller pass the address of a
    // colour's first member.
    const wxColour c = DravixFrame::ColourOfValue(value);
    rgba[0] = c.Red() / 255.0f;
    rgba[1] = c.Green() / 255.0f;
    rgba[2] = c.Blue() / 255.0f;
}

// The number after the id's last "_"; false when there is none or it does not read.
bool TrailingIndex(const wxString& id, long& index)
{
    // The search runs from the end because row names hold underscores themselves:
    // "LAMP_CUTT_OFF_2" must give 2, not fail on "CUTT_OFF_2".
    const int underscore = id.Find('_', true);
    if (underscore == wxNOT_FOUND)
        return false;
    // Empty when the id ends in "_". A sign is accepted by ToLong, so the number may be negative
    // and callers check its range before indexing with it.
    const wxString digits = id.Mid(underscore + 1);
    return !digits.empty() && digits.ToLong(&index, 10);
}

// Integer part of a fraction in 0..1 as a percentage.
long Percent(float fraction)
{
    // The small addend makes up for float rounding. An opacity typed as 53 is stored as 0.53f, and
    // 0.53f * 100 comes to about 52.999996; plain floor would show 52, with the addend it shows 53
    // again.
    return static_cast<long>(std::floor(fraction * 100.0f + 1e-4f));
}

// Gives a row already appended to the grid the spin editor and hands the row back, so it can wrap
// an Append call. wxPGEditor_SpinCtrl is set up by RegisterAdditionalEditors, which is why the
// pages call that before adding such rows.
wxPGProperty* SpinProperty(wxPropertyGrid* grid, wxPGProperty* property)
{
    grid->SetPropertyEditor(property, wxPGEditor_SpinCtrl);
    return property;
}

// The drawn-vector divisors, shown on the workspace page and, their rows named with
// "CT_" before, on the constraint page.
struct VectorScaleRow
{
    const char* id;
    const char* label;
    // A pointer to member, so the one table serves both for reading the setting when a page is
    // built and for writing it when a row is edited.
    double dvAppSettings::*divisor;
};
// A row added here turns up on both pages and is handled by both edit handlers. The id must begin
// with "WORLD_", since the workspace handler sorts its rows by that prefix before it comes to this
// table.
const VectorScaleRow kVectorScaleRows[] = {
    {"WORLD_V_LIN_VEL", "Linear Velocity", &dvAppSettings::visLinVelocityDiv},
    {"WORLD_V_ANG_VEL", "Angular Velocity", &dvAppSettings::visAngVelocityDiv},
    {"WORLD_V_FORCE", "Force", &dvAppSettings::visForceDiv},
    {"WORLD_V_TORQUE", "Torque", &dvAppSettings::visTorqueDiv},
};

// The prefix keeps the row names of the two pages apart: "" gives "WORLD_V_FORCE" on the workspace
// page, "CT_" gives "CT_WORLD_V_FORCE" on the constraint page. TakeVectorScaleEdit must be given
// the same prefix to find the row again.
void AppendVectorScaleRows(DravixFrame& frame, wxPropertyGrid* grid, const wxString& prefix)
{
    const dvAppSettings& settings = GetAppSettings();
    for (const VectorScaleRow& row : kVectorScaleRows)
        grid->Append(frame.AddFloatProperty(row.label, prefix + row.id, settings.*row.divisor));
}

// A positive value edited in one of those rows is taken; another is left.
void TakeVectorScaleEdit(const wxString& id, const wxString& prefix, const wxVariant& value)
{
    for (const VectorScaleRow& row : kVectorScaleRows)
        if (id == prefix + row.id)
        {
            // The values are divisors, so zero must not get in. They belong to the application
            // settings and not to a model, so an edit on one page also shows on the other when
            // that is next built.
            if (value.GetDouble() > 0)
                GetAppSettings().*row.divisor = value.GetDouble();
            return;
        }
}

} // namespace

// --- workspace page ---------------------------------------------------------------------

namespace
{
// A frame's label in the camera's target list, "<name> [coord <n> of ... <m>]": the
// list names every frame of the model.
wxString FrameLabel(const TextPattern& pattern, const wxString& name, int frame, int owner)
{
    // A plain pattern is filled with ready-made text; another goes through wxString::Format, which
    // reads the pattern again for each label. Format gets the name, the frame number and the owner
    // number in that order, so a translation has to keep one %s and two %d that fit them.
    return pattern.Plain() ? pattern.Fill(name, IntToString(frame), IntToString(owner))
                           : wxString::Format(pattern.Pattern(), name, frame, owner);
}
}

// What the camera's target list was made from: each entry's frame, value, numbers and
// name, in order, and the patterns of its labels. A large model's list takes longer
// to make than the rest of the page, and the page is shown again after every edit
// and selection change that leaves it; the frames seldom change in between.
struct CameraTargetList
{
    // World and frame pointers are held for comparison with the current ones; TargetChoices does
    // not follow the stored copies, so they may outlive what they pointed to.
    const dynamic_world* world = nullptr;
    // Kept because the labels are translated text: after a change of language the patterns differ
    // and the list is made anew.
    wxString patterns[2];
    struct Entry
    {
        const TVisibleCoord* frame;
        // The value tells the two kinds of frame apart by its sign: negative for a geometry's
        // frame, positive for a solid's. The coord and owner numbers are the ones printed in the
        // label, counted from 1.
        int value, coord, owner;
    };
    // Runs in step with names: entries[k] and names[k] describe the same frame. The "None" choice
    // has no entry, so entry k is choice k + 1.
    std::vector<Entry> entries;
    std::vector<wxString> names;
    wxPGChoices choices;
};

// Walks the model's frames once to compare them with the list kept from the last call, and a
// second time to build a new list if anything differs. The reference returned points into
// m_targetList and holds until a later call replaces that list.
wxPGChoices& DravixFrame::TargetChoices(dynamic_world* world)
{
    TGeometryManager* geometries = world ? world->GetGeometryManager() : nullptr;
    TSolidManager* solids = world ? world->GetSolidManager() : nullptr;
    const wxString patterns[2] = {Tr("%s [coord %d of geo %d]"), Tr("%s [coord %d of solid %d]")};
    // Calls f(pattern index, frame, value, coord number, owner number) for each listed
    // frame, in order, until f gives false.
    auto forEach = [&](auto&& f) {
        // The value comes from the position i, not from a count of listed frames, so a skipped
        // frame leaves a gap: if the second of three has no owner, the values are -1 and -3.
        // DecodeCoordRef is later given this number when the target is chosen.
        for (int i = 0; geometries && i < geometries->GetCoordCount(); ++i)
        {
            TVisibleCoord* frame = geometries->GetCoord(i);
            TGeometry* owner = frame ? frame->GetOwner() : nullptr;
            // f is called last in the condition, so it sees frames that have both an owner and a
            // coord. When it gives false the whole walk ends, the solids' frames included.
            if (owner && frame->GetCoord() && !f(0, frame, -(i + 1), frame->GetCoord()->GetId() + 1, owner->GetId() + 1))
                return;
        }
        // Solids count upwards from 1 where geometries count downwards from -1, which leaves 0
        // free for "None".
        for (int j = 0; solids && j < solids->GetCoordCount(); ++j)
        {
            TVisibleCoord* frame = solids->GetCoord(j);
            TGeometry* owner = frame ? frame->GetOwner() : nullptr;
            if (owner && frame->GetCoord() && !f(1, frame, j + 1, frame->GetCoord()->GetId() + 1, owner->GetId() + 1))
                return;
        }
    };

    // The cheap tests come first: another world or another language means a new list without
    // looking at a frame.
    CameraTargetList* list = m_targetList.get();
    if (list && list->world == world && list->patterns[0] == patterns[0] && list->patterns[1] == patterns[1])
    {
        size_t k = 0;
        bool same = true;
        forEach([&](int, TVisibleCoord* frame, int value, int coord, int owner) {
            // Null when the model has more frames than the list; the comparison below then fails
            // before names[k] is read.
            const CameraTargetList::Entry* e = k < list->entries.size() ? &list->entries[k] : nullptr;
            // Compares the things the label and the value are made from. If a label comes to show
            // something more, it has to be stored in Entry and compared here too, or a change of
            // it would leave old labels in the list.
            same = e && e->frame == frame && e->value == value && e->coord == coord && e->owner == owner &&
                   list->names[k] == frame->GetCoord()->NameRef();
            ++k;
            return same;
        });
        // The count catches frames that went from the end. With five entries and three frames
        // left, the three may match and same stays true, but k is 3 and the list is remade.
        if (same && k == list->entries.size())
            return list->choices;
    }

    // Built aside and put in m_targetList when complete, so the member does not hold a half-filled
    // list.
    auto made = std::make_shared<CameraTargetList>();
    made->world = world;
    made->patterns[0] = patterns[0];
    made->patterns[1] = patterns[1];
    // One place for "None" and one for each possible frame. This is an upper bound, as frames
    // without an owner or a coord are left out.
    const size_t room = 1 + (geometries ? geometries->GetCoordCount() : 0) + (solids ? solids->GetCoordCount() : 0);
    made->entries.reserve(room);
    made->names.reserve(room);
    wxArrayString labels;
    wxArrayInt values;
    labels.Alloc(room);
    values.Alloc(room);
    // Its value 0 is the one that neither kind of frame can have, and the workspace handler takes
    // it as the wish to clear the target.
    labels.Add("None");
    values.Add(0);
    // The patterns are taken apart once here and not for each label, which counts in a model with
    // many frames. The index matches the first argument that forEach passes: 0 for geometries, 1
    // for solids.
    const TextPattern formats[2] = {TextPattern(patterns[0], {"%s", "%d", "%d"}),
                                    TextPattern(patterns[1], {"%s", "%d", "%d"})};
    // Records what the comparison above will check on the next call, in the same order of frames.
    forEach([&](int kind, TVisibleCoord* frame, int value, int coord, int owner) {
        const wxString& name = frame->GetCoord()->NameRef();
        labels.Add(FrameLabel(formats[kind], name, coord, owner));
        values.Add(value);
        made->entries.push_back({frame, value, coord, owner});
        made->names.push_back(name);
        return true;
    });
    made->choices = wxPGChoices(labels, values);
    m_targetList = made;
    return m_targetList->choices;
}

// Builds the page from the current canvas and its world. The row names given here are the ones
// OnPropertyWorkspaceChange tests, so a renamed row needs the same change there.
void DravixFrame::ShowWorkspaceProperties()
{
    // Once this gives true the page has to be closed with EndObjectPage, also on the early way out
    // when there is no canvas.
    if (!BeginObjectPage(PAGE_WORKSPACE))
        return;
    wxPropertyGrid::RegisterAdditionalEditors();
    wxPropertyGrid* grid = m_objectGrid;
    // Added before the canvas is tested, so these rows are there even when no canvas is open.
    AddCreationProperties();

    CSimCanvas* canvas = GetCurrentCanvas();
    dynamic_world* world = canvas ? canvas->GetWorld() : nullptr;
    if (!canvas)
    {
        EndObjectPage();
        return;
    }
    PlaneSettings& plane = canvas->GetPlaneSettings();
    wxGLCamera& camera = canvas->GetCamera();

    grid->Append(new wxPropertyCategory(Tr("3D Workspace"), "3D_WORKSPACE"));
    grid->Append(new wxColourProperty(Tr("Background colour"), "WORLD_BKCOLOR",
                                      BytesColour(canvas->GetBackgroundColour())));
    grid->Append(new wxBoolProperty(Tr("Draw Shadow"), "SHOW_SHADOW", canvas->GetShadow()));
    grid->Append(new wxBoolProperty(Tr("Show sky"), "WORLD_SHOW_SKY", canvas->IsSkyShown()));

    // Kept so that the Position category can be nested inside this one further down.
    wxPGProperty* planeCategory = grid->Append(new wxPropertyCategory(Tr("Ground and Plane"), "PLANE"));
    grid->Append(new wxBoolProperty(Tr("Show Ground"), "WORLD_SHOW_GROUND", canvas->IsGroundTextureShown()));
    grid->Append(new wxBoolProperty(Tr("Show Plane"), "WORLD_SHOW_PLANE", plane.planeShown));
    grid->Append(AddFloatProperty("Size", "WORLD_PLANE_SIZE", plane.size));
    grid->Append(new wxColourProperty(Tr("Plane Colour"), "WORLD_PLANE_COLOR", BytesColour(plane.planeColour)));
    // The plane's colour array feeds two rows, its first three floats the colour above and the
    // fourth this percentage; 0.5 shows as 50.
    SpinProperty(grid, grid->Append(new dvIntegerProperty(Tr("Opacity"), "WORLD_PLANE_OPACITY",
                                                      Percent(plane.planeColour[3]))));
    grid->Append(new wxBoolProperty(Tr("Show Grid"), "WORLD_SHOW_GRID", plane.gridShown));
    grid->Append(new wxColourProperty(Tr("Grid Colour"), "WORLD_GRID_COLOR", BytesColour(plane.gridColour)));
    SpinProperty(grid, grid->Append(new dvIntegerProperty(Tr("Grid number"), "WORLD_GRID_NUMBER", plane.gridCount)));
    const wxString positionLabel = Tr("Position");
    // The category's name is its translated label. That does no harm to the edits, because the
    // handler tests the names of the value rows inside it and not this one.
    wxPGProperty* position = grid->AppendIn(planeCategory, new wxPropertyCategory(positionLabel, positionLabel));
    grid->AppendIn(position, AddFloatProperty("X", "WORLD_PLANE_X", plane.position[0]));
    grid->AppendIn(position, AddFloatProperty("Y", "WORLD_PLANE_Y", plane.position[1]));
    grid->AppendIn(position, AddFloatProperty("Z", "WORLD_PLANE_Z", plane.position[2]));
    grid->Collapse(position);

    grid->Append(new wxPropertyCategory(Tr("Axis"), "AXIS"));
    grid->Append(new wxBoolProperty(Tr("Show main axis"), "WORLD_SHOW_AXIS", plane.axesShown));
    grid->Append(AddFloatProperty("Axis Size", "WORLD_AXIS_SIZE", plane.axisSize));

    grid->Append(new wxPropertyCategory(Tr("Camera Properties"), "CAM"));
    grid->Append(AddFloatProperty("Lens angle", "camera_default_lens", camera.GetLens()));
    grid->Append(new wxBoolProperty(Tr("Perspective"), "PERSPECTIVE", camera.IsPerspective()));
    TGeometryManager* geometries = world ? world->GetGeometryManager() : nullptr;
    TSolidManager* solids = world ? world->GetSolidManager() : nullptr;
    // The target rows are left out for a model with no geometry and no solid, as there would be no
    // frame to look at.
    const int objectCount = (geometries ? geometries->GetCount() : 0) + (solids ? solids->GetCount() : 0);
    if (objectCount > 0)
    {
        wxPGChoices& choices = TargetChoices(world);
        int kind, ownerId, frameId, listIndex;
        bool locked;
        camera.GetTarget(kind, ownerId, frameId, listIndex, locked);
        // A negative kind, owner or frame number means no target, as set by SetTarget(-1, -1, -1,
        // -1, false). The list index is not part of the test, since -1 and below are proper values
        // for geometries' frames.
        const int selected = (kind < 0 || ownerId < 0 || frameId < 0) ? 0 : listIndex;
        // Starts at "None" and changes below if the stored index is still in the list. The
        // property shares the data behind the choices and does not copy it, so handing over a long
        // list costs little.
        auto* target = new wxEnumProperty(Tr("Target"), "camera_target", choices, 0);
        // A stale list index (the frame went since) shows as no target.
        if (choices.Index(selected) != wxNOT_FOUND)
            target->SetValue(static_cast<long>(selected));
        grid->Append(target);
        grid->Append(new wxBoolProperty(Tr("Lock target"), "camera_locked", locked));
    }

    wxPGProperty* cameraPosition = grid->Append(new wxPropertyCategory(Tr("Camera Position"), "CAM_POS"));
    // Eye and centre are read as doubles and split over six rows; the handler reads them again on
    // each edit to keep the components that were not touched.
    double ex, ey, ez, cx, cy, cz;
    camera.GetEyeDouble(ex, ey, ez);
    camera.GetCenterDouble(cx, cy, cz);
    grid->Append(AddFloatProperty("Position x", "eye_X", ex));
    grid->Append(AddFloatProperty("Position y", "eye_Y", ey));
    grid->Append(AddFloatProperty("Position z", "eye_Z", ez));
    grid->Append(AddFloatProperty("View x", "center_X", cx));
    grid->Append(AddFloatProperty("View y", "center_Y", cy));
    grid->Append(AddFloatProperty("View z", "center_Z", cz));
    grid->Expand(cameraPosition);

    wxPGProperty* vectors = grid->Append(new wxPropertyCategory(Tr("Vector Scales"), "VECTORS"));
    AppendVectorScaleRows(*this, grid, "");
    grid->Collapse(vectors);

    grid->Append(new wxPropertyCategory(Tr("Lamp"), "LAMP"));
    int lampCount = 0;
    // The lamps may be null, and the loop below tests for that as well as for the count.
    const CanvasLight* lamps = canvas->GetLights(lampCount);
    wxArrayString typeLabels;
    typeLabels.Add("Ambient");
    typeLabels.Add("Diffuse");
    typeLabels.Add("Specular");
    wxArrayInt typeValues;
    typeValues.Add(kLampAmbient);
    typeValues.Add(kLampDiffuse);
    typeValues.Add(kLampSpecular);
    // The lamp's index from 0 goes into each row name, and the handler gets it back with
    // TrailingIndex. The labels are the same for the lamps; the names are what tells the rows
    // apart.
    for (int n = 0; lamps && n < lampCount; ++n)
    {
        const CanvasLight& lamp = lamps[n];
        grid->Append(new wxBoolProperty(Tr("Enable"), FormatIndexedId("LAMP_ENABLE", n), lamp.enable));
        grid->Append(new wxColourProperty(Tr("Colour"), FormatIndexedId("LAMP_COLOUR", n), BytesColour(lamp.colour)));
        auto* type = new wxEnumProperty(Tr("Lamp Type"), FormatIndexedId("LAMP_TYPE", n), typeLabels, typeValues,
                                        kLampDiffuse);
        // A lamp with a type outside the three shows as Diffuse. That is the row's display alone:
        // the lamp keeps its type until the row is edited.
        if (typeValues.Index(lamp.type) != wxNOT_FOUND)
            type->SetValue(static_cast<long>(lamp.type));
        grid->Append(type);
        grid->Append(AddFloatProperty("Position X", FormatIndexedId("LAMP_PX", n), lamp.position[0]));
        grid->Append(AddFloatProperty("Position Y", FormatIndexedId("LAMP_PY", n), lamp.position[1]));
        grid->Append(AddFloatProperty("Position Z", FormatIndexedId("LAMP_PZ", n), lamp.position[2]));
        grid->Append(AddFloatProperty("Direction X", FormatIndexedId("LAMP_DX", n), lamp.direction[0]));
        grid->Append(AddFloatProperty("Direction Y", FormatIndexedId("LAMP_DY", n), lamp.direction[1]));
        grid->Append(AddFloatProperty("Direction Z", FormatIndexedId("LAMP_DZ", n), lamp.direction[2]));
        grid->Append(AddFloatProperty("Exponent", FormatIndexedId("LAMP_EXPONENT", n), lamp.exponent));
        grid->Append(AddFloatProperty("Cutt Off", FormatIndexedId("LAMP_CUTT_OFF", n), lamp.cutOff));
    }
    EndObjectPage();
}

// Finds the setting from the row's name and writes it straight into the camera, the plane, the
// lamps, the canvas or the application settings. After the chain of tests the shadow is
// invalidated and the ground is fitted to the plane again, whichever row it was.
void DravixFrame::OnPropertyWorkspaceChange(wxPropertyGridEvent& event)
{
    const wxVariant value = event.GetValue();
    if (value.IsNull())
        return;
    CSimCanvas* canvas = GetCurrentCanvas();
    if (!canvas)
        return;
    dynamic_world* world = canvas->GetWorld();
    wxGLCamera& camera = canvas->GetCamera();
    // SetEye and SetCenter take three components while a row holds one, so the present ones are
    // read first. With the eye at (1, 2, 3), typing 5 in "eye_Y" gives SetEye(1, 5, 3).
    double ex, ey, ez, cx, cy, cz;
    camera.GetEyeDouble(ex, ey, ez);
    camera.GetCenterDouble(cx, cy, cz);
    PlaneSettings& plane = canvas->GetPlaneSettings();
    if (world)
        world->SetModified();

    const wxString id = event.GetPropertyName();
    if (id == "PERSPECTIVE")
        camera.SetPerspective(value.GetBool());
    else if (id == "eye_X")
        camera.SetEye(value.GetDouble(), ey, ez);
    else if (id == "eye_Y")
        camera.SetEye(ex, value.GetDouble(), ez);
    else if (id == "eye_Z")
        camera.SetEye(ex, ey, value.GetDouble());
    else if (id == "center_X")
        camera.SetCenter(value.GetDouble(), cy, cz);
    else if (id == "center_Y")
        camera.SetCenter(cx, value.GetDouble(), cz);
    else if (id == "center_Z")
        camera.SetCenter(cx, cy, value.GetDouble());
    else if (id == "camera_default_lens")
    {
        // Zero and negative angles are passed over and the camera keeps its lens.
        if (value.GetDouble() > 0)
            camera.SetLens(value.GetDouble());
    }
    else if (id == "camera_target")
    {
        // The choice's value as TargetChoices made it: 0 for none, negative for a geometry's
        // frame, positive for a solid's.
        const int v = static_cast<int>(value.GetLong());
        // The four -1 are what the page reads back as "no target". Choosing another target also
        // takes the lock off, since the last argument is false in both calls.
        if (v == 0)
            camera.SetTarget(-1, -1, -1, -1, false);
        else if (world)
        {
            int kind, ownerId, frameId;
            // Splits the list value into the kind, owner and frame that the camera stores; v is
            // stored beside them so the page can select the same choice again.
            world->DecodeCoordRef(kind, ownerId, frameId, v);
            camera.SetTarget(kind, ownerId, frameId, v, false);
        }
        if (world)
            world->ResetViewCameras();
    }
    else if (id == "camera_locked")
    {
        // The target is read and set again with the same numbers, so that the lock is the one
        // thing that changes.
        int kind, ownerId, frameId, listIndex;
        bool locked;
        camera.GetTarget(kind, ownerId, frameId, listIndex, locked);
        camera.SetTarget(kind, ownerId, frameId, listIndex, value.GetBool());
        camera.SaveDirection();
        if (world)
            world->ResetViewCameras();
    }
    else if (id.StartsWith("WORLD_"))
    {
        // Names with this prefix that match none of the tests below fall through to the vector
        // scales, whose ids also begin with "WORLD_".
        if (id == "WORLD_BKCOLOR")
            StoreRGB(canvas->GetBackgroundColour(), value);
        else if (id == "WORLD_SHOW_PLANE")
            plane.planeShown = value.GetBool();
        else if (id == "WORLD_SHOW_GRID")
            plane.gridShown = value.GetBool();
        else if (id == "WORLD_SHOW_GROUND")
            canvas->SetGroundTextureShown(value.GetBool());
        else if (id == "WORLD_SHOW_AXIS")
            plane.axesShown = value.GetBool();
        else if (id == "WORLD_SHOW_SKY")
            canvas->SetSkyShown(value.GetBool());
        else if (id == "WORLD_PLANE_SIZE")
            plane.size = static_cast<float>(value.GetDouble());
        else if (id == "WORLD_GRID_NUMBER")
            plane.gridCount = static_cast<int>(value.GetLong());
        else if (id == "WORLD_AXIS_SIZE")
            plane.axisSize = static_cast<float>(value.GetDouble());
        else if (id == "WORLD_PLANE_COLOR")
            StoreRGB(plane.planeColour, value);
        else if (id == "WORLD_GRID_COLOR")
            StoreRGB(plane.gridColour, value);
        else if (id == "WORLD_PLANE_X")
            plane.position[0] = static_cast<float>(value.GetDouble());
        else if (id == "WORLD_PLANE_Y")
            plane.position[1] = static_cast<float>(value.GetDouble());
        else if (id == "WORLD_PLANE_Z")
            plane.position[2] = static_cast<float>(value.GetDouble());
        else if (id == "WORLD_PLANE_OPACITY")
        {
            // Takes 1 to 100, so 25 gives an alpha of 0.25. Zero is passed over here, unlike on
            // the height-map and constraint pages; the plane is hidden with its own row.
            const long v = value.GetLong();
            if (v > 0 && v <= 100)
                plane.planeColour[3] = v / 100.0f;
        }
        else
            TakeVectorScaleEdit(id, "", value);
    }
    else if (id.StartsWith("LAMP_"))
    {
        // The place in this array is the case number in the switch below, so both must change
        // together. No name is the beginning of another, so the order does not affect which one
        // StartsWith finds.
        static const char* const fields[] = {"LAMP_ENABLE", "LAMP_COLOUR", "LAMP_TYPE",    "LAMP_PX",
                                             "LAMP_PY",     "LAMP_PZ",     "LAMP_DX",      "LAMP_DY",
                                             "LAMP_DZ",     "LAMP_EXPONENT", "LAMP_CUTT_OFF"};
        int field = -1;
        // The test of field in the condition ends the loop at the first match.
        for (int f = 0; f < static_cast<int>(sizeof(fields) / sizeof(fields[0])) && field < 0; ++f)
            if (id.StartsWith(fields[f]))
                field = f;
        int count = 0;
        CanvasLight* lamps = canvas->GetLights(count);
        long n = -1;
        // "LAMP_DX_1" gives field 6 and n 1, so lamps[1].direction[0] is set. The tests run left
        // to right: n is compared with the count after TrailingIndex has filled it, and an unknown
        // field or a lamp out of range changes nothing.
        if (field >= 0 && lamps && TrailingIndex(id, n) && n >= 0 && n < count)
        {
            CanvasLight& lamp = lamps[n];
            switch (field)
            {
            case 0: lamp.enable = value.GetBool(); break;
            case 1: StoreRGB(lamp.colour, value); break;
            case 2: lamp.type = static_cast<int>(value.GetLong()); break;
            case 3: lamp.position[0] = static_cast<float>(value.GetDouble()); break;
            case 4: lamp.position[1] = static_cast<float>(value.GetDouble()); break;
            case 5: lamp.position[2] = static_cast<float>(value.GetDouble()); break;
            case 6: lamp.direction[0] = static_cast<float>(value.GetDouble()); break;
            case 7: lamp.direction[1] = static_cast<float>(value.GetDouble()); break;
            case 8: lamp.direction[2] = static_cast<float>(value.GetDouble()); break;
            case 9: lamp.exponent = static_cast<float>(value.GetDouble()); break;
            case 10: lamp.cutOff = static_cast<float>(value.GetDouble()); break;
            }
            // The switch wrote into the canvas's own lamp array; this call comes after it so that
            // the new values are the ones applied.
            canvas->ApplyLights();
        }
    }
    else if (id == "SHOW_SHADOW")
        canvas->SetShadow(value.GetBool());

    canvas->InvalidateShadow();
    if (world)
    {
        // The ground geometry is part of the model the worker steps.
        auto tick = world->WaitForTick();
        // Needed after the edit because the plane's size or position may have changed. The object
        // from WaitForTick lives to the end of the block and so covers this call.
        world->FitGroundToViewPlane(canvas);
    }
}

// --- IK chain page ----------------------------------------------------------------------

void DravixFrame::ShowIKProperties(TIK* chain)
{
    // Cleared first, so an early return leaves OnPropertyIKChange with no chain to edit. It is set
    // again once there is a chain and a world.
    m_currentIK = -1;
    dynamic_world* world = GetCurrentWorld();
    if (!m_objectGrid)
        return;
    // Without a chain the page is empty rather than a leftover of another page.
    if (!chain || !world)
    {
        if (BeginObjectPage(PAGE_IK))
            EndObjectPage();
        return;
    }
    // The id is kept and not the pointer: the handler looks the chain up for each edit, so one
    // deleted in the meantime is found missing and the edit is dropped.
    m_currentIK = chain->GetId();
    const wxString type = chain->GetTypeName();
    BeginObjectPage(PAGE_IK);
    wxPropertyGrid::RegisterAdditionalEditors();
    wxPropertyGrid* grid = m_objectGrid;
    // Rows appended with lock set become read-only while the simulation runs. Visibility,
    // activity, node size and maximum error pass false and stay open to edits during a run.
    const bool locked = world->IsRunning();
    auto append = [&](wxPGProperty* property, bool lock) {
        grid->Append(property);
        if (lock && locked)
            grid->SetPropertyReadOnly(property, true, wxPG_RECURSE);
        return property;
    };

    grid->Append(new wxPropertyCategory(Tr("General Properties"), "MAIN"));
    append(new wxBoolProperty(Tr("Visible"), "IK_VISIBLE", chain->IsVisible()), false);
    append(new wxBoolProperty(Tr("Activate"), "IK_ACTIVATE", chain->IsActive()), false);
    append(AddFloatProperty("Node Size", "IK_NODE_SIZE", chain->GetNodeSize()), false);
    append(AddFloatProperty("Max Error", "IK_ERROR", chain->GetMaxError()), false);
    SpinProperty(grid, append(new dvIntegerProperty(Tr("Max iteration"), "IK_ITERATION", chain->GetMaxIteration()),
                              true));

    if (type == "IK_JACOBIAN")
    {
        // Null if the type name and the class do not agree; the rows then show method 1 and no
        // target in place of reading through a null pointer.
        auto* jacobian = dynamic_cast<TIKJacobian*>(chain);
        wxArrayString labels;
        labels.Add(Tr("Transpose"));
        labels.Add(Tr("Inverse"));
        labels.Add(Tr("Damped Least Square"));
        labels.Add(Tr("Selectively Damped Least Square"));
        wxArrayInt values;
        // The methods are numbered from 1 in the order of the labels, so 1 is Transpose and 4 the
        // selectively damped one. SetMethod is given this number.
        for (int v = 1; v <= 4; ++v)
            values.Add(v);
        const int method = jacobian ? jacobian->GetMethod() : 1;
        append(new wxEnumProperty(Tr("IK Method"), "IK_JACOBIAN_METHODE", labels, values, method), true);
        append(new wxBoolProperty(Tr("Use Jacobian Target"), "IK_JACOBIAN_TARGET",
                                  jacobian && jacobian->GetUseTarget()),
               true);
    }
    else if (type == "IK_CCD")
    {
        grid->Append(new wxPropertyCategory(Tr("Restriction Properties"), "IK_RESTRICTION_CATEGORY"));
        const int n = chain->GetNodeCount();
        for (int j = 0; j < n; ++j)
        {
            // People see links counted from 1, names count from 0: the first link has the label
            // "Link 1" and the name "Link 0". The row names below use the count from 0 as well,
            // which the handler passes to the chain unchanged.
            grid->Append(new wxPropertyCategory(wxString::Format(Tr("Link %d"), j + 1),
                                                wxString::Format("Link %d", j)));
            // Limits in radians, one per axis. They are turned into degrees as the rows are made.
            double lo[3], hi[3];
            chain->GetMinRotation(j, lo[0], lo[1], lo[2]);
            chain->GetMaxRotation(j, hi[0], hi[1], hi[2]);
            static const char* const axes[] = {"X", "Y", "Z"};
            static const char* const labelAxes[] = {"x", "y", "z"};
            for (int a = 0; a < 3; ++a)
            {
                // For the first link and axis x this gives the label "Rx min [1]" and the name
                // "IK_MIN_RX_0"; a limit of -π/2 shows as -90. The handler picks the axis letter
                // out of the name by its position, so the name's form is fixed.
                auto* p = new dvNumberProperty(wxString::Format("R%s min [%d]", labelAxes[a], j + 1),
                                              wxString::Format("IK_MIN_R%s_%d", axes[a], j), lo[a] * kDegreesPerRadian);
                p->SetAttribute("Precision", wxVariant(static_cast<long>(m_displayPrecision)));
                append(p, true);
            }
            for (int a = 0; a < 3; ++a)
            {
                auto* p = new dvNumberProperty(wxString::Format("R%s max [%d]", labelAxes[a], j + 1),
                                              wxString::Format("IK_MAX_R%s_%d", axes[a], j), hi[a] * kDegreesPerRadian);
                p->SetAttribute("Precision", wxVariant(static_cast<long>(m_displayPrecision)));
                append(p, true);
            }
            append(new wxBoolProperty(Tr("Use restriction"), FormatIndexedId("IK_RESTRICTION", j),
                                      chain->GetUseRestriction(j)),
                   true);
            append(new wxBoolProperty(Tr("Use damping"), FormatIndexedId("IK_DAMPING", j), chain->GetUseDamping(j)),
                   true);
            append(AddFloatProperty("Damping value", FormatIndexedId("IK_DAMP_VALUE", j), chain->GetDampValue(j)),
                   true);
        }
    }
    // A result of the solver and not a setting, so it is read-only whether or not the simulation
    // runs. It shows the error at the time the page was built.
    wxPGProperty* error = grid->Append(AddFloatProperty("Current error", "IK_CURRENT_ERROR", chain->GetCurrentError()));
    grid->SetPropertyReadOnly(error, true, wxPG_RECURSE);
    EndObjectPage();
}

// Applies one edited row to the chain the page was built for. Values are checked before anything
// is saved, and most rows then go through apply, which keeps the order of undo state, modified
// mark and change.
void DravixFrame::OnPropertyIKChange(wxPropertyGridEvent& event)
{
    dynamic_world* world = GetCurrentWorld();
    if (m_currentIK < 0 || !world)
        return;
    const wxVariant value = event.GetValue();
    if (value.IsNull())
        return;
    TIKManager* chains = world->GetIKManager();
    TIK* chain = chains ? chains->FindById(m_currentIK) : nullptr;
    if (!chain)
        return;
    const int n = chain->GetNodeCount();
    const wxString id = event.GetPropertyName();
    // The solver reads the chain's settings inside the worker's tick.
    auto tick = world->WaitForTick();

    // linkValid fills this from the row's name, so it has to be called, and give true, before a
    // change uses link. The bound n is the present number of nodes, which refuses a row left from
    // a longer chain.
    long link = -1;
    auto linkValid = [&]() { return TrailingIndex(id, link) && link >= 0 && link < n; };
    // The undo state is saved before the change, so it holds the old value. Callers test the value
    // first, so a refused one leaves no undo step behind.
    auto apply = [&](auto&& change) {
        world->SaveUndoState();
        world->SetModified();
        change();
    };

    if (id == "IK_ITERATION")
    {
        // Two is the least number of iterations taken; with 1 or below the chain keeps its own and
        // no undo state is saved.
        const long v = value.GetLong();
        if (v > 1)
        {
            world->SaveUndoState();
            chain->SetMaxIteration(static_cast<int>(v));
        }
        world->SetModified();
    }
    else if (id == "IK_ERROR")
    {
        if (value.GetDouble() > 0)
            apply([&] { chain->SetMaxError(value.GetDouble()); });
    }
    else if (id == "IK_ACTIVATE")
        apply([&] { chain->SetActive(value.GetBool()); });
    else if (id == "IK_VISIBLE")
        apply([&] { chain->SetVisible(value.GetBool()); });
    else if (id == "IK_NODE_SIZE")
    {
        if (value.GetDouble() > 0)
            apply([&] { chain->SetNodeSize(value.GetDouble()); });
    }
    else if (id.StartsWith("IK_MIN_R") || id.StartsWith("IK_MAX_R"))
    {
        // IK_MIN_RX, IK_MAX_RX, IK_MIN_RY, ...: the axis letter follows "IK_MIN_R".
        const bool upper = id.StartsWith("IK_MAX_R");
        // In "IK_MIN_RX_0" the characters before the axis take places 0 to 7, which puts the
        // letter at 8; "IK_MAX_R" is just as long. The length is tested first so a shorter name is
        // not read past its end.
        const wxChar axis = id.length() > 8 ? static_cast<wxChar>(id[8]) : wxChar(0);
        // Another letter gives -1 and the edit is dropped.
        const int a = axis == 'X' ? 0 : axis == 'Y' ? 1 : axis == 'Z' ? 2 : -1;
        if (a >= 0 && linkValid())
            apply([&] {
                // The chain takes the three limits of a link together, so the two other axes are
                // read and written back as they were.
                double r[3];
                if (upper)
                    chain->GetMaxRotation(static_cast<int>(link), r[0], r[1], r[2]);
                else
                    chain->GetMinRotation(static_cast<int>(link), r[0], r[1], r[2]);
                r[a] = value.GetDouble() / kDegreesPerRadian;
                if (upper)
                    chain->SetMaxRotation(static_cast<int>(link), r[0], r[1], r[2]);
                else
                    chain->SetMinRotation(static_cast<int>(link), r[0], r[1], r[2]);
            });
    }
    else if (id.StartsWith("IK_RESTRICTION"))
    {
        // The name ends in the link's number, so "IK_RESTRICTION_2" is the third link.
        if (linkValid())
            apply([&] { chain->SetUseRestriction(static_cast<int>(link), value.GetBool()); });
    }
    else if (id.StartsWith("IK_DAMPING"))
    {
        if (linkValid())
            apply([&] { chain->SetUseDamping(static_cast<int>(link), value.GetBool()); });
    }
    else if (id.StartsWith("IK_DAMP_VALUE"))
    {
        const double v = value.GetDouble();
        // Both ends of -1 to 1 are allowed. The value goes to the one link named in the row.
        if (linkValid() && v >= -1 && v <= 1)
            apply([&] { chain->SetDampValue(static_cast<int>(link), v); });
    }
    else if (id.StartsWith("IK_JACOBIAN"))
    {
        // These rows have no link number: they belong to the chain as a whole, and a chain of
        // another class has nothing to set.
        auto* jacobian = dynamic_cast<TIKJacobian*>(chain);
        if (!jacobian)
            return;
        if (id == "IK_JACOBIAN_METHODE")
            apply([&] { jacobian->SetMethod(static_cast<int>(value.GetLong())); });
        else if (id == "IK_JACOBIAN_TARGET")
            apply([&] { jacobian->SetUseTarget(value.GetBool()); });
    }
}

// --- height-map page --------------------------------------------------------------------

void DravixFrame::ShowHeightMapProperties(HeightMapTerrain* map)
{
    // Serves as a flag: -1 for no map on the page, 0 for the world's terrain. The handler refuses
    // edits while it is -1.
    m_currentHeightMap = -1;
    if (!BeginObjectPage(PAGE_HEIGHTMAP))
        return;
    wxPropertyGrid::RegisterAdditionalEditors();
    dynamic_world* world = GetCurrentWorld();
    // The rows are filled from the world's own terrain; the argument just says whether there is a
    // map to show. The handler also goes to the world's terrain, so the two agree.
    HeightMapTerrain* terrain = world ? world->GetHeightMap() : nullptr;
    if (!map || !terrain)
    {
        EndObjectPage();
        return;
    }
    wxPropertyGrid* grid = m_objectGrid;
    // A replay locks the rows here as well as a run. Colour, opacity and texture are appended
    // without the lock, as they change the look of the terrain and not its shape.
    const bool locked = world->IsRunning() || world->IsReplaying();
    m_currentHeightMap = 0;
    auto append = [&](wxPGProperty* property, bool lock) {
        grid->Append(property);
        if (lock && locked)
            grid->SetPropertyReadOnly(property, true, wxPG_RECURSE);
        return property;
    };

    grid->Append(new wxPropertyCategory(Tr("Map Properties"), "MAP"));
    append(AddFloatProperty("Horizontal Scale ", "MAP_SCALE_XY", terrain->GetScaleXY()), true);
    append(AddFloatProperty("Vertical Scale", "MAP_SCALE_H", terrain->GetScaleH()), true);
    double x, y, z;
    terrain->GetPosition(x, y, z);
    append(AddFloatProperty("X (m)", "MAP_PX", x), true);
    append(AddFloatProperty("Y (m)", "MAP_PY", y), true);
    append(AddFloatProperty("Z (m)", "MAP_PZ", z), true);
    double rx, ry, rz;
    terrain->GetRotation(rx, ry, rz);
    append(AddFloatProperty("Rx (deg)", "MAP_RX", rx * kDegreesPerRadian), true);
    append(AddFloatProperty("Ry (deg)", "MAP_RY", ry * kDegreesPerRadian), true);
    append(AddFloatProperty("Rz (deg)", "MAP_RZ", rz * kDegreesPerRadian), true);
    append(new wxBoolProperty(Tr("Collide"), "MAP_COLLIDE", terrain->IsCollide()), true);

    t_dynamics_engine* engine = world->GetEngine();
    // Without an engine the count is 0 and the whole material category is left out.
    const int materialCount = engine ? engine->GetMaterialParamCount() : 0;
    if (materialCount > 0)
    {
        grid->Append(new wxPropertyCategory(Tr("Material Properties"), "MATERIAL"));
        for (int i = 0; i < materialCount; ++i)
        {
            // The engine decides which material rows exist, and each is named "MAP_" and its key.
            // The handler tests the fixed names first, so a key must not make a name such as
            // "MAP_PX" that already has a row.
            auto* p = new dvNumberProperty(engine->GetMaterialParamName(i), "MAP_" + engine->GetMaterialParamKey(i),
                                          engine->GetTerrainMaterialParam(i, terrain));
            p->SetAttribute("Precision", wxVariant(static_cast<long>(m_displayPrecision)));
            append(p, true);
        }
    }

    grid->Append(new wxPropertyCategory(Tr("Display Properties"), "DISPLAY"));
    append(new wxBoolProperty(Tr("Visible"), "MAP_VISIBLE", terrain->IsVisible()), true);
    const ColorRGBA& colour = *terrain->GetColor();
    append(new wxColourProperty(Tr("Colour"), "MAP_COLOR", BytesColour(colour)), false);
    wxPGProperty* opacity = append(new dvIntegerProperty(Tr("Opacity"), "MAP_OPACITY", Percent(colour.a)), false);
    SpinProperty(grid, opacity);
    // The limits of the editor; the handler tests the same range again, for values that do not
    // come through it.
    opacity->SetAttribute("Min", 0L);
    opacity->SetAttribute("Max", 100L);
    const wxString texture = terrain->GetTextureFileName();
    // Shows the bare name of the file, without folder or extension. With no texture the row is
    // empty, and emptying it is also how a texture is removed.
    auto* file = new wxFileProperty(Tr("Texture"), "MAP_TEXTURE",
                                    texture.empty() ? wxString() : wxFileName(texture).GetName());
    file->SetAttribute("ShowFullPath", 0L);
    file->SetAttribute("InitialPath", GetSharedTextureFolder());
    file->SetAttribute("Wildcard", "*.*");
    append(file, false);
    EndObjectPage();
}

void DravixFrame::OnPropertyHeightMapChange(wxPropertyGridEvent& event)
{
    const wxVariant value = event.GetValue();
    if (value.IsNull())
        return;
    dynamic_world* world = GetCurrentWorld();
    HeightMapTerrain* terrain = world ? world->GetHeightMap() : nullptr;
    if (m_currentHeightMap < 0 || !terrain)
        return;
    // Scale, position, rotation, visibility and collision test this again below and are left alone
    // during a run. No undo state is saved then either, though colour, opacity and texture can
    // still be changed.
    const bool running = world->IsRunning();
    if (!running)
        world->SaveUndoState();
    const wxString id = event.GetPropertyName();
    // These two gather what the edit calls for while the tick is held. SetModified and Reset are
    // called after that block has ended.
    bool modified = false;
    bool reset = false;
    {
        // The engine reads the terrain's material during its steps.
        auto tick = world->WaitForTick();
        if (id == "MAP_COLOR")
        {
            // StoreRGB writes three floats from this address, so r, g and b must follow each other
            // in ColorRGBA. The alpha is left to the opacity row.
            StoreRGB(&terrain->GetColor()->r, value);
            modified = true;
        }
        else if (id == "MAP_OPACITY")
        {
            const long v = value.GetLong();
            if (v >= 0 && v <= 100)
            {
                terrain->GetColor()->a = v / 100.0f;
                modified = true;
            }
        }
        else if (id == "MAP_SCALE_XY" || id == "MAP_SCALE_H")
        {
            // A scale of zero or less is passed over. After a new one the terrain is invalidated
            // and the world reset, since its shape has changed.
            if (!running && value.GetDouble() > 0)
            {
                if (id == "MAP_SCALE_XY")
                    terrain->SetScaleXY(value.GetDouble());
                else
                    terrain->SetScaleH(value.GetDouble());
                terrain->Invalidate();
                modified = reset = true;
            }
        }
        else if (id == "MAP_VISIBLE")
        {
            if (!running)
            {
                terrain->SetVisible(value.GetBool());
                modified = true;
            }
        }
        else if (id == "MAP_PX" || id == "MAP_PY" || id == "MAP_PZ")
        {
            if (!running)
            {
                double p[3];
                terrain->GetPosition(p[0], p[1], p[2]);
                // SetPosition takes the three coordinates together, so they are read first and one
                // is replaced: "MAP_PY" writes p[1] and keeps p[0] and p[2].
                p[id == "MAP_PX" ? 0 : id == "MAP_PY" ? 1 : 2] = value.GetDouble();
                terrain->SetPosition(p[0], p[1], p[2]);
                modified = reset = true;
            }
        }
        else if (id == "MAP_RX" || id == "MAP_RY" || id == "MAP_RZ")
        {
            if (!running)
            {
                double r[3];
                terrain->GetRotation(r[0], r[1], r[2]);
                // The same exchange of one component, with the typed degrees turned back into
                // radians: 180 is stored as 3.1416.
                r[id == "MAP_RX" ? 0 : id == "MAP_RY" ? 1 : 2] = value.GetDouble() / kDegreesPerRadian;
                terrain->SetRotation(r[0], r[1], r[2]);
                modified = reset = true;
            }
        }
        else if (id == "MAP_COLLIDE")
        {
            if (!running)
            {
                terrain->SetCollide(value.GetBool());
                modified = reset = true;
            }
        }
        else if (id == "MAP_TEXTURE")
        {
            const wxString chosen = value.GetString();
            wxFileName path(chosen);
            // A relative name is completed from the current folder. An empty one is left as it is,
            // because making it absolute would turn it into that folder's path.
            if (!chosen.empty())
                path.MakeAbsolute();
            // An emptied row and a file that does not exist both take the texture away; the old
            // one is not kept.
            if (!chosen.empty() && path.FileExists())
                terrain->SetTextureFile(path.GetFullPath());
            else
                terrain->RemoveTexture();
            modified = true;
        }
        else
        {
            t_dynamics_engine* engine = world->GetEngine();
            // What follows the first "_" is the key, so a key may hold underscores: "MAP_a_b"
            // gives "a_b". This undoes the naming in ShowHeightMapProperties.
            const wxString key = id.AfterFirst('_');
            const int i = engine ? engine->FindMaterialParam(key) : -1;
            // An empty rule means the value is allowed; otherwise it is the text that completes
            // "must be " in the message. An unknown key also gives an empty rule, and i below 0
            // then stops the edit further down.
            const wxString rule = i >= 0 ? engine->GetMaterialParamRefusal(i, value.GetDouble()) : wxString();
            if (!rule.empty())
            {
                // The model file's bound of the terrain's material, named as the reader names it.
                ReportRefusal(RefusalText(RowLabel(m_objectGrid, id), TypedText(value), _("must be ") + rule,
                                          DoubleToString(engine->GetTerrainMaterialParam(i, terrain))));
                // The row still holds the refused number, so the page is shown again to bring back
                // the value the terrain really has.
                m_panelRefreshPending = true;
            }
            else if (i >= 0 && engine->SetTerrainMaterialParam(i, value.GetDouble(), terrain))
                modified = true;
        }
    }
    if (modified)
        world->SetModified();
    // Asked for by edits of scale, position, rotation and collision. Colour, opacity, texture and
    // material leave the state of the simulation as it is.
    if (reset)
        world->Reset(true);
}

// --- constraint page --------------------------------------------------------------------

void DravixFrame::ShowConstraintProperties(TVisibleObject* object)
{
    if (!BeginObjectPage(PAGE_CONSTRAINT))
        return;
    wxPropertyGrid::RegisterAdditionalEditors();
    dynamic_world* world = GetCurrentWorld();
    auto* constraint = dynamic_cast<TVisibleConstrain*>(object);
    if (!world || !constraint)
    {
        EndObjectPage();
        return;
    }
    wxPropertyGrid* grid = m_objectGrid;
    // The handler edits the first selected object, so a constraint shown here has to be part of
    // the selection. One without an order gets the next place: with two objects selected it
    // becomes the third.
    if (constraint->GetSelectionOrder() < 1)
    {
        constraint->SetSelectionOrder(world->GetSelectionCount(false) + 1);
        world->GetSelectionCount(true);
    }
    const bool locked = world->IsRunning() || world->IsReplaying();
    // Here lock decides alone, unlike on the IK and height-map pages: settings pass locked,
    // measured values pass true and are read-only at rest as well.
    auto append = [&](wxPGProperty* property, bool lock) {
        grid->Append(property);
        if (lock)
            grid->SetPropertyReadOnly(property, true, wxPG_RECURSE);
        return property;
    };

    append(new wxStringProperty(Tr("Name"), "CT_NAME", constraint->TVisibleConstrain::GetName()), locked);
    if (constraint->GetActiveFlag())
        append(new wxBoolProperty(Tr("Active"), "CT_ACTIVE", constraint->IsActive()), locked);
    if (constraint->GetConditionFlag())
        append(new wxLongStringProperty(Tr("Condition"), "CT_ACTIVE_COND", constraint->GetFormula()), locked);
    // Value, error, force and torque have rows when the constraint records them. They show the
    // figures from the moment the page was built.
    if (constraint->GetRecordValue())
        append(AddFloatProperty("Value", "CT_VALUE", constraint->GetValue()), true);
    if (constraint->GetRecordError())
        append(AddFloatProperty("Error", "CT_ERROR", constraint->GetError()), true);
    if (constraint->GetRecordForce())
    {
        double f[3];
        constraint->GetForce(f[0], f[1], f[2]);
        append(AddFloatProperty("Fx", "CT_Fx", f[0]), true);
        append(AddFloatProperty("Fy", "CT_Fy", f[1]), true);
        append(AddFloatProperty("Fz", "CT_Fz", f[2]), true);
    }
    if (constraint->GetRecordTorque())
    {
        double t[3];
        constraint->GetTorque(t[0], t[1], t[2]);
        append(AddFloatProperty("Tx", "CT_Tx", t[0]), true);
        append(AddFloatProperty("Ty", "CT_Ty", t[1]), true);
        append(AddFloatProperty("Tz", "CT_Tz", t[2]), true);
    }

    if (t_dynamics_engine* engine = world->GetEngine())
    {
        const int n = engine->GetConstraintParamCount(constraint);
        if (n > 0)
            grid->Append(new wxPropertyCategory(Tr("Constraint Parameters"), "CONSTRAINT"));
        for (int i = 0; i < n; ++i)
        {
            const wxString label = engine->GetConstraintParamName(constraint, i);
            const wxString key = engine->GetConstraintParamKey(constraint, i);
            int available = 0, type = -1;
            // The engine hands out an untyped pointer and says in type what it leads to, so the
            // casts below must match the type exactly. Parameters with no pointer, or not marked
            // available, get no row.
            void* param = engine->GetConstraintParamPtr(constraint, i, &available, &type);
            if (!param || available != 1)
                continue;
            // Stays null for a type without a case below and for an enumeration without entries;
            // such a parameter is left out of the page.
            wxPGProperty* p = nullptr;
            switch (type)
            {
            case CT_PARAM_DOUBLE:
                p = new dvNumberProperty(label, key, *static_cast<const double*>(param));
                p->SetAttribute("Precision", wxVariant(static_cast<long>(m_displayPrecision)));
                break;
            case CT_PARAM_BOOL: p = new wxBoolProperty(label, key, *static_cast<const bool*>(param)); break;
            case CT_PARAM_INT: p = new dvIntegerProperty(label, key, *static_cast<const int*>(param)); break;
            case CT_PARAM_TEXT: p = new wxStringProperty(label, key, *static_cast<const wxString*>(param)); break;
            case CT_PARAM_ENUM:
            {
                const int m = engine->GetControlLawCount(constraint, i);
                // This break leaves the switch with p still null, as a choice with no entries
                // could not be shown.
                if (m <= 0)
                    break;
                wxArrayString names;
                wxArrayInt values;
                // The value of a choice is its index j, the same number that the parameter's int
                // holds and that the handler writes back.
                for (int j = 0; j < m; ++j)
                {
                    names.Add(engine->GetControlLawName(constraint, i, j));
                    values.Add(j);
                }
                p = new wxEnumProperty(label, key, names, values, *static_cast<const int*>(param));
                break;
            }
            default: break;
            }
            if (p)
                append(p, locked);
        }
    }

    // The rows from here on are appended without a lock: they affect the drawing and can be edited
    // while the simulation runs.
    grid->Append(new wxPropertyCategory(Tr("Drawing Properties"), "CT_DRAW_PROP"));
    grid->Append(AddFloatProperty("Size", "CT_SIZE", constraint->GetSize()));
    grid->Append(new wxColourProperty(Tr("Colour"), "CT_COLOR", constraint->GetColour()));
    grid->Append(new wxBoolProperty(Tr("Visible"), "CT_VISIBLE", constraint->TVisibleObject::IsVisible()));
    wxPGProperty* opacity =
        grid->Append(new dvIntegerProperty(Tr("Opacity"), "CT_OPACITY", Percent(constraint->GetColor().a)));
    SpinProperty(grid, opacity);
    opacity->SetAttribute("Min", 0L);
    opacity->SetAttribute("Max", 100L);
    grid->Append(new wxBoolProperty(Tr("Show force"), "CT_FORCE", constraint->TVisibleConstrain::GetShowForce()));
    // Applies to the rows that are in the grid at this point, so it comes after the last yes/no
    // row.
    grid->SetPropertyAttributeAll("UseCheckbox", true);

    grid->Append(new wxPropertyCategory(Tr("Vector Scales"), "VECTORS"));
    AppendVectorScaleRows(*this, grid, "CT_");
    // Tested first because wxWidgets counts freezes, and a Thaw without a Freeze before it is an
    // error.
    if (grid->IsFrozen())
        grid->Thaw();
    FitLabelColumn(grid);
}

// Applies one edited row to the first selected object if that is a constraint. Rows of the
// engine's parameters are named by their bare key and go to the engine; the fixed rows begin with
// "CT_" and go to the constraint.
void DravixFrame::OnPropertyConstraintChange(wxPropertyGridEvent& event)
{
    const auto [id, value, world] = BeginWorldRowEdit(this, event);
    if (!world)
        return;
    // The kind is tested before the cast, and an empty selection gives null, so nothing is saved
    // or changed unless a constraint is there.
    TVisibleObject* first = world->GetSelectedObject(0);
    auto* constraint = first && first->GetObjectKind() == VO_KIND_CONSTRAINT
                           ? dynamic_cast<TVisibleConstrain*>(first)
                           : nullptr;
    if (!constraint)
        return;
    t_dynamics_engine* engine = world->GetEngine();
    // Looked up before the fixed names are tested, so a key the engine knows takes precedence over
    // a fixed row of the same name.
    const int k = engine ? engine->FindConstraintParam(constraint, id) : -1;
    // Saved before the tick is taken and before the change, so undo brings back the old value.
    world->SaveUndoState();
    {
        // Parameters, activity and condition are read by the worker's step.
        auto tick = world->WaitForTick();
        if (k >= 0)
        {
            int available = 0, type = -1;
            // Called for the two numbers it fills in; the pointer is not used. SetConstraintParam
            // needs both to know how to read the value it is given.
            engine->GetConstraintParamPtr(constraint, k, &available, &type);
            // One variable for each type: the engine receives an address, and what lies there must
            // have exactly the size and type that the parameter's type says.
            double d;
            int i;
            bool b;
            switch (type)
            {
            case CT_PARAM_DOUBLE:
                d = value.GetDouble();
                engine->SetConstraintParam(constraint, k, available, type, &d);
                break;
            // An enumeration travels as its index, so it shares the path of whole numbers.
            case CT_PARAM_INT:
            case CT_PARAM_ENUM:
                i = static_cast<int>(value.GetLong());
                engine->SetConstraintParam(constraint, k, available, type, &i);
                break;
            case CT_PARAM_BOOL:
                b = value.GetBool();
                engine->SetConstraintParam(constraint, k, available, type, &b);
                break;
            case CT_PARAM_TEXT:
                // The PID kinds' one text parameter is their input formula: an edit
                // that did nothing would show the old formula again without a word.
                if (constraint->GetType() == CT_LINEAR_PID || constraint->GetType() == CT_ANGULAR_PID)
                    constraint->SetInputFormula(value.GetString());
                break;
            default: break;
            }
        }
        else if (id == "CT_SIZE")
            constraint->SetSize(value.GetDouble());
        else if (id == "CT_ACTIVE")
            constraint->SetActive(value.GetBool());
        else if (id == "CT_ACTIVE_COND")
        {
            wxString text = value.GetString();
            // A text that fails the check is not stored and the constraint keeps the condition it
            // had.
            if (world->CheckStopCondition(text))
                constraint->SetFormula(text);
        }
        else if (id == "CT_NAME")
        {
            constraint->SetName(value.GetString());
            // The idle handler shows the page again and the tree with the new name.
            m_panelRefreshPending = true;
        }
        else if (id == "CT_FORCE")
            constraint->SetShowForce(value.GetBool());
        else if (id == "CT_COLOR")
        {
            constraint->TVisibleObject::SetColour(DravixFrame::ColourOfValue(value));
        }
        else if (id == "CT_VISIBLE")
            constraint->TVisibleObject::SetVisible(value.GetBool());
        else if (id == "CT_OPACITY")
        {
            // The editor stops at 0 and 100; a value from elsewhere outside them is refused.
            const long v = value.GetLong();
            if (v >= 0 && v <= 100)
                constraint->GetColor().a = static_cast<float>(v / 100.0);
        }
        else
            TakeVectorScaleEdit(id, "CT_", value);
    }
    world->SetModified();
}
