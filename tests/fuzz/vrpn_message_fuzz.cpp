// fuzz-sources: platform/vrpn_client.cpp platform/udp_socket.cpp
// libFuzzer target for the VRPN message parser: the bytes a server sends (cookie, then
// headers and payloads), fed to a tracker remote and an analog remote over socketless
// connections, in two pieces split where the input says. The first byte chooses whether
// a valid cookie and the descriptions of the device and both report types come first,
// so that fuzzed reports reach the change handlers; every report a handler receives
// must be finite and within its bounds.
#include "platform/vrpn_client.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "vrpn parser: %s\n", what);
    std::abort();
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutMessage(std::vector<uint8_t>& out, int32_t type, int32_t sender, const std::vector<uint8_t>& payload)
{
    PutU32(out, static_cast<uint32_t>(24 + payload.size()));
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, static_cast<uint32_t>(sender));
    PutU32(out, static_cast<uint32_t>(type));
    PutU32(out, 0);
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), (8 - payload.size() % 8) % 8, 0);
}

void Describe(std::vector<uint8_t>& out, int32_t kind, int32_t id, const std::string& name)
{
    std::vector<uint8_t> payload;
    PutU32(payload, static_cast<uint32_t>(name.size() + 1));
    payload.insert(payload.end(), name.begin(), name.end());
    payload.push_back(0);
    PutMessage(out, kind, id, payload);
}

void VRPN_CALLBACK OnTracker(void*, const vrpn_TRACKERCB r)
{
    for (double v : r.pos)
        if (!std::isfinite(v))
            Fail("a tracker position that is not finite");
    for (double v : r.quat)
        if (!std::isfinite(v))
            Fail("a tracker quaternion that is not finite");
}

void VRPN_CALLBACK OnAnalog(void*, const vrpn_ANALOGCB r)
{
    if (r.num_channel < 0 || r.num_channel > vrpn_CHANNEL_MAX)
        Fail("an analog channel count out of bounds");
    for (int i = 0; i < r.num_channel; ++i)
        if (!std::isfinite(r.channel[i]))
            Fail("an analog channel that is not finite");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const size_t split = data[1];
    data += 2;
    size -= 2;

    std::vector<uint8_t> stream;
    if (mode & 1)
    {
        char cookie[24] = {};
        std::snprintf(cookie, sizeof(cookie), "vrpn: ver. 07.35  0");
        stream.insert(stream.end(), cookie, cookie + sizeof(cookie));
        if (mode & 2)
        {
            Describe(stream, -1, 0, "Tracker0");
            Describe(stream, -1, 1, "Analog0");
            Describe(stream, -2, 0, "vrpn_Tracker Pos_Quat");
            Describe(stream, -2, 1, "vrpn_Analog Channel");
        }
    }
    stream.insert(stream.end(), data, data + size);
    const size_t cut = stream.empty() ? 0 : split * stream.size() / 255;

    vrpn_Tracker_Remote tracker("Tracker0", new VrpnConnection());
    vrpn_Analog_Remote analog("Analog0", new VrpnConnection());
    if (tracker.register_change_handler(nullptr, OnTracker) != 0 ||
        analog.register_change_handler(nullptr, OnAnalog) != 0)
        Fail("a handler refused");
    for (VrpnConnection* c : {tracker.connection(), analog.connection()})
    {
        const bool open = c->Receive(stream.data(), cut);
        if (open)
            c->Receive(stream.data() + cut, stream.size() - cut);
        // A dropped link takes nothing more.
        if (!c->IsOpen() && c->GetState() == VrpnConnection::State::Idle && c->Receive(stream.data(), stream.size()))
            Fail("a dropped link took more bytes");
    }
    return 0;
}
