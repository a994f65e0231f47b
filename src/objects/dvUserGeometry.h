// TUserGeometry: the physical side of a kinematic geometry, a TGeometry whose pose
// is imposed at every engine step instead of being integrated: in this class by six
// formulas (three positions, three rotation angles in degrees) of the small formula
// language, or from outside (a script) while the externally-driven flag is set. It is
// the base of the geometries driven by live or recorded input (TVrpnGeometry,
// TOscGeometry, TDataGeometry), which replace how the pose is obtained and share the
// GEO node keys, the velocity rule, recording, reset and mass properties kept here.
//
// Invariants: a stored formula evaluated when it was set (a constant text is applied
// at once and never stored); velocities come from the change between two successive
// poses (DerivePoseVelocities) and only over a positive time step; with the
// save-trajectory flag on, every step appends its state, frame 0 starting afresh
// from the initial state. No lock: the world stops the run before the GUI edits.
#pragma once

#include <wx/string.h>

#include "objects/dvGeometry.h"

class TUserGeometry : public TGeometry
{
public:
    static constexpr int kTrajectoryCapacity = 10000;
    static constexpr double kDefaultSize = 0.1;

    TUserGeometry();
    // Duplicating the selection: mass, principal moments, formulas, size, shape (a mesh
    // reloaded from the source's file) and pose of the source; motion source 2.
    explicit TUserGeometry(const TUserGeometry* source);
    // The add commands; each argument may be null. Angles in radians about X, Y, Z.
    TUserGeometry(const double* position, const double* angles, const double* size);
    explicit TUserGeometry(XmlNode node);
    // Paste: shape, pose, size, inertia tensor and centre of mass of the record.
    explicit TUserGeometry(const t_shape_copy& record);

    // --- overrides of TGeometry, in slot order ---
    ~TUserGeometry() override;
    void Reset() override;
    bool GoToFrame(double time, int frame) override;
    void SetMass(double m) override;
    void GetWeight(double& x, double& y, double& z) const override;
    void SetInertia(double ixx, double iyy, double izz, double ixy, double ixz,
                    double iyz) override;
    void Resize(const double* size, bool recompute) override;
    int Step(double time, int frame) override;
    void SetDensity(double d) override;
    bool FromFile(XmlNode node) override;
    // A new initial state makes the recorded states stale: they are dropped first, so
    // that the reset does not replay the old frame 0 over the new pose.
    void SetInitialState(const double* position, const t_quaternion* q, const double* linear,
                         const double* angular) override;

    // --- new operations, in slot order ---
    virtual wxString GetFormulaPX() const;
    virtual wxString GetFormulaPY() const;
    virtual wxString GetFormulaPZ() const;
    virtual wxString GetFormulaRX() const;
    virtual wxString GetFormulaRY() const;
    virtual wxString GetFormulaRZ() const;
    // A constant text (empty, a number, an expression without TIME, FRAME, PI) is
    // applied at once and leaves the formula empty; a text that evaluates becomes the
    // formula; any other text changes nothing.
    virtual void SetFormulaPX(const wxString& text);
    virtual void SetFormulaPY(const wxString& text);
    virtual void SetFormulaPZ(const wxString& text);
    virtual void SetFormulaRX(const wxString& text);
    virtual void SetFormulaRY(const wxString& text);
    virtual void SetFormulaRZ(const wxString& text);
    // Writes the GEO keys; the snapshot flag (undo) never embeds the mesh as text.
    // False only for a null node.
    virtual bool ToFile(XmlNode node, bool snapshot);
    virtual void ClearFormulas();
    virtual void ClearPositionFormulas();
    virtual void ClearRotationFormulas();
    virtual wxString GetTypeName() const;
    virtual void SetLocation(double x, double y, double z);
    virtual void SetOrientationAngles(double rx, double ry, double rz);
    // The pose from outside (script): velocities from the change, recorded when on.
    virtual void SetPose(int frame, double time, double x, double y, double z, double qw,
                         double qx, double qy, double qz);
    virtual void SetPoseEuler(int frame, double time, double x, double y, double z, double rx,
                              double ry, double rz);
    virtual void SetExternallyDriven(bool on);
    virtual double GetShapeVolume();
    // The pose its driver gives at a later time and frame (position, orientation w, x,
    // y, z), for a driver that can be evaluated ahead: the formulas here. False where
    // only the past is known (a script, a live input, a replayed frame, no formula).
    virtual bool PoseAhead(double time, int frame, double* position, double* wxyz) const;

    // --- helpers ---
    bool IsExternallyDriven() const { return m_externallyDriven; }
    // The text itself when it evaluates at the geometry's time and frame, else empty.
    wxString CheckFormula(const wxString& text) const;
    // mass := shape volume x density.
    void UpdateMass();
    // Principal moments (and, for a mesh, the whole tensor and centre) by shape kind.
    void UpdateInertia();
    // Sets the current velocities from the change (p0, q0) -> current pose over dt > 0.
    void DerivePoseVelocities(const Vector3& p0, const t_quaternion& q0, double dt);
    // The rule itself: linear (p1 - p0) / dt; angular along the relative rotation's
    // axis, 4 sin(theta / 4) / dt, and 0 when the orientation did not change.
    static void ComputePoseVelocities(const Vector3& p0, const t_quaternion& q0,
                                      const Vector3& p1, const t_quaternion& q1, double dt,
                                      double* linear, double* angular);

protected:
    // Defaults of every constructor.
    void Init();
    // The recording flag (and its room) from `App/save_solid_trajectory`.
    void ApplySaveTrajectorySetting();
    // Current pose and velocities of recorded frame f; false when it has none.
    bool PutRecordedFrame(int frame);
    // Replay test shared by the subclasses: recording on, more than one state, f below.
    bool HasRecordedFrame(int frame) const;
    // Recorded frame f, its time and frame taken; false when it has none.
    bool TakeRecordedFrame(int frame);
    // The pose the add commands give (each argument may be null), as the initial state.
    void TakeGivenPose(const double* position, const double* angles, const double* size);
    // The pose of a clipboard record, as the initial state.
    void TakeRecordPose(const t_shape_copy& record);
    // A pose taken from a live or recorded source: normalised orientation, velocities
    // over a positive step, time and frame stored, recorded when on. A pose with a
    // component that is not a finite number within the model bounds is refused
    // (false): only time and frame are stored.
    bool TakeSourcePose(double time, int frame, const double* position, const double* wxyz);
    // A reset starts from the pose the model holds: whatever drove the geometry during
    // a run (a script, a live input, a data file) set only its current pose, and the
    // initial pose, the one a save writes, changes only by an edit.
    void RestoreInitialPose();
    // Reset steps shared by the subclasses (everything but their GoToFrame), the
    // initial pose restored first.
    void ClearMotion();
    // The shape data of a clipboard record (kind, pose, size, inertia, centre, mesh).
    void TakeRecord(const t_shape_copy& record);
    // Mass, principal moments and shape kind of the source (a mesh reloaded).
    void TakeShapeOf(const TUserGeometry* source);

    wxString m_formula[6]; // px, py, pz, rx, ry, rz
    bool m_externallyDriven;

private:
    // The formulas' pose at the time and frame, from the pose given (angles without a
    // formula kept); true when any formula applied.
    bool FormulaPose(double time, int frame, Vector3& position, t_quaternion& orientation) const;
    void SetPositionFormula(int axis, const wxString& text);
    void SetRotationFormula(int axis, const wxString& text);
    bool AnyFormula() const;
    void ReadMesh(const XmlNode& node, int shape);
    void WriteMesh(XmlNode& node, bool snapshot);
};
