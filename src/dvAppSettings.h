// dvAppSettings: the "App" keys of the settings file "Dravix.cfg" with their start
// values (held until the file is read) and their read defaults (taken when the file
// exists but lacks a key). One program-wide record, written by the main window on
// the GUI thread (settings load, application and simulation pages) and read by the
// world, the views and the live inputs. `App/save_solid_trajectory` lives in
// dvAppGlobals and is read and written here with the others.
#pragma once

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class wxConfigBase;

// The version text of the program, of its settings file and of its model files.
extern const char* const kDravixVersion;

struct dvAppSettings
{
    // Kept by the main window.
    int timerIntervalMs = 40;
    bool useFastClock = true;
    bool tryRtSimulation = true;
    int workerPriority = 2;
    int defaultEngine = 0;
    bool useDarkTheme = false;
    bool fullscreenShowToolBar = false;
    int fullScreenDisplay = -1;

    // Program-wide.
    double defaultSimulationRate = 1000;
    bool useExtendedPaste = true;
    bool displayStat = false;
    bool useObjectToolTip = false;
    double defaultIkError = 0.0001;
    int defaultIkIter = 50;
    int autosaveMs = 300000;
    bool createGroundAuto = false;
    int stepCount = 1;
    double newPx = 0, newPy = 0, newPz = 0;
    double newDx = 0.1, newDy = 0.1, newDz = 0.1;
    double copyDx = 0.1, copyDy = 0.1, copyDz = 0.1;
    // Duplicates get a random colour ("copyRandomColor"; not stored).
    bool copyRandomColor = true;
    double visLinVelocityDiv = 10;
    double visAngVelocityDiv = 100;
    double visForceDiv = 100;
    double visTorqueDiv = 100;
    bool hideChildWindows = false;
    wxString oscAddress = "127.0.0.1";
    int oscBroadcastPort = 32000;
    int oscListeningPort = 12000;
    int oscTimeOut = 10;
    // The port the OSC peer sends from: -1 its broadcast port, 0 any port.
    int oscPeerPort = -1;
    double oscDivider = 1.0;
    wxString oscClientData = "/position";
    wxString oscClientDevice = "/device";
    wxString oscServerName = "/server";
    wxString oscClientAnalogData = "/analog";
    wxString vrpnTracker = "Tracker0@localhost";
    double vrpnDivider = 1;
    wxString vrpnAnalog = "Analog0@localhost";
};

// The program-wide record.
dvAppSettings& GetAppSettings();

// Reads every "App" key in table order into `s`; keys with a read default take it
// when missing, the others keep their value. `displayCount` pulls a full-screen
// display index that does not exist back to -1.
void ReadAppKeys(wxConfigBase& config, dvAppSettings& s, int displayCount);
// Writes `App/version` and every "App" key in table order.
void WriteAppKeys(wxConfigBase& config, const dvAppSettings& s);

// Entries of the recent-file list ("/History/Count", "/History/File%d"), in file
// order: at most kHistoryMax, empty paths left out.
constexpr int kHistoryMax = 9;
wxArrayString ReadHistoryFiles(wxConfigBase& config);

// The stored pane layout (`View/current_perspective`, decoded), or `current` when
// none is stored or the text is beyond any layout's length.
wxString ReadStoredLayout(wxConfigBase& config, const wxString& current);

// `View/current_perspective` holds the pane layout text unchanged. Older files wrote
// every '=' as ':', which lost the layout's own ':'; a stored text without any '='
// is such a file and is read back the old way.
wxString DecodeStoredLayout(const wxString& stored);

// Whether a pane layout text may be given to the pane manager: it names every pane of
// `mainPanes` and shows each, and every size, layer and row it sets fits a screen of
// `screen` pixels (a layout from another machine, an old version or a hostile model
// could otherwise hide the window's panes or lay them out off screen). False with the
// reason.
bool LayoutKeepsMainPanes(const wxString& layout, const wxArrayString& mainPanes, const wxSize& screen,
                          wxString* why);

// The settings file is parsed whole by the toolkit: one larger than
// file_limits::kSettingsBytes is renamed aside (to "<path>.too-large") unread, so that
// the program starts with its defaults. False, with the message, when it was set aside.
bool SetAsideOversizedSettings(const wxString& path, wxString* message);

// The user's answer for one model file to what it asks beyond showing and
// simulating the model (run its script, contact a host it names), kept under
// "/ModelConsent" keyed by the file's resolved path, as "<answer>:<digest>" of what
// was asked (dynamic_world::GetConsentDigest): 1 agreed, 0 refused, -1 never asked
// for this digest (another digest, or a stored value that is neither, such as the
// bare answer of older versions).
int ReadModelConsent(wxConfigBase& config, const wxString& modelPath, const wxString& digest);
void WriteModelConsent(wxConfigBase& config, const wxString& modelPath, const wxString& digest, bool agreed);
