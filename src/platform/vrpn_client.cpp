/*
 * Speaks the client side of the VRPN protocol over TCP and hands tracker poses and analog channels
 * to registered callbacks. Mainloop moves a VrpnConnection from Idle through Connecting and
 * Handshake to Open without waiting, and Drop takes it back to Idle until the next attempt.
 * Received bytes gather in m_in, ProcessInput cuts them into messages, and Dispatch translates the
 * server's ids into local ones by name. The handler that VrpnRemote::Attach sets then passes the
 * payload to OnMessage, on the thread that called. Names are registered before the handshake,
 * since they are announced at that moment.
 */
#include "platform/vrpn_client.h"

#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
const char kMagic[] = "vrpn: ver. 07.35";
// The cookie is the magic, two blanks and the remote-log digit, NUL-padded to this size.
constexpr size_t kCookieSize = 24;
// The part of a peer's cookie that must match ours: everything up to the minor version.
constexpr size_t kCookieMatch = 14; // "vrpn: ver. 07."
// Six 32-bit words: length, seconds, microseconds, sender, type and sequence number. The length
// counts header and payload but not the padding after the payload.
constexpr size_t kHeaderSize = 24;
constexpr size_t kAlign = 8;
// VRPN's own buffers cap a message far below this; a larger length is a broken peer.
constexpr size_t kMaxPayload = 1u << 20;
// Ids a server may describe before it counts as misbehaving.
constexpr size_t kMaxRemoteIds = 4096;
// Compared with the length a description states, which counts the closing NUL.
constexpr size_t kMaxNameLength = 1024;
// Most bytes read per mainloop, so a flood cannot hold the polling thread.
constexpr size_t kMaxReadPerLoop = 4u << 20;
constexpr auto kConnectTimeout = std::chrono::seconds(3);
// A peer that accepts but never sends its cookie is not a VRPN server.
constexpr auto kHandshakeTimeout = std::chrono::seconds(5);

// Negative types are the protocol's own messages. In these two the sender field carries the id
// being described.
constexpr int kSenderDescription = -1;
constexpr int kTypeDescription = -2;

// Ids differ from one connection to the next, so a message kind is recognised by this text, which
// must equal the server's byte for byte.
const char kTrackerPosQuat[] = "vrpn_Tracker Pos_Quat";
const char kAnalogChannel[] = "vrpn_Analog Channel";

// Rounds up to a multiple of 8: 13 gives 16, while 16 and 0 stay as they are.
size_t Aligned(size_t n)
{
    return (n + kAlign - 1) / kAlign * kAlign;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    // Most significant byte first, as the protocol sends it: 0x01020304 goes out as 01 02 03 04.
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

uint32_t GetU32(const uint8_t* p)
{
    // Widened before the shift: a byte would be promoted to a signed int, and 0x80 shifted by 24
    // does not fit one.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

double GetF64(const uint8_t* p)
{
    uint64_t bits = (uint64_t(GetU32(p)) << 32) | GetU32(p + 4);
    double v;
    // Copying the bits avoids reading the integer through a double pointer; the payload needs no
    // alignment either, as it is read byte by byte.
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}
} // namespace

// ---- VrpnDeviceName ----

bool VrpnDeviceName::Parse(const std::string& name, VrpnDeviceName* out)
{
    // Filled apart from *out, so a name that turns out wrong leaves the caller's value as it was.
    VrpnDeviceName n;
    size_t at = name.find('@');
    // Without an '@' this takes the whole name, and the host becomes localhost.
    n.device = name.substr(0, at);
    std::string server = at == std::string::npos ? std::string("localhost") : name.substr(at + 1);
    for (const char* prefix : {"x-vrpn://", "tcp://"})
        if (StartsWith(server, prefix))
        {
            server.erase(0, std::strlen(prefix));
            break;
        }
    size_t colon = server.rfind(':');
    if (colon != std::string::npos)
    {
        std::string port = server.substr(colon + 1);
        // Five digits at most, so stoi cannot overflow or throw; 99999 gets through here and fails
        // the range test. A colon with nothing after it is refused.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        n.port = std::stoi(port);
        if (n.port < 1 || n.port > 65535)
            return false;
        server.erase(colon);
    }
    n.host = server;
    if (n.device.empty() || n.host.empty())
        return false;
    // out may be null when a caller just wants to know whether the name is valid.
    if (out)
        *out = n;
    return true;
}

// ---- VrpnConnection ----

VrpnConnection::VrpnConnection(const std::string& host, int port) : m_host(host), m_port(port)
{
    // Resolved once, here on the opening thread: a name lookup can block for seconds and
    // must not recur in the polling thread's mainloop.
    UdpAddress a;
    if (UdpAddress::Resolve(m_host, m_port, &a))
    {
        m_ip = a.ip;
        m_resolved = true;
    }
    else
        m_lastError = "unknown host " + m_host;
    StartConnect();
}

// There is no link to make, so the state starts at Handshake, and the bytes passed to Receive have
// to begin with the server's cookie.
VrpnConnection::VrpnConnection() : m_port(0), m_socketless(true), m_state(State::Handshake) {}

bool VrpnConnection::Receive(const uint8_t* data, size_t size)
{
    // Mainloop does not restart a connection without a socket, so once bad input has dropped it,
    // later bytes are refused for good.
    if (m_state == State::Idle)
        return false;
    // The caller may cut the stream anywhere: an unfinished cookie or message waits in m_in for
    // the next call.
    if (size)
        m_in.insert(m_in.end(), data, data + size);
    return ProcessInput() && m_state != State::Idle;
}

VrpnConnection::~VrpnConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace
{
// A local id is the name's place in its list; a new name is added at the end.
int LocalId(std::vector<std::string>& names, const std::string& name)
{
    // Registering a name twice gives the same id, and ids stay fixed because names are not taken
    // out of the list.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<int>(i);
    names.push_back(name);
    return static_cast<int>(names.size() - 1);
}
} // namespace

int VrpnConnection::RegisterSender(const std::string& name) { return LocalId(m_senders, name); }

int VrpnConnection::RegisterType(const std::string& name) { return LocalId(m_types, name); }

// Ends the connection and sets the time of the next attempt. It empties m_in, so a caller that
// still holds a pointer into the input must return without using it.
void VrpnConnection::Drop(const std::string& why)
{
    // The message view shows standard output. A lost link is said each time; failed
    // attempts once until a link opens, however often they are retried.
    const std::string where = m_host + ":" + std::to_string(m_port);
    if (m_socketless)
        ; // bytes handed in by the caller: no link to report
    else if (m_state == State::Open)
        std::fprintf(stdout, "<VRPN> Lost the connection to %s: %s\n", where.c_str(), why.c_str());
    else if (!m_failReported)
        std::fprintf(stdout, "<VRPN> Cannot connect to %s: %s; trying again every %lld ms\n", where.c_str(),
                     why.c_str(), static_cast<long long>(m_retry.count()));
    std::fflush(stdout);
    // Needs the old state, so it is set before m_state changes. After a lost link it is false and
    // the first failed retry gets reported; after a failed attempt it is true and silences the
    // following ones.
    m_failReported = !m_socketless && m_state != State::Open;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_state = State::Idle;
    m_lastError = why;
    // Half-sent and half-read messages mean nothing to the next connection.
    m_out.clear();
    m_outSent = 0;
    m_in.clear();
    m_inRead = 0;
    // The server numbers its senders and types anew for a new connection; old entries could lead a
    // message to the wrong device.
    m_remoteSenders.clear();
    m_remoteTypes.clear();
    m_nextAttempt = Clock::now() + m_retry;
}

void VrpnConnection::StartConnect()
{
    // Set before the early returns below, so that those attempts are spaced by m_retry too.
    m_nextAttempt = Clock::now() + m_retry;
    if (!m_resolved)
        return; // the name did not resolve at construction; a new remote tries again
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
    {
        m_lastError = std::string("socket: ") + std::strerror(errno);
        return;
    }
    // Sends small messages at once instead of holding them back to be merged.
    int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(m_ip);
    sa.sin_port = htons(static_cast<uint16_t>(m_port));
    // Both the connect and the handshake time-out count from here.
    m_connectStarted = Clock::now();
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0)
    {
        m_state = State::Connecting; // completed at once; the next check sees it writable
        return;
    }
    // The normal case for a non-blocking socket: Mainloop polls for the outcome.
    if (errno == EINPROGRESS)
    {
        m_state = State::Connecting;
        return;
    }
    Drop(std::string("connect: ") + std::strerror(errno));
}

// Appends one framed message to m_out; Flush does the sending.
void VrpnConnection::QueueMessage(int type, int sender, const uint8_t* payload, size_t size)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    PutU32(m_out, static_cast<uint32_t>(kHeaderSize + size));
    PutU32(m_out, static_cast<uint32_t>(now.tv_sec));
    PutU32(m_out, static_cast<uint32_t>(now.tv_usec));
    PutU32(m_out, static_cast<uint32_t>(sender));
    PutU32(m_out, static_cast<uint32_t>(type));
    PutU32(m_out, 0); // sequence number, unused over TCP
    if (size)
        m_out.insert(m_out.end(), payload, payload + size);
    // Zero bytes up to the next multiple of 8. Describing "Tracker0" takes a payload of 4 + 8 + 1
    // = 13 bytes: the length field says 37, three zeros follow, and 40 bytes go out.
    m_out.insert(m_out.end(), Aligned(size) - size, 0);
}

// Tells the server which number stands for which name on this side. The numbers are places in
// m_senders and m_types, the same ones that RegisterSender and RegisterType returned.
void VrpnConnection::QueueDescriptions()
{
    auto describe = [this](int kind, int id, const std::string& name) {
        std::vector<uint8_t> payload;
        // The stated length includes the NUL added below.
        PutU32(payload, static_cast<uint32_t>(name.size() + 1));
        payload.insert(payload.end(), name.begin(), name.end());
        payload.push_back(0);
        QueueMessage(kind, id, payload.data(), payload.size());
    };
    for (size_t i = 0; i < m_senders.size(); ++i)
        describe(kSenderDescription, static_cast<int>(i), m_senders[i]);
    for (size_t i = 0; i < m_types.size(); ++i)
        describe(kTypeDescription, static_cast<int>(i), m_types[i]);
}

// Sorts out errno after a failed send or recv: 1 to repeat the call, 0 when the socket can do
// nothing more now, -1 when the connection has been dropped. It must be called before errno can
// change.
int VrpnConnection::AfterSocketError(const char* call)
{
    if (errno == EINTR)
        return 1;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return 0;
    Drop(std::string(call) + ": " + std::strerror(errno));
    return -1;
}

bool VrpnConnection::Flush()
{
    // Nobody reads the replies of a connection without a socket; they are thrown away so that
    // m_out does not grow.
    if (m_socketless)
    {
        m_out.clear();
        return true;
    }
    while (m_outSent < m_out.size())
    {
        ssize_t n = ::send(m_fd, m_out.data() + m_outSent, m_out.size() - m_outSent, MSG_NOSIGNAL);
        if (n < 0)
        {
            const int next = AfterSocketError("send");
            if (next > 0)
                continue;
            // A full send buffer is no failure: the rest stays in m_out from m_outSent on and goes
            // out in a later call. False means that the connection was dropped.
            return next == 0;
        }
        m_outSent += static_cast<size_t>(n);
    }
    m_out.clear();
    m_outSent = 0;
    return true;
}

bool VrpnConnection::ReadAvailable()
{
    size_t total = 0;
    uint8_t chunk[65536];
    // Reads until the socket is empty or the limit is reached. The limit is tested before a read,
    // so the total can pass it by less than one chunk; what remains waits in the kernel for the
    // next call.
    while (total < kMaxReadPerLoop)
    {
        ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
        if (n > 0)
        {
            m_in.insert(m_in.end(), chunk, chunk + n);
            total += static_cast<size_t>(n);
            continue;
        }
        // Zero bytes mean that the server closed its side in an orderly way.
        if (n == 0)
        {
            // Deliver what came before the close, then drop.
            ProcessInput();
            Drop("closed by the server");
            return false;
        }
        const int next = AfterSocketError("recv");
        if (next > 0)
            continue;
        return next == 0;
    }
    return true;
}

// Takes the cookie and then as many complete messages as m_in holds. False means that the
// connection is gone; input that is merely incomplete answers true and stays for the next call.
bool VrpnConnection::ProcessInput()
{
    if (m_fd < 0 && !m_socketless)
        return false;
    if (m_state == State::Handshake)
    {
        if (m_in.size() - m_inRead < kCookieSize)
            return true;
        const uint8_t* c = m_in.data() + m_inRead;
        // The major version must agree, while the minor one just has to be two digits: "vrpn: ver.
        // 07.13" is accepted, "vrpn: ver. 08.00" is not.
        if (std::memcmp(c, kMagic, kCookieMatch) != 0 || !std::isdigit(c[kCookieMatch]) ||
            !std::isdigit(c[kCookieMatch + 1]))
        {
            Drop("not a VRPN 7 server (bad cookie)");
            return false;
        }
        m_inRead += kCookieSize;
        m_state = State::Open;
        ++m_openCount;
        m_lastError.clear();
        // On a socket this follows the cookie that Mainloop queued, so the server gets the cookie
        // first.
        QueueDescriptions();
        if (!Flush())
            return false;
    }
    while (m_state == State::Open && m_in.size() - m_inRead >= kHeaderSize)
    {
        const uint8_t* h = m_in.data() + m_inRead;
        uint32_t length = GetU32(h);
        // The lower bound is tested first, since the subtraction would wrap for a length below 24.
        if (length < kHeaderSize || length - kHeaderSize > kMaxPayload)
        {
            Drop("bad message length");
            return false;
        }
        size_t payloadSize = length - kHeaderSize;
        // The padding is not part of the stated length but has to have arrived as well, or the
        // next header would be read from the wrong place.
        size_t whole = kHeaderSize + Aligned(payloadSize);
        if (m_in.size() - m_inRead < whole)
            break;
        timeval time{};
        time.tv_sec = static_cast<time_t>(GetU32(h + 4));
        time.tv_usec = static_cast<suseconds_t>(GetU32(h + 8));
        // Through int32_t, so that 0xFFFFFFFF becomes -1 and matches the constants for system
        // messages.
        int sender = static_cast<int32_t>(GetU32(h + 12));
        int type = static_cast<int32_t>(GetU32(h + 16));
        // Moves the index alone. The bytes stay where they are until the loop is done, so the
        // payload pointer given to Dispatch holds.
        m_inRead += whole;
        if (!Dispatch(type, sender, time, h + kHeaderSize, payloadSize))
            return false;
        if (m_state == State::Idle)
            return false;
    }
    // With everything read, clearing costs nothing. Otherwise the used part is cut off once it
    // exceeds 65536 bytes, which saves moving the remainder after each small read.
    if (m_inRead == m_in.size())
    {
        m_in.clear();
        m_inRead = 0;
    }
    else if (m_inRead > (1u << 16))
    {
        m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(m_inRead));
        m_inRead = 0;
    }
    return true;
}

// Learns names from descriptions and passes other messages on to the handler. False means that it
// dropped the connection; a message nobody here wants is skipped with true.
bool VrpnConnection::Dispatch(int type, int sender, const timeval& time, const uint8_t* payload,
                              size_t size)
{
    if (type == kSenderDescription || type == kTypeDescription)
    {
        if (size < 4)
        {
            Drop("bad description");
            return false;
        }
        uint32_t len = GetU32(payload);
        // size is at least 4 here, so size - 4 does not wrap, and a stated length beyond the
        // payload is refused before the text is read.
        if (len == 0 || len > kMaxNameLength || len > size - 4)
        {
            Drop("bad description");
            return false;
        }
        const char* text = reinterpret_cast<const char*>(payload + 4);
        // Ends at the first NUL or after len bytes, so a name sent without its NUL is not read
        // past its end.
        std::string name(text, strnlen(text, len));
        auto& table = type == kSenderDescription ? m_remoteSenders : m_remoteTypes;
        // A full table still lets a known id be described again, because that adds no entry.
        if (table.size() >= kMaxRemoteIds && !table.count(sender))
        {
            Drop("too many descriptions");
            return false;
        }
        table[sender] = name;
        return true;
    }
    if (type < 0)
        return true; // other system messages (UDP, log, disconnect) do not concern a TCP client
    auto t = m_remoteTypes.find(type);
    auto s = m_remoteSenders.find(sender);
    // An id not described yet costs just this message, not the connection.
    if (t == m_remoteTypes.end() || s == m_remoteSenders.end() || !m_handler)
        return true;
    // From the server's number to the name to the local number: if the server calls "vrpn_Tracker
    // Pos_Quat" type 7 and it was registered here first, the handler gets 0. Names are looked up
    // per message, so one registered late is matched too.
    int localType = -1;
    int localSender = -1;
    for (size_t i = 0; i < m_types.size(); ++i)
        if (m_types[i] == t->second)
            localType = static_cast<int>(i);
    for (size_t i = 0; i < m_senders.size(); ++i)
        if (m_senders[i] == s->second)
            localSender = static_cast<int>(i);
    if (localType >= 0 && localSender >= 0)
        m_handler(localType, localSender, time, payload, size);
    return true;
}

void VrpnConnection::Mainloop()
{
    if (m_socketless)
        return;
    if (m_state == State::Idle)
    {
        if (Clock::now() < m_nextAttempt)
            return;
        StartConnect();
    }
    if (m_state == State::Connecting)
    {
        pollfd p{m_fd, POLLOUT, 0};
        // A time-out of 0 asks for the state and returns at once, so the polling thread is not
        // held up.
        int ready = ::poll(&p, 1, 0);
        if (ready == 0)
        {
            if (Clock::now() - m_connectStarted > kConnectTimeout)
                Drop("connect: timed out");
            return;
        }
        // A socket becomes writable when the connect fails as well; SO_ERROR tells which of the
        // two happened.
        int err = 0;
        socklen_t len = sizeof(err);
        if (ready < 0 || ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
        {
            Drop(std::string("connect: ") + std::strerror(err ? err : errno));
            return;
        }
        m_state = State::Handshake;
        char cookie[kCookieSize] = {};
        // 16 characters of magic, two blanks and the digit make 19; the array was zeroed, so the
        // other five bytes are NUL.
        std::snprintf(cookie, sizeof(cookie), "%s  %c", kMagic, '0');
        m_out.insert(m_out.end(), cookie, cookie + kCookieSize);
    }
    // Counted from the start of the connect, so a slow connect leaves less time for the cookie.
    if (m_state == State::Handshake && Clock::now() - m_connectStarted > kHandshakeTimeout)
    {
        Drop("no cookie from the server");
        return;
    }
    // Queued output goes first, so the cookie leaves in the same call that found the link up.
    if (!Flush())
        return;
    if (!ReadAvailable())
        return;
    // ReadAvailable just gathers bytes unless the server has closed; the messages are delivered
    // here.
    ProcessInput();
}

// ---- the remote of one device ----

VrpnRemote::~VrpnRemote()
{
    // The remote owns its connection, including one handed to Attach.
    delete m_connection;
}

void VrpnRemote::Open(const char* name, const char* type, MessageHandler handler)
{
    VrpnDeviceName n;
    // With a missing or malformed name no connection is made, and mainloop then has nothing to
    // drive.
    if (!name || !VrpnDeviceName::Parse(name, &n))
        return;
    Attach(n.device, new VrpnConnection(n.host, n.port), type, std::move(handler));
}

void VrpnRemote::Attach(const std::string& device, VrpnConnection* connection, const char* type,
                        MessageHandler handler)
{
    m_connection = connection;
    // The connect may already be under way, but the handshake waits for input to be processed, so
    // the names registered here are in time to be announced.
    const int sender = m_connection->RegisterSender(device);
    const int wanted = m_connection->RegisterType(type);
    m_connection->SetHandler([sender, wanted, handler = std::move(handler)](
                                 int t, int s, const timeval& time, const uint8_t* payload, size_t size) {
        // Both local ids must match, which keeps messages of other devices or kinds from the
        // callback.
        if (t == wanted && s == sender)
            handler(time, payload, size);
    });
}

void VrpnRemote::mainloop()
{
    if (m_connection)
        m_connection->Mainloop();
}

namespace
{
// Removes the first registration that matches; 0 when one was removed, else -1.
template <class Registration, class Matches>
int EraseRegistration(std::vector<Registration>& handlers, Matches matches)
{
    for (auto it = handlers.begin(); it != handlers.end(); ++it)
        if (matches(*it))
        {
            // Erasing invalidates the iterator, so the loop ends here. A handler registered twice
            // has to be removed twice.
            handlers.erase(it);
            return 0;
        }
    return -1;
}
} // namespace

// ---- vrpn_Tracker_Remote ----

vrpn_Tracker_Remote::vrpn_Tracker_Remote(const char* name) { Open(name, kTrackerPosQuat, Handler()); }

vrpn_Tracker_Remote::vrpn_Tracker_Remote(const std::string& device, VrpnConnection* connection)
{
    Attach(device, connection, kTrackerPosQuat, Handler());
}

VrpnRemote::MessageHandler vrpn_Tracker_Remote::Handler()
{
    // Captures this: the remote has to stay at its address as long as its connection can deliver
    // messages.
    return [this](const timeval& time, const uint8_t* payload, size_t size) { OnMessage(time, payload, size); };
}

int vrpn_Tracker_Remote::register_change_handler(void* userdata, vrpn_TRACKERCHANGEHANDLER handler,
                                                 vrpn_int32 sensor)
{
    if (!handler)
        return -1;
    // Duplicates are accepted, and such a handler is called twice for one report.
    m_handlers.push_back({userdata, handler, sensor});
    return 0;
}

int vrpn_Tracker_Remote::unregister_change_handler(void* userdata, vrpn_TRACKERCHANGEHANDLER handler,
                                                   vrpn_int32 sensor)
{
    return EraseRegistration(m_handlers, [&](const Registration& r) {
        // The sensor counts too: a registration for vrpn_ALL_SENSORS is not removed by naming a
        // single sensor.
        return r.userdata == userdata && r.handler == handler && r.sensor == sensor;
    });
}

void vrpn_Tracker_Remote::OnMessage(const timeval& time, const uint8_t* payload, size_t size)
{
    // sensor, padding to 8 bytes, position, quaternion
    constexpr size_t kPosQuatSize = 8 + 7 * 8;
    // 64 bytes are needed; a longer payload is accepted and its tail ignored.
    if (size < kPosQuatSize)
        return;
    vrpn_TRACKERCB report{};
    report.msg_time = time;
    report.sensor = static_cast<int32_t>(GetU32(payload));
    // The position lies at offsets 8, 16 and 24, the quaternion at 32, 40, 48 and 56.
    for (int i = 0; i < 3; ++i)
        report.pos[i] = GetF64(payload + 8 + 8 * i);
    for (int i = 0; i < 4; ++i)
        report.quat[i] = GetF64(payload + 32 + 8 * i);
    // A pose with a NaN or an infinity would end up in the physics engine.
    for (double v : report.pos)
        if (!std::isfinite(v))
            return;
    for (double v : report.quat)
        if (!std::isfinite(v))
            return;
    // A copy: a handler may unregister itself.
    std::vector<Registration> handlers = m_handlers;
    // As the loop runs over the copy, a handler that another one unregisters meanwhile still gets
    // this report.
    for (const Registration& r : handlers)
        if (r.sensor == vrpn_ALL_SENSORS || r.sensor == report.sensor)
            r.handler(r.userdata, report);
}

// ---- vrpn_Analog_Remote ----

vrpn_Analog_Remote::vrpn_Analog_Remote(const char* name) { Open(name, kAnalogChannel, Handler()); }

vrpn_Analog_Remote::vrpn_Analog_Remote(const std::string& device, VrpnConnection* connection)
{
    Attach(device, connection, kAnalogChannel, Handler());
}

VrpnRemote::MessageHandler vrpn_Analog_Remote::Handler()
{
    return [this](const timeval& time, const uint8_t* payload, size_t size) { OnMessage(time, payload, size); };
}

int vrpn_Analog_Remote::register_change_handler(void* userdata, vrpn_ANALOGCHANGEHANDLER handler)
{
    if (!handler)
        return -1;
    m_handlers.push_back({userdata, handler});
    return 0;
}

int vrpn_Analog_Remote::unregister_change_handler(void* userdata, vrpn_ANALOGCHANGEHANDLER handler)
{
    return EraseRegistration(m_handlers, [&](const Registration& r) {
        return r.userdata == userdata && r.handler == handler;
    });
}

void vrpn_Analog_Remote::OnMessage(const timeval& time, const uint8_t* payload, size_t size)
{
    // The payload opens with the channel count, itself sent as a double, so 8 bytes are the least
    // that can be read.
    if (size < 8)
        return;
    double count = GetF64(payload);
    // Written as a negation so that a NaN, for which both comparisons are false, is refused too.
    // The bound also keeps the cast to an integer in range.
    if (!(count >= 0 && count <= vrpn_CHANNEL_MAX) || count != std::floor(count))
        return;
    vrpn_ANALOGCB report{};
    report.msg_time = time;
    report.num_channel = static_cast<vrpn_int32>(count);
    // Three channels need 8 * (1 + 3) = 32 bytes; a count larger than the payload bears out is
    // refused before the values are read.
    if (size < 8 * (1 + static_cast<size_t>(report.num_channel)))
        return;
    for (int i = 0; i < report.num_channel; ++i)
    {
        report.channel[i] = GetF64(payload + 8 + 8 * i);
        // One bad value discards the whole report, so handlers do not see half of it.
        if (!std::isfinite(report.channel[i]))
            return; // would end up in a model property and the physics engine
    }
    // Copied for the same reason as in the tracker: a handler may change m_handlers while the loop
    // runs.
    std::vector<Registration> handlers = m_handlers;
    for (const Registration& r : handlers)
        r.handler(r.userdata, report);
}
