// The shared analog VRPN client of the input windows: one program-wide
// vrpn_Analog_Remote on AnalogVrpnDeviceName, opened by the first VRPN input,
// serviced once per poll (its reports land in the channel buffer in the polling
// thread), reopened when the device name changes and closed with the main window.
//
// The polling thread (the simulation thread during a run, the GUI thread while
// stopped) and the GUI (opening, closing, the input page) share this state, so
// one lock guards it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "objects/dvAnalogChannel.h"

// "device@server"; the device "Analog0" on the local machine at start.
extern std::string AnalogVrpnDeviceName;

void OpenAnalogVrpn();
void CloseAnalogVrpn();
bool IsAnalogVrpnOpen();
// One pass of the client's main loop, when it exists.
void RunAnalogVrpn();
// Number of channels the device reported last (0 before any report).
int GetAnalogVrpnChannelCount();
// Copy of the latest channel values.
std::vector<double> GetAnalogVrpnChannels();
// The change handler's work, callable by tests: replaces the buffer when the count
// differs, then copies the values.
void StoreAnalogVrpnReport(int count, const double* values);

// One VRPN analog channel of an input window.
struct VrpnAnalogSensor : dvAnalogChannel
{
    VrpnAnalogSensor() { name = "Analog VRPN sensor"; }

    // Takes the latest channel values; false (values kept) when no buffer exists or the
    // channel lies outside it.
    bool Update();
};
