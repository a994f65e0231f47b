/*
 * Joins several solids into one rigid body with a single mass, centre, inertia tensor and size.
 * Solids are copied in, nested compounds being flattened to their leaves, and Check then derives
 * the combined values and hands out a group id; after that the members' poses are relative to the
 * compound's centre. Mass and size changes go to the members first and the totals are rebuilt from
 * them. A compound read from a node keeps its nested compounds and its stored member poses. A
 * failed build or load drops the members and leaves SHAPE_NONE as the mark of an unusable
 * compound.
 */
#include "objects/dvCompositeObject.h"

#include "objects/dvValueBounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <wx/intl.h>

#include <GL/gl.h>

#include "dvAppGlobals.h"
#include "objects/dvNodeIO.h"
#include "objects/dvObjectLog.h"
#include "objects/dvObjects.h"
#include "math/t_quaternion.h"
#include "platform/xml_node.h"

namespace
{
// One group-id counter for every compound solid of the program.
int g_shapeGroupCounter = 0;

constexpr double kDensityTolerance = 1e-6;

// ToFile and FromFile must agree on this name: group 7 keeps each of its members in a child node
// called GROUP_7.
std::string MemberNodeName(int groupId)
{
    char name[32];
    std::snprintf(name, sizeof name, "GROUP_%d", groupId);
    return name;
}

// p rotated by q, then moved by t.
void Transform(const t_quaternion& q, const double* t, const double* p, double* out)
{
    // The point is turned in local copies, so p stays as it was and out may be the same array.
    double x = p[0], y = p[1], z = p[2];
    RotatePointByQuaternion(x, y, z, q);
    out[0] = x + t[0];
    out[1] = y + t[1];
    out[2] = z + t[2];
}
}

int TCompoundShape::GetGroupCounter() { return g_shapeGroupCounter; }

void TCompoundShape::SetGroupCounter(int value) { g_shapeGroupCounter = value; }

// ---------------------------------------------------------------------------
// Construction

TCompoundShape::TCompoundShape() : TVisibleSolid(), m_compoundGroupId(-1), m_volume(0.0)
{
    InitGroup();
}

TCompoundShape::TCompoundShape(const std::vector<TVisibleSolid*>& solids)
    : TVisibleSolid(), m_compoundGroupId(-1), m_volume(0.0)
{
    InitGroup();
    if (!solids.empty())
        m_dynamic = true;
    // Members are copies, so the caller keeps the solids it passed in. Null entries are passed
    // over.
    for (TVisibleSolid* s : solids)
        if (s)
            CopyMember(s, true);
    Check(true);
}

TCompoundShape::TCompoundShape(TVisibleSolid* const* solids, int count)
    : TVisibleSolid(), m_compoundGroupId(-1), m_volume(0.0)
{
    InitGroup();
    if (solids && count > 0)
    {
        m_dynamic = true;
        for (int i = 0; i < count; ++i)
            if (solids[i])
                CopyMember(solids[i], true);
    }
    Check(true);
}

TCompoundShape::TCompoundShape(const TCompoundShape* source)
    : TVisibleSolid(source), m_compoundGroupId(-1), m_volume(0.0)
{
    InitGroup();
    if (!source)
    {
        // Without a source the group is empty, so this logs the error and leaves SHAPE_NONE.
        Check(true);
        return;
    }
    m_dynamic = source->IsDynamic();
    if (m_dynamic)
    {
        for (const TVisibleSolid* member : source->m_members)
        {
            if (const auto* nested = dynamic_cast<const TCompoundShape*>(member))
                FlattenInto(nested);
            else
                CopyMember(member, true);
        }
    }
    else
    {
        DV_LOG_ERROR("TCompoundShape::TCompoundShape",
                     _("Error unable to initialize solid object with geometry!"));
    }
    if (!Check(true))
        return;
    // The copy stands where the source stands: its origin is the members' centre,
    // which Check placed in the source's frame.
    auto* src = const_cast<TCompoundShape*>(source);
    // For a source at (10, 0, 0) turned 90 degrees about z and a centre of (1, 0, 0) in its frame,
    // the turned centre is (0, 1, 0) and the copy stands at (10, 1, 0).
    const double c[3] = {m_geo.position.x, m_geo.position.y, m_geo.position.z};
    double world[3];
    Transform(*src->GetQuaternionPtr(), src->GetPositionPtr(), c, world);
    SetPositionArray(world);
    SetQuaternionValue(*src->GetQuaternionPtr());
    // Check left the centre in the source's frame as the initial position; storing the state again
    // after the move makes the world pose the initial one.
    StoreInitialState();
    UpdateDisplayPose();
}

TCompoundShape::TCompoundShape(XmlNode node) : TVisibleSolid(), m_compoundGroupId(-1), m_volume(0.0)
{
    InitGroup();
    FromFile(node);
    // The reader's result cannot be returned from here, so the shape kind carries it: load_solid
    // discards a nested compound that comes back as SHAPE_NONE.
    m_shapeType = m_members.empty() ? SHAPE_NONE : SHAPE_COMPOUND;
}

TCompoundShape::~TCompoundShape() { DeleteMembers(); }

void TCompoundShape::InitGroup()
{
    // Defaults first, then the values that make this a solid group, so that the latter stand.
    // Members are neither freed nor cleared here.
    TGeometry::InitDefaults();
    m_geoType = GEO_TYPE_SOLID;
    m_normalizeSize = true;
    m_volume = 0.0;
    m_compoundGroupId = -1;
    m_shapeType = SHAPE_COMPOUND;
    m_colour.a = 1.0f;
    m_saveTrajectory = GetSaveSolidTrajectory();
    m_centerOffset[0] = m_centerOffset[1] = m_centerOffset[2] = 0.0;
}

void TCompoundShape::DeleteMembers()
{
    for (TVisibleSolid* m : m_members)
        delete m;
    // The pointers are dead after the loop; clearing them lets the destructor run this again after
    // a failed Check without deleting twice.
    m_members.clear();
    m_shapeType = SHAPE_NONE;
}

TVisibleSolid* TCompoundShape::GetMember(int index) const
{
    if (index < 0 || index >= GetMemberCount())
        return nullptr;
    return m_members[static_cast<size_t>(index)];
}

int TCompoundShape::UpdateMemberDisplayPoses()
{
    for (TVisibleSolid* m : m_members)
        m->UpdateDisplayPose();
    return GetMemberCount();
}

// ---------------------------------------------------------------------------
// Members

void TCompoundShape::AppendMember(TVisibleSolid* member)
{
    // A member moves only with its compound, so it gets no velocity of its own. The state is
    // stored after that, at rest and in the pose the caller has just set, and ComputeCenterOfMass
    // later reads that initial pose.
    member->SetLinearVelocity(0.0, 0.0, 0.0);
    member->SetAngularVelocity(0.0, 0.0, 0.0);
    member->StoreInitialState();
    member->SetSaveTrajectory(false);
    // This is the id the next successful Check will take; Check writes it again to all members
    // together with the group's own.
    member->SetGroupId(g_shapeGroupCounter);
    m_members.push_back(member);
}

TVisibleSolid* TCompoundShape::CopyMember(const TVisibleSolid* source, bool append)
{
    if (!source)
        return nullptr;
    const int kind = source->GetShapeType();
    if (kind == SHAPE_COMPOUND)
    {
        // A compound adds its leaves directly, whatever `append` says, and null is returned
        // although members may have been added. Null from here is therefore not always a failure.
        if (const auto* nested = dynamic_cast<const TCompoundShape*>(source))
            FlattenInto(nested);
        return nullptr;
    }
    if (kind < SHAPE_CUBE || kind > SHAPE_CONVEX)
        return nullptr;
    // The copy belongs to this function until AppendMember takes it or the caller receives it, so
    // the early return below has to delete it.
    TVisibleSolid* copy = CopySolidByKind(source);
    if (!copy)
        return nullptr;
    if (copy->GetShapeType() == SHAPE_NONE)
    {
        delete copy;
        return nullptr;
    }
    auto* src = const_cast<TVisibleSolid*>(source);
    copy->SetName(src->GetName());
    // The copy takes the compound's colour, not that of its source.
    copy->SetColourArray(GetColourArray(), 4);
    // The source's display pose becomes both the initial and the current pose. FlattenInto
    // replaces it afterwards with one worked out from the nested frame.
    const t_vector3 p = src->GetDisplayPosition();
    double q[4];
    src->GetDisplayQuaternion(q);
    copy->SetInitialPosition(p[0], p[1], p[2]);
    copy->SetPosition(p[0], p[1], p[2]);
    const t_quaternion orientation(q);
    copy->SetInitialQuaternion(&orientation);
    copy->SetQuaternionValue(orientation);
    copy->UpdateDisplayPose();
    if (append)
        AppendMember(copy);
    return copy;
}

void TCompoundShape::FlattenInto(const TCompoundShape* nested)
{
    // Members of the nested compound are placed by its whole pose: their offsets
    // are turned by its orientation before its position is added.
    auto* n = const_cast<TCompoundShape*>(nested);
    // A member at (1, 0, 0) in a compound at (5, 0, 0) turned 90 degrees about z lands at (5, 1,
    // 0).
    const t_quaternion nq = *n->GetQuaternionPtr();
    const double* np = n->GetPositionPtr();
    for (TVisibleSolid* member : nested->m_members)
    {
        if (auto* inner = dynamic_cast<TCompoundShape*>(member))
        {
            // A nested compound inside the nested one: flatten through both frames.
            TCompoundShape placed;
            double p[3];
            Transform(nq, np, inner->GetPositionPtr(), p);
            placed.SetPositionArray(p);
            placed.SetQuaternionValue(nq * *inner->GetQuaternionPtr());
            // The temporary only borrows the members, so that the recursion sees them under the
            // combined pose. They must be swapped back before it goes out of scope, or its
            // destructor would delete solids that the inner compound still owns.
            placed.m_members.swap(inner->m_members);
            FlattenInto(&placed);
            placed.m_members.swap(inner->m_members);
            continue;
        }
        // Not appended yet: AppendMember stores the initial state, so the pose in this compound's
        // frame has to be set first.
        TVisibleSolid* copy = CopyMember(member, false);
        if (!copy)
            continue;
        double p[3];
        Transform(nq, np, member->GetPositionPtr(), p);
        copy->SetPositionArray(p);
        // The member's own turn applies first and the nested compound's turn after it; swapping
        // the factors would give another orientation.
        copy->SetQuaternionValue(nq * *member->GetQuaternionPtr());
        AppendMember(copy);
    }
}

long TCompoundShape::CountLeafMembers() const
{
    // A nested compound counts by its leaves and not as one: two solids beside a compound of three
    // make 5.
    long n = 0;
    for (const TVisibleSolid* m : m_members)
    {
        const auto* nested = dynamic_cast<const TCompoundShape*>(m);
        n += nested ? nested->CountLeafMembers() : 1;
    }
    return n;
}

namespace
{
// The refusal of a group of `count` members, or empty when the bound takes it.
wxString MemberCountRefusal(long count)
{
    // Only the upper limit is tested here; the callers deal with groups that are too small.
    const value_bounds::Bound& bound = value_bounds::Of("GROUP_COUNT");
    if (count <= static_cast<long>(bound.high))
        return wxString();
    return wxString::Format(_("A compound of %ld members: the member count must be %s"), count,
                            value_bounds::Describe(bound));
}
}

TCompoundShape* TCompoundShape::Check(bool recompute)
{
    if (m_members.empty())
    {
        DeleteMembers();
        DV_LOG_ERROR("TCompoundShape::Check", _("Empty group"));
        return nullptr;
    }
    // Leaves are counted, so nesting cannot get round the limit. FromFile tests the stored count
    // of direct members before this, ahead of any reading.
    const wxString refusal = MemberCountRefusal(CountLeafMembers());
    if (!refusal.empty())
    {
        DeleteMembers();
        DV_LOG_ERROR("TCompoundShape::Check", refusal);
        return nullptr;
    }
    // The order is fixed: the inertia needs member positions relative to the centre, and the
    // bounds are measured in that same frame. FromFile passes false to keep the poses it has read.
    if (recompute)
    {
        ComputeCenterOfMass();
        ComputeInertia();
        ComputeBounds();
    }
    for (TVisibleSolid* m : m_members)
        m->SetGroupId(g_shapeGroupCounter);
    // The counter moves on only after a success, so a refused group uses up no id.
    m_compoundGroupId = g_shapeGroupCounter;
    ++g_shapeGroupCounter;
    m_shapeType = SHAPE_COMPOUND;
    return this;
}

// ---------------------------------------------------------------------------
// Mass properties

void TCompoundShape::ComputeMass()
{
    // Rebuilds the total from the members. One without mass first gets the group's density, so
    // this call can change members too.
    const double dg = GetDensity();
    double total = 0.0;
    for (TVisibleSolid* m : m_members)
    {
        if (m->GetMass() == 0.0)
            m->SetDensity(dg);
        total += m->GetMass();
    }
    m_mass = total;
}

// Finds the mass-weighted centre, makes it the group's position and stores the members relative to
// it. Masses 2 and 6 at x = 0 and 4 give 24 / 8 = 3, so the members move to -3 and 1 and the group
// to 3. It expects positions that are not yet relative: a second run would find a centre near 0
// and put the group there.
void TCompoundShape::ComputeCenterOfMass()
{
    m_volume = 0.0;
    const double dg = GetDensity();
    double total = 0.0;
    double sum[3] = {0.0, 0.0, 0.0};
    for (TVisibleSolid* m : m_members)
    {
        double p[3];
        m->GetInitialPosition(p[0], p[1], p[2]);
        double mass = m->GetMass();
        if (mass == 0.0)
        {
            m->SetDensity(dg);
            mass = m->GetMass();
        }
        total += mass;
        for (int i = 0; i < 3; ++i)
            sum[i] += mass * p[i];
        m_volume += m->GetVolume();
    }
    m_mass = total;
    // The group's density becomes the average over its parts: 8 mass units in a volume of 4 give
    // 2. With no volume the old density stays, which also avoids a division by zero.
    if (m_volume > 0.0)
        m_material.SetDensity(total / m_volume);
    // A group without mass keeps its members where they are, and its own position becomes the
    // origin.
    double c[3] = {0.0, 0.0, 0.0};
    if (total != 0.0)
        for (int i = 0; i < 3; ++i)
            c[i] = sum[i] / total;
    for (TVisibleSolid* m : m_members)
    {
        double p[3];
        m->GetInitialPosition(p[0], p[1], p[2]);
        // Initial and current position move together, and the display pose follows so that it does
        // not show the old place.
        m->SetInitialPosition(p[0] - c[0], p[1] - c[1], p[2] - c[2]);
        m->SetPosition(p[0] - c[0], p[1] - c[1], p[2] - c[2]);
        m->UpdateDisplayPose();
    }
    SetPosition(c[0], c[1], c[2]);
    SetInitialPosition(c[0], c[1], c[2]);
}

// Sums the members' tensors about the compound's origin, each one turned into the compound's axes
// and then shifted by the parallel-axis rule. The origin has to be the mass centre already, so
// ComputeCenterOfMass comes first.
void TCompoundShape::ComputeInertia()
{
    double total[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    for (TVisibleSolid* m : m_members)
    {
        double r[3];
        m->GetInitialPosition(r[0], r[1], r[2]);
        const double mass = m->GetMass();
        double ixx, iyy, izz, ixy, ixz, iyz;
        m->GetInertia(ixx, iyy, izz, ixy, ixz, iyz);
        const double J[3][3] = {{ixx, ixy, ixz}, {ixy, iyy, iyz}, {ixz, iyz, izz}};
        t_quaternion q;
        m->GetInitialQuaternion(&q);
        double R[9];
        q.ToRotationArray(R, 3);
        // The member's tensor in the compound's axes: R J R^T, R taking member
        // axes into compound axes (the turn its collision shape and drawing get).
        double RJ[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
            {
                RJ[i][j] = 0.0;
                for (int k = 0; k < 3; ++k)
                    RJ[i][j] += R[i * 3 + k] * J[k][j];
            }
        // Parallel-axis term for a member at distance r from the centre: mass 2 at (3, 0, 0) adds
        // nothing about x and 2 * 9 = 18 about y and about z. The off-diagonal entries carry their
        // minus sign, as tensor elements do.
        const double x = r[0], y = r[1], z = r[2];
        const double P[3][3] = {{y * y + z * z, -x * y, -x * z},
                                {-x * y, x * x + z * z, -y * z},
                                {-x * z, -y * z, x * x + y * y}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
            {
                double turned = 0.0;
                // R is indexed with j first here, which multiplies by its transpose without
                // building one.
                for (int k = 0; k < 3; ++k)
                    turned += RJ[i][k] * R[j * 3 + k];
                total[i][j] += turned + mass * P[i][j];
            }
    }
    // The sum is symmetric, so the three diagonal and the three upper entries describe it fully.
    SetInertia(total[0][0], total[1][1], total[2][2], total[0][1], total[0][2], total[1][2]);
}

void TCompoundShape::GetMemberExtents(const TVisibleSolid* member, double* min, double* max) const
{
    if (!min || !max)
        return;
    // The outputs are zeroed before the member is tested, so a null member yields an empty box at
    // the origin and not stale values.
    for (int i = 0; i < 3; ++i)
        min[i] = max[i] = 0.0;
    if (!member)
        return;
    double s[3], p[3];
    const int kind = member->GetSize(s);
    member->GetInitialPosition(p[0], p[1], p[2]);
    GetCompoundMemberBox(kind, s, p, min, max);
}

void TCompoundShape::ComputeBounds()
{
    for (int i = 0; i < 3; ++i)
        m_size[i] = m_centerOffset[i] = 0.0;
    // The flag lets the first member set the box. Starting from the zeros instead would always
    // pull the origin into it.
    bool first = true;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (const TVisibleSolid* m : m_members)
    {
        if (!m)
            continue;
        double mn[3], mx[3];
        GetMemberExtents(m, mn, mx);
        for (int i = 0; i < 3; ++i)
        {
            lo[i] = first ? mn[i] : std::min(lo[i], mn[i]);
            hi[i] = first ? mx[i] : std::max(hi[i], mx[i]);
        }
        first = false;
    }
    // Without members the size and offset stay at the zeros set above, and the scaling methods
    // refuse to divide by such a size.
    if (first)
        return;
    for (int i = 0; i < 3; ++i)
    {
        // Bounds of -1 and 3 on an axis give an offset of 1 and a size of 8, twice the distance
        // between them. The scaling methods use this size only as a ratio, so the factor cancels
        // there.
        m_centerOffset[i] = (hi[i] + lo[i]) / 2.0;
        m_size[i] = std::fabs(hi[i] - lo[i]) * 2.0;
    }
}

void TCompoundShape::SetMass(double m)
{
    // Written as negated comparisons so that NaN is refused as well as zero and negative values.
    if (!(m > 0.0) || !(m_mass > 0.0))
        return;
    // One factor for all members keeps their shares: going from 2 to 5 multiplies each mass by
    // 2.5. It is taken before ComputeMass replaces m_mass. Inertia is rebuilt afterwards because
    // it depends on the new masses.
    const double f = m / m_mass;
    for (TVisibleSolid* member : m_members)
        member->SetMass(member->GetMass() * f);
    ComputeMass();
    ComputeInertia();
    m_material.SetDensity(GetDensity() * f);
    m_modified = true;
}

void TCompoundShape::SetDensity(double d)
{
    if (!(d > 0.0) || m_members.empty())
        return;
    // The first member's density stands for the whole group. With 1000 there and 2000 wanted, the
    // total mass doubles and SetMass spreads that over the members, so parts of different density
    // keep their mass ratio. A change within the tolerance does nothing.
    const double c = m_members.front()->GetDensity();
    if (std::fabs(c - d) < kDensityTolerance || !(c > 0.0))
        return;
    SetMass(m_mass * d / c);
}

void TCompoundShape::Resize(const double* size, bool /*recompute*/)
{
    if (!size)
        return;
    // A normalized group reads only size[2] and keeps its proportions; otherwise each axis gets
    // its own factor.
    if (m_normalizeSize)
        ScaleUniform(size[2]);
    else
        ScaleTo(size);
    // Members are already scaled here, so mass comes first, then the inertia that uses it. The
    // bounds refresh m_size, which the next resize divides by. These steps run even when the
    // scaling refused the size.
    ComputeMass();
    ComputeInertia();
    ComputeBounds();
    m_modified = true;
}

void TCompoundShape::ScaleUniform(double s)
{
    if (!(s > 0.0) || !(m_size[2] > 0.0))
        return;
    // With a z size of 4 and 6 wanted, k is 1.5: a member of size 2 grows to 3 and its offset of 1
    // becomes 1.5. Sizes and offsets need the same factor, or the parts would drift apart or
    // overlap.
    const double k = s / m_size[2];
    for (TVisibleSolid* m : m_members)
    {
        double ms[3];
        m->GetSize(ms);
        for (double& v : ms)
            v *= k;
        m->Resize(ms, true);
        double p[3];
        m->GetInitialPosition(p[0], p[1], p[2]);
        m->SetInitialPosition(p[0] * k, p[1] * k, p[2] * k);
        m->SetPosition(p[0] * k, p[1] * k, p[2] * k);
    }
}

void TCompoundShape::ScaleTo(const double* v)
{
    if (!v || !(v[0] > 0.0) || !(v[1] > 0.0) || !(v[2] > 0.0))
        return;
    double k[3];
    for (int i = 0; i < 3; ++i)
    {
        // All three factors are settled before any member is touched, so an axis without extent
        // leaves the whole group unscaled and not half done.
        if (!(m_size[i] > 0.0))
            return;
        k[i] = v[i] / m_size[i];
    }
    for (TVisibleSolid* m : m_members)
    {
        double ms[3];
        m->GetSize(ms);
        for (int i = 0; i < 3; ++i)
            ms[i] *= k[i];
        // A member's size and its offset on an axis take the same factor. Initial and current
        // position are both rewritten to keep them equal.
        m->Resize(ms, true);
        double p[3];
        m->GetInitialPosition(p[0], p[1], p[2]);
        m->SetInitialPosition(p[0] * k[0], p[1] * k[1], p[2] * k[2]);
        m->SetPosition(p[0] * k[0], p[1] * k[1], p[2] * k[2]);
    }
}

// ---------------------------------------------------------------------------
// The node

bool TCompoundShape::ToFile(XmlNode node, bool snapshot)
{
    const bool ok = TVisibleSolid::ToFile(node, snapshot);
    if (!ok)
        return ok;
    // A written compound always counts as dynamic: FromFile reads member nodes only when
    // GROUP_DYNA is not 0.
    m_dynamic = true;
    WriteIntAttr(node, "GROUP_DYNA", 1);
    WriteIntAttr(node, "GROUP_COUNT", GetMemberCount());
    WriteIntAttr(node, "GROUP_ID", m_compoundGroupId);
    WriteBoolAttr(node, "GROUP_N_SIZE", m_normalizeSize);
    const std::string childName = MemberNodeName(m_compoundGroupId);
    for (size_t i = 0; i < m_members.size(); ++i)
    {
        XmlNode child = node.AddChild(childName);
        // Members are renumbered by their place in the list before they are written, starting at
        // 0.
        m_members[i]->SetId(static_cast<int>(i));
        m_members[i]->ToFile(child, snapshot);
    }
    return ok;
}

bool TCompoundShape::FromFile(XmlNode node)
{
    InitGroup();
    int count = ReadIntAttr(node, "GROUP_COUNT", 0);
    const int groupId = ReadIntAttr(node, "GROUP_ID", -1);
    m_dynamic = ReadIntAttr(node, "GROUP_DYNA", 1) != 0;
    m_normalizeSize = ReadIntAttr(node, "GROUP_N_SIZE", 1) != 0;
    // A missing GROUP_ID reads as -1 and a missing count as 0, so a node without them ends here,
    // as does a count of 1.
    if (count < 2 || groupId < 0)
    {
        DV_LOG_ERROR("TCompoundShape::FromFile", _("Error reading group id or count"));
        DeleteMembers();
        return false;
    }
    // Before any member is read: the count decides how many are. The solid's reader
    // names the line.
    const wxString refusal = MemberCountRefusal(count);
    if (!refusal.empty())
    {
        DV_LOG_ERROR("TCompoundShape::FromFile", refusal);
        DeleteMembers();
        return false;
    }
    if (m_dynamic)
    {
        // The stored count is only an upper bound: the member nodes present decide.
        const std::vector<XmlNode> members = node.GetChildren(MemberNodeName(groupId));
        // Exactly `count` nodes are read. With a count of 3, five nodes lose the last two and two
        // nodes fail the group.
        const size_t wanted = static_cast<size_t>(count);
        // A compound missing members is not the stored body: drop it whole.
        bool whole = members.size() >= wanted;
        for (size_t i = 0; whole && i < wanted; ++i)
            whole = load_solid(members[i]);
        if (!whole)
        {
            DeleteMembers();
            return false;
        }
    }
    // The stored poses are kept, hence no recomputing. The group gets a fresh id, so the GROUP_ID
    // from the node serves only to find the members. A node marked as not dynamic has loaded none,
    // and a new compound then fails here as empty.
    if (!Check(false))
        return false;
    // The compound's own values are read once the members are accepted. The bounds come last so
    // that size and centre offset follow from the members.
    TVisibleSolid::FromFile(node);
    ComputeBounds();
    return true;
}

// Reads one member, which may itself be a compound, and appends it. A member that cannot be used
// is deleted along with those loaded before it, because FromFile accepts only a whole group.
bool TCompoundShape::load_solid(XmlNode node)
{
    if (IsEmptyNode(node))
        return false;
    const int shape = ReadIntAttr(node, "SHAPE", 0);
    TVisibleSolid* member = nullptr;
    if (shape >= SHAPE_CUBE && shape <= SHAPE_CONVEX)
        member = NewSolidFromNode(node, shape);
    else if (shape == SHAPE_COMPOUND)
        member = new TCompoundShape(node);
    if (!member)
        DV_LOG_ERROR("TCompoundShape::load_solid", _("Invalid object id"));
    // The constructors cannot report a failure, so a member that came out as SHAPE_NONE is dropped
    // here and handled below like an unknown shape.
    if (member && member->GetShapeType() == SHAPE_NONE)
    {
        delete member;
        member = nullptr;
    }
    if (member && member->HasMissingMesh())
        DV_LOG_WARNING("TCompoundShape::load_solid", member->MissingMeshWarning(_("Solid"), node.GetLine()));
    wxString replaced;
    // Repair goes before the check: values that can be replaced cost only a warning, and
    // CheckValues then rejects what is still invalid.
    if (member && member->MakeValuesSafe(&replaced))
        DV_LOG_WARNING("TCompoundShape::load_solid",
                       wxString::Format(_("Solid \"%s\" at line %d: invalid or out-of-range values (%s) "
                                          "replaced by safe ones"),
                                        member->TGeometry::GetName(), node.GetLine(), replaced));
    wxString reason;
    if (member && !member->CheckValues(&reason))
    {
        DV_LOG_ERROR("TCompoundShape::load_solid",
                     wxString::Format(_("Invalid solid values (%s)"), reason));
        delete member;
        member = nullptr;
    }
    if (!member)
    {
        DV_LOG_ERROR("TCompoundShape::load_solid", _("Error loading group objects"));
        DeleteMembers();
        return false;
    }
    // Taken before the append, so the first member gets id 0 and ids match list positions.
    member->SetId(GetMemberCount());
    if (auto* nested = dynamic_cast<TCompoundShape*>(member))
        nested->UpdateMemberDisplayPoses();
    else
        member->UpdateDisplayPose();
    m_members.push_back(member);
    return true;
}

// ---------------------------------------------------------------------------
// Drawing: the GL side comes with the 3D views; the record bookkeeping is here.

void TCompoundShape::DrawCompound(bool filled, bool textured, DisplayListRecord* record)
{
    // The compound and each member get the same record, and a member gets it before it is drawn.
    SetDisplayListRecord(record);
    for (TVisibleSolid* m : m_members)
    {
        m->SetDisplayListRecord(record);
        DrawSolid(m, filled, textured);
    }
}

void TCompoundShape::DrawSolid(TVisibleSolid* member, bool filled, bool textured)
{
    // Every early return comes before the first glPushMatrix, which keeps the matrix stack
    // balanced.
    if (!member || member->GetObjectKind() != VO_KIND_SOLID)
        return;
    double s[3], p[3], wxyz[4];
    if (!member->GetSize(s[0], s[1], s[2]) || !member->GetPosition(p) ||
        !member->GetOrientation(wxyz))
        return;
    const int kind = member->GetShapeType();
    // These kinds are drawn with equal x and y sizes, the larger one winning: (1, 2, 5) becomes
    // (2, 2, 5).
    if (kind == 3 || kind == 6)
        s[0] = s[1] = std::max(s[0], s[1]);
    // The member's pose is relative to the compound's frame, which is current here.
    double ax, ay, az, angle;
    t_quaternion(wxyz).GetAxisAngle(ax, ay, az, angle);
    glPushMatrix();
    glTranslated(p[0], p[1], p[2]);
    // OpenGL takes degrees, while the quaternion gives its angle in radians.
    glRotated(angle * 180.0 / 3.14159265358979323846, ax, ay, az);
    double size[3];
    // The margin swells the drawing by a factor from the compound's z size, not the member's: size
    // 10 and margin 1 give 1.1. It is applied after the translation, so a member grows about its
    // own origin and does not move. The size test prevents a division by zero.
    if (GetMargin() > 0 && TVisibleSolid::GetSize(size[0], size[1], size[2]) && size[2] > 0)
    {
        const double k = (size[2] + GetMargin()) / size[2];
        glScaled(k, k, k);
    }
    // The inner pair confines any matrix change made by the member's drawing; the outer one
    // restores the compound's frame for the next member.
    glPushMatrix();
    if (textured)
        member->DrawTextured(kind, s[0], s[1], s[2]);
    else if (filled)
        member->DrawSolid(kind, s[0], s[1], s[2]);
    else
        member->DrawWire(kind, s[0], s[1], s[2]);
    glPopMatrix();
    glPopMatrix();
}
