/*
 * Runs a loopback TCP server that speaks VRPN's message format to the clients under test. A
 * background thread accepts connections, sends a 24-byte cookie, waits for the client's own,
 * answers with descriptions of the devices and message types, then parses what the client
 * describes in return. The caller's thread builds reports and writes them straight to the client
 * sockets, so both threads share the client list, device list and recorded names under one mutex.
 * The helpers beneath both paths take no lock and rely on their caller holding it. Descriptions go
 * out once per client, so devices must be added before its cookie arrives.
 */
#include "platform/vrpn_test_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr size_t kCookieBytes = 24;
// Ids of the server's side, deliberately unlike the client's 0, 1, ...
constexpr int32_t kFirstSenderId = 3;
constexpr int32_t kPosQuatTypeId = 7;
constexpr int32_t kAnalogTypeId = 9;

void Be32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// Copies the bits through memcpy, then sends the high half first: 1.0 goes out as 3F F0 followed
// by six zero bytes.
void BeDouble(std::vector<uint8_t>& out, double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    Be32(out, static_cast<uint32_t>(bits >> 32));
    Be32(out, static_cast<uint32_t>(bits));
}

uint32_t Read32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// One send may take part of the buffer, so it loops until all is out. An error ends it silently;
// MSG_NOSIGNAL keeps a client that has gone from raising SIGPIPE in the test process.
void WriteAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}
} // namespace

VrpnTestServer::~VrpnTestServer()
{
    Stop();
}

bool VrpnTestServer::Start(int port)
{
    // Ends an earlier run first: assigning to m_thread while it is still joinable would terminate
    // the program.
    Stop();
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    int on = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || ::listen(m_listen, 8) != 0)
    {
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    // With port 0 the system picks the port at bind, so the real number is read back for Port().
    socklen_t len = sizeof(sa);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    // Must be set before the thread starts, or Run could see false and return at once.
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void VrpnTestServer::Stop()
{
    // The join comes before the lock because Run takes the same mutex, and before the closes so
    // that no descriptor is closed while being polled. A second call finds nothing left to do.
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Client& c : m_clients)
        ::close(c.fd);
    m_clients.clear();
    if (m_listen >= 0)
        ::close(m_listen);
    m_listen = -1;
}

void VrpnTestServer::AddDevice(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.push_back(name);
}

int VrpnTestServer::ClientCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Client& c : m_clients)
        n += c.cookieIn ? 1 : 0;
    return n;
}

std::set<std::string> VrpnTestServer::DescribedSenders() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_describedSenders;
}

std::set<std::string> VrpnTestServer::DescribedTypes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_describedTypes;
}

std::string VrpnTestServer::LastClientCookie() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastCookie;
}

// Ids follow the order of adding: the first device is 3, the second 4. An unknown name gives -1,
// and of two equal names the first wins.
int VrpnTestServer::SenderId(const std::string& device) const
{
    for (size_t i = 0; i < m_devices.size(); ++i)
        if (m_devices[i] == device)
            return kFirstSenderId + static_cast<int>(i);
    return -1;
}

// The length field counts the 24-byte header and the payload but not the padding. A 26-byte
// payload gives length 50, and zeros then fill the message up to 56 bytes.
std::vector<uint8_t> VrpnTestServer::Message(int32_t type, int32_t sender, const std::vector<uint8_t>& payload,
                                             timeval time) const
{
    std::vector<uint8_t> m;
    Be32(m, static_cast<uint32_t>(24 + payload.size()));
    Be32(m, static_cast<uint32_t>(time.tv_sec));
    Be32(m, static_cast<uint32_t>(time.tv_usec));
    Be32(m, static_cast<uint32_t>(sender));
    Be32(m, static_cast<uint32_t>(type));
    Be32(m, 0);
    m.insert(m.end(), payload.begin(), payload.end());
    while (m.size() % 8)
        m.push_back(0);
    return m;
}

// Clients whose cookie is still due are skipped, so no report reaches a client ahead of the
// descriptions.
void VrpnTestServer::SendToAll(const std::vector<uint8_t>& bytes)
{
    for (Client& c : m_clients)
        if (c.cookieIn)
            WriteAll(c.fd, bytes);
}

void VrpnTestServer::SendDescriptions(Client& c)
{
    // In a description the sender field carries the id being defined, and the type is -1 for a
    // sender or -2 for a message type. The name's count includes its closing zero.
    auto describe = [&](int32_t kind, int32_t id, const std::string& name) {
        std::vector<uint8_t> payload;
        Be32(payload, static_cast<uint32_t>(name.size() + 1));
        payload.insert(payload.end(), name.begin(), name.end());
        payload.push_back(0);
        WriteAll(c.fd, Message(kind, id, payload, timeval{}));
    };
    for (size_t i = 0; i < m_devices.size(); ++i)
        describe(-1, kFirstSenderId + static_cast<int32_t>(i), m_devices[i]);
    describe(-2, kPosQuatTypeId, "vrpn_Tracker Pos_Quat");
    describe(-2, kAnalogTypeId, "vrpn_Analog Channel");
}

void VrpnTestServer::SendTracker(const std::string& device, int32_t sensor, const double pos[3],
                                 const double quat[4], timeval time)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint8_t> payload;
    Be32(payload, static_cast<uint32_t>(sensor));
    Be32(payload, static_cast<uint32_t>(sensor)); // padding to 8 bytes
    for (int i = 0; i < 3; ++i)
        BeDouble(payload, pos[i]);
    for (int i = 0; i < 4; ++i)
        BeDouble(payload, quat[i]);
    SendToAll(Message(kPosQuatTypeId, SenderId(device), payload, time));
}

void VrpnTestServer::SendAnalog(const std::string& device, const std::vector<double>& channels, timeval time)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint8_t> payload;
    // The channel count travels as a double too: two channels make a 24-byte payload, which needs
    // no padding.
    BeDouble(payload, static_cast<double>(channels.size()));
    for (double v : channels)
        BeDouble(payload, v);
    SendToAll(Message(kAnalogTypeId, SenderId(device), payload, time));
}

void VrpnTestServer::SendRaw(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SendToAll(bytes);
}

void VrpnTestServer::SendMessage(int32_t type, int32_t sender, const std::vector<uint8_t>& payload, timeval time)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SendToAll(Message(type, sender, payload, time));
}

// Takes whole messages off the front of the buffer and keeps an incomplete tail for the next read.
void VrpnTestServer::ParseClientMessages(Client& c)
{
    size_t pos = 0;
    while (c.in.size() - pos >= 24)
    {
        const uint8_t* h = c.in.data() + pos;
        uint32_t len = Read32(h);
        // A length below the header's size would make the subtraction below wrap around, and the
        // next message's start is unknown, so the buffer is dropped.
        if (len < 24)
        {
            c.in.clear();
            return;
        }
        size_t body = len - 24;
        // Rounds the body up to 8 bytes as the sender pads it: length 50 gives body 26 and 56
        // bytes in all.
        size_t whole = 24 + (body + 7) / 8 * 8;
        if (c.in.size() - pos < whole)
            break;
        int32_t type = static_cast<int32_t>(Read32(h + 16));
        if ((type == -1 || type == -2) && body >= 4)
        {
            uint32_t n = Read32(h + 24);
            // The count includes the closing zero, so it must be at least 1 for n - 1 to hold, and
            // must fit in the body after its own 4 bytes.
            if (n >= 1 && n <= body - 4)
            {
                std::string name(reinterpret_cast<const char*>(h + 28), n - 1);
                (type == -1 ? m_describedSenders : m_describedTypes).insert(name);
            }
        }
        pos += whole;
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(pos));
}

void VrpnTestServer::Service(Client& c)
{
    uint8_t buf[4096];
    ssize_t n = ::recv(c.fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n <= 0)
    {
        ::close(c.fd);
        // Only marked here, since Run is still looping over the list; it erases marked clients
        // afterwards.
        c.fd = -1;
        return;
    }
    c.in.insert(c.in.end(), buf, buf + n);
    // The cookie may come in pieces, or with messages right behind it. Bytes past the first 24
    // stay in the buffer and are parsed below in the same call.
    if (!c.cookieIn && c.in.size() >= kCookieBytes)
    {
        m_lastCookie.assign(reinterpret_cast<const char*>(c.in.data()), kCookieBytes);
        c.in.erase(c.in.begin(), c.in.begin() + kCookieBytes);
        c.cookieIn = true;
        SendDescriptions(c);
    }
    if (c.cookieIn)
        ParseClientMessages(c);
}

void VrpnTestServer::Run()
{
    while (m_running)
    {
        std::vector<pollfd> fds;
        {
            // Held just to copy the descriptors, so that tests can send while poll waits. The 5 ms
            // timeout lets the loop notice Stop and newly accepted clients.
            std::lock_guard<std::mutex> lock(m_mutex);
            fds.push_back({m_listen, POLLIN, 0});
            for (const Client& c : m_clients)
                fds.push_back({c.fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 5) <= 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (fds[0].revents & POLLIN)
        {
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
            {
                std::vector<uint8_t> cookie(kCookieBytes, 0);
                std::string text = m_cookie.empty() ? std::string("vrpn: ver. 07.35  0") : m_cookie;
                // A longer cookie text is cut at 24 bytes, a shorter one keeps zeros behind it.
                std::memcpy(cookie.data(), text.data(), std::min(text.size(), kCookieBytes));
                WriteAll(fd, cookie);
                Client c;
                c.fd = fd;
                m_clients.push_back(c);
            }
        }
        // Matched by descriptor, not position: a client accepted in this pass is in the list but
        // was not polled.
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                for (Client& c : m_clients)
                    if (c.fd == fds[i].fd)
                        Service(c);
        for (size_t i = 0; i < m_clients.size();)
            if (m_clients[i].fd < 0)
                m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
    }
}
