// The settings file "Dravix.cfg": start values, read defaults, what a close writes,
// the stored pane layout and the window placement.
#include <vector>
#include "test_frame_fixture.h"

#include <wx/fileconf.h>
#include <wx/sstream.h>
#include <wx/ffile.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <memory>

namespace {

std::unique_ptr<wxFileConfig> ReadConfig(const wxString& path)
{
    return std::make_unique<wxFileConfig>("Dravix", "Halvory", path, wxEmptyString,
                                          wxCONFIG_USE_LOCAL_FILE);
}

void WriteText(const wxString& path, const wxString& text)
{
    wxFFile file(path, "w");
    file.Write(text);
}

} // namespace

TEST(SettingsKeys, ReadDefaultsDifferFromStartValuesForSevenKeys)
{
    wxStringInputStream empty("[App]\nversion=0.81\n");
    wxFileConfig config(empty);
    dvAppSettings s;
    EXPECT_EQ(s.defaultSimulationRate, 1000);
    EXPECT_EQ(s.copyDx, 0.1);
    EXPECT_EQ(s.visAngVelocityDiv, 100);
    EXPECT_TRUE(s.useFastClock);
    EXPECT_TRUE(s.tryRtSimulation);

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
    s.fullScreenDisplay = 3;
    s.vrpnAnalog = "Dev@host";
    s.newPz = -1.5;
    wxFileConfig config(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, 0);
    WriteAppKeys(config, s);
    EXPECT_EQ(config.Read("App/version", wxString()), "0.81");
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

// The consent for a model file is kept under its absolute path, whatever characters
// the path holds; a stored value other than 0 or 1 counts as never asked.
TEST(SettingsKeys, ModelConsentIsKeptPerFile)
{
    wxFileConfig config(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, 0);
    const wxString odd = "/tmp/a b/=x;#[y]/model.drx";
    EXPECT_EQ(ReadModelConsent(config, odd), -1);
    WriteModelConsent(config, odd, true);
    WriteModelConsent(config, "/tmp/other.drx", false);
    EXPECT_EQ(ReadModelConsent(config, odd), 1);
    EXPECT_EQ(ReadModelConsent(config, "/tmp/a b/=x;#[y]/./model.drx"), 1) << "the same file";
    EXPECT_EQ(ReadModelConsent(config, "/tmp/other.drx"), 0);
    EXPECT_EQ(ReadModelConsent(config, "/tmp/third.drx"), -1);
    wxString key;
    long index = 0;
    config.SetPath("/ModelConsent");
    std::vector<wxString> keys;
    for (bool more = config.GetFirstEntry(key, index); more; more = config.GetNextEntry(key, index))
        keys.push_back(key);
    EXPECT_EQ(keys.size(), 2u);
    for (const wxString& k : keys)
        config.Write(k, 7L);
    config.SetPath("/");
    EXPECT_EQ(ReadModelConsent(config, odd), -1);
}

TEST(SettingsKeys, StoredLayoutComesBackUnchanged)
{
    const wxString layout = "layout2|name=tbFile;caption=a:b;state=1|";
    EXPECT_EQ(DecodeStoredLayout(layout), layout);
    // Older files wrote every '=' as ':'.
    EXPECT_EQ(DecodeStoredLayout("layout2|name:tbFile;state:1|"), "layout2|name=tbFile;state=1|");
}

TEST_F(FrameTest, QuitWithoutSimulationWritesTheStartValues)
{
    MakeFrame();
    const wxString path = UserFolder() + "/Dravix.cfg";
    EXPECT_FALSE(wxFileName::FileExists(path));
    Command(wxID_EXIT);
    DestroyFrame();
    ASSERT_TRUE(wxFileName::FileExists(path));

    auto config = ReadConfig(path);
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
    wxFileName::Mkdir(UserFolder(), 0755);
    for (int i = 0; i < 3; ++i)
        WriteText(wxString::Format("%s/m%d.drx", m_home, i), "x");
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
    EXPECT_EQ(frame->GetRecentFiles()[2], m_home + "/m2.drx");
    EXPECT_EQ(frame->GetRecentFilesMenu()->GetMenuItemCount(), 3u);
    EXPECT_EQ(GetAppSettings().timerIntervalMs, 20);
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
    const wxString layout = frame->GetPaneManager().SavePerspective();
    frame->SaveSettings();
    auto config = ReadConfig(UserFolder() + "/Dravix.cfg");
    EXPECT_EQ(config->Read("View/current_perspective", wxString()), layout);
}
