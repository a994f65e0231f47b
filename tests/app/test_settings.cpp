// The settings file "Dravix.cfg": start values, read defaults, what a close writes,
// the stored pane layout and the window placement.
#include <vector>
#include "test_frame_fixture.h"

#include "dvAppSettings.h"
#include "dvSettingsFile.h"
#include "dyna_system/dyna_world.h"

#include <wx/fileconf.h>
#include <wx/sstream.h>
#include <wx/ffile.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <fstream>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the file at the given path alone: with the local-file flag and an empty global name, no
// system-wide file adds values. The text is parsed in the constructor, so call this after the code
// under test has written; a later change on disk isn't seen.
std::unique_ptr<wxFileConfig> ReadConfig(const wxString& path)
{
    return std::make_unique<wxFileConfig>("Dravix", "Halvory", path, wxEmptyString,
                                          wxCONFIG_USE_LOCAL_FILE);
}

// Mode "w" truncates, so an earlier file of that name is replaced. The destructor closes the file
// on return, so the text is on disk before a frame is made. The folder has to exist already, which
// is why callers make the user folder first.
void WriteText(const wxString& path, const wxString& text)
{
    wxFFile file(path, "w");
    file.Write(text);
}

} // namespace

// A setting has two kinds of default. The start value is what a new dvAppSettings holds; the read
// default is what ReadAppKeys puts in when a file is read and the key is absent. The seven are the
// rate, three copy offsets, the angular divisor and two flags.
TEST(SettingsKeys, ReadDefaultsDifferFromStartValuesForSevenKeys)
{
    wxStringInputStream empty("[App]\nversion=0.81\n");
    wxFileConfig config(empty);
    // The start values are checked before the read, so the changes seen afterwards can come from
    // ReadAppKeys alone.
    dvAppSettings s;
    EXPECT_EQ(s.defaultSimulationRate, 1000);
    EXPECT_EQ(s.copyDx, 0.1);
    EXPECT_EQ(s.visAngVelocityDiv, 100);
    EXPECT_TRUE(s.useFastClock);
    EXPECT_TRUE(s.tryRtSimulation);

    // The last argument is the number of displays, against which the stored full-screen display is
    // checked.
    ReadAppKeys(config, s, 1);
    EXPECT_EQ(s.defaultSimulationRate, 100);
    EXPECT_EQ(s.copyDx, 0.2);
    EXPECT_EQ(s.copyDy, 0.2);
    EXPECT_EQ(s.copyDz, 0.2);
    EXPECT_EQ(s.visAngVelocityDiv, 10);
    EXPECT_FALSE(s.useFastClock);
    EXPECT_FALSE(s.tryRtSimulation);
    // Keys without a read default keep their value.
    EXPECT_EQ(s.timerIntervalMs, 40);
    EXPECT_EQ(s.workerPriority, 2);
    EXPECT_EQ(s.oscBroadcastPort, 32000);
    EXPECT_EQ(s.oscClientData, "/position");
    EXPECT_EQ(s.vrpnTracker, "Tracker0@localhost");
}

TEST(SettingsKeys, WrittenValuesReadBackAndDisplaysAreChecked)
{
    dvAppSettings s;
    s.timerIntervalMs = 25;
    s.defaultIkError = 0.00025;
    s.autosaveMs = 20000;
    // Out of range for the two displays given to the read below.
    s.fullScreenDisplay = 3;
    s.vrpnAnalog = "Dev@host";
    s.newPz = -1.5;
    // Empty names and style 0 attach no file: this config lives in memory, and nothing reaches the
    // disk when it goes.
    wxFileConfig config(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, 0);
    WriteAppKeys(config, s);
    EXPECT_EQ(config.Read("App/version", wxString()), "0.81");
    // Read as text to pin the stored digits: a writer with four decimals would leave 0.0003 or
    // 0.0002 and lose the value.
    EXPECT_EQ(config.Read("App/default_ik_error", wxString()), "0.00025");

    dvAppSettings back;
    ReadAppKeys(config, back, 2);
    EXPECT_EQ(back.timerIntervalMs, 25);
    EXPECT_DOUBLE_EQ(back.defaultIkError, 0.00025);
    EXPECT_EQ(back.autosaveMs, 20000);
    EXPECT_EQ(back.vrpnAnalog, "Dev@host");
    EXPECT_DOUBLE_EQ(back.newPz, -1.5);
    // Display 3 of two displays reads as "the window's display".
    EXPECT_EQ(back.fullScreenDisplay, -1);
}

// The consent for a model file is kept under its resolved path, whatever characters
// the path holds, and for the digest of what was asked: another digest, the bare
// answer older versions kept, or a value that is neither counts as never asked.
TEST(SettingsKeys, ModelConsentIsKeptPerFileAndContent)
{
    wxFileConfig config(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, 0);
    // A space, '=', ';', '#' and brackets can all carry meaning in a config file, and '/'
    // separates config groups, so this path can't serve as an entry name just as it stands.
    const wxString odd = "/tmp/a b/=x;#[y]/model.drx";
    const wxString one(64, 'a'), two(64, 'b');
    // Three results are possible: -1 for never asked, 1 for agreed, 0 for refused.
    EXPECT_EQ(ReadModelConsent(config, odd, one), -1);
    WriteModelConsent(config, odd, one, true);
    WriteModelConsent(config, "/tmp/other.drx", one, false);
    EXPECT_EQ(ReadModelConsent(config, odd, one), 1);
    EXPECT_EQ(ReadModelConsent(config, "/tmp/a b/=x;#[y]/./model.drx", one), 1) << "the same file";
    EXPECT_EQ(ReadModelConsent(config, odd, two), -1) << "what was agreed to changed";
    // An empty digest matches no stored answer, so content without a digest leads to a new
    // question.
    EXPECT_EQ(ReadModelConsent(config, odd, wxString()), -1);
    EXPECT_EQ(ReadModelConsent(config, "/tmp/other.drx", one), 0);
    // A refusal is tied to its digest just as an agreement is: changed content is asked about
    // again.
    EXPECT_EQ(ReadModelConsent(config, "/tmp/other.drx", two), -1);
    EXPECT_EQ(ReadModelConsent(config, "/tmp/third.drx", one), -1);
    wxString key;
    long index = 0;
    // Entries are listed in the current group, so the path moves there first. The names are
    // gathered before the loop below writes to them, and the test needn't know how a path becomes
    // a name.
    config.SetPath("/ModelConsent");
    std::vector<wxString> keys;
    for (bool more = config.GetFirstEntry(key, index); more; more = config.GetNextEntry(key, index))
        keys.push_back(key);
    // Two files were answered for, so two entries exist; reading by the "/./" spelling added none.
    EXPECT_EQ(keys.size(), 2u);
    // Each value fails in its own way: a bare number, an answer without a digest, another digest,
    // a digest one character too long, an answer that is neither 0 nor 1, and a digest without an
    // answer.
    const wxString stale[] = {"1", "7", "1:", "1:" + two, "1:" + one + "x", "2:" + one, one};
    for (const wxString& value : stale)
    {
        config.SetPath("/ModelConsent");
        for (const wxString& k : keys)
            config.Write(k, value);
        // Back to the root, so that the reads don't start inside the consent group.
        config.SetPath("/");
        EXPECT_EQ(ReadModelConsent(config, odd, one), -1) << value;
        EXPECT_EQ(ReadModelConsent(config, "/tmp/other.drx", one), -1) << value;
    }
}

// "a/jump/../m.drx" with `jump` a link to "evil/sub" is the file "evil/m.drx", as
// the system opens it: the consent kept for "a/m.drx" is not its own.
TEST(SettingsKeys, ModelConsentFollowsTheFileTheSystemOpens)
{
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/dravix-consent-XXXXXX";
    const std::string root = mkdtemp(pattern);
    ASSERT_EQ(mkdir((root + "/a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/evil").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/evil/sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink((root + "/evil/sub").c_str(), (root + "/a/jump").c_str()), 0);
    for (const char* model : {"/a/m.drx", "/evil/m.drx"})
        std::ofstream(root + model) << "<drx/>";
    wxFileConfig config(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, 0);
    const wxString digest(64, 'c');
    const wxString crafted = root + "/a/jump/../m.drx";
    WriteModelConsent(config, root + "/a/m.drx", digest, true);
    // Dropping "jump/.." as mere text would give root/a/m.drx and return the agreement, 1.
    // Following the link gives evil/sub, its parent evil, and then evil/m.drx, which has no answer
    // yet.
    EXPECT_EQ(ReadModelConsent(config, crafted, digest), -1);
    // A refusal is stored here so that the 0 read next can come from this entry alone: the other
    // file's entry would give 1, and no entry -1.
    WriteModelConsent(config, root + "/evil/m.drx", digest, false);
    EXPECT_EQ(ReadModelConsent(config, crafted, digest), 0);
    EXPECT_EQ(ReadModelConsent(config, root + "/a/m.drx", digest), 1);
    wxFileName::Rmdir(root, wxPATH_RMDIR_RECURSIVE);
}

TEST(SettingsKeys, StoredLayoutComesBackUnchanged)
{
    // The caption holds a ':' of its own. Were the old-file conversion applied to this text as
    // well, "a:b" would come back as "a=b"; the '=' signs already present mark it as the newer
    // form.
    const wxString layout = "layout2|name=tbFile;caption=a:b;state=1|";
    EXPECT_EQ(DecodeStoredLayout(layout), layout);
    // Older files wrote every '=' as ':'.
    EXPECT_EQ(DecodeStoredLayout("layout2|name:tbFile;state:1|"), "layout2|name=tbFile;state=1|");
}

// With no file to read, the read defaults don't come into play: the rate is written as 1000 and
// not 100, the copy offsets as 0.1 and not 0.2.
TEST_F(FrameTest, QuitWithoutSimulationWritesTheStartValues)
{
    MakeFrame();
    const wxString path = UserFolder() + "/Dravix.cfg";
    // Making the frame doesn't create the file; it is looked for again once the exit command has
    // run and the frame is gone.
    EXPECT_FALSE(wxFileName::FileExists(path));
    Command(wxID_EXIT);
    DestroyFrame();
    ASSERT_TRUE(wxFileName::FileExists(path));

    auto config = ReadConfig(path);
    // The fallback passed to each read differs from the value expected, so an absent key fails the
    // check instead of passing by its fallback.
    EXPECT_EQ(config->Read("App/version", wxString()), "0.81");
    EXPECT_EQ(config->ReadLong("App/timer_interval_ms", 0), 40);
    EXPECT_EQ(config->ReadDouble("App/default_simulation_rate", 0), 1000);
    EXPECT_EQ(config->ReadDouble("App/g_copyDx", 0), 0.1);
    EXPECT_EQ(config->ReadDouble("App/g_copyDz", 0), 0.1);
    EXPECT_EQ(config->ReadDouble("App/vis_ang_velocity_div", 0), 100);
    EXPECT_EQ(config->ReadLong("App/use_fast_clock", 0), 1);
    EXPECT_EQ(config->ReadLong("App/try_rt_simulation", 0), 1);
    EXPECT_EQ(config->ReadLong("App/worker_priority", 0), 2);
    EXPECT_EQ(config->ReadLong("App/autosave_ms", 0), 300000);
    EXPECT_EQ(config->ReadLong("App/save_solid_trajectory", 0), 1);
    EXPECT_EQ(config->ReadLong("App/use_dark_theme", 1), 0);
    // This spelling of the key is the one in the file. Changing it in the code would leave values
    // already stored under it unread.
    EXPECT_EQ(config->ReadLong("App/full_srceen_display", 0), -1);
    EXPECT_EQ(config->Read("App/osc_address", wxString()), "127.0.0.1");
    EXPECT_EQ(config->ReadLong("App/osc_listening_port", 0), 12000);
    EXPECT_EQ(config->ReadLong("/History/Count", -1), 0);
    EXPECT_TRUE(config->HasEntry("/MainFrame/x"));
    EXPECT_TRUE(config->HasEntry("/MainFrame/IsMaximized"));
    EXPECT_TRUE(config->HasEntry("/MainFrame/display_count"));
    EXPECT_FALSE(config->Read("View/current_perspective", wxString()).empty());
}

TEST_F(FrameTest, SettingsFileIsReadAtStart)
{
    // No frame has run yet to make the user folder, and WriteText doesn't create one.
    wxFileName::Mkdir(UserFolder(), 0755);
    for (int i = 0; i < 3; ++i)
        WriteText(wxString::Format("%s/m%d.drx", m_home, i), "x");
    // File1 names a file that was not created above, and x lies far to the right of any screen.
    // Several keys, such as the simulation rate, are left out on purpose to show the read
    // defaults.
    WriteText(UserFolder() + "/Dravix.cfg",
              wxString::Format("[History]\nCount=4\nFile0=%s/m0.drx\nFile1=%s/gone.drx\n"
                               "File2=%s/m1.drx\nFile3=%s/m2.drx\n"
                               "[App]\nversion=0.80\ntimer_interval_ms=20\n"
                               "save_solid_trajectory=0\n"
                               "[MainFrame]\nx=100000\ny=60\nw=900\nh=850\nIsMaximized=0\n",
                               m_home, m_home, m_home, m_home));
    MakeFrame();
    // A file that no longer exists disappears; the others keep their order.
    ASSERT_EQ(frame->GetRecentFiles().size(), 3u);
    // The gap closes: File0, File2 and File3 become entries 0, 1 and 2.
    EXPECT_EQ(frame->GetRecentFiles()[2], m_home + "/m2.drx");
    EXPECT_EQ(frame->GetRecentFilesMenu()->GetMenuItemCount(), 3u);
    EXPECT_EQ(GetAppSettings().timerIntervalMs, 20);
    // The stored interval must reach the running timer, not just the settings object.
    EXPECT_EQ(frame->GetRefreshTimer().GetInterval(), 20);
    EXPECT_FALSE(GetSaveSolidTrajectory());
    // A missing key that has a read default takes it.
    EXPECT_EQ(GetAppSettings().defaultSimulationRate, 100);
    EXPECT_FALSE(GetAppSettings().useFastClock);
    // Without trajectories the time tool bar shows only the time text.
    EXPECT_FALSE(frame->GetTimeFrameSlider()->IsShown());
    EXPECT_FALSE(frame->GetSpeedSlider()->IsShown());
    EXPECT_TRUE(frame->GetTimeText()->IsShown());
    // A position beyond every display is pulled back.
    EXPECT_EQ(frame->GetPosition().x, 50);
}

TEST_F(FrameTest, LayoutSavedAtCloseIsTheManagersText)
{
    MakeFrame();
    // Taken before the save, with no pane change in between, so the stored text can be compared
    // with it exactly.
    const wxString layout = frame->GetPaneManager().SavePerspective();
    frame->SaveSettings();
    // A separate config object parses the file from disk, so the comparison also covers any
    // escaping of the layout text on its way out and in.
    auto config = ReadConfig(UserFolder() + "/Dravix.cfg");
    EXPECT_EQ(config->Read("View/current_perspective", wxString()), layout);
}

// Numbers outside what any setting needs are refused like malformed ones: the key
// takes its read default, or keeps its value when it has none.
TEST(SettingsKeys, NumbersOutOfRangeAreRefused)
{
    // One bad value per key, of different kinds: zero, negative, too large for the setting, too
    // large for an int, not finite, almost zero, and a text of 5000 characters.
    const wxString text =
        "[App]\ntimer_interval_ms=0\ndefault_simulation_rate=1e300\nstep_count=2000000000\n"
        "default_ik_iter=99999999999\ndefault_ik_error=nan\ng_newPx=inf\ng_copyDy=1e30\n"
        "vis_force_div=0\nvis_lin_velocity_div=-5\nosc_listening_port=70000\nosc_time_out=-1\n"
        "osc_divider=0\nvrpn_divider=1e-300\nfull_srceen_display=-7\n"
        "osc_address=" + wxString('a', 5000) + "\n";
    wxStringInputStream in(text);
    wxFileConfig config(in);
    dvAppSettings s;
    ReadAppKeys(config, s, 1);
    // This key has no read default, so the start value 40 stays.
    EXPECT_EQ(s.timerIntervalMs, 40);
    // The read default 100 is used, not the start value 1000, just as for an absent key.
    EXPECT_EQ(s.defaultSimulationRate, 100);
    EXPECT_EQ(s.stepCount, 1);
    // Cut down to 32 bits, 99999999999 would become 1215752191, a plausible positive count; the
    // range has to be checked before any narrowing.
    EXPECT_EQ(s.defaultIkIter, 50);
    // A NaN compares false with everything, so a check of the form "below the minimum or above the
    // maximum" would let it through.
    EXPECT_EQ(s.defaultIkError, 0.0001);
    EXPECT_EQ(s.newPx, 0);
    EXPECT_EQ(s.copyDy, 0.2);
    EXPECT_EQ(s.visForceDiv, 100);
    // A negative divisor is a divisor.
    EXPECT_EQ(s.visLinVelocityDiv, -5);
    // Port numbers end at 65535.
    EXPECT_EQ(s.oscListeningPort, 12000);
    EXPECT_EQ(s.oscTimeOut, 10);
    EXPECT_EQ(s.oscDivider, 1.0);
    // 1e-300 isn't zero, yet dividing by it can overflow; a test against zero alone would not
    // refuse it.
    EXPECT_EQ(s.vrpnDivider, 1);
    EXPECT_EQ(s.fullScreenDisplay, -1);
    EXPECT_EQ(s.oscAddress, "127.0.0.1");

    wxStringInputStream good("[App]\ntimer_interval_ms=1000\nstep_count=1000\nosc_divider=-0.5\n");
    wxFileConfig config2(good);
    // Read into the same object, so accepted values must replace those left by the first read: the
    // divider goes from 1.0 to -0.5.
    ReadAppKeys(config2, s, 1);
    EXPECT_EQ(s.timerIntervalMs, 1000);
    EXPECT_EQ(s.stepCount, 1000);
    EXPECT_EQ(s.oscDivider, -0.5);
}

TEST(SettingsKeys, HistoryCountIsBoundedByTheListSize)
{
    // The count promises two thousand million entries and twelve exist. Reading stops at the nine
    // the list can hold, so File9 to File11 are dropped.
    wxString text = "[History]\nCount=2000000000\n";
    for (int i = 0; i < 12; ++i)
        text += wxString::Format("File%d=/f%d\n", i, i);
    wxStringInputStream in(text);
    wxFileConfig config(in);
    const wxArrayString files = ReadHistoryFiles(config);
    ASSERT_EQ(files.size(), 9u);
    EXPECT_EQ(files[0], "/f0");
    EXPECT_EQ(files[8], "/f8");

    // A negative count means no entries, even though File0 is there.
    wxStringInputStream negative("[History]\nCount=-3\nFile0=/a\n");
    wxFileConfig config2(negative);
    EXPECT_TRUE(ReadHistoryFiles(config2).empty());
}

// A loop that trusted the count would run two thousand million times before the window opened. The
// same file also carries a position and a size no window can have.
TEST_F(FrameTest, HugeHistoryCountStartsAtOnce)
{
    wxFileName::Mkdir(UserFolder(), 0755);
    WriteText(m_home + "/m0.drx", "x");
    WriteText(UserFolder() + "/Dravix.cfg",
              wxString::Format("[History]\nCount=2000000000\nFile0=%s/m0.drx\n"
                               "[MainFrame]\nx=-99999999\nw=-5\nh=0\nIsMaximized=0\n", m_home));
    MakeFrame();
    ASSERT_EQ(frame->GetRecentFiles().size(), 1u);
    // The stored width of -5 isn't taken over; the window keeps a usable minimum.
    EXPECT_GE(frame->GetSize().x, 600);
    EXPECT_EQ(frame->GetPosition().x, 50);
}

// The pane layout of the last close comes back at the next start.
TEST_F(FrameTest, StoredPaneLayoutIsRestoredAtStart)
{
    MakeFrame();
    // GetPane returns a reference to the manager's own record, so Hide and Left change the layout
    // that is saved at the close.
    frame->GetPaneManager().GetPane("message_pane").Hide();
    frame->GetPaneManager().GetPane("file_settings").Left();
    frame->GetPaneManager().Update();
    Command(wxID_EXIT);
    DestroyFrame();

    // The second frame reads the file the first one wrote, so this covers saving and restoring
    // together.
    MakeFrame();
    wxAuiManager& manager = frame->GetPaneManager();
    EXPECT_FALSE(manager.GetPane("message_pane").IsShown());
    EXPECT_EQ(manager.GetPane("file_settings").dock_direction, wxAUI_DOCK_LEFT);
    // Panes the user didn't touch must come back as they were, hidden tool bars included.
    EXPECT_FALSE(manager.GetPane("tbNavigation").IsShown());
    EXPECT_FALSE(manager.GetPane("tbNavigationFull").IsShown());
    EXPECT_TRUE(manager.GetPane("workspace_settings").IsShown());
}

// A stored layout that does not name every pane, or an older file's, gives the default.
TEST_F(FrameTest, StoredLayoutOfOtherPanesGivesTheDefault)
{
    // A real layout is taken from a live frame, with the message pane hidden as a marker: if it is
    // hidden later, the stored layout was used; if it shows, the default was.
    MakeFrame();
    frame->GetPaneManager().GetPane("message_pane").Hide();
    const wxString hidden = frame->GetPaneManager().SavePerspective();
    DestroyFrame();
    wxString renamed = hidden;
    // Asserted because without a replacement this text would equal the unchanged layout, and the
    // third case would prove nothing.
    ASSERT_TRUE(renamed.Replace("name=workspace_settings;", "name=other_pane;"));
    const struct
    {
        const char* version;
        wxString layout;
        // The same layout is used with version 0.81 and refused with 0.80; the renamed one is
        // refused even with the current version, as it doesn't name workspace_settings.
        bool messagesShown;
    } cases[] = {{"0.81", hidden, false}, {"0.80", hidden, true}, {"0.81", renamed, true}};
    for (const auto& c : cases)
    {
        // Replaces the whole file each round, so nothing an earlier frame stored carries over.
        WriteText(UserFolder() + "/Dravix.cfg",
                  wxString::Format("[App]\nversion=%s\n[View]\ncurrent_perspective=%s\n",
                                   c.version, c.layout));
        MakeFrame();
        EXPECT_EQ(frame->GetPaneManager().GetPane("message_pane").IsShown(), c.messagesShown)
            << c.version << " " << c.layout;
        DestroyFrame();
    }
}

// A layout is given to the pane manager only when it names and shows the panes no
// command hides and fits the screen; the user's own hiding of a side pane is kept.
TEST(SettingsKeys, LayoutsThatHideTheWindowOrLeaveTheScreenAreRefused)
{
    // In a pane's state the bit of value 2 means hidden. It is clear in 768 and 2106096 but set in
    // 2099198, so message_pane is hidden here and the layout is still accepted, as that pane isn't
    // one of the required ones.
    const wxString good = "layout2|name=main_book;state=768;dir=5;layer=0;row=0;pos=0;prop=100000;bestw=20;"
                          "besth=20;minw=-1;minh=-1;maxw=-1;maxh=-1;floatx=-1;floaty=-1;floatw=-1;floath=-1|"
                          "name=tbFile;state=2106096;dir=1;layer=10;row=0;pos=0;prop=100000;bestw=200;besth=30|"
                          "name=message_pane;state=2099198;dir=3;layer=0;row=0;pos=0;prop=100000;bestw=430;"
                          "besth=100|dock_size(5,0,0)=22|dock_size(3,0,0)=102|";
    const wxArrayString main = wxSplit("main_book,tbFile", ',');
    const wxSize screen(1280, 1024);
    const struct
    {
        wxString layout;
        const char* why;  // null: accepted
    } cases[] = {
        {good, nullptr},
        {wxString(good).Append("name=other;state=0|"), nullptr},
        {"", "it is not a pane layout"},
        {"layout2|", "it does not name the pane main_book"},
        {wxString(good).Mid(0, good.find("name=tbFile")), "it does not name the pane tbFile"},
        {wxString(good).Append("dock_size(4,2147483647,99999)=5|"), "dock size"},
        {wxString(good).Append("dock_size(1,0,0)=99999|"), "dock size"},
        {[&] {
             // 770 is 768 + 2, which sets the hidden bit and changes nothing else.
             wxString s = good;
             s.Replace("name=main_book;state=768;", "name=main_book;state=770;");
             return s;
         }(),
         "it hides the pane main_book"},
        {[&] {
             // The huge width is given to message_pane, which isn't a required pane: sizes are
             // checked beyond the required ones too.
             wxString s = good;
             s.Replace("bestw=430", "bestw=2147483647");
             return s;
         }(),
         "does not fit the screen"},
        {[&] {
             // Layer 10 is accepted in the unchanged layout, so there is a limit on the number,
             // not a ban on outer layers.
             wxString s = good;
             s.Replace("layer=10", "layer=2147483647");
             return s;
         }(),
         "has layer"},
    };
    for (const auto& c : cases)
    {
        wxString why;
        // A null reason in the table stands for acceptance, so one comparison serves both
        // outcomes.
        EXPECT_EQ(LayoutKeepsMainPanes(c.layout, main, screen, &why), c.why == nullptr) << c.layout;
        if (c.why)
            EXPECT_TRUE(why.Contains(c.why)) << why;
    }
}

// A settings file past its bound is set aside before the toolkit parses it: the window
// opens at once with the defaults and says so; the next close writes a fresh file.
TEST_F(FrameTest, ASettingsFileTooLargeToReadIsSetAside)
{
    wxFileName::Mkdir(UserFolder(), 0755);
    const wxString path = UserFolder() + "/Dravix.cfg";
    {
        // The inner block closes the stream, so the whole text is on disk before the frame looks
        // at it.
        std::ofstream out(path.fn_str().data(), std::ios::binary);
        // One value of 100 << 20 = 104857600 characters; the version is current, so it is size and
        // not age that rules the file out.
        out << "[App]\nversion=0.81\n[View]\ncurrent_perspective=" << std::string(100u << 20, 'x') << "\n";
    }
    MakeFrame();
    EXPECT_TRUE(frame->GetMessageView()->GetValue().Contains("is set aside as")) << frame->GetMessageView()->GetValue();
    EXPECT_TRUE(wxFileName::FileExists(path + ".too-large"));
    EXPECT_TRUE(frame->GetPaneManager().GetPane("main_book").IsShown());
    Command(wxID_EXIT);
    DestroyFrame();
    ASSERT_TRUE(wxFileName::FileExists(path));
    // Below 1 MiB, so the oversized layout was not carried over into the new file.
    EXPECT_LT(wxFileName::GetSize(path), wxULongLong(1u << 20));
}

// A model's layout that names other panes, none, or sizes off the screen is not used:
// the window keeps the default layout, and the message view names the model.
TEST_F(FrameTest, AModelLayoutThatHidesTheWindowIsNotUsed)
{
    const wxString model = m_home + "/layout.drx";
    {
        // A world without a frame writes a valid model file. It is destroyed at the end of the
        // block, before the text is read back.
        dynamic_world w(nullptr, true, false, 1);
        w.AddGround();
        ASSERT_TRUE(w.Save(model, false));
    }
    std::string saved;
    {
        std::ifstream in(model.fn_str().data(), std::ios::binary);
        saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const char* layout : {"layout2|name=nothing_here;state=0|", "layout2|",
                               "layout2|dock_size(4,2147483647,99999)=5|"})
    {
        SCOPED_TRACE(layout);
        // Each round starts from the unchanged text, so the tag never gets two PERSPECTIVE
        // attributes.
        std::string text = saved;
        const size_t at = text.find("<WORKSPACE");
        ASSERT_NE(at, std::string::npos);
        // "<WORKSPACE" is 10 characters long, so the attribute lands right after the tag name; its
        // leading space separates the two.
        text.insert(at + 10, std::string(" PERSPECTIVE=\"") + layout + "\"");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when the frame opens it.
        std::ofstream(model.fn_str().data(), std::ios::binary) << text;
        MakeFrame();
        ASSERT_TRUE(frame->OpenFile(model));
        wxAuiManager& manager = frame->GetPaneManager();
        for (const char* pane : {"main_book", "workspace_settings", "file_settings", "message_pane", "tbFile"})
            EXPECT_TRUE(manager.GetPane(pane).IsShown()) << pane;
        EXPECT_TRUE(frame->GetMessageView()->GetValue().Contains("The pane layout of " + model + " is not used"))
            << frame->GetMessageView()->GetValue();
        // Answers for the questions the close may ask; declining them lets the next round start
        // without a simulation.
        prompter.boxAnswers = {wxNO, wxNO};
        ASSERT_TRUE(frame->CloseSimulation());
        DestroyFrame();
    }
}

// A settings file past the bound that could not be set aside is neither parsed nor
// written over: the settings start from their defaults and the file stays as it was.
TEST(SettingsKeys, ASettingsFilePastTheBoundIsNeitherReadNorReplaced)
{
    const wxString folder = MakeTempFolder("dravix_settings_");
    ASSERT_FALSE(folder.empty());
    const wxString path = folder + "/Dravix.cfg";
    // The value alone is 2 << 20 = 2097152 characters. The version line is valid, so an empty
    // result below shows that the file was not parsed.
    const std::string text = "[App]\nversion=0.81\n[View]\ncurrent_perspective=" + std::string(2u << 20, 'x') + "\n";
    std::ofstream(path.fn_str().data(), std::ios::binary) << text;
    {
        // The block matters: a write held back until the object is destroyed would reach the file
        // at its end, before the size is checked.
        dvSettingsFile settings(path);
        EXPECT_TRUE(settings.Read("App/version", wxString()).empty());
        settings.Write("App/version", "changed");
    }
    // Size is enough to show a rewrite: "changed" is three characters longer than "0.81", and
    // binary mode keeps the bytes on disk equal to the string's length.
    EXPECT_EQ(wxFileName::GetSize(path), wxULongLong(text.size()));
    wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
}
