// wxGLCamera: the viewpoint of one OpenGL view (the program's own class, not a
// toolkit one). It keeps eye, centre (look-at point), up vector and lens angle,
// loads the GL projection and model-view matrices, and offers the moves of the
// mouse, the view menu, the property pages and camera following. It also holds
// the frame to follow (CameraTarget) and records the camera track.
//
// Invariants: direction is centre - eye after every setter that refreshes it;
// the changed flag rises with every move and falls only through SetChanged(false)
// or Reset. Only the GL-facing operations (viewport, projection, model-view,
// unproject) touch GL; everything else is plain arithmetic.
#pragma once

#include "GLCanvas/camera_track.h"
#include "math/t_matrix4.h"
#include "math/t_quaternion.h"
#include "math/t_vector3.h"

#include <wx/string.h>

#include <iosfwd>

class TCoord;
class wxConfigBase;
class wxDataInputStream;
class wxDataOutputStream;
class wxTextInputStream;
class wxTextOutputStream;

// The frame a camera follows (kind -1 none, 0 a frame of a kinematic geometry,
// 1 a frame of a solid).
struct CameraTarget
{
    int kind = -1;
    int ownerId = -1;
    int frameId = -1;
    bool locked = false;
    int listIndex = -1;          // entry of the property page's target list, -1 none
    TCoord* followed = nullptr;  // not owned; filled when the view resolves the target
};

// Process-wide values of every camera. The divisor scales step moves and Pan
// (200 at start; values of 0 or less are refused).
double GetCameraMoveDivisor();
void SetCameraMoveDivisor(double divisor);
// 45 degrees: Reset and ResetLens take it, Pan scales by lens / default lens.
double GetCameraDefaultLens();

// Number of doubles of GetState / SetState.
constexpr int kCameraStateCount = 12;

class wxGLCamera
{
public:
    wxGLCamera();
    wxGLCamera(const t_vector3& eye, const t_vector3& centre);
    // Destroyed only through its own type (it has no base class).
    ~wxGLCamera() = default;

    virtual wxGLCamera* SetCenter(double x, double y, double z);
    virtual t_vector3 GetCenter() const;
    virtual void GetCenterFloat(float& x, float& y, float& z) const;
    virtual void GetCenterDouble(double& x, double& y, double& z) const;
    virtual wxGLCamera* SetEyeAndCenter(double ex, double ey, double ez, double cx, double cy,
                                        double cz);
    virtual void GetEyeFloat(float& x, float& y, float& z) const;
    virtual void GetEyeDouble(double& x, double& y, double& z) const;
    virtual t_vector3 GetEye() const;
    virtual wxGLCamera* SetCenterVec(const t_vector3& v);
    virtual wxGLCamera* SetEye(double x, double y, double z);
    virtual wxGLCamera* SetEyeVec(const t_vector3& v);
    // Aspect and pixel scale from the size (a zero size keeps them), GL viewport.
    virtual void SetViewport(int width, int height);
    // Loads the projection; with reset the projection matrix is first set to the
    // identity, otherwise the frustum or box multiplies the current matrix.
    virtual void ApplyProjection(bool reset);
    virtual void SetPerspective(bool on);
    virtual bool IsPerspective() const;
    virtual void SetOrbital(bool on);
    virtual bool IsOrbital() const;
    // Loads the look-at from eye to centre (times the free rotation when not orbital).
    virtual void ApplyModelView();
    virtual void SetLimits(double cmin, double cmax, double znear, double zfar);
    virtual void ExtendLimits(double a, double b);
    virtual void OrbitAround(double azimuthStep, double polarStep, double px, double py, double pz);
    virtual void Orbit(double azimuthStep, double polarStep);
    virtual void Rotate(double a, double b);
    virtual void RotateAxis(int axis, double angle);
    virtual void ResetOrientation();
    virtual void ResetLens();
    virtual void IncreaseLens();  // at most 179
    virtual void DecreaseLens();  // at least 0.01
    virtual double GetLens() const;
    // Taken only when above 0; marks changed in every case.
    virtual void SetLens(double angle);
    virtual void SetTopView();
    virtual void SetLeftView();
    virtual void SetRightView();
    virtual void SetBackView();
    virtual void SetFrontView();
    virtual void SetBottomView();
    virtual void StepXMinus(bool moveCenter);
    virtual void StepXPlus(bool moveCenter);
    virtual void StepZPlus();  // the centre always follows
    virtual void StepZMinus(bool moveCenter);
    virtual void StepYPlus(bool moveCenter);
    virtual void StepYMinus(bool moveCenter);
    virtual void Dolly(double factor);
    virtual void TranslateEyeVec(const t_vector3& v);
    virtual void TranslateEye(double dx, double dy, double dz);
    virtual void MoveEyeTo(double x, double y, double z, bool lookAhead);
    // v is normalised and scaled in place (the caller sees the applied move).
    virtual void MoveEyeAlong(t_vector3& v, double distance);
    virtual void FollowCenter(double x, double y, double z, bool store);
    virtual void Pan(double dx, double dy);
    virtual void SetCenterOnly(double x, double y, double z);
    virtual void TranslateCenter(double dx, double dy, double dz);

    // Six lines of blank-separated values: eye; centre; perspective and lens;
    // cmin cmax znear zfar; orbital; show camera and show field. The imports read
    // the same; a line that does not read keeps the present values.
    virtual std::wostream& WriteStream(std::wostream& out) const;
    virtual void WriteText(wxTextOutputStream& out) const;
    virtual void ReadStream(std::wistream& in);
    virtual void ReadText(wxTextInputStream& in);
    // Binary form; false (nothing changed on import) for a missing or failing stream.
    virtual bool WriteData(wxDataOutputStream* out) const;
    virtual bool ReadData(wxDataInputStream* in);
    // Settings store keys under `prefix` ("/Camera" e.g. gives "/Camera/Eye_0").
    virtual void SaveSettings(wxConfigBase* config, const wxString& prefix) const;
    virtual void LoadSettings(wxConfigBase* config, const wxString& prefix);

    virtual double GetDepthMin() const;    // -zfar
    virtual double GetDepthRange() const;  // zfar - znear
    virtual int GetTag() const;
    virtual void SetTag(int tag);
    virtual void Reset();
    virtual wxString GetStatusText() const;
    // World point under the window point (y from the top), at depth 0.001.
    virtual void UnprojectMouse(double x, double y, double& wx, double& wy, double& wz) const;
    // Unprojects (x, y) at depth 0.01 without flipping y; returns x and z truncated
    // (z also as the result).
    virtual int UnprojectPoint(double x, double y, double ignored, int& ox, int& oz) const;
    virtual bool IsChanged() const;
    virtual void SetChanged(bool changed);
    // Eye x y z, centre x y z, lens, cmin, cmax, znear, zfar, perspective (1 or 0).
    virtual bool SetState(const double* values, int count);
    virtual bool GetState(double* values, int count) const;
    virtual void UpdateProjection();
    virtual void CopyFrom(const wxGLCamera* other);
    virtual void SetSpareFlag(bool on);
    virtual bool GetSpareFlag() const;
    virtual wxString GetName() const;
    virtual void SetTarget(int kind, int ownerId, int frameId, int listIndex, bool locked);
    virtual void GetTarget(int& kind, int& ownerId, int& frameId, int& listIndex,
                           bool& locked) const;
    virtual bool IsTarget(int kind, int ownerId, int frameId) const;
    virtual void ToggleSavedEye();
    virtual void SaveCenter();
    virtual wxGLCamera* RestoreEye();
    virtual void ClearSavedEye();
    virtual void SaveEye();
    virtual void SaveDirection();
    virtual t_vector3 GetSavedDirection() const;
    virtual void GetSavedDirectionDouble(double& x, double& y, double& z) const;
    virtual void ClearTrack();
    virtual void RecordTrack(double time);
    // A sample taken elsewhere (the simulation thread's camera following) and handed
    // over; kept, like RecordTrack, only while recording.
    void AppendTrackSample(double time, const t_vector3& centre, const t_vector3& eye);
    virtual bool ReservedTrackQueryA() const;
    virtual bool ReservedTrackQueryB() const;
    virtual bool PlayTrack(double time, bool setEye, bool setCenter);
    virtual bool IsPlayingTrack() const;
    virtual bool IsRecordingTrack() const;
    virtual void SetRecordingTrack(bool on);

    CameraTarget& GetTargetRecord() { return target_; }
    const CameraTarget& GetTargetRecord() const { return target_; }

    // Plain accessors of values the operations above keep.
    t_vector3 GetDirection() const { return direction_; }
    t_vector3 GetUp() const { return up_; }
    t_vector3 GetPreviousEye() const { return previousEye_; }
    t_vector3 GetSavedEye() const { return savedEye_; }
    t_vector3 GetSavedCenter() const { return savedCenter_; }
    t_vector3 GetFollowOffset() const { return followOffset_; }
    bool IsEyeSaved() const { return eyeSaved_; }
    double GetZNear() const { return znear_; }
    double GetZFar() const { return zfar_; }
    double GetCMin() const { return cmin_; }
    double GetCMax() const { return cmax_; }
    double GetSpan() const { return span_; }
    double GetAspect() const { return aspect_; }
    double GetPixelScale() const { return pixelScale_; }
    double GetTravelStep() const { return travelStep_; }
    void GetAngles(float& x, float& y, float& z) const;
    const t_matrix4& GetRotation() const { return rotation_; }
    bool GetShowCamera() const { return showCamera_; }
    void SetShowCamera(bool on) { showCamera_ = on; }
    bool GetShowField() const { return showField_; }
    void SetShowField(bool on) { showField_ = on; }
    const CameraTrack& GetTrack() const { return track_; }

    // The box that ApplyProjection loads: left, right, bottom, top, near, far
    // (perspective: a frustum; orthographic: a box centred on the look-at point).
    void GetProjectionBox(double box[6]) const;

private:
    void RefreshDirection();
    void SyncRotation();
    void MarkChanged() { changed_ = true; }
    void StepAlong(int axis, bool forward, bool moveCenter);
    // Eye placed for a standard view in orbital mode, or the free rotation turned.
    void ApplyStandardView(const t_vector3& orbitalEye, float ax, float ay, float az, int axis,
                           double turn);
    wxString ExportText() const;
    void ImportLines(const wxString lines[6]);
    void ApplyImported(const t_vector3& eye, const t_vector3& centre, bool perspective,
                       double lens, const double limits[4], bool orbital, bool showCam,
                       bool showField);

    t_vector3 eye_;
    t_vector3 centre_;
    t_vector3 direction_;
    t_vector3 up_;
    t_vector3 previousEye_;
    t_vector3 followOffset_;
    t_vector3 savedEye_;
    t_vector3 savedCenter_;
    t_vector3 savedDirection_;
    double lens_ = 45.0;
    bool orbital_ = true;
    bool perspective_ = true;
    double znear_ = -100.0;
    double zfar_ = 100.0;
    double cmin_ = -10.0;
    double cmax_ = 10.0;
    double span_ = 20.0;
    double aspect_ = 1.0;
    double travelStep_ = 1.0;
    double pixelScale_ = 1.0;
    float angleX_ = 0, angleY_ = 0, angleZ_ = 0;
    t_matrix4 rotation_;
    t_quaternion rotationQuat_;
    bool showCamera_ = false;
    bool showField_ = false;
    int spareInt_ = 0;
    int tag_ = 0;
    bool changed_ = false;
    CameraTarget target_;
    bool eyeSaved_ = false;
    wxString name_;
    bool spareFlag_ = false;
    bool recordingTrack_ = false;
    CameraTrack track_;
};
