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

    // What a mesh solid's node said of a mesh that could not be read (its file is
    // gone, not a regular file or refused, its vertex text wrong). The solid then
    // keeps its stored values, is drawn as a box of its size and does not collide;
    // a save writes the reference back, so a later open loads the mesh again.
    struct MeshReference
    {
        wxString fileName;  // SHAPE_FILE_NAME as written
        bool normalizeSize = true;
        double size[3] = {1.0, 1.0, 1.0};  // SHAPE_SIZE_X, _Y, _Z as read
        bool hasText = false;
        int vertexCount = 0;
        int faceCount = 0;
        std::string vertices, faces;
        wxString problem;  // why no source gave the mesh, naming the file
    };
    // Kind 7 without a mesh but with the reference its node gave.
    bool HasMissingMesh() const { return m_missingMesh && !m_mesh && m_shapeType == SHAPE_MESH; }
    const MeshReference* GetMissingMesh() const { return m_missingMesh.get(); }
    // The warning a reader logs for such a solid, naming it, its line and the file.
    wxString MissingMeshWarning(int line) const;

protected:
    void InitSolid();
    void WriteMissingMesh(XmlNode& node, bool snapshot) const;

    std::shared_ptr<const MeshReference> m_missingMesh;
    // Refreshes Ixx, Iyy, Izz from GetPrincipalInertia (products set to 0) when it writes them.
    void RefreshPrincipalInertia();
};
