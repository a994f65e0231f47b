/*
 * Turns the tab arrangement of the notebook into one text and back. Saving walks the tab controls
 * in pane order, writes each pane's name with the keys of its pages, and appends the pane
 * manager's perspective. Loading matches the keys to the open pages, moves pages between tab
 * controls until each control holds its list, and then docks the panes by the perspective. Pane
 * names tie the two halves together: a perspective finds its panes by name, so the saved names
 * must be given before it is loaded.
 */
#include "dvMainNotebook.h"

#include "platform/file_limits.h"

#include <wx/arrstr.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

const char* const kLayoutTag = "dvbook1|";
const char* const kPaneLayoutTag = "layout2|";

struct Area
{
    wxString name;
    std::vector<wxString> keys;
    wxString active;
};

// A pane name or key may not hold the separators of the text.
bool PlainToken(const wxString& s)
{
    return !s.empty() && s.find_first_of("|;=,*") == wxString::npos;
}

// Reads "a=k1,*k2;b=k3;" as area a with keys k1 and k2, k2 active, and area b with k3 and no
// active key. The empty part after the last ';' is skipped. One malformed part fails the whole
// text, with the areas read before it left in the output.
bool ParseAreas(const wxString& text, std::vector<Area>* areas)
{
    for (const wxString& part : wxSplit(text, ';', '\0'))
    {
        if (part.empty())
            continue;
        Area area;
        area.name = part.BeforeFirst('=');
        if (!PlainToken(area.name) || part.find('=') == wxString::npos)
            return false;
        for (wxString key : wxSplit(part.AfterFirst('='), ',', '\0'))
        {
            const bool active = key.StartsWith("*");
            if (active)
                key.Remove(0, 1);
            // Checked after the star is taken off, because PlainToken refuses '*'; a key with two
            // stars therefore fails.
            if (!PlainToken(key))
                return false;
            if (active)
                area.active = key;
            area.keys.push_back(key);
        }
        areas->push_back(area);
    }
    return !areas->empty();
}

} // namespace

std::vector<wxAuiTabCtrl*> dvMainNotebook::TabCtrls()
{
    // In the pane manager's order, which the layout text keeps.
    std::map<wxWindow*, wxAuiTabCtrl*> byFrame;
    // The pane manager knows the tab frames, not the tab controls, so the map leads from a pane's
    // window to its control.
    for (wxWindow* child : GetChildren())
        if (auto* ctrl = dynamic_cast<wxAuiTabCtrl*>(child))
            byFrame[GetTabFrameFromTabCtrl(ctrl)] = ctrl;
    std::vector<wxAuiTabCtrl*> ctrls;
    wxAuiPaneInfoArray& panes = m_mgr.GetAllPanes();
    for (size_t i = 0; i < panes.size(); ++i)
    {
        auto it = byFrame.find(panes[i].window);
        if (it != byFrame.end() && it->second->GetPageCount() > 0)
            ctrls.push_back(it->second);
    }
    return ctrls;
}

std::vector<std::vector<wxWindow*>> dvMainNotebook::GetTabAreas()
{
    std::vector<std::vector<wxWindow*>> areas;
    for (wxAuiTabCtrl* ctrl : TabCtrls())
    {
        std::vector<wxWindow*> pages;
        for (size_t i = 0; i < ctrl->GetPageCount(); ++i)
            pages.push_back(ctrl->GetPage(i).window);
        areas.push_back(pages);
    }
    return areas;
}

wxRect dvMainNotebook::GetTabAreaRect(wxWindow* page)
{
    wxAuiTabCtrl* ctrl = nullptr;
    int index = 0;
    if (!page || !FindTab(page, &ctrl, &index))
        return wxRect();
    const wxAuiPaneInfo& pane = m_mgr.GetPane(GetTabFrameFromTabCtrl(ctrl));
    return pane.IsOk() ? pane.rect : wxRect();
}

wxString dvMainNotebook::SaveLayout(const PageKey& key)
{
    wxString areas;
    for (wxAuiTabCtrl* ctrl : TabCtrls())
    {
        const wxAuiPaneInfo& pane = m_mgr.GetPane(GetTabFrameFromTabCtrl(ctrl));
        if (!pane.IsOk() || !PlainToken(pane.name))
            continue;
        wxString keys;
        const int active = ctrl->GetActivePage();
        for (size_t i = 0; i < ctrl->GetPageCount(); ++i)
        {
            const wxString k = key(ctrl->GetPage(i).window);
            if (!PlainToken(k))
                continue;
            if (!keys.empty())
                keys += ",";
            // With page keys "a", "" and "c" and the third page active, this builds "a,*c". The
            // index compared is the tab's, so skipped pages do not shift the mark.
            if (static_cast<int>(i) == active)
                keys += "*";
            keys += k;
        }
        if (!keys.empty())
            areas += pane.name + "=" + keys + ";";
    }
    if (areas.empty())
        return wxString();
    // The first '|' after the tag ends the area list, since no name or key can hold one. The
    // perspective has many of its own, which is why LoadLayout splits at the first only.
    return kLayoutTag + areas + "|" + m_mgr.SavePerspective();
}

bool dvMainNotebook::LoadLayout(const wxString& text, const PageKey& key)
{
    if (text.length() > file_limits::kLayoutBytes || !text.StartsWith(kLayoutTag))
        return false;
    const wxString rest = text.Mid(wxStrlen(kLayoutTag));
    const wxString paneLayout = rest.AfterFirst('|');
    std::vector<Area> areas;
    if (!paneLayout.StartsWith(kPaneLayoutTag) || !ParseAreas(rest.BeforeFirst('|'), &areas))
        return false;

    // When two pages give the same key, the first keeps it; the second counts as a page the text
    // does not name.
    std::map<wxString, wxWindow*> pages;
    for (size_t i = 0; i < GetPageCount(); ++i)
    {
        const wxString k = key(GetPage(i));
        if (PlainToken(k) && pages.count(k) == 0)
            pages[k] = GetPage(i);
    }

    // Each page in one area at most, the first that names it.
    std::set<wxWindow*> placed;
    std::vector<std::vector<wxWindow*>> areaPages;
    std::vector<wxString> names;
    std::vector<wxWindow*> actives;
    std::set<wxString> usedNames;
    for (const Area& area : areas)
    {
        std::vector<wxWindow*> list;
        for (const wxString& k : area.keys)
        {
            auto it = pages.find(k);
            // The insert succeeds once per page: "a=x,y;b=y,z" gives a the pages x and y, and b
            // only z.
            if (it != pages.end() && placed.insert(it->second).second)
                list.push_back(it->second);
        }
        if (list.empty() || !usedNames.insert(area.name).second)
            continue;
        auto active = pages.find(area.active);
        // Falls back to the area's first page when no key was starred, or when the starred page is
        // not open or went to an earlier area.
        actives.push_back(active != pages.end() &&
                                  std::find(list.begin(), list.end(), active->second) != list.end()
                              ? active->second
                              : list.front());
        areaPages.push_back(list);
        names.push_back(area.name);
    }
    if (areaPages.empty())
        return false;
    // Leftover pages follow the first area's saved ones, in notebook index order.
    for (size_t i = 0; i < GetPageCount(); ++i)
        if (placed.insert(GetPage(i)).second)
            areaPages.front().push_back(GetPage(i));

    std::vector<wxAuiTabCtrl*> ctrls;
    for (const std::vector<wxWindow*>& list : areaPages)
    {
        wxAuiTabCtrl* ctrl = nullptr;
        int index = 0;
        if (!FindTab(list.front(), &ctrl, &index))
            return false;
        // Say x, y and z share one control and the areas are {x,y} and {z}. In the first round z
        // is foreign, so x is split off and y follows it; in the second the old control holds z
        // alone and is reused.
        bool foreign = false;
        for (size_t i = 0; i < ctrl->GetPageCount(); ++i)
            foreign |= std::find(list.begin(), list.end(), ctrl->GetPage(i).window) == list.end();
        // An area of its own, unless its first page's area holds only its pages.
        if (foreign)
        {
            Split(static_cast<size_t>(GetPageIndex(list.front())), wxRIGHT);
            // Looked up again because the split moved the page into another control.
            if (!FindTab(list.front(), &ctrl, &index))
                return false;
        }
        for (size_t j = 1; j < list.size(); ++j)
        {
            wxAuiTabCtrl* source = nullptr;
            if (!FindTab(list[j], &source, &index) || source == ctrl)
                continue;
            // The page's entry is copied before RemovePage drops it. Its active flag is cleared so
            // that the target does not get a second active page.
            wxAuiNotebookPage info = source->GetPage(index);
            info.active = false;
            source->RemovePage(list[j]);
            // The source may have lost its active page, so its first remaining one is shown
            // instead. Emptied sources wait for RemoveEmptyTabFrames.
            if (source->GetPageCount() > 0)
            {
                source->SetActivePage(static_cast<size_t>(0));
                source->DoShowHide();
            }
            ctrl->AddPage(list[j], info);
        }
        // Filling positions from the front keeps those already set: each move shifts only later
        // tabs.
        for (size_t j = 0; j < list.size(); ++j)
            ctrl->MovePage(list[j], j);
        ctrls.push_back(ctrl);
    }
    RemoveEmptyTabFrames();

    // The panes take their saved names (through unique ones, so that no two panes
    // share a name on the way), then the saved perspective places them.
    for (size_t a = 0; a < ctrls.size(); ++a)
        m_mgr.GetPane(GetTabFrameFromTabCtrl(ctrls[a])).Name(wxString::Format("dvbook_area_%zu", a));
    for (size_t a = 0; a < ctrls.size(); ++a)
        m_mgr.GetPane(GetTabFrameFromTabCtrl(ctrls[a])).Name(names[a]);
    m_mgr.LoadPerspective(paneLayout, true);
    // Every area is shown, whatever the text says of its pane.
    for (wxAuiTabCtrl* ctrl : ctrls)
        m_mgr.GetPane(GetTabFrameFromTabCtrl(ctrl)).Show();
    // Show only sets a flag in the pane's info; the update applies it to the windows.
    m_mgr.Update();

    for (size_t a = 0; a < ctrls.size(); ++a)
    {
        // Each control has an active page of its own, so this is done per area. DoShowHide then
        // shows that page's window and hides the control's others.
        ctrls[a]->SetActivePage(actives[a]);
        ctrls[a]->DoShowHide();
        ctrls[a]->Refresh();
    }
    DoSizing();
    return true;
}
