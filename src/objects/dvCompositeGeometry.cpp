/*
 * Builds a kinematic group from drawn geometries that it owns. The list constructor resets the
 * group, takes each distinct non-null geometry and runs Check, which finds the common centre,
 * makes the members' positions relative to it and stamps the group and its members with the next
 * id. The centre is worked out from the members' initial positions, so those must be set before
 * Check runs. When Check finds no members it leaves the shape kind at SHAPE_NONE, which is how a
 * caller of the constructor can tell that the group failed.
 */
#include "objects/dvCompositeGeometry.h"

#include <algorithm>

#include "objects/dvObjectLog.h"
#include "objects/dvObjects.h"
#include "objects/dvUserGeometry.h"

namespace
{
int g_geometryGroupCounter = TCompoundGeometry::kFirstGroupId;

// The member's own volume: the shape's for a driven geometry, mass / density otherwise.
double MemberVolume(TGeometry* g)
{
    if (auto* user = dynamic_cast<TUserGeometry*>(g))
        return user->GetShapeVolume();
    return g->GetVolume();
}

// The member's inner geometry, null for none; its initial position in p.
TGeometry* InnerAtInitialPosition(TVisibleGeometry* member, double* p)
{
    // Without an inner geometry p stays unwritten, so callers must test the result before they
    // read p.
    TGeometry* g = member->GetGeometry();
    if (g)
        g->GetInitialPosition(p[0], p[1], p[2]);
    return g;
}
} // namespace

int TCompoundGeometry::GetGroupCounter() { return g_geometryGroupCounter; }

void TCompoundGeometry::SetGroupCounter(int value) { g_geometryGroupCounter = value; }

TCompoundGeometry::TCompoundGeometry()
    : TVisibleGeometry(nullptr), TGeometry(), m_centerOffset{0, 0, 0}, m_volumeSum(0.0)
{
    m_shapeType = SHAPE_NONE;
    m_dynamic = false;
}

TCompoundGeometry::TCompoundGeometry(const std::vector<TVisibleGeometry*>& geometries)
    : TCompoundGeometry()
{
    InitGroup();
    for (TVisibleGeometry* g : geometries)
        if (g)
            AddMember(g);
    // The result is dropped because a constructor cannot return it; an empty group shows by its
    // shape kind instead.
    Check();
}

TCompoundGeometry::~TCompoundGeometry() { DeleteMembers(); }

void TCompoundGeometry::InitGroup()
{
    m_dynamic = false;
    m_shapeType = SHAPE_NONE;
    // The group's own settings follow the defaults so that they have the last word. The member
    // list is not touched here.
    TGeometry::InitDefaults();
    m_normalizeSize = true;
    m_volumeSum = 0.0;
    m_groupId = -1;
    m_shapeType = SHAPE_COMPOUND;
    SetAlpha(1.0f);
    m_centerOffset[0] = m_centerOffset[1] = m_centerOffset[2] = 0.0;
}

bool TCompoundGeometry::AddMember(TVisibleGeometry* geometry)
{
    // A geometry listed twice would be deleted twice by DeleteMembers, so the second one is turned
    // away.
    if (!geometry || geometry == this ||
        std::find(m_members.begin(), m_members.end(), geometry) != m_members.end())
        return false;
    m_members.push_back(geometry);
    return true;
}

TVisibleGeometry* TCompoundGeometry::GetMember(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_members[static_cast<size_t>(index)];
}

void TCompoundGeometry::DeleteMembers()
{
    for (TVisibleGeometry* g : m_members)
        delete g;
    m_members.clear();
    m_shapeType = SHAPE_NONE;
}

TCompoundGeometry* TCompoundGeometry::Check()
{
    if (m_members.empty())
    {
        DeleteMembers();
        DV_LOG_ERROR("TCompoundGeometry::Check", "Empty group");
        return nullptr;
    }
    // The inertia step comes second so that an override of it sees positions already relative to
    // the centre. The id is taken only past the empty test, so a failed Check uses none up.
    ComputeCenterOfMass();
    ComputeInertia();
    const int id = g_geometryGroupCounter++;
    for (TVisibleGeometry* member : m_members)
        if (TGeometry* g = member->GetGeometry())
            g->SetGroupId(id);
    m_groupId = id;
    m_shapeType = SHAPE_COMPOUND;
    m_dynamic = false;
    return this;
}

// Weights each member's initial position by its mass, then moves the origin to the result. Masses
// 1 and 3 at x = 0 and 4 give 12 / 4 = 3, so the members end at -3 and 1 and the group at 3.
// Running it again on the shifted members would find a centre near 0 and move the group there.
void TCompoundGeometry::ComputeCenterOfMass()
{
    m_volumeSum = 0.0;
    const double density = GetDensity();
    double total = 0.0;
    double moment[3] = {0, 0, 0};
    double plain[3] = {0, 0, 0};
    int count = 0;
    for (TVisibleGeometry* member : m_members)
    {
        double p[3];
        TGeometry* g = InnerAtInitialPosition(member, p);
        if (!g)
            continue;
        double m = g->GetMass();
        // A massless member takes the group's density, read before the loop because the group's
        // own density is replaced further down.
        if (m == 0.0)
        {
            g->SetDensity(density);
            m = g->GetMass();
        }
        total += m;
        for (int i = 0; i < 3; ++i)
        {
            moment[i] += p[i] * m;
            plain[i] += p[i];
        }
        m_volumeSum += MemberVolume(g);
        ++count;
    }
    // With no inner geometry there is nothing to average: mass, density and position keep their
    // values.
    if (count == 0)
        return;
    m_mass = total;
    if (m_volumeSum > 0.0)
        m_material.SetDensity(total / m_volumeSum);
    // Members without mass have no mass centre: the plain mean of their positions
    // stands in for it.
    double c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = total != 0.0 ? moment[i] / total : plain[i] / count;
    for (TVisibleGeometry* member : m_members)
    {
        double p[3];
        TGeometry* g = InnerAtInitialPosition(member, p);
        if (!g)
            continue;
        for (int i = 0; i < 3; ++i)
            p[i] -= c[i];
        // Initial and current position are set alike, so both are relative to the new centre.
        g->SetInitialPosition(p[0], p[1], p[2]);
        g->SetPosition(p[0], p[1], p[2]);
    }
    TGeometry::SetPosition(c[0], c[1], c[2]);
    TGeometry::SetInitialPosition(c[0], c[1], c[2]);
}

void TCompoundGeometry::ComputeInertia() {}

void TCompoundGeometry::ComputeMass()
{
    double total = 0.0;
    for (TVisibleGeometry* member : m_members)
        if (TGeometry* g = member->GetGeometry())
        {
            if (g->GetMass() == 0.0)
                g->SetDensity(GetDensity());
            total += g->GetMass();
        }
    m_mass = total;
}

void TCompoundGeometry::GetMemberExtents(const TVisibleGeometry* member, double* minimum,
                                         double* maximum) const
{
    if (!minimum || !maximum)
        return;
    for (int i = 0; i < 3; ++i)
        minimum[i] = maximum[i] = 0.0;
    TGeometry* g = member ? member->GetGeometry() : nullptr;
    if (!g)
        return;
    double s[3], p[3];
    const int kind = g->GetSize(s);
    g->GetInitialPosition(p[0], p[1], p[2]);
    GetCompoundMemberBox(kind, s, p, minimum, maximum);
}

void TCompoundGeometry::ComputeBounds()
{
    if (m_members.empty())
        return;
    double lo[3], hi[3];
    // The first member seeds the box. One without an inner geometry counts as the point (0, 0, 0),
    // so it can stretch the box to the group's origin.
    GetMemberExtents(m_members.front(), lo, hi);
    for (size_t k = 1; k < m_members.size(); ++k)
    {
        double a[3], b[3];
        GetMemberExtents(m_members[k], a, b);
        for (int i = 0; i < 3; ++i)
        {
            lo[i] = std::min(lo[i], a[i]);
            hi[i] = std::max(hi[i], b[i]);
        }
    }
    for (int i = 0; i < 3; ++i)
    {
        m_centerOffset[i] = (lo[i] + hi[i]) / 2.0;
        m_size[i] = hi[i] - lo[i];
    }
}
