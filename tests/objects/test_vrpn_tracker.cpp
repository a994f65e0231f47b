// The kinematics tracker: opening, servicing and closing the one tracker client, the time
// base of its reports, and their way to the sink, over a loopback VRPN server.
#include "objects/dvVrpnTracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/vrpn_test_server.h"

namespace
{
// Zeroes the whole record first, so position y and quaternion x and y are 0. The quaternion is a
// 90 degree turn about Z with w last.
vrpn_TRACKERCB Report(int sensor, long sec, long usec)
{
    vrpn_TRACKERCB r{};
    r.msg_time.tv_sec = sec;
    r.msg_time.tv_usec = usec;
    r.sensor = sensor;
    r.pos[0] = 1500;
    r.pos[2] = -250;
    r.quat[2] = 0.7071068;
    r.quat[3] = 0.7071068;
    return r;
}
} // namespace

TEST(KinematicsTracker, ReportTimesCountFromTheFirstReportReceived)
{
    std::vector<TrackerReport> got;
    TrackerReportSink sink = [&](const TrackerReport& r) { got.push_back(r); };
    // The time base is shared by the whole program and 0 means not set yet. A test that ran
    // earlier may have set it, so the absolute times are checked only when this one comes first.
    const bool fresh = GetFirstTrackerReportTime() == 0;

    // A report without a sink must not set the time base either, or later times would count from a
    // report nobody received.
    KinematicsTrackerHandler(nullptr, Report(0, 1000, 500000)); // no sink: nothing at all
    EXPECT_EQ(GetFirstTrackerReportTime() == 0, fresh);

    KinematicsTrackerHandler(&sink, Report(2, 1000, 500000));
    KinematicsTrackerHandler(&sink, Report(2, 1000, 600000));
    ASSERT_EQ(got.size(), 2u);
    if (fresh)
    {
        // Seconds plus microseconds: 1000 + 500000 / 1e6 = 1000.5, which makes the first report's
        // own time 0.
        EXPECT_EQ(GetFirstTrackerReportTime(), 1000.5);
        EXPECT_EQ(got[0].time, 0);
    }
    // The gap of 0.1 s holds whatever the base is, so it is checked in either case.
    EXPECT_NEAR(got[1].time - got[0].time, 0.1, 1e-9);
    EXPECT_EQ(got[1].sensor, 2);
    EXPECT_EQ(got[1].position[0], 1500);
    EXPECT_EQ(got[1].position[2], -250);
    EXPECT_EQ(got[1].quaternion[2], 0.7071068); // x, y, z, w as sent
    EXPECT_EQ(got[1].quaternion[3], 0.7071068);

    TrackerReport latest;
    // The newest report is kept per sensor, so sensor 99, which never reported, gives false.
    ASSERT_TRUE(GetLatestTrackerReport(2, &latest));
    EXPECT_EQ(latest.time, got[1].time);
    EXPECT_FALSE(GetLatestTrackerReport(99, &latest));
}

TEST(KinematicsTracker, OpensOnceDeliversReportsAndClosesOnce)
{
    VrpnTestServer server;
    server.AddDevice("Tracker0");
    ASSERT_TRUE(server.Start());
    const std::string name = "Tracker0@127.0.0.1:" + std::to_string(server.Port());
    std::vector<TrackerReport> got;

    EXPECT_FALSE(IsKinematicsVrpnOpen());
    RunKinematicsTracker(); // closed: nothing
    testing::internal::CaptureStdout();
    // The sink writes to got by reference, so got must outlive the open tracker.
    OpenKinematicsVrpn(name, [&](const TrackerReport& r) { got.push_back(r); });
    OpenKinematicsVrpn("Other@127.0.0.1:1", nullptr); // already open: nothing
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opening Kinematics VRPN " + name + "\n");
    EXPECT_EQ(GetKinematicsVrpnDeviceName(), name);
    ASSERT_NE(GetKinematicsTracker(), nullptr);

    // One limit of 20 seconds is shared by both waits below, so a lost connection fails the test
    // instead of hanging it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto pumpUntil = [&](const std::function<bool()>& done) {
        while (!done() && std::chrono::steady_clock::now() < deadline)
        {
            RunKinematicsTracker();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    // Both ends must see the connection before anything is sent; a report sent earlier would have
    // no client to reach.
    ASSERT_TRUE(pumpUntil([&] { return GetKinematicsTracker()->connection()->IsOpen() && server.ClientCount() == 1; }));
    const double pos[3] = {1, 2, 3};
    const double quat[4] = {0, 0, 0, 1};
    timeval t{};
    t.tv_sec = 50;
    server.SendTracker("Tracker0", 1, pos, quat, t);
    // Both reports carry the same stamp, so the order checked below is the order of sending.
    server.SendTracker("Tracker0", 0, pos, quat, t);
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got[0].sensor, 1);
    EXPECT_EQ(got[1].sensor, 0);
    EXPECT_EQ(got[0].position[1], 2);

    testing::internal::CaptureStdout();
    CloseKinematicsVrpn();
    // The second close finds nothing open and must print nothing, so just one line is captured.
    CloseKinematicsVrpn();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Closing " + name + "\n");
    EXPECT_EQ(GetKinematicsTracker(), nullptr);
    RunKinematicsTracker();
    EXPECT_TRUE(IsVrpnAvailable());
}
