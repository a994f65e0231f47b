// TSolid: a TGeometry moved by the physics engine (motion source 1, dynamic).
// It keeps mass, density and principal inertia consistent when one of them
// changes (each kind supplies its volume and principal-inertia rules), and
// reads and writes the object's SOLID node with its recorded states.
// Values that would make the engine abort (negative or non-finite sizes, a
// non-positive mass, an inertia that is not positive definite) are found by
// CheckValues; the model reader replaces them (MakeValuesSafe) with a warning.
#pragma once

#include <memory>
#include <string>

#include "objects/dvGeometry.h"

class TSolid : public TGeometry
{
public:
    static constexpr int kTrajectoryCapacity = 10000;

    TSolid();
    // With a source: mass, principal moments, current pose, size, material and
    // centre of mass of the source (products of inertia stay 0).
    explicit TSolid(const TSolid* source);
    TSolid(const double* position, double mass, const double* principalInertia);
    explicit TSolid(const double* position);
    // Either argument may be null and is then skipped.
    TSolid(const double* position, const double* eulerAngles);
    explicit TSolid(XmlNode node);

    ~TSolid() override;
    void SetAnchored(bool anchored) override;
    void SetMass(double mass) override;
    void Resize(const double* size, bool recompute) override;
    void SetDensity(double density) override;

    // Principal moments for the current size and mass or density; writes nothing here.
    virtual void GetPrincipalInertia(double* out);
    // Reads the child "S_DATA_<id>"; returns the trajectory's frame count.
    virtual int LoadStateData(XmlNode parent);
    // Adds the child "S_DATA_<id>" and has the trajectory write itself into it.
    virtual bool SaveStateData(XmlNode parent);
    // Writes the SOLID keys; the snapshot flag leaves out embedded mesh data.
    virtual bool ToFile(XmlNode node, bool snapshot);
    // Reads the SOLID keys; with takeKind clear the kind becomes 0 and the
    // concrete constructor sets its own.
    virtual bool ReadSolid(XmlNode node, bool takeKind);
    virtual int GetStateCount();

    // True when the size, mass and inertia can go to the engine; otherwise false
    // with the reason (untranslated key words) in *reason when given.
    bool CheckValues(wxString* reason = nullptr) const;
    // Replaces what CheckValues refuses, and values beyond the engine's bounds, by
    // safe ones: mass 1 (or the bound), moments as the engine holds them, products
    // dropped from a tensor that is not positive definite, sizes by magnitude or
    // a minimum, poses and velocities held to the bounds. True when anything was
    // replaced, with the replaced values' key words in *replaced, followed by each
    // stored value replaced as its key, the value read and the value used.
    bool MakeValuesSafe(wxString* replaced = nullptr);

protected:
    void InitSolid();
    // Refreshes Ixx, Iyy, Izz from GetPrincipalInertia (products set to 0) when it writes them.
    void RefreshPrincipalInertia();
};
