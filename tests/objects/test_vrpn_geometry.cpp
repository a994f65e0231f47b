// The VRPN-driven geometry: which reports it accepts, how it turns them into a pose, its
// reset pose and GEO keys, and the kinematics tracker opened and closed by the geometry
// list as VRPN geometries come and go, fed by a loopback VRPN server.
#include "objects/dvVrpnGeometry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "GLCanvas/dvVisibleGeometry.h"
#include "dvAppSettings.h"
#include "math/math_constants.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvVrpnTracker.h"
#include "objects_fixture.h"
#include "platform/vrpn_test_server.h"

namespace
{
const double kIdentityXyzw[4] = {0, 0, 0, 1};

void Position(const TGeometry& g, double* p) { g.GetPositionArray(p); }
} // namespace

TEST(VrpnGeometry, TakesOnlyItsSensorScaledByTheDivider)
{
    TVrpnGeometry a, b;
    b.SetSensorId(1);
    a.SetPosDivider(1000);
    a.SetPosDivider(0); // refused
    EXPECT_EQ(a.GetPosDivider(), 1000);

    const double far[3] = {1500, 0, -250};
    a.OnTrackerReport(1, far, kIdentityXyzw, 0.0);
    b.OnTrackerReport(1, far, kIdentityXyzw, 0.0);
    EXPECT_FALSE(a.HasNewReport());
    EXPECT_TRUE(b.HasNewReport());
    a.OnTrackerReport(0, far, kIdentityXyzw, 0.0);
    a.Step(0.01, 1);
    double p[3];
    Position(a, p);
    EXPECT_DOUBLE_EQ(p[0], 1.5);
    EXPECT_DOUBLE_EQ(p[2], -0.25);
    EXPECT_FALSE(a.HasNewReport());
}

TEST(VrpnGeometry, QuaternionArrivesAsXyzw)
{
    TVrpnGeometry g;
    const double p[3] = {0, 0, 0};
    const double turn[4] = {0, 0, 0.7071068, 0.7071068}; // 90 degrees about Z
    g.OnTrackerReport(0, p, turn, 0.0);
    g.Step(0.01, 1);
    double a[3];
    g.GetRotation(a[0], a[1], a[2]);
    EXPECT_NEAR(a[2], kHalfPi, 1e-6);
}

// A stamp orders the reports of one step; it never holds a later step's report back.
TEST(VrpnGeometry, TheNewestReportAppliesWhateverItsStamp)
{
    TVrpnGeometry g;
    g.Step(0.0, 0);
    g.Step(0.01, 1);
    g.Step(0.02, 2); // stepping has begun before the first report
    struct Case
    {
        const char* what;
        std::vector<double> stamps; // reports of one step, in arrival order, x = stamp index + 1
        double x;                   // where the geometry stands after the step
    };
    const Case cases[] = {
        {"a first report stamped 0", {0.0}, 1},
        {"a stamp far in the future", {1e6}, 1},
        {"after that, a stamp of the tracker's own clock", {0.05}, 1},
        {"two in one step: the later stamp wins", {0.07, 0.06}, 1},
        {"two in one step, in order", {0.08, 0.09}, 2},
        {"two with one stamp: the last to arrive", {0.1, 0.1}, 2},
    };
    int frame = 3;
    for (const Case& c : cases)
    {
        for (size_t k = 0; k < c.stamps.size(); ++k)
        {
            const double at[3] = {static_cast<double>(k + 1) + frame, 0, 0};
            g.OnTrackerReport(0, at, kIdentityXyzw, c.stamps[k]);
        }
        g.Step(frame * 0.01, frame);
        double p[3];
        Position(g, p);
        EXPECT_EQ(p[0], c.x + frame) << c.what;
        ++frame;
    }
}

TEST(VrpnGeometry, UnchangedReportGivesZeroVelocities)
{
    TVrpnGeometry g;
    const double p[3] = {1, 0, 0};
    g.OnTrackerReport(0, p, kIdentityXyzw, 0.0);
    g.Step(0.01, 1);
    double v[3];
    g.GetLinearVelocityArray(v);
    EXPECT_NEAR(v[0], 100.0, 1e-9);
    g.Step(0.02, 2); // no new report: the same pose again
    g.GetLinearVelocityArray(v);
    EXPECT_EQ(v[0], 0.0);
}

TEST(VrpnGeometry, NodeKeysAndResetPose)
{
    XmlNode node = XmlNode::CreateRoot("GEO");
    node.AddAttribute("GEO_TYPE", "4");
    node.AddAttribute("PX", "3");
    node.AddAttribute("q[0]", "0");
    node.AddAttribute("q[3]", "1");
    TVrpnGeometry g(node);
    EXPECT_EQ(g.GetGeoType(), GEO_TYPE_VRPN);
    EXPECT_EQ(g.GetPosDivider(), 1.0);
    EXPECT_EQ(g.GetSensorId(), 0);
    EXPECT_EQ(g.GetTypeName(), "vrpn Geo");
    double p[3];
    Position(g, p); // no report yet: the pose the model holds
    EXPECT_EQ(p[0], 3.0);
    double q[4];
    g.GetQuaternionWXYZ(q); // the node's half turn about Z
    EXPECT_EQ(q[3], 1.0);

    g.SetSensorId(3);
    g.SetPosDivider(10);
    XmlNode out = XmlNode::CreateRoot("GEO");
    ASSERT_TRUE(g.ToFile(out, false));
    EXPECT_EQ(out.GetAttribute("SENSOR_ID"), "3");
    EXPECT_EQ(out.GetAttribute("POS_DIVIDER"), "10");
    EXPECT_EQ(out.GetAttribute("PX"), "3");
    TVrpnGeometry r(out);
    EXPECT_EQ(r.GetSensorId(), 3);
    EXPECT_EQ(r.GetPosDivider(), 10.0);
}

// A divider outside its bound is refused by name when read, as every bounded key is,
// and by the setter: a divider of 1e-300 would make every report a refused pose.
TEST(VrpnGeometry, ADividerOutsideItsBoundIsRefused)
{
    TVrpnGeometry source;
    XmlNode node = XmlNode::CreateRoot("GEO");
    ASSERT_TRUE(source.ToFile(node, false));
    for (const char* text : {"0", "1e-300", "-5", "1e300"})
    {
        SCOPED_TRACE(text);
        node.RemoveAttribute("POS_DIVIDER");
        node.AddAttribute("POS_DIVIDER", text);
        CaptureLog log;
        TVrpnGeometry g(node);
        EXPECT_EQ(g.GetPosDivider(), 1.0);
        bool warned = false;
        for (const CaptureLog::Entry& e : log.entries)
            warned = warned || (e.text.Contains("POS_DIVIDER=\"" + std::string(text) + "\"") && e.text.Contains("1 is used"));
        EXPECT_TRUE(warned) << log.Texts().size();
        g.SetPosDivider(std::stod(text));
        EXPECT_EQ(g.GetPosDivider(), 1.0);
    }
    node.RemoveAttribute("POS_DIVIDER");
    node.AddAttribute("POS_DIVIDER", "0.5");
    TVrpnGeometry kept(node);
    EXPECT_EQ(kept.GetPosDivider(), 0.5);
}

TEST(VrpnGeometry, ListOpensTheTrackerAndFeedsItsGeometries)
{
    VrpnTestServer server;
    server.AddDevice("Tracker0");
    ASSERT_TRUE(server.Start());
    const std::string name = "Tracker0@127.0.0.1:" + std::to_string(server.Port());
    {
        TGeometryManager list;
        list.SetVrpnTrackerName(name);
        list.AddGeometry(new TVisibleGeometry(new TUserGeometry()));
        EXPECT_FALSE(IsKinematicsVrpnOpen());

        testing::internal::CaptureStdout();
        auto* first = new TVrpnGeometry();
        auto* second = new TVrpnGeometry();
        second->SetSensorId(1);
        TVisibleGeometry* entry = new TVisibleGeometry(first);
        list.AddGeometry(entry);
        list.AddGeometry(new TVisibleGeometry(second));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opening Kinematics VRPN " + name + "\n");
        ASSERT_TRUE(IsKinematicsVrpnOpen());

        // Steps service the tracker; a report of sensor 1 moves only the second.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int frame = 0;
        auto stepUntil = [&](const std::function<bool()>& done) {
            while (!done() && std::chrono::steady_clock::now() < deadline)
            {
                ++frame;
                list.Update(frame * 0.01, frame);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return done();
        };
        ASSERT_TRUE(stepUntil([&] { return server.ClientCount() == 1; }));
        const double pos[3] = {4, 5, 6};
        // Report times count from the first report the program received, which may
        // be this one (time 0, too close to the reset pose's time to be taken).
        timeval t{};
        t.tv_sec = 2000000;
        server.SendTracker("Tracker0", 1, pos, kIdentityXyzw, t);
        t.tv_sec += 1;
        server.SendTracker("Tracker0", 1, pos, kIdentityXyzw, t);
        ASSERT_TRUE(stepUntil([&] {
            double p[3];
            second->GetPositionArray(p);
            return p[1] == 5.0;
        }));
        double p[3];
        first->GetPositionArray(p);
        EXPECT_EQ(p[1], 0.0);
        second->GetDisplayGeo()->GetPositionArray(p);
        EXPECT_EQ(p[2], 6.0); // the display pose follows each step

        // Removing VRPN geometries leaves the tracker open until the next reset.
        list.RemoveGeometry(entry);
        list.RemoveGeometry(list.GetGeometry(1));
        EXPECT_TRUE(IsKinematicsVrpnOpen());
        testing::internal::CaptureStdout();
        list.Reset();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Closing " + name + "\n");
        EXPECT_FALSE(IsKinematicsVrpnOpen());

        // The destructor closes a tracker the list opened.
        list.AddGeometry(new TVisibleGeometry(new TVrpnGeometry()));
        EXPECT_TRUE(IsKinematicsVrpnOpen());
    }
    EXPECT_FALSE(IsKinematicsVrpnOpen());
}

// A tracker host that only the model file names is contacted once the user agreed
// for that file; the host of the user's own settings is trusted as it is.
TEST(VrpnGeometry, AHostNamedOnlyByTheModelWaitsForConsent)
{
    VrpnTestServer server;
    server.AddDevice("Tracker0");
    ASSERT_TRUE(server.Start());
    const std::string name = "Tracker0@127.0.0.1:" + std::to_string(server.Port());
    dvAppSettings& settings = GetAppSettings();
    const wxString own = settings.vrpnTracker;
    settings.vrpnTracker = "Tracker0@localhost";
    {
        TGeometryManager list;
        list.SetVrpnTrackerName(name);
        list.SetModelHostAllowed(false);
        testing::internal::CaptureStdout();
        list.AddGeometry(new TVisibleGeometry(new TVrpnGeometry()));
        list.Reset();
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(IsKinematicsVrpnOpen());
        EXPECT_NE(said.find("Not connecting to " + name), std::string::npos) << said;

        list.SetModelHostAllowed(true);
        list.Reset();
        EXPECT_TRUE(IsKinematicsVrpnOpen());
        CloseKinematicsVrpn();

        // The same host in the user's settings needs no consent.
        settings.vrpnTracker = wxString::FromUTF8(("Other@127.0.0.1:" + std::to_string(server.Port())).c_str());
        list.SetModelHostAllowed(false);
        list.Reset();
        EXPECT_TRUE(IsKinematicsVrpnOpen());
    }
    settings.vrpnTracker = own;
}
