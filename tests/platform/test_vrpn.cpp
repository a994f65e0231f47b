// VRPN client against the loopback test server: names, handshake, tracker and analog
// reports, device filtering, reconnection, and a server that breaks the protocol.
#include "platform/vrpn_client.h"
#include "platform/vrpn_test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Services the client until the condition holds or a generous limit passes.
bool PumpUntil(const std::function<void()>& pump, const std::function<bool()>& done, int ms = 20000)
{
    // A steady clock keeps the limit right even if the system time is changed while a test runs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline)
    {
        pump();
        // The condition is looked at only after a pump, so one that already holds still services
        // the client once.
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The condition given here never holds, so the client is serviced for the full time and the false
// result is dropped. Use it where a test must show that nothing more arrives.
void PumpFor(const std::function<void()>& pump, int ms)
{
    PumpUntil(pump, [] { return false; }, ms);
}

std::string Name(const std::string& device, int port)
{
    return device + "@127.0.0.1:" + std::to_string(port);
}

// The second argument is in microseconds: Time(1000, 500000) stands for 1000.5 seconds.
timeval Time(long sec, long usec)
{
    timeval t{};
    t.tv_sec = sec;
    t.tv_usec = usec;
    return t;
}

// The cast is unchecked, so a handler that uses this must be registered with the address of a
// std::vector<vrpn_TRACKERCB>.
std::vector<vrpn_TRACKERCB>& Tracked(void* userdata)
{
    return *static_cast<std::vector<vrpn_TRACKERCB>*>(userdata);
}

// One function serves several registrations: userdata alone decides which vector a report lands
// in, so a test can tell its handlers apart.
void VRPN_CALLBACK OnTracker(void* userdata, const vrpn_TRACKERCB info)
{
    Tracked(userdata).push_back(info);
}

// Must be registered with a std::vector<vrpn_ANALOGCB>; a tracker test's vector would be misread
// by the cast.
void VRPN_CALLBACK OnAnalog(void* userdata, const vrpn_ANALOGCB info)
{
    static_cast<std::vector<vrpn_ANALOGCB>*>(userdata)->push_back(info);
}

// Gives each test its own running server with one tracker and one analog device. The server is a
// member, so it outlives the remotes a test body declares as locals.
class VrpnClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.AddDevice("Tracker0");
        server.AddDevice("Analog0");
        // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a
        // valid port.
        ASSERT_TRUE(server.Start());
    }

    // Waits until the remote's handshake is done on both sides.
    template <class Remote>
    bool Connect(Remote& remote, int clients = 1)
    {
        // The two ends finish at different moments, so both are asked: a report sent before the
        // server counts the client could miss it. Only the given remote is serviced; tests with
        // several remotes pump them all themselves.
        return PumpUntil([&] { remote.mainloop(); },
                         [&] { return remote.connection()->IsOpen() && server.ClientCount() >= clients; });
    }

    VrpnTestServer server;
};

// The tests compare these with EXPECT_EQ, without tolerance. 1e-3 and 0.7071068 have no exact
// binary form, so they come back equal only if all 64 bits survive the trip.
const double kPos[3] = {1.5, -2.25, 1e-3};
const double kQuat[4] = {0, 0, 0.7071068, 0.7071068};
} // namespace

TEST(VrpnDeviceName, SplitsDeviceHostAndPort)
{
    struct Case
    {
        const char* name;
        const char* device;
        const char* host;
        int port;
    };
    for (const Case& c : {Case{"Tracker0@localhost", "Tracker0", "localhost", 3883},
                          Case{"Tracker0@127.0.0.1:4500", "Tracker0", "127.0.0.1", 4500},
                          Case{"Analog0@tcp://host:12", "Analog0", "host", 12},
                          Case{"DTrack@x-vrpn://10.0.0.2", "DTrack", "10.0.0.2", 3883},
                          Case{"Tracker0", "Tracker0", "localhost", 3883}})
    {
        VrpnDeviceName n;
        ASSERT_TRUE(VrpnDeviceName::Parse(c.name, &n)) << c.name;
        EXPECT_EQ(n.device, c.device) << c.name;
        EXPECT_EQ(n.host, c.host) << c.name;
        EXPECT_EQ(n.port, c.port) << c.name;
    }
    // In turn: nothing at all, no device, no host, an empty port, port 0, a port above 65535, a
    // letter after the digits, and a scheme with no host behind it.
    for (const char* bad : {"", "@host", "Tracker0@", "T@h:", "T@h:0", "T@h:70000", "T@h:12a", "T@tcp://"})
        EXPECT_FALSE(VrpnDeviceName::Parse(bad, nullptr)) << bad;
    // The constructor has no result to return, so a bad name shows only through is_valid(), and
    // the object must still accept calls.
    vrpn_Tracker_Remote invalid("@nowhere");
    EXPECT_FALSE(invalid.is_valid());
    invalid.mainloop(); // does nothing, safely
}

TEST_F(VrpnClientTest, HandshakeSendsTheCookieAndDescribesSenderAndType)
{
    vrpn_Tracker_Remote tracker(Name("Tracker0", server.Port()).c_str());
    ASSERT_TRUE(Connect(tracker));
    // The explicit length matters: the visible text is 19 characters and five zero bytes fill it
    // up to 24. A string built without the length would end at the first zero.
    EXPECT_EQ(server.LastClientCookie(), std::string("vrpn: ver. 07.35  0\0\0\0\0\0", 24));
    // An open link does not yet mean that the server has read the descriptions, so they are waited
    // for separately.
    ASSERT_TRUE(PumpUntil([&] { tracker.mainloop(); },
                          [&] { return server.DescribedTypes().count("vrpn_Tracker Pos_Quat") > 0; }));
    // Comparing the whole set also shows that no other sender was described.
    EXPECT_EQ(server.DescribedSenders(), std::set<std::string>{"Tracker0"});
    EXPECT_EQ(tracker.connection()->GetOpenCount(), 1);
}

TEST_F(VrpnClientTest, TrackerReportsReachTheHandlersOfTheirSensor)
{
    vrpn_Tracker_Remote tracker(Name("Tracker0", server.Port()).c_str());
    std::vector<vrpn_TRACKERCB> all, sensor1;
    ASSERT_EQ(tracker.register_change_handler(&all, OnTracker), 0);
    // The third argument limits this handler to sensor 1; the registration above gives none and
    // receives the reports of both sensors.
    ASSERT_EQ(tracker.register_change_handler(&sensor1, OnTracker, 1), 0);
    ASSERT_TRUE(Connect(tracker));

    // The two reports differ in sensor and microseconds, so the checks below can tell which one
    // each vector holds.
    server.SendTracker("Tracker0", 0, kPos, kQuat, Time(1000, 500000));
    server.SendTracker("Tracker0", 1, kPos, kQuat, Time(1000, 600000));
    ASSERT_TRUE(PumpUntil([&] { tracker.mainloop(); }, [&] { return all.size() == 2; }));
    EXPECT_EQ(all[0].sensor, 0);
    EXPECT_EQ(all[0].msg_time.tv_sec, 1000);
    EXPECT_EQ(all[0].msg_time.tv_usec, 500000);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(all[0].pos[i], kPos[i]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(all[0].quat[i], kQuat[i]);
    EXPECT_EQ(all[1].sensor, 1);
    ASSERT_EQ(sensor1.size(), 1u);
    EXPECT_EQ(sensor1[0].msg_time.tv_usec, 600000);

    // Handler and userdata together identify a registration. The first call removes it and gives
    // 0, the second finds nothing and gives -1.
    EXPECT_EQ(tracker.unregister_change_handler(&all, OnTracker), 0);
    EXPECT_EQ(tracker.unregister_change_handler(&all, OnTracker), -1);
    // Sent to sensor 1 because that handler is still registered: once its vector grows to 2, the
    // report has been dispatched, and the unchanged size of the other vector proves the removal.
    server.SendTracker("Tracker0", 1, kPos, kQuat, Time(1001, 0));
    ASSERT_TRUE(PumpUntil([&] { tracker.mainloop(); }, [&] { return sensor1.size() == 2; }));
    EXPECT_EQ(all.size(), 2u);
}

TEST_F(VrpnClientTest, AnalogReportsCarryTheirChannels)
{
    vrpn_Analog_Remote analog(Name("Analog0", server.Port()).c_str());
    std::vector<vrpn_ANALOGCB> got;
    ASSERT_EQ(analog.register_change_handler(&got, OnAnalog), 0);
    ASSERT_TRUE(Connect(analog));
    server.SendAnalog("Analog0", {0.5, -1, 3}, Time(5, 7));
    // An empty channel list is a valid report: it must reach the handler with num_channel 0 and
    // not be dropped.
    server.SendAnalog("Analog0", {}, Time(6, 0));
    ASSERT_TRUE(PumpUntil([&] { analog.mainloop(); }, [&] { return got.size() == 2; }));
    ASSERT_EQ(got[0].num_channel, 3);
    EXPECT_EQ(got[0].channel[0], 0.5);
    EXPECT_EQ(got[0].channel[1], -1);
    EXPECT_EQ(got[0].channel[2], 3);
    EXPECT_EQ(got[0].msg_time.tv_sec, 5);
    EXPECT_EQ(got[1].num_channel, 0);
    EXPECT_EQ(analog.unregister_change_handler(&got, OnAnalog), 0);
}

TEST_F(VrpnClientTest, AnotherDeviceOrAnotherMessageTypeGetsNothing)
{
    vrpn_Tracker_Remote right(Name("Tracker0", server.Port()).c_str());
    // The server has no such device, yet this remote connects all the same; the device name only
    // filters what is passed to the handlers.
    vrpn_Tracker_Remote wrong(Name("Tracker1", server.Port()).c_str());
    // Here the device name matches but the kind of report does not, so the tracker's reports must
    // not reach the analog handler.
    vrpn_Analog_Remote analogOfTracker(Name("Tracker0", server.Port()).c_str());
    std::vector<vrpn_TRACKERCB> r, w;
    std::vector<vrpn_ANALOGCB> a;
    right.register_change_handler(&r, OnTracker);
    wrong.register_change_handler(&w, OnTracker);
    analogOfTracker.register_change_handler(&a, OnAnalog);
    auto pump = [&] {
        right.mainloop();
        wrong.mainloop();
        analogOfTracker.mainloop();
    };
    ASSERT_TRUE(PumpUntil(pump, [&] {
        return right.connection()->IsOpen() && wrong.connection()->IsOpen() &&
               analogOfTracker.connection()->IsOpen() && server.ClientCount() == 3;
    }));
    server.SendTracker("Tracker0", 0, kPos, kQuat, Time(1, 0));
    server.SendAnalog("Analog0", {1, 2}, Time(1, 0));
    // The expected report comes first, as proof that the server has sent. The extra 100 ms then
    // give a stray report on the other two links time to show up.
    ASSERT_TRUE(PumpUntil(pump, [&] { return r.size() == 1; }));
    PumpFor(pump, 100);
    EXPECT_TRUE(w.empty());
    EXPECT_TRUE(a.empty());
}

TEST_F(VrpnClientTest, ReconnectsAfterTheServerRestarts)
{
    vrpn_Tracker_Remote tracker(Name("Tracker0", server.Port()).c_str());
    // Short enough for several attempts to fall within the 60 ms pumped below.
    tracker.connection()->SetRetryInterval(std::chrono::milliseconds(20));
    std::vector<vrpn_TRACKERCB> got;
    tracker.register_change_handler(&got, OnTracker);
    ASSERT_TRUE(Connect(tracker));
    // Kept because the tracker goes on dialling the port in its name, so the server has to come
    // back on the same one.
    int port = server.Port();

    // The lost link is said once, the refused attempts after it once in all.
    testing::internal::CaptureStdout();
    server.Stop();
    ASSERT_TRUE(PumpUntil([&] { tracker.mainloop(); }, [&] { return !tracker.connection()->IsOpen(); }));
    EXPECT_FALSE(tracker.connection()->GetLastError().empty());
    PumpFor([&] { tracker.mainloop(); }, 60); // a few refused attempts meanwhile
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string where = "127.0.0.1:" + std::to_string(port);
    const auto count = [&out](const std::string& what) {
        size_t n = 0;
        // Each search starts one character after the last hit, so the loop moves on and ends at
        // npos.
        for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("<VRPN> Lost the connection to " + where + ": "), 1u) << out;
    EXPECT_EQ(count("<VRPN> Cannot connect to " + where + ": "), 1u) << out;

    ASSERT_TRUE(server.Start(port));
    ASSERT_TRUE(Connect(tracker));
    // Counts links that were opened, not attempts: the refused ones in between leave it at 2.
    EXPECT_EQ(tracker.connection()->GetOpenCount(), 2);
    // The handler was registered before the link was lost and is not registered again; it must
    // still be called over the new link.
    server.SendTracker("Tracker0", 3, kPos, kQuat, Time(2, 0));
    ASSERT_TRUE(PumpUntil([&] { tracker.mainloop(); }, [&] { return got.size() == 1; }));
    EXPECT_EQ(got[0].sensor, 3);
}

TEST(VrpnClient, NoServerMeansNoReportsAndNoWaiting)
{
    // Starting and stopping a server yields a port that was just free and has no listener any
    // more.
    VrpnTestServer probe;
    ASSERT_TRUE(probe.Start());
    int port = probe.Port();
    probe.Stop();
    vrpn_Tracker_Remote tracker(Name("Tracker0", port).c_str());
    std::vector<vrpn_TRACKERCB> got;
    tracker.register_change_handler(&got, OnTracker);
    for (int i = 0; i < 100; ++i)
        tracker.mainloop();
    EXPECT_FALSE(tracker.connection()->IsOpen());
    EXPECT_TRUE(got.empty());
}

TEST(VrpnClient, AServerWithAnotherCookieIsDropped)
{
    VrpnTestServer server;
    server.AddDevice("Tracker0");
    // The major version is 06 where the client sends 07. The cookie is set before Start so that
    // the first connection already meets it.
    server.SetCookie("vrpn: ver. 06.04  0");
    ASSERT_TRUE(server.Start());
    vrpn_Tracker_Remote tracker(Name("Tracker0", server.Port()).c_str());
    testing::internal::CaptureStdout();
    // Waits for the error text, since IsOpen() is false from the start and would not show that the
    // cookie had been read.
    ASSERT_TRUE(PumpUntil([&] { tracker.mainloop(); },
                          [&] { return tracker.connection()->GetLastError().find("cookie") != std::string::npos; }));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("<VRPN> Cannot connect to 127.0.0.1:" +
                                                          std::to_string(server.Port()) +
                                                          ": not a VRPN 7 server (bad cookie)"),
              std::string::npos);
    EXPECT_FALSE(tracker.connection()->IsOpen());
    // A link refused over its cookie never counts as opened.
    EXPECT_EQ(tracker.connection()->GetOpenCount(), 0);
}

TEST_F(VrpnClientTest, BadReportsAreIgnoredAndBrokenFramingDropsTheLink)
{
    vrpn_Tracker_Remote tracker(Name("Tracker0", server.Port()).c_str());
    vrpn_Analog_Remote analog(Name("Analog0", server.Port()).c_str());
    std::vector<vrpn_TRACKERCB> t;
    std::vector<vrpn_ANALOGCB> a;
    tracker.register_change_handler(&t, OnTracker);
    analog.register_change_handler(&a, OnAnalog);
    auto pump = [&] {
        tracker.mainloop();
        analog.mainloop();
    };
    ASSERT_TRUE(PumpUntil(pump, [&] {
        return tracker.connection()->IsOpen() && analog.connection()->IsOpen() && server.ClientCount() == 2;
    }));

    // The server's own ids: Tracker0 = 3, Analog0 = 4, Pos_Quat = 7, Analog Channel = 9.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double nanPos[3] = {nan, 0, 0};
    // A pose takes 64 bytes: the sensor and a filler word make 8, seven doubles make 56. These 40
    // end inside the doubles.
    server.SendMessage(7, 3, std::vector<uint8_t>(40, 0), Time(1, 0)); // too short for a pose
    server.SendTracker("Tracker0", 0, nanPos, kQuat, Time(1, 0));
    server.SendAnalog("Analog0", {nan}, Time(1, 0));
    // Two doubles, high byte first: the channel count, then a single channel. The bytes 40 69
    // followed by zeros are 200.0.
    std::vector<uint8_t> tooMany(8 * 2, 0);
    tooMany[0] = 0x40;
    tooMany[1] = 0x69; // 200.0 channels claimed, one present
    server.SendMessage(9, 4, tooMany, Time(1, 0));
    // Then good reports: the link survived the bad ones.
    server.SendTracker("Tracker0", 5, kPos, kQuat, Time(2, 0));
    server.SendAnalog("Analog0", {9}, Time(2, 0));
    // If a bad report got through, the vector would either pass 1 and the wait run out, or hold
    // the wrong entry, which the sensor and channel checks below would catch.
    ASSERT_TRUE(PumpUntil(pump, [&] { return t.size() == 1 && a.size() == 1; }));
    EXPECT_EQ(t[0].sensor, 5);
    EXPECT_EQ(a[0].channel[0], 9);

    // A header whose length is shorter than a header cannot be framed: the link is dropped.
    std::vector<uint8_t> broken(24, 0);
    // The length is a four-byte word with the high byte first, so setting its last byte makes it
    // 8, against a 24-byte header.
    broken[3] = 8;
    server.SendRaw(broken);
    ASSERT_TRUE(PumpUntil(pump, [&] { return !tracker.connection()->IsOpen(); }));
    EXPECT_EQ(tracker.connection()->GetLastError(), "bad message length");
}

namespace
{
// Writes the high byte first, whatever the machine's own order: 0x01020304 becomes 01 02 03 04.
// The cast keeps the lowest eight bits of each shift.
void PutWord(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutFrame(std::vector<uint8_t>& out, int32_t type, int32_t sender, const std::vector<uint8_t>& payload)
{
    // The length covers the header of six words and the payload, but not the padding added at the
    // end.
    PutWord(out, static_cast<uint32_t>(24 + payload.size()));
    // The sender goes before the type, the reverse of this function's parameters.
    for (uint32_t w : {0u, 0u, static_cast<uint32_t>(sender), static_cast<uint32_t>(type), 0u})
        PutWord(out, w);
    out.insert(out.end(), payload.begin(), payload.end());
    // Pads to a multiple of 8: a 13-byte payload gets 3 zeros. The outer remainder turns 8 into 0
    // for a payload that already fits, such as the 64-byte report.
    out.insert(out.end(), (8 - payload.size() % 8) % 8, 0);
}

// Describes a name under id 3, which goes in the sender field; the negative kind in the type field
// tells a sender (-1) from a message type (-2). The length counts the closing zero, so "Tracker0"
// is written as 9.
void PutName(std::vector<uint8_t>& out, int32_t kind, const std::string& name)
{
    std::vector<uint8_t> payload;
    PutWord(payload, static_cast<uint32_t>(name.size() + 1));
    payload.insert(payload.end(), name.begin(), name.end());
    payload.push_back(0);
    PutFrame(out, kind, 3, payload);
}

void PutDouble(std::vector<uint8_t>& out, double v)
{
    // Copying the bytes gives the bit pattern without reading a double through a pointer of
    // another type. The high word goes first: 1.0 becomes 3FF00000 00000000.
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    PutWord(out, static_cast<uint32_t>(bits >> 32));
    PutWord(out, static_cast<uint32_t>(bits));
}

// Global because KeepReport is registered with null userdata and has nowhere else to put reports.
// A test has to clear it before use.
std::vector<vrpn_TRACKERCB> g_parsed;
void VRPN_CALLBACK KeepReport(void*, const vrpn_TRACKERCB r) { g_parsed.push_back(r); }
} // namespace

// The message parser takes bytes: a socketless connection reads the cookie, the
// descriptions and a report given in two pieces cut inside the report, and drops the
// link at a broken length.
TEST(VrpnParser, TakesBytesInPiecesAndDropsBrokenFraming)
{
    std::vector<uint8_t> bytes;
    // Zero-filled first, so the bytes after the 19 characters of text are zeros and all 24 can be
    // sent.
    char cookie[24] = {};
    std::snprintf(cookie, sizeof(cookie), "vrpn: ver. 07.35  0");
    bytes.insert(bytes.end(), cookie, cookie + sizeof(cookie));
    // Both descriptions must come before the report, which names its sender and type by number
    // only. Senders and types are numbered separately, so both can be 3.
    PutName(bytes, -1, "Tracker0");
    PutName(bytes, -2, "vrpn_Tracker Pos_Quat");
    std::vector<uint8_t> report;
    PutWord(report, 2);
    // A filler word that puts the doubles at offset 8. The first three are the position, the last
    // four the quaternion.
    PutWord(report, 0);
    for (double v : {1.0, 2.0, 3.0, 0.0, 0.0, 0.0, 1.0})
        PutDouble(report, v);
    PutFrame(bytes, 3, 3, report);

    g_parsed.clear();
    vrpn_Tracker_Remote tracker("Tracker0", new VrpnConnection());
    ASSERT_EQ(tracker.register_change_handler(nullptr, KeepReport), 0);
    // The report is the last frame, 24 + 64 = 88 bytes without padding, so the first piece ends
    // after 68 of them, past the header and inside the doubles.
    const size_t cut = bytes.size() - 20;
    EXPECT_TRUE(tracker.connection()->Receive(bytes.data(), cut));
    EXPECT_TRUE(g_parsed.empty()) << "half a report is not a report";
    // Only the missing 20 bytes are given, so this works only if the connection has kept the
    // unfinished frame from the call before.
    EXPECT_TRUE(tracker.connection()->Receive(bytes.data() + cut, bytes.size() - cut));
    ASSERT_EQ(g_parsed.size(), 1u);
    EXPECT_EQ(g_parsed[0].sensor, 2);
    EXPECT_EQ(g_parsed[0].pos[2], 3.0);
    EXPECT_EQ(g_parsed[0].quat[3], 1.0);

    std::vector<uint8_t> broken;
    PutWord(broken, 8); // shorter than a header
    // Fills up to 24 bytes, a whole header, so the refusal comes from the length and not from
    // missing data.
    broken.insert(broken.end(), 20, 0);
    EXPECT_FALSE(tracker.connection()->Receive(broken.data(), broken.size()));
    EXPECT_EQ(tracker.connection()->GetLastError(), "bad message length");
    // Once framing is lost the connection refuses further input, even bytes it accepted before,
    // and no second report reaches the handler.
    EXPECT_FALSE(tracker.connection()->Receive(bytes.data(), bytes.size()));
    EXPECT_EQ(g_parsed.size(), 1u);
}
