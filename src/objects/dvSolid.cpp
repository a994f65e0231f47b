/*
 * Keeps the mass, density and inertia of a physics-driven solid in agreement, checks and repairs
 * its values, and moves it to and from XML. The constructors start from InitSolid and then apply
 * their arguments. SetMass, SetDensity and Resize lead to RefreshPrincipalInertia, which asks the
 * kind's GetPrincipalInertia for new moments or falls back on the mesh. ReadSolid does not judge
 * the solid as a whole, so its caller runs MakeValuesSafe and CheckValues before the engine sees
 * it. Recorded states live outside the SOLID node, under a name built from the id, so saving and
 * loading need the same id.
 */
#include "objects/dvSolid.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string_view>
#include <vector>

#include <wx/filename.h>
#include <wx/intl.h>

#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvCoord.h"
#include "objects/dvFileUtil.h"
#include "objects/dvNodeIO.h"
#include "objects/dvObjects.h"
#include "objects/dvValueBounds.h"
#include "objects/dvValueLimits.h"
#include "platform/xml_node.h"
#include "shape/shape_3d.h"

namespace
{
// The default of a SOLID node's size keys.
constexpr double kFileDefaultSize = 0.1;
// A solid's centre of mass in its SOLID node.
const char* const kSolidCentreKeys[3] = {"COMx", "COMy", "COMz"};

// Saving and loading both build the name here, so the two cannot drift apart. Id 7 gives
// "S_DATA_7"; the longest int needs 19 characters with the terminator.
std::string StateNodeName(int id)
{
    char name[32];
    std::snprintf(name, sizeof name, "S_DATA_%d", id);
    return name;
}

// The frame children COORD_0, COORD_1, ... found in one walk: entry i is the first
// child named "COORD_<i>" (null when there is none), and `present` counts every child
// named "COORD_" and more, which bounds how many frames a stored count may ask for.
std::vector<XmlNode> FindCoordChildren(const XmlNode& node, int& present)
{
    std::vector<XmlNode> found;
    present = 0;
    // An index at or past the number of children is dropped below, so a lone COORD_999999999
    // cannot make the vector grow to a billion entries.
    const int limit = node.GetChildCount();
    for (XmlNode child : node.Children())
    {
        const std::string& name = child.GetName();
        if (name.size() <= 6 || !XmlNamesEqual(std::string_view(name).substr(0, 6), "COORD_"))
            continue;
        ++present;
        // The index as "%d" writes it: digits, no sign, no leading zero.
        const std::string_view digits = std::string_view(name).substr(6);
        // Such a name is already counted in `present` but fills no slot: COORD_01 raises the bound
        // on the frame count, while entry 1 is left to a child named COORD_1.
        if (digits.size() > 9 || (digits.size() > 1 && digits[0] == '0'))
            continue;
        int index = 0;
        bool ok = true;
        for (char c : digits)
        {
            ok = ok && c >= '0' && c <= '9';
            index = index * 10 + (c - '0');
        }
        if (!ok || index >= limit)
            continue;
        // Grows to the highest index met, in whatever order the children come. With three
        // children, COORD_2, COORD_0 and one of another name, the size becomes 3 and entry 1 is a
        // null node.
        if (static_cast<size_t>(index) >= found.size())
            found.resize(static_cast<size_t>(index) + 1);
        if (!found[static_cast<size_t>(index)])
            found[static_cast<size_t>(index)] = child;
    }
    return found;
}
}

// ---------------------------------------------------------------------------
// Construction

void TSolid::InitSolid()
{
    // The kind stays SHAPE_NONE until ReadSolid or a concrete class sets it;
    // TSolidManager::FromFile refuses a solid still in that state.
    m_geoType = GEO_TYPE_SOLID;
    m_dynamic = true;
    m_saveTrajectory = GetSaveSolidTrajectory();
    if (m_saveTrajectory)
        m_trajectory.SetCapacity(kTrajectoryCapacity);
    m_shapeType = SHAPE_NONE;
    m_id = 0;
    m_size[0] = m_size[1] = m_size[2] = 0.0;
    m_mass = 1.0;
    // With mass 1 and zero sizes, unit moments without products satisfy CheckValues.
    SetInertia(1.0, 1.0, 1.0, 0.0, 0.0, 0.0);
}

TSolid::TSolid() { InitSolid(); }

// InitSolid runs after the base constructor and resets id, kind, size and mass, so the mass and
// size must be copied after it. The id stays 0 and the kind SHAPE_NONE for the caller to set.
TSolid::TSolid(const TSolid* source) : TGeometry(source)
{
    InitSolid();
    if (!source)
        return;
    m_mass = source->m_mass;
    SetPrincipalInertia(source->m_inertia[0], source->m_inertia[1], source->m_inertia[2]);
    m_geo.position = source->m_geo.position;
    m_geo.orientation = source->m_geo.orientation;
    for (int i = 0; i < 3; ++i)
    {
        m_size[i] = source->m_size[i];
        m_centerOfMass[i] = source->m_centerOfMass[i];
    }
    m_material.Copy(&source->m_material);
}

// The mass is stored directly, so no density is derived from it as SetMass would do. With null
// principalInertia the unit moments remain, whatever the mass.
TSolid::TSolid(const double* position, double mass, const double* principalInertia)
{
    InitSolid();
    SetPositionArray(position);
    m_mass = mass;
    if (principalInertia)
        SetPrincipalInertia(principalInertia[0], principalInertia[1], principalInertia[2]);
}

TSolid::TSolid(const double* position)
{
    InitSolid();
    SetPositionArray(position);
}

TSolid::TSolid(const double* position, const double* eulerAngles)
{
    InitSolid();
    SetPositionArray(position);
    if (eulerAngles)
        SetRotation(eulerAngles[0], eulerAngles[1], eulerAngles[2]);
}

// The virtual call reaches TSolid's own ReadSolid here, since a derived part does not exist yet. A
// null node leaves the InitSolid defaults.
TSolid::TSolid(XmlNode node)
{
    InitSolid();
    ReadSolid(node, false);
}

TSolid::~TSolid() = default;

// ---------------------------------------------------------------------------
// Mass rules

void TSolid::SetAnchored(bool anchored) { m_anchored = anchored; }

void TSolid::RefreshPrincipalInertia()
{
    // Kinds without a rule write nothing. A mesh solid then takes the whole
    // tensor from its mesh at the current density, so mass and inertia agree;
    // any other such solid keeps its inertia.
    const double unset = std::numeric_limits<double>::quiet_NaN();
    // NaN marks a moment that was not written; zero could not be told from a computed value. One
    // missing moment is enough to discard all three.
    double moments[3] = {unset, unset, unset};
    GetPrincipalInertia(moments);
    if (std::isnan(moments[0]) || std::isnan(moments[1]) || std::isnan(moments[2]))
    {
        if (m_mesh)
            UpdateMassFromMesh();
        return;
    }
    SetPrincipalInertia(moments[0], moments[1], moments[2]);
}

void TSolid::SetMass(double mass)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(mass > 0.0))
        return;
    const double volume = GetVolume();
    // The volume is fixed here, so the density follows: mass 6 in volume 2 gives density 3.
    // Without a volume the density stays as it was, which avoids a division by zero.
    if (volume != 0.0)
        m_material.SetDensity(mass / volume);
    m_mass = mass;
    // Comes last because the moments are worked out from the mass or density just stored.
    RefreshPrincipalInertia();
}

void TSolid::SetDensity(double density)
{
    if (!(density > 0.0))
        return;
    m_material.SetDensity(density);
    const double volume = GetVolume();
    // Density 500 with volume 0.008 gives mass 4. A solid without volume gets mass 1 instead of 0,
    // which CheckValues would refuse.
    m_mass = (volume == 0.0) ? 1.0 : density * volume;
    RefreshPrincipalInertia();
}

void TSolid::Resize(const double* size, bool recompute)
{
    if (!size)
        return;
    SetSize(size, recompute);
    if (!recompute || m_mesh)
        return;
    // The density is held and the mass follows the new volume: at density 2, growing from volume 1
    // to 8 takes the mass from 2 to 16. If either is not positive, the old mass and moments
    // remain.
    const double volume = GetVolume();
    const double density = GetDensity();
    if (volume > 0.0 && density > 0.0)
    {
        m_mass = density * volume;
        RefreshPrincipalInertia();
    }
}

// An override has to write all three moments, or RefreshPrincipalInertia treats the kind as having
// no rule.
void TSolid::GetPrincipalInertia(double* /*out*/) {}

int TSolid::GetStateCount() { return m_trajectory.GetFrameCount(); }

bool TSolid::CheckValues(wxString* reason) const
{
    // The first failed test decides the reason. MakeValuesSafe compares it with "inertia", so the
    // words must stay untranslated and in step with it.
    auto fail = [reason](const char* what) {
        if (reason)
            *reason = what;
        return false;
    };
    for (double s : m_size)
        if (!std::isfinite(s) || s < 0.0)
            return fail("size");
    // With m_size[0] at 0.05, m_size[2] must be at least 0.1; exactly twice is accepted.
    if (m_shapeType == SHAPE_CAPSULE && m_size[2] < 2.0 * m_size[0])
        return fail("capsule length");
    if (!std::isfinite(m_mass) || !(m_mass > 0.0))
        return fail("mass");
    for (double v : m_inertia)
        if (!std::isfinite(v))
            return fail("inertia");
    // The engine needs a positive definite tensor: its leading minors must be positive.
    const double ixx = m_inertia[0], iyy = m_inertia[1], izz = m_inertia[2];
    const double ixy = m_inertia[3], ixz = m_inertia[4], iyz = m_inertia[5];
    // Moments of 1 with ixy = 2 give 1 - 4 = -3 and are refused, although each moment alone is
    // positive.
    const double m2 = ixx * iyy - ixy * ixy;
    const double m3 = ixx * (iyy * izz - iyz * iyz) - ixy * (ixy * izz - iyz * ixz) +
                      ixz * (ixy * iyz - iyy * ixz);
    // The negated comparisons also catch a NaN that arises when huge finite entries overflow in
    // the products above.
    if (!(ixx > 0.0) || !(m2 > 0.0) || !(m3 > 0.0))
        return fail("inertia");
    return true;
}

bool TSolid::MakeValuesSafe(wxString* replaced)
{
    using namespace value_limits;
    wxString list;
    // Each word is listed once. Contains also matches inside longer words, so "velocity" has to be
    // noted before "angular velocity", or it would be taken as already listed.
    auto note = [&list](const char* what) {
        if (!list.Contains(what))
            list += list.empty() ? wxString(what) : wxString(", ") + what;
    };
    // The stored values as read, to name each replaced one by its key afterwards.
    static const char* const kKeys[] = {"DX", "DY", "DZ", "MASS", "IXX", "IYY", "IZZ", "IXY", "IXZ", "IYZ",
                                        "PX", "PY", "PZ", "VX", "VY", "VZ", "WX", "WY", "WZ"};
    constexpr int kStored = sizeof kKeys / sizeof kKeys[0];
    // The slots follow kKeys: sizes 0 to 2, mass 3, inertia 4 to 9, then initial position, linear
    // and angular velocity from 10, 13 and 16. A change to one needs the same change in the other.
    auto stored = [this](double* out) {
        std::copy(m_size, m_size + 3, out);
        out[3] = m_mass;
        std::copy(m_inertia, m_inertia + 6, out + 4);
        m_initialGeo.position.GetArray(out + 10);
        std::copy(m_initialLinearVelocity, m_initialLinearVelocity + 3, out + 13);
        std::copy(m_initialAngularVelocity, m_initialAngularVelocity + 3, out + 16);
    };
    double read[kStored];
    stored(read);

    // The bounds of the table; a size the kind does not use may be 0.
    const value_bounds::Bound& sizeBound = value_bounds::Of("DX");
    bool used[3];
    GetPrimitiveSizesUsed(m_shapeType, used);
    for (int i = 0; i < 3; ++i)
    {
        double& size = m_size[i];
        const double before = size;
        // NaN is settled first because it would pass through fabs and min unchanged. After that
        // -0.3 becomes 0.3 and infinity becomes the upper bound.
        if (std::isnan(size))
            size = used[i] ? sizeBound.low : 0.0;
        size = std::min(std::fabs(size), sizeBound.high);
        if (used[i] && size < sizeBound.low)
            size = sizeBound.low;
        if (size != before)
            note("size");
    }
    // Runs after the sizes are held one by one, since it compares two of them and needs finite
    // values.
    if (m_shapeType == SHAPE_CAPSULE && m_size[2] < 2.0 * m_size[0])
    {
        m_size[2] = 2.0 * m_size[0];
        note("capsule length");
    }

    if (!(m_mass > 0.0) || std::isnan(m_mass))
    {
        m_mass = 1.0;
        note("mass");
    }
    else if (!value_bounds::Accepts(value_bounds::Of("MASS"), m_mass))
    {
        const value_bounds::Bound& mass = value_bounds::Of("MASS");
        m_mass = std::min(mass.high, std::max(mass.low, m_mass));
        note("mass");
    }

    // A small part's true moments are tiny and stay; only missing ones, and ones
    // beyond what the engine takes (see HoldMoments), are replaced.
    if (HoldSolidMoments(m_shapeType, m_size, m_mass, m_inertia))
        note("inertia");
    for (int i = 3; i < 6; ++i)
        if (!value_bounds::Accepts(value_bounds::Of("IXY"), m_inertia[i]))
        {
            m_inertia[i] = 0.0;
            note("inertia");
        }
    // CheckValues reports inertia only after size, capsule length and mass have passed, so those
    // repairs must come first. Dropping the products leaves a diagonal tensor, which is positive
    // definite when its three moments are positive.
    wxString reason;
    if (!CheckValues(&reason) && reason == "inertia")
    {
        m_inertia[3] = m_inertia[4] = m_inertia[5] = 0.0;
        note("inertia");
    }

    // Poses and velocities, current and initial.
    auto hold = [&note](double* v, double bound, const char* what) {
        for (int i = 0; i < 3; ++i)
            if (!IsWithin(v[i], bound))
            {
                v[i] = Clamp(v[i], bound);
                note(what);
            }
    };
    double p[3];
    m_geo.position.GetArray(p);
    const double position = value_bounds::Of("PX").high;
    const double linear = value_bounds::Of("VX").high;
    const double angular = value_bounds::Of("WX").high;
    hold(p, position, "position");
    m_geo.position.Set(p[0], p[1], p[2]);
    m_initialGeo.position.GetArray(p);
    hold(p, position, "position");
    m_initialGeo.position.Set(p[0], p[1], p[2]);
    hold(m_linearVelocity, linear, "velocity");
    hold(m_initialLinearVelocity, linear, "velocity");
    hold(m_angularVelocity, angular, "angular velocity");
    hold(m_initialAngularVelocity, angular, "angular velocity");

    double held[kStored];
    stored(held);
    wxString keys;
    // Compared by bytes, because a NaN differs from itself under !=. The text reads like "size,
    // mass: DX=-0.3 is 0.3, MASS=0 is 1". The current pose and velocities are not among the stored
    // values, so a change to them alone gives only its key word.
    for (int i = 0; i < kStored; ++i)
        if (std::memcmp(&read[i], &held[i], sizeof(double)) != 0)
            keys += wxString::Format("%s%s=%s is %s", keys.empty() ? ": " : ", ", kKeys[i],
                                     DoubleToString(read[i]), DoubleToString(held[i]));
    if (replaced)
        *replaced = list.empty() ? list : list + keys;
    return !list.empty();
}

// ---------------------------------------------------------------------------
// Recorded states

bool TSolid::SaveStateData(XmlNode parent)
{
    if (!parent)
        return false;
    // The id is all that tells one solid's states from another's, so ids must be unique under one
    // parent.
    XmlNode child = parent.AddChild(StateNodeName(m_id));
    return m_trajectory.ToFile(child);
}

int TSolid::LoadStateData(XmlNode parent)
{
    if (!parent)
        return 0;
    XmlNode child = parent.GetChild(StateNodeName(m_id));
    // A missing or childless node leaves the trajectory untouched, and the count returned is then
    // that of the frames already held.
    if (child && child.GetChildCount() > 0)
        m_trajectory.FromFile(child);
    return m_trajectory.GetFrameCount();
}

// ---------------------------------------------------------------------------
// The SOLID node

bool TSolid::ToFile(XmlNode node, bool snapshot)
{
    if (!node)
        return false;
    // The keys go out in the order ReadSolid asks for them; keep the two in step.
    WriteIntAttr(node, "ID", m_id);
    WriteIntAttr(node, "SHAPE", m_shapeType);
    WriteIntAttr(node, "CONVEX_ID", m_convexId);
    WriteInitialPose(node);
    WriteBoolAttr(node, "ANCHORED", m_anchored);
    WriteInitialMotionAndSize(node);
    WriteMassKeys(node, kSolidCentreKeys);
    WriteDoubleAttr(node, "LINEAR_DAMPING", m_linearDamping);
    WriteDoubleAttr(node, "ANGULAR_DAMPING", m_angularDamping);
    WriteBoolAttr(node, "USE_CCD", m_useCCD);
    WriteDoubleAttr(node, "CCD_THRESHOLD", m_ccdThreshold);
    WriteDoubleAttr(node, "CCD_RADIUS", m_ccdRadius);
    WriteCollideAndFrames(node);

    if (m_shapeType != SHAPE_MESH)
        return true;
    // A mesh solid without a loaded mesh still counts as written. The record of a mesh that could
    // not be found, if there is one, is written in its place.
    if (!m_mesh || !m_mesh->is_loaded())
    {
        if (m_missingMesh)
            WriteMissingMesh(node, snapshot);
        return true;
    }

    m_meshFileName = m_mesh->get_file_name();
    WriteMeshKeys(node, snapshot);
    return true;
}

bool TSolid::ReadSolid(XmlNode node, bool takeKind)
{
    if (!node)
        return false;
    XmlAttributeReader in(node);
    m_id = ReadIntAttr(in, "ID", 0);
    // The node's own kind is kept in a local, because m_shapeType may be SHAPE_NONE while the mesh
    // test at the end still needs it.
    const int shape = ReadIntAttr(in, "SHAPE", 0);
    m_shapeType = takeKind ? shape : SHAPE_NONE;
    m_convexId = ReadIntAttr(in, "CONVEX_ID", 0);

    // One key after another: arguments of one call are read in no fixed order.
    const double px = ReadDoubleAttr(in, "PX", 0.0);
    const double py = ReadDoubleAttr(in, "PY", 0.0);
    const double pz = ReadDoubleAttr(in, "PZ", 0.0);
    SetPosition(px, py, pz);
    double q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = ReadBoundedAttr(in, geometry_keys::kQuaternion[i], 0.0, -value_limits::kMaxQuaternion,
                               value_limits::kMaxQuaternion);
    m_geo.orientation.FromArray(q);  // normalised; all zero gives the identity

    m_anchored = ReadBoolAttr(in, "ANCHORED", m_anchored);
    // Unlike call arguments, the entries of a braced list are evaluated from left to right, so
    // these reads keep the key order.
    const double v[3] = {ReadDoubleAttr(in, "VX", 0.0), ReadDoubleAttr(in, "VY", 0.0),
                         ReadDoubleAttr(in, "VZ", 0.0)};
    const double w[3] = {ReadDoubleAttr(in, "WX", 0.0), ReadDoubleAttr(in, "WY", 0.0),
                         ReadDoubleAttr(in, "WZ", 0.0)};
    SetInitialLinearVelocity(v[0], v[1], v[2]);
    SetLinearVelocityArray(v);
    SetInitialAngularVelocity(w[0], w[1], w[2]);
    SetAngularVelocityArray(w);

    m_size[0] = ReadDoubleAttr(in, "DX", kFileDefaultSize);
    m_size[1] = ReadDoubleAttr(in, "DY", kFileDefaultSize);
    m_size[2] = ReadDoubleAttr(in, "DZ", kFileDefaultSize);
    ReadMassKeys(in, kSolidCentreKeys);
    m_linearDamping = ReadTableAttr(in, "LINEAR_DAMPING", m_linearDamping);
    m_angularDamping = ReadTableAttr(in, "ANGULAR_DAMPING", m_angularDamping);
    // In the order the keys are stored, which the node's lookup follows best.
    m_useCCD = ReadBoolAttr(in, "USE_CCD", m_useCCD);
    m_ccdThreshold = ReadTableAttr(in, "CCD_THRESHOLD", m_ccdThreshold);
    m_ccdRadius = ReadTableAttr(in, "CCD_RADIUS", m_ccdRadius);
    m_collide = ReadBoolAttr(in, "COLLIDE", m_collide);

    // The stored count is trusted only as far as COORD_<i> children exist: a huge
    // value must not build millions of frames.
    int present = 0;
    const std::vector<XmlNode> coordNodes = FindCoordChildren(node, present);
    // COORD_NUMBER 1000000 with three COORD_ children gives 3, and a negative count gives no
    // frames.
    const int coordCount = std::min(ReadIntAttr(in, "COORD_NUMBER", 0), present);
    if (coordCount > 0)
        m_coords.reserve(m_coords.size() + static_cast<size_t>(coordCount));
    // A gap in the numbering still makes a frame, built from a null node, so the loop yields as
    // many frames as were counted.
    for (int i = 0; i < coordCount; ++i)
        AddCoordKeepingId(
            new TCoord(this, static_cast<size_t>(i) < coordNodes.size() ? coordNodes[static_cast<size_t>(i)] : XmlNode()));

    // Must follow the reading of pose and velocities, so that the state from the node becomes the
    // initial one.
    StoreInitialState();

    if (shape != SHAPE_MESH)
        return true;

    // A mesh that cannot be found is no failure: the solid is kept and FromFile logs a warning.
    // The message relies on m_missingMesh being set whenever ReadMeshReference returns false.
    if (!ReadMeshReference(node))
        std::cout << _("Unable to find solid shape : ") << m_missingMesh->fileName << std::endl;
    return true;
}
