// The client side of VRPN (Virtual Reality Peripheral Network), as our own small code:
// a tracker remote and an analog remote, each opened from a name "device@server" and
// serviced by calling mainloop(), which delivers the reports that arrived to the change
// handlers in the calling thread and never blocks.
//
// Wire protocol (VRPN 7, TCP): both sides send a 24-byte cookie "vrpn: ver. 07.35",
// two blanks and the remote-log digit, NUL-padded; the major version must match. Then
// messages follow, each a header of six big-endian 32-bit words (total length without
// padding, seconds, microseconds, sender id, type id, sequence number) and a payload
// padded to 8 bytes. Ids are each side's own; negative types describe them: -1 names a
// sender, -2 names a type (payload: name length with its NUL, then the name). Reports
// are the types "vrpn_Tracker Pos_Quat" (sensor, padding, 3 + 4 doubles) and
// "vrpn_Analog Channel" (channel count as a double, then one double per channel).
//
// The remote connects over TCP straight to the server's port (3883 unless the name gives
// "host:port"), only to the server that the name designates, and reconnects after the
// link drops. The server name is resolved once, when the remote is made. Everything read
// from the socket is bounded and checked; a peer that breaks the protocol is dropped.
// A change handler must not delete the remote that calls it.
#pragma once

#include <sys/time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

using vrpn_int32 = int32_t;
using vrpn_uint32 = uint32_t;
using vrpn_float64 = double;

#define VRPN_CALLBACK

// Registers a tracker handler for every sensor.
constexpr vrpn_int32 vrpn_ALL_SENSORS = -1;
// Most channels an analog report carries.
constexpr int vrpn_CHANNEL_MAX = 128;
// The port a VRPN server listens on unless told otherwise.
constexpr int kVrpnDefaultPort = 3883;

struct vrpn_TRACKERCB
{
    struct timeval msg_time;
    vrpn_int32 sensor;
    vrpn_float64 pos[3];
    vrpn_float64 quat[4]; // x, y, z, w
};
typedef void(VRPN_CALLBACK* vrpn_TRACKERCHANGEHANDLER)(void* userdata, const vrpn_TRACKERCB info);

struct vrpn_ANALOGCB
{
    struct timeval msg_time;
    vrpn_int32 num_channel;
    vrpn_float64 channel[vrpn_CHANNEL_MAX];
};
typedef void(VRPN_CALLBACK* vrpn_ANALOGCHANGEHANDLER)(void* userdata, const vrpn_ANALOGCB info);

// "device@server" split up. The server may be "host", "host:port", or either prefixed by
// "tcp://" or "x-vrpn://"; a name without '@' names a device on the local machine.
struct VrpnDeviceName
{
    std::string device;
    std::string host;
    int port = kVrpnDefaultPort;

    // False (and `out` untouched) for an empty device or host, or a bad port.
    static bool Parse(const std::string& name, VrpnDeviceName* out);
};

// One TCP link to a VRPN server, with the ids of both sides. Non-blocking: Mainloop
// advances the connection as far as it can without waiting and dispatches the complete
// messages that arrived.
class VrpnConnection
{
public:
    // (local type id, local sender id, message time, payload, payload size)
    using Handler = std::function<void(int, int, const timeval&, const uint8_t*, size_t)>;

    enum class State
    {
        Idle,       // no server address, or waiting for the next attempt
        Connecting, // TCP connect in progress
        Handshake,  // waiting for the server's cookie
        Open,       // exchanging messages
    };

    VrpnConnection(const std::string& host, int port);
    // A connection without a socket, waiting for the server's cookie: the bytes given
    // to Receive are all it ever reads (tests and fuzzing of the message parser).
    VrpnConnection();
    ~VrpnConnection();
    VrpnConnection(const VrpnConnection&) = delete;
    VrpnConnection& operator=(const VrpnConnection&) = delete;

    // Local ids of our own senders and types, described to the server after every connect.
    int RegisterSender(const std::string& name);
    int RegisterType(const std::string& name);
    void SetHandler(Handler handler) { m_handler = std::move(handler); }

    void Mainloop();
    // Takes bytes as they came from the server (the cookie, then messages) and
    // dispatches every complete message; false once the link was dropped.
    bool Receive(const uint8_t* data, size_t size);

    State GetState() const { return m_state; }
    bool IsOpen() const { return m_state == State::Open; }
    // Completed handshakes since construction (a reconnect adds one).
    int GetOpenCount() const { return m_openCount; }
    // Why the last link failed or was dropped; empty when none did.
    const std::string& GetLastError() const { return m_lastError; }
    // Wait between connection attempts (1000 ms by default).
    void SetRetryInterval(std::chrono::milliseconds interval) { m_retry = interval; }

private:
    using Clock = std::chrono::steady_clock;

    void StartConnect();
    void Drop(const std::string& why);
    // After a send or recv that failed: 1 to call it again (interrupted), 0 when
    // nothing can move now, -1 once the link is dropped naming the call.
    int AfterSocketError(const char* call);
    bool Flush();
    bool ReadAvailable();
    bool ProcessInput();
    bool Dispatch(int type, int sender, const timeval& time, const uint8_t* payload, size_t size);
    void QueueMessage(int type, int sender, const uint8_t* payload, size_t size);
    void QueueDescriptions();

    std::string m_host;
    int m_port;
    bool m_resolved = false;
    uint32_t m_ip = 0;

    int m_fd = -1;
    bool m_socketless = false;
    State m_state = State::Idle;
    Clock::time_point m_nextAttempt;
    Clock::time_point m_connectStarted;
    std::chrono::milliseconds m_retry{1000};
    int m_openCount = 0;
    std::string m_lastError;
    bool m_failReported = false; // a failed attempt was said since the last open link

    std::vector<uint8_t> m_out;
    size_t m_outSent = 0;
    std::vector<uint8_t> m_in;
    size_t m_inRead = 0;

    std::vector<std::string> m_senders; // local id = index
    std::vector<std::string> m_types;
    std::map<int, std::string> m_remoteSenders;
    std::map<int, std::string> m_remoteTypes;
    Handler m_handler;
};

// What the remote of one device is: the connection it owns, on which it takes the
// messages of one type that the device sends.
class VrpnRemote
{
public:
    VrpnRemote(const VrpnRemote&) = delete;
    VrpnRemote& operator=(const VrpnRemote&) = delete;

    void mainloop();
    // False for a name that does not parse (such a remote never connects).
    bool is_valid() const { return m_connection != nullptr; }
    VrpnConnection* connection() { return m_connection; }

protected:
    using MessageHandler = std::function<void(const timeval& time, const uint8_t* payload, size_t size)>;
    VrpnRemote() = default;
    ~VrpnRemote();
    // "device@server": a connection of its own to that server; nothing for a name that
    // does not parse.
    void Open(const char* name, const char* type, MessageHandler handler);
    // The device over a connection it takes over; handler gets the device's messages of the type.
    void Attach(const std::string& device, VrpnConnection* connection, const char* type, MessageHandler handler);

private:
    VrpnConnection* m_connection = nullptr; // owned
};

// Position and orientation reports of every sensor of one tracker device.
class vrpn_Tracker_Remote : public VrpnRemote
{
public:
    // `name` is "device@server"; the remote opens its own connection to that server.
    explicit vrpn_Tracker_Remote(const char* name);
    // The remote of `device` over a connection it takes over (a socketless one in tests).
    vrpn_Tracker_Remote(const std::string& device, VrpnConnection* connection);

    // 0 on success, -1 for a null handler (or, unregistering, one that was not registered).
    int register_change_handler(void* userdata, vrpn_TRACKERCHANGEHANDLER handler,
                                vrpn_int32 sensor = vrpn_ALL_SENSORS);
    int unregister_change_handler(void* userdata, vrpn_TRACKERCHANGEHANDLER handler,
                                  vrpn_int32 sensor = vrpn_ALL_SENSORS);

private:
    struct Registration
    {
        void* userdata;
        vrpn_TRACKERCHANGEHANDLER handler;
        vrpn_int32 sensor;
    };
    MessageHandler Handler();
    void OnMessage(const timeval& time, const uint8_t* payload, size_t size);

    std::vector<Registration> m_handlers;
};

// Channel values of one analog device.
class vrpn_Analog_Remote : public VrpnRemote
{
public:
    explicit vrpn_Analog_Remote(const char* name);
    vrpn_Analog_Remote(const std::string& device, VrpnConnection* connection);

    int register_change_handler(void* userdata, vrpn_ANALOGCHANGEHANDLER handler);
    int unregister_change_handler(void* userdata, vrpn_ANALOGCHANGEHANDLER handler);

private:
    struct Registration
    {
        void* userdata;
        vrpn_ANALOGCHANGEHANDLER handler;
    };
    MessageHandler Handler();
    void OnMessage(const timeval& time, const uint8_t* payload, size_t size);

    std::vector<Registration> m_handlers;
};
