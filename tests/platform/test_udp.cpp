// UDP socket on the loopback address: bind, connect, send, send-to, receive with time-out.
#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Exercises address resolving and the UDP socket's life cycle using real sockets on this machine.
// Receivers bind to port 0 and read the chosen number back with LocalPort, so no fixed port is
// needed, and senders aim at that number. A successful Receive leaves the datagram and its sender
// in PacketData and PacketOrigin, which the tests read before receiving again.
std::vector<unsigned char> Payload(const std::string& s)
{
    return std::vector<unsigned char>(s.begin(), s.end());
}
} // namespace

TEST(UdpAddress, ResolvesDottedQuadsAndLocalhost)
{
    UdpAddress a;
    ASSERT_TRUE(UdpAddress::Resolve("127.0.0.1", 12000, &a));
    // The address is held as a number with the first part in the top byte, so 127 is 0x7f whatever
    // the machine's byte order.
    EXPECT_EQ(a.ip, 0x7f000001u);
    EXPECT_EQ(a.ToString(), "127.0.0.1:12000");
    ASSERT_TRUE(UdpAddress::Resolve("localhost", 1, &a));
    EXPECT_EQ(a.ip >> 24, 127u);
    EXPECT_FALSE(UdpAddress::Resolve("", 1, &a));
    // Ports are 16 bits wide, so 70000 is above the limit of 65535.
    EXPECT_FALSE(UdpAddress::Resolve("127.0.0.1", 70000, &a));
}

TEST(UdpSocket, SendToAndConnectedSendReachTheBoundSocketWithTheirOrigin)
{
    UdpSocket server;
    ASSERT_TRUE(server.Bind(0, "127.0.0.1")) << server.ErrorMessage();
    int port = server.LocalPort();
    ASSERT_GT(port, 0);

    UdpSocket client;
    // Binding the client gives it a known port before it sends, which the origin check below
    // compares against.
    ASSERT_TRUE(client.Bind(0, "127.0.0.1"));
    UdpAddress to;
    ASSERT_TRUE(UdpAddress::Resolve("127.0.0.1", port, &to));
    std::vector<unsigned char> first = Payload("first");
    ASSERT_TRUE(client.SendTo(first.data(), first.size(), to));
    ASSERT_TRUE(server.Receive(1000));
    EXPECT_EQ(server.PacketData(), first);
    EXPECT_EQ(server.PacketOrigin().ip, 0x7f000001u);
    EXPECT_EQ(server.PacketOrigin().port, client.LocalPort());

    UdpSocket connected;
    ASSERT_TRUE(connected.Connect("127.0.0.1", port));
    // Close to the largest IPv4 UDP payload, 65507 bytes, so the receiver must take a large
    // datagram whole.
    std::vector<unsigned char> big(60000, 0x5a);
    ASSERT_TRUE(connected.Send(big.data(), big.size()));
    ASSERT_TRUE(server.Receive(1000));
    EXPECT_EQ(server.PacketData(), big);
    EXPECT_EQ(server.PacketOrigin().port, connected.LocalPort());

    // One datagram per receive, in order.
    std::vector<unsigned char> a = Payload("a"), b = Payload("b");
    // Both are sent before the first receive, so a receiver that joined waiting data would return
    // "ab" here.
    connected.Send(a.data(), a.size());
    connected.Send(b.data(), b.size());
    ASSERT_TRUE(server.Receive(1000));
    EXPECT_EQ(server.PacketData(), a);
    ASSERT_TRUE(server.Receive(1000));
    EXPECT_EQ(server.PacketData(), b);
}

TEST(UdpSocket, ReceiveWithNothingWaitingAnswersFalse)
{
    UdpSocket s;
    ASSERT_TRUE(s.Bind(0, "127.0.0.1"));
    // A wait of 0 only polls. Running out of time is not an error, so IsOk() stays true below.
    EXPECT_FALSE(s.Receive(0));
    EXPECT_FALSE(s.Receive(5));
    EXPECT_TRUE(s.PacketData().empty());
    EXPECT_TRUE(s.IsOk());

    UdpSocket closed;
    EXPECT_FALSE(closed.Receive(0));
    const char x = 'x';
    EXPECT_FALSE(closed.Send(&x, 1));
}

TEST(UdpSocket, APortBoundElsewhereCannotBeBoundAgain)
{
    UdpSocket first;
    ASSERT_TRUE(first.Bind(0));
    UdpSocket second;
    EXPECT_FALSE(second.Bind(first.LocalPort()));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_FALSE(second.ErrorMessage().empty());
    // Freed by closing.
    int port = first.LocalPort();
    // The port is read before closing, while the socket still has one. The object whose Bind
    // failed is then used again, so a failure must not spoil it.
    first.Close();
    EXPECT_TRUE(second.Bind(port)) << second.ErrorMessage();
}

TEST(UdpSocket, ARefusedPeerIsATransientErrorThatKeepsTheSocketOpen)
{
    UdpSocket probe;
    ASSERT_TRUE(probe.Bind(0, "127.0.0.1"));
    int deadPort = probe.LocalPort();
    // Closing leaves a port number that was just valid but has no listener, which is what provokes
    // the refusal.
    probe.Close();

    UdpSocket s;
    ASSERT_TRUE(s.Connect("127.0.0.1", deadPort));
    const char x = 'x';
    s.Send(&x, 1); // the ICMP "port unreachable" comes back as a refused connection
    EXPECT_FALSE(s.Receive(50));
    EXPECT_TRUE(s.IsOpen());
}

TEST(UdpSocket, MovesOwnership)
{
    UdpSocket a;
    ASSERT_TRUE(a.Bind(0, "127.0.0.1"));
    int port = a.LocalPort();
    UdpSocket b(std::move(a));
    // The source must give up its socket, and the unchanged port shows that the new owner holds
    // the same one rather than a fresh one.
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(b.LocalPort(), port);
    UdpSocket c;
    c = std::move(b);
    EXPECT_EQ(c.LocalPort(), port);
}
