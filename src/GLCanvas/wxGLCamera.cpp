/*
 * Keeps an eye point, a look-at centre and a lens angle, and turns them into OpenGL projection and
 * model-view matrices. The moves change eye_ and centre_ directly, and many of them leave
 * direction_ behind, so the matrix loaders, Dolly and Pan recompute it before use. A view is drawn
 * by calling SetViewport, then ApplyProjection, then ApplyModelView; the unproject calls read
 * those matrices back from GL, so they need them loaded first. In orbital mode rotations move the
 * eye around a point, otherwise they turn rotation_, from which SyncRotation derives the
 * quaternion and the angles. Text and binary imports gather all values before ApplyImported stores
 * them.
 */
#include "GLCanvas/wxGLCamera.h"
#include "math/math_constants.h"

#include "math/num_text.h"

#include <wx/confbase.h>
#include <wx/datstrm.h>
#include <wx/tokenzr.h>
#include <wx/txtstrm.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <atomic>
#include <cmath>
#include <istream>
#include <locale>
#include <sstream>
#include <ostream>
#include <string>

namespace {
constexpr double kMaxLens = 179.0;
constexpr double kMinLens = 0.01;
// Also the bar for a far plane: ApplyImported, SetState and GetProjectionBox take one only when it
// lies beyond this value.
constexpr double kNearPlane = 0.1;          // perspective near plane (not znear)
constexpr double kResetZFar = 100.0;
// tan() of the half-angle turns negative past 90 degrees, which would mirror the
// frustum; the stored lens may go to 179, the frustum stops short of 90.
constexpr double kMaxFrustumHalfAngle = 89.0;
// With a half height of 3 the box reaches 60 in front of the look-at point and 60 behind it.
constexpr double kOrthoDepthFactor = 20.0;  // box depth in units of its half height
// Fraction of the viewing distance by which views along the up axis are tilted, so that direction
// x up does not vanish. At distance 5 the eye is shifted by 0.005.
constexpr double kStandardViewOffset = 0.001;
// Floor for two lengths that may come out as zero: the distance Pan scales with and the half
// height of the orthographic box.
constexpr double kMinPanDistance = 0.001;
constexpr float kUnprojectMouseDepth = 0.001f;
constexpr double kUnprojectPointDepth = 0.01;

// Shared by all cameras; atomic, so one thread may set it while another is stepping or panning.
std::atomic<double> g_moveDivisor{200.0};
constexpr double kDefaultLens = 45.0;

double Sign(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

// Tokens of one exported line read in the "C" number syntax.
bool ReadDoubles(const wxString& line, double* out, int n)
{
    // wxTOKEN_STRTOK skips empty tokens, so runs of blanks count as one separator, and the \r of a
    // CRLF line end is dropped.
    wxStringTokenizer tok(line, " \t\r\n", wxTOKEN_STRTOK);
    // Tokens after the first n are ignored. On failure out may already be partly filled, so
    // callers use it only after a true result.
    for (int i = 0; i < n; ++i)
    {
        if (!tok.HasMoreTokens())
            return false;
        const std::string text = tok.GetNextToken().utf8_string();
        if (!ReadDoubleCString(text.c_str(), &out[i]) || !std::isfinite(out[i]))
            return false;
    }
    return true;
}

// A flag is the low byte of the integer written.
bool FlagOf(double v) { return (static_cast<long long>(v) & 0xFF) != 0; }

// Shortest exact text of v in the "C" number syntax, whatever the process locale.
wxString Num(double v)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // Seventeen significant digits are enough for any double to read back as the same value; 0.1
    // is written as 0.10000000000000001.
    out.precision(17);
    out << v;
    return wxString::FromUTF8(out.str());
}

// r := (s x up) normalised, u := r x s; a view straight along up takes another axis.
void LookAtAxes(const t_vector3& direction, const t_vector3& up, t_vector3& s, t_vector3& r,
                t_vector3& u)
{
    // A zero direction, with the eye on the centre, is taken as looking along +y, the way the
    // Reset camera looks.
    s = direction.Normalized();
    if (s.Length() == 0)
        s = t_vector3(0, 1, 0);
    // For the Reset camera s is (0, 1, 0) and up is (0, 0, 1), which gives r = (1, 0, 0) and u =
    // (0, 0, 1): +x to the right and +z upwards on the screen.
    r = s.Cross(up).Normalized();
    // Looking straight down, s = (0, 0, -1) is parallel to up and the product is zero. Crossing
    // with y gives r = (1, 0, 0), and then u = (0, 1, 0).
    if (r.Length() == 0)
        r = s.Cross(t_vector3(0, 1, 0)).Normalized();
    // Reached only when s is parallel to y as well and up gave no axis either.
    if (r.Length() == 0)
        r = t_vector3(1, 0, 0);
    // Already of unit length, since r and s are perpendicular unit vectors.
    u = r.Cross(s);
}

} // namespace

double GetCameraMoveDivisor() { return g_moveDivisor.load(); }

void SetCameraMoveDivisor(double divisor)
{
    // A zero divisor would send every step move to infinity.
    if (divisor > 0 && std::isfinite(divisor))
        g_moveDivisor.store(divisor);
}

double GetCameraDefaultLens() { return kDefaultLens; }

// --- Construction ------------------------------------------------------------

wxGLCamera::wxGLCamera()
{
    Reset();
    SyncRotation();
}

wxGLCamera::wxGLCamera(const t_vector3& eye, const t_vector3& centre)
{
    // Reset has to come first, as it would overwrite the eye and centre passed in. The changed
    // flag stays down after construction.
    Reset();
    eye_ = eye;
    centre_ = centre;
    direction_ = centre_ - eye_;
    SyncRotation();
}

// Leaves previousEye_, savedEye_, savedCenter_ and savedDirection_ as they are; the saved eye is
// put out of use by eyeSaved_ alone. The up vector is set here and otherwise only by CopyFrom.
void wxGLCamera::Reset()
{
    eye_ = t_vector3(0, -5, 0);
    centre_ = t_vector3(0, 0, 0);
    direction_ = t_vector3(0, 5, 0);
    up_ = t_vector3(0, 0, 1);
    followOffset_ = t_vector3();
    lens_ = kDefaultLens;
    orbital_ = true;
    perspective_ = true;
    znear_ = -100.0;
    zfar_ = kResetZFar;
    cmin_ = -10.0;
    cmax_ = 10.0;
    span_ = 20.0;
    aspect_ = 1.0;
    travelStep_ = 1.0;
    pixelScale_ = 1.0;
    angleX_ = angleY_ = angleZ_ = 0;
    rotation_.SetIdentity();
    rotationQuat_.SetFromMatrix(rotation_);
    rotationQuat_.Normalize();
    showCamera_ = false;
    showField_ = false;
    spareInt_ = 0;
    tag_ = 0;
    changed_ = false;
    SetTarget(-1, -1, -1, -1, false);
    eyeSaved_ = false;
    name_.clear();
    spareFlag_ = false;
    recordingTrack_ = false;
    track_.Clear();
}

// Does more than its name says: it also restarts the travel history. With previousEye_ equal to
// eye_ a look-ahead move is measured from here, and with travelStep_ at 1 the next MoveEyeAlong
// goes forward along its vector.
void wxGLCamera::RefreshDirection()
{
    direction_ = centre_ - eye_;
    previousEye_ = eye_;
    travelStep_ = 1.0;
    MarkChanged();
}

// rotation_ is the master value; the quaternion and the three angles are derived from it, so this
// must run after the matrix is turned. Dividing by kDegToRad gives degrees, pi/2 becoming 90. It
// does not raise the changed flag.
void wxGLCamera::SyncRotation()
{
    rotationQuat_.SetFromMatrix(rotation_);
    rotationQuat_.Normalize();
    double a[3] = {0, 0, 0};
    rotation_.GetEulerAngles(a);
    angleX_ = static_cast<float>(a[0] / kDegToRad);
    angleY_ = static_cast<float>(a[1] / kDegToRad);
    angleZ_ = static_cast<float>(a[2] / kDegToRad);
}

// --- Eye and centre ----------------------------------------------------------

wxGLCamera* wxGLCamera::SetCenter(double x, double y, double z)
{
    centre_ = t_vector3(x, y, z);
    RefreshDirection();
    return this;
}

t_vector3 wxGLCamera::GetCenter() const { return centre_; }

void wxGLCamera::GetCenterFloat(float& x, float& y, float& z) const
{
    x = static_cast<float>(centre_[0]);
    y = static_cast<float>(centre_[1]);
    z = static_cast<float>(centre_[2]);
}

void wxGLCamera::GetCenterDouble(double& x, double& y, double& z) const { centre_.Get(x, y, z); }

wxGLCamera* wxGLCamera::SetEyeAndCenter(double ex, double ey, double ez, double cx, double cy,
                                        double cz)
{
    // Refreshes direction_ without RefreshDirection, so previousEye_ and travelStep_ survive the
    // call.
    centre_ = t_vector3(cx, cy, cz);
    eye_ = t_vector3(ex, ey, ez);
    direction_ = centre_ - eye_;
    MarkChanged();
    return this;
}

void wxGLCamera::GetEyeFloat(float& x, float& y, float& z) const
{
    x = static_cast<float>(eye_[0]);
    y = static_cast<float>(eye_[1]);
    z = static_cast<float>(eye_[2]);
}

void wxGLCamera::GetEyeDouble(double& x, double& y, double& z) const { eye_.Get(x, y, z); }

t_vector3 wxGLCamera::GetEye() const { return eye_; }

wxGLCamera* wxGLCamera::SetCenterVec(const t_vector3& v)
{
    // Unlike SetCenter with three numbers, this keeps the travel history.
    centre_ = v;
    direction_ = centre_ - eye_;
    MarkChanged();
    return this;
}

wxGLCamera* wxGLCamera::SetEye(double x, double y, double z)
{
    eye_ = t_vector3(x, y, z);
    RefreshDirection();
    return this;
}

wxGLCamera* wxGLCamera::SetEyeVec(const t_vector3& v)
{
    eye_ = v;
    RefreshDirection();
    return this;
}

// --- GL ----------------------------------------------------------------------

void wxGLCamera::SetViewport(int width, int height)
{
    // The aspect comes first because the pixel scale uses it. For 800 x 400 and limits of -10 to
    // 10 the aspect is 2 and the scale 5 * 20 / 800 * 2 = 0.25, in effect 5 * span / height.
    if (height != 0)
        aspect_ = double(width) / height;
    // A minimised view has width 0: keep the last pixel scale instead of an
    // infinite one that a later Pan would carry into eye and centre.
    if (width > 0)
        pixelScale_ = 5.0 * (cmax_ - cmin_) / width * aspect_;
    glViewport(0, 0, width, height);
}

void wxGLCamera::GetProjectionBox(double box[6]) const
{
    if (perspective_)
    {
        // The lens is the half angle, so the default 45 opens a field of 90 degrees. There tan is
        // 1 and t is 0.1, which at aspect 1 gives a near rectangle from -0.1 to 0.1. A lens of 120
        // is drawn like 89.
        const double half = std::min(lens_, kMaxFrustumHalfAngle) * kDegToRad;
        const double t = kNearPlane * std::tan(half);
        box[0] = -t * aspect_;
        box[1] = t * aspect_;
        box[2] = -t;
        box[3] = t;
        box[4] = kNearPlane;
        // glFrustum needs a far plane that differs from the near one; a stored zfar_ of 0.05 is
        // replaced by 100 for drawing, while the member keeps its value.
        box[5] = zfar_ > kNearPlane ? zfar_ : kResetZFar;
        return;
    }
    // glOrtho works in eye space, where the look-at point lies on the view axis
    // at its distance from the eye: centre the box there.
    const double dist = (centre_ - eye_).Length();
    // At distance 5 and lens 45 h is about 3.54, so the box depth runs from about -65.7 to 75.7. A
    // negative near value is legal for glOrtho and takes in geometry behind the eye.
    double h = dist * std::sin(lens_ * kDegToRad);
    // Written as a negation so that NaN is caught along with zero and negative heights; a box of
    // zero width or height would be refused by glOrtho.
    if (!(h > 0))
        h = kMinPanDistance;
    box[0] = -aspect_ * h;
    box[1] = aspect_ * h;
    box[2] = -h;
    box[3] = h;
    box[4] = dist - kOrthoDepthFactor * h;
    box[5] = dist + kOrthoDepthFactor * h;
}

// Without reset the matrix mode is not switched either: the caller must have made GL_PROJECTION
// current and loaded the matrix to be multiplied. Either way the call ends in GL_MODELVIEW mode.
void wxGLCamera::ApplyProjection(bool reset)
{
    direction_ = centre_ - eye_;
    if (reset)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
    }
    double b[6];
    GetProjectionBox(b);
    if (perspective_)
        glFrustum(b[0], b[1], b[2], b[3], b[4], b[5]);
    else
        glOrtho(b[0], b[1], b[2], b[3], b[4], b[5]);
    glMatrixMode(GL_MODELVIEW);
}

void wxGLCamera::ApplyModelView()
{
    direction_ = centre_ - eye_;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The derived u is handed to gluLookAt in place of up_, because gluLookAt cannot build its
    // axes from an up vector parallel to the line of sight.
    t_vector3 s, r, u;
    LookAtAxes(direction_, up_, s, r, u);
    // With eye and centre on the same point there is no line of sight, so the target becomes a
    // point one unit ahead along the fallback axis s.
    const t_vector3 target = direction_.Length() > 0 ? centre_ : eye_ + s;
    gluLookAt(eye_[0], eye_[1], eye_[2], target[0], target[1], target[2], u[0], u[1], u[2]);
    // Multiplied after the look-at, the rotation reaches the vertices first: the scene turns,
    // while the eye and centre stay where they are.
    if (!orbital_)
        glMultMatrixd(rotation_.GetData());
}

void wxGLCamera::UpdateProjection() { ApplyProjection(true); }

void wxGLCamera::UnprojectMouse(double x, double y, double& wx, double& wy, double& wz) const
{
    GLdouble model[16], proj[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Zeroed beforehand because gluUnProject writes no result when the matrices cannot be
    // inverted.
    wx = wy = wz = 0;
    // GL counts y from the bottom, so a mouse y of 100 in a viewport 400 high becomes 300. This
    // relies on the viewport starting at 0, 0, as SetViewport sets it.
    gluUnProject(x, viewport[3] - y, kUnprojectMouseDepth, model, proj, viewport, &wx, &wy, &wz);
}

int wxGLCamera::UnprojectPoint(double x, double y, double /*ignored*/, int& ox, int& oz) const
{
    GLdouble model[16], proj[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, viewport);
    double px = 0, py = 0, pz = 0;
    gluUnProject(x, y, kUnprojectPointDepth, model, proj, viewport, &px, &py, &pz);
    // The cast drops the fraction towards zero: -2.7 becomes -2, not -3.
    ox = static_cast<int>(px);
    oz = static_cast<int>(pz);
    return oz;
}

// --- Modes and limits --------------------------------------------------------

void wxGLCamera::SetPerspective(bool on) { perspective_ = on; }
bool wxGLCamera::IsPerspective() const { return perspective_; }
void wxGLCamera::SetOrbital(bool on) { orbital_ = on; }
bool wxGLCamera::IsOrbital() const { return orbital_; }

// Takes the four values as given, without checking their order, and does not raise the changed
// flag.
void wxGLCamera::SetLimits(double cmin, double cmax, double znear, double zfar)
{
    cmin_ = cmin;
    cmax_ = cmax;
    znear_ = znear;
    zfar_ = zfar;
    span_ = cmax_ - cmin_;
}

// Only ever widens the limits. From -10, 10, -100, 100 a call with -150 and 50 gives cmin -150 and
// cmax 50, and znear becomes -150 - 5 * 200 = -1150. zfar stays at 100, because 50 does not exceed
// it.
void wxGLCamera::ExtendLimits(double a, double b)
{
    if (a < cmin_)
        cmin_ = a;
    if (b > cmax_)
        cmax_ = b;
    if (a < znear_)
        znear_ = a - 5 * std::fabs(b - a);
    if (b > zfar_)
        zfar_ = b + 5 * std::fabs(b - a);
    span_ = cmax_ - cmin_;
    MarkChanged();
}

double wxGLCamera::GetDepthMin() const { return -zfar_; }
double wxGLCamera::GetDepthRange() const { return zfar_ - znear_; }

// --- Rotations -----------------------------------------------------------------

void wxGLCamera::OrbitAround(double a, double b, double px, double py, double pz)
{
    // Works on the offset from p to the eye in spherical form: the two angles change and the
    // radius is kept, so the eye stays on a sphere around p.
    const t_vector3 p(px, py, pz);
    t_vector3 r = eye_ - p;
    double radius = 0, polar = 0, azimuth = 0;
    r.ToSpherical(radius, polar, azimuth);
    // A step past zero is folded back to a positive angle: 0.1 with a step of -0.3 gives 0.2.
    polar = std::fabs(polar + b);
    azimuth += a;
    r.SetSpherical(radius, polar, azimuth);
    eye_ = p + r;
    // Aims at p, which is centre_ when the call comes through Orbit.
    direction_ = p - eye_;
    MarkChanged();
}

void wxGLCamera::Orbit(double a, double b) { OrbitAround(a, b, centre_[0], centre_[1], centre_[2]); }

void wxGLCamera::Rotate(double a, double b)
{
    // Turning the scene one way looks the same as moving the eye the other way, hence the minus
    // signs. The arguments also swap places: a drives the polar step and b the azimuth step, so
    // Rotate(0.2, 0) changes the polar angle by -0.2.
    if (orbital_)
        Orbit(-b, -a);
    else
    {
        // The order matters, since turns about X and Z do not commute.
        rotation_.RotateGlobalX(a);
        rotation_.RotateGlobalZ(b);
        SyncRotation();
    }
    // Needed for the free branch, as SyncRotation does not raise the flag.
    MarkChanged();
}

void wxGLCamera::RotateAxis(int axis, double angle)
{
    if (orbital_)
    {
        // An orbiting eye has just two angles, so axis 2 changes the azimuth while axes 0 and 1
        // both change the polar angle.
        if (axis == 2)
            Orbit(angle, 0);
        else
            Orbit(0, angle);
    }
    else
    {
        rotation_.RotateLocal(axis, angle);
        SyncRotation();
    }
    MarkChanged();
}

void wxGLCamera::ResetOrientation()
{
    angleX_ = angleY_ = angleZ_ = 0;
    rotation_.SetIdentity();
    rotationQuat_.SetFromMatrix(rotation_);
    rotationQuat_.Normalize();
    if (orbital_)
    {
        // The distance is taken from direction_ before the eye moves, so the view keeps its scale.
        // With d = 5 the eye goes to the centre plus (0.005, -5, 0.005), the -y side on which
        // Reset places it.
        const double d = direction_.Length();
        eye_ = centre_ + t_vector3(kStandardViewOffset * d, -d, kStandardViewOffset * d);
    }
    RefreshDirection();
    direction_ = centre_ - eye_;
    MarkChanged();
}

// --- Lens ----------------------------------------------------------------------

void wxGLCamera::ResetLens()
{
    lens_ = kDefaultLens;
    MarkChanged();
}

void wxGLCamera::IncreaseLens()
{
    // Stops at the limit instead of refusing the step: 178.5 goes to 179.
    lens_ = std::min(lens_ + 1.0, kMaxLens);
    MarkChanged();
}

void wxGLCamera::DecreaseLens()
{
    // From 0.5 the result is 0.01, not -0.5, so the lens never reaches zero here.
    lens_ = std::max(lens_ - 1.0, kMinLens);
    MarkChanged();
}

double wxGLCamera::GetLens() const { return lens_; }

void wxGLCamera::SetLens(double angle)
{
    // The comparison also refuses NaN. There is no upper bound at this point; GetProjectionBox
    // caps the angle for the frustum.
    if (angle > 0)
        lens_ = angle;
    MarkChanged();
}

// --- Standard views -------------------------------------------------------------

void wxGLCamera::ApplyStandardView(const t_vector3& orbitalEye, float ax, float ay, float az,
                                   int axis, double turn)
{
    // Orbital mode places the eye and leaves rotation_ alone. Free mode leaves the eye and turns
    // rotation_ by the given amount from its present state, with the angles set to the caller's
    // values instead of being read back from the matrix.
    if (orbital_)
        eye_ = orbitalEye;
    else
    {
        rotation_.RotateLocal(axis, turn);
        rotationQuat_.SetFromMatrix(rotation_);
        rotationQuat_.Normalize();
        angleX_ = ax;
        angleY_ = ay;
        angleZ_ = az;
    }
    RefreshDirection();
    direction_ = centre_ - eye_;
    MarkChanged();
}

void wxGLCamera::SetTopView()
{
    // For a centre at the origin and d = 5 the eye goes to (0, -0.005, 5). The small y shift keeps
    // the direction off the up axis, so LookAtAxes finds r = +x and a screen-up close to +y.
    const double d = direction_.Length();
    const t_vector3& c = centre_;
    ApplyStandardView(t_vector3(c[0], c[1] - kStandardViewOffset * d, c[2] + d), 90, 0, 0, 0,
                      kPi / 2);
}

void wxGLCamera::SetLeftView()
{
    // Views along x or y are square to the up axis, so they need no offset.
    const double d = direction_.Length();
    const t_vector3& c = centre_;
    ApplyStandardView(t_vector3(c[0] - d, c[1], c[2]), 0, 0, 180, 2, kPi);
}

void wxGLCamera::SetRightView()
{
    const double d = direction_.Length();
    const t_vector3& c = centre_;
    ApplyStandardView(t_vector3(c[0] + d, c[1], c[2]), 0, 0, -180, 2, kPi);
}

void wxGLCamera::SetBackView()
{
    // The eye goes to the -y side of the centre, the same side as after Reset; SetFrontView takes
    // +y.
    const double d = direction_.Length();
    const t_vector3& c = centre_;
    ApplyStandardView(t_vector3(c[0], c[1] - d, c[2]), 0, 0, 90, 2, kPi / 2);
}

void wxGLCamera::SetFrontView()
{
    const double d = direction_.Length();
    const t_vector3& c = centre_;
    ApplyStandardView(t_vector3(c[0], c[1] + d, c[2]), 0, 0, -90, 2, kPi / 2);
}

void wxGLCamera::SetBottomView()
{
    // The y shift is the same as in the top view, but seen from below the screen-up comes out
    // close to -y.
    const double d = direction_.Length();
    const t_vector3& c = centre_;
    ApplyStandardView(t_vector3(c[0], c[1] - kStandardViewOffset * d, c[2] - d), 90, 0, 0, 0,
                      kPi / 2);
}

// --- Steps and travel -----------------------------------------------------------

// One move step along a world axis, backwards or forwards; the centre with the eye or not.
void wxGLCamera::StepAlong(int axis, bool forward, bool moveCenter)
{
    // With limits of -10 to 10 and the divisor at 200 a step is 0.1, so it grows with the limits,
    // not with the distance to the centre.
    const double step = (cmax_ - cmin_) / GetCameraMoveDivisor();
    eye_[axis] += forward ? step : -step;
    // When the centre stays behind, the step also changes the line of sight. direction_ is not
    // refreshed here.
    if (moveCenter)
        centre_[axis] += forward ? step : -step;
    MarkChanged();
}

void wxGLCamera::StepXMinus(bool moveCenter) { StepAlong(0, false, moveCenter); }
void wxGLCamera::StepXPlus(bool moveCenter) { StepAlong(0, true, moveCenter); }
void wxGLCamera::StepZPlus() { StepAlong(2, true, true); }
void wxGLCamera::StepZMinus(bool moveCenter) { StepAlong(2, false, moveCenter); }
void wxGLCamera::StepYPlus(bool moveCenter) { StepAlong(1, true, moveCenter); }
void wxGLCamera::StepYMinus(bool moveCenter) { StepAlong(1, false, moveCenter); }

void wxGLCamera::Dolly(double f)
{
    // Recomputed because steps and translations move the eye or centre without refreshing it.
    direction_ = centre_ - eye_;
    // The step is a fraction of the distance: 0.5 halves it, 1 puts the eye on the centre and -1
    // doubles it.
    eye_ += direction_ * f;
    MarkChanged();
}

void wxGLCamera::TranslateEyeVec(const t_vector3& v)
{
    eye_ += v;
    MarkChanged();
}

void wxGLCamera::TranslateEye(double dx, double dy, double dz) { TranslateEyeVec(t_vector3(dx, dy, dz)); }

void wxGLCamera::MoveEyeTo(double x, double y, double z, bool lookAhead)
{
    eye_ = t_vector3(x, y, z);
    if (lookAhead)
    {
        // A repeated position gives no heading, so the old centre is kept.
        if (eye_ != previousEye_)
        {
            // The centre is placed ahead along the last move, stretched by the width of the
            // limits: a move of 0.1 along x with a width of 20 puts it 2 ahead of the eye.
            direction_ = (eye_ - previousEye_) * (cmax_ - cmin_);
            centre_ = eye_ + direction_;
        }
        previousEye_ = eye_;
    }
    else
        RefreshDirection();
    MarkChanged();
}

void wxGLCamera::MoveEyeAlong(t_vector3& v, double distance)
{
    v = v.Normalized();
    // The sign comes from the distance of the previous call, so it must be read before travelStep_
    // is overwritten below. After a call with -2, a call with 3 moves the eye by -3 along v, and
    // the one after that goes forward again.
    v = v * (Sign(travelStep_) * distance);
    previousEye_ = eye_;
    travelStep_ = distance;
    eye_ += v;
    MarkChanged();
}

// Used in two phases: a call with store notes the offset from centre to eye, and later calls carry
// the eye along at that offset. Stored with the eye at (0, -5, 0) and the centre at the origin, a
// centre of (2, 0, 0) puts the eye at (2, -5, 0).
void wxGLCamera::FollowCenter(double x, double y, double z, bool store)
{
    centre_ = t_vector3(x, y, z);
    if (store)
        followOffset_ = eye_ - centre_;
    else
        eye_ = centre_ + followOffset_;
    MarkChanged();
}

void wxGLCamera::Pan(double dx, double dy)
{
    direction_ = centre_ - eye_;
    // The shift grows with the distance, so far views pan faster; the floor keeps panning possible
    // when the eye sits on the centre.
    const double g = std::max(direction_.Length(), kMinPanDistance);
    t_vector3 s, r, u;
    LookAtAxes(direction_, up_, s, r, u);
    // 0.25 at the default lens, and proportionally less for a narrower one.
    const double k = 0.25 * lens_ / kDefaultLens;
    double a = dx / GetCameraMoveDivisor() * k;
    if (a != 0)
    {
        // With dx = 200, divisor 200, default lens, pixel scale 1 and g = 5, a is 0.25 and then
        // 0.25 * 5 / 2 = 0.625. Eye and centre shift together, so the line of sight is kept. They
        // go against r, so the scene slides along +r for a positive dx.
        a = a * pixelScale_ * g / 2;
        eye_ -= r * a;
        centre_ -= r * a;
    }
    double b = dy / GetCameraMoveDivisor() * k;
    if (b != 0)
    {
        b = b * pixelScale_ * g / 2;
        eye_ += u * b;
        centre_ += u * b;
    }
    RefreshDirection();
}

void wxGLCamera::SetCenterOnly(double x, double y, double z)
{
    // direction_ and the travel history are left alone, unlike in SetCenter.
    centre_ = t_vector3(x, y, z);
    MarkChanged();
}

void wxGLCamera::TranslateCenter(double dx, double dy, double dz)
{
    centre_ += t_vector3(dx, dy, dz);
    MarkChanged();
}

// --- Export and import -----------------------------------------------------------

wxString wxGLCamera::ExportText() const
{
    wxString s;
    // ImportLines picks the lines by position, so their order and the order within them must
    // change in both places. The free rotation and the up vector are not part of the text.
    s << Num(eye_[0]) << ' ' << Num(eye_[1]) << ' ' << Num(eye_[2]) << '\n';
    s << Num(centre_[0]) << ' ' << Num(centre_[1]) << ' ' << Num(centre_[2]) << '\n';
    s << (perspective_ ? 1 : 0) << ' ' << Num(lens_) << '\n';
    s << Num(cmin_) << ' ' << Num(cmax_) << ' ' << Num(znear_) << ' ' << Num(zfar_) << '\n';
    s << (orbital_ ? 1 : 0) << '\n';
    s << (showCamera_ ? 1 : 0) << ' ' << (showField_ ? 1 : 0) << '\n';
    return s;
}

std::wostream& wxGLCamera::WriteStream(std::wostream& out) const
{
    out << ExportText().ToStdWstring();
    return out;
}

void wxGLCamera::WriteText(wxTextOutputStream& out) const { out.WriteString(ExportText()); }

void wxGLCamera::ApplyImported(const t_vector3& eye, const t_vector3& centre, bool perspective,
                               double lens, const double limits[4], bool orbital, bool showCam,
                               bool showField)
{
    // Shared last step of the text and binary imports. Lens and zfar are checked here; the other
    // values are stored as they come.
    eye_ = eye;
    centre_ = centre;
    perspective_ = perspective;
    if (lens > 0)
        lens_ = lens;
    cmin_ = limits[0];
    cmax_ = limits[1];
    znear_ = limits[2];
    // zfar is taken as written, so an export and an import give the same camera.
    if (limits[3] > kNearPlane)
        zfar_ = limits[3];
    span_ = cmax_ - cmin_;
    orbital_ = orbital;
    showCamera_ = showCam;
    showField_ = showField;
    // rotation_ is not imported; the angles and the quaternion are derived from it afresh.
    SyncRotation();
    direction_ = centre_ - eye_;
    MarkChanged();
}

void wxGLCamera::ImportLines(const wxString lines[6])
{
    double e[3], c[3], pl[2], lim[4], orb[1], show[2];
    // The locals start from the present values, so whatever a line fails to supply is written back
    // unchanged.
    t_vector3 eye = eye_, centre = centre_;
    bool perspective = perspective_, orbital = orbital_;
    bool showCam = showCamera_, showField = showField_;
    double lens = lens_;
    double limits[4] = {cmin_, cmax_, znear_, zfar_};
    if (ReadDoubles(lines[0], e, 3))
        eye = t_vector3(e);
    if (ReadDoubles(lines[1], c, 3))
        centre = t_vector3(c);
    // A line counts as a whole: "1 abc" keeps both the projection mode and the lens.
    if (ReadDoubles(lines[2], pl, 2))
    {
        perspective = FlagOf(pl[0]);
        lens = pl[1];
    }
    if (ReadDoubles(lines[3], lim, 4))
        for (int i = 0; i < 4; ++i)
            limits[i] = lim[i];
    if (ReadDoubles(lines[4], orb, 1))
        orbital = FlagOf(orb[0]);
    if (ReadDoubles(lines[5], show, 2))
    {
        showCam = FlagOf(show[0]);
        showField = FlagOf(show[1]);
    }
    ApplyImported(eye, centre, perspective, lens, limits, orbital, showCam, showField);
}

void wxGLCamera::ReadStream(std::wistream& in)
{
    wxString lines[6];
    // When the input ends early the remaining strings stay empty; ReadDoubles finds no token in
    // them, and ImportLines keeps those values.
    for (wxString& line : lines)
    {
        std::wstring w;
        if (!std::getline(in, w))
            break;
        line = wxString(w);
    }
    ImportLines(lines);
}

void wxGLCamera::ReadText(wxTextInputStream& in)
{
    wxString lines[6];
    for (wxString& line : lines)
    {
        if (in.GetInputStream().Eof())
            break;
        line = in.ReadLine();
    }
    ImportLines(lines);
}

bool wxGLCamera::WriteData(wxDataOutputStream* out) const
{
    if (!out || !out->IsOk())
        return false;
    // Eleven doubles and four flag bytes, without header or version mark. ReadData must read them
    // in the same order and with the same types.
    for (int i = 0; i < 3; ++i)
        out->WriteDouble(eye_[i]);
    for (int i = 0; i < 3; ++i)
        out->WriteDouble(centre_[i]);
    out->Write8(perspective_ ? 1 : 0);
    out->WriteDouble(lens_);
    out->WriteDouble(cmin_);
    out->WriteDouble(cmax_);
    out->WriteDouble(znear_);
    out->WriteDouble(zfar_);
    out->Write8(orbital_ ? 1 : 0);
    out->Write8(showCamera_ ? 1 : 0);
    out->Write8(showField_ ? 1 : 0);
    return out->IsOk();
}

bool wxGLCamera::ReadData(wxDataInputStream* in)
{
    if (!in || !in->IsOk())
        return false;
    // Everything goes into locals first, so that a stream failing halfway has not touched the
    // camera.
    double e[3], c[3];
    for (double& v : e)
        v = in->ReadDouble();
    for (double& v : c)
        v = in->ReadDouble();
    const bool perspective = in->Read8() != 0;
    const double lens = in->ReadDouble();
    double limits[4];
    for (double& v : limits)
        v = in->ReadDouble();
    const bool orbital = in->Read8() != 0;
    const bool showCam = in->Read8() != 0;
    const bool showField = in->Read8() != 0;
    // A short stream leaves the camera as it was.
    if (!in->IsOk())
        return false;
    // One NaN or infinite coordinate refuses the whole record.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(e[i]) || !std::isfinite(c[i]))
            return false;
    ApplyImported(t_vector3(e), t_vector3(c), perspective, lens, limits, orbital, showCam,
                  showField);
    return true;
}

void wxGLCamera::SaveSettings(wxConfigBase* config, const wxString& prefix) const
{
    if (!config)
        return;
    for (int i = 0; i < 3; ++i)
    {
        // Numbers are stored as text from Num, so no digits are lost and the decimal sign does not
        // depend on the locale. The limits are not among the settings.
        config->Write(wxString::Format("%s/Eye_%d", prefix, i), Num(eye_[i]));
        config->Write(wxString::Format("%s/Center_%d", prefix, i), Num(centre_[i]));
    }
    config->Write(prefix + "/Lens", Num(lens_));
    config->Write(prefix + "/Perspective", perspective_);
    config->Write(prefix + "/Orbital", orbital_);
    config->Write(prefix + "/ShowCam", showCamera_);
    config->Write(prefix + "/ShowField", showField_);
}

void wxGLCamera::LoadSettings(wxConfigBase* config, const wxString& prefix)
{
    if (!config)
        return;
    // Falls back to the present value for a missing key or a number that is not finite, so each
    // setting stands on its own.
    auto readDouble = [&](const wxString& key, double current) {
        wxString text;
        if (!config->Read(key, &text))
            return current;
        const double v = StringToDouble(text, current);
        return std::isfinite(v) ? v : current;
    };
    for (int i = 0; i < 3; ++i)
    {
        eye_[i] = readDouble(wxString::Format("%s/Eye_%d", prefix, i), eye_[i]);
        centre_[i] = readDouble(wxString::Format("%s/Center_%d", prefix, i), centre_[i]);
    }
    // Goes through SetLens so that a stored lens of 0 or less is ignored.
    SetLens(readDouble(prefix + "/Lens", lens_));
    config->Read(prefix + "/Perspective", &perspective_, perspective_);
    config->Read(prefix + "/Orbital", &orbital_, orbital_);
    config->Read(prefix + "/ShowCam", &showCamera_, showCamera_);
    config->Read(prefix + "/ShowField", &showField_, showField_);
    // The loop wrote eye_ and centre_ directly, so the direction and the changed flag are brought
    // up to date here.
    RefreshDirection();
}

// --- State of twelve values --------------------------------------------------------

bool wxGLCamera::GetState(double* v, int count) const
{
    // A longer array is accepted; entries past the twelfth are not written.
    if (!v || count < kCameraStateCount)
        return false;
    v[0] = eye_[0];
    v[1] = eye_[1];
    v[2] = eye_[2];
    v[3] = centre_[0];
    v[4] = centre_[1];
    v[5] = centre_[2];
    v[6] = lens_;
    v[7] = cmin_;
    v[8] = cmax_;
    v[9] = znear_;
    v[10] = zfar_;
    v[11] = perspective_ ? 1.0 : 0.0;
    return true;
}

bool wxGLCamera::SetState(const double* v, int count)
{
    if (!v || count < kCameraStateCount)
        return false;
    // The index order must match GetState. The orbital mode and the free rotation are not part of
    // this state.
    eye_ = t_vector3(v[0], v[1], v[2]);
    centre_ = t_vector3(v[3], v[4], v[5]);
    lens_ = v[6];
    cmin_ = v[7];
    cmax_ = v[8];
    znear_ = v[9];
    // The far plane stored with the state is used; one that cannot be a far plane
    // (not beyond the near plane, not finite) falls back to the reset value.
    zfar_ = (std::isfinite(v[10]) && v[10] > kNearPlane) ? v[10] : kResetZFar;
    perspective_ = v[11] != 0;  // a NaN counts as set
    RefreshDirection();
    direction_ = centre_ - eye_;
    MarkChanged();
    return true;
}

// --- Misc --------------------------------------------------------------------------

int wxGLCamera::GetTag() const { return tag_; }
void wxGLCamera::SetTag(int tag) { tag_ = tag; }

wxString wxGLCamera::GetStatusText() const
{
    // L is the distance from eye to centre; the Reset camera shows 5.000.
    return wxString::Format("E : %.3f  %.3f  %.3f - C : %.3f  %.3f  %.3f  L : %.3f", eye_[0],
                            eye_[1], eye_[2], centre_[0], centre_[1], centre_[2],
                            (centre_ - eye_).Length());
}

bool wxGLCamera::IsChanged() const { return changed_; }
void wxGLCamera::SetChanged(bool changed) { changed_ = changed; }

void wxGLCamera::CopyFrom(const wxGLCamera* o)
{
    // Reset runs first, so a null source gives a reset camera, and what is not copied below, such
    // as tag, target, track and the changed flag, has its reset value. The source must be another
    // camera, as its own values would be gone by now. savedEye_ is copied but eyeSaved_ is not, so
    // RestoreEye has nothing to restore until SaveEye is called.
    Reset();
    if (o)
    {
        eye_ = o->eye_;
        centre_ = o->centre_;
        up_ = o->up_;
        direction_ = o->direction_;
        lens_ = o->lens_;
        previousEye_ = o->previousEye_;
        savedEye_ = o->savedEye_;
        followOffset_ = o->followOffset_;
        orbital_ = o->orbital_;
        perspective_ = o->perspective_;
        znear_ = o->znear_;
        zfar_ = o->zfar_;
        cmin_ = o->cmin_;
        cmax_ = o->cmax_;
        span_ = o->span_;
        aspect_ = o->aspect_;
        travelStep_ = o->travelStep_;
        pixelScale_ = o->pixelScale_;
        angleX_ = o->angleX_;
        angleY_ = o->angleY_;
        angleZ_ = o->angleZ_;
        rotation_ = o->rotation_;
        rotationQuat_ = o->rotationQuat_;
        showCamera_ = o->showCamera_;
        showField_ = o->showField_;
        spareInt_ = o->spareInt_;
        spareFlag_ = o->spareFlag_;
        name_ = o->name_;
    }
    SyncRotation();
}

void wxGLCamera::SetSpareFlag(bool on) { spareFlag_ = on; }
bool wxGLCamera::GetSpareFlag() const { return spareFlag_; }
wxString wxGLCamera::GetName() const { return name_; }

void wxGLCamera::GetAngles(float& x, float& y, float& z) const
{
    x = angleX_;
    y = angleY_;
    z = angleZ_;
}

// --- Target and saved eye -------------------------------------------------------------

void wxGLCamera::SetTarget(int kind, int ownerId, int frameId, int listIndex, bool locked)
{
    target_.kind = kind;
    target_.ownerId = ownerId;
    target_.frameId = frameId;
    target_.listIndex = listIndex;
    target_.locked = locked;
    // The pointer belonged to the former ids, so it is dropped and has to be resolved again.
    target_.followed = nullptr;
}

void wxGLCamera::GetTarget(int& kind, int& ownerId, int& frameId, int& listIndex,
                           bool& locked) const
{
    kind = target_.kind;
    ownerId = target_.ownerId;
    frameId = target_.frameId;
    listIndex = target_.listIndex;
    locked = target_.locked;
}

bool wxGLCamera::IsTarget(int kind, int ownerId, int frameId) const
{
    // Negative ids are refused first; otherwise a query of -1, -1, -1 would match a camera without
    // a target.
    return kind >= 0 && ownerId >= 0 && frameId >= 0 && kind == target_.kind &&
           ownerId == target_.ownerId && frameId == target_.frameId;
}

void wxGLCamera::ToggleSavedEye()
{
    // Restoring does not lower eyeSaved_, so further toggles return to the same eye until
    // ClearSavedEye or Reset.
    if (eyeSaved_)
        RestoreEye();
    else
        SaveEye();
    MarkChanged();
}

void wxGLCamera::SaveCenter() { savedCenter_ = centre_; }

wxGLCamera* wxGLCamera::RestoreEye()
{
    if (!eyeSaved_)
        return nullptr;
    // Without look-ahead the centre stays, and the travel history restarts at the restored eye.
    MoveEyeTo(savedEye_[0], savedEye_[1], savedEye_[2], false);
    return this;
}

void wxGLCamera::ClearSavedEye() { eyeSaved_ = false; }

void wxGLCamera::SaveEye()
{
    savedEye_ = eye_;
    previousEye_ = eye_;
    eyeSaved_ = true;
    // For a locked target the offset from centre to eye is stored too, so later FollowCenter calls
    // without store keep the eye at this offset.
    if (target_.kind >= 0 && target_.locked)
        FollowCenter(centre_[0], centre_[1], centre_[2], true);
    MarkChanged();
}

// Computed from the points themselves, because direction_ may lag behind them.
void wxGLCamera::SaveDirection() { savedDirection_ = centre_ - eye_; }
t_vector3 wxGLCamera::GetSavedDirection() const { return savedDirection_; }
void wxGLCamera::GetSavedDirectionDouble(double& x, double& y, double& z) const
{
    savedDirection_.Get(x, y, z);
}

// --- Track ------------------------------------------------------------------------------

void wxGLCamera::ClearTrack() { track_.Clear(); }

void wxGLCamera::RecordTrack(double time)
{
    // Samples are dropped silently when not recording. Append takes the centre before the eye, and
    // PlayTrack reads them back in that order.
    if (recordingTrack_)
        track_.Append(time, centre_[0], centre_[1], centre_[2], eye_[0], eye_[1], eye_[2]);
}

void wxGLCamera::AppendTrackSample(double time, const t_vector3& centre, const t_vector3& eye)
{
    if (recordingTrack_)
        track_.Append(time, centre[0], centre[1], centre[2], eye[0], eye[1], eye[2]);
}

bool wxGLCamera::ReservedTrackQueryA() const { return false; }
bool wxGLCamera::ReservedTrackQueryB() const { return false; }

bool wxGLCamera::PlayTrack(double time, bool setEye, bool setCenter)
{
    double c[3], e[3];
    // Without a sample for this time the camera and its changed flag stay as they were.
    if (!track_.GetSample(time, c, e))
        return false;
    if (setEye)
        eye_ = t_vector3(e);
    if (setCenter)
        centre_ = t_vector3(c);
    // Taken after both optional writes, so it also fits when just one of the two points is played.
    direction_ = centre_ - eye_;
    MarkChanged();
    return true;
}

// PlayTrack sets the position for one time per call and keeps no playing state, so the answer is
// constant.
bool wxGLCamera::IsPlayingTrack() const { return false; }
bool wxGLCamera::IsRecordingTrack() const { return recordingTrack_; }
// Switching recording off keeps the samples taken so far; ClearTrack removes them.
void wxGLCamera::SetRecordingTrack(bool on) { recordingTrack_ = on; }
