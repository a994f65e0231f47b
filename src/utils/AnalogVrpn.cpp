/*
 * Keeps one VRPN analog client and the channel values it reported last, both guarded by one mutex.
 * RunAnalogVrpn drives the client's main loop, which calls the change handler, which stores the
 * report in the buffer that the getters and VrpnAnalogSensor read. Nothing arrives unless the
 * client has been opened and the loop is run repeatedly.
 */
#include "utils/AnalogVrpn.h"

#include <cstdio>
#include <memory>

#include "platform/vrpn_client.h"

std::string AnalogVrpnDeviceName = "Analog0@localhost";

namespace
{
// Recursive because RunAnalogVrpn holds the lock during mainloop, and the handler called from
// there locks again in StoreAnalogVrpnReport; a plain mutex would block its own thread.
std::recursive_mutex& VrpnMutex()
{
    static std::recursive_mutex m;
    return m;
}

std::unique_ptr<vrpn_Analog_Remote> g_client;
std::vector<double> g_channels; // AnalogVrpnChannels; its size is AnalogVrpnChannelCount

void VRPN_CALLBACK OnAnalogVrpnChange(void*, const vrpn_ANALOGCB info)
{
    StoreAnalogVrpnReport(info.num_channel, info.channel);
}
}

void StoreAnalogVrpnReport(int count, const double* values)
{
    std::lock_guard<std::recursive_mutex> lock(VrpnMutex());
    // A count outside the range empties the buffer, so no value is read from the array.
    if (count < 0 || count > vrpn_CHANNEL_MAX)
        count = 0;
    if (static_cast<size_t>(count) != g_channels.size())
        g_channels.assign(static_cast<size_t>(count), 0.0);
    if (values)
        for (int i = 0; i < count; ++i)
            g_channels[static_cast<size_t>(i)] = values[i];
}

void OpenAnalogVrpn()
{
    std::lock_guard<std::recursive_mutex> lock(VrpnMutex());
    if (g_client)
        return;
    g_client = std::make_unique<vrpn_Analog_Remote>(AnalogVrpnDeviceName.c_str());
    g_client->register_change_handler(nullptr, OnAnalogVrpnChange);
    std::printf("Opening Analog VRPN %s\n", AnalogVrpnDeviceName.c_str());
    std::fflush(stdout);
}

void CloseAnalogVrpn()
{
    std::lock_guard<std::recursive_mutex> lock(VrpnMutex());
    if (!g_client)
        return;
    std::printf("Closing Analog VRPN %s\n", AnalogVrpnDeviceName.c_str());
    std::fflush(stdout);
    // VRPN finds the handler by the same function and user pointer that registered it.
    g_client->unregister_change_handler(nullptr, OnAnalogVrpnChange);
    g_client.reset();
    g_channels.clear();
}

bool IsAnalogVrpnOpen()
{
    std::lock_guard<std::recursive_mutex> lock(VrpnMutex());
    return g_client != nullptr;
}

void RunAnalogVrpn()
{
    std::lock_guard<std::recursive_mutex> lock(VrpnMutex());
    if (g_client)
        g_client->mainloop();
}

int GetAnalogVrpnChannelCount()
{
    std::lock_guard<std::recursive_mutex> lock(VrpnMutex());
    return static_cast<int>(g_channels.size());
}

std::vector<double> GetAnalogVrpnChannels()
{
    std::lock_guard<std::recursive_mutex> lock(VrpnMutex());
    return g_channels;
}

bool VrpnAnalogSensor::Update()
{
    std::lock_guard<std::recursive_mutex> lock(VrpnMutex());
    return Take(g_channels.data(), g_channels.size());
}
