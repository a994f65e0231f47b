// VrpnTestServer: a small VRPN 7 server on the loopback address for the client tests.
// It accepts TCP clients on its own thread, exchanges cookies, describes its senders and
// types (with ids of its own, unlike the client's), records what each client describes,
// and sends tracker and analog reports when a test asks. Its wire encoding is written
// apart from the client's so that the two check each other.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class VrpnTestServer
{
public:
    VrpnTestServer() = default;
    ~VrpnTestServer();
    VrpnTestServer(const VrpnTestServer&) = delete;
    VrpnTestServer& operator=(const VrpnTestServer&) = delete;

    // Listens on 127.0.0.1:`port` (0: a free port); the port may be taken again after Stop.
    bool Start(int port = 0);
    // Closes the listening socket and every client.
    void Stop();
    int Port() const { return m_port; }

    // Names a device; call before clients connect (it is described at connect time).
    void AddDevice(const std::string& name);

    // Clients whose cookie arrived (and who got the descriptions).
    int ClientCount() const;
    // Names the clients described to the server, all clients together.
    std::set<std::string> DescribedSenders() const;
    std::set<std::string> DescribedTypes() const;
    // A client's cookie, as received (empty when none came).
    std::string LastClientCookie() const;

    void SendTracker(const std::string& device, int32_t sensor, const double pos[3], const double quat[4],
                     timeval time);
    void SendAnalog(const std::string& device, const std::vector<double>& channels, timeval time);
    // Raw bytes to every open client, for malformed input.
    void SendRaw(const std::vector<uint8_t>& bytes);
    // A whole message with a raw type and sender id.
    void SendMessage(int32_t type, int32_t sender, const std::vector<uint8_t>& payload, timeval time);
    // A cookie other than VRPN 7's is sent to clients that connect from now on.
    void SetCookie(const std::string& cookie) { m_cookie = cookie; }

private:
    struct Client
    {
        int fd = -1;
        bool cookieIn = false;
        std::vector<uint8_t> in;
    };

    void Run();
    void Service(Client& c);
    void SendDescriptions(Client& c);
    int SenderId(const std::string& device) const;
    void ParseClientMessages(Client& c);
    std::vector<uint8_t> Message(int32_t type, int32_t sender, const std::vector<uint8_t>& payload,
                                 timeval time) const;
    void SendToAll(const std::vector<uint8_t>& bytes);

    int m_listen = -1;
    int m_port = 0;
    std::string m_cookie;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Client> m_clients;
    std::vector<std::string> m_devices;
    std::set<std::string> m_describedSenders;
    std::set<std::string> m_describedTypes;
    std::string m_lastCookie;
};
