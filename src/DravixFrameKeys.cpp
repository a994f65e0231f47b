// Main window: the command keys (run, edit, full screen) wherever the focus is.
// A tool bar button, the model tree or a floating bar that has the focus would
// otherwise keep the key from the menu's accelerators; the router sees every
// key before any window does and sends the command to the main window.
#include "DravixFrame.h"

#include <wx/aui/floatpane.h>
#include <wx/eventfilter.h>
#include <wx/textentry.h>

namespace {

class KeyRouter : public wxEventFilter
{
public:
    explicit KeyRouter(DravixFrame* frame) : m_frame(frame) { wxEvtHandler::AddFilter(this); }
    ~KeyRouter() override { wxEvtHandler::RemoveFilter(this); }
    KeyRouter(const KeyRouter&) = delete;
    KeyRouter& operator=(const KeyRouter&) = delete;

    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() != wxEVT_CHAR_HOOK)
            return Event_Skip;
        wxWindow* focus = wxDynamicCast(event.GetEventObject(), wxWindow);
        if (!focus || !m_frame->OwnsKeyWindow(focus))
            return Event_Skip;
        const int id = m_frame->CommandOfKey(static_cast<wxKeyEvent&>(event), focus);
        if (id < 0)
            return Event_Skip;
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetEventObject(m_frame);
        m_frame->GetEventHandler()->ProcessEvent(command);
        return Event_Processed;
    }

private:
    DravixFrame* m_frame;
};

} // namespace

std::unique_ptr<wxEventFilter> MakeKeyRouter(DravixFrame* frame) { return std::make_unique<KeyRouter>(frame); }

bool DravixFrame::OwnsKeyWindow(wxWindow* window) const
{
    wxWindow* top = wxGetTopLevelParent(window);
    if (top == this)
        return true;
    // The floating bars and panes of the window's pane manager; not its dialogs.
    return top && top->GetParent() == this && wxDynamicCast(top, wxAuiFloatingFrame);
}

int DravixFrame::CommandOfKey(const wxKeyEvent& key, wxWindow* focus) const
{
    const int code = key.GetKeyCode();
    const int modifiers = key.GetModifiers();
    if (modifiers == wxMOD_NONE)
    {
        switch (code)
        {
        case WXK_F9: return ID_START_STOP;
        case WXK_F12: return ID_FULLSCREEN;
        case WXK_ESCAPE: return IsFullScreen() ? ID_EXIT_FULLSCREEN : -1;
        default: return -1;
        }
    }
    if (modifiers != wxMOD_CONTROL)
        return -1;
    if (code == 'T')
        return ID_GOTO_TIME;
    // In a text field the keys edit its text.
    if (dynamic_cast<wxTextEntry*>(focus))
        return -1;
    switch (code)
    {
    case 'C': return wxID_COPY;
    case 'V': return wxID_PASTE;
    case 'X': return wxID_CUT;
    case 'Z': return wxID_UNDO;
    default: return -1;
    }
}
