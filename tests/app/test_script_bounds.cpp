// What a script sets reaches the model, and so the model file, only within the
// bounds the model file's reader applies; a camera the file holds beyond them is
// refused by the reader.
#include "test_tree_support.h"

#include "GLCanvas/dvSimCanvas.h"
#include "GLCanvas/wxGLCamera.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvUserGeometry.h"
#include "utils/dvScript.h"

#include <wx/ffile.h>

#include <array>
#include <string>

namespace
{
std::string ReadBytes(const wxString& path)
{
    wxFFile file(path, "rb");
    wxString text;
    file.ReadAll(&text, wxConvUTF8);
    return std::string(text.utf8_str());
}

void WriteBytes(const wxString& path, const std::string& bytes)
{
    wxFFile file(path, "wb");
    file.Write(bytes.data(), bytes.size());
}

std::array<double, 6> CameraOf(CSimCanvas* canvas)
{
    std::array<double, 6> v{};
    canvas->GetCamera().GetEyeDouble(v[0], v[1], v[2]);
    canvas->GetCamera().GetCenterDouble(v[3], v[4], v[5]);
    return v;
}
} // namespace

class ScriptBoundsTest : public ModelCommandTest
{
protected:
    // Checks the source; true when it ran without a report. What the script's
    // thread logged is in `log` afterwards.
    bool Run(const std::string& source)
    {
        WriteBytes(m_script, source);
        log.records.clear();
        const bool ok = ScriptCheck(m_script, world, nullptr, true);
        wxTheApp->ProcessIdle();
        return ok;
    }
    bool Logged(const wxString& part) const
    {
        for (const RecordingLog::Record& r : log.records)
            if (r.text.Contains(part))
                return true;
        return false;
    }
    TGeometry* Geometry0() const
    {
        TVisibleGeometry* drawn = world->GetGeometryManager()->GetGeometry(0);
        return drawn ? drawn->GetGeometry() : nullptr;
    }

    wxString m_script;
};

// Every setter of the script API, given NaN, either infinity or 1e308 in any of its
// values, or anything that is not a number (a text that is not wholly a finite
// number, a boolean, null, an array), as an argument or an array's element,
// answers false and says why; the view, the geometry and the input keep their
// values, and a save writes the same bytes as before the calls.
TEST_F(ScriptBoundsTest, EverySetterRefusesValuesBeyondTheBounds)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddGeometry(BOX);
    world->ClearSelection();  // an input bound to nothing: no property to choose
    Command(ID_ADD_GENERIC_INPUT);
    ASSERT_EQ(world->CountInputWindows(), 1);
    CSimCanvas* canvas = frame->GetCurrentCanvas();
    ASSERT_NE(canvas, nullptr);
    m_script = m_home + "/setters.js";
    auto* geometry = dynamic_cast<TUserGeometry*>(Geometry0());
    ASSERT_NE(geometry, nullptr);

    // The calls take effect with good values, so a refusal below is the value's.
    ASSERT_TRUE(Run("if (Sim.set_view_camera_pos(0, [3, -4, 2]) !== true || Sim.set_view_camera_lookat(0, [0, 0, "
                    "0.5]) !== true || Sim.set_geometry_position(0, 0.5, 0, 1, 0, 0, 0.1) !== true || "
                    "Sim.set_input(0, 2) !== undefined) not_set();"));
    const wxString path = m_home + "/setters.drx";
    ASSERT_TRUE(world->Save(path, false));
    const std::string saved = ReadBytes(path);
    const std::array<double, 6> camera = CameraOf(canvas);
    double pose[6];
    geometry->GetPosition(pose[0], pose[1], pose[2]);
    geometry->GetRotation(pose[3], pose[4], pose[5]);
    const double input = world->GetInputValue(0);
    ASSERT_EQ(input, 2.0);

    // Each call with a marker "V" where the hostile value goes.
    std::vector<std::string> calls;
    for (int i = 0; i < 6; ++i)
    {
        std::string args[6] = {"0.5", "0", "1", "0", "0", "0.1"};
        args[i] = "V";
        const std::string list = args[0] + ", " + args[1] + ", " + args[2] + ", " + args[3] + ", " + args[4] + ", " +
                                 args[5];
        calls.push_back("Sim.set_geometry_position(0, " + list + ")");
        calls.push_back("Sim.set_geometry_position_array(0, [" + list + "])");
    }
    for (const char* point : {"[V, -4, 2]", "[3, V, 2]", "[3, -4, V]", "[3, -4, 2, V]"})
        calls.push_back(std::string("Sim.set_view_camera_pos(0, ") + point + ")");
    for (const char* point : {"[V, 0, 0.5]", "[0, V, 0.5]", "[0, 0, V]"})
        calls.push_back(std::string("Sim.set_view_camera_lookat(0, ") + point + ")");
    calls.push_back("Sim.set_input(0, V)");

    const char* const values[] = {"NaN",   "Infinity", "-Infinity", "1e308", "'1e999'", "'Infinity'", "'4abc'",
                                  "'xyz'", "''",       "' '",       "true",  "null",    "[6]",        "[7, 8]"};
    int refused = 0;
    for (const std::string& call : calls)
        for (const char* value : values)
        {
            std::string c = call;
            c.replace(c.find('V'), 1, value);
            SCOPED_TRACE(c);
            ScriptClose();  // a new state: the refusals are told again
            // A fourth camera value is not read: the call stands.
            if (c.find(", -4, 2, ") != std::string::npos)
            {
                EXPECT_TRUE(Run("if (" + c + " !== true) not_set();"));
                continue;
            }
            ++refused;
            EXPECT_TRUE(Run("if (" + c + " !== false) not_refused();"));
            EXPECT_TRUE(Logged("refused")) << "the refusal is told";
            EXPECT_EQ(CameraOf(canvas), camera);
            double now[6];
            geometry->GetPosition(now[0], now[1], now[2]);
            geometry->GetRotation(now[3], now[4], now[5]);
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(now[i], pose[i]) << i;
            EXPECT_EQ(world->GetInputValue(0), input);
            ASSERT_TRUE(world->Save(path, false));
            EXPECT_EQ(ReadBytes(path), saved);
        }
    EXPECT_EQ(refused, (12 + 6 + 1) * static_cast<int>(std::size(values)));
}

// A camera the model file holds with a value that is no number or lies beyond the
// bound of places is refused by its key, and the view keeps its default camera.
TEST_F(ScriptBoundsTest, TheReaderRefusesACameraBeyondTheBounds)
{
    ASSERT_NE(OpenNew(), nullptr);
    CSimCanvas* canvas = frame->GetCurrentCanvas();
    ASSERT_NE(canvas, nullptr);
    const std::array<double, 6> standard = CameraOf(canvas);
    canvas->GetCamera().SetEye(3, -4, 2);
    const wxString path = m_home + "/camera.drx";
    ASSERT_TRUE(world->Save(path, false));
    const std::string text = ReadBytes(path);
    const size_t camera = text.find("<CAMERA ");
    ASSERT_NE(camera, std::string::npos);
    prompter.boxAnswers = {wxNO, wxNO};
    frame->CloseSimulation();
    world = nullptr;

    struct Case
    {
        const char* key;
        const char* value;
    };
    for (const Case& c : {Case{"PX", "nan"}, Case{"PY", "1e+308"}, Case{"PZ", "-inf"}, Case{"CX", "inf"},
                          Case{"CZ", "-1e7"}, Case{"PX", "abc"}})
    {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        std::string hostile = text;
        const std::string needle = std::string(" ") + c.key + "=\"";
        const size_t at = hostile.find(needle, camera);
        ASSERT_NE(at, std::string::npos);
        const size_t start = at + needle.size();
        hostile.replace(start, hostile.find('"', start) - start, c.value);
        const wxString bad = m_home + "/hostile.drx";
        WriteBytes(bad, hostile);
        log.records.clear();
        ASSERT_TRUE(frame->OpenSimulation(bad, 1, false));
        world = frame->GetCurrentWorld();
        canvas = frame->GetCurrentCanvas();
        ASSERT_NE(canvas, nullptr);
        bool named = false;
        for (const RecordingLog::Record& r : log.records)
            named = named || r.text.Contains(wxString(c.key) + "=\"" + c.value + "\"");
        EXPECT_TRUE(named) << "the warning names the key and the text read";
        EXPECT_EQ(CameraOf(canvas), standard) << "the whole camera is the default one";
        prompter.boxAnswers = {wxNO, wxNO};
        frame->CloseSimulation();
        world = nullptr;
    }
}
