/*
 * Builds the model's solids and works out their volume, mass and principal moments from sizes and
 * density. A solid is made from a pose and sizes, from another solid, from an XML node or from a
 * clipboard record, and the factories at the end pick the class by kind. Constructors run from the
 * base outwards: TCylinder, TEllipsoid and TCapsule first become a TCube and a TBox, then
 * overwrite the box's kind and, when made from sizes, its mass and inertia. The free functions
 * before the classes hold the meaning of the three sizes per kind, which the mass code relies on.
 */
#include "objects/dvObjects.h"

#include <cmath>

#include <wx/filename.h>
#include <wx/intl.h>

#include "GLCanvas/convex_table.h"
#include "math/mass_formulas.h"
#include "math/math_constants.h"
#include "objects/dvCompositeObject.h"
#include "objects/dvObjectLog.h"
#include "objects/dvValueLimits.h"
#include "shape/shape_3d.h"

namespace
{
constexpr double kFourThirdsPi = 4.0 / 3.0 * kPi;
// A solid sphere's moment about its centre is 2/5 m r^2.
constexpr double kSphereInertiaFactor = 0.4;
// Divisor for semi-axes: m (b^2 + c^2) / 5. With full axis lengths it would be 20.
constexpr double kEllipsoidInertiaDivisor = 5.0;
constexpr double kUnitSize = 1.0;
// Stays on a copied cube-family solid when the source is null; otherwise the source's sizes
// replace it.
constexpr double kCopyDefaultSize = 0.1;
const char* const kConvexOperation = "TConvexShape::TConvexShape";

// Process-wide counter of THaltonShape's creation and clipboard constructors.
int g_haltonCounter = 0;

// Filling the three axes alike means that a kind reading size x and a kind reading size z find the
// same value.
void SetUniformSize(TGeometry* g, double s) { g->SetSizeXYZ(s, s, s, false); }

// Pose, mass, inertia, material and centre of mass from a clipboard record.
void ApplyRecordCommon(TSolid* s, const t_shape_copy* r)
{
    // Callers store the sizes before coming here, so the record's own mass and inertia are written
    // afterwards and are not derived from those sizes.
    s->SetMass(r->mass);
    s->SetInertia(r->inertia[0], r->inertia[1], r->inertia[2], r->inertia[3], r->inertia[4],
                  r->inertia[5]);
    s->SetQuaternionWXYZ(r->orientation);
    s->SetPositionArray(r->position);
    s->SetMaterial(&r->material);
    double* com = s->GetCenterOfMass();
    for (int i = 0; i < 3; ++i)
        com[i] = r->centerOfMass[i];
}

// A box-family solid from a clipboard record: its three sizes, then the rest.
void ApplySizedRecord(TSolid* s, const t_shape_copy* r)
{
    s->SetSize(r->size, false);
    ApplyRecordCommon(s, r);
}
}

// ---------------------------------------------------------------------------
// One shape definition per kind

double GetCylinderRadius(const TGeometry* g)
{
    // The zeros are the answer for a null geometry, here and in the getters built on this one.
    double s[3] = {0, 0, 0};
    if (g)
        g->GetSize(s);
    return s[0];
}

double GetCylinderLength(const TGeometry* g)
{
    double s[3] = {0, 0, 0};
    if (g)
        g->GetSize(s);
    return s[2];
}

double GetCapsuleRadius(const TGeometry* g) { return GetCylinderRadius(g); }

double GetCapsuleCylinderLength(const TGeometry* g)
{
    return GetCylinderLength(g) - 2.0 * GetCapsuleRadius(g);
}

// Borrows the length getter because both read size z; for a sphere that size is the radius, not a
// diameter.
double GetSphereRadius(const TGeometry* g) { return GetCylinderLength(g); }

double GetCubeEdge(const TGeometry* g) { return GetCylinderLength(g); }

namespace
{
// Per primitive kind, the size each extent axis comes from and its factor (a radius
// counts twice): the one rule for which sizes a kind uses.
struct PrimitiveAxes
{
    // source[i] is the index of the size that extent axis i is taken from, and factor[i] turns it
    // into a full width.
    int kind;
    int source[3];
    double factor[3];
};
// A cylinder with sizes (0.5, 7, 2) has the extent (1, 1, 2): the radius is doubled for x and y,
// the length is taken as it is, and the 7 is not read. Kinds without a row here, such as meshes
// and compounds, are not primitives to the functions below.
const PrimitiveAxes kPrimitiveAxes[] = {
    {SHAPE_CUBE, {2, 2, 2}, {1.0, 1.0, 1.0}},
    {SHAPE_BOX, {0, 1, 2}, {1.0, 1.0, 1.0}},
    // Size z is the capsule's whole length.
    {SHAPE_CYLINDER, {0, 0, 2}, {2.0, 2.0, 1.0}},
    {SHAPE_CAPSULE, {0, 0, 2}, {2.0, 2.0, 1.0}},
    {SHAPE_SPHERE, {2, 2, 2}, {2.0, 2.0, 2.0}},
    {SHAPE_ELLIPSOID, {0, 1, 2}, {2.0, 2.0, 2.0}},
};

const PrimitiveAxes* AxesOf(int kind)
{
    for (const PrimitiveAxes& a : kPrimitiveAxes)
        if (a.kind == kind)
            return &a;
    return nullptr;
}
} // namespace

bool GetPrimitiveSizesUsed(int kind, bool* used)
{
    used[0] = used[1] = used[2] = false;
    const PrimitiveAxes* axes = AxesOf(kind);
    if (!axes)
        return false;
    // Several axes may name the same size, so a cylinder's {0, 0, 2} marks x and z and leaves y
    // false, while a sphere marks z alone.
    for (int i = 0; i < 3; ++i)
        used[axes->source[i]] = true;
    return true;
}

// A kind without a row gets a zero extent and false, so callers must look at the result before
// using the extent.
bool GetPrimitiveExtent(int kind, const double* size, double* extent)
{
    const PrimitiveAxes* axes = AxesOf(kind);
    for (int i = 0; i < 3; ++i)
        extent[i] = axes ? axes->factor[i] * size[axes->source[i]] : 0.0;
    return axes != nullptr;
}

// Gives the axis-aligned box around a member from half extents about its position; the member's
// rotation is not taken into account. A cylinder of radius 0.5 and length 2 at (1, 0, 0) gives min
// (0.5, -0.5, -1) and max (1.5, 0.5, 1). The box overwrites min and max rather than growing them,
// so joining several members is up to the caller.
void GetCompoundMemberBox(int kind, const double* s, const double* position, double* min, double* max)
{
    double h[3];
    switch (kind)
    {
    case SHAPE_CUBE:
        h[0] = h[1] = h[2] = s[2] / 2.0;
        break;
    case SHAPE_BOX:
    case SHAPE_MESH:
    case SHAPE_COMPOUND:
        h[0] = s[0] / 2.0;
        h[1] = s[1] / 2.0;
        h[2] = s[2] / 2.0;
        break;
    case SHAPE_CYLINDER:
    case SHAPE_CAPSULE:
        h[0] = h[1] = s[0];
        h[2] = s[2] / 2.0;
        break;
    case SHAPE_ELLIPSOID:  // the sizes are its semi-axes
        h[0] = s[0];
        h[1] = s[1];
        h[2] = s[2];
        break;
    case SHAPE_SPHERE:
        h[0] = h[1] = h[2] = s[2];
        break;
    // Other kinds, the built-in convex among them, have their sizes taken as half extents.
    default:
        h[0] = s[0];
        h[1] = s[1];
        h[2] = s[2];
        break;
    }
    // A flat or empty member leaves min and max as they were, so the caller must have given them a
    // value beforehand.
    if (h[0] == 0.0 || h[1] == 0.0 || h[2] == 0.0)
        return;
    for (int i = 0; i < 3; ++i)
    {
        min[i] = position[i] - h[i];
        max[i] = position[i] + h[i];
    }
}

// Kinds without a primitive extent have no floor, which reads as 0.
double GetMomentFloor(int kind, const double* size, double mass)
{
    double extent[3];
    return GetPrimitiveExtent(kind, size, extent) ? value_limits::LargestMomentFloor(mass, extent) : 0.0;
}

bool HoldSolidMoments(int kind, const double* size, double mass, double* moments)
{
    double extent[3];
    const bool primitive = GetPrimitiveExtent(kind, size, extent);
    // The null tells the limit code that no extent is known for this kind, so that the zeros in
    // extent are not taken for a real size.
    return value_limits::HoldBodyMoments(moments, mass, primitive ? extent : nullptr);
}

// ---------------------------------------------------------------------------
// TCube

TCube::TCube() : TVisibleSolid() { m_shapeType = SHAPE_CUBE; }

// TBox(position, size) comes through here as well. When its size is null, the unit edges set here
// are what the box, and a cylinder, ellipsoid or capsule built on it, goes on with.
TCube::TCube(const double* position) : TVisibleSolid(position)
{
    SetUniformSize(this, kUnitSize);
    m_shapeType = SHAPE_CUBE;
}

void TCube::InitSized(const double* size, int kind)
{
    // Mass and moments come from the arguments, not from the stored sizes, and from the density
    // that the base constructor left in the material.
    const double m = ComputeBoxMass(size[0], size[1], size[2], GetDensity());
    double moments[3];
    ComputeBoxInertia(moments, m, size[0], size[1], size[2]);
    SetSizeXYZ(size[0], size[1], size[2], false);
    m_mass = m;
    SetInertia(moments[0], moments[1], moments[2], 0.0, 0.0, 0.0);
    m_shapeType = kind;
}

TCube::TCube(const double* position, double edge) : TVisibleSolid(position)
{
    const double s[3] = {edge, edge, edge};
    InitSized(s, SHAPE_CUBE);
}

TCube::TCube(const double* position, const double* eulerAngles, double edge)
    : TVisibleSolid(position, eulerAngles)
{
    const double s[3] = {edge, edge, edge};
    InitSized(s, SHAPE_CUBE);
}

// The copies of boxes, cylinders, ellipsoids and capsules also pass through this body by way of
// TBox, so sizes and material are copied here for them too. No mass or inertia is written in this
// body.
TCube::TCube(const TVisibleSolid* source) : TVisibleSolid(source)
{
    SetUniformSize(this, kCopyDefaultSize);
    if (source)
    {
        double s[3];
        source->GetSize(s);
        SetSize(s, false);
        // GetMaterial is not const, hence the cast; the source is only read.
        m_material.Copy(const_cast<TVisibleSolid*>(source)->GetMaterial());
    }
    m_shapeType = SHAPE_CUBE;
}

TCube::TCube(XmlNode node) : TVisibleSolid(node) { m_shapeType = SHAPE_CUBE; }

TCube::TCube(const t_shape_copy* record) : TVisibleSolid()
{
    m_shapeType = SHAPE_CUBE;
    if (!record)
        return;
    // A cube's edge is size z, which is spread over the three axes so that they agree.
    SetUniformSize(this, record->size[2]);
    ApplyRecordCommon(this, record);
}

TCube::~TCube() = default;

double TCube::GetVolume() { return m_size[2] * m_size[2] * m_size[2]; }

void TCube::GetPrincipalInertia(double* out)
{
    // Uses the stored mass, so a mass set by hand shows in the moments. The cylinder, ellipsoid
    // and capsule work from density and sizes instead.
    if (out)
        ComputeBoxInertia(out, m_mass, m_size[2], m_size[2], m_size[2]);
}

// ---------------------------------------------------------------------------
// TBox

TBox::TBox() : TCube() { m_shapeType = SHAPE_BOX; }

void TBox::ApplyBoxSize(const double* size)
{
    // With a null size the sizes, mass and inertia of the TCube constructor stay, and the solid
    // merely changes its kind.
    if (size)
    {
        const double m = ComputeBoxMass(size[0], size[1], size[2], GetDensity());
        double moments[3];
        ComputeBoxInertia(moments, m, size[0], size[1], size[2]);
        SetSizeXYZ(size[0], size[1], size[2], false);
        SetMass(m);
        SetInertia(moments[0], moments[1], moments[2], 0.0, 0.0, 0.0);
    }
    m_shapeType = SHAPE_BOX;
}

TBox::TBox(const double* position, const double* size) : TCube(position) { ApplyBoxSize(size); }

// The first size serves as a passing cube edge until ApplyBoxSize replaces it. A null size makes a
// cube of edge 0, so here the sizes stay 0, where the constructor without angles leaves 1.
TBox::TBox(const double* position, const double* eulerAngles, const double* size)
    : TCube(position, eulerAngles, size ? size[0] : 0.0)
{
    ApplyBoxSize(size);
}

TBox::TBox(const TVisibleSolid* source) : TCube(source) { m_shapeType = SHAPE_BOX; }

TBox::TBox(XmlNode node) : TCube(node) { m_shapeType = SHAPE_BOX; }

// Starts from the plain TCube constructor because the cube's record constructor would spread size
// z over the three axes and lose the box's proportions.
TBox::TBox(const t_shape_copy* record) : TCube()
{
    m_shapeType = SHAPE_BOX;
    if (record)
        ApplySizedRecord(this, record);
}

TBox::~TBox() = default;

double TBox::GetVolume() { return m_size[0] * m_size[1] * m_size[2]; }

void TBox::GetPrincipalInertia(double* out)
{
    if (out)
        ComputeBoxInertia(out, m_mass, m_size[0], m_size[1], m_size[2]);
}

// ---------------------------------------------------------------------------
// TCylinder: radius size x at both ends, the shape the engine collides with.

void TCylinder::ApplyCylinderMass()
{
    // The centre is asked for because the formula delivers it, and is then dropped. Passing the
    // same radius for both ends makes the cone formula a cylinder's, and the off-diagonal terms
    // are 0 since the body axes are its principal axes.
    double mass = 0.0, centre = 0.0, moments[3] = {0, 0, 0};
    const double r = GetCylinderRadius(this);
    ComputeCylinderMassProperties(r, r, GetCylinderLength(this), GetDensity(), &mass, &centre,
                                  &moments[0], &moments[1], &moments[2]);
    SetMass(mass);
    SetInertia(moments[0], moments[1], moments[2], 0.0, 0.0, 0.0);
}

void TCylinder::InitSized(const double* size)
{
    if (size)
        SetSizeXYZ(size[0], size[1], size[2], false);
    // Replaces the box mass and inertia that the TBox constructor has just set. With a null size
    // it works from the sizes that constructor left.
    ApplyCylinderMass();
    m_shapeType = SHAPE_CYLINDER;
}

TCylinder::TCylinder(const double* position, const double* size) : TBox(position, size) { InitSized(size); }

TCylinder::TCylinder(const double* position, const double* eulerAngles, const double* size)
    : TBox(position, eulerAngles, size)
{
    InitSized(size);
}

TCylinder::TCylinder(const TVisibleSolid* source) : TBox(source) { m_shapeType = SHAPE_CYLINDER; }

TCylinder::TCylinder(XmlNode node) : TBox(node) { m_shapeType = SHAPE_CYLINDER; }

TCylinder::TCylinder(const t_shape_copy* record) : TBox()
{
    m_shapeType = SHAPE_CYLINDER;
    if (record)
        ApplySizedRecord(this, record);
}

TCylinder::~TCylinder() = default;

double TCylinder::GetVolume()
{
    const double r = GetCylinderRadius(this);
    return kPi * r * r * GetCylinderLength(this);
}

void TCylinder::SetDensity(double density)
{
    // A density of 0 or less would give a non-positive mass with negative moments.
    if (!(density > 0.0))
        return;
    // The density goes in first, since ApplyCylinderMass reads it back through GetDensity; the
    // other way round the mass would follow the old value. The test above is written as a negated
    // comparison so that NaN is refused as well.
    m_material.SetDensity(density);
    ApplyCylinderMass();
}

// Works the moments out anew from sizes and density. A mass given by SetMass has no part in the
// result, and the stored mass is left alone.
void TCylinder::GetPrincipalInertia(double* out)
{
    if (!out)
        return;
    double mass = 0.0, centre = 0.0;
    const double r = GetCylinderRadius(this);
    ComputeCylinderMassProperties(r, r, GetCylinderLength(this), GetDensity(), &mass, &centre,
                                  &out[0], &out[1], &out[2]);
}

// ---------------------------------------------------------------------------
// TEllipsoid

void TEllipsoid::ApplyEllipsoidMass()
{
    // Both calls are the ellipsoid's own even while its constructor body runs, so the semi-axis
    // formulas apply and not those of the box. The sizes must be stored by then.
    SetMass(GetVolume() * GetDensity());
    double moments[3];
    GetPrincipalInertia(moments);
    SetPrincipalInertia(moments[0], moments[1], moments[2]);
}

void TEllipsoid::InitSized(const double* size)
{
    if (size)
        SetSizeXYZ(size[0], size[1], size[2], false);
    ApplyEllipsoidMass();
    m_shapeType = SHAPE_ELLIPSOID;
}

TEllipsoid::TEllipsoid(const double* position, const double* size) : TBox(position, size) { InitSized(size); }

TEllipsoid::TEllipsoid(const double* position, const double* eulerAngles, const double* size)
    : TBox(position, eulerAngles, size)
{
    InitSized(size);
}

TEllipsoid::TEllipsoid(const TVisibleSolid* source) : TBox(source) { m_shapeType = SHAPE_ELLIPSOID; }

TEllipsoid::TEllipsoid(XmlNode node) : TBox(node) { m_shapeType = SHAPE_ELLIPSOID; }

TEllipsoid::TEllipsoid(const t_shape_copy* record) : TBox()
{
    m_shapeType = SHAPE_ELLIPSOID;
    if (record)
        ApplySizedRecord(this, record);
}

TEllipsoid::~TEllipsoid() = default;

// The sizes are semi-axes: (0.1, 0.2, 0.3) gives about 0.0251.
double TEllipsoid::GetVolume() { return kFourThirdsPi * m_size[0] * m_size[1] * m_size[2]; }

void TEllipsoid::SetDensity(double density)
{
    if (!(density > 0.0))
        return;
    m_material.SetDensity(density);
    ApplyEllipsoidMass();
}

void TEllipsoid::GetPrincipalInertia(double* out)
{
    if (!out)
        return;
    // This mass is local and comes from the density, so it can differ from the stored m_mass. With
    // a mass of 10 and semi-axes (1, 2, 3) the moments are 26, 20 and 10.
    const double m = GetDensity() * GetVolume();
    const double x = m_size[0], y = m_size[1], z = m_size[2];
    out[0] = m * (y * y + z * z) / kEllipsoidInertiaDivisor;
    out[1] = m * (x * x + z * z) / kEllipsoidInertiaDivisor;
    out[2] = m * (x * x + y * y) / kEllipsoidInertiaDivisor;
}

// ---------------------------------------------------------------------------
// TCapsule: size z is the total length, the cylindrical part z - 2r.

void TCapsule::EqualiseRadii()
{
    // A capsule has one radius, held in both x and y. Unequal values are replaced by their mean,
    // so 0.1 and 0.3 become 0.2 each.
    if (m_size[0] != m_size[1])
    {
        const double r = (m_size[0] + m_size[1]) / 2.0;
        m_size[0] = m_size[1] = r;
    }
}

void TCapsule::ApplyCapsuleMass()
{
    double mass = 0.0, centre = 0.0, moments[3] = {0, 0, 0};
    // The formula takes the length of the cylindrical part, not size z: radius 0.1 and size z 0.5
    // are passed as 0.1 and 0.3.
    ComputeCapsuleMassProperties(GetCapsuleRadius(this), GetCapsuleCylinderLength(this),
                                 GetDensity(), &mass, &centre, &moments[0], &moments[1],
                                 &moments[2]);
    SetMass(mass);
    SetInertia(moments[0], moments[1], moments[2], 0.0, 0.0, 0.0);
}

void TCapsule::InitSized(const double* size)
{
    if (size)
        SetSizeXYZ(size[0], size[1], size[2], false);
    // Must come before the mass, because the radius getter reads size x alone and would otherwise
    // miss the averaging.
    EqualiseRadii();
    ApplyCapsuleMass();
    m_shapeType = SHAPE_CAPSULE;
}

TCapsule::TCapsule(const double* position, const double* size) : TBox(position, size) { InitSized(size); }

TCapsule::TCapsule(const double* position, const double* eulerAngles, const double* size)
    : TBox(position, eulerAngles, size)
{
    InitSized(size);
}

TCapsule::TCapsule(const TVisibleSolid* source) : TBox(source) { m_shapeType = SHAPE_CAPSULE; }

TCapsule::TCapsule(XmlNode node) : TBox(node)
{
    // Evens out the radii that were read, but leaves mass and inertia as the base constructor set
    // them.
    EqualiseRadii();
    m_shapeType = SHAPE_CAPSULE;
}

TCapsule::TCapsule(const t_shape_copy* record) : TBox()
{
    m_shapeType = SHAPE_CAPSULE;
    if (!record)
        return;
    // These are the steps of ApplySizedRecord with the radii evened out in between. The record's
    // mass is kept even when the averaging changes the radius.
    SetSize(record->size, false);
    EqualiseRadii();
    ApplyRecordCommon(this, record);
}

TCapsule::~TCapsule() = default;

double TCapsule::GetVolume()
{
    double mass = 0.0, centre = 0.0, ixx = 0.0, iyy = 0.0, izz = 0.0;
    // The density cancels out in the division below, so its value does not matter as long as it is
    // positive. Taking 1 for a density of 0 or less, or NaN, avoids dividing by 0.
    const double density = GetDensity() > 0.0 ? GetDensity() : 1.0;
    ComputeCapsuleMassProperties(GetCapsuleRadius(this), GetCapsuleCylinderLength(this), density,
                                 &mass, &centre, &ixx, &iyy, &izz);
    return mass / density;
}

void TCapsule::SetDensity(double density)
{
    if (!(density > 0.0))
        return;
    m_material.SetDensity(density);
    // Size x is taken as the radius here, without the averaging of EqualiseRadii, because it is
    // the one the mass is computed from.
    m_size[1] = m_size[0];
    ApplyCapsuleMass();
}

void TCapsule::GetPrincipalInertia(double* out)
{
    if (!out)
        return;
    double mass = 0.0, centre = 0.0;
    ComputeCapsuleMassProperties(GetCapsuleRadius(this), GetCapsuleCylinderLength(this),
                                 GetDensity(), &mass, &centre, &out[0], &out[1], &out[2]);
}

// ---------------------------------------------------------------------------
// TSphere

TSphere::TSphere(const double* position) : TVisibleSolid(position)
{
    SetUniformSize(this, kUnitSize);
    m_shapeType = SHAPE_SPHERE;
}

// The radius goes into the three sizes, and mass and moments follow from it and the current
// density. At density 900, radius 0.1 gives a mass of about 3.77 and moments of about 0.0151.
void TSphere::InitRadius(double radius)
{
    SetUniformSize(this, radius);
    const double m = kFourThirdsPi * radius * radius * radius * GetDensity();
    SetMass(m);
    const double i = kSphereInertiaFactor * m * radius * radius;
    SetPrincipalInertia(i, i, i);
    m_shapeType = SHAPE_SPHERE;
}

TSphere::TSphere(const double* position, double radius) : TVisibleSolid(position)
{
    InitRadius(radius);
}

TSphere::TSphere(const double* position, const double* eulerAngles, double radius)
    : TVisibleSolid(position, eulerAngles)
{
    InitRadius(radius);
}

// Without a source just the kind is set, and the sizes stay those of the base constructor.
TSphere::TSphere(const TVisibleSolid* source) : TVisibleSolid(source)
{
    m_shapeType = SHAPE_SPHERE;
    if (!source)
        return;
    double s[3];
    source->GetSize(s);
    SetSize(s, false);
    SetMass(source->GetMass());
    SetMaterial(const_cast<TVisibleSolid*>(source)->GetMaterial());
    // The moments are computed from the mass and radius rather than taken from the source, so
    // inertia values that were set by hand there are not carried over.
    const double i = kSphereInertiaFactor * m_mass * m_size[2] * m_size[2];
    SetInertia(i, i, i, 0.0, 0.0, 0.0);
}

TSphere::TSphere(XmlNode node) : TVisibleSolid(node) { m_shapeType = SHAPE_SPHERE; }

TSphere::TSphere(const t_shape_copy* record) : TVisibleSolid()
{
    m_shapeType = SHAPE_SPHERE;
    if (!record)
        return;
    SetUniformSize(this, record->size[2]);
    ApplyRecordCommon(this, record);
}

TSphere::~TSphere() = default;

double TSphere::GetVolume() { return kFourThirdsPi * m_size[2] * m_size[2] * m_size[2]; }

// More than a query: besides filling out, it clears the solid's stored off-diagonal inertia terms.
// A null out returns before that happens.
void TSphere::GetPrincipalInertia(double* out)
{
    if (!out)
        return;
    const double i = kSphereInertiaFactor * m_mass * m_size[2] * m_size[2];
    out[0] = out[1] = out[2] = i;
    m_inertia[3] = m_inertia[4] = m_inertia[5] = 0.0;
}

// ---------------------------------------------------------------------------
// TConvexShape: the mesh solid

void TConvexShape::LoadCreated(const wxString& meshFile, double size)
{
    m_shapeType = SHAPE_NONE;
    SetUniformSize(this, size);
    // A true result alone is not enough, since loading can succeed without leaving a mesh, as with
    // an empty file name. On failure the constructor still completes: the solid exists with the
    // kind SHAPE_NONE, and its creator has to check for that.
    if (LoadMeshFile(meshFile, SHAPE_MESH) && m_mesh)
    {
        m_shapeType = SHAPE_MESH;
        return;
    }
    m_shapeType = SHAPE_NONE;
    DV_LOG_ERROR(kConvexOperation, _("Unable to load mesh file"));
}

TConvexShape::TConvexShape(const wxString& meshFile, double size) : TVisibleSolid()
{
    LoadCreated(meshFile, size);
}

TConvexShape::TConvexShape(const wxString& meshFile, double size, const double* position)
    : TVisibleSolid(position)
{
    LoadCreated(meshFile, size);
}

TConvexShape::TConvexShape(const wxString& meshFile, double size, const double* position,
                           const double* eulerAngles)
    : TVisibleSolid(position, eulerAngles)
{
    LoadCreated(meshFile, size);
}

// Tries the source's mesh first, then its missing-mesh reference. When neither can be taken over,
// an error is logged and the kind stays SHAPE_NONE, though sizes and mass properties are copied
// all the same.
TConvexShape::TConvexShape(const TVisibleSolid* source) : TVisibleSolid(source)
{
    m_shapeType = SHAPE_NONE;
    if (!source)
        return;
    double s[3];
    source->GetSize(s);
    for (int i = 0; i < 3; ++i)
        m_size[i] = s[i];
    if (std::shared_ptr<shapeVP> mesh = source->GetSharedMesh())
    {
        // The copy shares the source's mesh; it takes its own only when resized.
        if (ShareMesh(std::move(mesh)))
        {
            m_shapeType = SHAPE_MESH;
            SetMaterial(const_cast<TVisibleSolid*>(source)->GetMaterial());
        }
        else
        {
            m_shapeType = SHAPE_NONE;
            DV_LOG_ERROR(kConvexOperation, _("Unable to copy input shape"));
        }
    }
    else if (const TSolid* solid = dynamic_cast<const TSolid*>(source); solid && solid->HasMissingMesh())
    {
        // A copy of a solid whose mesh is missing is the same placeholder.
        m_missingMesh = std::make_shared<MeshReference>(*solid->GetMissingMesh());
        // The reference was duplicated rather than shared, so the two solids hold separate ones.
        // Flag and file name are repeated in the solid's own members to match it.
        m_normalizeSize = m_missingMesh->normalizeSize;
        m_meshFileName = m_missingMesh->fileName;
        m_shapeType = SHAPE_MESH;
        SetMaterial(const_cast<TVisibleSolid*>(source)->GetMaterial());
    }
    else
    {
        DV_LOG_ERROR(kConvexOperation, _("Invalid input shape"));
    }
    // The copy reproduces the source's mass properties exactly.
    m_mass = source->GetMass();
    // Comes after the branches above, so the source's values replace whatever sharing the mesh or
    // setting the material may have left.
    source->GetInertiaValue(m_inertia);
    const double* com = const_cast<TVisibleSolid*>(source)->GetCenterOfMass();
    for (int i = 0; i < 3; ++i)
        m_centerOfMass[i] = com[i];
}

// The base constructor has dealt with the node by now, and just the kind is left to decide. A mesh
// object that exists but is not loaded does not count.
TConvexShape::TConvexShape(XmlNode node) : TVisibleSolid(node)
{
    // A mesh that could not be read leaves a solid that keeps its reference.
    m_shapeType = ((m_mesh && m_mesh->is_loaded()) || m_missingMesh) ? SHAPE_MESH : SHAPE_NONE;
}

TConvexShape::TConvexShape(const t_shape_copy* record) : TVisibleSolid()
{
    m_shapeType = SHAPE_NONE;
    if (!record)
        return;
    // The record's sizes, all three: a mesh sized per axis, or the box a missing
    // mesh is drawn as, keeps its proportions.
    SetSizeXYZ(record->size[0], record->size[1], record->size[2], false);
    // Runs before a mesh is attached; mass and inertia are therefore written a second time at the
    // end of this constructor.
    ApplyRecordCommon(this, record);
    // An empty name would "succeed" by dropping the mesh; only a loaded mesh makes a mesh solid.
    // The record's own mesh is shared, so that a paste neither reads the file again
    // nor depends on it; a mesh that could not be read pastes as its reference.
    if (record->mesh && ShareMesh(record->mesh))
        m_shapeType = SHAPE_MESH;
    else if (!record->meshFileName.empty() && wxFileName::FileExists(record->meshFileName) &&
             LoadMeshFile(record->meshFileName, SHAPE_MESH) && m_mesh)
        m_shapeType = SHAPE_MESH;
    else if (record->missingMesh)
    {
        // Drops whatever a failed attempt above left behind, so that the solid holds a reference
        // and no mesh. Unlike the copy constructor, this one shares the record's reference.
        DeleteMesh();
        m_missingMesh = record->missingMesh;
        m_normalizeSize = m_missingMesh->normalizeSize;
        m_meshFileName = m_missingMesh->fileName;
        m_shapeType = SHAPE_MESH;
    }
    else
        m_shapeType = SHAPE_NONE;
    // The copy keeps the source's mass properties, as a duplicate does.
    if (m_shapeType == SHAPE_MESH)
    {
        // Attaching a mesh may have set new mass values after ApplyRecordCommon, so the record's
        // are put back directly into the members.
        m_mass = record->mass;
        for (int i = 0; i < 6; ++i)
            m_inertia[i] = record->inertia[i];
    }
}

TConvexShape::~TConvexShape() = default;

double TConvexShape::GetVolume()
{
    const shapeVP* vp = m_mesh.get();
    if (vp)
        return vp->get_volume();
    return TGeometry::GetVolume();
}

void TConvexShape::SetDensity(double density)
{
    // Without a mesh there is nothing to derive a mass from, so the call is ignored and even the
    // material keeps its old density.
    if (!m_mesh || !(density > 0.0))
        return;
    m_material.SetDensity(density);
    // Mass and inertia both follow the mesh at the new density.
    UpdateMassFromMesh();
}

// ---------------------------------------------------------------------------
// THaltonShape: the built-in convex polyhedron

int THaltonShape::TakeNextConvexId()
{
    // Hands out the current number and moves on, wrapping to 0 after kConvexCount - 1, so solids
    // created one after another go through the table in turn.
    const int id = g_haltonCounter;
    g_haltonCounter = (g_haltonCounter + 1) % kConvexCount;
    return id;
}

// The value is stored unchecked. InitCreated calls GetVolume right after taking an id, and that
// turns one outside the table into 0.
void THaltonShape::SetConvexCounter(int value) { g_haltonCounter = value; }

void THaltonShape::InitCreated(double size)
{
    SetUniformSize(this, size);
    // The id must be chosen before the volume is asked for, because GetVolume looks the polyhedron
    // up by it.
    m_convexId = TakeNextConvexId();
    m_shapeType = SHAPE_CONVEX;
    m_mass = GetVolume() * GetDensity();
    double moments[3];
    GetPrincipalInertia(moments);
    m_inertia[0] = moments[0];
    m_inertia[1] = moments[1];
    m_inertia[2] = moments[2];
}

THaltonShape::THaltonShape(double size) : TVisibleSolid() { InitCreated(size); }

THaltonShape::THaltonShape(double size, const double* position) : TVisibleSolid(position)
{
    InitCreated(size);
}

THaltonShape::THaltonShape(double size, const double* position, const double* eulerAngles)
    : TVisibleSolid(position, eulerAngles)
{
    InitCreated(size);
}

// Keeps the source's id and leaves the counter alone, so copying does not shift which polyhedron
// the next new solid gets.
THaltonShape::THaltonShape(const TVisibleSolid* source) : TVisibleSolid(source)
{
    m_shapeType = SHAPE_CONVEX;
    m_convexId = source ? source->GetConvexId() : 0;
}

THaltonShape::THaltonShape(XmlNode node) : TVisibleSolid(node) { m_shapeType = SHAPE_CONVEX; }

// A null record leaves the kind as the base constructor set it. A record whose id lies outside the
// table takes the next one from the counter and so advances it.
THaltonShape::THaltonShape(const t_shape_copy* record) : TVisibleSolid()
{
    if (!record)
        return;
    m_shapeType = SHAPE_CONVEX;
    SetUniformSize(this, record->size[2]);
    ApplyRecordCommon(this, record);
    // A copy is the same polyhedron as its source.
    m_convexId = (record->convexId >= 0 && record->convexId < kConvexCount) ? record->convexId : TakeNextConvexId();
}

THaltonShape::~THaltonShape() = default;

double THaltonShape::GetVolume()
{
    // Repairs the member itself, not just the lookup, so later readers of the id see 0 too.
    if (m_convexId < 0 || m_convexId >= kConvexCount)
        m_convexId = 0;
    return GetConvexVolume(m_convexId);
}

void THaltonShape::SetDensity(double density)
{
    if (!(density > 0.0))
        return;
    // The density goes in first, since this class derives both its mass and its moments from it.
    TGeometry::SetDensity(density);
    RefreshPrincipalInertia();
}

void THaltonShape::GetPrincipalInertia(double* out)
{
    if (!out)
        return;
    const double v = GetVolume();
    const double m = v * GetDensity();
    // Asking for the moments also resets the stored mass to volume times density, so a mass set by
    // hand does not outlast this call.
    m_mass = m;
    // r is the radius of a sphere of equal volume: a volume of 4.18879 gives 1. The moments
    // returned are those of a cube with edge r, hence three equal values.
    const double r = std::cbrt(3.0 * v / (4.0 * kPi));
    ComputeBoxInertia(out, m, r, r, r);
}

// ---------------------------------------------------------------------------
// Factories

namespace
{
// The argument a compound's constructor takes for the given one.
const TCompoundShape* CompoundArgument(const TVisibleSolid* source)
{
    // Gives null when the source is not really a compound, whatever kind it reports, and that null
    // is what the compound's constructor then receives.
    return dynamic_cast<const TCompoundShape*>(source);
}
// Passes the node through unchanged; this overload lets the one template below serve both argument
// types.
XmlNode CompoundArgument(XmlNode node) { return node; }

// The one table of solid kinds and their classes: the solid of the kind made from
// the argument by its class's constructor; null for any other kind.
template <class Argument>
TVisibleSolid* NewSolidOfKind(int kind, Argument argument)
{
    // The template is used with a source pointer and with a node, so a class added here needs a
    // constructor for both. Passing the source as a pointer picks the constructor that takes a
    // TVisibleSolid and not the class's implicit copy constructor.
    switch (kind)
    {
    case SHAPE_CUBE: return new TCube(argument);
    case SHAPE_BOX: return new TBox(argument);
    case SHAPE_CYLINDER: return new TCylinder(argument);
    case SHAPE_SPHERE: return new TSphere(argument);
    case SHAPE_ELLIPSOID: return new TEllipsoid(argument);
    case SHAPE_CAPSULE: return new TCapsule(argument);
    case SHAPE_MESH: return new TConvexShape(argument);
    case SHAPE_CONVEX: return new THaltonShape(argument);
    case SHAPE_COMPOUND: return new TCompoundShape(CompoundArgument(argument));
    default: return nullptr;
    }
}
} // namespace

// The caller owns the new solid. The result is null for a null source and also for a solid of kind
// SHAPE_NONE, such as one whose mesh failed to load, so it must be checked.
TVisibleSolid* CopySolidByKind(const TVisibleSolid* source)
{
    return source ? NewSolidOfKind(source->GetShapeType(), source) : nullptr;
}

// The kind is taken from the caller and not looked up in the node, so the two have to agree. An
// unknown kind gives null, and a solid that is returned belongs to the caller.
TVisibleSolid* NewSolidFromNode(XmlNode node, int shape) { return NewSolidOfKind(shape, node); }
