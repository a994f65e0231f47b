// The model file: layout of what the writer produces, round trips (also under a
// comma-decimal locale), and the reader's refusals leaving the open model alone.
#include "world_fixture.h"

#include <array>
#include <clocale>
#include <random>

#include "../math/locale_guard.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"
#include "dvAppGlobals.h"
#include "objects/dvGeometry.h"
#include "shape/height_map_terrain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <wx/filename.h>

namespace
{
// Builds the example with this file name in a world without a main window. A name that matches no
// example gives back an empty world and reports nothing, so a misspelt name shows up later as a
// wrong count or text.
std::unique_ptr<dynamic_world> BuildExample(const char* name)
{
    auto w = std::make_unique<dynamic_world>(nullptr, true, false, 1);
    for (const ExampleModel& m : ExampleModels())
        if (std::string(m.fileName) == name)
            m.build(*w);
    return w;
}

// The data and user mesh folders, both the test's "data" folder while it lives.
class MeshFolder
{
public:
    // The old folders are read in the initializer list, before the body replaces them; read any
    // later, they would be the test's own folder and the destructor would restore nothing. Create
    // the object before any mesh is written or loaded, since the mesh references depend on these
    // process-wide settings.
    explicit MeshFolder(const TempDir& temp)
        : m_path(temp.Path("data")), m_oldData(GetDataMeshFolder()), m_oldUser(GetUserMeshFolder())
    {
        SetDataMeshFolder(m_path);
        SetUserMeshFolder(m_path);
        wxFileName::Mkdir(m_path, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    // The settings outlive the test, so they are put back on every way out of it, a failed ASSERT
    // included. The folder on disk is left in the temporary directory.
    ~MeshFolder()
    {
        SetDataMeshFolder(m_oldData);
        SetUserMeshFolder(m_oldUser);
    }
    // A closed tetrahedron as "part.tvp"; its path.
    wxString WriteTetra() const
    {
        const wxString mesh = m_path + "/part.tvp";
        // The counts line gives 4 vertices and 4 faces, and each face row starts with its number
        // of corners. The corners run so that the normals point outward: face 0 2 1 lies in the
        // plane z = 0 and its normal is (0, 0, -1).
        WriteFileBytes(mesh, "#vertex and triangle/quad text file\n4 4\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n"
                             "3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n");
        return mesh;
    }

private:
    wxString m_path, m_oldData, m_oldUser;
};

std::vector<std::string> RootChildren(const std::string& text)
{
    // Children of the root are the lines with exactly one leading TAB.
    std::vector<std::string> names;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.size() > 2 && line[0] == '\t' && line[1] == '<' && line[2] != '/')
            names.push_back(line.substr(2, line.find_first_of(" >/", 2) - 2));
    return names;
}
}

using ModelFile = WorldTest;

TEST_F(ModelFile, SavedLayoutHasBomDeclarationTabsAndTheTenChildrenInOrder)
{
    auto w = BuildExample("hinge_chain.drx");
    const wxString path = temp.Path("chain.drx");
    // Marked first, so that the cleared mark after the save is the save's own doing.
    w->SetModified();
    ASSERT_TRUE(w->Save(path, false));
    EXPECT_FALSE(w->IsModified());
    const std::string text = ReadFileBytes(path);
    ASSERT_GT(text.size(), 3u);
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    // The first line is taken from behind the three BOM bytes up to the line feed, so a carriage
    // return before it would fail this comparison too.
    EXPECT_EQ(text.substr(3, text.find('\n') - 3), "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("    "), std::string::npos) << "indentation is TABs";
    EXPECT_NE(text.find("<drx version=\"0.81\" creator=\"Dravix\">"), std::string::npos);
    EXPECT_EQ(RootChildren(text), (std::vector<std::string>{"WORKSPACE", "SIMULATION", "MODEL", "IKMGR", "GRAPHS",
                                                            "SLIDERS", "TABLES", "SWITCHES", "TEXTS", "INPUTS"}));
    // Without a terrain the writer still puts out the HEIGHT_MAP key, as 0, and leaves out the
    // file name. Other tests here replace exactly this text to add a terrain.
    EXPECT_NE(text.find("HEIGHT_MAP=\"0\""), std::string::npos);
    EXPECT_EQ(text.find("HEIGHT_FILE_NAME"), std::string::npos);
    EXPECT_TRUE(wxFileName::DirExists(temp.Path("chain.dir"))) << "a save makes the model folder";
}

// Both conditions must hold for a layout text to be written: the world has a main window and that
// text is not empty. The two texts are judged separately, as the case with a dock layout and no
// book layout shows.
TEST_F(ModelFile, LayoutTextsAreWrittenOnlyWithAMainWindowAndWhenNotEmpty)
{
    struct Case
    {
        bool withFrame;
        const char* dock;
        const char* book;
        bool dockWritten;
        bool bookWritten;
    };
    const Case cases[] = {
        {false, "layout2|dock", "book|pages", false, false},
        {false, "", "", false, false},
        {true, "", "", false, false},
        {true, "layout2|dock", "", true, false},
        {true, "layout2|dock", "book|pages", true, true},
    };
    for (const Case& c : cases)
    {
        auto w = NewWorld(1, c.withFrame ? &frame : nullptr);
        w->SetLayouts(c.dock, c.book);
        const wxString path = temp.Path("layout.drx");
        ASSERT_TRUE(w->Save(path, true));
        const std::string text = ReadFileBytes(path);
        // The book key is spelt without the first S in the file, and the searches rely on that
        // exact spelling. It also keeps them apart: "PERSPECTIVE=" does not occur inside
        // "PERPECTIVE_BOOK_ATTR=".
        EXPECT_EQ(text.find("PERSPECTIVE=") != std::string::npos, c.dockWritten) << c.withFrame << c.dock;
        EXPECT_EQ(text.find("PERPECTIVE_BOOK_ATTR=") != std::string::npos, c.bookWritten) << c.withFrame << c.book;
        if (c.dockWritten)
            EXPECT_NE(text.find(std::string("PERSPECTIVE=\"") + c.dock + "\""), std::string::npos);
    }
}

TEST_F(ModelFile, DividersAreWrittenWholeAndTruncated)
{
    // Set before the world is made, to a value with a fraction, so that the two keys differ: one
    // carries 2.5 and the other the truncated 2. A whole number could not tell them apart.
    GetAppSettings().visLinVelocityDiv = 2.5;
    auto w = NewWorld(1);
    ASSERT_TRUE(w->Save(temp.Path("d.drx"), true));
    const std::string text = ReadFileBytes(temp.Path("d.drx"));
    EXPECT_NE(text.find("VECTOR_DIV_LIN_VEL=\"2.5\""), std::string::npos);
    EXPECT_NE(text.find("SIM_DIV_LIN_VEL=\"2\""), std::string::npos);
    EXPECT_FALSE(wxFileName::DirExists(temp.Path("d.dir"))) << "a snapshot makes no model folder";
}

TEST_F(ModelFile, LoadOfSaveSavesTheSameBytesAlsoUnderACommaLocale)
{
    for (const ExampleModel& m : ExampleModels())
    {
        auto w = BuildExample(m.fileName);
        // The graph window and the stop condition give the round trip something to carry besides
        // solids and constraints.
        AddGraph(*w)->id = 3;
        w->SetStopCondition("time > 1.5");
        const wxString first = temp.Path(std::string("a_") + m.fileName);
        ASSERT_TRUE(w->Save(first, false)) << m.fileName;

        // The locale changes after the first save and before the load. The first file is thus
        // written under the locale the test started with and the second under the comma locale, so
        // a number read or written with the locale's own decimal sign makes the bytes differ. The
        // guard ends with each pass of the loop, before the next example is built.
        ScopedLocale comma(CommaLocaleName());
        if (!comma.ok())
            GTEST_SKIP() << "no " << CommaLocaleName() << " locale";
        // This world starts without an engine, so what it simulates with after the load comes from
        // the file.
        auto loaded = NewWorld(-1);
        int views = 1;
        ASSERT_TRUE(loaded->Load(first, &views, nullptr, false)) << m.fileName;
        EXPECT_EQ(loaded->GetSolidManager()->GetCount(), w->GetSolidManager()->GetCount());
        EXPECT_EQ(loaded->GetConstrainManager()->GetCount(), w->GetConstrainManager()->GetCount());
        EXPECT_EQ(loaded->CountGraphWindows(), 1);
        EXPECT_EQ(loaded->GetStopCondition(), "time > 1.5");
        EXPECT_EQ(loaded->GetFileName(), first);
        const wxString second = temp.Path(std::string("b_") + m.fileName);
        ASSERT_TRUE(loaded->Save(second, false));
        // The two files have different names, so equal bytes also require that a model does not
        // contain its own file name.
        const std::string a = ReadFileBytes(first), b = ReadFileBytes(second);
        EXPECT_TRUE(a == b) << m.fileName << " " << FirstDifference(a, b);
    }
}

// Compares with EXPECT_EQ and no tolerance, so the writer must put out enough digits to restore
// each double exactly. Unlike the test before it, the save as well as the load runs under the
// comma locale.
TEST_F(ModelFile, RandomDoublesReadBackBitIdenticalAlsoUnderACommaLocale)
{
    // A fixed seed, so a failing value comes back on the next run with the same library.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> any(-1000.0, 1000.0), positive(0.001, 10.0);
    auto w = NewWorld(1);
    std::vector<std::array<double, 9>> expected;
    for (int i = 0; i < 50; ++i)
    {
        // Elements 0 to 2 are the position, 3 to 5 the velocity and 6 to 8 the box edges. The
        // edges are drawn from 0.001 upward because a box needs positive sizes.
        std::array<double, 9> v;
        for (int k = 0; k < 6; ++k)
            v[k] = any(random);
        for (int k = 6; k < 9; ++k)
            v[k] = positive(random);
        TBox* box = new TBox(v.data(), v.data() + 6);
        w->GetSolidManager()->AddSolid(box);
        const t_quaternion q = box->GetQuaternionValue();
        // The same three numbers serve as linear and as angular velocity, which is why both are
        // later compared with elements 3 to 5. The orientation is the box's own, and the
        // comparison leaves it out.
        box->SetInitialState(v.data(), &q, v.data() + 3, v.data() + 3);
        expected.push_back(v);
    }
    ScopedLocale comma(CommaLocaleName());
    if (!comma.ok())
        GTEST_SKIP() << "no " << CommaLocaleName() << " locale";
    const wxString path = temp.Path("random.drx");
    ASSERT_TRUE(w->Save(path, true));
    auto loaded = NewWorld(-1);
    ASSERT_TRUE(loaded->Load(path, nullptr, nullptr, true));
    ASSERT_EQ(loaded->GetSolidManager()->GetCount(), 50);
    for (int i = 0; i < 50; ++i)
    {
        TVisibleSolid* s = loaded->GetSolidManager()->GetSolid(i);
        double p[3], linear[3], angular[3], size[3];
        s->GetInitialState(p, nullptr, linear, angular);
        s->GetSize(size);
        const std::array<double, 9>& v = expected[static_cast<size_t>(i)];
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(p[k], v[k]) << i;
            EXPECT_EQ(linear[k], v[3 + k]) << i;
            EXPECT_EQ(angular[k], v[3 + k]) << i;
            EXPECT_EQ(size[k], v[6 + k]) << i;
        }
    }
}

// One open world takes all the refused loads in turn, so each must leave the solids and the file
// name intact for the next. A reader that cleared the model before it had checked the file would
// fail at the first case.
TEST_F(ModelFile, RefusedFilesLeaveTheOpenModelAsItWas)
{
    auto w = BuildExample("box_stack.drx");
    const wxString good = temp.Path("good.drx");
    ASSERT_TRUE(w->Save(good, false));
    const std::string text = ReadFileBytes(good);
    const int solids = w->GetSolidManager()->GetCount();

    struct Case
    {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The text is cut after the first line feed, which takes away the BOM together with the
    // declaration because they share that line.
    std::string wrongRoot = text, foreign = text, noDecl = text.substr(text.find('\n') + 1);
    // Start and end tag are both changed, so the file stays well formed and is refused for the
    // name of its root: names of the root differ by case. The lengths 5, 6 and 16 are those of the
    // texts replaced, so the file keeps its size and only the meant letters change.
    wrongRoot.replace(wrongRoot.find("<drx "), 5, "<DRX ");
    wrongRoot.replace(wrongRoot.rfind("</drx>"), 6, "</DRX>");
    foreign.replace(foreign.find("creator=\"Dravix\""), 16, "creator=\"Other\"");
    const Case cases[] = {
        {"root.drx", wrongRoot, "This is not a simulation file"},
        {"creator.drx", foreign, "This is not a simulation file"},
        {"nodecl.drx", noDecl, "This is not a simulation file"},
        {"broken.drx", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<drx>\n\t<MODEL>\n</drx>\n", "At line 4, column"},
        {"unmatched.drx", "<?xml version=\"1.0\"?>\n<drx></drx></MODEL>\n", "Error opening simulation file"},
    };
    for (const Case& c : cases)
    {
        WriteFileBytes(temp.Path(c.name), c.bytes);
        // A new log for each case, so that a message from an earlier refusal cannot satisfy this
        // one.
        WorldLog log;
        EXPECT_FALSE(w->Load(temp.Path(c.name), nullptr, nullptr, false)) << c.name;
        EXPECT_TRUE(log.Contains(c.message)) << c.name << ": " << log.All();
        EXPECT_EQ(w->GetSolidManager()->GetCount(), solids) << c.name;
        EXPECT_EQ(w->GetFileName(), good) << c.name;
    }
    WorldLog log;
    EXPECT_FALSE(w->Load(temp.Path("missing.drx"), nullptr, nullptr, false));
    EXPECT_TRUE(log.Contains("Unable to find simulation file"));
    EXPECT_EQ(w->GetSolidManager()->GetCount(), solids);
}

TEST_F(ModelFile, MissingPartsOfAModel)
{
    const std::string head = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    struct Case
    {
        const char* body;
        bool loads;
        const char* message;
    };
    // Each of the first four bodies lacks one required element and must be refused with the
    // message for that element. The last has them all, though empty, and lacks the window groups
    // and the workspace: it loads, and its empty IKMGR costs a warning. CONTRAINTS is the spelling
    // the reader looks for.
    const Case cases[] = {
        {"<drx><MODEL><GEOMETRIES/><SOLIDS/><CONTRAINTS/></MODEL></drx>", false, "Error loading dynamics engine"},
        {"<drx><SIMULATION/><MODEL><SOLIDS/><CONTRAINTS/></MODEL></drx>", false, "Error loading geometries"},
        {"<drx><SIMULATION/><MODEL><GEOMETRIES/><CONTRAINTS/></MODEL></drx>", false, "Error loading solid bodies"},
        {"<drx><SIMULATION/><MODEL><GEOMETRIES/><SOLIDS/></MODEL></drx>", false, "Error loading constrains"},
        {"<drx><SIMULATION/><MODEL><GEOMETRIES/><SOLIDS/><CONTRAINTS/></MODEL><IKMGR/></drx>", true, ""},
    };
    for (const Case& c : cases)
    {
        WriteFileBytes(temp.Path("m.drx"), head + c.body);
        WorldLog log;
        auto w = NewWorld(-1, &frame);
        EXPECT_EQ(w->Load(temp.Path("m.drx"), nullptr, nullptr, false), c.loads) << c.body;
        if (!c.loads)
            EXPECT_TRUE(log.Contains(c.message)) << c.body << ": " << log.All();
        else
        {
            EXPECT_EQ(w->GetEngineId(), 0) << "MAIN_DYNA_ID missing: the generic engine";
            wxArrayString lines;
            w->TakeMessages(lines);
            bool warned = false;
            // Other messages may be waiting as well, so the list is searched. The line ends in two
            // line feeds: AddMessage adds one to a text that already has its own.
            for (const wxString& l : lines)
                warned = warned || l == " Warning : Unable to load Inverse Kinematics Parameters\n\n";
            EXPECT_TRUE(warned);
        }
    }
}

TEST_F(ModelFile, WindowGroupsReadEveryChildWhenCountIsAboveZero)
{
    auto w = NewWorld(1);
    ASSERT_TRUE(w->Save(temp.Path("w.drx"), true));
    std::string text = ReadFileBytes(temp.Path("w.drx"));
    // Three graphs under a count of 2: the count decides whether the group is read, not how many
    // children are. Graph 2 has a channel of -1 and fails, which leaves 3 - 1 = 2 windows and a
    // log entry for index 2, an index a reader stopping at the count would not reach.
    const std::string three = "<GRAPHS COUNT=\"2\">\n\t\t<GRAPH ID=\"0\" OBJ_ID=\"0\" />\n\t\t<GRAPH ID=\"1\" OBJ_ID=\"0\" />\n"
                              "\t\t<GRAPH ID=\"2\" OBJ_ID=\"0\" CHANNEL[1]=\"-1\" />\n\t</GRAPHS>";
    text.replace(text.find("<GRAPHS COUNT=\"0\" />"), 20, three);
    std::string none = text;
    none.replace(none.find("<GRAPHS COUNT=\"2\">"), 18, "<GRAPHS COUNT=\"0\">");
    WriteFileBytes(temp.Path("three.drx"), text);
    WriteFileBytes(temp.Path("none.drx"), none);
    WorldLog log;
    ASSERT_TRUE(w->Load(temp.Path("three.drx"), nullptr, nullptr, false));
    EXPECT_EQ(w->CountGraphWindows(), 2) << "a window that fails to read is skipped";
    EXPECT_TRUE(log.Contains("Error loading graph [2]"));
    // The same world is loaded again while it has two windows. The file still lists three graphs,
    // but a count of 0 skips them, so 0 windows means that the old ones went and no new ones came.
    ASSERT_TRUE(w->Load(temp.Path("none.drx"), nullptr, nullptr, false));
    EXPECT_EQ(w->CountGraphWindows(), 0) << "a load replaces the windows, it does not add to them";
}

TEST_F(ModelFile, LoadingAModelKeepsTheUsersVrpnDevices)
{
    GetAppSettings().vrpnTracker = "Mine@home";
    GetAppSettings().vrpnAnalog = "MyAnalog@home";
    auto w = NewWorld(1);
    // The first name is the analog device and the second the tracker. All four names in this test
    // differ, so a swap of the two, or a load that wrote the model's names into the user's
    // settings, is caught.
    w->SetVrpnNames("Lab@server", "Arm@server");
    ASSERT_TRUE(w->Save(temp.Path("v.drx"), false));
    auto loaded = NewWorld(-1);
    ASSERT_TRUE(loaded->Load(temp.Path("v.drx"), nullptr, nullptr, false));
    EXPECT_EQ(loaded->GetVrpnAnalog(), "Lab@server");
    EXPECT_EQ(loaded->GetVrpnTracker(), "Arm@server");
    EXPECT_EQ(GetAppSettings().vrpnTracker, "Mine@home");
    EXPECT_EQ(GetAppSettings().vrpnAnalog, "MyAnalog@home");
}

TEST_F(ModelFile, SaveIsRefusedWhileRunningOrReplaying)
{
    auto w = NewWorld(1);
    // Setting the flag is enough for the refusal; no worker thread is needed. The check that the
    // file does not exist shows that the save gives up before it creates anything.
    w->SetRunning(true);
    EXPECT_FALSE(w->Save(temp.Path("r.drx"), false));
    w->SetRunning(false);
    EXPECT_FALSE(wxFileName::FileExists(temp.Path("r.drx")));
    EXPECT_FALSE(NewWorld(1)->Save(wxString(), false)) << "untitled";
}

TEST_F(ModelFile, AFailedWriteIsReportedAndKeepsTheModifiedMark)
{
    auto w = BuildExample("box_stack.drx");
    // The parent folders do not exist, so opening the file for writing fails. The mark must
    // survive that, or the program would take the unsaved changes for stored ones.
    w->SetModified();
    WorldLog log;
    EXPECT_FALSE(w->Save(temp.Path("no/such/folder/x.drx"), false));
    EXPECT_TRUE(log.Contains("Writing error : Error: unable to open file for writing")) << log.All();
    EXPECT_TRUE(w->IsModified());
}

TEST_F(ModelFile, ReadModelEngineIdPeeksWithoutLoading)
{
    auto w = NewWorld(1);
    ASSERT_TRUE(w->Save(temp.Path("e.drx"), true));
    // Starts at 5, so both results are seen to be written: 1 from the file, then -1 when there is
    // no file to read.
    int id = 5;
    EXPECT_TRUE(ReadModelEngineId(temp.Path("e.drx"), &id));
    EXPECT_EQ(id, 1);
    EXPECT_FALSE(ReadModelEngineId(temp.Path("none.drx"), &id));
    EXPECT_EQ(id, -1);
}

// An empty name is not a failed load: it returns true and leaves a world without solids, unlike a
// named file that is missing, which is refused and changes nothing.
TEST_F(ModelFile, EmptyFileNameClearsTheModel)
{
    auto w = BuildExample("box_stack.drx");
    EXPECT_TRUE(w->Load(wxString(), nullptr, nullptr, false));
    EXPECT_EQ(w->GetSolidManager()->GetCount(), 0);
}

// A terrain whose image is gone or refused only warns, naming the file, and keeps
// its keys for the next save, as a mesh keeps its reference; a binary PGM with its
// header on one line reads.
TEST_F(ModelFile, TerrainKeysRoundTripAndAnUnreadableImageKeepsItsReference)
{
    auto w = NewWorld(1, &frame);
    ASSERT_TRUE(w->Save(temp.Path("t.drx"), true));
    const std::string plain = ReadFileBytes(temp.Path("t.drx"));
    std::string grid;
    // One byte for each pixel of a 4 by 4 image, from 0 to 240 in steps of 16. The first byte is
    // zero, so the pixels must stay in a std::string with its own length; as a C string they would
    // end at once.
    for (int i = 0; i < 16; ++i)
        grid.push_back(static_cast<char>(16 * i));
    const struct
    {
        const char* what;
        const char* file;
        std::string bytes;  // none: the file is gone
        // A null warning marks the case that must load. The short image has 9 of the 16 pixel
        // bytes its header promises.
        const char* warning;
    } cases[] = {
        {"gone", "gone.pgm", "", " Warning : Unable to find heightmap file \""},
        {"cut short", "short.pgm", "P5 4 4 255\n" + grid.substr(0, 9), " Warning : Error loading heightmap file \""},
        {"not an image", "text.png", "no image", " Warning : Error loading heightmap file \""},
        {"one-line header", "line.pgm", "P5 4 4 255\n" + grid, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string image = temp.Path(c.file).ToStdString();
        if (!c.bytes.empty())
            WriteFileBytes(temp.Path(c.file), c.bytes);
        std::string text = plain;
        const std::string keys = "HEIGHT_MAP=\"1\" HEIGHT_FILE_NAME=\"" + image +
                                 "\" HEIGHT_WIDTH=\"4\" HEIGHT_HEIGHT=\"4\" HEIGHT_SCALE_H=\"0.25\"";
        // The 14 characters replaced are HEIGHT_MAP="0", the key a world without a terrain writes.
        // Its place in the element is kept, and the other height keys follow it.
        text.replace(text.find("HEIGHT_MAP=\"0\""), 14, keys);
        WriteFileBytes(temp.Path("t.drx"), text);
        auto loaded = NewWorld(-1, &frame);
        ASSERT_TRUE(loaded->Load(temp.Path("t.drx"), nullptr, nullptr, true));
        wxArrayString lines;
        loaded->TakeMessages(lines);
        wxString all;
        for (const wxString& l : lines)
            all += l;
        if (!c.warning)
        {
            ASSERT_NE(loaded->GetHeightMap(), nullptr) << all;
            EXPECT_TRUE(loaded->GetHeightMap()->IsLoaded());
            continue;
        }
        EXPECT_EQ(loaded->GetHeightMap(), nullptr);
        EXPECT_NE(all.Find(wxString(c.warning) + image + "\""), wxNOT_FOUND) << all;
        // No terrain exists in memory at this point, so the path and the scale found in the new
        // file can come only from the keys kept at load.
        ASSERT_TRUE(loaded->Save(temp.Path("again.drx"), false));
        const std::string again = ReadFileBytes(temp.Path("again.drx"));
        EXPECT_NE(again.find("HEIGHT_MAP=\"1\" HEIGHT_FILE_NAME=\"" + image + "\""), std::string::npos) << again;
        EXPECT_NE(again.find("HEIGHT_SCALE_H=\"0.25\""), std::string::npos);
    }
}

// The model reader's own file references and texts are bounded as every key's: a
// height map path of 5000 bytes and a stop condition of 2 MiB are refused by name and
// the rest of the model loads; the refused path is not written back.
TEST_F(ModelFile, LongReferencesOfTheWorkspaceAndSimulationAreRefusedByName)
{
    auto w = NewWorld(1, &frame);
    ASSERT_TRUE(w->Save(temp.Path("t.drx"), true));
    std::string text = ReadFileBytes(temp.Path("t.drx"));
    const std::string path(5000, 'p');
    text.replace(text.find("HEIGHT_MAP=\"0\""), 14, "HEIGHT_MAP=\"1\" HEIGHT_FILE_NAME=\"/" + path + "\"");
    const size_t stop = text.find("STOP_CONDITION=\"");
    ASSERT_NE(stop, std::string::npos);
    // 16 is the length of STOP_CONDITION=" with its opening quote, so the text goes inside the
    // value. It has 2097152 characters, twice the bound of 1048576; the path above has 5001
    // against 4096.
    text.insert(stop + 16, std::string(2u << 20, '1'));
    WriteFileBytes(temp.Path("t.drx"), text);
    WorldLog log;
    auto loaded = NewWorld(-1, &frame);
    // The result is kept and asserted further down, so that the waiting messages can be collected
    // first and shown if the load fails. The failure texts are cut because the input values are
    // very long.
    const bool ok = loaded->Load(temp.Path("t.drx"), nullptr, nullptr, false);
    wxArrayString lines;
    loaded->TakeMessages(lines);
    wxString all;
    for (const wxString& l : lines)
        all += l + "\n";
    ASSERT_TRUE(ok) << log.All().substr(0, 2000) << all.Left(3000);
    EXPECT_EQ(loaded->GetSolidManager()->GetCount(), w->GetSolidManager()->GetCount());
    EXPECT_EQ(loaded->GetHeightMap(), nullptr);
    EXPECT_TRUE(log.Contains("HEIGHT_FILE_NAME is longer than a file reference may be (4096 bytes): refused"))
        << log.All().substr(0, 2000);
    EXPECT_TRUE(log.Contains("STOP_CONDITION is longer than a text may be (1048576 bytes): refused"))
        << log.All().substr(0, 2000);
    ASSERT_TRUE(loaded->Save(temp.Path("again.drx"), false));
    EXPECT_EQ(ReadFileBytes(temp.Path("again.drx")).find(path), std::string::npos);
}

// A pane layout past its bound is refused as the model is read: it is warned of by
// key and line and not kept, so neither the window nor the next save gets it.
TEST_F(ModelFile, ALayoutLongerThanItsBoundIsNotKept)
{
    auto w = NewWorld(1, &frame);
    ASSERT_TRUE(w->Save(temp.Path("t.drx"), true));
    std::string text = ReadFileBytes(temp.Path("t.drx"));
    const size_t at = text.find("<WORKSPACE");
    ASSERT_NE(at, std::string::npos);
    // 10 is the length of <WORKSPACE, so the key becomes the first of the element. The snapshot
    // was saved with no layout set and therefore has no such key yet; a second one would make the
    // element malformed. The value is over 20 MiB, against a bound of 65536 bytes.
    text.insert(at + 10, " PERSPECTIVE=\"layout2|" + std::string(20u << 20, 'x') + "\"");
    WriteFileBytes(temp.Path("t.drx"), text);
    WorldLog log;
    auto loaded = NewWorld(-1, &frame);
    ASSERT_TRUE(loaded->Load(temp.Path("t.drx"), nullptr, nullptr, false));
    EXPECT_TRUE(loaded->GetDockLayout().empty());
    EXPECT_TRUE(log.Contains("PERSPECTIVE is longer than a text may be (65536 bytes): refused"))
        << log.All().substr(0, 2000);
}

TEST_F(ModelFile, AMeshFileLargerThanMemoryIsRefusedByName)
{
    // A model whose mesh file became a sparse 64 GB file (and that holds no copy of
    // the mesh text): the reader refuses the file by name instead of the process
    // ending in an unhandled exception.
    MeshFolder folder(temp);
    const wxString mesh = folder.WriteTetra();
    auto w = NewWorld(1, &frame);
    ASSERT_TRUE(w->AddSolid(SHAPE_MESH, mesh));
    ASSERT_TRUE(w->Save(temp.Path("mesh.drx"), true));
    // Extending a file with truncate adds a hole that reads as zeros, so on a file system with
    // sparse files the 64 GiB take up almost no disk space. The mesh was saved as a reference
    // before this, so the load has to go to the file.
    ASSERT_EQ(truncate(mesh.fn_str(), 64LL << 30), 0);
    {
        WorldLog log;
        auto loaded = NewWorld(1, &frame);
        // The result is not checked: what counts is that the call returns and that the log names
        // the file.
        loaded->Load(temp.Path("mesh.drx"), nullptr, nullptr, false);
        EXPECT_TRUE(log.Contains("part.tvp\" is too large")) << log.All();
    }
}

// A mesh that cannot be read does not cost the user the model: the solid keeps its
// values and mesh reference (a save writes it back), is no collider, and the next
// open loads the mesh once the file is readable again.
TEST_F(ModelFile, AnUnreadableMeshLeavesAPlaceholderThatKeepsItsReference)
{
    MeshFolder folder(temp);
    const wxString mesh = folder.WriteTetra();
    {
        auto w = NewWorld(1, &frame);
        ASSERT_TRUE(w->AddSolid(SHAPE_MESH, mesh));
        // The box is the second solid, used further down as the anchored body into which the mesh
        // solid is placed.
        ASSERT_TRUE(w->AddSolid(SHAPE_BOX, wxString()));
        ASSERT_TRUE(w->AddGeometry(SHAPE_MESH, mesh));
        ASSERT_TRUE(w->Save(temp.Path("m.drx"), true)) << "a snapshot: no vertex text to fall back on";
    }
    // The lines of the mesh objects: a solid's and a kinematic geometry's.
    auto meshLine = [](const std::string& text) {
        std::string lines;
        for (size_t at = text.find("SHAPE=\"7\""); at != std::string::npos; at = text.find("SHAPE=\"7\"", at + 1))
        {
            // Takes the whole line around each match. If no line feed comes before it, rfind gives
            // npos, and adding 1 wraps to 0, the start of the text.
            const size_t from = text.rfind('\n', at) + 1;
            lines += text.substr(from, text.find('\n', at) - from) + "\n";
        }
        return lines;
    };
    const std::string stored = meshLine(ReadFileBytes(temp.Path("m.drx")));
    ASSERT_NE(stored.find("part.tvp"), std::string::npos);
    // The second search starts behind the first match, so the reference must be there twice: once
    // for the solid and once for the kinematic geometry.
    ASSERT_NE(stored.find("part.tvp", stored.find("part.tvp") + 1), std::string::npos) << stored;
    ASSERT_EQ(stored.find("VERTICES"), std::string::npos);

    struct Case
    {
        const char* what;
        void (*make)(const wxString& path);
        const char* reason;
    };
    // Each function puts something else at the mesh path, and the reason is the text the log must
    // then contain. A FIFO has to be recognized by its type before it is opened, because opening
    // one for reading blocks until a writer comes. The value 1e39 is a valid double but lies above
    // the largest float, about 3.4e38.
    const Case cases[] = {
        {"missing", [](const wxString&) {}, "not found"},
        {"folder", [](const wxString& p) { wxFileName::Mkdir(p); }, "not a regular file"},
        {"fifo", [](const wxString& p) { ASSERT_EQ(mkfifo(p.fn_str(), 0600), 0); }, "not a regular file"},
        {"not a mesh", [](const wxString& p) { WriteFileBytes(p, "solid?\n"); }, "could not be read as a mesh"},
        // Coordinates that are not finite never reach the engine, which would end the process.
        {"nan coordinate",
         [](const wxString& p) {
             WriteFileBytes(p, "#vertex and triangle/quad text file\n4 1\n0 0 0\n1 0 0\n0 1 0\n0 0 nan\n3 0 1 2\n");
         },
         "could not be read as a mesh"},
        {"coordinate beyond the floats",
         [](const wxString& p) {
             WriteFileBytes(p, "#vertex and triangle/quad text file\n4 1\n1e39 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 1 2\n");
         },
         "could not be read as a mesh"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The path must be free first, since mkdir and mkfifo fail on a name that exists. For the
        // missing file this removal is the whole preparation.
        wxRemoveFile(mesh);
        c.make(mesh);
        WorldLog log;
        auto w = NewWorld(1, &frame);
        ASSERT_TRUE(w->Load(temp.Path("m.drx"), nullptr, nullptr, false)) << log.All();
        TSolidManager* solids = w->GetSolidManager();
        ASSERT_EQ(solids->GetCount(), 2);
        TVisibleSolid* part = solids->GetSolid(0);
        EXPECT_EQ(part->GetShapeType(), SHAPE_MESH);
        EXPECT_EQ(part->GetMesh(), nullptr);
        EXPECT_TRUE(part->HasMissingMesh());
        // The qualified call takes the name from TGeometry, whatever GetName the solid has of its
        // own.
        const std::string name = part->TGeometry::GetName().ToStdString();
        EXPECT_TRUE(log.Contains("Solid \"" + name + "\" at line ")) << log.All();
        EXPECT_TRUE(log.Contains(std::string(mesh.fn_str()) + "\"")) << log.All();
        EXPECT_TRUE(log.Contains(c.reason)) << log.All();
        // A kinematic geometry naming the file keeps its reference by the same rule.
        ASSERT_EQ(w->GetGeometryManager()->GetCount(), 1);
        TGeometry* geometry = w->GetGeometryManager()->GetGeometry(0)->GetGeometry();
        EXPECT_EQ(geometry->GetShapeType(), SHAPE_MESH);
        EXPECT_TRUE(geometry->HasMissingMesh());
        EXPECT_TRUE(log.Contains("Geometry \"")) << log.All();

        // Placed inside an anchored box, it falls freely: nothing pushes it out.
        TVisibleSolid* box = solids->GetSolid(1);
        box->SetAnchored(true);
        double p[3];
        box->GetPositionArray(p);
        part->SetPositionArray(p);
        // The current and the initial position are both set, so the part is inside the box
        // whichever of the two Reset starts from.
        part->SetInitialPosition(p[0], p[1], p[2]);
        ASSERT_TRUE(w->Reset(false));
        constexpr int kSteps = 5;
        for (int i = 0; i < kSteps; ++i)
            w->make_step();
        double v[3];
        part->GetLinearVelocityArray(v);
        // Free fall from rest: gravity times the elapsed time. With steps of 0.01 s, five steps
        // give 0.05 times gravity. A contact with the box around the part would change this speed
        // or push it sideways, which the check on v[0] would show.
        const double fall = w->GetEngine()->GetGravity()[2] * kSteps * w->GetEngine()->GetTimeStep();
        EXPECT_NEAR(v[2], fall, 1e-9);
        EXPECT_NEAR(v[0], 0.0, 1e-12);

        // A save writes the node's mesh keys back as they were.
        ASSERT_TRUE(w->Load(temp.Path("m.drx"), nullptr, nullptr, false));
        ASSERT_TRUE(w->Save(temp.Path("again.drx"), false));
        EXPECT_EQ(meshLine(ReadFileBytes(temp.Path("again.drx"))), stored);

        // A folder needs Rmdir, while the FIFO and the text files go with the next call. The path
        // has to be free before the tetrahedron is written again, since writing to a leftover
        // folder would fail.
        if (wxFileName::DirExists(mesh))
            wxFileName::Rmdir(mesh);
        wxRemoveFile(mesh);
        folder.WriteTetra();
        auto back = NewWorld(1, &frame);
        // This opens the file saved while the mesh was unreadable, so it proves that the reference
        // written back then still leads to the mesh.
        ASSERT_TRUE(back->Load(temp.Path("again.drx"), nullptr, nullptr, false));
        EXPECT_NE(back->GetSolidManager()->GetSolid(0)->GetMesh(), nullptr) << "readable again: loaded";
    }
}

// The steps of one tick are read within their bound: outside it the world keeps its
// count, and the warning names the key and what it accepts.
TEST_F(ModelFile, StepsPerTickAreReadWithinTheirBound)
{
    struct Case
    {
        const char* count;
        uint64_t read;  // the world starts from 1
        bool warned;
    };
    // 100000 and 100001 lie on either side of the upper bound and 0 just below the lower one. The
    // count is held unsigned, so -3 must be refused as read; converted first, it would become a
    // huge number of steps.
    const Case cases[] = {
        {"5", 5, false}, {"100000", 100000, false}, {"2147483647", 1, true}, {"100001", 1, true},
        {"0", 1, true},  {"-3", 1, true},
    };
    const std::string head = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<drx><SIMULATION SIM_STEP_COUNT=\"";
    const std::string tail = "\"/><MODEL><GEOMETRIES/><SOLIDS/><CONTRAINTS/></MODEL><IKMGR/></drx>";
    for (const Case& c : cases)
    {
        WriteFileBytes(temp.Path("m.drx"), head + c.count + tail);
        GetAppSettings().stepCount = 1; // a load hands its count on to the next new model
        WorldLog log;
        auto w = NewWorld(-1, &frame);
        ASSERT_TRUE(w->Load(temp.Path("m.drx"), nullptr, nullptr, false)) << c.count;
        EXPECT_EQ(w->GetStepCount(), c.read) << c.count;
        EXPECT_EQ(log.Contains("SIM_STEP_COUNT=\"" + std::string(c.count) + "\" is not a number from 1 to 100000"),
                  c.warned)
            << c.count << ": " << log.All();
        // Ten times the upper bound, set directly: the call is ignored and the count stays as the
        // load left it, not lowered to 100000.
        w->SetStepCount(1000000);
        EXPECT_EQ(w->GetStepCount(), c.read) << "the page's way in keeps the bound too";
    }
}
