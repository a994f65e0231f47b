// TGeometry: the base of every physical object of a model (solids, compound
// solids, kinematic geometries). It holds identity, shape kind and size, three
// poses (current, display copy for drawing, initial), velocities, forces, mass
// properties, material, collision settings, damping, the owned named frames
// (TCoord), the constraints that reference it (not owned), an optional mesh,
// the engine body handle and the recorded trajectory. Its virtual interface is
// the one way the lists, engine, inputs, windows, panels and scripts read and
// set an object; the slot order below is fixed.
//
// Invariants: SetShapeType takes kind 7 only while a mesh is present; orientations
// stored through the current-pose setters are normalised; damping lies in 0..1;
// coord ids are unique within the object and never reused by AddCoord, so a
// reference (owner id, coord id) keeps naming the same frame after a removal.
// Operations given null pointers do nothing (finders give null or -1).
// The class takes no lock: the world decides when the GUI may edit an object
// while the simulation thread steps it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "dyna_system/t_state_trajectory.h"
#include "math/t_geo.h"
#include "math/t_quaternion.h"
#include "math/t_vector3.h"
#include "objects/dvMaterial.h"
#include "platform/xml_node.h"

class TCoord;
class TConstrain;
class shape3D;
class shapeVP;
class TVisibleSolid;

// Shape kind codes.
enum
{
    SHAPE_NONE = 0,
    SHAPE_CUBE = 1,
    SHAPE_BOX = 2,
    SHAPE_CYLINDER = 3,
    SHAPE_SPHERE = 4,
    SHAPE_ELLIPSOID = 5,
    SHAPE_CAPSULE = 6,
    SHAPE_MESH = 7,
    SHAPE_CONVEX = 8,
    SHAPE_COMPOUND = 9
};

// Motion-source codes (GEO_TYPE).
enum
{
    GEO_TYPE_NONE = 0,
    GEO_TYPE_SOLID = 1,
    GEO_TYPE_USER = 2,
    GEO_TYPE_OSC = 3,
    GEO_TYPE_VRPN = 4,
    GEO_TYPE_DATA = 5,
    GEO_TYPE_IK = 6
};

// What a mesh object's node said of a mesh that could not be read (its file is
// gone, not a regular file or refused, its vertex text wrong). The object then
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

// The clipboard record of one body, filled by TGeometry::GetCopyData.
struct t_shape_copy
{
    t_shape_copy();

    int kind;
    double size[3];
    double mass;
    double inertia[6];      // Ixx, Iyy, Izz, Ixy, Ixz, Iyz
    double orientation[4];  // w, x, y, z
    double position[3];
    double centerOfMass[3];
    bool dynamic;
    t_material material;
    wxString meshFileName;
    // The mesh itself, so that a paste does not depend on a file that may be gone
    // or never existed (a mesh read from a model's own vertex text). The record
    // shares the body's mesh; whoever resizes it takes a record of its own.
    std::shared_ptr<shapeVP> mesh;
    // The reference of a mesh solid whose mesh could not be read: a paste keeps it.
    std::shared_ptr<const MeshReference> missingMesh;
    int convexId; // the built-in polyhedron's index; -1 for other kinds
    // A whole copy of a solid the fields above cannot describe (a compound).
    std::shared_ptr<const TVisibleSolid> solid;
};

// Keys a solid's and a kinematic geometry's node share.
namespace geometry_keys
{
extern const char* const kMaterial[t_material::COUNT];
extern const char* const kQuaternion[4];
// "COORD_<i>": the child node of frame i.
std::string CoordNodeName(int i);
}

class TGeometry
{
public:
    static constexpr double kDefaultCCDThreshold = 0.1;
    static constexpr double kDefaultCCDRadius = 0.02;
    static constexpr double kDefaultCoordLength = 0.05;
    // Forces and torques at or below this norm are not accumulated.
    static constexpr double kMinForceNorm = 1e-10;

    TGeometry();
    // A null source gives a default object. Copies poses, velocities, flags,
    // mass properties, material, gravity, kind, size and the coords (as copies).
    explicit TGeometry(const TGeometry* source);
    TGeometry(const TGeometry&) = delete;
    TGeometry& operator=(const TGeometry&) = delete;

    // Copies the current position and orientation into a frame; nothing for null.
    void CopyPoseTo(t_geo* frame) const;

    // --- virtual interface, fixed slot order ---
    virtual ~TGeometry();
    virtual bool IsDynamic() const;
    virtual void UpdateDisplayPose();
    // The display pose, velocities and frame into the published copy (the publisher
    // holds the display lock), and the published copy into the drawn one (the view's
    // side, GUI thread); see objects/drawn_copy.h.
    void PublishDrawn();
    void TakeDrawn();
    virtual t_geo* GetGeo();
    virtual t_geo* GetInitialGeo();
    virtual void GetInitialPosition(double& x, double& y, double& z) const;
    virtual void GetInitialRotation(double& rx, double& ry, double& rz) const;
    virtual void GetInitialLinearVelocity(double& x, double& y, double& z) const;
    virtual void GetInitialAngularVelocity(double& x, double& y, double& z) const;
    virtual void GetInitialQuaternion(t_quaternion* q) const;
    virtual void SetInitialPosition(double x, double y, double z);
    virtual void SetInitialRotation(double rx, double ry, double rz);
    virtual void SetInitialQuaternion(const t_quaternion* q);
    virtual int GetId() const;
    virtual void SetId(int id);
    virtual void GetCopyData(t_shape_copy& record) const;
    virtual int GetGeoType() const;
    virtual void SetGeoTypeIK();
    virtual void SetGeoTypeUser();
    virtual void GetQuaternion(t_quaternion* q) const;
    virtual t_quaternion GetQuaternionValue() const;
    virtual void GetQuaternionWXYZ(double* q) const;
    virtual void GetQuaternionComponents(double& w, double& x, double& y, double& z) const;
    virtual t_quaternion* GetQuaternionPtr();
    virtual void LocalToGlobal(const double* point, double* out) const;
    virtual void LocalToGlobalVector(const double* vector, double* out) const;
    virtual void GlobalToLocal(const double* point, double* out) const;
    virtual void GlobalToLocalVector(const double* vector, double* out) const;
    virtual void GetPositionArray(double* out) const;
    virtual void GetPosition(double& x, double& y, double& z) const;
    virtual t_vector3 GetPositionValue() const;
    virtual double* GetPositionPtr();
    // Result vectors of the *Ptr operations are per thread: the next call of the
    // same operation in the same thread overwrites them.
    virtual double* GlobalToLocalPtr(const double* point) const;
    virtual double* LocalToGlobalPtr(const double* point) const;
    virtual t_geo* GetDisplayGeo();
    virtual t_vector3 GetDisplayPosition() const;
    virtual void GetDisplayQuaternion(double* wxyz) const;
    virtual void AssignPosition(const double* p);
    virtual void SetPositionArray(const double* p);
    virtual void SetPosition(double x, double y, double z);
    virtual void SetPositionValue(const t_vector3& p);
    // The position moved by d along the world axes, as the position array's get and set.
    void MovePositionBy(const double* d);
    virtual t_vector3 GetRotationValue() const;
    virtual void GetRotation(double& rx, double& ry, double& rz) const;
    virtual void SetQuaternionWXYZ(const double* wxyz);
    virtual void SetQuaternionValue(const t_quaternion& q);
    virtual void SetQuaternion(t_quaternion* q);
    virtual void SetRotationValue(const t_vector3& angles);
    virtual void SetRotation(double rx, double ry, double rz);
    virtual void GetLinearAccelerationArray(double* out) const;
    virtual void GetLinearAcceleration(double& x, double& y, double& z) const;
    virtual void GetAngularAccelerationArray(double* out) const;
    virtual void GetAngularAcceleration(double& x, double& y, double& z) const;
    // The engine's angular acceleration of the last step (world axes).
    void SetAngularAcceleration(double x, double y, double z);
    virtual double* GetLinearVelocityPtr() const;
    virtual void GetPointVelocity(const double* localPoint, double* out) const;
    virtual void GetLinearVelocityArray(double* out) const;
    virtual void GetLinearVelocity(double& x, double& y, double& z) const;
    virtual double* GetAngularVelocityPtr() const;
    virtual void GetAngularVelocityArray(double* out) const;
    virtual void GetAngularVelocity(double& x, double& y, double& z) const;
    virtual void SetLinearVelocityArray(const double* v);
    virtual void SetLinearVelocity(double x, double y, double z);
    virtual void SetAngularVelocityArray(const double* v);
    virtual void SetAngularVelocity(double x, double y, double z);
    virtual void SetInitialLinearVelocity(double x, double y, double z);
    virtual void SetInitialAngularVelocity(double x, double y, double z);
    virtual void Reset();
    virtual void RestoreInitialState();
    virtual int GetCoordCount() const;
    // Takes ownership; gives the coord a fresh id, applies its default name;
    // returns the id, -1 for null.
    virtual int AddCoord(TCoord* coord);
    virtual int AddNewCoordXYZ(double x, double y, double z, double rx, double ry, double rz);
    virtual int AddNewCoord(const double* position, const double* angles);
    virtual bool RemoveCoordAt(int index);
    virtual bool RemoveCoord(TCoord* coord);
    virtual TCoord* GetCoordById(int id) const;
    virtual TCoord* GetCoord(int index) const;
    virtual int GetCoordIndex(const TCoord* coord) const;
    virtual int GetShapeType() const;
    virtual void SetShapeType(int kind);
    virtual int GetSize(double* out) const;
    virtual void SetSizeXYZ(double x, double y, double z, bool flag);
    virtual void SetSize(const double* size, bool flag);
    virtual bool GoToFrame(double time, int frame);
    virtual bool IsAnchored() const;
    virtual void SetAnchored(bool anchored);
    virtual double* GetAddedForce(bool clear);
    virtual double* GetForcePtr();
    virtual void GetForce(double& x, double& y, double& z) const;
    virtual double* GetAddedTorque(bool clear);
    virtual double* GetTorquePtr();
    virtual void GetTorque(double& x, double& y, double& z) const;
    virtual void SetForceArray(const double* f);
    virtual void SetForce(double x, double y, double z);
    virtual void SetTorqueArray(const double* t);
    virtual void SetTorque(double x, double y, double z);
    virtual double GetMass() const;
    virtual void SetMass(double m);
    virtual void GetWeight(double& x, double& y, double& z) const;
    virtual void GetInertiaValue(double* out6) const;
    virtual void GetInertia(double& ixx, double& iyy, double& izz, double& ixy, double& ixz,
                            double& iyz) const;
    virtual void SetPrincipalInertia(double ixx, double iyy, double izz);
    virtual void SetInertia(double ixx, double iyy, double izz, double ixy, double ixz, double iyz);
    // mass / density; a density of 0 or less is first set to 1 and kept.
    virtual double GetVolume();
    virtual void Resize(const double* size, bool recompute);
    virtual int Step(double time, int frame);
    // Records the state held now as frame `frame`, over the record of that frame taken
    // before the object was placed (an IK chain places its objects after the list's
    // pass); a frame shown again keeps its record.
    int RecordPlacedFrame(double time, int frame);
    virtual int SetPoseAtWXYZ(double time, int frame, const double* position, const double* wxyz);
    virtual int SetPoseAt(double time, int frame, const double* position, const t_quaternion* q);
    virtual wxString GetShapeName() const;
    virtual void SetName(const wxString& name);
    // The name; the shape name when the name is empty.
    virtual wxString GetName() const;
    virtual wxString GetAliasName() const;
    virtual void SetAliasName(const wxString& name);
    virtual void ClearBody();
    virtual void* GetBody() const;
    virtual void SetBody(void* body);
    virtual void AddConstraint(TConstrain* c);
    virtual void RemoveConstraint(TConstrain* c);
    virtual void ClearConstraints();
    virtual TConstrain* GetConstraint(int index) const;
    virtual int FindConstraint(const TConstrain* c) const;
    virtual int GetConstraintCount() const;
    virtual void GetInitialState(double* position, t_quaternion* q, double* linear,
                                 double* angular) const;
    virtual void StoreInitialState();
    virtual void SetInitialState(const double* position, const t_quaternion* q,
                                 const double* linear, const double* angular);
    virtual bool IsModified() const;
    virtual void SetModified(bool modified);
    virtual void SetAuxiliaryFlag(bool on);
    virtual bool GetAuxiliaryFlag() const;
    virtual bool IsAuxiliary() const;
    virtual int GetTrajectoryFrameCount() const;
    virtual int GetFrame() const;
    virtual int GetTime() const;  // truncated toward zero
    virtual bool GetCollide() const;
    virtual void SetCollide(bool collide);
    virtual double GetDensity() const;
    virtual void SetDensity(double d);
    virtual t_material* GetMaterial();
    virtual void SetMaterial(const t_material* m);
    virtual void SetGravity(const double* g);
    virtual double* GetGravity();
    virtual double* GetCenterOfMass();
    virtual bool IsSaveTrajectory() const;
    virtual void SetSaveTrajectory(bool on);
    virtual void ClearTrajectory();
    virtual t_state_trajectory* GetTrajectory();
    virtual void AddForce(const double* force, const double* offset);
    virtual void AddTorque(const double* torque);
    virtual double GetLinearDamping() const;
    virtual void SetLinearDamping(double v);
    virtual double GetAngularDamping() const;
    virtual void SetAngularDamping(double v);
    virtual int GetPropertyNames(wxArrayString& names) const;
    virtual double GetProperty(int index) const;
    virtual bool SetProperty(double value, int index);
    virtual int GetBoolPropertyNames(wxArrayString& names) const;
    virtual bool GetBoolProperty(int index) const;
    virtual bool SetBoolProperty(bool value, int index);
    virtual bool SetMesh(const shapeVP* mesh);
    // Takes the record itself, shared with every other holder, in its size mode;
    // false (and the record kept) when it is not loaded.
    bool ShareMesh(std::shared_ptr<shapeVP> mesh);
    // The record, for another object to share.
    std::shared_ptr<shapeVP> GetSharedMesh() const { return m_mesh; }
    virtual bool LoadMeshFile(const wxString& path, int kind);
    // Texts as the model file stores them (VERTICES, FACES); null means absent.
    virtual bool SetMeshData(int vertexCount, int faceCount, const char* vertices,
                             const char* faces);
    virtual bool LoadMeshFromFolders(const wxString& name);
    virtual shape3D* GetMesh() const;
    virtual bool IsNormalizeSize() const;
    virtual void SetNormalizeSize(bool on);
    virtual void ApplySizeToMesh();
    // The object's size as the mesh's target (sizes <= 0 become 0.1); m_mesh is set.
    void SetMeshTargetSize();
    // Brings the mesh to the size and mode (the keep-ratio flag, then the uniform
    // size z or the sizes x, y, z, each <= 0 keeping its target). The one place the
    // mesh is resized: a record other objects share is left to them unless it is at
    // that size and mode already, and the object takes another (one the model's
    // reading holds, else its file read again, else a copy under the same name).
    void SizeMesh(bool normalize, float x, float y, float z);
    // The target and uniform flag SizeMesh leaves a record (null: one not sized yet) at.
    static void MeshFormFor(const shape3D* mesh, bool normalize, float x, float y, float z, float* target,
                            bool* uniform);
    struct SizeAndMode
    {
        double size[3];
        bool normalize;
    };
    // A mesh read from a model node is prepared at the node's mesh size and mode
    // (SHAPE_SIZE_X..Z when all are positive, NORMALIZE_SIZE, as read by
    // ReadMeshReference) from the start, so
    // that its mass and an open mesh's warning come at that size. Answers what it
    // replaced, which RestoreSize puts back when no mesh could be read.
    SizeAndMode PresetMeshSize(const double* shapeSize, bool normalize);
    void RestoreSize(const SizeAndMode& before);
    virtual void UpdateMassFromMesh();
    virtual wxString GetMeshFileName() const;
    virtual wxString GetMeshFileFilter() const;
    virtual bool IsUseCCD() const;
    virtual void SetUseCCD(bool on);
    virtual double GetCCDThreshold() const;
    virtual void SetCCDThreshold(double v);
    virtual double GetCCDRadius() const;
    virtual void SetCCDRadius(double v);
    virtual int GetGroupId() const;
    virtual void SetGroupId(int id);
    virtual void SetConvexId(int id);
    virtual int GetConvexId() const;
    virtual void ResetTrajectory();
    virtual bool FromFile(XmlNode node);
    virtual void InitDefaults();

    // --- non-virtual helpers ---
    // What a mesh object's node said of a mesh that could not be read (MeshReference
    // above, at namespace level so that the clipboard record can carry it).
    using MeshReference = ::MeshReference;
    // Kind 7 without a mesh but with the reference its node gave.
    bool HasMissingMesh() const { return m_missingMesh && !m_mesh && m_shapeType == SHAPE_MESH; }
    const MeshReference* GetMissingMesh() const { return m_missingMesh.get(); }
    // The warning a reader logs for such an object (`what`: "Solid", "Geometry"),
    // naming it, its line and the file.
    wxString MissingMeshWarning(const wxString& what, int line) const;

    // The mesh file name the model file stores (SHAPE_FILE_NAME).
    wxString GetRecordedMeshFileName() const { return m_meshFileName; }
    void SetRecordedMeshFileName(const wxString& name) { m_meshFileName = name; }
    // Appends a coord read from a model file: keeps its stored id when it is not
    // negative and not taken by another coord, else gives it a fresh one. Ids
    // stored in files thereby survive a save and load; returns the id, -1 for null.
    int AddCoordKeepingId(TCoord* coord);
    // The process-wide convex-id counter of SetShapeType (for tests and resets).
    static int GetConvexIdCounter();
    static void SetConvexIdCounter(int value);
    // Changes of frame lists, so that a list of drawn frames can tell whether only the
    // objects it has not seen yet changed theirs: a process-wide clock that every
    // change of any object's frames advances by one, and per object the number of
    // its changes and the clock at its first (0 when none).
    static std::uint64_t GetFrameEditClock();
    std::uint64_t GetFrameEditCount() const { return m_frameEdits; }
    std::uint64_t GetFirstFrameEdit() const { return m_firstFrameEdit; }

protected:
    // Recording shared by Step and SetPoseAt.
    int RecordFrame(int frame);
    void DeleteMesh();
    // A record of the mesh's file at that form for this object alone (see SizeMesh).
    std::shared_ptr<shapeVP> OwnMeshAt(bool normalize, const float* target, bool uniform) const;
    void NoteFrameEdit();
    // The mesh a node names, from the first source that gives one: the copy in the
    // model folder, the stored file, then the vertex text the node embeds; the mesh
    // then takes the node's mesh size and mode. When none gives one, the node's mesh
    // keys are kept as the reference (with why, naming the file), the object's size
    // stays the node's, and the result is false. Solids and kinematic geometries
    // read their meshes through this one rule.
    bool ReadMeshReference(const XmlNode& node);
    // The reference's keys, in the order a mesh writes them.
    void WriteMissingMesh(XmlNode& node, bool snapshot) const;
    // The mesh keys of a loaded mesh, solids and kinematic geometries alike: its
    // size and mode, the file it names (copied into the model folder when a save
    // has one, once, never over a different file), and its vertex text only when
    // the folder holds no copy of it and a snapshot cannot name a readable file.
    // A save that must write the text says so once for the mesh, naming it and
    // its size.
    void WriteMeshKeys(XmlNode& node, bool snapshot) const;
    // The keys solids and kinematic geometries write alike, each run in the order both store it:
    // the initial position PX to PZ and orientation q[0] to q[3];
    void WriteInitialPose(XmlNode& node) const;
    // the initial velocities VX to WZ, then the size DX to DZ;
    void WriteInitialMotionAndSize(XmlNode& node) const;
    // the centre of mass under the kind's own three keys, MASS, IXX to IYZ and the material;
    void WriteMassKeys(XmlNode& node, const char* const (&centreKeys)[3]) const;
    // Those keys read back from the node or from a reader walking it: each missing
    // value takes the file's default (0 for the centre and the products of inertia).
    template <class In>
    void ReadMassKeys(In& in, const char* const (&centreKeys)[3]);
    // COLLIDE, COORD_NUMBER and one COORD_<i> child per frame.
    void WriteCollideAndFrames(XmlNode& node) const;

    int m_shapeType;
    bool m_useCCD;
    double m_ccdThreshold;
    double m_ccdRadius;
    t_geo m_geo;
    t_geo m_displayGeo;
    // What the views draw of the object: published after each step, taken by a paint.
    struct DrawnPose
    {
        t_geo geo;
        double linear[3] = {0.0, 0.0, 0.0};
        double angular[3] = {0.0, 0.0, 0.0};
        int frame = 0;
    };
    DrawnPose m_publishedPose;
    DrawnPose m_drawnPose;
    double m_linearVelocity[3];
    double m_angularVelocity[3];
    double m_force[3];
    double m_torque[3];
    double m_angularAcceleration[3] = {0.0, 0.0, 0.0};
    t_geo m_initialGeo;
    double m_initialLinearVelocity[3];
    double m_initialAngularVelocity[3];
    bool m_dynamic;
    int m_id;
    double m_size[3];
    bool m_anchored;
    double m_time;
    int m_frame;
    bool m_auxiliary;
    wxString m_name;
    double m_mass;
    double m_inertia[6];  // Ixx, Iyy, Izz, Ixy, Ixz, Iyz
    double m_centerOfMass[3];
    t_state_trajectory m_trajectory;
    bool m_saveTrajectory;
    void* m_body;
    std::vector<TConstrain*> m_constraints;
    std::unordered_set<const TConstrain*> m_constraintSet;  // the same, for look-ups
    std::vector<TCoord*> m_coords;
    bool m_modified;
    bool m_collide;
    t_material m_material;
    double m_gravity[3];
    double m_addedForce[3];
    double m_addedTorque[3];
    double m_linearDamping;
    double m_angularDamping;
    // Shared by the objects that name one file at one size (see SizeMesh).
    std::shared_ptr<shapeVP> m_mesh;
    bool m_normalizeSize;
    wxString m_meshFileName;
    std::shared_ptr<const MeshReference> m_missingMesh;
    wxString m_aliasName;
    int m_groupId;
    int m_geoType;
    bool m_ikDriven = false;  // an IK chain moves it (not stored: chains mark on load)
    int m_convexId;
    // Next coord id to hand out; never decreases, so removed ids are not reused.
    int m_nextCoordId;
    std::uint64_t m_frameEdits = 0;
    std::uint64_t m_firstFrameEdit = 0;
};
