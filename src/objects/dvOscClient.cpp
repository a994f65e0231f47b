/*
 * Talks OSC over UDP with one peer per client and keeps the newest message of an address until a
 * reader takes it. Start binds the listening socket, sends a hello and waits a limited time for a
 * first datagram, which sizes the value buffer; after that a read drains the socket into the inbox
 * and takes its message from there. Two process-wide clients, one for kinematics and one for
 * analog values, are created, polled and deleted under one recursive mutex, while the settings
 * have a mutex of their own. OscAnalogSensor reads the buffer that the analog poll filled and
 * never touches the socket.
 */
#include "objects/dvOscClient.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "objects/dvNodeIO.h"

namespace
{
// A flood from other senders may cost one read at most this many datagrams.
constexpr int kMaxForeignPerRead = 64;

// The newest message of every address the model reads wins, and a step must not
// wait for a flood. The bounds are counts, so that a flood ends the same way on a
// slow machine: a drain reads at most this many datagrams or bytes (about what the
// receive queue holds) and leaves what waits beyond for the next step. Every
// datagram read is parsed; of the addresses nobody reads yet it keeps at most
// kMaxUnreadPerDrain messages, those of read addresses always.
constexpr size_t kMaxDatagramsPerDrain = 4096;
// Tested before each receive, so the last datagram of a drain may carry the total past these
// 2097152 bytes.
constexpr size_t kMaxBytesPerDrain = 2u << 20;
// Drain refills this budget each time it starts; messages of read addresses do not use it up.
constexpr size_t kMaxUnreadPerDrain = 1024;
// The queue asked of the kernel (which doubles it for its own bookkeeping and caps it
// at net.core.rmem_max): the default of about 200 KB holds less than one step's flood.
constexpr int kReceiveQueueBytes = 1 << 20;

// Taken while g_clientsMutex is already held, for instance in PollClient. Code that holds this one
// must not ask for g_clientsMutex, or the two orders could deadlock.
std::mutex g_settingsMutex;
OscSettings g_settings;

// Recursive because a caller that holds LockOscClients may call functions such as
// ReadKinematicsOscData, which lock again on the same thread.
std::recursive_mutex g_clientsMutex;
COscKIneClient* g_kinematics = nullptr;
COscAnalogClient* g_analog = nullptr;

// The message view shows standard output.
void Print(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    // Without the flush the text could sit in the buffer of a redirected stdout instead of showing
    // at once.
    std::fflush(stdout);
}

bool IsNumericTag(char tag)
{
    return tag == 'i' || tag == 'h' || tag == 'f' || tag == 'd';
}

// False also for a value that is no number (NaN, infinity): a message that holds
// one is refused whole.
bool ReadDoubles(const osc::Message& message, double* values, size_t n)
{
    // On false the values before the bad one are already written, so callers pass a local buffer
    // and copy from it only on success.
    osc::ArgReader args = message.Arguments();
    for (size_t i = 0; i < n; ++i)
        if (!args.PopNumber(&values[i]) || !std::isfinite(values[i]))
            return false;
    return true;
}
} // namespace

void SetOscSettings(const OscSettings& settings)
{
    // A running client keeps the address and ports it was started with; the message addresses,
    // time-out and peer port are fetched from here at the time of use.
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings = settings;
}

OscSettings GetOscSettings()
{
    // Returns a copy, so the lock is held only while copying and the caller works on one
    // consistent set.
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings;
}

// ---- COscInbox ----

void COscInbox::Put(const osc::Message& message)
{
    // An address that was asked for before has its own slot: the new message overwrites the old
    // one, taken or not, and nothing is evicted.
    auto read = m_read.find(message.Address());
    if (read != m_read.end())
    {
        read->second.message = message;
        read->second.full = true;
        return;
    }
    auto unread = m_unread.find(message.Address());
    if (unread != m_unread.end())
    {
        *unread->second = message;
        // Splice moves the node to the young end without invalidating iterators, so the one stored
        // in m_unread stays right. The front is therefore the address that has gone longest
        // without a message.
        m_unreadOrder.splice(m_unreadOrder.end(), m_unreadOrder, unread->second);
        return;
    }
    if (m_unread.size() >= kMaxUnreadAddresses)
    {
        // The map entry goes first, because its key is read from the front message that the next
        // line destroys.
        m_unread.erase(m_unreadOrder.front().Address());
        m_unreadOrder.pop_front();
    }
    m_unreadOrder.push_back(message);
    m_unread.emplace(message.Address(), std::prev(m_unreadOrder.end()));
}

// Hands out each message once: a second call for the same address returns false until a new
// message arrives.
bool COscInbox::Take(const std::string& address, osc::Message* message)
{
    auto read = m_read.find(address);
    if (read != m_read.end())
    {
        if (!read->second.full)
            return false;
        *message = std::move(read->second.message);
        read->second.full = false;
        return true;
    }
    // Asking for an address registers it as read even when nothing is there yet, so its later
    // messages escape eviction and the per-drain budget. Once the table is full, further addresses
    // are still served, but from the unread list.
    if (m_read.size() < kMaxReadAddresses)
        m_read.emplace(address, Slot());
    auto unread = m_unread.find(address);
    if (unread == m_unread.end())
        return false;
    *message = std::move(*unread->second);
    // The list node must go before the map entry, which holds the only iterator to it.
    m_unreadOrder.erase(unread->second);
    m_unread.erase(unread);
    return true;
}

bool COscInbox::IsRead(std::string_view address) const
{
    return m_read.find(address) != m_read.end();
}

// Forgets the registrations too: after a reconnect an address counts as unread until it is asked
// for again.
void COscInbox::Clear()
{
    m_read.clear();
    m_unread.clear();
    m_unreadOrder.clear();
}

// ---- COscClient ----

COscClient::COscClient()
{
    OscSettings s = GetOscSettings();
    m_address = s.address;
    m_broadcastPort = s.broadcastPort;
}

COscClient::~COscClient()
{
    // A destructor runs the base's Stop whatever the kind; no kind overrides it.
    COscClient::Stop();
}

// Does nothing after a failed Start or a first Stop, so the goodbye goes out once. The sockets
// stay open here; the next Connect closes them.
void COscClient::Stop()
{
    if (!m_started)
        return;
    Disconnect();
    m_started = false;
}

// A client that is already started returns true and ignores the new arguments; Stop must come
// first to change them.
bool COscClient::Start(const std::string& serverName, const std::string& address, int broadcastPort,
                       int listeningPort)
{
    if (m_started)
        return true;
    m_serverName = serverName;
    m_address = address;
    m_broadcastPort = broadcastPort;
    m_listeningPort = listeningPort;
    m_started = Connect() == 0;
    return m_started;
}

void COscClient::SetConnectMessage(const std::string& suffix)
{
    m_connectSuffix = suffix;
}

void COscClient::SetDisconnectMessage(const std::string& suffix)
{
    m_disconnectSuffix = suffix;
}

bool COscClient::IsStarted() const
{
    return m_started;
}

// Turns true inside Connect, before the wait for the first datagram, whereas IsStarted turns true
// only after Connect has returned 0.
bool COscClient::IsConnected() const
{
    return m_connected;
}

// Null until a message with a numeric argument has sized the buffer. A successful Poll replaces
// the storage, so the pointer must not be kept across polls.
const double* COscClient::GetValues() const
{
    return m_values.empty() ? nullptr : m_values.data();
}

size_t COscClient::GetValueCount() const
{
    return m_values.size();
}

int COscClient::GetListeningPort() const
{
    return m_listen.LocalPort();
}

bool COscClient::FromServer() const
{
    const UdpAddress& from = m_listen.PacketOrigin();
    // The host must match; the source port counts only when m_peerPort is set. With m_peerPort 0 a
    // peer may answer from any port, with 9000 only from 9000.
    return from.ip == m_server.ip && (m_peerPort == 0 || from.port == m_peerPort);
}

bool COscClient::AcceptDatagram()
{
    if (FromServer())
        return true;
    if (!m_dropReported)
    {
        // Once a connection: a stray sender must not flood the messages.
        m_dropReported = true;
        const UdpAddress& from = m_listen.PacketOrigin();
        Print("<OSC> Dropped datagrams from " + from.HostText() + ":" + std::to_string(from.port) +
              ": the peer is " + m_server.HostText() +
              (m_peerPort != 0 ? " port " + std::to_string(m_peerPort) : std::string(", any port")) + "\n");
    }
    return false;
}

size_t COscClient::Store(const std::vector<unsigned char>& datagram)
{
    // Copies only what a read may take: the messages of read addresses, the first
    // ones of the others, and everything while the buffer still waits to be sized.
    const std::function<bool(std::string_view)> keep = [this](std::string_view address) {
        // Tested before the budget, so that these messages do not use it up.
        if (m_values.empty() || m_inbox.IsRead(address))
            return true;
        if (m_unreadLeft == 0)
            return false;
        --m_unreadLeft;
        return true;
    };
    // One reader for every datagram: its message list keeps its room between them.
    m_reader.Parse(datagram.data(), datagram.size(), keep);
    size_t n = 0;
    while (const osc::Message* m = m_reader.PopMessage())
    {
        ++n;
        // The first message with a numeric argument fixes the buffer's size: tags "sff" give two
        // zeros, tags "s" leave it empty. Only the size is set here; the values come with Poll.
        if (m_values.empty())
        {
            const size_t count = CountArguments(*m);
            if (count > 0)
                m_values.assign(count, 0.0);
        }
        m_inbox.Put(*m);
    }
    if (m_reader.Skipped() > 0)
    {
        // Tested before the count is raised, so the notice appears once; Connect resets the count
        // and so allows it again.
        if (m_droppedMessages == 0)
            Print("<OSC> Input faster than the steps read it: of the addresses no geometry reads, messages "
                  "beyond " +
                  std::to_string(kMaxUnreadPerDrain) + " a step are dropped\n");
        m_droppedMessages += m_reader.Skipped();
    }
    return n;
}

void COscClient::Drain()
{
    if (!m_connected)
        return;
    m_unreadLeft = kMaxUnreadPerDrain;
    size_t datagrams = 0;
    size_t bytes = 0;
    // A receive with wait 0 ends the loop when the queue is empty. Small datagrams of 40 bytes
    // stop at 4096 of them (163840 bytes), while datagrams of 1400 bytes stop after 1498, when the
    // total reaches 2097200.
    while (datagrams < kMaxDatagramsPerDrain && bytes < kMaxBytesPerDrain && m_listen.Receive(0))
    {
        ++datagrams; // foreign ones too: a stranger's flood must not hold the step either
        if (!AcceptDatagram())
            continue;
        bytes += m_listen.PacketData().size();
        Store(m_listen.PacketData());
    }
}

bool COscClient::TakeLatest(const std::string& address, osc::Message* message)
{
    return m_inbox.Take(address, message);
}

uint64_t COscClient::GetDroppedMessages() const
{
    return m_droppedMessages;
}

bool COscClient::TakeDatagram(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers all receives, so foreign datagrams cannot stretch the wait: with 500 ms,
    // a stranger's datagram at 200 ms leaves 300 ms. The steady clock keeps this true when the
    // system time is changed.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int foreign = 0; foreign <= kMaxForeignPerRead; ++foreign)
    {
        int wait = 0;
        if (timeoutMs > 0)
        {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        if (!m_listen.Receive(wait))
            return false;
        if (AcceptDatagram())
            return true;
    }
    return false;
}

bool COscClient::ReadFirstMessage(const std::string& address, osc::Message* message)
{
    if (!m_connected)
        return false;
    // While the drain is held, reads take only what the inbox already has, so that all reads of
    // one step see the same state of the input.
    if (!m_drainHeld)
        Drain();
    return TakeLatest(address, message);
}

// Consumes the message and returns only its count of numeric arguments; a ReadValues right after
// it finds nothing until the next arrival.
size_t COscClient::ReadMessage(const std::string& address)
{
    osc::Message m;
    if (!ReadFirstMessage(address, &m))
        return 0;
    return CountArguments(m);
}

bool COscClient::ReadValues(const std::string& address, double* values, size_t n)
{
    osc::Message m;
    if (!ReadFirstMessage(address, &m))
        return false;
    // ParseValues clears the output before it reads, so a false result can still leave zeros in
    // values.
    return ParseValues(m, values, n) > 0;
}

bool COscClient::Poll(const std::string& address)
{
    // Never waits: the first message that arrives sizes the buffer.
    osc::Message m;
    // The read must stand left of the size test, because its drain may be what sizes m_values.
    if (!ReadFirstMessage(address, &m) || m_values.empty())
        return false;
    // Into a copy, so that a message that stores nothing leaves the buffer as it was.
    std::vector<double> next(m_values.size(), 0.0);
    // A shorter message leaves zeros behind its numbers: with a buffer of 3, the values 1.5 and 2
    // give 1.5, 2, 0.
    if (ParseValues(m, next.data(), next.size()) == 0)
        return false;
    for (double v : next)
        if (!std::isfinite(v))
            return false; // a value that is no number: the message is refused whole
    m_values = std::move(next);
    return true;
}

size_t COscClient::CountNumericTags(const std::string& typeTags) const
{
    size_t n = 0;
    for (char tag : typeTags)
        n += IsNumericTag(tag) ? 1 : 0;
    return n;
}

bool COscClient::Disconnect()
{
    if (!m_send.IsOpen())
        return false;
    osc::Message bye(m_serverName + m_disconnectSuffix);
    std::vector<uint8_t> bytes = bye.Encode();
    bool sent = m_send.Send(bytes.data(), bytes.size());
    // Cleared even when the send failed, so that no later read drains the socket of a client that
    // is being stopped.
    m_connected = false;
    return sent;
}

// Returns 0 on success, 1 when the port cannot be bound, 2 when the address cannot be resolved or
// connected, and 3 when the hello cannot be sent.
int COscClient::Connect()
{
    m_connected = false;
    m_inbox.Clear();
    m_droppedMessages = 0;
    m_unreadLeft = kMaxUnreadPerDrain;
    m_drainHeld = false;
    // A restart after Stop binds afresh.
    m_listen.Close();
    m_send.Close();
    const bool resolved = UdpAddress::Resolve(m_address, m_broadcastPort, &m_server);
    // Listen only on the interface that reaches the peer (loopback for a local one).
    UdpAddress local;
    const std::string interfaceHost = resolved && UdpAddress::LocalFor(m_server, &local) ? local.HostText() : "";
    m_listen.SetReceiveBuffer(kReceiveQueueBytes);
    // Bound before the hello goes out, since the peer may answer at once and a datagram for an
    // unbound port is lost.
    if (!m_listen.Bind(m_listeningPort, interfaceHost))
    {
        Print("<OSC> Error Listening Port " + std::to_string(m_listeningPort) + "\n");
        return 1;
    }
    if (!resolved || !m_send.Connect(m_server))
    {
        Print("<OSC> Error address : " + m_address + "  Broadcast Port " + std::to_string(m_broadcastPort) +
              "\n");
        m_listen.Close();
        return 2;
    }
    const int peerPort = GetOscSettings().peerPort;
    // Any negative port setting is treated as 0, which FromServer reads as any port.
    m_peerPort = peerPort < 0 ? 0 : peerPort;
    m_dropReported = false;
    osc::Message hello(m_serverName + m_connectSuffix);
    Print("<OSC> Sending : " + hello.Address() + "\n");
    std::vector<uint8_t> bytes = hello.Encode();
    // With UDP a successful send only means that the datagram left; it does not prove that a peer
    // is listening.
    if (!m_send.Send(bytes.data(), bytes.size()))
    {
        Print("<OSC> Unable to connect server\n");
        m_listen.Close();
        m_send.Close();
        return 3;
    }
    Print("<OSC> Connected to" + m_address + ":" + std::to_string(m_broadcastPort) + "\n");
    // Must be set before the wait, which returns at once on an unconnected client.
    m_connected = true;
    WaitForFirstMessage();
    return 0;
}

void COscClient::WaitForFirstMessage()
{
    if (!m_connected)
        return;
    // Only when connecting, never in a step: the first datagram sizes the buffer.
    int timeOut = GetOscSettings().timeOutMs;
    // Silence is no error: Connect still succeeds, and a later drain sizes the buffer when a
    // message comes.
    if (!TakeDatagram(timeOut > 0 ? timeOut : 0))
        return;
    Store(m_listen.PacketData());
    // Collects what else queued up during the wait, with a fresh budget.
    Drain();
}

// Packs the numbers to the front and skips other arguments: with n = 4, the arguments "a", 1.5, 2
// give 1.5, 2, 0, 0 and the result 2. Without arguments, or without room for output, it returns 0
// and writes nothing.
size_t COscClient::ParseValues(const osc::Message& message, double* values, size_t n) const
{
    size_t m = message.TagCount();
    if (m == 0 || !values || n == 0)
        return 0;
    for (size_t i = 0; i < n; ++i)
        values[i] = 0;
    if (m > n)
        m = n;
    osc::ArgReader args = message.Arguments();
    size_t stored = 0;
    for (size_t i = 0; i < m; ++i)
    {
        if (IsNumericTag(args.NextTag()))
        {
            double v = 0;
            if (!args.PopNumber(&v))
                break;
            values[stored++] = v;
        }
        else if (!args.Skip())
            break;
    }
    return stored;
}

size_t COscClient::CountArguments(const osc::Message& message) const
{
    osc::ArgReader args = message.Arguments();
    size_t n = 0;
    while (!args.AtEnd())
    {
        n += IsNumericTag(args.NextTag()) ? 1 : 0;
        if (!args.Skip())
            break;
    }
    return n;
}

// ---- kinds ----

size_t COscClient::ReadFirstNumbers(const std::string& address, size_t first, size_t second, double* values)
{
    osc::Message m;
    if (!ReadFirstMessage(address, &m))
        return 0;
    const std::string& tags = m.TypeTags();
    for (const size_t n : {first, second})
        if (tags == std::string(n, 'f') || tags == std::string(n, 'd'))
            return ReadDoubles(m, values, n) ? n : 0;
    return 0;
}

bool COscKIneClient::ReadData(const std::string& address, double* out)
{
    double v[8] = {};
    const size_t n = ReadFirstNumbers(address, 8, 4, v);
    if (n == 0)
        return false;
    // The short form has no last four numbers, so they are set to 1, 0, 0, 0.
    if (n == 4)
    {
        v[4] = 1;
        v[5] = v[6] = v[7] = 0;
    }
    // The first number is checked but not handed out: 5, 0.1, 0.2, 0.3 gives 0.1, 0.2, 0.3, 1, 0,
    // 0, 0. A null out still consumes the message.
    if (out)
        for (int i = 0; i < 7; ++i)
            out[i] = v[i + 1];
    return true;
}

COscKIneClient::~COscKIneClient() = default;

bool COscAnalogClient::ReadData(const std::string& address, double* out)
{
    double v[2] = {};
    const size_t n = ReadFirstNumbers(address, 1, 2, v);
    if (n == 0)
        return false;
    // The value is the last number in both forms: 0.7 alone and the pair 3, 0.7 both give 0.7.
    if (out)
        *out = v[n - 1];
    return true;
}

COscAnalogClient::~COscAnalogClient() = default;

// ---- process-wide clients ----

namespace
{
template <class Client>
bool StartClient(Client*& client, const char* started, const char* failed)
{
    // Held through the whole Start, including its wait for a first datagram, so other threads that
    // use either client block for that long.
    std::lock_guard<std::recursive_mutex> lock(g_clientsMutex);
    // A second start leaves the running client untouched and reports false.
    if (client)
        return false;
    OscSettings s = GetOscSettings();
    client = new Client;
    if (client->Start(s.serverName, s.address, s.broadcastPort, s.listeningPort))
    {
        Print(started);
        return true;
    }
    // Reset to null after a failed start, so that outside the lock a non-null pointer means a
    // started client.
    delete client;
    client = nullptr;
    Print(failed);
    return false;
}

template <class Client>
void CloseClient(Client*& client, const char* closing)
{
    std::lock_guard<std::recursive_mutex> lock(g_clientsMutex);
    if (!client)
        return;
    Print(closing);
    // The destructor sends the goodbye; the lock ensures that no poll is using the client
    // meanwhile.
    delete client;
    client = nullptr;
}

// The client is read under the lock: it is taken by reference.
template <class Client>
void PollClient(Client* const& client, std::string (OscSettings::*address)() const)
{
    std::lock_guard<std::recursive_mutex> lock(g_clientsMutex);
    // The address is looked up at every poll, so a changed setting takes effect without a restart.
    if (client)
        client->Poll((GetOscSettings().*address)());
}

template <class Client>
bool IsClientRunning(Client* const& client)
{
    std::lock_guard<std::recursive_mutex> lock(g_clientsMutex);
    return client != nullptr;
}

// The caller must hold g_clientsMutex, because the values are copied straight from the live
// buffer.
bool CopyValues(const COscClient* client, std::vector<double>* values)
{
    if (!client || !client->IsStarted())
        return false;
    if (values)
    {
        const double* v = client->GetValues();
        // Before the buffer is sized v is null and the count 0, which gives an empty vector and
        // still returns true.
        values->assign(v, v + (v ? client->GetValueCount() : 0));
    }
    return true;
}
} // namespace

bool StartKinematicsOsc()
{
    return StartClient(g_kinematics, "Starting kinematics OSC\n", "Unable to start Kinematics OSC client\n");
}

void CloseKinematicsOsc()
{
    CloseClient(g_kinematics, "Closing OSC \n");
}

void PollKinematicsOsc() { PollClient(g_kinematics, &OscSettings::KinematicsAddress); }

void BeginKinematicsOscStep()
{
    std::lock_guard<std::recursive_mutex> lock(g_clientsMutex);
    if (!g_kinematics)
        return;
    // The hold is lifted so that this Poll drains the socket once, then set again so that later
    // reads of the step use the inbox alone. EndKinematicsOscStep must follow, or reads outside a
    // step would get no new input.
    g_kinematics->HoldDrain(false);
    g_kinematics->Poll(GetOscSettings().KinematicsAddress());
    g_kinematics->HoldDrain(true);
}

void EndKinematicsOscStep()
{
    std::lock_guard<std::recursive_mutex> lock(g_clientsMutex);
    if (g_kinematics)
        g_kinematics->HoldDrain(false);
}

bool IsKinematicsOscRunning() { return IsClientRunning(g_kinematics); }

bool StartAnalogOsc()
{
    return StartClient(g_analog, "Starting analog OSC\n", "Unable to start Analog OSC client\n");
}

void CloseAnalogOsc()
{
    CloseClient(g_analog, "Closing  Analog OSC \n");
}

void PollAnalogOsc() { PollClient(g_analog, &OscSettings::AnalogAddress); }

bool IsAnalogOscRunning() { return IsClientRunning(g_analog); }

std::unique_lock<std::recursive_mutex> LockOscClients()
{
    // Hold the returned lock for as long as a pointer from the two getters below is in use;
    // otherwise a close on another thread could delete the client.
    return std::unique_lock<std::recursive_mutex>(g_clientsMutex);
}

COscKIneClient* GetKinematicsOscClient()
{
    return g_kinematics;
}

COscAnalogClient* GetAnalogOscClient()
{
    return g_analog;
}

bool CopyKinematicsOscValues(std::vector<double>* values)
{
    std::lock_guard<std::recursive_mutex> lock(g_clientsMutex);
    return CopyValues(g_kinematics, values);
}

bool CopyAnalogOscValues(std::vector<double>* values)
{
    std::lock_guard<std::recursive_mutex> lock(g_clientsMutex);
    return CopyValues(g_analog, values);
}

// Takes the message out of the inbox, so a second read of the same address in a held step returns
// false. False also means no running client or a message of another layout.
bool ReadKinematicsOscData(const std::string& address, double out[7])
{
    std::lock_guard<std::recursive_mutex> lock(g_clientsMutex);
    if (!g_kinematics || !g_kinematics->IsStarted())
        return false;
    return g_kinematics->ReadData(address, out);
}

// ---- OscAnalogSensor ----

bool OscAnalogSensor::Update()
{
    std::lock_guard<std::recursive_mutex> lock(g_clientsMutex);
    if (!g_analog || !g_analog->IsStarted())
        return false;
    // Uses the values of the last successful PollAnalogOsc; before the buffer is sized, Take
    // receives null and 0.
    return Take(g_analog->GetValues(), g_analog->GetValueCount());
}

bool OscAnalogSensor::FromFile(const XmlNode& node)
{
    channel = ReadIntAttr(node, "ANALOG_ID", 0);
    // A missing name keeps the present one, whereas a missing channel, scale or offset falls back
    // to 0, 1 and 0.
    if (FindTextAttr(node, "ANALOG_NAME"))
        name = ToUtf8(ReadTextAttr(node, "ANALOG_NAME"));
    scale = ReadDoubleAttr(node, "ANALOG_SCALE", 1.0);
    offset = ReadDoubleAttr(node, "ANALOG_OFFSET", 0.0);
    return true;
}

bool OscAnalogSensor::ToFile(XmlNode& node) const
{
    WriteDoubleAttr(node, "ANALOG_SCALE", scale);
    WriteDoubleAttr(node, "ANALOG_OFFSET", offset);
    WriteTextAttr(node, "ANALOG_NAME", FromUtf8(name));
    WriteIntAttr(node, "ANALOG_ID", channel);
    return true;
}
