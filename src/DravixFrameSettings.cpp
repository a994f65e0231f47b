// Main window: the settings file "Dravix.cfg" and the window placement.
#include "DravixFrame.h"

#include "dvAppSettings.h"
#include "dvSettingsFile.h"

#include <wx/display.h>
#include <wx/filename.h>
#include <wx/fileconf.h>

#include <algorithm>
#include <memory>
#include <set>

namespace {

constexpr long kMinimumPlacedSize = 100;

// The pane names a layout text of the pane manager holds ("name=...;" per pane).
std::set<wxString> LayoutPaneNames(const wxString& layout)
{
    std::set<wxString> names;
    const wxArrayString parts = wxSplit(layout, '|', '\\');
    for (size_t i = 1; i < parts.size(); ++i)
    {
        const wxString& part = parts[i];
        if (!part.StartsWith("name="))
            continue;
        names.insert(part.Mid(5).BeforeFirst(';'));
    }
    return names;
}

// The settings file in the main window's group ("/MainFrame") while it lives; the
// group it was in is restored before the file closes.
class MainFrameGroup
{
public:
    explicit MainFrameGroup(wxConfigBase* config) : m_config(config)
    {
        if (!m_config)
            return;
        m_group = m_config->GetPath();
        m_config->SetPath("/MainFrame");
    }
    ~MainFrameGroup()
    {
        if (m_config)
            m_config->SetPath(m_group);
    }
    MainFrameGroup(const MainFrameGroup&) = delete;
    MainFrameGroup& operator=(const MainFrameGroup&) = delete;

    wxConfigBase* operator->() const { return m_config.get(); }
    explicit operator bool() const { return m_config != nullptr; }

private:
    std::unique_ptr<wxConfigBase> m_config;
    wxString m_group;
};

} // namespace

bool DravixFrame::LayoutFitsPanes(const wxString& layout) const
{
    if (!layout.StartsWith("layout2|"))
        return false;
    const std::set<wxString> stored = LayoutPaneNames(layout);
    const wxAuiPaneInfoArray& panes = const_cast<wxAuiManager&>(m_manager).GetAllPanes();
    size_t named = 0;
    for (size_t i = 0; i < panes.size(); ++i)
    {
        const wxString& name = panes[i].name;
        // The navigation bars only show in full screen; a layout need not name them.
        if (name == "tbNavigation" || name == "tbNavigationFull")
            continue;
        if (stored.count(name) == 0)
            return false;
        ++named;
    }
    return named > 0;
}

bool DravixFrame::LayoutUsable(const wxString& layout, const wxString& source)
{
    wxArrayString mainPanes;
    // The panes no command of the window hides: a layout hiding them is not the user's.
    // (The side panes have close buttons; a layout keeps the user's choice for them.)
    for (const char* name : {"main_book", "tbFile", "tbEdit", "tbSimulation", "tbObject"})
        if (m_manager.GetPane(name).IsOk())
            mainPanes.Add(name);
    wxSize screen(0, 0);
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
    {
        const wxRect r = wxDisplay(i).GetGeometry();
        screen.x = std::max(screen.x, r.GetRight() + 1);
        screen.y = std::max(screen.y, r.GetBottom() + 1);
    }
    wxString why;
    if (!LayoutFitsPanes(layout))
        why = layout.StartsWith("layout2|") ? _("it does not name every pane of this window") : _("it is not a pane layout");
    else if (LayoutKeepsMainPanes(layout, mainPanes, screen, &why))
        return true;
    SetMessage(wxString::Format(_("The pane layout of %s is not used (%s): the default layout is used"), source, why));
    return false;
}

wxString DravixFrame::GetSettingsFilePath() const
{
    if (m_userFolder.empty())
        return wxString();
    return m_userFolder + wxFILE_SEP_PATH + "Dravix" + ".cfg";
}

wxConfigBase* DravixFrame::OpenSettingsFile(bool forWriting) const
{
    const wxString path = GetSettingsFilePath();
    if (path.empty())
        return nullptr;
    if (!forWriting && !wxFileName::FileExists(path))
        return nullptr;
    // The whole file is read before it answers, also to write it.
    wxString aside;
    if (!SetAsideOversizedSettings(path, &aside))
    {
        const_cast<DravixFrame*>(this)->SetMessage(aside);
        if (wxFileName::FileExists(path))
            return nullptr;
    }
    return new dvSettingsFile(path);
}

void DravixFrame::LoadSettings()
{
    std::unique_ptr<wxConfigBase> config(OpenSettingsFile(false));
    if (!config)
        return;

    m_recentFiles.clear();
    for (const wxString& path : ReadHistoryFiles(*config))
        AddToRecentFiles(path);
    RebuildRecentFilesMenu();

    m_storedLayout.clear();
    if (config->Read("App/version", wxString()) == kDravixVersion)
    {
        const wxString current = m_manager.SavePerspective();
        m_storedLayout = ReadStoredLayout(*config, current);
        if (m_storedLayout == current || !LayoutUsable(m_storedLayout, GetSettingsFilePath()))
            m_storedLayout.clear();
        else
        {
            m_manager.LoadPerspective(m_storedLayout, true);
            m_manager.Update();
        }
    }

    ReadAppKeys(*config, GetAppSettings(), static_cast<int>(wxDisplay::GetCount()));
}

void DravixFrame::SaveSettings()
{
    std::unique_ptr<wxConfigBase> config(OpenSettingsFile(true));
    if (!config)
        return;
    const int n = std::min<int>(static_cast<int>(m_recentFiles.size()), kRecentFileMax);
    config->Write("/History/Count", n);
    for (int i = 0; i < n; ++i)
        config->Write(wxString::Format("/History/File%d", i), m_recentFiles[i]);
    // Stored as the pane manager writes it: a layout's own ':' must come back as ':'.
    // In full-screen mode the layout to keep is the one full screen will give back.
    config->Write("View/current_perspective",
                  m_fullScreen ? m_fullScreenLayout : m_manager.SavePerspective());
    WriteAppKeys(*config, GetAppSettings());
}

void DravixFrame::RestoreWindowPlacement()
{
    const MainFrameGroup config(OpenSettingsFile(false));
    if (!config)
        return;
    long x = 50, y = 50, w = 600, h = 600, maximized = 1;
    config->Read("x", &x, 50);
    config->Read("y", &y, 50);
    config->Read("w", &w, 600);
    config->Read("h", &h, 600);
    config->Read("IsMaximized", &maximized, 1);

    long totalWidth = 0, maxHeight = 0;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
    {
        const wxRect r = wxDisplay(i).GetGeometry();
        totalWidth += r.width;
        maxHeight = std::max<long>(maxHeight, r.height);
    }
    if (x > totalWidth || x < -totalWidth)
        x = 50;
    if (y > maxHeight || y < -maxHeight)
        y = 50;
    if (w > totalWidth)
        w = totalWidth - 100;
    if (h > maxHeight)
        h = maxHeight - 100;
    // A size below the window's minimum is no placement the window ever had.
    if (w < kMinimumPlacedSize)
        w = 600;
    if (h < kMinimumPlacedSize)
        h = 600;
    Move(static_cast<int>(x), static_cast<int>(y));
    SetSize(static_cast<int>(w), static_cast<int>(h));
    if (maximized == 1)
        Maximize(true);
}

void DravixFrame::SaveWindowPlacement()
{
    const MainFrameGroup config(OpenSettingsFile(true));
    if (!config)
        return;
    config->Write("display_count", static_cast<int>(wxDisplay::GetCount()));
    config->Write("display_id", wxDisplay::GetFromWindow(this));
    if (!IsIconized())
    {
        const wxPoint p = GetPosition();
        const wxSize s = GetSize();
        config->Write("x", p.x);
        config->Write("y", p.y);
        config->Write("w", s.x);
        config->Write("h", s.y);
        config->Write("IsMaximized", IsMaximized() ? 1 : 0);
    }
}
