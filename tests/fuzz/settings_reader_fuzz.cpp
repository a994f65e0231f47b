// fuzz-sources: dvAppSettings.cpp dvAppGlobals.cpp objects/dvFileUtil.cpp platform/file_limits.cpp platform/safe_file.cpp platform/session_files.cpp objects/dvValueBounds.cpp math/num_text.cpp
// libFuzzer target for the settings reader: any file text read as the settings store
// gives every number within its range, at most nine recent files, and a layout of
// bounded length, and reading is quick whatever count the file names.
#include "dvAppSettings.h"

#include <wx/fileconf.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "settings reader: %s\n", what);
    std::abort();
}

void Check(bool ok, const char* what)
{
    if (!ok)
        Fail(what);
}

bool Finite(double v) { return std::isfinite(v); }
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer init;
    wxLog::EnableLogging(false);
    // The settings store asserts on some malformed lines (an empty key, a repeated
    // group) and then carries on, as the release program does without asserts.
    wxSetAssertHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxMemoryInputStream in(data, size);
    wxFileConfig config(in, wxConvUTF8);

    dvAppSettings s;
    ReadAppKeys(config, s, 2);
    Check(s.timerIntervalMs >= 1 && s.timerIntervalMs <= 1000, "timer interval");
    Check(Finite(s.defaultSimulationRate) && s.defaultSimulationRate > 10 &&
              s.defaultSimulationRate <= 100000, "simulation rate");
    Check(s.stepCount >= 1 && s.stepCount <= 100000, "step count");
    Check(s.defaultIkIter >= 1 && s.defaultIkIter <= 100000, "ik iterations");
    Check(Finite(s.defaultIkError) && s.defaultIkError > 0, "ik error");
    Check(s.fullScreenDisplay >= -1 && s.fullScreenDisplay < 2, "display");
    for (double v : {s.newPx, s.newPy, s.newPz, s.newDx, s.newDy, s.newDz, s.copyDx, s.copyDy,
                     s.copyDz})
        Check(Finite(v) && std::fabs(v) <= 1e6, "position");
    for (double v : {s.visLinVelocityDiv, s.visAngVelocityDiv, s.visForceDiv, s.visTorqueDiv,
                     s.oscDivider, s.vrpnDivider})
        Check(Finite(v) && v != 0, "divisor");
    Check(s.oscListeningPort >= 1 && s.oscListeningPort <= 65535, "listening port");
    Check(s.oscBroadcastPort >= 1 && s.oscBroadcastPort <= 65535, "broadcast port");
    Check(s.oscTimeOut >= 1 && s.oscTimeOut <= 10000, "time-out");
    Check(s.oscAddress.length() <= 1024 && s.vrpnTracker.length() <= 1024, "text length");

    Check(ReadHistoryFiles(config).size() <= static_cast<size_t>(kHistoryMax), "history");
    Check(ReadStoredLayout(config, "current").length() <= 65536, "layout");
    return 0;
}
