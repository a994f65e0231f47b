// t_ode_engine: the engine of id 1, t_dynamics_engine on ODE 0.16 (double
// precision). It owns one ODE world, one collision space (simple, hash or
// sweep-and-prune) with its contact group, the heightfield of the terrain, and
// the links between ODE bodies and model solids; it adds 26 parameters to the
// engine list, builds bodies, geoms and every joint kind but the double hinge,
// steps with contacts mixed from the two materials, and copies results back.
// Contact softness comes from a spring and damper per unit of the pair's reduced
// mass that "Contact ERP" and "Contact CFM" give at the reference step, so it holds
// at any time step; a world step whose LCP fails is solved again with the quick step.
//
// Invariants: one ODE engine exists at a time (ODE is initialised by the
// constructor and closed by the destructor); ODE's message, error and debug
// handlers are installed once for the process and reach the engine built last.
// Every size, mass and inertia is checked before it reaches ODE, which would
// otherwise abort the process. Joints live until the world is destroyed; their
// feedback records are detached from the joint before they are freed.
// Stepping stays single-threaded unless SetStepThreadPoolAttached(true), since on
// this ODE the pool makes the step several times slower; the pool is built when it
// is attached and torn down with the world.
#pragma once

#include "engine/dvDynamicsEngine.h"
#include "engine/dvOdeTreeSolver.h"
#include "engine/dvTriMeshBuild.h"
#include "engine/dvTriMeshInput.h"

class t_record_store;

#include <ode/ode.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class TCompoundShape;
class TUserGeometry;
class shapeVP;

// How one joint kind is checked, made and placed (dvOdeJoints.cpp).
struct OdeJointMaker;

class t_ode_engine : public t_dynamics_engine
{
public:
    // Parameters the ODE engine adds after the base ones.
    static constexpr int kOdeParameterCount = 26;
    static constexpr int kMaxContactsLimit = 64;
    static constexpr int kMinContacts = 3;
    static constexpr int kQuickStepIterations = 32;
    static constexpr int kThreadPoolSize = 4;
    // Rest a body needs before it sleeps, and the span its velocities are averaged over (s).
    static constexpr double kAutoDisableRestTime = 0.5;
    static constexpr double kAutoDisableAverageTime = 0.05;
    // The time step at which "Contact ERP" and "Contact CFM" hold as given.
    static constexpr double kContactReferenceStep = 0.01;
    // Below this reduced mass (kg) a contact's friction rows, regularised only by the
    // world's absolute CFM, make the exact solver's factorisation singular, and ODE
    // ends the process: a step with such a contact is solved iteratively.
    static constexpr double kLightestExactContactMass = 1e-6;
    // The exact solver factors a dense matrix of an island's constraint rows: its time
    // grows with their cube and its memory with their square (a chain of 1000 hinges,
    // 5000 rows, takes seconds a step and 200 MB). An island with more rows than this
    // is solved iteratively.
    static constexpr int kMostExactRows = 2000;
    // ODE's hash space clears a table of one bit per pair of its geoms at every
    // collision pass (110 MB for 30000 geoms): past this many geoms that costs more
    // than the pass itself, and a hash space is made as a sweep-and-prune one.
    static constexpr int kMostHashGeoms = 4096;

    // The constraint rows of the largest island of bodies joined by enabled joints
    // (contacts included), at most as many as the exact solver would take. Bodies
    // the step does not move (asleep, or stepped along their joints' tree) start none.
    int LargestIslandRows() const;
    // Under "Optimize speed", a group of at least this many joints that the tree
    // solver can step is stepped by it: the quick step leaves a chain of three
    // hinged links open by a millimetre, and of twenty by centimetres.
    static constexpr int kFewestTreeJointsQuick = 2;

    t_ode_engine();
    ~t_ode_engine() override;

    wxString GetShortName() const override;
    void Reset() override;
    bool Step() override;
    void RebuildIfNeeded() override;
    bool SetParameter(int index, int count, int type, const void* value) override;
    // Not a number, an infinity (but for the maximum correcting velocity, whose
    // default is no limit) and negative thresholds, times and dampings are refused.
    wxString GetParameterRefusal(int index, double value) const override;
    wxString GetParameterName(int index) const override;
    void* GetParameter(int index, int* count, int* type) override;
    int GetCollisionParameters(std::vector<int>& list) const override;
    int GetMaterialParamCount() const override;
    wxString GetMaterialParamName(int index) const override;
    int GetMaterialParamField(int index) const override;
    int GetConstraintParamCount(TConstrain* c) override;
    void* GetConstraintParamPtr(TConstrain* c, int index, int* count, int* type) override;
    wxString GetConstraintParamName(TConstrain* c, int index) override;
    void UpdateConstraint(TConstrain* c) override;
    bool IsJointAvailable(int kind, int coordCount) const override;
    bool IsConstraintAvailable(int kind, int coordCount) const override;
    void ReadJointParams(TConstrain* c) override;
    // Detaches the feedback record from the joint and frees it; false.
    bool DestroyJoint(TConstrain* c) override;
    // Base work, then model to ODE (solid masses, kinematic poses, joint enable
    // states, trimesh transforms).
    void BeforeStep() override;
    // ODE to model (solids, constraint readouts, frame record), then base work.
    void AfterStep() override;
    bool AddForceAtPos(TGeometry* object, const double* force, const double* point) override;
    bool AddTorque(TGeometry* object, const double* torque) override;
    bool MakeHeightfield() override;
    bool MakeGeometryBody(TVisibleGeometry* entry) override;
    bool MakeSolidBody(TVisibleSolid* solid) override;
    bool MakeBallJoint(TConstrain* c) override;
    bool MakeHingeJoint(TConstrain* c) override;
    bool MakeFixedJoint(TConstrain* c) override;
    bool MakeSliderJoint(TConstrain* c) override;
    bool MakePistonJoint(TConstrain* c) override;
    bool MakeUniversalJoint(TConstrain* c) override;
    bool MakeHinge2Joint(TConstrain* c) override;
    bool MakePRJoint(TConstrain* c) override;
    bool MakePUJoint(TConstrain* c) override;
    bool MakeDoubleBallJoint(TConstrain* c) override;
    bool MakeDoubleHingeJoint(TConstrain* c) override;
    bool MakeTransmissionJoint(TConstrain* c) override;
    bool MakeAngularMotor(TConstrain* c, int axis) override;
    bool MakeAngularMotorX(TConstrain* c) override;
    bool MakeAngularMotorY(TConstrain* c) override;
    bool MakeAngularMotorZ(TConstrain* c) override;
    bool MakeLinearMotor(TConstrain* c, int axis) override;
    bool MakeLinearMotorX(TConstrain* c) override;
    bool MakeLinearMotorY(TConstrain* c) override;
    bool MakeLinearMotorZ(TConstrain* c) override;
    double GetJointValue(TConstrain* c) override;

    // Applies the world settings; with newSpace the collision space is made
    // again (kind and levels) and the existing geoms move into it. Always true.
    virtual bool BuildWorld(bool newSpace);
    // Attach steps shared by every joint creator, ending with UpdateConstraint.
    virtual void AttachJoint(TConstrain* c, dJointID joint);
    // Second forms: PR with its rotoide axis along Z2, PU with its prismatic axis along Z2.
    virtual bool MakePRJointVariant(TConstrain* c);
    virtual bool MakePUJointVariant(TConstrain* c);

    // One ODE joint parameter through the accessor of the constraint kind.
    double GetOdeJointParam(dJointID joint, int kind, int code) const;
    bool SetOdeJointParam(dJointID joint, int kind, int code, double value) const;
    // The ODE body of the coord's owner, or none.
    dBodyID GetCoordBody(TCoord* coord) const;

    // ODE handles, for tests and the benchmark.
    dWorldID GetOdeWorld() const { return m_odeWorld; }
    dSpaceID GetSpace() const { return m_space; }
    dJointGroupID GetContactGroup() const { return m_contactGroup; }
    dGeomID GetHeightfieldGeom() const { return m_heightfieldGeom; }
    int GetSolidLinkCount() const { return static_cast<int>(m_links.size()); }
    // Mesh collider data built since the engine was made, and held now.
    size_t GetTriMeshDataBuilt() const { return m_triMeshBuilt; }
    size_t GetTriMeshDataHeld() const { return m_triMeshCache.size(); }
    // The collision data of the model's meshes is built on threads of its own from
    // each reset on; the model's build waits for it.
    void PrepareCollision() override;
    bool IsCollisionPending() const override;
    bool WaitForCollision(double seconds) override;
    bool IsThreadPoolBuilt() const { return m_threading != nullptr && m_threadPool != nullptr; }
    // Hands the pool to the world step (off by default: see the header note).
    void SetStepThreadPoolAttached(bool attached);
    bool IsStepThreadPoolAttached() const { return m_attachPool; }
    // The contact callback's work for one pair of geoms (spaces are descended).
    void Collide(dGeomID g1, dGeomID g2);
    // Reduced mass of a contact between two bodies (either may be none).
    static double EffectiveMass(dBodyID b1, dBodyID b2);
    // The inverse mass EffectiveMass takes for one body.
    static double InverseContactMass(dBodyID b);
    // The closing speed of a contact's two geoms along its normal (negative: parting).
    static double ApproachSpeed(const dContactGeom& geom);
    // This step's contact ERP and CFM for a pair of the reduced mass, from the
    // stiffness and damping the contact parameters give; unchanged without them.
    void ContactSoftness(double reducedMass, double& erp, double& cfm) const;
    // The same from given "Contact ERP" and "Contact CFM" at the time step h.
    static void ContactSoftnessAt(double contactErp, double contactCfm, double h, double reducedMass, double& erp,
                                  double& cfm);
    // The contacts of one pair that lie in one plane keep the corners of their hull,
    // at most four; the number kept, moved to the front.
    static int ReduceCoplanarContacts(dContact* contacts, int n);
    // Contacts generated per pair: "Maximum Contact Points" within 3 .. 64.
    int GetContactCapacity() const;
    // Surface of a contact between two body records (a null record: the ground,
    // or nothing when the ground is null too): friction, rolling friction and
    // bounce mixed from the materials; returns ODE's contact mode bits.
    int MixContact(const t_body_record* r1, const t_body_record* r2, HeightMapTerrain* ground, double& mu,
                   double& rho, double& bounce) const;

    // The engine the ODE handlers report to: the one constructed or built last.
    static t_ode_engine* GetCurrent();
    // The exact solver's LCP failed in the running step.
    void NoteSolverFailure() { m_solverFailed = true; }
    // Called by ODE for each pair of touching bounding boxes. No exception may cross
    // ODE's frames (a space left locked ends the process at its next change): one
    // from the pair's contacts is kept here and fails the step.
    void CollideFromOde(dGeomID g1, dGeomID g2) noexcept;
    // Called before each pair's contacts are made; null for none. Tests make it
    // throw, as an allocation that fails there would.
    static void SetCollisionHook(void (*hook)());
    // An ODE message into the log, formatted, at most a few per second.
    void ReportEngineMessage(const wxString& text);
    // ODE is about to end the process: the world writes its recovery file.
    void WriteRecoveryBeforeAbort();

private:
    struct SolidLink
    {
        dBodyID body;
        TVisibleSolid* solid;
        // The last copy to the model found the body at rest (its velocities those the
        // model had) and kept what it read and wrote: a copy of the same state into the
        // same model values writes the same readouts again without computing them.
        bool resting = false;
        double state[13] = {};    // ODE position, quaternion, linear and angular velocity
        double pose[7] = {};      // the model's position and orientation (w, x, y, z) after it
        double readouts[9] = {};  // force, torque, angular acceleration
        double mass = 0.0;        // the model's mass
        dMass bodyMass{};         // the body's, as last given to ODE
        const void* record = nullptr;  // the solid's recorded states, fetched ahead of a step's append
    };

    // dWorldStep; a step whose LCP failed runs again from its start with the quick step.
    void StepExactly();
    // The groups of joined bodies this step leaves to the tree solver: those whose
    // joints form a tree it can solve, where the chosen solver would not hold them
    // (the world step past kMostExactRows, the quick step from kFewestTreeJointsQuick
    // joints). Told once a run.
    void PlanTreeIslands();
    // Steps the planned groups, then takes them out of ODE's step (disabled).
    void StepTreeIslands();
    // Gives the stepped groups back to ODE after its step.
    void WakeTreeIslands();
    // Sums this step's contact feedback into each pair's normal force, for the next step.
    void KeepNormalForces();
    // MixContact over the materials a source gives for the records.
    template <class Source>
    int MixContactFrom(const Source& source, const t_body_record* r1, const t_body_record* r2,
                       HeightMapTerrain* ground, double& mu, double& rho, double& bounce) const;
    // An anchored solid that never moves: built as a static geom without a body.
    bool IsStaticSolid(TVisibleSolid* solid) const;
    struct StaticGeometry;
    // Puts a static geom where its geometry is; true when it moved.
    bool PlaceStaticGeometry(StaticGeometry& item);
    struct DrivenBody;
    // Before the step that starts at the frame: the body takes its geometry's pose and
    // the velocities that carry it to its pose at the step's end (the driver's pose
    // there where it can be evaluated ahead, else the change since the last step).
    void DriveBody(DrivenBody& item, int frame);
    // The objects some constraint's frames belong to (they keep a body).
    void CollectJointOwners();
    // Puts the body's InverseContactMass on its record; after every change of its mass or kind.
    void KeepContactMass(dBodyID body);
    // Sanitised ODE mass record of an object; false when no valid record can be made.
    bool MakeMass(TGeometry* object, dMass* mass);
    void SetBodyState(dBodyID body, TGeometry* object);
    // The object's own linear and angular damping (a negative one as 0).
    void SetBodyDamping(dBodyID body, TGeometry* object);
    void AddObjectGeoms(dSpaceID space, TGeometry* object, dBodyID body);
    dGeomID MakeShapeGeom(dSpaceID space, TGeometry* object);
    void AddCompoundGeoms(dSpaceID space, TCompoundShape* compound, dBodyID body);
    dGeomID MakeTriMeshGeom(dSpaceID space, shapeVP* mesh, TGeometry* object);
    dGeomID MakeConvexGeom(dSpaceID space, int index);
    // The convex hull of an ellipsoid of semi-axes a, b, c.
    dGeomID MakeEllipsoidGeom(dSpaceID space, double a, double b, double c);
    void ApplyWorldSettings();
    // Samples of ODE's auto-disable average for the time step, and their application
    // to the world and every body.
    int GetAutoDisableSamples() const;
    void ApplyAutoDisableSamples();
    // After a build without them: the sample buffers of every body whose flag is on.
    void GiveSampleBuffers();
    // The space class the collision mode takes for a space of so many geoms.
    int SpaceClassFor(int geoms) const;
    void CreateSpace();
    // Takes the geoms out of the space (they wait for the next one) and destroys it.
    void EvictGeoms();
    // Moves the geoms into a new space of the class SpaceClassFor gives them.
    void RemakeSpace();
    // After a model build: a space of the class its geom count takes.
    void FitSpaceToModel();
    // A hash space's levels: the user's minimum, and the user's maximum lowered to the
    // bodies' largest level when only a few static geoms lie above it.
    void ApplyHashLevels();
    void BuildThreading();
    void TearDownThreading();
    // Frees joints' feedback, space, geoms, mesh data, group and world.
    void DestroyWorld();
    void ReleaseAllJoints();
    // False, with an error naming the solid, when a body's pose or velocities are
    // no longer finite or within the state bounds; before the step, also when the
    // force or torque on it would take its velocities beyond them in one step.
    bool CheckBodyStates(bool beforeStep = false);
    // Every body takes its solid's pose and velocities again (the last good frame).
    void RestoreBodiesFromModel();
    // Force, torque and acceleration readouts of a solid after its step, from its
    // velocities before (v0, w0) and after (v, w).
    void SetReadouts(const SolidLink& link, const double* v, const dReal* w, const double* v0, const double* w0);
    // The link is resting and the body and the model hold what its last copy left.
    bool IsRestingCopy(const SolidLink& link, const dReal* p, const dReal* q, const dReal* v, const dReal* w) const;
    // After a full copy: keeps it when the body was at rest over the step.
    void KeepRestingCopy(SolidLink& link, const dReal* p, const dReal* q, const dReal* v, const dReal* w,
                         const double* v0, const double* w0, bool comOffset);
    // Reports an invalid size or mass of an object instead of letting ODE abort.
    void ReportInvalidObject(TGeometry* object, const wxString& what);

    // Shared checks of the joint families; false after one message.
    // A constraint of the kind (or of a kind isKind accepts).
    bool CheckJointKind(TConstrain* c, int kind, bool (*isKind)(int) = nullptr);
    bool CheckOneCoordJoint(TConstrain* c, int kind, dBodyID& b1, dBodyID& b2);
    bool CheckTwoCoordJoint(TConstrain* c, int kind, bool parallelTest, dBodyID& b1, dBodyID& b2);
    // The two frames of a two-coord kind, the first on a solid; then their two bodies.
    bool CheckTwoCoordFrames(TConstrain* c, int kind);
    bool CheckTwoCoordBodies(TConstrain* c, dBodyID& b1, dBodyID& b2);
    // An angular or linear motor of one axis of the first frame (0 x, 1 y, 2 z) or of all three (axis < 0).
    bool MakeMotor(TConstrain* c, int axis, bool angular);
    // Checks, makes, places and attaches a joint as its kind's maker says.
    bool MakeJointBy(TConstrain* c, const OdeJointMaker& maker);

    dWorldID m_odeWorld = nullptr;
    dSpaceID m_space = nullptr;
    dJointGroupID m_contactGroup = nullptr;
    dHeightfieldDataID m_heightfieldData = nullptr;
    dGeomID m_heightfieldGeom = nullptr;
    // A form of a mesh: its revision (no two records or forms share one) and the
    // arrays and counts ODE reads.
    using TriMeshForm = std::tuple<uint64_t, const float*, const int*, int, int>;
    // ODE's collider data of one form of a mesh and the arrays it was built on (the
    // mesh's own, or the engine's copy without unused vertices).
    struct TriMeshCollider
    {
        TriMeshForm form;
        // The record while it lives: a form that it has left, or that a freed record
        // had, is never asked for again.
        std::weak_ptr<const shapeVP> record;
        TriMeshInput input;
        dTriMeshDataID data = nullptr;
        // Until the data is taken: its build, which may still run.
        std::shared_ptr<TriMeshBuild> build;
        bool inUse = false;  // a geom of the current build is made on it
        TriMeshCollider() = default;
        TriMeshCollider(const TriMeshCollider&) = delete;
        TriMeshCollider& operator=(const TriMeshCollider&) = delete;
        ~TriMeshCollider();
    };
    // Building a large mesh's tree costs ODE seconds: the data is built once per form
    // of a mesh record and kept across engine builds (reset, run start, edit), shared
    // by every body on the record. A build first releases the data of forms no record
    // holds any more (before it builds new data, so a reloaded model never holds two),
    // and after it the data its geoms do not use.
    std::unordered_map<const shapeVP*, std::shared_ptr<TriMeshCollider>> m_triMeshCache;
    // The colliders the current geoms use: held until those geoms are destroyed.
    std::vector<std::shared_ptr<TriMeshCollider>> m_triMeshInUse;
    size_t m_triMeshBuilt = 0;
    // Releases the cached colliders of forms no record holds; with unused, also those
    // no current geom uses.
    void ReleaseTriMeshData(bool unused);
    // The cache's record of the mesh's current form, its build started when it has
    // none (null when the mesh gives no triangles).
    TriMeshCollider* StartTriMeshBuild(shapeVP* mesh, TGeometry* object);
    // Waits for the record's build and takes its data; false, after a message, when
    // the mesh gives none (the record is then dropped).
    bool FinishTriMeshBuild(shapeVP* mesh, TGeometry* object);
    static void TakeBuiltData(TriMeshCollider& collider, TriMeshBuild& build);
    void StartTriMeshBuildOf(TGeometry* object);
    // Arrays of the convex geoms the engine makes itself (ellipsoids).
    struct ConvexData
    {
        std::vector<double> planes;
        std::vector<double> points;
        std::vector<unsigned> polygons;
    };
    std::vector<std::unique_ptr<ConvexData>> m_convexData;
    // Geoms waiting for a space (collision switched off when the space was remade).
    std::vector<dGeomID> m_homelessGeoms;
    std::vector<dContact> m_contacts;

    bool m_multithreading = true;
    bool m_attachPool = false;
    dThreadingImplementationID m_threading = nullptr;
    dThreadingThreadPoolID m_threadPool = nullptr;

    std::vector<SolidLink> m_links;
    // The stores the links' states and the constraints' series are recorded into, in
    // the order a step records them, and whose records each was made for: a model
    // built again of the same objects records into the same blocks.
    std::shared_ptr<t_record_store> m_solidRecords;
    std::shared_ptr<t_record_store> m_jointRecords;
    std::vector<const void*> m_solidRecorders;
    std::vector<const void*> m_jointRecorders;
    // After a build: the links and constraints record into the shared stores.
    void ShareRecords();
    // The ground geometry's static geom (destroyed with the space) and the pose it was given.
    struct StaticGeometry
    {
        TVisibleGeometry* entry;
        dGeomID geom;
        double position[3];
        double q[4];
    };
    std::vector<StaticGeometry> m_staticGeometries;
    // A kinematic geometry's body and the pose it was given before the last step:
    // a driver known only up to now moves it at the velocity of its last change.
    struct DrivenBody
    {
        TVisibleGeometry* entry;
        TGeometry* object;
        TUserGeometry* driver;  // null for a geometry without a driver of its own
        dBodyID body;
        double position[3];
        double q[4];
        int frame;
        bool known;
    };
    std::vector<DrivenBody> m_drivenBodies;
    std::unordered_set<const void*> m_jointOwners;
    // Feedback record -> its joint: a constraint forgets its joint before it has the
    // engine free the record, and the joint must stop writing into it first.
    std::unordered_map<dJointFeedback*, dJointID> m_feedbackJoints;

    // ODE parameters, engine-wide indices 6 to 31.
    double m_erp = 0.2;
    double m_cfm = 1e-5;
    double m_linearThreshold = 0.01;
    double m_angularThreshold = 0.01;
    double m_autoDisableTime = 0.0;
    int m_autoDisableSteps = 10;
    bool m_optimizeSpeed = false;
    bool m_autoDisableBody = false;
    double m_linearDamping = 0.0;
    double m_angularDamping = 0.0;
    double m_linearDampingThreshold = 0.01;
    double m_angularDampingThreshold = 0.01;
    bool m_frictionPyramid = true;
    double m_interpenetratingVelocity = 0.9;
    double m_contactDepth = 0.0001;
    double m_contactCfm = 0.001;
    double m_contactErp = 0.96;
    double m_contactSlip1 = 0.0;
    double m_contactSlip2 = 0.0;
    double m_contactBounceVelocity = 0.1;
    int m_maxContacts = 10;
    double m_maxCorrectingVelocity = 0.0;
    double m_surfaceLayer = 0.0;
    int m_collisionMode = 1;
    int m_minLevel = -3;
    int m_maxLevel = 5;

    int m_autoDisableSamples = 0;
    // Rate limit of ODE's messages (the handler may run on either thread).
    std::mutex m_messageRateMutex;
    std::chrono::steady_clock::time_point m_messageWindowStart{};
    int m_messagesInWindow = 0;
    int m_suppressedMessages = 0;
    unsigned m_generation = 0;
    // A body's pose, velocities, accumulated force and torque before an exact step.
    struct BodyState
    {
        dBodyID body;
        double values[19];
        bool enabled;
    };
    std::vector<BodyState> m_bodyStates;
    // Friction without the pyramid: the feedback of this step's contacts, the pairs
    // they belong to, and each pair's total normal force of the last step.
    struct ContactForce
    {
        dJointFeedback feedback{};
        double normal[3] = {};
    };
    using GeomPair = std::pair<dGeomID, dGeomID>;
    struct PairContacts
    {
        GeomPair pair;
        size_t first;
        size_t count;
    };
    std::deque<ContactForce> m_contactForces;
    std::vector<PairContacts> m_pairContacts;
    std::map<GeomPair, double> m_lastNormalForce;
    std::atomic<bool> m_solverFailed{false};
    // What failed the step's collisions or its solver for want of memory; empty when
    // nothing did.
    wxString m_stepFailure;
    // The step could not be made: no body moved, the error says why.
    bool FailStep(const wxString& why);
    static wxString OutOfMemory(const wxString& what);
    bool m_solverFailureTold = false;
    bool m_lightContact = false;  // this step has a contact lighter than kLightestExactContactMass
    bool m_lightContactTold = false;
    bool m_largeIslandTold = false;
    bool m_treeIslandTold = false;
    struct TreeIsland
    {
        std::vector<dBodyID> bodies;
        std::vector<dJointID> joints;
        std::vector<dJointID> fixedJoints;  // those of `joints` to a kinematic body
    };
    std::vector<TreeIsland> m_treeIslands;
    t_ode_tree_solver m_treeSolver;
    // Each hinge's axis in its bodies' frames, as it was made.
    t_ode_tree_solver::HingeAxisMap m_hingeAxes;
    bool m_largeSpaceTold = false;
};

// The joint-parameter table of a constraint's kind: display names and ODE codes.
struct JointParamList
{
    std::vector<wxString> names;
    std::vector<int> codes;
};
// The table of the constraint's kind (empty for none), shared by every caller.
const JointParamList& GetJointParamList(const TConstrain* c);
