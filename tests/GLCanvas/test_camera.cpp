// The camera's arithmetic: reset figures, lens limits, standard views, moves,
// the twelve-value state and the export / import forms. No GL is needed.
#include "GLCanvas/wxGLCamera.h"

#include <gtest/gtest.h>

#include <wx/datstrm.h>
#include <wx/memconf.h>
#include <wx/mstream.h>
#include <wx/sstream.h>
#include <wx/txtstrm.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <sstream>

namespace {

// Each component is compared on its own with an absolute tolerance, so a failure names the
// component that is off.
void ExpectVec(const t_vector3& v, double x, double y, double z, double tol = 1e-9)
{
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
}

// A camera away from every reset value, so a round trip shows each field.
wxGLCamera MakeOddCamera()
{
    wxGLCamera cam;
    cam.SetEye(1.25, -7.5, 3.125);
    cam.SetCenter(0.5, 0.25, -1.75);
    cam.SetLens(33.3);
    cam.SetPerspective(false);
    cam.SetOrbital(false);
    // The last argument is the far plane. 250 differs from the reset value of 100, which lets the
    // state test tell a stored plane from a fallback.
    cam.SetLimits(-12.5, 17.25, -40, 250);
    cam.SetShowCamera(true);
    return cam;
}

// Compares only what the export forms carry; target, tag and track are left out, which is why the
// copy test can use it too. The direction of b is checked against centre minus eye of a, so a
// reader that sets both points but leaves an old direction behind fails.
void ExpectSameExported(const wxGLCamera& a, const wxGLCamera& b)
{
    ExpectVec(b.GetEye(), a.GetEye()[0], a.GetEye()[1], a.GetEye()[2]);
    ExpectVec(b.GetCenter(), a.GetCenter()[0], a.GetCenter()[1], a.GetCenter()[2]);
    // This comparison allows only a few units in the last place, so a text form has to write
    // enough digits for 33.3 to come back.
    EXPECT_DOUBLE_EQ(b.GetLens(), a.GetLens());
    EXPECT_EQ(b.IsPerspective(), a.IsPerspective());
    EXPECT_EQ(b.IsOrbital(), a.IsOrbital());
    EXPECT_DOUBLE_EQ(b.GetCMin(), a.GetCMin());
    EXPECT_DOUBLE_EQ(b.GetCMax(), a.GetCMax());
    EXPECT_DOUBLE_EQ(b.GetZNear(), a.GetZNear());
    EXPECT_DOUBLE_EQ(b.GetZFar(), a.GetZFar());
    EXPECT_EQ(b.GetShowCamera(), a.GetShowCamera());
    EXPECT_EQ(b.GetShowField(), a.GetShowField());
    ExpectVec(b.GetDirection(), a.GetCenter()[0] - a.GetEye()[0], a.GetCenter()[1] - a.GetEye()[1],
              a.GetCenter()[2] - a.GetEye()[2]);
}

} // namespace

TEST(CameraReset, HasTheDocumentedFigures)
{
    wxGLCamera cam = MakeOddCamera();
    // MakeOddCamera sets neither target nor tag. Without values here the checks for -1 and 0 below
    // would pass even if Reset left both alone.
    cam.SetTarget(1, 2, 3, 4, true);
    cam.SetTag(9);
    cam.Reset();
    ExpectVec(cam.GetEye(), 0, -5, 0);
    ExpectVec(cam.GetCenter(), 0, 0, 0);
    ExpectVec(cam.GetDirection(), 0, 5, 0);
    ExpectVec(cam.GetUp(), 0, 0, 1);
    EXPECT_DOUBLE_EQ(cam.GetLens(), 45);
    EXPECT_DOUBLE_EQ(cam.GetZFar(), 100);
    EXPECT_DOUBLE_EQ(cam.GetZNear(), -100);
    EXPECT_DOUBLE_EQ(cam.GetSpan(), 20);
    EXPECT_TRUE(cam.IsPerspective());
    EXPECT_TRUE(cam.IsOrbital());
    // Reset has to end with the flag down, although it has just rewritten the whole view.
    EXPECT_FALSE(cam.IsChanged());
    EXPECT_EQ(cam.GetTag(), 0);
    EXPECT_EQ(cam.GetTargetRecord().kind, -1);
    EXPECT_FALSE(cam.GetTargetRecord().locked);
    EXPECT_DOUBLE_EQ(cam.GetDepthMin(), -100);
    // The range is far minus near: 100 - (-100) = 200.
    EXPECT_DOUBLE_EQ(cam.GetDepthRange(), 200);
}

TEST(CameraLens, ClampsAndRefusesNonPositiveAngles)
{
    // The steps are one degree, held between 0.01 and 179: from 178.5 an increase would give 179.5
    // and stops at 179, and from 1.005 a decrease would give 0.005 and stops at 0.01. Setting 0 or
    // -3 leaves a lens of 45, while 11 is taken as given.
    struct Case
    {
        double start;
        int op;  // 0 increase, 1 decrease, 2 set
        double arg;
        double expected;
    } cases[] = {
        {178.5, 0, 0, 179}, {179, 0, 0, 179},   {44, 0, 0, 45},    {0.5, 1, 0, 0.01},
        {1.005, 1, 0, 0.01}, {45, 1, 0, 44},    {45, 2, 0, 45},    {45, 2, -3, 45},
        {45, 2, 11, 11},
    };
    for (const Case& c : cases)
    {
        wxGLCamera cam;
        cam.SetLens(c.start);
        // The flag is lowered after the start value is set, so the check below sees only the call
        // under test.
        cam.SetChanged(false);
        if (c.op == 0)
            cam.IncreaseLens();
        else if (c.op == 1)
            cam.DecreaseLens();
        else
            cam.SetLens(c.arg);
        EXPECT_NEAR(cam.GetLens(), c.expected, 1e-12) << "start " << c.start << " op " << c.op;
        EXPECT_TRUE(cam.IsChanged()) << "every lens call marks the camera changed";
    }
    wxGLCamera cam;
    cam.SetLens(20);
    cam.ResetLens();
    EXPECT_DOUBLE_EQ(cam.GetLens(), 45);
}

TEST(CameraViews, OrbitalStandardViewsKeepTheDistance)
{
    struct Case
    {
        void (wxGLCamera::*view)();
        // The expected eye, for a camera that starts 5 away from a centre at the origin. The
        // -0.005 in the top and bottom views is a thousandth of that distance and keeps the line
        // of sight from running exactly along z, the up direction.
        double x, y, z;
    } cases[] = {
        {&wxGLCamera::SetTopView, 0, -0.005, 5},  {&wxGLCamera::SetBottomView, 0, -0.005, -5},
        {&wxGLCamera::SetLeftView, -5, 0, 0},     {&wxGLCamera::SetRightView, 5, 0, 0},
        {&wxGLCamera::SetBackView, 0, -5, 0},     {&wxGLCamera::SetFrontView, 0, 5, 0},
    };
    for (const Case& c : cases)
    {
        wxGLCamera cam;
        (cam.*c.view)();
        ExpectVec(cam.GetEye(), c.x, c.y, c.z);
        ExpectVec(cam.GetDirection(), -c.x, -c.y, -c.z);
        // The previous eye goes along with the eye, so a change of view leaves no travel between
        // the two.
        ExpectVec(cam.GetPreviousEye(), c.x, c.y, c.z);
        EXPECT_TRUE(cam.IsChanged());
    }
    // Around a centre that is not the origin the offsets are taken from the centre.
    wxGLCamera cam;
    cam.SetCenter(1, 2, 3);
    // The eye is 10 away from the centre, so the left view puts it at x = 1 - 10 = -9 and takes y
    // and z from the centre.
    cam.SetEye(1, 2, 13);
    cam.SetLeftView();
    ExpectVec(cam.GetEye(), -9, 2, 3);
}

TEST(CameraViews, FreeRotationViewsKeepTheEyeAndTurnTheRotation)
{
    wxGLCamera cam;
    // With orbital off a standard view changes the rotation angles instead of the eye, which stays
    // at (0, -5, 0).
    cam.SetOrbital(false);
    cam.SetTopView();
    ExpectVec(cam.GetEye(), 0, -5, 0);
    float ax, ay, az;
    cam.GetAngles(ax, ay, az);
    EXPECT_FLOAT_EQ(ax, 90);
    EXPECT_FLOAT_EQ(az, 0);
    // +90 degrees about its own X axis: Y goes to Z.
    const t_vector3 y = cam.GetRotation().GetAxisY();
    // A tolerance is needed because the cosine of 90 degrees does not come out as exactly 0 in
    // floating point.
    ExpectVec(y, 0, 0, 1, 1e-12);
    cam.SetFrontView();
    cam.GetAngles(ax, ay, az);
    EXPECT_FLOAT_EQ(az, -90);
}

TEST(CameraMoves, OrbitKeepsTheRadiusAndFoldsThePolarAngle)
{
    wxGLCamera cam;
    // The eye starts at (0, -5, 0), so a positive quarter turn takes it to (5, 0, 0).
    cam.Orbit(kPi / 2, 0);  // a quarter turn of azimuth about +z
    ExpectVec(cam.GetEye(), 5, 0, 0, 1e-9);
    EXPECT_NEAR(cam.GetEye().Length(), 5, 1e-12);
    // A polar step past the pole folds back instead of going negative.
    wxGLCamera top;
    // The polar angle here is about 0.001 / 5 = 0.0002, so the step of -0.5 below runs well past
    // the pole.
    top.SetEye(0, -1e-3, 5);
    const double radius = top.GetEye().Length();
    top.Orbit(0, -0.5);
    double r, polar, az;
    top.GetEye().ToSpherical(r, polar, az);
    EXPECT_NEAR(r, radius, 1e-12);
    EXPECT_GT(polar, 0);
}

TEST(CameraMoves, PanWithTheEyeOnTheCentreUsesTheMinimumDistance)
{
    wxGLCamera cam;
    cam.SetEyeAndCenter(0, 0, 0, 0, 0, 0);
    // a = 200 / 200 * 0.25 (lens 45) * pixel scale 1 * 0.001 / 2
    cam.Pan(200, 0);
    // The 0.001 takes the place of the real distance, which is 0, so the pan still moves the eye
    // and the centre by 0.000125.
    EXPECT_NEAR(cam.GetEye()[0], -0.000125, 1e-15);
    EXPECT_NEAR(cam.GetCenter()[0], -0.000125, 1e-15);
    // Eye and centre coincide, so the view direction has no length to divide by; a NaN from that
    // would show here.
    EXPECT_TRUE(std::isfinite(cam.GetEye()[1]));
}

TEST(CameraMoves, PanMovesEyeAndCentreTogetherAcrossTheView)
{
    wxGLCamera cam;  // looking along +y with +z up: screen right is +x
    cam.Pan(200, 0);
    EXPECT_LT(cam.GetEye()[0], 0);
    // Back to the reset view, so that the second pan is measured without the first.
    cam.Reset();
    cam.Pan(0, 200);
    EXPECT_GT(cam.GetEye()[2], 0);
    // An unchanged direction shows that the eye and the centre moved by the same amount.
    ExpectVec(cam.GetDirection(), 0, 5, 0, 1e-12);
}

TEST(CameraMoves, StepsTravelAndFollowing)
{
    wxGLCamera cam;
    // A step is the span of 20 divided by 200, which is 0.1.
    const double step = 20.0 / 200.0;
    // Passing false leaves the centre where it is; the StepZPlus call below has no argument and
    // takes the centre along to (0, 0, 0.1).
    cam.StepXPlus(false);
    ExpectVec(cam.GetEye(), step, -5, 0);
    ExpectVec(cam.GetCenter(), 0, 0, 0);
    cam.StepZPlus();
    ExpectVec(cam.GetCenter(), 0, 0, step);

    // Look-ahead puts the centre ahead along the travel, scaled by the span.
    wxGLCamera t;
    t.SetEye(0, -5, 0);  // previous eye := eye
    t.MoveEyeTo(0, -4, 0, true);
    // The eye travelled +1 in y; times the span of 20 and added to the new eye at -4, this puts
    // the centre at y = 16.
    ExpectVec(t.GetCenter(), 0, -4 + 1 * 20, 0);
    ExpectVec(t.GetPreviousEye(), 0, -4, 0);

    // MoveEyeAlong hands the applied move back and keeps the travel sign.
    wxGLCamera m;
    t_vector3 v(0, 0, 2);
    // The length of the vector does not count: (0, 0, 2) with -0.5 gives a move of -0.5, not -1.
    // The vector is overwritten with that move, so the second call gets a new one.
    m.MoveEyeAlong(v, -0.5);
    ExpectVec(v, 0, 0, -0.5);
    ExpectVec(m.GetEye(), 0, -5, -0.5);
    t_vector3 w(0, 0, 1);
    m.MoveEyeAlong(w, 0.5);  // previous step was negative: this one reverses
    ExpectVec(w, 0, 0, -0.5);

    wxGLCamera f;
    // With true the offset is stored as eye minus the given centre: (0, -5, 0) - (1, 1, 1) = (-1,
    // -6, -1). With false the stored offset is added to the new centre: (2, 3, 4) + (-1, -6, -1) =
    // (1, -3, 3).
    f.FollowCenter(1, 1, 1, true);
    ExpectVec(f.GetFollowOffset(), -1, -6, -1);
    f.FollowCenter(2, 3, 4, false);
    ExpectVec(f.GetEye(), 1, -3, 3);
}

TEST(CameraMoves, SavedEyeRestoresAndLockedTargetStoresTheOffset)
{
    wxGLCamera cam;
    cam.SetTarget(1, 0, 0, 2, true);
    cam.SetCenter(1, 0, 0);
    // The target is locked, so saving the eye also stores eye minus centre: (0, -5, 0) - (1, 0, 0)
    // = (-1, -5, 0).
    cam.ToggleSavedEye();
    EXPECT_TRUE(cam.IsEyeSaved());
    ExpectVec(cam.GetFollowOffset(), -1, -5, 0);
    cam.SetEye(9, 9, 9);
    // With an eye already saved the toggle goes the other way and puts (0, -5, 0) back over (9, 9,
    // 9).
    cam.ToggleSavedEye();
    ExpectVec(cam.GetEye(), 0, -5, 0);
    cam.ClearSavedEye();
    // Once the saved eye is cleared the result is null, so a caller has to test it before use.
    EXPECT_EQ(cam.RestoreEye(), nullptr);
}

TEST(CameraTarget, MatchesOnlyValidEqualIds)
{
    wxGLCamera cam;
    // The fourth value, the list, takes no part in the match: IsTarget is given only kind, owner
    // and frame.
    cam.SetTarget(0, 3, 0, 5, false);
    EXPECT_TRUE(cam.IsTarget(0, 3, 0));
    EXPECT_FALSE(cam.IsTarget(1, 3, 0));
    EXPECT_FALSE(cam.IsTarget(0, 3, 1));
    // Ids of -1 mean no target. They must not match even when equal, or a camera without a target
    // would claim to have one.
    cam.SetTarget(-1, -1, -1, -1, false);
    EXPECT_FALSE(cam.IsTarget(-1, -1, -1));
    int kind, owner, frame, list;
    bool locked;
    cam.SetTarget(1, 2, 3, 4, true);
    cam.GetTarget(kind, owner, frame, list, locked);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(owner, 2);
    EXPECT_EQ(frame, 3);
    EXPECT_EQ(list, 4);
    EXPECT_TRUE(locked);
}

TEST(CameraProjection, OrthographicBoxIsCentredOnTheLookAtPointInEyeSpace)
{
    // Far from the world origin: the box must not move with the world coordinates.
    wxGLCamera cam;
    cam.SetEyeAndCenter(40, -5, 30, 40, 0, 30);
    cam.SetPerspective(false);
    cam.SetLens(30);
    double b[6];
    cam.GetProjectionBox(b);
    // Half the width and half the height are both 5 * 0.5 = 2.5, where 5 is the distance from eye
    // to centre. The world coordinates 40 and 30 must not show up in the box.
    const double h = 5 * 0.5;
    EXPECT_NEAR(b[0], -h, 1e-12);
    EXPECT_NEAR(b[1], h, 1e-12);
    EXPECT_NEAR(b[2], -h, 1e-12);
    EXPECT_NEAR(b[3], h, 1e-12);
    // The look-at point (5 in front of the eye) lies inside the depth range.
    EXPECT_LT(b[4], 5);
    EXPECT_GT(b[5], 5);
    // Near and far lie equally far on both sides of the look-at point.
    EXPECT_NEAR((b[4] + b[5]) / 2, 5, 1e-12);
}

TEST(CameraProjection, PerspectiveFrustumUsesTheLensAsHalfAngle)
{
    wxGLCamera cam;
    double b[6];
    cam.GetProjectionBox(b);
    // The top edge is the near distance times the tangent, 0.1 * 1. The near distance is not the
    // camera's own reset value of -100, since a perspective frustum needs a positive one.
    EXPECT_NEAR(b[3], 0.1, 1e-12);  // tan 45 = 1
    EXPECT_NEAR(b[4], 0.1, 1e-12);
    EXPECT_NEAR(b[5], 100, 1e-12);
    // Past 90 degrees tan() turns negative: the frustum must stay upright.
    cam.SetLens(120);
    cam.GetProjectionBox(b);
    // Only the signs are tested, which leaves open at what angle the lens is held for the
    // projection.
    EXPECT_GT(b[3], 0);
    EXPECT_LT(b[2], 0);
}

TEST(CameraState, TwelveValuesRoundTripAndShortArraysAreRefused)
{
    wxGLCamera src = MakeOddCamera();
    double v[kCameraStateCount];
    ASSERT_TRUE(src.GetState(v, kCameraStateCount));
    EXPECT_FALSE(src.GetState(v, 11));
    EXPECT_FALSE(src.GetState(nullptr, 12));
    // Index 10 holds the far plane and index 11 the perspective flag, 0 here because MakeOddCamera
    // turns perspective off.
    EXPECT_DOUBLE_EQ(v[10], 250);
    EXPECT_DOUBLE_EQ(v[11], 0);

    wxGLCamera dst;
    EXPECT_FALSE(dst.SetState(v, 11));
    // A refused array must leave no trace: the changed flag stays down and the eye stays at its
    // reset place.
    EXPECT_FALSE(dst.IsChanged());
    ExpectVec(dst.GetEye(), 0, -5, 0);
    ASSERT_TRUE(dst.SetState(v, kCameraStateCount));
    ExpectVec(dst.GetEye(), 1.25, -7.5, 3.125);
    ExpectVec(dst.GetCenter(), 0.5, 0.25, -1.75);
    EXPECT_DOUBLE_EQ(dst.GetLens(), 33.3);
    EXPECT_DOUBLE_EQ(dst.GetZFar(), 250) << "the stored far plane is used";
    EXPECT_FALSE(dst.IsPerspective());
    EXPECT_TRUE(dst.IsChanged());
}

TEST(CameraState, UnusableFarPlaneAndNaNFlagFallBack)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double farValues[] = {0, -5, nan, std::numeric_limits<double>::infinity()};
    for (double zfar : farValues)
    {
        // The order is eye, centre, lens, the two limits, near plane, far plane and perspective
        // flag; only the far plane differs from one round to the next.
        double v[kCameraStateCount] = {0, -3, 1, 0, 0, 0, 40, -10, 10, -50, zfar, nan};
        wxGLCamera cam;
        // An unusable far plane does not refuse the array; the call succeeds and 100 is used in
        // its place.
        ASSERT_TRUE(cam.SetState(v, kCameraStateCount));
        EXPECT_DOUBLE_EQ(cam.GetZFar(), 100) << zfar;
        EXPECT_TRUE(cam.IsPerspective()) << "a NaN flag counts as set";
    }
}

TEST(CameraExport, TextStreamsRoundTripWithoutChangingTheFarPlane)
{
    const wxGLCamera src = MakeOddCamera();

    wxString text;
    {
        // Both streams are destroyed at the end of this block, before the text is read, so nothing
        // they might still hold is missing from it.
        wxStringOutputStream out(&text);
        wxTextOutputStream tout(out);
        src.WriteText(tout);
    }
    EXPECT_EQ(text.Freq('\n'), 6u);
    wxStringInputStream in(text);
    wxTextInputStream tin(in);
    wxGLCamera viaText;
    viaText.ReadText(tin);
    ExpectSameExported(src, viaText);

    std::wstringstream ws;
    src.WriteStream(ws);
    wxGLCamera viaWide;
    viaWide.ReadStream(ws);
    ExpectSameExported(src, viaWide);
}

TEST(CameraExport, NumbersUseAPointWhateverTheLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because the next setlocale call may overwrite the storage the pointer
    // refers to.
    const std::string saved = old ? old : "C";
    // A setlocale call that fails changes nothing, so the test can be skipped here without
    // restoring the locale.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    const wxGLCamera src = MakeOddCamera();
    std::wstringstream ws;
    src.WriteStream(ws);
    const std::wstring text = ws.str();
    wxGLCamera back;
    back.ReadStream(ws);
    // The old locale is back before the first check, so a failure cannot leave the comma locale to
    // the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text.find(L','), std::wstring::npos);
    ExpectSameExported(src, back);
}

TEST(CameraExport, MalformedLinesKeepThePresentValues)
{
    // The lines are taken one by one. The first sets the eye, the second is not numeric and leaves
    // the centre alone, and the third gives the lens 30 as its second value. The fourth has a NaN,
    // so its -1 and 1 are not used either. The second value of the last line turns the field
    // display on.
    std::wstringstream ws(L"1 2 3\nfoo bar baz\n1 30\n-1 1 -2 nan\n1\n0 1\n");
    wxGLCamera cam;
    cam.ReadStream(ws);
    ExpectVec(cam.GetEye(), 1, 2, 3);
    ExpectVec(cam.GetCenter(), 0, 0, 0);
    EXPECT_DOUBLE_EQ(cam.GetLens(), 30);
    EXPECT_DOUBLE_EQ(cam.GetCMin(), -10) << "a line with a NaN is refused whole";
    EXPECT_DOUBLE_EQ(cam.GetZFar(), 100);
    EXPECT_TRUE(cam.GetShowField());
}

TEST(CameraExport, DataStreamRoundTripAndShortStreamIsRefused)
{
    const wxGLCamera src = MakeOddCamera();
    wxMemoryOutputStream mem;
    wxDataOutputStream out(mem);
    ASSERT_TRUE(src.WriteData(&out));
    EXPECT_FALSE(src.WriteData(nullptr));

    const size_t size = mem.GetSize();
    // The memory streams below read this buffer in place, so it has to outlive them.
    std::vector<char> bytes(size);
    mem.CopyTo(bytes.data(), size);
    {
        wxMemoryInputStream in(bytes.data(), size);
        wxDataInputStream din(in);
        wxGLCamera back;
        ASSERT_TRUE(back.ReadData(&din));
        ExpectSameExported(src, back);
    }
    {
        // Five bytes are missing at the end. The values that did arrive must not be applied, so
        // the eye and the changed flag are still those of a new camera.
        wxMemoryInputStream in(bytes.data(), size - 5);
        wxDataInputStream din(in);
        wxGLCamera back;
        EXPECT_FALSE(back.ReadData(&din));
        ExpectVec(back.GetEye(), 0, -5, 0);
        EXPECT_FALSE(back.IsChanged());
    }
    wxGLCamera none;
    EXPECT_FALSE(none.ReadData(nullptr));
}

TEST(CameraSettings, StoreRoundTrip)
{
    wxMemoryConfig config;
    const wxGLCamera src = MakeOddCamera();
    src.SaveSettings(&config, "/Camera");
    // Checks the key's name itself: a renamed key would still pass the round trip below but would
    // miss settings saved earlier.
    EXPECT_TRUE(config.HasEntry("/Camera/Eye_0"));
    wxGLCamera back;
    back.LoadSettings(&config, "/Camera");
    ExpectVec(back.GetEye(), 1.25, -7.5, 3.125);
    ExpectVec(back.GetCenter(), 0.5, 0.25, -1.75);
    EXPECT_DOUBLE_EQ(back.GetLens(), 33.3);
    EXPECT_FALSE(back.IsPerspective());
    EXPECT_TRUE(back.GetShowCamera());
    // Missing keys keep what the camera has.
    wxMemoryConfig empty;
    wxGLCamera kept;
    kept.LoadSettings(&empty, "/Camera");
    ExpectVec(kept.GetEye(), 0, -5, 0);
}

TEST(CameraCopy, CopiesTheViewButNotTargetTagOrTrack)
{
    wxGLCamera src = MakeOddCamera();
    src.SetTarget(1, 2, 3, 4, true);
    src.SetTag(7);
    src.SetSpareFlag(true);
    src.SetRecordingTrack(true);
    // One sample is recorded so that the source track is not empty; otherwise the count of 0 in
    // the copy would prove nothing.
    src.RecordTrack(0.0);
    wxGLCamera dst;
    dst.CopyFrom(&src);
    ExpectSameExported(src, dst);
    EXPECT_TRUE(dst.GetSpareFlag());
    EXPECT_EQ(dst.GetTag(), 0);
    EXPECT_EQ(dst.GetTargetRecord().kind, -1);
    EXPECT_FALSE(dst.IsRecordingTrack());
    EXPECT_EQ(dst.GetTrack().GetCount(), 0u);
    // A null source is not ignored: the eye goes from (1.25, -7.5, 3.125) back to the reset place.
    dst.CopyFrom(nullptr);
    ExpectVec(dst.GetEye(), 0, -5, 0);
}

TEST(CameraTrack, AppendsIncreasingTimesAndFindsSamples)
{
    CameraTrack track;
    // An empty track reports -1, a time before 0, so a first sample at 0.0 still counts as later.
    EXPECT_DOUBLE_EQ(track.GetLastTime(), -1);
    EXPECT_TRUE(track.Append(0.0, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(track.Append(0.0, 1, 1, 1, 1, 1, 1)) << "equal time is dropped";
    EXPECT_TRUE(track.Append(0.1, 1, 0, 0, 1, 0, 0));
    EXPECT_TRUE(track.Append(0.2, 2, 0, 0, 2, 0, 0));
    EXPECT_EQ(track.GetCount(), 3u);
    // 0.15 lies between samples 1 and 2 and gives the lower index. The times 5 and -1 lie outside
    // the track and give its last and first sample.
    EXPECT_EQ(track.FindIndex(0.15), 1u);
    EXPECT_EQ(track.FindIndex(5), 2u);
    EXPECT_EQ(track.FindIndex(-1), 0u);

    // A track not starting at 0: the uniform guess must stay inside the samples.
    CameraTrack late;
    late.Append(10.0, 0, 0, 0, 0, 0, 0);
    late.Append(10.1, 0, 0, 0, 0, 0, 0);
    late.Append(10.2, 0, 0, 0, 0, 0, 0);
    // With samples 0.1 apart, a guess counted from time 0 would be near index 101, far past the
    // last one, 2.
    EXPECT_LE(late.FindIndex(10.15), 2u);
    late.SetUniform(false);
    EXPECT_EQ(late.FindIndex(10.15), 0u);

    track.Clear();
    EXPECT_EQ(track.GetCount(), 0u);
}

TEST(CameraTrack, PlayNeedsTwoSamplesAndSetsOnlyWhatIsAsked)
{
    wxGLCamera cam;
    cam.SetRecordingTrack(true);
    cam.RecordTrack(0.0);
    // The track holds a single sample here, which is too few to play.
    EXPECT_FALSE(cam.PlayTrack(0.0, true, true));
    cam.SetEye(1, -4, 0);
    cam.RecordTrack(0.1);
    // The eye is moved away first, so the position found after playing can only come from the
    // track.
    cam.SetEye(7, 7, 7);
    ASSERT_TRUE(cam.PlayTrack(0.1, true, false));
    // Only the eye was asked for. The direction is worked out again from it: (0, 0, 0) - (1, -4,
    // 0) = (-1, 4, 0).
    ExpectVec(cam.GetEye(), 1, -4, 0);
    ExpectVec(cam.GetDirection(), -1, 4, 0);
    cam.SetRecordingTrack(false);
    // With recording off the call adds nothing, although 0.2 is later than the last sample.
    cam.RecordTrack(0.2);
    EXPECT_EQ(cam.GetTrack().GetCount(), 2u);
}
