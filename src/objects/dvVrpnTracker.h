// The kinematics tracker: the one VRPN tracker client that every VRPN-driven geometry
// follows. The geometry list opens it while it holds such a geometry, services it once per
// engine step (RunKinematicsTracker), and closes it when none is left. Its change handler
// turns each report into a TrackerReport (sensor, position, quaternion x, y, z, w, and a
// time counted from the first report the program received) and hands it, in the thread
// that runs the tracker, to the sink given at opening (the geometry list's OnTrackerReport).
// The latest report of every sensor is also kept in a plain record under a lock, for
// readers on other threads.
#pragma once

#include <functional>
#include <string>

#include <wx/string.h>

#include "platform/vrpn_client.h"

struct TrackerReport
{
    int sensor = 0;
    double position[3] = {0, 0, 0};
    double quaternion[4] = {0, 0, 0, 1}; // x, y, z, w as the tracker sends them
    double time = 0;                     // seconds since the first report
};

using TrackerReportSink = std::function<void(const TrackerReport&)>;

// Nothing when open; otherwise opens the tracker on `deviceName` ("device@server"),
// registers KinematicsTrackerHandler for all sensors and writes "Opening Kinematics VRPN ".
void OpenKinematicsVrpn(const std::string& deviceName, TrackerReportSink sink);
// Nothing when closed; otherwise unregisters, deletes the client, writes "Closing ".
void CloseKinematicsVrpn();
// One pass of the client's main loop; reports reach the sink from inside this call.
void RunKinematicsTracker();
// The open client or null. For the GUI thread while no step runs (the settings page).
vrpn_Tracker_Remote* GetKinematicsTracker();
bool IsKinematicsVrpnOpen();
// The device name of the open tracker; empty when closed.
std::string GetKinematicsVrpnDeviceName();
// Enables the command "Add Virtual VRPN Object".
bool IsVrpnAvailable();
// The server a device name ("device@server") names, "localhost" when none, trimmed and
// in lower case: two names that give the same server name the same host.
wxString VrpnServerOf(const wxString& device);

// The change handler; `userdata` is the sink registered with it (null: nothing).
void VRPN_CALLBACK KinematicsTrackerHandler(void* userdata, const vrpn_TRACKERCB report);

// The latest report of that sensor since the program started; false when none came.
bool GetLatestTrackerReport(int sensor, TrackerReport* report);
// Tracker time of the first report received (seconds); 0 while none came.
double GetFirstTrackerReportTime();
