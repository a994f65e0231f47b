// t_dynamics_engine: the engine interface every simulation runs through, and
// itself a complete generic engine without physics (every engine id but 1).
// It keeps what is engine-independent: the ordered typed parameter list with its
// model-file node and settings file, the material and constraint parameter
// tables, the discrete force laws and PID controllers it computes itself, the
// step frame with the script stages, the report channels and the body records.
// Body, joint and force makers answer false here; t_ode_engine overrides them.
//
// Invariants: lists, world and ground are references, never owned; body records
// are owned; the discrete constraint list only refers to constraints of the
// constraint list and is emptied by ClearBodies (every reset). The engine takes
// no lock: the world keeps stepping (simulation thread) and edits (GUI thread) apart.
#pragma once

#include <atomic>

#include "math/t_vector3.h"
#include "objects/dvMaterial.h"
#include "platform/no_copy.h"
#include "platform/xml_node.h"

#include <wx/string.h>

#include <vector>

class TGeometry;
class TGeometryManager;
class TSolidManager;
class TConstrainManager;
class TConstrain;
class TIKManager;
class TCoord;
class TVisibleObject;
class TVisibleSolid;
class TVisibleGeometry;
class TVisibleCoord;
class HeightMapTerrain;
class dynamic_world;
class t_dynamics_engine;

// Parameter type codes of engine, material and constraint parameters.
enum
{
    ENGINE_PARAM_BOOL = 1,
    ENGINE_PARAM_INT = 2,
    ENGINE_PARAM_DOUBLE = 3,
    ENGINE_PARAM_ENUM = 4
};

// The record an engine hangs on each body it makes (as body user data), through
// which contacts find the object and its material.
class t_body_record
{
public:
    enum Kind : unsigned char
    {
        KIND_GEOMETRY = 0,
        KIND_SOLID = 1
    };

    t_body_record(TVisibleObject* owner, unsigned char kind, void* user);

    TVisibleObject* GetOwner() const { return m_owner; }
    unsigned char GetKind() const { return m_kind; }
    void* GetUserPointer() const { return m_user; }
    t_dynamics_engine* GetEngine() const { return m_engine; }
    void SetEngine(t_dynamics_engine* engine) { m_engine = engine; }
    unsigned char GetStepMark() const { return m_stepMark; }
    void SetStepMark(unsigned char mark) { m_stepMark = mark; }
    void ClearStepMark() { m_stepMark = 0; }

    // The drawn solid of a solid record, else null.
    TVisibleSolid* GetSolid() const;
    // The geometry-list entry of a geometry record, else null.
    TVisibleGeometry* GetGeometry() const;
    // The physical object: the solid, or the entry's held geometry.
    TGeometry* GetObject() const;
    // Material of the physical object; null when there is none.
    const t_material* GetMaterial() const { return m_solidMaterial ? m_solidMaterial : OwnerMaterial(); }
    // The inverse mass a contact with the body sees (0: kinematic, static or no mass),
    // kept by the engine whenever it sets the body's mass or kind.
    double GetContactInverseMass() const { return m_contactInverseMass; }
    void SetContactInverseMass(double inverse) { m_contactInverseMass = inverse; }
    // The material and shape kind as KeepContactMaterial last found them: contacts
    // read this compact copy (taken before each collision pass), not the object.
    void KeepContactMaterial();
    bool HasKeptMaterial() const { return m_kept; }
    const t_material* GetKeptMaterial() const { return m_keptHasMaterial ? &m_keptMaterial : nullptr; }
    bool HasKeptObject() const { return m_keptHasObject; }
    int GetKeptShapeType() const { return m_keptShapeType; }

private:
    const t_material* OwnerMaterial() const;

    TVisibleObject* m_owner;
    // Resolved once: contacts ask for the material of every touching pair each step.
    TVisibleSolid* m_solid;
    TVisibleGeometry* m_geometry;
    TGeometry* m_object;
    // A solid's material is a member of the solid: resolved once.
    const t_material* m_solidMaterial = nullptr;
    double m_contactInverseMass = 0.0;
    t_material m_keptMaterial;
    bool m_kept = false;
    bool m_keptHasMaterial = false;
    bool m_keptHasObject = false;
    int m_keptShapeType = 0;
    unsigned char m_kind;
    void* m_user;
    t_dynamics_engine* m_engine;
    unsigned char m_stepMark;
};

class t_dynamics_engine : NoCopy
{
public:
    t_dynamics_engine();
    virtual ~t_dynamics_engine();

    // --- identity and run state -------------------------------------------------
    virtual bool IsReady() const;
    virtual wxString GetName() const;
    // "NONE" here; names the parameter keys and the settings file.
    virtual wxString GetShortName() const;
    virtual int GetEngineId() const;
    // Back to time 0; ends with BeforeStep (script stage, geometries at time 0).
    virtual void Reset();
    // BeforeStep, step count + 1, AfterStep; always true in the generic engine.
    virtual bool Step();
    virtual void RebuildIfNeeded();
    // Starts what the model's build will need that takes long (the collision data of
    // large meshes); while it is pending, the build waits for it when a step or a
    // query needs the model. Wait: true when nothing is pending any more (seconds < 0:
    // no bound).
    virtual void PrepareCollision() {}
    virtual bool IsCollisionPending() const { return false; }
    virtual bool WaitForCollision(double) { return true; }

    // --- world settings ---------------------------------------------------------
    virtual void SetGravity(const double* g);
    virtual void SetGravityVector(const t_vector3& g);
    virtual t_vector3 GetGravity() const;
    // Stored only when > 0.
    virtual void SetTimeStep(double dt);
    virtual double GetTimeStep() const;
    virtual bool HasDamping() const;

    // --- ordered parameter list (index 0 .. count - 1) ---------------------------
    virtual int GetParameterCount() const;
    virtual int FindParameter(const wxString& key, int* count, int* type);
    virtual bool SetParameter(int index, int count, int type, const void* value);
    // Why a double value of parameter index cannot be taken (translated), or empty.
    virtual wxString GetParameterRefusal(int index, double value) const;
    virtual bool SetParameterByName(const wxString& key, int count, int type, const void* value);
    // Short name + "_[index]", blanks as "_"; case-sensitive.
    virtual wxString GetParameterKey(int index) const;
    virtual wxString GetParameterName(int index) const;
    // Live address of the value (bool, int or double by type); null outside the list.
    virtual void* GetParameter(int index, int* count, int* type);
    virtual int GetParameterEnumCount(int index) const;
    virtual wxString GetParameterEnumLabel(int index, int choice) const;
    int GetParameterChoiceCount(int index) const { return GetParameterEnumCount(index); }
    wxString GetParameterChoiceName(int index, int choice) const { return GetParameterEnumLabel(index, choice); }
    // Fills the list with the collision and contact indices; returns its length.
    virtual int GetCollisionParameters(std::vector<int>& list) const;
    virtual bool GetUseCollision() const;
    virtual bool CanCollide() const;
    // Stored only when the engine can collide.
    virtual void SetUseCollision(bool use);
    virtual bool GetCollideBodyJoint() const;
    virtual bool HasContinuousCollision() const;
    // Clears every body record's step mark; returns the number of records.
    virtual int ResetBodyRecords();

    // --- material parameters (entry i of t_material) -----------------------------
    virtual double GetTerrainMaterialParam(int index, HeightMapTerrain* terrain);
    virtual double GetGeometryMaterialParam(int index, TGeometry* body);
    virtual bool SetTerrainMaterialParam(int index, double value, HeightMapTerrain* terrain);
    virtual bool SetGeometryMaterialParam(int index, double value, TGeometry* body);
    virtual wxString GetMaterialParamKey(int index) const;
    virtual int FindMaterialParam(const wxString& key) const;
    virtual int GetMaterialParamCount() const;
    virtual wxString GetMaterialParamName(int index) const;
    // The t_material entry of a material parameter; -1 outside 0 to count - 1.
    virtual int GetMaterialParamField(int index) const;
    // Empty when the material value is one the parameter may take; otherwise what it
    // may take (the model file's bound of that value).
    wxString GetMaterialParamRefusal(int index, double value) const;
    // Address of a snapshot of the value, valid until the next such call.
    virtual double* GetTerrainMaterialParamPtr(int index, int* count, int* type, HeightMapTerrain* terrain);
    virtual double* GetGeometryMaterialParamPtr(int index, int* count, int* type, TGeometry* body);
    virtual bool SetTerrainMaterialParamPtr(int index, int count, int type, const void* value, HeightMapTerrain* terrain);
    virtual bool SetGeometryMaterialParamPtr(int index, int count, int type, const void* value, TGeometry* body);
    // The same operations under the names the property pages use for solids.
    double GetSolidMaterialParam(int index, TGeometry* body) { return GetGeometryMaterialParam(index, body); }
    bool SetSolidMaterialParam(int index, double value, TGeometry* body)
    {
        return SetGeometryMaterialParam(index, value, body);
    }

    // --- constraint parameters ---------------------------------------------------
    virtual int GetConstraintParamCount(TConstrain* c);
    virtual void* GetConstraintParamPtr(TConstrain* c, int index, int* count, int* type);
    virtual wxString GetConstraintParamName(TConstrain* c, int index);
    // Calls UpdateConstraint for each constraint; returns the list's count.
    virtual int UpdateAllConstraints();
    // Pushes the constraint's parameters into its joint; nothing here.
    virtual void UpdateConstraint(TConstrain* c);
    virtual wxString GetControlLawName(TConstrain* c, int param, int law) const;
    virtual int GetControlLawCount(TConstrain* c, int param) const;
    // "CT_" + display name + "_[index]".
    virtual wxString GetConstraintParamKey(TConstrain* c, int index) const;
    virtual int FindConstraintParam(TConstrain* c, const wxString& key);
    virtual bool SetConstraintParam(TConstrain* c, int index, int count, int type, const void* value);
    virtual bool IsJointAvailable(int kind, int coordCount) const;
    virtual bool IsConstraintAvailable(int kind, int coordCount) const;

    // --- report flags and texts --------------------------------------------------
    virtual bool HasWarning() const;
    virtual bool HasMessage() const;
    virtual bool HasError() const;
    virtual double GetConstraintLength(TConstrain* c);
    virtual wxString GetErrorText() const;
    virtual wxString GetMessageText() const;
    virtual wxString GetWarningText() const;
    // Counts every report, so that a caller polling after each step tells a new
    // report from the one still flagged since the last reset.
    unsigned GetMessageSerial() const { return m_messageSerial; }
    unsigned GetWarningSerial() const { return m_warningSerial; }

    // --- wiring (references, not owned) ------------------------------------------
    virtual void SetGeometryManager(TGeometryManager* list);
    virtual void SetSolidManager(TSolidManager* list);
    // Also hands this engine to a non-null list.
    virtual void SetConstrainManager(TConstrainManager* list);
    virtual void SetIKManager(TIKManager* list);
    virtual void SetWorld(dynamic_world* world);
    virtual void SetGround(HeightMapTerrain* terrain);
    virtual HeightMapTerrain* GetGround() const;
    virtual bool IsDiscreteConstraintAvailable(int kind, int coordCount) const;

    // --- body records -------------------------------------------------------------
    // Takes ownership; nothing for null.
    virtual void AddBodyRecord(t_body_record* record);
    virtual t_body_record* NewGeometryBodyRecord(TVisibleGeometry* entry, void* user);
    virtual t_body_record* NewSolidBodyRecord(TVisibleSolid* solid, void* user);

    // --- time -----------------------------------------------------------------
    virtual int GetStepCount() const;
    // Inside a step: the number of steps made before it (0 for the first step).
    // Outside: step count - 1, the index of the last step made, or 0 before any.
    virtual int GetStepIndex() const;
    // GetStepIndex x time step: step n (from 1) runs from (n - 1) x time step.
    virtual double GetTime() const;
    // The recorded frame of the state the bodies hold: n after step n and in the
    // before stage of step n + 1, n + 1 once that step's result is copied back (its
    // records and after stage); frame_time.h says what a frame is.
    int GetStateFrame() const;
    double GetStateTime() const;

    // --- engine node (SIMULATION attributes) and settings file ---------------------
    virtual bool FromFile(const XmlNode& node);
    virtual bool ToFile(XmlNode node, bool snapshot = false);
    // <folder>/<short name>.xml with root "drx" and one "SYS_PARAMTERS" child.
    virtual bool SaveSettings(const wxString& folder);
    virtual bool LoadSettings(const wxString& folder);
    // Name of the settings file SaveSettings writes into the folder.
    wxString GetSettingsFileName(const wxString& folder) const;

    // --- reports: keep the text, raise the flag, log to the world -------------------
    virtual void ReportMessage(const wxString& text);
    virtual void ReportWarning(const wxString& text);
    virtual void ReportError(const wxString& text);
    virtual void ReportDebug(const wxString& text);

    virtual void ReadJointParams(TConstrain* c);
    // Frees what the engine allocated for the constraint's joint; false here.
    virtual bool DestroyJoint(TConstrain* c);
    virtual bool GetSolidUpdate() const;
    virtual void SetSolidUpdate(bool on);
    // Without useScript both stages are off.
    virtual void SetScriptHooks(bool useScript, bool before, bool after);

    // World message log only (no flag); nothing without a world.
    virtual void LogError(const wxString& text);
    virtual void LogWarning(const wxString& text);
    virtual void LogInformation(const wxString& text);
    // 6 when the engine can collide, else 4: where an implementation's own parameters start.
    virtual int GetBaseParameterCount() const;

    // --- step frame -----------------------------------------------------------
    // Script stage 1, kinematic geometries to the current time, discrete force laws.
    virtual void BeforeStep();
    // Step marks and applied forces cleared, constraint conditions and auto-hide,
    // script stage 2.
    virtual void AfterStep();

    // --- model build -------------------------------------------------------------
    // Prints "Constraint or joint : <kind> not implemented in <short name>"; false.
    virtual bool ReportNotImplemented(TConstrain* c);
    virtual bool MakeJoint(TConstrain* c);
    // Builds every constraint's joint; a failing one is logged and the others are
    // still built. False when any failed.
    virtual bool MakeAllJoints();
    // Force and point in the object's own axes and coordinates.
    virtual bool AddForceAtPos(TGeometry* object, const double* force, const double* point);
    // Torque in the object's own axes.
    virtual bool AddTorque(TGeometry* object, const double* torque);
    // World axes and coordinates, converted into the object's frame.
    virtual bool ApplyForce(TGeometry* object, const double* force, const double* point);
    virtual bool ApplyTorque(TGeometry* object, const double* torque);
    // Solids, geometries, joints, heightfield, constraint parameters. False when a
    // joint could not be made (the rest is built all the same).
    virtual bool MakeModel();
    virtual bool MakeAllGeometries();
    virtual bool MakeAllSolids();
    virtual void ResetHook();
    virtual bool MakeHeightfield();
    virtual bool MakeGeometryBody(TVisibleGeometry* entry);
    virtual bool MakeSolidBody(TVisibleSolid* solid);
    // Deletes the body records and empties the discrete constraint list.
    virtual void ClearBodies();
    virtual TVisibleCoord* FindVisibleCoord(TCoord* coord);

    // Joint makers: "not implemented" here.
    virtual bool MakeBallJoint(TConstrain* c);
    virtual bool MakeHingeJoint(TConstrain* c);
    virtual bool MakeFixedJoint(TConstrain* c);
    virtual bool MakeSliderJoint(TConstrain* c);
    virtual bool MakePistonJoint(TConstrain* c);
    virtual bool MakeUniversalJoint(TConstrain* c);
    virtual bool MakeHinge2Joint(TConstrain* c);
    virtual bool MakePRJoint(TConstrain* c);
    virtual bool MakePUJoint(TConstrain* c);
    virtual bool MakeDoubleBallJoint(TConstrain* c);
    virtual bool MakeDoubleHingeJoint(TConstrain* c);
    virtual bool MakeTransmissionJoint(TConstrain* c);
    virtual bool MakeAngularMotor(TConstrain* c, int axis);
    virtual bool MakeAngularMotorX(TConstrain* c);
    virtual bool MakeAngularMotorY(TConstrain* c);
    virtual bool MakeAngularMotorZ(TConstrain* c);
    virtual bool MakeLinearMotor(TConstrain* c, int axis);
    virtual bool MakeLinearMotorX(TConstrain* c);
    virtual bool MakeLinearMotorY(TConstrain* c);
    virtual bool MakeLinearMotorZ(TConstrain* c);
    virtual bool MakeLinearSpring(TConstrain* c);
    virtual bool MakeAngularSpring(TConstrain* c);

    // Kinds 1 and 3: rotation angle of the first coord (degrees); else the value.
    virtual double GetJointValue(TConstrain* c);
    virtual double GetConstraintValue(TConstrain* c);

    // --- discrete force laws and controllers --------------------------------------
    // The force law of a kind the engine applies itself before each step (the discrete
    // springs, the following and constant forces and torques, the PID controllers);
    // null for the kinds the physics engine joins.
    using DiscreteLaw = void (t_dynamics_engine::*)(TConstrain* c);
    static DiscreteLaw DiscreteLawOf(int kind);
    bool AddDiscreteConstraint(TConstrain* c, int kind);
    void ApplyDiscreteLinearSpring(TConstrain* c);
    void ApplyDiscreteAngularSpring(TConstrain* c);
    // A following force or torque: along its frame's z axis, turning with the solid.
    void ApplyFollowing(TConstrain* c, bool torque);
    void ApplyFollowingForce(TConstrain* c);
    void ApplyConstantForce(TConstrain* c);
    void ApplyFollowingTorque(TConstrain* c);
    void ApplyConstantTorque(TConstrain* c);
    void ApplyLinearPid(TConstrain* c);
    void ApplyAngularPid(TConstrain* c);
    const std::vector<TConstrain*>& GetDiscreteConstraints() const { return m_discrete; }

    // --- accessors used by implementations and tests ------------------------------
    TGeometryManager* GetGeometryManager() const { return m_geometries; }
    TSolidManager* GetSolidManager() const { return m_solids; }
    TConstrainManager* GetConstrainManager() const { return m_constraints; }
    TIKManager* GetIKManager() const { return m_ikChains; }
    dynamic_world* GetWorld() const { return m_world; }
    const std::vector<t_body_record*>& GetBodyRecords() const { return m_bodyRecords; }
    bool IsRebuildNeeded() const { return m_rebuildNeeded; }
    bool IsBusy() const { return m_busy; }
    bool HasDebug() const { return m_debugFlag; }
    wxString GetDebugText() const { return m_debugText; }
    bool GetAutoHide() const { return m_autoHide; }
    void SetAutoHide(bool on) { m_autoHide = on; }
    bool GetUseScript() const { return m_useScript; }
    bool GetRunBeforeSteps() const { return m_runBefore; }
    bool GetRunAfterSteps() const { return m_runAfter; }

protected:
    // Stage 1 or 2 through the world; a failure raises the error flag (a success
    // leaves a flag raised earlier in the step as it is).
    void RunScriptStage(int stage);
    wxString MakeKey(int index) const;

    TGeometryManager* m_geometries = nullptr;
    TSolidManager* m_solids = nullptr;
    TConstrainManager* m_constraints = nullptr;
    TIKManager* m_ikChains = nullptr;
    dynamic_world* m_world = nullptr;
    HeightMapTerrain* m_ground = nullptr;
    std::vector<t_body_record*> m_bodyRecords;
    std::vector<TConstrain*> m_discrete;
    double m_timeStep = 0.01;
    int m_engineId = 0;
    t_vector3 m_gravity;
    bool m_rebuildNeeded = true;
    int m_parameterCount = 6;
    bool m_isReady = false;
    // Read by the script's and the GUI's threads while the worker steps.
    std::atomic<bool> m_busy{false};
    // Within a step: the bodies hold its result (set before AfterStep).
    std::atomic<bool> m_advanced{false};
    bool m_canCollide = false;
    bool m_useCollision = false;
    bool m_solidUpdate = false;
    bool m_errorFlag = false;
    bool m_warningFlag = false;
    bool m_messageFlag = false;
    bool m_debugFlag = false;
    bool m_hasDamping = false;
    bool m_collideBodyJoint = false;
    bool m_resetting = false;
    bool m_autoHide = false;
    bool m_continuousCollision = false;
    int m_stepCount = 0;
    wxString m_messageText;
    wxString m_warningText;
    unsigned m_messageSerial = 0;
    unsigned m_warningSerial = 0;
    wxString m_errorText;
    wxString m_debugText;
    bool m_useScript = false;
    bool m_runBefore = false;
    bool m_runAfter = false;
};

// The process-wide settings a new engine starts from and a destroyed one leaves:
// gravity, time step and Collide body joint of the last engine destroyed.
struct t_engine_saved_settings
{
    double gravity[3];
    double timeStep;
    bool collideBodyJoint;
};
t_engine_saved_settings GetEngineSavedSettings();
void SetEngineSavedSettings(const t_engine_saved_settings& settings);

// Signed angle from a to b in radians, in -pi to pi. The sign follows the
// reference axis: negative when (a x b) . axis < 0. 0 when a vector is missing.
double GetSignedAngle(const double* a, const double* b, const double* axis);
// The two-argument form signs against the fixed world vector (0, 1, 1).
double GetSignedAngle(const double* a, const double* b);
