// The concrete solid kinds a model is built from: cube, box, cylinder, sphere,
// ellipsoid and capsule, the mesh solid TConvexShape (shape from a 3D file) and
// the built-in convex polyhedron THaltonShape. Each says how its size values
// are read, which kind code it carries, and how volume, mass and inertia follow
// from size and density. One shape definition serves mass, drawing and
// collision: the helpers below give the engine and the views the same radius
// and lengths that the mass rules use.
//
// Class tree: TVisibleSolid -> TCube -> TBox -> TCylinder, TEllipsoid, TCapsule;
//             TVisibleSolid -> TSphere, TConvexShape, THaltonShape.
#pragma once

#include "GLCanvas/dvVisibleSolid.h"

// --- one shape definition per kind (mass, drawing and collision all use these) ---
// Cylinder: radius size x (size y is kept equal to it), length size z along local z.
double GetCylinderRadius(const TGeometry* g);
double GetCylinderLength(const TGeometry* g);
// Capsule: radius size x = size y; size z is the total length including both
// hemispherical ends, so the cylindrical part is size z - 2 * radius.
double GetCapsuleRadius(const TGeometry* g);
double GetCapsuleCylinderLength(const TGeometry* g);
// Sphere and cube: size z.
double GetSphereRadius(const TGeometry* g);
double GetCubeEdge(const TGeometry* g);
// The sizes a primitive (kinds 1 to 6) uses: the keys another kind left behind (a
// sphere's DX) count for nothing, in the mass, the moments, the engine's body and the
// bounds the reader applies. False, with none used, for the other kinds.
bool GetPrimitiveSizesUsed(int kind, bool* used);
// The full extent along x, y and z of a primitive from the sizes its kind uses. False,
// with a zero extent, for the other kinds.
bool GetPrimitiveExtent(int kind, const double* size, double* extent);
// The least largest principal moment a solid of the kind, sizes and mass may have
// (value_limits::LargestMomentFloor of its extent); 0 for a kind without extent.
double GetMomentFloor(int kind, const double* size, double mass);
// The principal moments held as the reader, the page and the engine hold them
// (value_limits::HoldBodyMoments with the kind's extent); true when one changed.
bool HoldSolidMoments(int kind, const double* size, double mass, double* moments);
// A member's box inside its compound, from its kind, sizes and initial position: the
// position -/+ the half extents the compound takes for the kind; unchanged when one of
// those is zero. The compounds of solids and of kinematic geometries share this.
void GetCompoundMemberBox(int kind, const double* size, const double* position, double* min, double* max);

class TCube : public TVisibleSolid
{
public:
    TCube();  // kind 1, size 0
    explicit TCube(const double* position);  // size 1, solid default mass
    TCube(const double* position, double edge);
    TCube(const double* position, const double* eulerAngles, double edge);
    explicit TCube(const TVisibleSolid* source);
    explicit TCube(XmlNode node);
    explicit TCube(const t_shape_copy* record);
    ~TCube() override;
    double GetVolume() override;
    void GetPrincipalInertia(double* out) override;

protected:
    // The common start of the sized forms of the cube family.
    void InitSized(const double* size, int kind);
};

class TBox : public TCube
{
public:
    TBox();
    TBox(const double* position, const double* size);
    TBox(const double* position, const double* eulerAngles, const double* size);
    explicit TBox(const TVisibleSolid* source);
    explicit TBox(XmlNode node);
    explicit TBox(const t_shape_copy* record);
    ~TBox() override;
    double GetVolume() override;
    void GetPrincipalInertia(double* out) override;

private:
    void ApplyBoxSize(const double* size);
};

class TCylinder : public TBox
{
public:
    TCylinder(const double* position, const double* size);
    TCylinder(const double* position, const double* eulerAngles, const double* size);
    explicit TCylinder(const TVisibleSolid* source);
    explicit TCylinder(XmlNode node);
    explicit TCylinder(const t_shape_copy* record);
    ~TCylinder() override;
    double GetVolume() override;
    void SetDensity(double density) override;
    void GetPrincipalInertia(double* out) override;

private:
    void InitSized(const double* size);
    void ApplyCylinderMass();
};

class TEllipsoid : public TBox
{
public:
    TEllipsoid(const double* position, const double* size);
    TEllipsoid(const double* position, const double* eulerAngles, const double* size);
    explicit TEllipsoid(const TVisibleSolid* source);
    explicit TEllipsoid(XmlNode node);
    explicit TEllipsoid(const t_shape_copy* record);
    ~TEllipsoid() override;
    double GetVolume() override;
    void SetDensity(double density) override;
    void GetPrincipalInertia(double* out) override;

private:
    void InitSized(const double* size);
    void ApplyEllipsoidMass();
};

class TCapsule : public TBox
{
public:
    TCapsule(const double* position, const double* size);
    TCapsule(const double* position, const double* eulerAngles, const double* size);
    explicit TCapsule(const TVisibleSolid* source);
    explicit TCapsule(XmlNode node);
    explicit TCapsule(const t_shape_copy* record);
    ~TCapsule() override;
    double GetVolume() override;
    void SetDensity(double density) override;
    void GetPrincipalInertia(double* out) override;

private:
    void InitSized(const double* size);
    // Size x and y replaced by their mean when they differ.
    void EqualiseRadii();
    void ApplyCapsuleMass();
};

class TSphere : public TVisibleSolid
{
public:
    explicit TSphere(const double* position);  // size 1, solid default mass
    TSphere(const double* position, double radius);
    TSphere(const double* position, const double* eulerAngles, double radius);
    explicit TSphere(const TVisibleSolid* source);
    explicit TSphere(XmlNode node);
    explicit TSphere(const t_shape_copy* record);
    ~TSphere() override;
    double GetVolume() override;
    void GetPrincipalInertia(double* out) override;

private:
    void InitRadius(double radius);
};

class TConvexShape : public TVisibleSolid
{
public:
    TConvexShape(const wxString& meshFile, double size);
    TConvexShape(const wxString& meshFile, double size, const double* position);
    TConvexShape(const wxString& meshFile, double size, const double* position,
                 const double* eulerAngles);
    explicit TConvexShape(const TVisibleSolid* source);
    explicit TConvexShape(XmlNode node);
    explicit TConvexShape(const t_shape_copy* record);
    ~TConvexShape() override;
    double GetVolume() override;
    void SetDensity(double density) override;

private:
    void LoadCreated(const wxString& meshFile, double size);
};

class THaltonShape : public TVisibleSolid
{
public:
    static constexpr int kConvexCount = 90;

    explicit THaltonShape(double size);
    THaltonShape(double size, const double* position);
    THaltonShape(double size, const double* position, const double* eulerAngles);
    explicit THaltonShape(const TVisibleSolid* source);
    explicit THaltonShape(XmlNode node);
    explicit THaltonShape(const t_shape_copy* record);
    ~THaltonShape() override;
    double GetVolume() override;
    void SetDensity(double density) override;
    // Also stores V * density as the mass.
    void GetPrincipalInertia(double* out) override;

    // This kind's own convex-id counter (separate from TGeometry::SetShapeType's).
    static int TakeNextConvexId();
    static void SetConvexCounter(int value);

private:
    void InitCreated(double size);
};

// The copy of a solid by its kind's copy constructor (kinds 1 to 7 and 9);
// null for null and for any other kind.
TVisibleSolid* CopySolidByKind(const TVisibleSolid* source);
// The solid built from a SOLID node by the class of its SHAPE value (1 to 9);
// null for any other value. The caller checks the kind of the result (0: empty).
TVisibleSolid* NewSolidFromNode(XmlNode node, int shape);
