// UdpSocket: one IPv4 UDP socket over POSIX, the transport of the Open Sound Control
// clients. It binds to a local port, connects to a remote host, sends, and receives one
// datagram at a time with a time-out (0 ms never waits), so the simulation thread can poll
// it once per step. The last received datagram and its sender stay in the socket until the
// next receive. A socket closes itself on destruction; it cannot be copied, only moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An IPv4 address and port, both in host byte order.
struct UdpAddress
{
    uint32_t ip = 0;
    uint16_t port = 0;

    bool operator==(const UdpAddress& o) const { return ip == o.ip && port == o.port; }
    bool operator!=(const UdpAddress& o) const { return !(*this == o); }
    // Dotted quad and port, "127.0.0.1:12000".
    std::string ToString() const;
    // Dotted quad only.
    std::string HostText() const;

    // Resolves a host name or dotted quad (IPv4 only); false when it does not resolve.
    static bool Resolve(const std::string& host, int port, UdpAddress* out);
    // The local address of the interface that reaches `peer` (its port 0): the
    // loopback address for a peer on 127/8; false when no route is known.
    static bool LocalFor(const UdpAddress& peer, UdpAddress* out);
    bool IsLoopback() const { return (ip >> 24) == 127; }
};

class UdpSocket
{
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;

    // Binds to `port` on `host` (empty: every local IPv4 address; port 0: any free port).
    // No address reuse is requested, so a port already bound elsewhere fails.
    bool Bind(int port, const std::string& host = std::string());
    // Fixes the peer for Send (and lets the kernel pick a local port when not bound).
    bool Connect(const std::string& host, int port);
    bool Connect(const UdpAddress& to);

    bool Send(const void* data, size_t size);
    bool SendTo(const void* data, size_t size, const UdpAddress& to);

    // Waits up to `timeoutMs` (0: no wait) for one datagram and takes it; false when none
    // came. Transient errors (interrupted call, would block, reset or refused connection)
    // only answer false; any other receive error closes the socket.
    bool Receive(int timeoutMs);
    const std::vector<unsigned char>& PacketData() const { return m_packet; }
    const UdpAddress& PacketOrigin() const { return m_origin; }

    bool IsOpen() const { return m_fd >= 0; }
    // Open and without a recorded error.
    bool IsOk() const { return m_fd >= 0 && m_error.empty(); }
    const std::string& ErrorMessage() const { return m_error; }
    // Asks the kernel for a receive queue of `bytes` (it caps the request at its
    // rmem_max) and returns what it granted, 0 on failure.
    int SetReceiveBuffer(int bytes);
    // The local port after Bind or Connect; 0 when closed.
    int LocalPort() const;
    void Close();

private:
    bool EnsureOpen();
    bool Fail(const char* what);

    int m_fd = -1;
    std::string m_error;
    std::vector<unsigned char> m_packet;
    std::vector<unsigned char> m_buffer;
    UdpAddress m_origin;
};
