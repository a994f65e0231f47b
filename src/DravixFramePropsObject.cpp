// Main window: the object grid's change handler. Edits with a kind prefix go to the
// handler of that kind; the others are applied to the selected objects (materials
// and drawing settings to all of them, the rest to the first one) and end with an
// optional world reset and a rebuild of the tree, which shows the page again from
// what the model kept.
#include "DravixFrame.h"
#include "dvTranslate.h"
#include "math/math_constants.h"

#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppSettings.h"
#include "dvNumberProperty.h"
#include "dyna_system/dyna_world.h"
#include "engine/dvDynamicsEngine.h"
#include "math/num_text.h"
#include "objects/dvCoord.h"
#include "objects/dvDataGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvObjects.h"
#include "objects/dvOscGeometry.h"
#include "objects/dvUserGeometry.h"
#include "objects/dvValueBounds.h"
#include "objects/dvValueLimits.h"
#include "objects/dvVrpnGeometry.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>

#include <algorithm>
#include <cmath>

namespace {
struct PrefixHandler
{
    const char* prefix;
    void (DravixFrame::*handler)(wxPropertyGridEvent&);
};

// The three axis letters of an id such as "PX" or "SIZEZ": 0, 1, 2; -1 otherwise.
int AxisOf(const wxString& id, const wxString& base)
{
    if (id.length() != base.length() + 1 || !id.StartsWith(base))
        return -1;
    const wxChar c = id.Last();
    return c == 'X' ? 0 : c == 'Y' ? 1 : c == 'Z' ? 2 : -1;
}


// The model-file key of a page row that has a bound in the table; null otherwise.
const value_bounds::Bound* BoundOfRow(const wxString& id)
{
    static const char* const kRows[][2] = {
        {"LDAMP", "LINEAR_DAMPING"}, {"ADAMP", "ANGULAR_DAMPING"}, {"SIZE", "DX"},   {"RADIUS", "DX"},
        {"HEIGHT", "DZ"},            {"SIZEX", "DX"},             {"SIZEY", "DY"},  {"SIZEZ", "DZ"},
    };
    for (const auto& row : kRows)
        if (id == row[0])
            return value_bounds::Find(row[1]);
    return value_bounds::Find(id.utf8_str());
}

// Empty when the value lies within its bound; else what the row takes. `stored` is
// the value as the model keeps it (an angular velocity in rad/s); `key` the model
// file's key when it is not the row's own.
wxString BoundRefusal(const wxString& id, double stored, const char* key = nullptr)
{
    const value_bounds::Bound* bound = key ? value_bounds::Find(key) : BoundOfRow(id);
    if (!bound || value_bounds::Accepts(*bound, stored))
        return wxString();
    return Tr("must be ") + value_bounds::Describe(*bound);
}

// Index of an inertia id in (IXX, IYY, IZZ, IXY, IXZ, IYZ); -1 otherwise.
int InertiaIndexOf(const wxString& id)
{
    static const char* const ids[6] = {"IXX", "IYY", "IZZ", "IXY", "IXZ", "IYZ"};
    for (int i = 0; i < 6; ++i)
        if (id == ids[i])
            return i;
    return -1;
}

// The engine refuses a tensor that is not positive definite (leading minors).
bool IsUsableInertia(const double* in)
{
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(in[i]))
            return false;
    const double ixx = in[0], iyy = in[1], izz = in[2], ixy = in[3], ixz = in[4], iyz = in[5];
    const double m2 = ixx * iyy - ixy * ixy;
    const double m3 = ixx * (iyy * izz - iyz * iyz) - ixy * (ixy * izz - iyz * ixz) +
                      ixz * (ixy * iyz - iyy * ixz);
    return ixx > 0.0 && m2 > 0.0 && m3 > 0.0;
}

// Size edits shared by solids and geometries. Returns true when the id is a size
// id whose value is accepted, with `size` updated.
bool EditSize(const wxString& id, double value, int kind, double* size)
{
    const bool isSize = id == "RADIUS" || id == "HEIGHT" || id == "SIZE" || AxisOf(id, "SIZE") >= 0;
    if (!isSize || !(value > 0.0) || !std::isfinite(value))
        return false;
    if (id == "RADIUS")
    {
        size[0] = size[1] = value;
        if (kind == SHAPE_SPHERE)
            size[2] = value;
    }
    else if (id == "HEIGHT")
        size[2] = kind == SHAPE_ELLIPSOID ? value / 2.0 : value;
    else if (id == "SIZE")
        size[0] = size[1] = size[2] = value;
    else
        size[AxisOf(id, "SIZE")] = value;
    return true;
}

bool IsSizeId(const wxString& id)
{
    return id == "RADIUS" || id == "HEIGHT" || id == "SIZE" || AxisOf(id, "SIZE") >= 0;
}

TGeometry* PhysicalSideOf(TVisibleObject* object)
{
    switch (object->GetObjectKind())
    {
    case VO_KIND_SOLID: return dynamic_cast<TVisibleSolid*>(object);
    case VO_KIND_GEOMETRY: return static_cast<TVisibleGeometry*>(object)->GetGeometry();
    default: return nullptr;
    }
}

// The model-state edits of the first selected geometry; true when a reset is due.
bool ApplyGeometryEdit(dynamic_world* world, TVisibleGeometry* drawn, const wxString& id,
                       const wxVariant& value, bool& refresh)
{
    TGeometry* geometry = drawn->GetGeometry();
    if (!geometry)
        return false;
    auto* user = dynamic_cast<TUserGeometry*>(geometry);
    wxString texts[6];
    double p[3], r[3];
    geometry->GetPosition(p[0], p[1], p[2]);
    geometry->GetRotation(r[0], r[1], r[2]);
    if (user)
    {
        texts[0] = user->GetFormulaPX();
        texts[1] = user->GetFormulaPY();
        texts[2] = user->GetFormulaPZ();
        texts[3] = user->GetFormulaRX();
        texts[4] = user->GetFormulaRY();
        texts[5] = user->GetFormulaRZ();
    }
    for (int i = 0; i < 6; ++i)
        if (texts[i].empty())
            texts[i] = DoubleToString(i < 3 ? p[i] : r[i - 3] * kRadToDeg);
    double in[6];
    geometry->GetInertia(in[0], in[1], in[2], in[3], in[4], in[5]);
    double size[3];
    const int kind = geometry->GetSize(size);
    drawn->TVisibleObject::SetModified();

    bool reset = false, positions = false, rotations = false;
    if (id == "NAME")
    {
        wxString name = value.GetString();
        // The ground's page shows its name behind this prefix; keep it out of the name.
        const wxString prefix = wxGetTranslation(wxString("Ground : "), wxString(), wxString());
        if (drawn->IsGround())
            name.StartsWith(prefix, &name);
        drawn->SetName(name);
        refresh = true;
    }
    else if (id == "ALIAS_NAME")
    {
        if (!value.GetString().empty())
        {
            geometry->SetAliasName(value.GetString());
            reset = positions = refresh = true;
        }
    }
    else if (id == "OSC_SENSOR_ID")
    {
        auto* osc = dynamic_cast<TOscGeometry*>(geometry);
        if (osc && value.GetLong() >= 0)
            osc->SetSensorId(static_cast<int>(value.GetLong()));
    }
    else if (id == "OSC_SENSOR_DIV")
    {
        auto* osc = dynamic_cast<TOscGeometry*>(geometry);
        const double d = value.GetDouble();
        if (osc && d > 0.0 && std::isfinite(d))
            osc->SetPosDivider(d);
    }
    else if (id == "VRPN_SENSOR_ID")
    {
        auto* vrpn = dynamic_cast<TVrpnGeometry*>(geometry);
        if (vrpn && value.GetLong() >= 0)
            vrpn->SetSensorId(static_cast<int>(value.GetLong()));
    }
    else if (id == "DATA_NAME")
    {
        const wxString path = value.GetString();
        if (!path.empty() && CheckDataFile(path))
        {
            geometry->SetAliasName(path);
            refresh = true;
        }
    }
    else if (AxisOf(id, "SP") >= 0)
    {
        texts[AxisOf(id, "SP")] = value.GetString();
        reset = positions = true;
    }
    else if (AxisOf(id, "SR") >= 0)
    {
        texts[3 + AxisOf(id, "SR")] = value.GetString();
        reset = rotations = true;
    }
    else if (IsSizeId(id))
    {
        if (EditSize(id, value.GetDouble(), kind, size))
        {
            geometry->SetSize(size, true);
            drawn->ReleaseDisplayLists();
            reset = true;
        }
    }
    else if (id == "SHAPE_TYPE")
    {
        geometry->SetShapeType(static_cast<int>(value.GetLong()));
        drawn->ReleaseDisplayLists();
        reset = true;
    }
    else if (id == "CONVEX_SHAPE")
    {
        const wxString path = value.GetString();
        if (path.empty() || wxFileName::FileExists(path))
        {
            geometry->LoadMeshFile(path, SHAPE_MESH);
            drawn->ReleaseDisplayLists();
            reset = true;
        }
    }
    else if (id == "NORMALIZE_SHAPE")
    {
        geometry->SetNormalizeSize(value.GetBool());
        reset = true;
    }
    else if (id == "MASS")
    {
        const double m = value.GetDouble();
        if (m > 0.0 && std::isfinite(m))
            geometry->SetMass(m);
    }
    else if (InertiaIndexOf(id) >= 0)
    {
        const double v = value.GetDouble();
        in[InertiaIndexOf(id)] = v;
        if (v > 0.0 && IsUsableInertia(in))
            geometry->SetInertia(in[0], in[1], in[2], in[3], in[4], in[5]);
    }

    if (TGeometryManager* geometries = world->GetGeometryManager())
    {
        if (positions)
            geometries->SetPositionFormulas(drawn, texts[0], texts[1], texts[2]);
        if (rotations)
            geometries->SetRotationFormulas(drawn, texts[3], texts[4], texts[5]);
    }
    if (positions || rotations)
        world->RefreshConstraintsOfObject(drawn);
    return reset;
}

// The model-state edits of the first selected solid; true when a reset is due.
bool ApplySolidEdit(dynamic_world* world, TVisibleSolid* solid, const wxString& id,
                    const wxVariant& value, bool& refresh)
{
    double rotation[3];
    solid->GetRotation(rotation[0], rotation[1], rotation[2]);
    double in[6];
    solid->GetInertia(in[0], in[1], in[2], in[3], in[4], in[5]);
    double size[3];
    const int kind = solid->TGeometry::GetSize(size);
    double p0[3], v0[3], w0[3];
    t_quaternion q0;
    solid->GetInitialState(p0, &q0, v0, w0);
    solid->TVisibleObject::SetModified();

    bool reset = false, state = false, pose = false;
    if (id == "NAME")
    {
        solid->SetName(value.GetString());
        refresh = true;
    }
    else if (AxisOf(id, "P") >= 0)
    {
        p0[AxisOf(id, "P")] = value.GetDouble();
        reset = state = pose = true;
    }
    else if (AxisOf(id, "R") >= 0)
    {
        rotation[AxisOf(id, "R")] = value.GetDouble() * kDegToRad;
        reset = state = pose = true;
    }
    else if (AxisOf(id, "V") >= 0)
    {
        v0[AxisOf(id, "V")] = value.GetDouble();
        reset = state = true;
    }
    else if (AxisOf(id, "W") >= 0)
    {
        w0[AxisOf(id, "W")] = value.GetDouble() * kDegToRad;
        reset = state = true;
    }
    else if (id == "MASS")
    {
        const double m = value.GetDouble();
        if (m > 0.0 && std::isfinite(m))
        {
            solid->SetMass(m);
            reset = true;
        }
    }
    else if (InertiaIndexOf(id) >= 0)
    {
        const double v = value.GetDouble();
        in[InertiaIndexOf(id)] = v;
        if (IsUsableInertia(in))
        {
            solid->SetInertia(in[0], in[1], in[2], in[3], in[4], in[5]);
            reset = true;
        }
    }
    else if (IsSizeId(id))
    {
        // A capsule shorter than its two caps makes no engine body.
        if (EditSize(id, value.GetDouble(), kind, size) &&
            !(kind == SHAPE_CAPSULE && size[2] < 2.0 * size[0]))
        {
            solid->Resize(size, true);
            solid->ReleaseDisplayLists();
            reset = true;
        }
    }
    else if (id == "CCD")
    {
        solid->SetUseCCD(value.GetBool());
        reset = true;
    }
    else if (id == "CCD_THRESHOLD" || id == "CCD_RADIUS")
    {
        const double v = value.GetDouble();
        if (v > 0.0 && std::isfinite(v))
        {
            if (id == "CCD_THRESHOLD")
                solid->SetCCDThreshold(v);
            else
                solid->SetCCDRadius(v);
            reset = true;
        }
    }
    else if (id == "LDAMP" || id == "ADAMP")
    {
        const double v = value.GetDouble();
        if (v >= 0.0 && v <= 1.0)
        {
            if (id == "LDAMP")
                solid->SetLinearDamping(v);
            else
                solid->SetAngularDamping(v);
            reset = true;
        }
    }
    else if (id == "ANCHORED")
    {
        solid->SetAnchored(value.GetBool());
        reset = true;
    }
    else if (id == "NORMALIZE_SHAPE")
    {
        solid->SetNormalizeSize(value.GetBool());
        reset = true;
    }

    if (state)
    {
        solid->ClearTrajectory();
        solid->SetPosition(p0[0], p0[1], p0[2]);
        solid->SetRotation(rotation[0], rotation[1], rotation[2]);
        solid->SetInitialPosition(p0[0], p0[1], p0[2]);
        solid->SetInitialRotation(rotation[0], rotation[1], rotation[2]);
        solid->SetLinearVelocity(v0[0], v0[1], v0[2]);
        solid->SetAngularVelocity(w0[0], w0[1], w0[2]);
        solid->SetInitialLinearVelocity(v0[0], v0[1], v0[2]);
        solid->SetInitialAngularVelocity(w0[0], w0[1], w0[2]);
        double position[3];
        t_quaternion q;
        solid->GetPositionArray(position);
        solid->GetQuaternion(&q);
        solid->SetInitialQuaternion(&q);
        solid->SetInitialState(position, &q, v0, w0);
        solid->UpdateDisplayPose();
    }
    if (pose)
        world->RefreshConstraintsOfSolid(solid);
    return reset;
}

// The edits of the first selected frame; frames never ask for a reset.
void ApplyCoordEdit(dynamic_world* world, TVisibleCoord* frame, const wxString& id, const wxVariant& value,
                    bool& refresh)
{
    TCoord* coord = frame->GetCoord();
    if (!coord)
        return;
    const bool global = DravixFrame::ShowGlobalCoordinates;
    double p[3], r[3];
    coord->GetPose(global, p, r);
    bool pose = false;
    if (AxisOf(id, "P") >= 0)
    {
        p[AxisOf(id, "P")] = value.GetDouble();
        pose = true;
    }
    else if (AxisOf(id, "R") >= 0)
    {
        r[AxisOf(id, "R")] = value.GetDouble() * kDegToRad;
        pose = true;
    }
    else if (id == "LENGTH")
    {
        const double length = value.GetDouble();
        if (length > 0.0 && std::isfinite(length))
            frame->SetLength(length);
    }
    else if (id == "GLOBAL_COORD")
    {
        DravixFrame::ShowGlobalCoordinates = value.GetBool();
        refresh = true;
    }
    else if (id == "NAME")
    {
        frame->SetName(value.GetString());
        refresh = true;
    }
    else if (id == "SHOW_TRAJ")
        frame->SetShowTrace(value.GetBool());
    else if (id == "SHOW_TRAJ_LEN")
        frame->SetTrajectoryLength(static_cast<int>(std::max(0L, value.GetLong())));
    else if (id == "SHOW_LIN_VEL")
        frame->SetShowLinearVelocity(value.GetBool());
    else if (id == "SHOW_ANG_VEL")
        frame->SetShowAngularVelocity(value.GetBool());

    if (!pose)
        return;
    if (global)
    {
        coord->SetGlobalPosition(p[0], p[1], p[2]);
        coord->SetGlobalRotation(r[0], r[1], r[2]);
    }
    else
    {
        coord->SetLocalPosition(p[0], p[1], p[2]);
        coord->SetLocalRotation(r[0], r[1], r[2]);
    }
    refresh = true;
    world->RefreshConstraintsOfCoord(frame);
}

// Empty when the edit is one the selected objects can take; else what the row
// takes (or why the value cannot be), checked before anything changes (no undo step is taken for a refused edit).
// The bounds are the model file's: what is accepted here a save reads back.
wxString SelectionEditRefusal(dynamic_world* world, const wxString& id, const wxVariant& value)
{
    if (value.GetType() != "double")
        return wxString();
    const double typed = value.GetDouble();
    if (t_dynamics_engine* engine = world->GetEngine())
    {
        const int parameter = engine->FindMaterialParam(id);
        if (parameter >= 0)
        {
            const wxString rule = engine->GetMaterialParamRefusal(parameter, typed);
            return rule.empty() ? rule : Tr("must be ") + rule;
        }
    }
    if (id == "MARGIN")
        return BoundRefusal(id, typed);

    TVisibleObject* first = world->GetSelectedObject(0);
    const int kind = first ? first->GetObjectKind() : VO_KIND_PLAIN;
    if (kind == VO_KIND_COORD)
    {
        static const char* const kPlaces[3] = {"C_PX", "C_PY", "C_PZ"};
        if (AxisOf(id, "P") >= 0)
            return BoundRefusal(id, typed, kPlaces[AxisOf(id, "P")]);
        if (id == "LENGTH")
            return BoundRefusal(id, typed, "C_LENGTH");
        return wxString();
    }
    TGeometry* body = PhysicalSideOf(first);
    if (!body)
        return wxString();
    const bool solid = kind == VO_KIND_SOLID;
    // A geometry's pose follows its formulas and sources, not these rows.
    if (solid && (AxisOf(id, "P") >= 0 || AxisOf(id, "V") >= 0))
        return BoundRefusal(id, typed);
    if (solid && AxisOf(id, "W") >= 0)
        return BoundRefusal(id, typed * kDegToRad);
    if (solid && AxisOf(id, "R") >= 0)
        return BoundRefusal(id, typed * kDegToRad);
    if (id == "MASS" || (solid && (id == "LDAMP" || id == "ADAMP" || id == "CCD_THRESHOLD" || id == "CCD_RADIUS")))
        return BoundRefusal(id, typed);
    if (InertiaIndexOf(id) >= 0)
    {
        const wxString refusal = BoundRefusal(id, typed);
        if (!refusal.empty())
            return refusal;
        double in[6];
        body->GetInertia(in[0], in[1], in[2], in[3], in[4], in[5]);
        in[InertiaIndexOf(id)] = typed;
        if (!IsUsableInertia(in))
            return Tr("makes an inertia tensor that is not positive definite (the engine cannot move such a "
                      "body)");
        // The moments a model file's reader would lift (too small for the body's
        // mass and size, or too far below the largest) are refused here first.
        double size[3];
        const int shape = body->GetSize(size);
        double moments[3] = {in[0], in[1], in[2]};
        if (solid && HoldSolidMoments(shape, size, body->GetMass(), moments))
            return wxString::Format(Tr("makes moments the engine cannot take: each must be at least the largest "
                                       "over %g, and the largest at least %s for this mass and size"),
                                    value_limits::kMaxInertiaRatio,
                                    DoubleToString(GetMomentFloor(shape, size, body->GetMass())));
        return wxString();
    }
    if (IsSizeId(id))
    {
        double size[3];
        const int shape = body->GetSize(size);
        double edited[3] = {size[0], size[1], size[2]};
        if (!EditSize(id, typed, shape, edited))
            return Tr("must be ") + value_bounds::Describe(*BoundOfRow(id));
        for (int i = 0; i < 3; ++i)
            if (edited[i] != size[i])
            {
                const wxString refusal = BoundRefusal(id, edited[i]);
                if (!refusal.empty())
                    return refusal;
            }
        // A capsule shorter than its two caps makes no engine body.
        if (solid && shape == SHAPE_CAPSULE && edited[2] < 2.0 * edited[0])
            return Tr("makes a capsule shorter than its two caps");
    }
    return wxString();
}

// Materials on every selected solid and geometry, drawing settings on every
// selected object, the rest on the first selected object; true when a reset is due.
bool ApplySelectionEdit(dynamic_world* world, const wxString& id, const wxVariant& value, bool& refresh)
{
    const int count = world->GetSelectionCount(false);
    bool reset = false;

    if (t_dynamics_engine* engine = world->GetEngine())
    {
        const int parameter = engine->FindMaterialParam(id);
        if (parameter >= 0)
            for (int i = 0; i < count; ++i)
                if (TGeometry* body = PhysicalSideOf(world->GetSelectedObject(i)))
                    engine->SetGeometryMaterialParam(parameter, value.GetDouble(), body);
    }

    bool textureSet = false;
    for (int i = 0; i < count; ++i)
    {
        TVisibleObject* object = world->GetSelectedObject(i);
        if (id == "COLLIDE")
        {
            object->SetCollide(value.GetBool());
            reset = true;
        }
        else if (id == "MARGIN")
        {
            const double margin = value.GetDouble();
            if (margin >= 0.0 && std::isfinite(margin))
                object->SetMargin(margin);
            reset = true;
        }
        else if (id == "COLOR")
        {
            object->SetColour(DravixFrame::ColourOfValue(value));
            object->ReleaseDisplayLists();
        }
        else if (id == "VISIBLE")
            object->SetVisible(value.GetBool());
        else if (id == "OPACITY")
        {
            // An alpha outside 0..1 would break the blending of every later frame.
            const long percent = std::min(100L, std::max(0L, value.GetLong()));
            object->GetColor().a = static_cast<float>(percent) / 100.0f;
            object->SetModified();
        }
        else if (id == "TEXTURE")
        {
            const wxString path = value.GetString();
            if (path.empty() || wxFileName::FileExists(path))
            {
                object->SetTexture(path, false);
                textureSet = true;
            }
        }
        else if (id == "ROTATE_TEXTURE")
            object->SetRotateTexture(value.GetBool());
        else if (id == "GL_MODE")
            object->SetDisplayMode(static_cast<int>(value.GetLong()));
        else if (id == "SHOW_TRAJ")
            object->SetShowTrace(value.GetBool());
        else if (id == "SHOW_TRAJ_LEN")
            object->SetTrajectoryLength(static_cast<int>(std::max(0L, value.GetLong())));
        else if (id == "SHOW_LIN_VEL")
            object->SetShowLinearVelocity(value.GetBool());
        else if (id == "SHOW_ANG_VEL")
            object->SetShowAngularVelocity(value.GetBool());
    }
    if (textureSet)
        world->FitGroundToViewPlane();

    TVisibleObject* first = world->GetSelectedObject(0);
    switch (first ? first->GetObjectKind() : VO_KIND_PLAIN)
    {
    case VO_KIND_GEOMETRY:
        if (auto* drawn = dynamic_cast<TVisibleGeometry*>(first))
            reset = ApplyGeometryEdit(world, drawn, id, value, refresh) || reset;
        break;
    case VO_KIND_SOLID:
        if (auto* solid = dynamic_cast<TVisibleSolid*>(first))
            reset = ApplySolidEdit(world, solid, id, value, refresh) || reset;
        break;
    case VO_KIND_COORD:
        if (auto* frame = dynamic_cast<TVisibleCoord*>(first))
            ApplyCoordEdit(world, frame, id, value, refresh);
        break;
    default: break;
    }
    return reset;
}

} // namespace

void DravixFrame::OnPropertyChange(wxPropertyGridEvent& event)
{
    const wxVariant value = event.GetValue();
    if (value.IsNull())
        return;
    const wxString id = event.GetPropertyName();

    static const PrefixHandler handlers[] = {
        {"INPUT_", &DravixFrame::OnPropertyInputChange},
        {"TAB_", &DravixFrame::OnPropertyTableChange},
        {"SW_", &DravixFrame::OnPropertySwitchChange},
        {"SL_", &DravixFrame::OnPropertySliderChange},
        {"GRF_", &DravixFrame::OnPropertyGraphChange},
        {"CT_", &DravixFrame::OnPropertyConstraintChange},
        {"IK", &DravixFrame::OnPropertyIKChange},
        {"MAP", &DravixFrame::OnPropertyHeightMapChange},
        {"TEXTWIN_", &DravixFrame::OnPropertyTextWindowChange},
        {"SCRIPT_", &DravixFrame::OnPropertyScriptChange},
    };
    for (const PrefixHandler& h : handlers)
        if (id.StartsWith(h.prefix))
        {
            (this->*h.handler)(event);
            return;
        }

    if (dynamic_world* world = GetCurrentWorld())
    {
        world->UpdateSelection();
        const bool selected = world->GetSelectionCount(false) > 0;
        wxString rule = selected ? SelectionEditRefusal(world, id, value) : wxString();
        // A run owns the objects' state: an edit of a row that a run locks, reaching a
        // page built before the run began, is refused aloud, and the page shown again
        // at the next idle time is locked.
        const bool lockedByRun = selected && rule.empty() && IsLockedByRun(id);
        if (lockedByRun)
        {
            rule = _("the simulation is running; stop it to change this value");
            m_panelRefreshPending = true;
        }
        if (!rule.empty())
        {
            // Nothing changed, so no undo step and no modified mark; the page is
            // shown again from what the model kept, and the refusal says what that is.
            const wxString label = RowLabel(m_objectGrid, id);
            RebuildModelTree(true);
            // A row a run locks still shows the typed value until the page comes again.
            const wxString kept = lockedByRun ? wxString() : RowValueText(m_objectGrid, id);
            ReportRefusal(RefusalText(label, TypedText(value), rule, kept));
            return;
        }
        world->SetModified();
        if (!selected)
            OnPropertyWorkspaceChange(event);
        else
        {
            bool reset = false;
            bool refresh = false;
            // One undo step per edit of the selected objects.
            world->SaveUndoState();
            {
                // The model is not changed in the middle of a step.
                auto tick = world->WaitForTick();
                reset = ApplySelectionEdit(world, id, value, refresh);
            }
            if (refresh)
                m_panelRefreshPending = true;
            if (reset)
                world->Reset(true);
        }
    }

    dvAppSettings& settings = GetAppSettings();
    double* stored = id == "copyDx"   ? &settings.copyDx
                     : id == "copyDy" ? &settings.copyDy
                     : id == "copyDz" ? &settings.copyDz
                     : id == "newPx"  ? &settings.newPx
                     : id == "newPy"  ? &settings.newPy
                     : id == "newPz"  ? &settings.newPz
                                      : nullptr;
    if (stored)
        *stored = value.GetDouble();
    else if (id == "copyRandomColor")
        settings.copyRandomColor = value.GetBool();

    RebuildModelTree(true);
}
