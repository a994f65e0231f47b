/*
 * Carries datagrams over one IPv4 socket and converts between UdpAddress, in host byte order, and
 * the network order the system calls expect. The socket is made on demand: Bind, Connect, SendTo
 * and SetReceiveBuffer go through EnsureOpen, while Send and Receive need one that is already
 * open. Failed system calls on it mostly leave their text in m_error through Fail, and the text
 * stays until a new socket is made. After a failed bind or a fatal receive error the descriptor is
 * -1, and the next opening call starts with neither the old port nor the old peer.
 */
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Largest payload an IPv4 UDP datagram can carry.
constexpr size_t kMaxDatagram = 65507;

sockaddr_in ToSockaddr(const UdpAddress& a)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(a.ip);
    sa.sin_port = htons(a.port);
    return sa;
}
} // namespace

std::string UdpAddress::HostText() const
{
    in_addr in{};
    in.s_addr = htonl(ip);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in, text, sizeof(text));
    return text;
}

std::string UdpAddress::ToString() const
{
    return HostText() + ":" + std::to_string(port);
}

// Takes a dotted quad as it stands and asks the resolver for other names, which can block. *out is
// written on success alone, so a caller's defaults survive a failure.
bool UdpAddress::Resolve(const std::string& host, int port, UdpAddress* out)
{
    if (port < 0 || port > 65535 || !out)
        return false;
    in_addr direct{};
    if (inet_pton(AF_INET, host.c_str(), &direct) == 1)
    {
        out->ip = ntohl(direct.s_addr);
        out->port = static_cast<uint16_t>(port);
        return true;
    }
    if (host.empty())
        return false;
    addrinfo hints{};
    // Limiting the answers to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    // The first answer is used. It is read before freeaddrinfo releases the list, and the port
    // comes from the argument because no service was asked for.
    const auto* sa = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    out->ip = ntohl(sa->sin_addr.s_addr);
    out->port = static_cast<uint16_t>(port);
    freeaddrinfo(found);
    return true;
}

UdpSocket::~UdpSocket()
{
    Close();
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : m_fd(other.m_fd), m_error(std::move(other.m_error)), m_packet(std::move(other.m_packet)),
      m_origin(other.m_origin)
{
    // Otherwise both objects would close the same descriptor, which may by then belong to
    // something else. m_buffer is not carried over, as Receive sizes it again.
    other.m_fd = -1;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept
{
    if (this != &other)
    {
        // The descriptor held so far would leak if it were overwritten. The self-assignment test
        // keeps this from closing the very socket being moved.
        Close();
        m_fd = other.m_fd;
        m_error = std::move(other.m_error);
        m_packet = std::move(other.m_packet);
        m_origin = other.m_origin;
        other.m_fd = -1;
    }
    return *this;
}

// Reads errno, so it has to run before another call can change it; Bind and Receive therefore call
// it ahead of close. The constant false lets callers return its result.
bool UdpSocket::Fail(const char* what)
{
    m_error = std::string(what) + ": " + std::strerror(errno);
    return false;
}

bool UdpSocket::EnsureOpen()
{
    if (m_fd >= 0)
        return true;
    // Reached just when a new socket is made: an error on an open socket stays recorded, and IsOk
    // stays false, until that socket is replaced.
    m_error.clear();
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return Fail("socket");
    // Lets a configured broadcast address be used as the OSC server address.
    int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    return true;
}

bool UdpAddress::LocalFor(const UdpAddress& peer, UdpAddress* out)
{
    if (peer.IsLoopback())
    {
        out->ip = INADDR_LOOPBACK;
        out->port = 0;
        return true;
    }
    // Connecting a datagram socket sends nothing: it only asks the routing table.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A peer without a port gets 9 for the connect; no datagram goes to it.
    sockaddr_in to = ToSockaddr(UdpAddress{peer.ip, peer.port ? peer.port : static_cast<uint16_t>(9)});
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    // The calls run left to right and stop at the first failure. A local address still at
    // INADDR_ANY means that the kernel chose none.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
                    local.sin_addr.s_addr != htonl(INADDR_ANY);
    ::close(fd);
    if (!ok)
        return false;
    out->ip = ntohl(local.sin_addr.s_addr);
    out->port = 0;
    return true;
}

bool UdpSocket::Bind(int port, const std::string& host)
{
    if (port < 0 || port > 65535)
    {
        m_error = "bind: port out of range";
        return false;
    }
    UdpAddress local;
    local.port = static_cast<uint16_t>(port);
    local.ip = INADDR_ANY;
    // An empty host keeps INADDR_ANY; a given one replaces both address and port in local.
    if (!host.empty() && !UdpAddress::Resolve(host, port, &local))
    {
        m_error = "bind: unknown host " + host;
        return false;
    }
    if (!EnsureOpen())
        return false;
    sockaddr_in sa = ToSockaddr(local);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
    {
        // A failed bind closes the socket even if it was open before the call, so a later Bind
        // starts with a fresh one.
        Fail("bind");
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

bool UdpSocket::Connect(const std::string& host, int port)
{
    UdpAddress to;
    if (!UdpAddress::Resolve(host, port, &to))
    {
        m_error = "connect: unknown host " + host;
        return false;
    }
    return Connect(to);
}

bool UdpSocket::Connect(const UdpAddress& to)
{
    if (!EnsureOpen())
        return false;
    sockaddr_in sa = ToSockaddr(to);
    // From here on the kernel also drops datagrams from other senders. A failure leaves the socket
    // open.
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
        return Fail("connect");
    return true;
}

bool UdpSocket::Send(const void* data, size_t size)
{
    // No error text is recorded here: a closed socket is just answered with false.
    if (m_fd < 0)
        return false;
    ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
    if (n < 0 || static_cast<size_t>(n) != size)
        return Fail("send");
    return true;
}

bool UdpSocket::SendTo(const void* data, size_t size, const UdpAddress& to)
{
    if (!EnsureOpen())
        return false;
    sockaddr_in sa = ToSockaddr(to);
    ssize_t n = ::sendto(m_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    if (n < 0 || static_cast<size_t>(n) != size)
        return Fail("sendto");
    return true;
}

bool UdpSocket::Receive(int timeoutMs)
{
    // Cleared first, so after a false answer PacketData is empty, while PacketOrigin still names
    // the previous sender.
    m_packet.clear();
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    // A negative time-out would make poll wait without end, so it counts as 0.
    int ready = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (ready <= 0)
        return false;
    // Into a buffer kept at full size: a flood of small datagrams must not clear
    // 64 KB for each.
    m_buffer.resize(kMaxDatagram + 1);
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    // poll can report a datagram that the kernel then discards, for example for a bad checksum;
    // MSG_DONTWAIT keeps the call from blocking in that case.
    ssize_t n = ::recvfrom(m_fd, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0)
    {
        int e = errno;
        // A refused connection is the echo of an earlier send to a port nobody listens on; the
        // socket itself still works.
        if (e == EINTR || e == EAGAIN || e == EWOULDBLOCK || e == ECONNRESET || e == ECONNREFUSED)
            return false;
        Fail("recvfrom");
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    // n may be 0: an empty datagram is valid and answers true with an empty packet.
    m_packet.assign(m_buffer.begin(), m_buffer.begin() + n);
    m_origin.ip = ntohl(from.sin_addr.s_addr);
    m_origin.port = ntohs(from.sin_port);
    return true;
}

int UdpSocket::SetReceiveBuffer(int bytes)
{
    if (!EnsureOpen())
        return 0;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
    // Read back instead of trusting the request. Linux doubles the value for its own bookkeeping,
    // so the answer can be larger than bytes.
    int granted = 0;
    socklen_t length = sizeof(granted);
    if (::getsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0)
        return 0;
    return granted;
}

int UdpSocket::LocalPort() const
{
    if (m_fd < 0)
        return 0;
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    // The kernel is asked because binding to port 0 leaves the choice to it. An open socket that
    // has no port yet gives 0 as well.
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

void UdpSocket::Close()
{
    // A second call does nothing. The error text and the last packet are kept.
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
    }
}
