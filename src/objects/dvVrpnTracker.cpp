/*
 * Owns the single tracker client behind free functions: opening creates it with a heap copy of the
 * sink, each run pumps its main loop, and the handler called from there converts a report, records
 * it and passes it on. Two locks split the state: g_trackerMutex covers the client, its device
 * name and its sink, while g_reportsMutex covers the first report time and the per-sensor record,
 * so a reader of the record need not wait for a running main loop. Closing leaves the record and
 * the first report time alone, so times keep the same origin after a reopening.
 */
#include "objects/dvVrpnTracker.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace
{
// Open, close and run may come from different threads (GUI and simulation); a handler
// runs inside a run and may ask for the tracker again, hence the recursive lock.
std::recursive_mutex g_trackerMutex;
vrpn_Tracker_Remote* g_tracker = nullptr;
std::string g_deviceName;
// On the heap because its address is the userdata that both registration and unregistration pass;
// it is made and freed together with the client.
TrackerReportSink* g_sink = nullptr;

// Program-wide record of the reports; the first report time is never reset.
std::mutex g_reportsMutex;
double g_firstReportTime = 0;
std::map<int, TrackerReport> g_latest;
// A server may number its sensors at will; the record keeps this many.
constexpr size_t kMaxRecordedSensors = 256;

void Print(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}
} // namespace

void OpenKinematicsVrpn(const std::string& deviceName, TrackerReportSink sink)
{
    std::lock_guard<std::recursive_mutex> lock(g_trackerMutex);
    if (g_tracker)
        return;
    g_tracker = new vrpn_Tracker_Remote(deviceName.c_str());
    g_deviceName = deviceName;
    g_sink = new TrackerReportSink(std::move(sink));
    g_tracker->register_change_handler(g_sink, KinematicsTrackerHandler, vrpn_ALL_SENSORS);
    Print("Opening Kinematics VRPN " + deviceName + "\n");
}

void CloseKinematicsVrpn()
{
    std::lock_guard<std::recursive_mutex> lock(g_trackerMutex);
    if (!g_tracker)
        return;
    // VRPN finds the entry to remove by the same handler, userdata and sensor as at registration.
    // The sink is freed last, since the client holds its address until then.
    g_tracker->unregister_change_handler(g_sink, KinematicsTrackerHandler, vrpn_ALL_SENSORS);
    delete g_tracker;
    g_tracker = nullptr;
    delete g_sink;
    g_sink = nullptr;
    Print("Closing " + g_deviceName + "\n");
    g_deviceName.clear();
}

void RunKinematicsTracker()
{
    std::lock_guard<std::recursive_mutex> lock(g_trackerMutex);
    if (g_tracker)
        g_tracker->mainloop();
}

vrpn_Tracker_Remote* GetKinematicsTracker()
{
    std::lock_guard<std::recursive_mutex> lock(g_trackerMutex);
    return g_tracker;
}

bool IsKinematicsVrpnOpen()
{
    std::lock_guard<std::recursive_mutex> lock(g_trackerMutex);
    return g_tracker != nullptr;
}

std::string GetKinematicsVrpnDeviceName()
{
    std::lock_guard<std::recursive_mutex> lock(g_trackerMutex);
    return g_deviceName;
}

bool IsVrpnAvailable()
{
    return true;
}

void VRPN_CALLBACK KinematicsTrackerHandler(void* userdata, const vrpn_TRACKERCB report)
{
    if (!userdata)
        return;
    double t = static_cast<double>(report.msg_time.tv_sec) + report.msg_time.tv_usec / 1000000.0;
    TrackerReport r;
    r.sensor = report.sensor;
    for (int i = 0; i < 3; ++i)
        r.position[i] = report.pos[i];
    for (int i = 0; i < 4; ++i)
        r.quaternion[i] = report.quat[i];
    {
        std::lock_guard<std::mutex> lock(g_reportsMutex);
        // Zero means that no report has come yet. A first report at 1000.25 s sets the origin and
        // gets time 0; one at 1001.75 s then gets 1.5.
        if (g_firstReportTime == 0)
            g_firstReportTime = t;
        r.time = t - g_firstReportTime;
        // A full record still updates the sensors it holds; a new sensor is left out of it, but
        // its report goes on to the sink.
        if (g_latest.size() < kMaxRecordedSensors || g_latest.count(r.sensor))
            g_latest[r.sensor] = r;
    }
    // Called after g_reportsMutex is released: that mutex is not recursive, so a sink asking for
    // the latest report would otherwise deadlock.
    const TrackerReportSink& sink = *static_cast<const TrackerReportSink*>(userdata);
    if (sink)
        sink(r);
}

bool GetLatestTrackerReport(int sensor, TrackerReport* report)
{
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    auto it = g_latest.find(sensor);
    if (it == g_latest.end())
        return false;
    if (report)
        *report = it->second;
    return true;
}

double GetFirstTrackerReportTime()
{
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    return g_firstReportTime;
}

wxString VrpnServerOf(const wxString& device)
{
    const int at = device.Find('@');
    wxString server = at == wxNOT_FOUND ? wxString("localhost") : device.Mid(at + 1);
    server.Trim(true).Trim(false);
    return server.Lower();
}
