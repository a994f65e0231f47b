// The Open Sound Control clients: COscClient and its two kinds, COscKIneClient (poses of
// OSC-driven geometries) and COscAnalogClient (analog values of the input windows), with
// the two process-wide clients and the functions that start, close and poll them.
//
// A client listens on the listening port of the interface that reaches the configured
// address (the loopback address for a local peer) and announces itself with
// "<server name>/connect" to the configured address and broadcast port, and signs off
// with "<server name>/disconnect". Only datagrams from the configured peer's address
// are read, from any of its ports unless `peerPort` names one (ordinary senders such
// as oscsend send from a port of the system's choice); others are dropped unread, and
// the first dropped one of a connection is reported, naming its sender.
//
// Every read first drains the waiting datagrams without waiting, unpacks bundles, and
// keeps the latest message of each address; a read takes (and removes) the latest
// message of its own address. So a step never waits for the network, a burst counts
// by its newest value, and one step's messages for several addresses all arrive. A
// drain is bounded by counts (datagrams, bytes): what waits beyond stays queued for the
// next step, so a flood cannot hold a step. Every datagram read is parsed: the newest
// message of every address the model reads is kept, and only messages of addresses
// nobody reads are dropped (and counted) beyond a bound a step. The first message with numeric arguments
// sizes the value buffer by their number. A message whose values are not numbers
// (NaN, infinity) is refused.
//
// Threads: the process-wide clients live behind one lock. Start and close run on the GUI
// thread, polls on the simulation thread; every function below takes the lock, and code
// that uses a client pointer directly (GetKinematicsOscClient, GetAnalogOscClient) holds
// LockOscClients() meanwhile, so a close can never run while a poll reads the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "objects/dvAnalogChannel.h"
#include "platform/no_copy.h"
#include "platform/osc.h"
#include "platform/udp_socket.h"

class XmlNode;

// The OSC settings: the "App/osc_*" keys, set by the application shell when it loads the
// settings file and by the application page when they change.
struct OscSettings
{
    std::string address = "127.0.0.1";
    int broadcastPort = 32000;
    int listeningPort = 12000;
    int timeOutMs = 10;
    double divider = 1.0;
    std::string clientData = "/position";
    std::string clientDevice = "/device";
    std::string serverName = "/server";
    std::string clientAnalogData = "/analog";
    // The port the peer sends from: -1 (the default) or 0 any port of the peer's
    // address (a peer that sends from a port of the system's choice, as liblo's
    // oscsend does), else only that port.
    int peerPort = -1;

    // The all-sensors kinematics address, "/position/device" by default.
    std::string KinematicsAddress() const { return clientData + clientDevice; }
    // The per-object kinematics address for an OSC name.
    std::string ObjectAddress(const std::string& oscName) const { return clientData + oscName; }
    // The analog address, "/server/analog" by default.
    std::string AnalogAddress() const { return serverName + clientAnalogData; }
};

void SetOscSettings(const OscSettings& settings);
OscSettings GetOscSettings();

// The latest message of each address, kept for the reads of the steps. An address
// once read (one the model reads) keeps its place for the connection; the others
// wait in a bounded store where the one stored longest ago gives way, so a sender
// of ever new addresses can never shut the model's out.
class COscInbox
{
public:
    static constexpr size_t kMaxReadAddresses = 1024;
    static constexpr size_t kMaxUnreadAddresses = 1024;

    void Put(const osc::Message& message);
    // The latest message of the address, removed; the address counts as read from now on.
    bool Take(const std::string& address, osc::Message* message);
    bool IsRead(std::string_view address) const;
    void Clear();
    size_t UnreadCount() const { return m_unread.size(); }

private:
    struct Slot
    {
        osc::Message message;
        bool full = false;
    };
    std::map<std::string, Slot, std::less<>> m_read; // looked up by view for every message read
    std::list<osc::Message> m_unreadOrder; // the one stored longest ago first
    std::unordered_map<std::string, std::list<osc::Message>::iterator> m_unread;
};

class COscClient : NoCopy
{
public:
    // Takes the address and broadcast port from the current settings.
    COscClient();
    // Stops the client (sending the disconnect message) and closes both sockets.
    virtual ~COscClient();

    // When started: Disconnect, then clear the started flag.
    virtual void Stop();
    // True at once when started; otherwise stores the four values and connects.
    virtual bool Start(const std::string& serverName, const std::string& address, int broadcastPort,
                       int listeningPort);
    virtual void SetConnectMessage(const std::string& suffix);
    virtual void SetDisconnectMessage(const std::string& suffix);
    virtual bool IsStarted() const;
    virtual bool IsConnected() const;
    // The value buffer, or null until the first datagram sized it.
    virtual const double* GetValues() const;
    virtual size_t GetValueCount() const;
    // One non-waiting read: the numeric argument count of the first message when its
    // address is exactly `address`, else 0.
    virtual size_t ReadMessage(const std::string& address);
    // One non-waiting read into `values` (at most n); true when at least one value was stored.
    virtual bool ReadValues(const std::string& address, double* values, size_t n);
    // Waits for the first datagram while there is no buffer; then reads into the buffer.
    virtual bool Poll(const std::string& address);
    // One non-waiting read of a message of the subclass's own form.
    virtual bool ReadData(const std::string& address, double* out) = 0;
    // Number of 'i', 'h', 'f' and 'd' in a type-tag string.
    virtual size_t CountNumericTags(const std::string& typeTags) const;
    // Sends the disconnect message; false when the send socket is closed or the send failed.
    virtual bool Disconnect();
    // 0 connected, 1 listening-port error, 2 address error, 3 send error.
    virtual int Connect();
    virtual void WaitForFirstMessage();
    // The message's numeric arguments, in order, into values (zeroed first; at most n).
    virtual size_t ParseValues(const osc::Message& message, double* values, size_t n) const;
    // Number of numeric arguments of the message.
    virtual size_t CountArguments(const osc::Message& message) const;

    // The port the listening socket is bound to (0 when none); useful with port 0.
    int GetListeningPort() const;
    // Messages of addresses nobody reads that drains threw away since the connection
    // because they came faster than the steps read them.
    uint64_t GetDroppedMessages() const;
    // While held, reads take what the last drain stored without draining again: the
    // geometry list holds it from its poll to the end of its step, so that a step
    // drains once however many geometries read.
    void HoldDrain(bool held) { m_drainHeld = held; }

protected:
    // One non-waiting read: the datagram's first message when it parsed and its address is
    // exactly `address`. Datagrams from other senders are dropped without counting.
    bool ReadFirstMessage(const std::string& address, osc::Message* message);
    // The numbers of that message into `values` when it holds `first` or `second` floats,
    // or as many doubles, and nothing else; how many, 0 for none.
    size_t ReadFirstNumbers(const std::string& address, size_t first, size_t second, double* values);

private:
    bool TakeDatagram(int timeoutMs);
    bool FromServer() const;
    // FromServer, reporting the first datagram of a connection that it drops.
    bool AcceptDatagram();
    // Reads the waiting datagrams of the peer into the inbox, within the drain's
    // bounds (counts of datagrams, bytes and unread messages); never waits.
    void Drain();
    // The number of messages the datagram held.
    size_t Store(const std::vector<unsigned char>& datagram);
    // The latest message of the address, removed from the inbox.
    bool TakeLatest(const std::string& address, osc::Message* message);

    UdpSocket m_listen;
    UdpSocket m_send;
    bool m_started = false;
    std::string m_serverName = "/server";
    std::string m_address;
    std::string m_connectSuffix = "/connect";
    std::string m_disconnectSuffix = "/disconnect";
    int m_broadcastPort = 0;
    int m_listeningPort = 0;
    bool m_connected = false;
    std::vector<double> m_values; // empty until sized
    UdpAddress m_server;          // the resolved address: the only accepted sender
    int m_peerPort = 0;           // the sender's accepted port (0: any)
    bool m_dropReported = false;  // a dropped datagram was reported since Connect
    COscInbox m_inbox;
    osc::PacketReader m_reader;
    uint64_t m_droppedMessages = 0;
    size_t m_unreadLeft = 0; // messages of unread addresses the running drain may still keep
    bool m_drainHeld = false;
};

// Poses: "ffffffff" / "dddddddd" (argument 1 unused, then x, y, z, qw, qx, qy, qz) or
// "ffff" / "dddd" (argument 1 unused, then x, y, z; identity rotation). out: 7 doubles.
class COscKIneClient : public COscClient
{
public:
    bool ReadData(const std::string& address, double* out) override;
    ~COscKIneClient() override;
};

// One value: "f" / "d" (the argument) or "ff" / "dd" (the second argument). out: 1 double.
class COscAnalogClient : public COscClient
{
public:
    bool ReadData(const std::string& address, double* out) override;
    ~COscAnalogClient() override;
};

// Process-wide clients. Start creates and starts the client (false when it already existed
// or failed to start, in which case it stays absent); Close stops and deletes it; Poll reads
// the client's own address from the settings.
bool StartKinematicsOsc();
void CloseKinematicsOsc();
void PollKinematicsOsc();
// One step of the geometry list: Begin polls and holds the drain for the step's reads
// (COscClient::HoldDrain), End lets it go. Nothing without a client.
void BeginKinematicsOscStep();
void EndKinematicsOscStep();
bool IsKinematicsOscRunning();
bool StartAnalogOsc();
void CloseAnalogOsc();
void PollAnalogOsc();
bool IsAnalogOscRunning();

// Hold while using a pointer from the getters below; the lock may be taken again by the
// same thread (the functions above take it too).
std::unique_lock<std::recursive_mutex> LockOscClients();
COscKIneClient* GetKinematicsOscClient();
COscAnalogClient* GetAnalogOscClient();

// Copies of the value buffers, taken under the lock: true when the client exists and is
// started (the copy is empty while no buffer exists).
bool CopyKinematicsOscValues(std::vector<double>* values);
bool CopyAnalogOscValues(std::vector<double>* values);
// COscKIneClient::ReadData on the process-wide client; false when it is absent or stopped.
bool ReadKinematicsOscData(const std::string& address, double out[7]);

// One analog OSC input channel of an input window: reads the analog client's buffer.
struct OscAnalogSensor : dvAnalogChannel
{
    OscAnalogSensor() { name = "Analog OSC sensor"; }

    // Takes the analog client's buffer; false (values kept) when the client is absent or
    // stopped, has no buffer, or the channel lies outside it.
    bool Update();
    // ANALOG_ID, ANALOG_NAME, ANALOG_SCALE, ANALOG_OFFSET of the node.
    bool FromFile(const XmlNode& node);
    bool ToFile(XmlNode& node) const;
};
