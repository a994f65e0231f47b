// Start-up pieces of the application object: the freedesktop file association,
// the association offer and its refusal, and the command-line file.
#include "test_frame_fixture.h"

#include "DravixApp.h"
#include "dvFileAssociation.h"

#include <wx/ffile.h>
#include <wx/fileconf.h>
#include <wx/textctrl.h>

#include <new>
#include <stdexcept>

namespace {

// An unopened file gives an empty string, so a file that was never written shows up in the callers
// as a search that finds nothing. Binary mode keeps line endings as stored, which matters because
// callers search for text containing "\n".
wxString ReadText(const wxString& path)
{
    wxString text;
    wxFFile file(path, "rb");
    if (file.IsOpened())
        file.ReadAll(&text, wxConvUTF8);
    return text;
}

// Gives each test its own temporary root, with the data and config folders below it. The tests
// pass these paths explicitly instead of relying on XDG environment variables, and TearDown
// removes the whole tree.
class AssociationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = MakeTempFolder("dravix_assoc_");
        paths.dataHome = root + "/share";
        paths.configHome = root + "/config";
        paths.refreshDatabase = false;
    }
    void TearDown() override { wxFileName::Rmdir(root, wxPATH_RMDIR_RECURSIVE); }

    wxString root;
    dvAssociationPaths paths;
};

} // namespace

TEST_F(AssociationTest, RegisteredExecutableIsFoundAndAMovedOneIsNot)
{
    const wxString exe = "/opt/dravix/bin/dravix";
    // Checked before registering, so the later true result can only come from the registration.
    EXPECT_FALSE(IsFileAssociated("drx", "Dravix File", exe, 1, true, paths));
    wxString why;
    ASSERT_TRUE(RegisterFileAssociation("drx", "Dravix File", exe, 1, true, paths, &why)) << why;
    EXPECT_TRUE(IsFileAssociated("drx", "Dravix File", exe, 1, true, paths));
    // The description takes no part in the comparison.
    EXPECT_TRUE(IsFileAssociated("drx", "Other text", exe, 1, true, paths));
    EXPECT_FALSE(IsFileAssociated("drx", "Dravix File", "/elsewhere/dravix", 1, true, paths));

    const wxString desktop = ReadText(paths.dataHome + "/applications/dravix.desktop");
    // The quotes enclose the path alone; %f, the desktop entry code for a single file, has to stay
    // outside them to be expanded.
    EXPECT_NE(desktop.Find("Exec=\"/opt/dravix/bin/dravix\" %f\n"), wxNOT_FOUND) << desktop;
    EXPECT_NE(desktop.Find("MimeType=application/x-dravix-drx;"), wxNOT_FOUND);
    const wxString package = ReadText(paths.dataHome + "/mime/packages/dravix-drx.xml");
    EXPECT_NE(package.Find("<glob pattern=\"*.drx\"/>"), wxNOT_FOUND);
    EXPECT_NE(package.Find("<comment>Dravix File</comment>"), wxNOT_FOUND);
    // Header and entry are searched as one string, so the entry must directly follow its section
    // header.
    EXPECT_NE(ReadText(paths.configHome + "/mimeapps.list")
                  .Find("[Default Applications]\napplication/x-dravix-drx=dravix.desktop\n"),
              wxNOT_FOUND);
}

TEST_F(AssociationTest, ExecutablePathsAreQuotedNotInterpreted)
{
    struct Row
    {
        const char* path;
        const char* exec;
    };
    // The expected values carry two layers of escaping besides the C++ one. For $HOME the file
    // holds two backslashes before the dollar: reading the desktop entry string leaves one, and
    // Exec unquoting then leaves a plain dollar. A single backslash in the path therefore becomes
    // four, and % is doubled because it starts a field code.
    const Row rows[] = {
        {"/a b/dravix", "\"/a b/dravix\" %f"},
        {"/x/$HOME/d", "\"/x/\\\\$HOME/d\" %f"},
        {"/x/`id`/d", "\"/x/\\\\`id\\\\`/d\" %f"},
        {"/x/q\"/d", "\"/x/q\\\\\"/d\" %f"},
        {"/x/100%/d", "\"/x/100%%/d\" %f"},
        {"/x/back\\slash", "\"/x/back\\\\\\\\slash\" %f"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(BuildDesktopExec(row.path), row.exec) << row.path;
    // A line break would end the Exec entry early, so no command is built, and registration must
    // fail with a reason.
    EXPECT_EQ(BuildDesktopExec("/x/new\nline"), wxString());
    wxString why;
    EXPECT_FALSE(RegisterFileAssociation("drx", "Dravix File", "/x/new\nline", 1, true, paths, &why));
    EXPECT_FALSE(why.empty());
}

TEST(MimeApps, DefaultEntryIsSetKeepingTheRest)
{
    const wxString key = "application/x-dravix-drx";
    EXPECT_EQ(SetMimeAppsDefault("", key, "dravix.desktop"),
              "[Default Applications]\napplication/x-dravix-drx=dravix.desktop\n");
    // The key already exists here: its value is replaced in place, while the other section and the
    // text/html entry keep their text and order.
    const wxString list = "[Added Associations]\ntext/plain=gedit.desktop;\n\n"
                          "[Default Applications]\ntext/html=firefox.desktop\n"
                          "application/x-dravix-drx=old.desktop\n";
    EXPECT_EQ(SetMimeAppsDefault(list, key, "dravix.desktop"),
              "[Added Associations]\ntext/plain=gedit.desktop;\n\n"
              "[Default Applications]\ntext/html=firefox.desktop\n"
              "application/x-dravix-drx=dravix.desktop\n");
    // The section exists without the key, so the new entry goes right under the header, ahead of
    // the existing ones.
    EXPECT_EQ(SetMimeAppsDefault("[Default Applications]\ntext/html=f.desktop\n", key, "d.desktop"),
              "[Default Applications]\napplication/x-dravix-drx=d.desktop\ntext/html=f.desktop\n");
}

TEST_F(FrameTest, AssociationOfferAsksOnceAndRecordsARefusal)
{
    MakeFrame();
    // The calls below pass no paths, so these variables direct the association into the test's
    // home folder.
    wxSetEnv("XDG_DATA_HOME", m_home + "/share");
    wxSetEnv("XDG_CONFIG_HOME", m_home + "/config");
    wxFileConfig store(wxEmptyString, wxEmptyString, m_home + "/.Dravix", wxEmptyString,
                       wxCONFIG_USE_LOCAL_FILE);
    // With this set, reading a missing key writes the default back, which is why the later read
    // yields 1 and not its own fallback of -1.
    store.SetRecordDefaults(true);

    // A fresh installation: the missing key reads 1 and is recorded.
    EXPECT_TRUE(ShouldCheckAssociations(&store));
    EXPECT_EQ(store.ReadLong("/environment/check_associations", -1), 1);

    prompter.boxAnswers = {wxNO};
    CheckFileAssociation(frame, &store, "/opt/dravix");
    EXPECT_EQ(prompter.boxMessages.size(), 1u);
    EXPECT_FALSE(ShouldCheckAssociations(&store));

    // Yes writes the association; the next check asks nothing.
    prompter.boxAnswers = {wxYES};
    // Called directly despite the recorded refusal: the box still appears, so honouring the
    // refusal is up to whoever calls ShouldCheckAssociations first.
    CheckFileAssociation(frame, &store, "/opt/dravix");
    EXPECT_TRUE(IsFileAssociated("drx", "Dravix File", "/opt/dravix", 1, true));
    CheckFileAssociation(frame, &store, "/opt/dravix");
    // One box for No and one for Yes; the check after the registration added none.
    EXPECT_EQ(prompter.boxMessages.size(), 2u);

    // A write that fails is reported in the message view.
    wxSetEnv("XDG_DATA_HOME", "/proc/dravix-cannot-write");
    prompter.boxAnswers = {wxYES};
    CheckFileAssociation(frame, &store, "/opt/dravix2");
    EXPECT_TRUE(frame->GetMessageView()->GetValue().Contains("Error : unable to set the file association"));
    // The environment belongs to the whole process, so the overrides must not reach later tests.
    wxUnsetEnv("XDG_DATA_HOME");
    wxUnsetEnv("XDG_CONFIG_HOME");
}

TEST_F(FrameTest, CommandLineSkipsFilesThatDoNotOpen)
{
    MakeFrame();
    wxArrayString paths;
    paths.Add(m_home + "/missing.drx");
    paths.Add(m_home + "/also-missing.drx");
    // No path in the list opens, so the result is -1 and the frame stays without a simulation.
    EXPECT_EQ(OpenFirstFile(frame, paths), -1);
    EXPECT_FALSE(frame->HasSimulation());
}

TEST(AppExceptions, AnExceptionFromAHandlerIsReportedNotFatal)
{
    // What the main loop's handler does with an exception that left an event
    // handler (a mesh too large for memory used to end in "Unhandled unknown exception").
    wxLogBuffer* buffer = new wxLogBuffer;
    // Returns the former target without deleting it, so it can be put back later.
    wxLog* previous = wxLog::SetActiveTarget(buffer);
    wxString oom, text, other;
    try
    {
        throw std::bad_alloc();
    }
    catch (...)
    {
        // Takes no argument, so it has to run inside the catch block, while the exception is still
        // the current one.
        oom = ReportCurrentException();
    }
    try
    {
        throw std::runtime_error("no such frame");
    }
    catch (...)
    {
        text = ReportCurrentException();
    }
    try
    {
        // An int does not derive from std::exception, so there is no what() text to report.
        throw 7;
    }
    catch (...)
    {
        other = ReportCurrentException();
    }
    // Copied because the buffer is deleted before the checks; the former target is restored first
    // so that logging never points at a deleted object.
    const wxString logged = buffer->GetBuffer();
    wxLog::SetActiveTarget(previous);
    delete buffer;
    EXPECT_TRUE(oom.Contains("out of memory")) << oom;
    EXPECT_TRUE(text.Contains("no such frame")) << text;
    EXPECT_TRUE(other.Contains("unknown exception")) << other;
    EXPECT_TRUE(logged.Contains("the open model is kept")) << logged;
}
