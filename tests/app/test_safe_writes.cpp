// Every file the program writes, under every way a write fails (no space at several
// points of the write, a read-only folder, a failed close): the old file stays byte for
// byte, the failure is told in words, nothing is marked saved and the program goes on.
#include "test_frame_fixture.h"

#include "GLCanvas/gl_texture.h"
#include "dvFileAssociation.h"
#include "dvSettingsFile.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvFileUtil.h"
#include "objects/dvGeometry.h"
#include "platform/safe_file.h"
#include "platform/session_files.h"
#include "shape/height_map_terrain.h"
#include "shape/shape_3d.h"
#include "utils/dvInstrumentRecords.h"
#include "utils/dvScriptEditor.h"

#include <wx/aui/auibook.h>
#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/image.h>

#include <cerrno>
#include <functional>

namespace
{
// Returns the whole content, or the marker "<missing>" when the file cannot be opened. A lost old
// file therefore compares unequal to its former content, and stays distinct from an empty file,
// which gives an empty string.
std::string Bytes(const wxString& path)
{
    wxFFile f(path, "rb");
    std::string out;
    if (!f.IsOpened())
        return "<missing>";
    out.resize(static_cast<size_t>(f.Length()));
    if (!out.empty())
        f.Read(&out[0], out.size());
    return out;
}

// Truncates and writes through wxFFile, not through safe_file, so preparing a file does not depend
// on the writer under test.
void Put(const wxString& path, const std::string& bytes)
{
    wxFFile f(path, "wb");
    f.Write(bytes.data(), bytes.size());
}

// Partial files this process's writes left in the folder.
int Leftovers(const wxString& folder)
{
    wxArrayString names;
    // wxDIR_HIDDEN also lists names that begin with a dot. Without wxDIR_DIRS the search stays in
    // this one folder and does not enter subfolders.
    wxDir::GetAllFiles(folder, &names, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
    int n = 0;
    // The owner is read from the file name and compared with this process's id, so a partial file
    // of another running process is not counted.
    for (const wxString& name : names)
        if (safe_file::TemporaryOwner(std::string(wxFileName(name).GetFullName().fn_str())) == getpid())
            ++n;
    return n;
}

// One row of the failure table. Run copies step, error and afterBytes into a safe_file::Fault.
// With readOnlyFolder set it takes write permission from the folder instead, and uses the injected
// error only when running as root.
struct Fault
{
    const char* name;
    safe_file::Step step;
    int error;
    std::uint64_t afterBytes;
    bool readOnlyFolder;
};

// Run puts every writer through all six rows. In the last row step and error matter only for root,
// since for other users the locked folder itself makes the write fail.
const Fault kFaults[] = {
    {"no space for the temporary file", safe_file::Step::Open, ENOSPC, 0, false},
    {"no space at the first byte", safe_file::Step::Write, ENOSPC, 0, false},
    {"no space midway", safe_file::Step::Write, ENOSPC, 12, false},
    {"no space at the sync", safe_file::Step::Sync, ENOSPC, 0, false},
    {"a failed close", safe_file::Step::Close, EIO, 0, false},
    {"a read-only folder", safe_file::Step::Open, EACCES, 0, true},
};

// A folder of its own that a fault may make read-only.
struct Place
{
    // Run changes the permissions of this folder and searches it for partial files, so it must be
    // the folder the writer really writes into.
    wxString folder;
    // Run matches the fault by the file name part alone. A writer that makes a new file each time
    // can therefore give just the start of a name, such as "dravix_undo_", with no such file
    // existing.
    wxString target;
};

// Runs each writer against the whole failure table. A test describes its writer as a set of
// callbacks, and Run calls them in a fixed order: prepare, write under the fault, told, markKept,
// then write again without the fault. The callbacks share state with the test by reference, and
// the log is emptied before each of the two writes.
class SafeWrites : public FrameTest
{
protected:
    // One writer: where it writes, how the test makes it write (true when it says it
    // wrote), and whether it told the failure and kept its mark.
    struct Writer
    {
        const char* name;
        std::function<Place()> prepare;  // the target holds its old content afterwards
        // Called twice after one prepare, first with the fault and then without it, so it must be
        // repeatable and must not rely on prepare running in between.
        std::function<bool()> write;
        // Asked once, after the failed write and before the log is emptied, so it may use up what
        // it reads, such as the world's pending messages.
        std::function<bool()> told;
        std::function<bool()> markKept;
        bool hasOldFile = true;  // false: the writer never replaces a file (a new one each time)
    };

    void SetUp() override
    {
        FrameTest::SetUp();
        // A skip in the base SetUp does not end this method by itself. Without the return a frame
        // would be made for a skipped test.
        if (IsSkipped())
            return;
        // The handler is added only when none is registered. The list of handlers belongs to the
        // whole process and outlives this test.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
            wxImage::AddHandler(new wxJPEGHandler);
        MakeFrame();
    }
    void TearDown() override
    {
        // The fault goes first and the folder permissions next, so that closing the model and the
        // base clean-up do not run into a failure meant for the test.
        safe_file::ClearFault();
        // Run already restores the permissions after each write. This repeats it for a test that
        // was left in between, and doing it twice changes nothing.
        for (const wxString& f : m_lockedFolders)
            chmod(f.fn_str(), 0755);
        // The frame is null when SetUp was skipped. The queued answers keep the close from waiting
        // for a user when the model still has unsaved changes.
        if (frame && frame->GetCurrentWorld())
        {
            prompter.boxAnswers = {wxNO, wxNO, wxNO};
            frame->CloseSimulation();
        }
        // The model folder is static and would otherwise carry over into the next test.
        dynamic_world::SetModelFolder(wxString());
        FrameTest::TearDown();
    }

    wxString Folder(const char* name)
    {
        const wxString f = m_home + "/" + name;
        // With wxPATH_MKDIR_FULL missing parents are created and an existing folder is no error,
        // so a name may be asked for again.
        wxFileName::Mkdir(f, 0755, wxPATH_MKDIR_FULL);
        return f;
    }

    // Only records of error level count. The same words logged as a warning do not satisfy a
    // writer's told.
    bool LoggedError(const wxString& part) const
    {
        for (const RecordingLog::Record& r : log.records)
            if (r.level == wxLOG_Error && r.text.Contains(part))
                return true;
        return false;
    }

    // Opens a model with an empty path when the frame has none. The result can still be null,
    // which is why the tests assert it.
    dynamic_world* World()
    {
        if (!frame->GetCurrentWorld())
            frame->OpenSimulation(wxString(), 1, false);
        return frame->GetCurrentWorld();
    }

    void Run(const Writer& w)
    {
        for (const Fault& fault : kFaults)
        {
            SCOPED_TRACE(std::string(w.name) + ", " + fault.name);
            log.records.clear();
            // Preparation comes before the fault is set, because it may save files itself. The old
            // bytes are read after it, so they are what the failed write must leave behind.
            const Place place = w.prepare();
            const std::string old = Bytes(place.target);
            safe_file::Fault injected;
            injected.step = fault.step;
            injected.error = fault.error;
            injected.afterBytes = fault.afterBytes;
            // Limits the fault to the file under test: for a target ending in "models/m.drx" it is
            // "m.drx". Other files written during the same operation still go through.
            injected.targetContains = std::string(wxFileName(place.target).GetFullName().fn_str());
            injected.times = -1;
            if (fault.readOnlyFolder)
            {
                // Without the write bit nothing can be created, renamed or removed in the folder.
                // An existing file could still be overwritten in place, which the byte comparison
                // below would show.
                chmod(place.folder.fn_str(), 0555);
                m_lockedFolders.push_back(place.folder);
                // A user allowed everything writes into any folder: the system's answer
                // to everyone else comes through the seam.
                if (geteuid() == 0)
                    safe_file::InjectFault(injected);
            }
            else
                safe_file::InjectFault(injected);

            EXPECT_FALSE(w.write()) << "a failed write is not reported as written";
            safe_file::ClearFault();
            // Done after every fault, including those that locked nothing, and needed before the
            // second write, which must succeed.
            chmod(place.folder.fn_str(), 0755);
            if (w.hasOldFile)
                EXPECT_EQ(Bytes(place.target), old) << "the old file is whole";
            EXPECT_EQ(Leftovers(place.folder), 0) << "no partial file stays";
            EXPECT_TRUE(w.told()) << "the failure is told";
            EXPECT_TRUE(w.markKept()) << "nothing is marked saved";

            // The same write goes through once the disk has room again.
            log.records.clear();
            // There is no new prepare here, so this also shows that the failure left the writer
            // able to try again. The content must then differ from the old one, which is why each
            // prepare makes a change or a new old text.
            EXPECT_TRUE(w.write());
            if (w.hasOldFile)
                EXPECT_NE(Bytes(place.target), old);
        }
    }

    std::vector<wxString> m_lockedFolders;
};

// For a writer that has no message to check or keeps no saved mark.
const auto kAlways = [] { return true; };

TEST_F(SafeWrites, TheModelTheRecoveryFileAndTheSnapshots)
{
    dynamic_world* world = World();
    ASSERT_NE(world, nullptr);
    const wxString folder = Folder("models");
    const wxString model = folder + "/m.drx";
    // DoSave takes no path, so the model is given its file here, before the first fault.
    ASSERT_TRUE(world->Save(model, false));
    int edits = 0;
    const auto edit = [&] {
        world->AddGeometry(SHAPE_BOX, wxString());
        world->SetModified();
        world->GetUndoFiles();  // its snapshot written, before any fault is set
        ++edits;
    };

    Run({"the model file",
         [&] {
             edit();
             return Place{folder, model};
         },
         [&] { return frame->DoSave(); },
         [&] { return LoggedError("Error saving simulation file"); },
         [&] { return world->IsModified(); }});

    const wxString recovery = world->GetAutosavePath();
    ASSERT_FALSE(recovery.empty());
    Run({"the recovery file",
         [&] {
             // The first edit and autosave create the old recovery file, and taking the messages
             // empties the queue that told counts. The second edit gives the next autosave content
             // that differs from the old file.
             edit();
             world->AutoSave();
             wxArrayString before;
             world->TakeMessages(before);
             edit();
             return Place{wxFileName(recovery).GetPath(), recovery};
         },
         [&] { return world->AutoSave(); },
         [&] {
             wxArrayString messages;
             world->TakeMessages(messages);
             return messages.size() == 1 && messages[0].Contains("could not be written");
         },
         [&] { return world->IsModified(); }});

    // A snapshot is a new file each time; a failed one is told by the undo that needs it.
    Run({"an undo snapshot",
         [&] {
             edit();
             return Place{wxFileName(recovery).GetPath(), wxString("dravix_undo_")};
         },
         [&] { return world->SaveUndoState() && world->Undo(); },
         [&] { return LoggedError("Unable to save undo snapshot"); },
         [&] { return world->IsModified(); },
         false});
}

TEST_F(SafeWrites, TheScript)
{
    dynamic_world* world = World();
    ASSERT_NE(world, nullptr);
    const wxString folder = Folder("models") + "/m.dir";
    ASSERT_TRUE(world->Save(m_home + "/models/m.drx", false));
    Command(ID_NEW_SCRIPT);
    TEdit* editor = frame->GetScriptEditor();
    ASSERT_NE(editor, nullptr);
    const wxString script = world->GetScriptName();
    // Run looks for partial files in this folder, so the script's real place is checked first.
    ASSERT_EQ(script, folder + "/m.js");

    Run({"the script",
         [&] {
             // Marks the editor modified and makes the text one line longer each round, so a
             // successful save always differs from the old file.
             editor->AppendText("// more\n");
             return Place{folder, script};
         },
         [&] {
             // The command returns no result, so the editor's modified flag shows whether the save
             // went through.
             Command(ID_SAVE_SCRIPT);
             return !editor->IsModified();
         },
         [&] {
             // Counting the errors makes sure that the failure is reported exactly once, and not
             // again by another layer.
             int errors = 0;
             for (const RecordingLog::Record& r : log.records)
                 errors += r.level == wxLOG_Error ? 1 : 0;
             return errors == 1 && LoggedError("Error saving script") && !editor->GetSaveError().empty();
         },
         [&] { return editor->IsModified() && world->GetScriptName() == script; }});
}

TEST_F(SafeWrites, MeshesImagesExportsSettingsAndAssociations)
{
    const wxString folder = Folder("out");
    static const char kVertices[] = "0 0 0 1 0 0 0 1 0";
    static const char kFaces[] = "3 0 1 2";
    // The mesh's cache goes to a scratch folder the test may make read-only.
    const wxString scratch = Folder("scratch");
    wxString savedTmp;
    // Remembers whether the variable was set at all, so that an unset one is unset again and not
    // left empty.
    const bool hadTmp = wxGetEnv("TMPDIR", &savedTmp);
    // Set before the mesh is constructed and restored right after. The later cache writes are
    // still expected in the scratch folder.
    wxSetEnv("TMPDIR", scratch);
    shapeVP mesh(3, 1, kVertices, kFaces);
    if (hadTmp)
        wxSetEnv("TMPDIR", savedTmp);
    else
        wxUnsetEnv("TMPDIR");
    ASSERT_TRUE(mesh.is_loaded());
    wxString why;
    int round = 0;
    // The counter runs on across the writers, so no old text repeats: the six faults give mesh.tvp
    // "old0" to "old5", and mesh.stl goes on with "old6".
    const auto fresh = [&](const wxString& name, const std::string& old) {
        Put(folder + "/" + name, old + std::to_string(round++));
        return Place{folder, folder + "/" + name};
    };

    Run({"a mesh text export", [&] { return fresh("mesh.tvp", "old"); },
         [&] { return mesh.export_txt_shape(folder + "/mesh.tvp"); },
         [&] { return LoggedError("Error creating text file"); }, kAlways});
    Run({"a mesh STL export", [&] { return fresh("mesh.stl", "old"); },
         [&] { return mesh.export_stl_shape(folder + "/mesh.stl"); }, kAlways, kAlways});
    Run({"the mesh cache",
         [&] { return Place{scratch, wxString::FromUTF8(session_files::ScratchPrefix("shape"))}; },
         [&] { return mesh.write_cache(); }, kAlways, kAlways, false});

    // A copy never replaces a file: each round copies another source.
    Run({"a mesh copy into the model folder",
         [&] {
             why.clear();
             // The padding makes the source longer than the 12 bytes of the midway fault: "solid
             // 12" and 64 spaces are 72 bytes.
             Put(m_home + "/source.stl", "solid " + std::to_string(round++) + std::string(64, ' '));
             return Place{folder, folder + "/source.stl"};
         },
         [&] {
             const wxString copy = CopyIntoFolder(m_home + "/source.stl", folder, file_limits::kMeshBytes, &why);
             // The copy is removed so that the next round does not find a file of that name
             // already in the folder.
             if (!copy.empty())
                 wxRemoveFile(copy);
             return !copy.empty();
         },
         [&] { return !why.empty(); }, kAlways, false});

    wxImage picture(8, 8);
    picture.SetRGB(wxRect(0, 0, 4, 8), 200, 200, 200);
    ASSERT_TRUE(picture.SaveFile(m_home + "/map.png", wxBITMAP_TYPE_PNG));
    HeightMapTerrain terrain(m_home + "/map.png", 8, 8, false, 1.0, 1.0);
    ASSERT_TRUE(terrain.IsLoaded());
    // SaveImage takes no path. It writes into this static folder under the name of the source
    // image, hence the target map.png.
    dynamic_world::SetModelFolder(folder);
    Run({"the height-map image in the model folder", [&] { return fresh("map.png", "old"); },
         [&] {
             // SaveImage returns the error text, and an empty text means success.
             why = terrain.SaveImage();
             return why.empty();
         },
         [&] { return why.Contains("could not be written"); }, kAlways});
    dynamic_world::SetModelFolder(wxString());

    Run({"a texture copied as JPEG", [&] { return fresh("texture.jpg", "old"); },
         [&] { return CopyImageAsJpeg(m_home + "/map.png", folder + "/texture.jpg"); }, kAlways, kAlways});

    TGraphRecord::DataSnapshot data;
    // The caption becomes part of the file name: exporting to export.txt is expected to write
    // export_graph.txt, the target prepared below.
    data.caption = "graph";
    Run({"a graph export", [&] { return fresh("export_graph.txt", "old"); },
         [&] { return TGraphRecord::Export(data, folder + "/export.txt"); },
         [&] { return LoggedError("Error exporting file"); }, kAlways});

    Run({"the settings file", [&] { return fresh("Dravix.cfg", "[App]\nold="); },
         [&] {
             // A new object for each write reads the file as it is now. In the first round the old
             // file holds old=36 and the value written is 37.
             dvSettingsFile settings(folder + "/Dravix.cfg");
             settings.Write("/App/value", round);
             const bool ok = settings.Flush();
             why = settings.GetError();
             return ok;
         },
         [&] { return !why.empty(); }, kAlways});

    dvAssociationPaths paths;
    // Both homes lie inside the test's own folder, so the user's real associations are not
    // touched.
    paths.dataHome = Folder("data");
    paths.configHome = folder;
    paths.refreshDatabase = false;
    Run({"the file association", [&] { return fresh("mimeapps.list", "[Default Applications]\nold="); },
         [&] {
             why.clear();
             // The counter changes the program path on each call, so the registration always has
             // something new to write.
             return RegisterFileAssociation(".drx", "Dravix file", m_home + "/dravix" + std::to_string(round++), 0,
                                            true, paths, &why);
         },
         [&] { return why.Contains("mimeapps.list") && why.Contains(":"); }, kAlways});
}
} // namespace

namespace
{
// A mesh that does not fit into the model folder is written into the model file
// itself, and the message view says so once, naming the mesh; no toolkit dialog.
TEST_F(SafeWrites, AMeshThatDoesNotFitTheModelFolderIsEmbeddedAndTold)
{
    dynamic_world* world = World();
    ASSERT_NE(world, nullptr);
    const wxString folder = Folder("models");
    const wxString mesh = m_home + "/tri.stl";
    Put(mesh, "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
              "endfacet\nendsolid t\n");
    ASSERT_TRUE(world->AddSolid(SHAPE_MESH, mesh));
    ASSERT_TRUE(world->Save(folder + "/m.drx", false));
    ASSERT_TRUE(wxFileName::FileExists(folder + "/m.dir/tri.stl"));
    // With the copy gone, the next save has to copy the mesh again and so meets the fault.
    wxRemoveFile(folder + "/m.dir/tri.stl");
    wxArrayString messages;
    world->TakeMessages(messages);
    messages.clear();

    safe_file::Fault full;
    full.step = safe_file::Step::Write;
    full.error = ENOSPC;
    full.afterBytes = 16;
    // Names the copy together with its folder, so the write of m.drx in the same save is not hit.
    full.targetContains = "m.dir/tri.stl";
    full.times = -1;
    safe_file::InjectFault(full);
    world->SetModified();
    EXPECT_TRUE(frame->DoSave()) << "the model itself is written";
    safe_file::ClearFault();
    EXPECT_FALSE(world->IsModified());
    EXPECT_FALSE(wxFileName::FileExists(folder + "/m.dir/tri.stl"));
    EXPECT_EQ(Leftovers(folder + "/m.dir"), 0);
    EXPECT_NE(Bytes(folder + "/m.drx").find("VERTICES"), std::string::npos) << "the vertices are in the file";
    // What the idle handler moves into the message view.
    world->TakeMessages(messages);
    // Exactly one message: the earlier ones were taken above, so this one comes from the save
    // under the fault.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].Contains("Warning")) << messages[0];
    EXPECT_TRUE(messages[0].Contains("tri.stl")) << messages[0];
    EXPECT_TRUE(messages[0].Contains("No space left on device")) << messages[0];
    EXPECT_TRUE(messages[0].Contains("stored in the model file")) << messages[0];
    for (const RecordingLog::Record& r : log.records)
        EXPECT_FALSE(r.text.Contains("Error copying")) << r.text;
}

// Two copies of the program on one model: a script the other copy saved since this
// one read it is replaced only when the user says so.
TEST_F(SafeWrites, AScriptChangedOnDiskByAnotherCopyIsReplacedOnlyWhenTheUserSaysSo)
{
    dynamic_world* world = World();
    ASSERT_NE(world, nullptr);
    ASSERT_TRUE(world->Save(Folder("models") + "/m.drx", false));
    Command(ID_NEW_SCRIPT);
    TEdit* editor = frame->GetScriptEditor();
    ASSERT_NE(editor, nullptr);
    const wxString script = world->GetScriptName();
    wxMilliSleep(20);  // the other copy's save has another time than ours
    // Written directly to disk, past the editor, as another process would do it.
    Put(script, "// the other copy's line\n");
    editor->AppendText("// this copy's line\n");

    prompter.boxMessages.clear();
    prompter.boxAnswers = {wxNO};
    Command(ID_SAVE_SCRIPT);
    ASSERT_EQ(prompter.boxMessages.size(), 1u);
    EXPECT_TRUE(prompter.boxMessages[0].Contains("was changed on disk since it was opened")) << prompter.boxMessages[0];
    EXPECT_EQ(Bytes(script), "// the other copy's line\n");
    EXPECT_TRUE(editor->IsModified()) << "not saved";

    // The same question before a check, and when the page closes with the model.
    prompter.boxAnswers = {wxNO};
    frame->DoCheckScript(false);
    // The messages are not cleared between the steps, so the count is a running total: one after
    // the save, two after the check, three after the save answered with yes.
    EXPECT_EQ(prompter.boxMessages.size(), 2u);
    EXPECT_EQ(Bytes(script), "// the other copy's line\n");

    prompter.boxAnswers = {wxYES};
    Command(ID_SAVE_SCRIPT);
    EXPECT_EQ(prompter.boxMessages.size(), 3u);
    EXPECT_NE(Bytes(script).find("this copy's line"), std::string::npos);
    EXPECT_FALSE(editor->IsModified());

    // Our own save is no change by another: the next one is not asked.
    editor->AppendText("// more\n");
    Command(ID_SAVE_SCRIPT);
    EXPECT_EQ(prompter.boxMessages.size(), 3u);
    EXPECT_FALSE(editor->IsModified());
}
} // namespace
