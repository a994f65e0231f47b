// OSC clients on the loopback address: the connect and disconnect announcements, the
// first-datagram sizing of the value buffer, the reading rules, the sender check, the two
// subclass forms, and the process-wide clients sharing one listening port.
#include "objects/dvOscClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/osc.h"
#include "platform/udp_socket.h"
#include "udp_port.h"
#include "platform/xml_node.h"

namespace
{

class OscClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Bind(0, ServerHost()));
        listenPort = FreeUdpPort();
        settings.address = ServerHost();
        settings.broadcastPort = server.LocalPort();
        settings.listeningPort = listenPort;
        settings.timeOutMs = 10;
        SetOscSettings(settings);
        ASSERT_TRUE(sender.Bind(0, ServerHost()));
    }
    void TearDown() override
    {
        CloseKinematicsOsc();
        CloseAnalogOsc();
        SetOscSettings(OscSettings());
    }
    virtual const char* ServerHost() const { return "127.0.0.1"; }

    // Listens on a port of the system's choice (no race with other programs for a free port).
    bool Start(COscClient& client, const std::string& serverName = "/server")
    {
        if (!client.Start(serverName, settings.address, settings.broadcastPort, 0))
            return false;
        listenPort = client.GetListeningPort();
        return true;
    }
    void Send(const osc::Message& m, UdpSocket* from = nullptr)
    {
        std::vector<uint8_t> bytes = m.Encode();
        UdpAddress to;
        UdpAddress::Resolve("127.0.0.1", listenPort, &to);
        (from ? from : &server)->SendTo(bytes.data(), bytes.size(), to);
    }
    // The address of the next announcement the server socket received; empty when none.
    std::string NextAnnouncement()
    {
        if (!server.Receive(1000))
            return {};
        osc::PacketReader r(server.PacketData().data(), server.PacketData().size());
        const osc::Message* m = r.PopMessage();
        return m && m->TagCount() == 0 ? m->Address() : "(malformed)";
    }
    std::vector<double> Values(const COscClient& c)
    {
        const double* v = c.GetValues();
        return v ? std::vector<double>(v, v + c.GetValueCount()) : std::vector<double>();
    }

    UdpSocket server; // the OSC server at the configured address and port: the peer
    UdpSocket sender; // the configured address, another port
    int listenPort = 0; // where the client under test listens
    OscSettings settings;
};

osc::Message Floats(const std::string& address, std::initializer_list<float> values)
{
    osc::Message m(address);
    for (float v : values)
        m.PushFloat(v);
    return m;
}
} // namespace

TEST_F(OscClientTest, AnnouncesConnectOnceAndDisconnectOnStop)
{
    COscKIneClient client;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Start(client, "/rig"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("<OSC> Sending : /rig/connect\n"), std::string::npos) << out;
    EXPECT_NE(out.find("<OSC> Connected to127.0.0.1:" + std::to_string(settings.broadcastPort) + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(NextAnnouncement(), "/rig/connect");
    EXPECT_TRUE(client.IsStarted());
    EXPECT_TRUE(client.IsConnected());

    EXPECT_TRUE(Start(client, "/rig")); // already started: no second announcement
    EXPECT_FALSE(server.Receive(50));

    client.Stop();
    EXPECT_FALSE(client.IsStarted());
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(NextAnnouncement(), "/rig/disconnect");
    client.Stop(); // stopped: nothing more
    EXPECT_FALSE(server.Receive(50));

    // Custom suffixes, and a restart binds the listening port afresh.
    client.SetConnectMessage("/hello");
    client.SetDisconnectMessage("/bye");
    ASSERT_TRUE(Start(client));
    EXPECT_EQ(NextAnnouncement(), "/server/hello");
    {
        COscAnalogClient deleted;
        // The port is held by the first client.
        ASSERT_FALSE(deleted.Start("/server", settings.address, settings.broadcastPort, listenPort));
    }
    client.Stop();
    EXPECT_EQ(NextAnnouncement(), "/server/bye");
}

TEST_F(OscClientTest, DeletingAStartedClientSignsOff)
{
    {
        COscAnalogClient client;
        ASSERT_TRUE(Start(client));
        EXPECT_EQ(NextAnnouncement(), "/server/connect");
    }
    EXPECT_EQ(NextAnnouncement(), "/server/disconnect");
}

TEST_F(OscClientTest, ConnectReportsEachFailureByCode)
{
    COscKIneClient holder;
    ASSERT_TRUE(Start(holder));
    COscKIneClient busy;
    testing::internal::CaptureStdout();
    EXPECT_EQ(busy.Start("/server", settings.address, settings.broadcastPort, listenPort), false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<OSC> Error Listening Port " + std::to_string(listenPort) + "\n");
    holder.Stop();

    COscKIneClient badAddress;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(badAddress.Start("/server", "", 32000, FreeUdpPort()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<OSC> Error address :   Broadcast Port 32000\n");
    EXPECT_FALSE(badAddress.IsStarted());
}

TEST_F(OscClientTest, TheFirstDatagramSizesTheBufferWhateverItsAddress)
{
    COscKIneClient client;
    ASSERT_TRUE(Start(client)); // nobody sends: no buffer yet
    EXPECT_EQ(client.GetValues(), nullptr);
    EXPECT_FALSE(client.Poll("/position/device"));

    Send(Floats("/elsewhere", {7, 8}));
    EXPECT_FALSE(client.Poll("/position/device")); // sized by it, its values not stored
    EXPECT_EQ(Values(client), (std::vector<double>{0, 0}));

    Send(Floats("/position/device", {1, 2, 3, 4, 5}));
    EXPECT_TRUE(client.Poll("/position/device"));
    EXPECT_EQ(Values(client), (std::vector<double>{1, 2}));

    Send(Floats("/position/device", {9}));
    EXPECT_TRUE(client.Poll("/position/device"));
    EXPECT_EQ(Values(client), (std::vector<double>{9, 0})); // the rest zeroed

    // Not matching, or nothing numeric: the buffer stays as it was.
    Send(Floats("/position/devic", {5, 5}));
    EXPECT_FALSE(client.Poll("/position/device"));
    Send(osc::Message("/position/device").PushString("x"));
    EXPECT_FALSE(client.Poll("/position/device"));
    EXPECT_FALSE(client.Poll("/position/device")); // nothing waiting
    EXPECT_EQ(Values(client), (std::vector<double>{9, 0}));
}

TEST_F(OscClientTest, ValuesAreTheNumericArgumentsInOrder)
{
    COscKIneClient client;
    ASSERT_TRUE(Start(client));
    Send(osc::Message("/size").PushInt32(0).PushInt32(0).PushInt32(0));
    EXPECT_FALSE(client.Poll("/a"));
    ASSERT_EQ(client.GetValueCount(), 3u);

    Send(osc::Message("/a").PushString("name").PushFloat(2.5f).PushInt32(-4));
    EXPECT_TRUE(client.Poll("/a"));
    EXPECT_EQ(Values(client), (std::vector<double>{2.5, -4, 0}));

    Send(osc::Message("/a").PushInt64(1ll << 40).PushDouble(0.25).PushBool(true).PushInt32(6));
    EXPECT_TRUE(client.Poll("/a"));
    EXPECT_EQ(Values(client), (std::vector<double>{double(1ll << 40), 0.25, 0}));

    // A bundle is unpacked: of its two messages for one address the later counts.
    osc::PacketWriter w;
    w.StartBundle().AddMessage(Floats("/a", {1})).AddMessage(Floats("/a", {2})).EndBundle();
    server.SendTo(w.Data(), w.Size(), [&] {
        UdpAddress to;
        UdpAddress::Resolve("127.0.0.1", listenPort, &to);
        return to;
    }());
    EXPECT_TRUE(client.Poll("/a"));
    EXPECT_EQ(Values(client)[0], 2);
    EXPECT_FALSE(client.Poll("/a"));

    // A burst counts by its newest value, and messages for other addresses wait for
    // their own read.
    Send(Floats("/a", {3}));
    Send(Floats("/b", {30}));
    Send(Floats("/a", {4}));
    EXPECT_TRUE(client.Poll("/a"));
    EXPECT_EQ(Values(client)[0], 4);
    EXPECT_TRUE(client.Poll("/b"));
    EXPECT_EQ(Values(client)[0], 30);
    EXPECT_FALSE(client.Poll("/a"));

    Send(osc::Message("/count").PushFloat(1).PushString("s").PushDouble(2).PushInt64(3));
    EXPECT_EQ(client.ReadMessage("/count"), 3u);
    EXPECT_EQ(client.CountNumericTags("ifsdhbTF"), 4u);
}

TEST_F(OscClientTest, KinematicsAndAnalogFormsOfReadData)
{
    auto kine = std::make_unique<COscKIneClient>();
    ASSERT_TRUE(Start(*kine));
    struct Case
    {
        osc::Message message;
        bool ok;
        std::vector<double> out;
    };
    osc::Message d8("/p/obj");
    for (double v : {0.0, 1.0, 2.0, 3.0, 0.5, 0.5, 0.5, 0.5})
        d8.PushDouble(v);
    osc::Message d4("/p/obj");
    for (double v : {9.0, -1.0, -2.0, -3.0})
        d4.PushDouble(v);
    osc::Message i8("/p/obj");
    for (int i = 0; i < 8; ++i)
        i8.PushInt32(i);
    const std::vector<double> untouched(7, 42);
    const Case cases[] = {
        {Floats("/p/obj", {0, 1, 2, 3, 1, 0, 0, 0}), true, {1, 2, 3, 1, 0, 0, 0}},
        {d8, true, {1, 2, 3, 0.5, 0.5, 0.5, 0.5}},
        {Floats("/p/obj", {5, 1, 2, 3}), true, {1, 2, 3, 1, 0, 0, 0}},
        {d4, true, {-1, -2, -3, 1, 0, 0, 0}},
        {i8, false, untouched},
        {Floats("/p/obj", {1, 2, 3, 4, 5}), false, untouched},
        {Floats("/p/other", {0, 1, 2, 3}), false, untouched},
    };
    for (const Case& c : cases)
    {
        std::vector<double> out = untouched;
        Send(c.message);
        EXPECT_EQ(kine->ReadData("/p/obj", out.data()), c.ok) << c.message.TypeTags();
        EXPECT_EQ(out, c.out) << c.message.TypeTags();
    }
    kine.reset(); // frees the listening port

    COscAnalogClient analog;
    ASSERT_TRUE(Start(analog));
    double v = -1;
    Send(Floats("/server/analog", {0.75}));
    EXPECT_TRUE(analog.ReadData("/server/analog", &v));
    EXPECT_EQ(v, 0.75);
    Send(osc::Message("/server/analog").PushDouble(1).PushDouble(2));
    EXPECT_TRUE(analog.ReadData("/server/analog", &v));
    EXPECT_EQ(v, 2);
    Send(Floats("/server/analog", {1, 2, 3}));
    EXPECT_FALSE(analog.ReadData("/server/analog", &v));
    EXPECT_EQ(v, 2);
}

TEST_F(OscClientTest, ProcessWideClientsShareTheListeningPort)
{
    testing::internal::CaptureStdout();
    EXPECT_TRUE(StartKinematicsOsc());
    EXPECT_FALSE(StartKinematicsOsc()); // already there
    EXPECT_FALSE(StartAnalogOsc());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Starting kinematics OSC\n"), std::string::npos) << out;
    EXPECT_NE(out.find("<OSC> Error Listening Port " + std::to_string(listenPort) +
                       "\nUnable to start Analog OSC client\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(IsKinematicsOscRunning());
    EXPECT_FALSE(IsAnalogOscRunning());

    // Polls read the settings' address; the first datagram sized the buffer.
    Send(Floats("/position/device", {0, 0, 0, 1, 0, 0, 0}));
    PollKinematicsOsc();
    Send(Floats("/position/device", {10, 20, 30, 1, 0, 0, 0}));
    PollKinematicsOsc();
    std::vector<double> values;
    EXPECT_TRUE(CopyKinematicsOscValues(&values));
    EXPECT_EQ(values, (std::vector<double>{10, 20, 30, 1, 0, 0, 0}));
    Send(Floats("/position/cube", {0, 1, 2, 3}));
    double pose[7] = {};
    EXPECT_TRUE(ReadKinematicsOscData(settings.ObjectAddress("/cube"), pose));
    EXPECT_EQ(pose[2], 3);

    testing::internal::CaptureStdout();
    CloseKinematicsOsc();
    CloseKinematicsOsc();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Closing OSC \n");
    EXPECT_FALSE(CopyKinematicsOscValues(&values));
    PollKinematicsOsc(); // absent: nothing

    testing::internal::CaptureStdout();
    EXPECT_TRUE(StartAnalogOsc());
    std::string analogOut = testing::internal::GetCapturedStdout();
    EXPECT_NE(analogOut.find("Starting analog OSC\n"), std::string::npos);
    EXPECT_TRUE(IsAnalogOscRunning());
    testing::internal::CaptureStdout();
    CloseAnalogOsc();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Closing  Analog OSC \n");
}

TEST_F(OscClientTest, AnalogSensorReadsItsChannelOfTheAnalogBuffer)
{
    OscAnalogSensor sensor;
    sensor.channel = 1;
    sensor.scale = 10;
    sensor.offset = 1;
    EXPECT_FALSE(sensor.Update()); // no client

    ASSERT_TRUE(StartAnalogOsc());
    Send(Floats("/server/analog", {0, 0}));
    PollAnalogOsc(); // sizes the buffer
    Send(Floats("/server/analog", {0.25, 0.5}));
    PollAnalogOsc();
    EXPECT_TRUE(sensor.Update());
    EXPECT_EQ(sensor.rawValue, 0.5);
    EXPECT_EQ(sensor.value, 6);

    sensor.channel = 2; // outside a buffer of two: the last readings stay
    EXPECT_FALSE(sensor.Update());
    EXPECT_EQ(sensor.value, 6);
    sensor.channel = -1;
    EXPECT_FALSE(sensor.Update());

    XmlNode node = XmlNode::CreateRoot("INPUT");
    sensor.channel = 3;
    sensor.name = "knob";
    ASSERT_TRUE(sensor.ToFile(node));
    ASSERT_EQ(node.Attributes().size(), 4u);
    EXPECT_EQ(node.Attributes()[0].name, "ANALOG_SCALE");
    EXPECT_EQ(node.Attributes()[3].name, "ANALOG_ID");
    OscAnalogSensor back;
    ASSERT_TRUE(back.FromFile(node));
    EXPECT_EQ(back.channel, 3);
    EXPECT_EQ(back.name, "knob");
    EXPECT_EQ(back.scale, 10);
    EXPECT_EQ(back.offset, 1);
    OscAnalogSensor defaults;
    defaults.FromFile(XmlNode::CreateRoot("EMPTY"));
    EXPECT_EQ(defaults.channel, 0);
    EXPECT_EQ(defaults.scale, 1);
    EXPECT_EQ(defaults.name, "Analog OSC sensor");
}

namespace
{
// The OSC server stands at 127.0.0.2; the default sender socket sends from there too.
class OscSenderCheckTest : public OscClientTest
{
protected:
    const char* ServerHost() const override { return "127.0.0.2"; }
};
} // namespace

TEST_F(OscSenderCheckTest, DatagramsFromAnotherAddressAreIgnored)
{
    UdpSocket stranger;
    ASSERT_TRUE(stranger.Bind(0, "127.0.0.1"));
    COscKIneClient client;
    ASSERT_TRUE(Start(client));
    testing::internal::CaptureStdout();
    Send(Floats("/position/device", {1, 2, 3}), &stranger);
    EXPECT_FALSE(client.Poll("/position/device"));
    EXPECT_EQ(client.GetValues(), nullptr); // the stranger's datagram did not size the buffer

    // The server's first message sizes the buffer and is read at once.
    Send(Floats("/position/device", {4, 5}));
    EXPECT_TRUE(client.Poll("/position/device"));
    ASSERT_EQ(client.GetValueCount(), 2u);

    Send(Floats("/position/device", {6, 7}), &stranger);
    EXPECT_FALSE(client.Poll("/position/device"));
    EXPECT_EQ(Values(client), (std::vector<double>{4, 5}));

    // A stranger's datagram ahead of the server's does not hide it.
    Send(Floats("/position/device", {8, 9}), &stranger);
    Send(Floats("/position/device", {1, 1}));
    EXPECT_TRUE(client.Poll("/position/device"));
    EXPECT_EQ(Values(client), (std::vector<double>{1, 1}));

    // Each drop is reported once a connection, naming the sender.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string report = "<OSC> Dropped datagrams from 127.0.0.1:" + std::to_string(stranger.LocalPort());
    const size_t first = out.find(report);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("<OSC> Dropped", first + 1), std::string::npos) << out;
}

// The client listens on the interface that reaches its peer: a loopback peer, the
// loopback address only.
TEST_F(OscClientTest, ListensOnThePeersInterfaceOnly)
{
    COscKIneClient client;
    ASSERT_TRUE(Start(client));
    UdpAddress local;
    UdpAddress peer;
    ASSERT_TRUE(UdpAddress::Resolve("127.0.0.1", 1, &peer));
    ASSERT_TRUE(UdpAddress::LocalFor(peer, &local));
    EXPECT_EQ(local.HostText(), "127.0.0.1");
    // The port is taken on 127.0.0.1 only: on another address it is free.
    UdpSocket same, other;
    EXPECT_FALSE(same.Bind(client.GetListeningPort(), "127.0.0.1"));
    EXPECT_TRUE(other.Bind(client.GetListeningPort(), "127.0.0.2"));
}

// A peer that sends from a port of the system's choice (as oscsend does) is the peer
// by default; a configured peer port admits only that port.
TEST_F(OscClientTest, PeerPortSetting)
{
    const struct
    {
        int peerPort;
        bool accepted;
    } cases[] = {{-1, true}, {0, true}, {sender.LocalPort(), true}, {settings.broadcastPort, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.peerPort);
        settings.peerPort = c.peerPort;
        SetOscSettings(settings);
        COscKIneClient client;
        ASSERT_TRUE(Start(client));
        testing::internal::CaptureStdout();
        Send(Floats("/position/device", {1, 2}), &sender);
        EXPECT_EQ(client.Poll("/position/device"), c.accepted);
        testing::internal::GetCapturedStdout();
        if (c.accepted)
        {
            EXPECT_EQ(Values(client), (std::vector<double>{1, 2}));
        }
    }
}
