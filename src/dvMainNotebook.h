// dvMainNotebook: the main window's central notebook, able to write and take back
// the layout of its tab areas (which pages each area holds, in which order, which
// one is active, and where the areas dock), so that a model reopens with its pages
// split and ordered as saved. The toolkit's notebook keeps its areas in its own
// pane manager but offers no way to save them; the text written here is that
// manager's perspective, preceded by the pages of each of its panes:
//   "dvbook1|<pane>=<key>,<key>,...;<pane>=...|layout2|..." (an active page's key
// carries a leading '*'). Pages are named by keys the caller gives.
#pragma once

#include <wx/aui/auibook.h>

#include <functional>
#include <vector>

class dvMainNotebook : public wxAuiNotebook
{
public:
    using wxAuiNotebook::wxAuiNotebook;

    // A page's key in the layout; empty: the page is not part of it.
    using PageKey = std::function<wxString(wxWindow*)>;

    // Empty when no page has a key.
    wxString SaveLayout(const PageKey& key);
    // Arranges the pages as the text says. Pages the text does not name join the
    // first area; areas whose pages are all missing are left out. False, with
    // nothing changed, for a text that is not such a layout or names no page.
    bool LoadLayout(const wxString& text, const PageKey& key);

    // The tab areas in the pane manager's order, each with its pages in tab order.
    std::vector<std::vector<wxWindow*>> GetTabAreas();
    // The rectangle of the area that shows the page, in notebook coordinates.
    wxRect GetTabAreaRect(wxWindow* page);

private:
    std::vector<wxAuiTabCtrl*> TabCtrls();
};
