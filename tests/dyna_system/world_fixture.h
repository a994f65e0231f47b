// Worlds for the world tests: headless (no main window, or a stub one that
// records its requests), application settings at their documented defaults, a
// private temporary folder for snapshots and the recovery file, and a capture of
// the toolkit's log.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/log.h>

#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dyna_system/dyna_world.h"
#include "dyna_system/world_frame.h"
#include "dyna_system/world_view.h"
#include "dyna_system/world_windows.h"
#include "engine/dvDynamicsEngine.h"
#include "example_models.h"

// Collects every log line while it exists.
class WorldLog : public wxLog
{
public:
    WorldLog() : previous_(wxLog::SetActiveTarget(this)) {}
    ~WorldLog() override { wxLog::SetActiveTarget(previous_); }
    bool Contains(const std::string& text) const
    {
        for (const auto& line : lines_)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string All() const
    {
        std::string s;
        for (const auto& l : lines_)
            s += l + "\n";
        return s;
    }

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& msg) override { lines_.push_back(msg.ToStdString()); }

private:
    wxLog* previous_;
    std::vector<std::string> lines_;
};

// A main window that only keeps what the world tells it.
class StubFrame : public dvWorldFrame
{
};

// A temporary folder removed with everything in it at the end of the test.
class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/dravix-world-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { wxFileName::Rmdir(path_, wxPATH_RMDIR_RECURSIVE); }
    wxString Path(const std::string& name = std::string()) const
    {
        return name.empty() ? wxString(path_) : wxString(path_ + "/" + name);
    }

private:
    std::string path_;
};

inline std::string ReadFileBytes(const wxString& path)
{
    std::ifstream in(std::string(path.fn_str()), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFileBytes(const wxString& path, const std::string& bytes)
{
    std::ofstream out(std::string(path.fn_str()), std::ios::binary);
    out << bytes;
}

// Where two texts first differ, with some context of each (for failure messages).
inline std::string FirstDifference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i == a.size() && i == b.size())
        return "identical";
    const size_t from = i > 60 ? i - 60 : 0;
    return "at " + std::to_string(i) + ":\n" + a.substr(from, 120) + "\n---\n" + b.substr(from, 120);
}

class WorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_ = GetAppSettings();
        // A destroyed engine leaves its gravity and time step to the next one: every
        // test starts from the same engine settings, whatever ran before it.
        savedEngine_ = GetEngineSavedSettings();
        dvAppSettings& s = GetAppSettings();
        s.vrpnAnalog = "Analog0@localhost";
        s.vrpnTracker = "Tracker0@localhost";
        s.defaultSimulationRate = 100;
        s.stepCount = 1;
        s.vrpnDivider = 1;
        s.visLinVelocityDiv = 10;
        s.visAngVelocityDiv = 10;
        s.visForceDiv = 100;
        s.visTorqueDiv = 100;
        SetTempFolder(temp.Path());
    }
    void TearDown() override
    {
        SetTempFolder(wxString());
        GetAppSettings() = saved_;
        SetEngineSavedSettings(savedEngine_);
    }

    std::unique_ptr<dynamic_world> NewWorld(int engineId, dvWorldFrame* frame = nullptr)
    {
        return std::make_unique<dynamic_world>(frame, true, false, engineId);
    }

    // A graph of the time itself: bound to nothing in the model, it still records each tick.
    TGraphRecord* AddGraph(dynamic_world& w)
    {
        auto* g = static_cast<TGraphRecord*>(w.AddWindowRecord(new TGraphRecord()));
        g->graphLevel = 10;
        g->SetFormulaX("time");
        return g;
    }

    TempDir temp;
    StubFrame frame;

private:
    dvAppSettings saved_;
    t_engine_saved_settings savedEngine_;
};

// A fixture whose add commands copy meshes into a mesh folder of the test's own.
template <class Base>
class WithOwnMeshFolder : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        wxFileName::Mkdir(this->temp.Path("meshes"));
        SetUserMeshFolder(this->temp.Path("meshes"));
    }
    void TearDown() override
    {
        SetUserMeshFolder(wxString());
        Base::TearDown();
    }
};
