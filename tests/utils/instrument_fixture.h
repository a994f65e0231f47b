// A small world for the instrument tests: two solids (the second free), a hinge
// between them, the generic engine, and a capture of the toolkit's log.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/log.h>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dyna_system/dyna_world.h"
#include "dyna_system/world_windows.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"
#include "utils/dvInstrumentRecords.h"
#include "utils/dvParser.h"

// Each test gets a world of its own, built in SetUp before the test body runs, and hangs its
// window records on it through Add. The log capture is separate: it is the active wxLog target for
// as long as it lives, so it has to be declared before the calls whose messages matter. The
// helpers at the end turn written files and XML elements into plain values to compare.
class InstrumentLog : public wxLog
{
public:
    InstrumentLog() : previous_(wxLog::SetActiveTarget(this)) {}
    // Puts the former target back, as wxLog would otherwise keep a pointer to a destroyed object.
    // Nested captures must therefore end in reverse order.
    ~InstrumentLog() override { wxLog::SetActiveTarget(previous_); }
    // Looks within one message at a time, so a text spread over two messages is not found.
    bool Contains(const std::string& text) const
    {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;

protected:
    // The level is dropped: errors and plain messages land in the same list, in the order they
    // arrive.
    void DoLogTextAtLevel(wxLogLevel, const wxString& msg) override { lines.push_back(msg.ToStdString()); }

private:
    wxLog* previous_;
};

class InstrumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world = std::make_unique<dynamic_world>(nullptr, true, false, 0);
        const double a[3] = {0, 0, 1};
        const double b[3] = {1, 2, 3};
        // The order of adding fixes the indices that Solid(0) and Solid(1) use just below.
        world->GetSolidManager()->AddSolid(new TSphere(a, 0.1));
        world->GetSolidManager()->AddSolid(new TSphere(b, 0.2));
        TGeometry* first = Solid(0);
        TGeometry* second = Solid(1);
        // The constraint is built from one coordinate on each solid, so both solids must be in the
        // world first.
        std::vector<TCoord*> coords = {first->GetCoordById(first->AddNewCoordXYZ(0, 0, 0, 0, 0, 0)),
                                       second->GetCoordById(second->AddNewCoordXYZ(0, 0, 0, 0, 0, 0))};
        TConstrainManager* list = world->GetConstrainManager();
        list->Add(new TVisibleConstrain(coords, 2, 0, false, false, true, 0.0, world->GetEngine()));
    }

public:
    TVisibleSolid* Solid(int i) const { return world->GetSolidManager()->GetSolid(i); }
    TVisibleConstrain* Constraint() const { return world->GetConstrainManager()->GetConstrain(0); }

    // Hands back the record with its own type so that a test can go on setting its fields. The
    // cast is unchecked and relies on AddWindowRecord returning the record it was given.
    template <class R> R* Add(R* record) { return static_cast<R*>(world->AddWindowRecord(record)); }

    std::unique_ptr<dynamic_world> world;
};

// A file's bytes.
inline std::string ReadAll(const wxString& path)
{
    // Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an
    // empty string, just like an empty file.
    std::ifstream in(std::string(path.utf8_str()), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder of its own for the files of one test, removed with it.
class InstrumentTempFolder
{
public:
    InstrumentTempFolder()
    {
        path_ = wxFileName::CreateTempFileName("dravix-instr");
        // CreateTempFileName has created a file to reserve the name, and it must go before a
        // folder can take its place.
        wxRemoveFile(path_);
        wxFileName::Mkdir(path_);
    }
    ~InstrumentTempFolder() { wxFileName::Rmdir(path_, wxPATH_RMDIR_RECURSIVE); }
    wxString Path(const wxString& name) const { return path_ + "/" + name; }

private:
    wxString path_;
};

// The attributes of an element as "key=value" lines, in order.
inline std::vector<std::string> Attributes(const XmlNode& node)
{
    std::vector<std::string> out;
    for (const XmlAttribute& a : node.Attributes())
        out.push_back(a.name + "=" + a.value);
    return out;
}
