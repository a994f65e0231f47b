// The WORKSPACE node's per-view settings without a display: what a save writes
// for each view, what a view reads back by its index, and the files it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include <wx/filename.h>

#include "dyna_system/dyna_world.h"
#include "dyna_system/world_workspace.h"
#include "platform/xml_node.h"

namespace
{
// Fills a view with settings in which eye, centre, planePosition and lens follow the seed and the
// other values are the same for each seed. Seed 5 gives eye {5, 6, 7}, centre {-5, -6, -7},
// planePosition {5, 10, 15} and lens 35, so those four show which sample a view was read from.
dvViewWorkspace SampleView(double seed)
{
    dvViewWorkspace v;
    v.shadow = true;
    for (int i = 0; i < 3; ++i)
    {
        v.eye[i] = seed + i;
        v.centre[i] = -seed - i;
        v.background[i] = 0.1f * (i + 1);
        v.gridColour[i] = 0.2f * (i + 1);
        v.planePosition[i] = static_cast<float>(seed) * (i + 1);
    }
    v.perspective = false;
    v.lens = 30 + seed;
    // The target fields get values that the save writes out but the read does not bring back;
    // TwoViewsRoundTrip checks both halves.
    v.targetKind = 1;
    v.targetOwner = 2;
    v.targetFrame = 3;
    v.targetLocked = true;
    for (int n = 0; n < kWorkspaceLightCount; ++n)
    {
        dvWorkspaceLight& l = v.lights[n];
        // The two flags run on different periods, so the first four lights cover each combination:
        // light 0 has both, light 1 neither, light 2 only enable, light 3 only show. A reader that
        // swaps the flags or shifts the light index is caught.
        l.enable = n % 2 == 0;
        l.show = n % 3 == 0;
        for (int k = 0; k < 3; ++k)
        {
            l.position[k] = static_cast<float>(n * 10 + k);
            l.direction[k] = static_cast<float>(k - 1);
            l.colour[k] = 0.125f * (k + 1);
        }
        l.type = 4608 + n % 3;
        // Both values have a fraction on purpose: a save cuts them to 2 and 45, so 45.5 seen after
        // a read means the light was not taken from the file.
        l.exponent = 2.5f;
        l.cutOff = 45.5f;
    }
    for (int k = 0; k < 4; ++k)
        v.planeColour[k] = 0.25f * k;
    v.planeSize = 12.5f;
    v.planeType = 1;
    v.gridShown = false;
    v.gridCount = 7;
    v.planeShown = false;
    v.axesShown = false;
    v.axisSizeAuto = false;
    v.axisSize = 0.75f;
    v.groundShown = true;
    v.skyShown = true;
    return v;
}

// Compares two views field by field with non-fatal checks, so one run reports each difference. It
// leaves out the lights' exponent and cutOff, which lose their fraction in a save, and the target
// fields, which are not read back; the caller has to check those itself. The floating-point checks
// allow a few units in the last place.
void ExpectSameViewSettings(const dvViewWorkspace& a, const dvViewWorkspace& b)
{
    EXPECT_EQ(a.shadow, b.shadow);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_DOUBLE_EQ(a.eye[i], b.eye[i]);
        EXPECT_DOUBLE_EQ(a.centre[i], b.centre[i]);
        EXPECT_FLOAT_EQ(a.background[i], b.background[i]);
        EXPECT_FLOAT_EQ(a.gridColour[i], b.gridColour[i]);
        EXPECT_FLOAT_EQ(a.planePosition[i], b.planePosition[i]);
    }
    EXPECT_EQ(a.perspective, b.perspective);
    EXPECT_DOUBLE_EQ(a.lens, b.lens);
    for (int n = 0; n < kWorkspaceLightCount; ++n)
    {
        EXPECT_EQ(a.lights[n].enable, b.lights[n].enable);
        EXPECT_EQ(a.lights[n].show, b.lights[n].show);
        EXPECT_EQ(a.lights[n].type, b.lights[n].type);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_FLOAT_EQ(a.lights[n].position[k], b.lights[n].position[k]);
            EXPECT_FLOAT_EQ(a.lights[n].direction[k], b.lights[n].direction[k]);
            EXPECT_FLOAT_EQ(a.lights[n].colour[k], b.lights[n].colour[k]);
        }
    }
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(a.planeColour[k], b.planeColour[k]);
    EXPECT_FLOAT_EQ(a.planeSize, b.planeSize);
    EXPECT_EQ(a.planeType, b.planeType);
    EXPECT_EQ(a.gridShown, b.gridShown);
    EXPECT_EQ(a.gridCount, b.gridCount);
    EXPECT_EQ(a.planeShown, b.planeShown);
    EXPECT_EQ(a.axesShown, b.axesShown);
    EXPECT_EQ(a.axisSizeAuto, b.axisSizeAuto);
    EXPECT_FLOAT_EQ(a.axisSize, b.axisSize);
    EXPECT_EQ(a.groundShown, b.groundShown);
    EXPECT_EQ(a.skyShown, b.skyShown);
}

// The element names of which WriteViewWorkspace adds one per view, so the number of children under
// each name equals the number of views written.
const char* const kViewChildren[] = {"CAMERA",     "LIGHT",          "BK_COLOR",  "PLANE_COLOR",
                                     "GRID_COLOR", "PLANE_POSITION", "PLANE_ATTR"};
}

TEST(Workspace, TwoViewsRoundTrip)
{
    XmlNode workspace = XmlNode::CreateRoot("WORKSPACE");
    const dvViewWorkspace first = SampleView(1);
    const dvViewWorkspace second = SampleView(5);
    // Each call appends to the same node, and the order of the calls decides the index a view is
    // read back by: first becomes 0, second becomes 1.
    dynamic_world::WriteViewWorkspace(workspace, first);
    dynamic_world::WriteViewWorkspace(workspace, second);
    for (const char* name : kViewChildren)
        EXPECT_EQ(workspace.GetChildCount(name), 2) << name;

    // Whole numbers: the spot exponent and cut-off are truncated.
    const XmlNode light = workspace.GetChild("LIGHT", 1);
    EXPECT_EQ(light.GetAttribute("light[0].cutt_off"), "45");
    EXPECT_EQ(light.GetAttribute("light[0].exponent"), "2");
    const XmlNode camera = workspace.GetChild("CAMERA", 1);
    EXPECT_EQ(camera.GetAttribute("CAM_TARGET_FOLLOW"), "1");
    EXPECT_EQ(camera.GetAttribute("CAM_LOCKED"), "1");

    for (int index = 0; index < 2; ++index)
    {
        SCOPED_TRACE(index);
        // A fresh object for each index, so a value that the second read fails to set cannot be
        // hidden by what the first one left.
        dvViewWorkspace read;
        EXPECT_TRUE(dynamic_world::ReadViewWorkspace(workspace, index, read));
        ExpectSameViewSettings(read, index == 0 ? first : second);
        EXPECT_FLOAT_EQ(read.lights[0].cutOff, 45);
        EXPECT_FLOAT_EQ(read.lights[0].exponent, 2);
        // The target is written for the record only.
        EXPECT_EQ(read.targetKind, -1);
    }
}

TEST(Workspace, MissingValuesKeepTheirs)
{
    XmlNode workspace = XmlNode::CreateRoot("WORKSPACE");
    // The entries hold just PY, LENS and SIZE. A value that differs from the sample afterwards
    // comes either from these three or from the reader's rule for a missing flag.
    XmlNode camera = workspace.AddChild("CAMERA");
    camera.AddAttribute("PY", "-7");
    camera.AddAttribute("LENS", "0");
    workspace.AddChild("PLANE_ATTR").AddAttribute("SIZE", "3");

    // The sample has shadow, ground and sky switched on, so finding them off below can only be the
    // work of the read. Its other values are recognisable too: eye {2, 3, 4}, lens 32, gridCount
    // 7.
    dvViewWorkspace v = SampleView(2);
    dynamic_world::ReadViewWorkspace(workspace, 0, v);
    EXPECT_FALSE(v.shadow) << "a CAMERA without SHADOW turns the shadow off";
    EXPECT_DOUBLE_EQ(v.eye[0], 2) << "no PX keeps x";
    EXPECT_DOUBLE_EQ(v.eye[1], -7);
    EXPECT_DOUBLE_EQ(v.lens, 32) << "a lens of 0 is refused";
    EXPECT_FLOAT_EQ(v.planeSize, 3);
    EXPECT_EQ(v.gridCount, 7);
    EXPECT_FALSE(v.groundShown) << "ground and sky flags become false when missing";
    EXPECT_FALSE(v.skyShown);
    EXPECT_FLOAT_EQ(v.lights[3].cutOff, 45.5f) << "no LIGHT entry: lights unchanged";
}

TEST(Workspace, ViewWithoutCameraEntryStillTakesItsLights)
{
    // Two CAMERA entries, three of everything else: view 2 keeps its camera but
    // takes the third LIGHT, BK_COLOR ... entries.
    XmlNode workspace = XmlNode::CreateRoot("WORKSPACE");
    dynamic_world::WriteViewWorkspace(workspace, SampleView(1));
    dynamic_world::WriteViewWorkspace(workspace, SampleView(2));
    const dvViewWorkspace third = SampleView(9);
    dynamic_world::WriteViewWorkspace(workspace, third);
    // Index 2 is the third CAMERA; the other element names keep three entries. An index is
    // therefore looked up separately under each name.
    workspace.RemoveChild(workspace.GetChild("CAMERA", 2));
    ASSERT_EQ(workspace.GetChildCount("CAMERA"), 2);

    dvViewWorkspace v;
    // A copy of the defaults taken before the read, so the camera checks need not know what the
    // defaults are.
    const dvViewWorkspace before = v;
    // The result is false for want of a CAMERA entry, yet the other settings are still applied. A
    // caller must not take false to mean that the view was left unchanged.
    EXPECT_FALSE(dynamic_world::ReadViewWorkspace(workspace, 2, v));
    EXPECT_DOUBLE_EQ(v.eye[0], before.eye[0]);
    EXPECT_DOUBLE_EQ(v.lens, before.lens);
    EXPECT_EQ(v.shadow, before.shadow);
    EXPECT_FLOAT_EQ(v.background[0], third.background[0]);
    // This value identifies the third entry: 9 * 3 = 27, where the first two views would give 3
    // and 6.
    EXPECT_FLOAT_EQ(v.planePosition[2], third.planePosition[2]);
    EXPECT_EQ(v.lights[0].type, third.lights[0].type);
    EXPECT_FALSE(dynamic_world::ReadViewWorkspace(workspace, -1, v));
}

TEST(Workspace, FilesThatAreNotDravixModelsAreRefused)
{
    // mkdtemp writes the final name over the XXXXXX, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/dravix-workspace-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    auto write = [&dir](const std::string& name, const std::string& text) {
        const std::string path = dir + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(path) << text;
        return wxString(path);
    };
    const wxString good = write(
        "good.drx", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<drx version=\"0.81\" "
                    "creator=\"Dravix\"><WORKSPACE><CAMERA PX=\"4\" SHADOW=\"1\"/></WORKSPACE></drx>\n");
    // Each refused file fails in one way: this one has the wrong root element, the next the wrong
    // creator, the third is cut off before its closing tags, and the last path in the loop is
    // never created.
    const wxString otherRoot = write("root.drx", "<model creator=\"Dravix\"><WORKSPACE/></model>");
    const wxString otherCreator =
        write("creator.drx", "<drx creator=\"Other\"><WORKSPACE><CAMERA PX=\"4\"/></WORKSPACE></drx>");
    const wxString broken = write("broken.drx", "<drx creator=\"Dravix\"><WORKSPACE>");

    dvViewWorkspace v;
    ASSERT_TRUE(dynamic_world::ReadViewWorkspaceFile(good + "  ", 0, v)) << "trailing blanks stripped";
    EXPECT_DOUBLE_EQ(v.eye[0], 4);
    EXPECT_TRUE(v.shadow);
    for (const wxString& path : {otherRoot, otherCreator, broken, wxString(dir + "/missing.drx")})
    {
        SCOPED_TRACE(path.ToStdString());
        dvViewWorkspace w;
        // The refusal is reported on standard output. The capture is closed again in each pass
        // before the text is checked, since only one capture may be open at a time.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(dynamic_world::ReadViewWorkspaceFile(path, 0, w));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Unable to load canvas parameter from " + path.ToStdString()),
                  std::string::npos);
        // The file with the other creator holds PX 4, so an eye still at 0 shows that its camera
        // was not applied.
        EXPECT_DOUBLE_EQ(w.eye[0], 0);
    }
    wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
}

// A model's views read their settings by the file's path after the world loaded
// it; what they read is the file as it is then, however it was changed since.
TEST(Workspace, ViewsReadTheFileAsItIsAfterTheModelWasLoaded)
{
    char pattern[] = "/tmp/dravix-workspace-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string path = dir + "/model.drx";
    // A model file as the world saves it, with two views' cameras in its WORKSPACE.
    std::string saved;
    {
        dynamic_world world(nullptr, true, false, 1);
        ASSERT_TRUE(world.Save(wxString(path), false));
        std::ifstream in(path);
        saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The world saves WORKSPACE here as an empty element, so the first "/>" after its start is its
    // own end. If the element is not found, close also becomes npos and the assertion prints the
    // saved text.
    const size_t open = saved.find("<WORKSPACE");
    const size_t close = open == std::string::npos ? open : saved.find("/>", open);
    ASSERT_NE(close, std::string::npos) << saved;
    // Builds the model text with two cameras by swapping the "/>" at close for an opened element
    // with children; close + 2 skips those two characters. text(4) gives PX 4 and 5. For px from 4
    // to 7 both numbers have one digit, so the files all have the same size.
    auto text = [&saved, close](int px) {
        return saved.substr(0, close) + "><CAMERA PX=\"" + std::to_string(px) + "\"/><CAMERA PX=\"" +
               std::to_string(px + 1) + "\"/></WORKSPACE>" + saved.substr(close + 2);
    };
    // Sets access and modification time to the same whole second and tells whether that worked.
    auto setTime = [](const std::string& file, time_t when) {
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        return utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
    };
    auto eyeX = [&path](int index) {
        dvViewWorkspace v;
        EXPECT_TRUE(dynamic_world::ReadViewWorkspaceFile(wxString(path), index, v));
        return v.eye[0];
    };
    // Far enough back that a plain rewrite gets a clearly different modification time.
    const time_t past = time(nullptr) - 100;
    // One way of changing the file after the load. Here expected is the PX of view 0 after the
    // change, and view 1 must read one more. Between them the cases defeat a check by size, by a
    // newer time, or by size and time together.
    struct Case
    {
        const char* change;
        std::function<void()> apply;
        int expected;
        bool justWritten = false; // loaded within the file clock's resolution of its writing
    } cases[] = {
        {"unchanged", [] {}, 4},
        {"rewritten in place, same size, within the clock's resolution", [&] { std::ofstream(path) << text(5); }, 5,
         true},
        {"rewritten in place, same size, given an older time",
         [&] {
             // The time ends up 50 seconds before the one the file had when loaded, so looking
             // only for a newer file would miss the change.
             std::ofstream(path) << text(6);
             setTime(path, past - 50);
         },
         6},
        {"replaced by another file of the same size and time",
         [&] {
             // The other file has the same length and gets the time the loaded one had; renaming
             // it over the path leaves only the file's identity and contents different.
             const std::string other = dir + "/other.drx";
             std::ofstream(other) << text(7);
             setTime(other, past);
             std::rename(other.c_str(), path.c_str());
         },
         7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        std::ofstream(path) << text(4);
        if (!c.justWritten)
        {
            ASSERT_TRUE(setTime(path, past));
        }
        {
            // The world is gone before the views read, as ReadViewWorkspaceFile is static and
            // needs only the path.
            dynamic_world world(nullptr, true, false, -1);
            ASSERT_TRUE(world.Load(wxString(path), nullptr, nullptr, false));
        }
        EXPECT_DOUBLE_EQ(eyeX(0), 4) << "as loaded";
        c.apply();
        EXPECT_DOUBLE_EQ(eyeX(0), c.expected);
        EXPECT_DOUBLE_EQ(eyeX(1), c.expected + 1) << "the second view's own entry";
    }
    // The path was loaded and read just before, so a failure now shows that earlier contents are
    // not served for a file that no longer exists.
    std::remove(path.c_str());
    {
        dvViewWorkspace v;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(dynamic_world::ReadViewWorkspaceFile(wxString(path), 0, v)) << "a removed file";
        testing::internal::GetCapturedStdout();
    }
    wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
}
