// Support of the script tests: a temporary model folder ("model.dir") to hold the
// script, a main window stub that keeps what scripts print, a capture of the
// toolkit's log, and a small world (generic engine, no thread).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/log.h>

#include "dyna_system/dyna_world.h"
#include "dyna_system/world_frame.h"
#include "utils/dvScript.h"

class ScriptLog : public wxLog
{
public:
    ScriptLog() : previous_(wxLog::SetActiveTarget(this)) {}
    ~ScriptLog() override { wxLog::SetActiveTarget(previous_); }
    std::vector<std::string> lines;
    bool Contains(const std::string& text) const
    {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string All() const
    {
        std::string s;
        for (const auto& l : lines)
            s += l + "\n";
        return s;
    }

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& msg) override { lines.push_back(msg.utf8_string()); }

private:
    wxLog* previous_;
};

// Keeps every message a script sends to the main window.
class MessageFrame : public dvWorldFrame
{
public:
    std::vector<std::string> messages;
    void SetMessage(const wxString& text) override { messages.push_back(text.ToStdString()); }
};

class ScriptFolder
{
public:
    ScriptFolder()
    {
        char pattern[] = "/tmp/dravix-script-XXXXXX";
        root_ = mkdtemp(pattern);
        wxFileName::Mkdir(Dir(), 0755);
    }
    ~ScriptFolder() { wxFileName::Rmdir(root_, wxPATH_RMDIR_RECURSIVE); }
    // The folder beside the model's ".dir" folder.
    wxString Root(const std::string& name = std::string()) const
    {
        return name.empty() ? wxString(root_) : wxString(root_ + "/" + name);
    }
    // The model's ".dir" folder, or a file in it.
    wxString Dir(const std::string& name = std::string()) const
    {
        const std::string dir = root_ + "/model.dir";
        return name.empty() ? wxString(dir) : wxString(dir + "/" + name);
    }
    // Writes the script (model.js) and returns its path.
    wxString Script(const std::string& source, const std::string& name = "model.js") const
    {
        Write(Dir(name), source);
        return Dir(name);
    }
    static void Write(const wxString& path, const std::string& bytes)
    {
        std::ofstream out(std::string(path.fn_str()), std::ios::binary);
        out << bytes;
    }
    static std::string Read(const wxString& path)
    {
        std::ifstream in(std::string(path.fn_str()), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string root_;
};

// The time limit of scripts that do real work in a test: what a loaded machine
// under the sanitizers needs, many times over. A test of the limit itself runs
// work that never ends.
constexpr int kScriptWorkLimitMs = 600000;

// A world with the generic engine and the stub main window; scripts closed at the end.
class ScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ScriptClose();
        world = std::make_unique<dynamic_world>(&frame, true, false, 0);
    }
    void TearDown() override
    {
        ScriptClose();
        world.reset();
    }
    // Checks the source once; the messages it printed are in frame.messages.
    bool Check(const std::string& source)
    {
        return ScriptCheck(folder.Script(source), world.get(), nullptr, true);
    }
    // Runs the source once at the stage in a fresh persistent state.
    bool RunOnce(const std::string& source, int stage)
    {
        if (!ScriptInit(folder.Script(source), world.get(), nullptr, true))
            return false;
        const bool ok = ScriptRun(stage);
        ScriptClose();
        return ok;
    }
    std::string Printed() const
    {
        std::string s;
        for (const auto& m : frame.messages)
            s += m;
        return s;
    }

    ScriptFolder folder;
    MessageFrame frame;
    std::unique_ptr<dynamic_world> world;
};
