// The OSC-driven geometry fed through the kinematics client on the loopback address:
// the all-sensors block mode, the per-object mode, the divider, what happens without
// input, and its GEO keys; and the client started and closed by the geometry list.
#include "objects/dvOscGeometry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

#include "GLCanvas/dvVisibleGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvOscClient.h"
#include "platform/osc.h"
#include "platform/udp_socket.h"
#include "live_input.h"
#include "udp_port.h"

namespace
{

osc::Message Floats(const std::string& address, const std::vector<float>& values)
{
    osc::Message m(address);
    for (float v : values)
        m.PushFloat(v);
    return m;
}

// A geometry list with OSC geometries, the kinematics client listening on loopback and
// a sender at the configured server address.
class OscGeometryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Bind(0, "127.0.0.1"));
        ASSERT_TRUE(sender.Bind(0, "127.0.0.1"));
        settings.address = "127.0.0.1";
        settings.broadcastPort = server.LocalPort();
        settings.listeningPort = FreeUdpPort();
        settings.timeOutMs = 10;
        SetOscSettings(settings);
    }
    void TearDown() override
    {
        CloseKinematicsOsc();
        SetOscSettings(OscSettings());
    }
    TOscGeometry* Add(int sensor, const char* name = "")
    {
        auto* g = new TOscGeometry();
        g->SetSensorId(sensor);
        g->SetAliasName(name);
        list.AddGeometry(new TVisibleGeometry(g));
        return g;
    }
    void Send(const osc::Message& m)
    {
        const std::vector<uint8_t> bytes = m.Encode();
        UdpAddress to;
        UdpAddress::Resolve("127.0.0.1", settings.listeningPort, &to);
        server.SendTo(bytes.data(), bytes.size(), to);
    }
    void SendBundle(const std::vector<osc::Message>& messages)
    {
        osc::PacketWriter w;
        w.StartBundle();
        for (const osc::Message& m : messages)
            w.AddMessage(m);
        w.EndBundle();
        UdpAddress to;
        UdpAddress::Resolve("127.0.0.1", settings.listeningPort, &to);
        server.SendTo(w.Data(), w.Size(), to);
    }
    // Sends the datagrams once each, lets them arrive, then steps the list.
    void SendAndStep(const std::vector<osc::Message>& messages, double time, int frame)
    {
        for (const osc::Message& m : messages)
            Send(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        list.Update(time, frame);
    }
    void SendAndStep(const osc::Message& m, double time, int frame)
    {
        SendAndStep(std::vector<osc::Message>{m}, time, frame);
    }

    // Steps the list until the condition holds; false when it does not within a bound
    // that only catches a hang.
    bool StepUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 2000 && !done(); ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++frame;
            list.Update(frame * 0.01, frame);
        }
        return done();
    }

    int frame = 0;
    UdpSocket server; // the peer: sends from the configured address and port
    UdpSocket sender;
    OscSettings settings;
    TGeometryManager list;
};

void ExpectPose(const TGeometry& g, double x, double y, double z)
{
    double p[3];
    g.GetPositionArray(p);
    EXPECT_NEAR(p[0], x, 1e-6);
    EXPECT_NEAR(p[1], y, 1e-6);
    EXPECT_NEAR(p[2], z, 1e-6);
}
} // namespace

TEST_F(OscGeometryTest, ListStartsTheClientForOscGeometriesOnly)
{
    list.AddGeometry(new TVisibleGeometry(new TUserGeometry()));
    EXPECT_FALSE(IsKinematicsOscRunning());
    TOscGeometry* g = Add(0);
    EXPECT_TRUE(IsKinematicsOscRunning());
    list.RemoveGeometry(list.GetGeometry(list.GetGeometryIndexById(g->GetId())));
    EXPECT_TRUE(IsKinematicsOscRunning()); // until the next reset
    list.Reset();
    EXPECT_FALSE(IsKinematicsOscRunning());
}

TEST_F(OscGeometryTest, BlocksOfSevenBySensorIndex)
{
    TOscGeometry* a = Add(0);
    TOscGeometry* b = Add(1);
    TOscGeometry* c = Add(2);
    a->SetPosDivider(10);
    ASSERT_TRUE(IsKinematicsOscRunning());
    // The first datagram sizes the buffer: 14 values, two sensors.
    SendAndStep(Floats("/position/device", {10, 20, 30, 1, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0}), 0.01, 1);
    SendAndStep(Floats("/position/device", {10, 20, 30, 1, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0}), 0.02, 2);
    ExpectPose(*a, 1, 2, 3);
    ExpectPose(*b, 1, 2, 3);
    double q[4];
    b->GetQuaternionWXYZ(q); // (0, 0, 0, 0): the identity
    EXPECT_EQ(q[0], 1.0);
    // Sensor 2 has no block: it keeps its pose while its time advances.
    ExpectPose(*c, 0, 0, 0);
    EXPECT_EQ(c->GetFrame(), 2);
    EXPECT_FALSE(c->GoToFrame(0.03, 3));

    // The next block 0.01 s later moves sensor 0 by 0.1 in x.
    SendAndStep(Floats("/position/device", {11, 20, 30, 1, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0}), 0.03, 3);
    double v[3], w[3];
    a->GetLinearVelocityArray(v);
    a->GetAngularVelocityArray(w);
    EXPECT_NEAR(v[0], 10.0, 1e-6);
    EXPECT_EQ(w[0], 0.0);
    EXPECT_EQ(w[2], 0.0);
}

TEST_F(OscGeometryTest, OneMessagePerObjectByOscName)
{
    TOscGeometry* a = Add(0, "/arm");
    TOscGeometry* b = Add(0, "/leg");
    a->SetPosDivider(2);
    // Eight values: not a multiple of seven, so each geometry reads its own address.
    SendAndStep(Floats("/position/arm", {0, 2, 4, 6, 1, 0, 0, 0}), 0.01, 1);
    ExpectPose(*a, 1, 2, 3);
    ExpectPose(*b, 0, 0, 0);
    // A "ffff" message: the position, identity rotation.
    SendAndStep(Floats("/position/leg", {0, 7, 8, 9}), 0.02, 2);
    ExpectPose(*b, 7, 8, 9);

    // One message for each per step: both follow their own address in that step.
    SendAndStep({Floats("/position/arm", {0, 4, 4, 4}), Floats("/position/leg", {0, 5, 5, 5})}, 0.03, 3);
    ExpectPose(*a, 2, 2, 2);
    ExpectPose(*b, 5, 5, 5);
    // A burst: the newest value counts.
    SendAndStep({Floats("/position/leg", {0, 1, 1, 1}), Floats("/position/leg", {0, 6, 6, 6})}, 0.04, 4);
    ExpectPose(*b, 6, 6, 6);
    // A bundle of two messages moves both.
    SendBundle({Floats("/position/arm", {0, 8, 8, 8}), Floats("/position/leg", {0, 9, 9, 9})});
    SendAndStep(std::vector<osc::Message>{}, 0.05, 5);
    ExpectPose(*a, 4, 4, 4);
    ExpectPose(*b, 9, 9, 9);
}

TEST_F(OscGeometryTest, ValuesThatAreNotNumbersAreRefused)
{
    TOscGeometry* arm = Add(0, "/arm");
    TOscGeometry* leg = Add(0, "/leg");
    Send(Floats("/position/arm", {0, 1, 2, 3}));
    ASSERT_TRUE(StepUntil([&] { return At(*arm, 1, 2, 3); }));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> bad[] = {
        {0, nan, 1, inf}, {0, 4, 5, -inf}, {0, 4, 5, 6, nan, 0, 0, 0}, {0, 4, 5, 6, 1, inf, 0, 0}};
    float mark = 10;
    for (const std::vector<float>& values : bad)
    {
        // The other geometry's message of the same bundle shows that this one arrived.
        SendBundle({Floats("/position/arm", values), Floats("/position/leg", {0, mark, 0, 0})});
        ASSERT_TRUE(StepUntil([&] { return At(*leg, mark, 0, 0); }));
        EXPECT_TRUE(At(*arm, 1, 2, 3)) << values[1] << " " << values[3];
        mark += 1;
    }
}

// A sender of addresses nobody reads: at first (the model's address not read yet),
// after the model's address in the same bundle, and when the run is reset.
TEST_F(OscGeometryTest, AddressesNobodyReadsNeverShutTheModelOut)
{
    TOscGeometry* arm = Add(0, "/arm");
    const auto junk = [](int from, int count) {
        std::vector<osc::Message> out;
        for (int i = from; i < from + count; ++i)
            out.push_back(Floats("/junk/" + std::to_string(i), {0, 1, 1, 1}));
        return out;
    };
    SendBundle(junk(1, 1030));
    Send(Floats("/position/arm", {0, 4, 5, 6}));
    ASSERT_TRUE(StepUntil([&] { return At(*arm, 4, 5, 6); }));

    std::vector<osc::Message> bundle = {Floats("/position/arm", {0, 7, 8, 9})};
    const std::vector<osc::Message> more = junk(2000, 1500);
    bundle.insert(bundle.end(), more.begin(), more.end());
    SendBundle(bundle);
    ASSERT_TRUE(StepUntil([&] { return At(*arm, 7, 8, 9); }));

    // A reset starts the client afresh: its value buffer is sized again by the next message.
    list.Reset();
    {
        auto lock = LockOscClients();
        ASSERT_NE(GetKinematicsOscClient(), nullptr);
        EXPECT_EQ(GetKinematicsOscClient()->GetValueCount(), 0u);
    }
    Send(Floats("/position/arm", {0, 1, 1, 1, 1, 0, 0, 0}));
    ASSERT_TRUE(StepUntil([&] { return At(*arm, 1, 1, 1); }));
    auto lock = LockOscClients();
    EXPECT_EQ(GetKinematicsOscClient()->GetValueCount(), 8u);
}

// A flood of 17 bundles of 1000 messages nobody reads and a few small datagrams, with
// the model's address before, inside or after it: its newest value applies at the
// very next step, whatever the machine's speed.
TEST_F(OscGeometryTest, TheNewestValueOfAReadAddressSurvivesAFlood)
{
    long long queueMax = 0;
    if (FILE* f = std::fopen("/proc/sys/net/core/rmem_max", "r"))
    {
        if (std::fscanf(f, "%lld", &queueMax) != 1)
            queueMax = 0;
        std::fclose(f);
    }
    if (queueMax < (1 << 20))
        GTEST_SKIP() << "the kernel's receive queue (net.core.rmem_max) is too small to hold the flood";
    TOscGeometry* arm = Add(0, "/arm");
    Send(Floats("/position/arm", {0, 1, 2, 3}));
    ASSERT_TRUE(StepUntil([&] { return At(*arm, 1, 2, 3); }));

    enum Where { Before, Inside, After };
    int junkName = 0;
    const auto junkBundle = [&](const osc::Message* arm) {
        std::vector<osc::Message> bundle;
        for (int i = 0; i < 1000; ++i)
        {
            if (arm && i == 500)
                bundle.push_back(*arm);
            bundle.push_back(Floats("/junk/" + std::to_string(junkName++), {0, 1, 1, 1}));
        }
        return bundle;
    };
    float mark = 10;
    for (Where where : {Before, Inside, After})
    {
        SCOPED_TRACE(where);
        const osc::Message older = Floats("/position/arm", {0, mark - 1, 0, 0});
        const osc::Message newest = Floats("/position/arm", {0, mark, 5, 6});
        Send(where == Before ? newest : older);
        for (int b = 0; b < 17; ++b)
            SendBundle(junkBundle(where == Inside && b == 8 ? &newest : nullptr));
        if (where == After)
            Send(newest);
        for (int i = 0; i < 5; ++i)
            Send(Floats("/small/" + std::to_string(i), {1}));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++frame;
        list.Update(frame * 0.01, frame);
        EXPECT_TRUE(At(*arm, mark, 5, 6));
        mark += 10;
        // What the flood left queued goes before the next case.
        for (int i = 0; i < 5; ++i)
        {
            ++frame;
            list.Update(frame * 0.01, frame);
        }
    }
}

TEST_F(OscGeometryTest, WithoutClientKeepsPoseAndRecordsNothing)
{
    TOscGeometry g;
    g.SetLocation(1, 2, 3);
    EXPECT_FALSE(g.GoToFrame(0.5, 5));
    ExpectPose(g, 1, 2, 3);
    EXPECT_EQ(g.GetFrame(), 5);
    EXPECT_LE(g.GetTrajectoryFrameCount(), 1);
}

TEST_F(OscGeometryTest, NodeKeys)
{
    TOscGeometry g;
    g.SetSensorId(4);
    g.SetPosDivider(100);
    g.SetPosDivider(0); // refused
    g.SetAliasName("/hand");
    XmlNode node = XmlNode::CreateRoot("GEO");
    ASSERT_TRUE(g.ToFile(node, false));
    EXPECT_EQ(node.GetAttribute("GEO_TYPE"), "3");
    const std::vector<XmlAttribute>& attrs = node.Attributes();
    ASSERT_GE(attrs.size(), 3u);
    EXPECT_EQ(attrs[attrs.size() - 3].name, "POS_DIVIDER");
    EXPECT_EQ(attrs[attrs.size() - 2].name, "OSC_NAME");
    EXPECT_EQ(attrs[attrs.size() - 1].name, "SENSOR_ID");
    TOscGeometry r(node);
    EXPECT_EQ(r.GetSensorId(), 4);
    EXPECT_EQ(r.GetPosDivider(), 100.0);
    EXPECT_EQ(r.GetAliasName(), "/hand");
    EXPECT_EQ(r.GetTypeName(), "osc Geo");

    // The keys are read only for motion source 3.
    XmlNode other = XmlNode::CreateRoot("GEO");
    other.AddAttribute("GEO_TYPE", "2");
    other.AddAttribute("SENSOR_ID", "9");
    TOscGeometry o(other);
    EXPECT_EQ(o.GetSensorId(), 0);
}

namespace
{
// Runs liblo's oscsend (Debian liblo-tools) to its end; false when it is missing or failed.
bool OscSend(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"oscsend"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "oscsend", nullptr, nullptr, raw.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

// With liblo's oscsend as the peer (it sends from a port of the system's choice, so
// the settings accept any peer port): two per-object geometries each follow their
// own address within one step.
TEST_F(OscGeometryTest, PerObjectGeometriesFollowOscsendWithinOneStep)
{
    settings.peerPort = 0;
    SetOscSettings(settings);
    TOscGeometry* a = Add(0, "/arm");
    TOscGeometry* b = Add(0, "/leg");
    const std::string port = std::to_string(settings.listeningPort);
    if (!OscSend({"127.0.0.1", port, "/position/arm", "ffff", "0", "1", "2", "3"}))
        GTEST_SKIP() << "oscsend (liblo-tools) is not installed";
    ASSERT_TRUE(OscSend({"127.0.0.1", port, "/position/leg", "ffff", "0", "4", "5", "6"}));
    list.Update(0.01, 1);
    ExpectPose(*a, 1, 2, 3);
    ExpectPose(*b, 4, 5, 6);
}
