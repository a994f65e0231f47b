// Main window: the command keys wherever the focus is. A tool bar button, the
// model tree or a floating bar that has the focus would otherwise keep a key from
// the menu's accelerators; the router sees every key before any window does and
// decides, by one rule (DravixFrame::CommandOfKey), whether the focused control or
// the window's command gets it.
#include "DravixFrame.h"
#include "GLCanvas/dvSimCanvas.h"
#include "utils/dvScriptEditor.h"

#include <memory>

#include <wx/aui/floatpane.h>
#include <wx/eventfilter.h>
#include <wx/menu.h>
#include <wx/propgrid/propgrid.h>
#include <wx/textentry.h>
#include <wx/treectrl.h>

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

int ModifiersOfAccel(int flags)
{
    int m = wxMOD_NONE;
    if (flags & wxACCEL_CTRL)
        m |= wxMOD_CONTROL;
    if (flags & wxACCEL_ALT)
        m |= wxMOD_ALT;
    if (flags & wxACCEL_SHIFT)
        m |= wxMOD_SHIFT;
    return m;
}

void AddMenuKeys(const wxMenu* menu, std::vector<DravixFrame::KeyCommand>& keys)
{
    for (const wxMenuItem* item : menu->GetMenuItems())
    {
        if (item->IsSubMenu())
            AddMenuKeys(item->GetSubMenu(), keys);
        else if (const std::unique_ptr<wxAcceleratorEntry> accel{item->GetAccel()})
            keys.push_back({ModifiersOfAccel(accel->GetFlags()), accel->GetKeyCode(), item->GetId()});
    }
}

// The editing keys of a text control: undo, redo, cut, copy, paste, select all, delete.
bool IsTextEditingKey(int modifiers, int code)
{
    if (modifiers == wxMOD_NONE || modifiers == wxMOD_SHIFT)
        return code == WXK_DELETE || code == WXK_BACK || code == WXK_INSERT;
    if (modifiers == (wxMOD_CONTROL | wxMOD_SHIFT))
        return code == 'Z';
    if (modifiers == wxMOD_CONTROL)
        return code == 'Z' || code == 'Y' || code == 'X' || code == 'C' || code == 'V' || code == 'A' ||
               code == WXK_INSERT;
    return false;
}

} // namespace

std::unique_ptr<wxEventFilter> MakeKeyRouter(DravixFrame* frame) { return std::make_unique<KeyRouter>(frame); }

wxAcceleratorEntry DravixFrame::FrameAccelerator() { return wxAcceleratorEntry(wxACCEL_NORMAL, WXK_ESCAPE, ID_EXIT_FULLSCREEN); }

void DravixFrame::AddRoutedKey(const wxMenuItem* item, const wxString& key)
{
    wxAcceleratorEntry accel;
    if (item && accel.FromString(key))
        m_routedMenuKeys.push_back({ModifiersOfAccel(accel.GetFlags()), accel.GetKeyCode(), item->GetId()});
}

void DravixFrame::BuildKeyCommands()
{
    m_keyCommands.clear();
    // The keys that the menu labels name (the toolkit binds them to their items too),
    // and those the menus give their items beside the labels.
    for (size_t i = 0; i < m_menuBar->GetMenuCount(); ++i)
        AddMenuKeys(m_menuBar->GetMenu(i), m_keyCommands);
    m_keyCommands.insert(m_keyCommands.end(), m_routedMenuKeys.begin(), m_routedMenuKeys.end());
    // The frame's own table, which holds while the menu bar is off in full screen.
    const wxAcceleratorEntry own = FrameAccelerator();
    m_keyCommands.push_back({ModifiersOfAccel(own.GetFlags()), own.GetKeyCode(), own.GetCommand()});
}

bool DravixFrame::OwnsKeyWindow(wxWindow* window) const
{
    wxWindow* top = wxGetTopLevelParent(window);
    if (top == this)
        return true;
    // The floating bars and panes of the window's pane manager; not its dialogs.
    return top && top->GetParent() == this && wxDynamicCast(top, wxAuiFloatingFrame);
}

bool DravixFrame::EditsText(const wxWindow* window)
{
    // Text fields, combo and spin fields, the script editor (a styled text control)
    // and the property grid's editors all are text entries.
    return dynamic_cast<const wxTextEntryBase*>(window) != nullptr;
}

bool DravixFrame::IsGridKey(int modifiers, int code)
{
    return modifiers == wxMOD_CONTROL && (code == 'C' || code == 'V');
}

bool DravixFrame::ControlOwnsKey(const wxWindow* focus, int modifiers, int code)
{
    // The script editor has a key map of its own (Ctrl+T transposes lines there).
    if (dynamic_cast<const TEdit*>(focus))
        return TEdit::IsOwnKey(modifiers, code);
    // Text fields, the Message View, the editors of the property and table grids.
    if (EditsText(focus))
        return IsTextEditingKey(modifiers, code);
    // A property grid with a row focused and no editor open.
    if (dynamic_cast<const wxPropertyGrid*>(focus))
        return IsGridKey(modifiers, code);
    // The model tree deletes its selected items itself, after asking.
    if (dynamic_cast<const wxTreeCtrl*>(focus))
        return modifiers == wxMOD_NONE && code == WXK_DELETE;
    return false;
}

bool DravixFrame::IsModelEditCommand(int command)
{
    return command == wxID_COPY || command == wxID_PASTE || command == wxID_CUT || command == wxID_DELETE;
}

bool DravixFrame::IsModelView(const wxWindow* focus) const
{
    return focus && (focus == m_tree || dynamic_cast<const CSimCanvas*>(focus));
}

const DravixFrame::KeyCommand* DravixFrame::FindKeyCommand(int modifiers, int code) const
{
    for (const KeyCommand& k : m_keyCommands)
        if (k.modifiers == modifiers && k.code == code)
            return &k;
    return nullptr;
}

// The one rule of the keys, in this order:
// 1. Leaving full screen (Escape, F12) and Save are the window's from every focus:
//    a key the user cannot see the target of must still get out or keep the work.
// 2. Otherwise the focused control keeps the keys it has its own use for: a text
//    entry its editing keys, the script editor its key map, a grid row its copy and
//    paste (its arrows and every other key are no command and stay with it anyway),
//    the model tree its Delete.
// 3. The model's Copy, Paste, Cut and Delete act only from the model tree or a 3D
//    view; from any other control they stay with it (a grid, an instrument window,
//    the Message View).
// 4. Every other command key is the window's.
// A command runs only while its update rule enables it, as from the menu.
int DravixFrame::CommandOfKey(const wxKeyEvent& key, wxWindow* focus) const
{
    const int code = key.GetKeyCode();
    const int modifiers = key.GetModifiers();
    const KeyCommand* k = FindKeyCommand(modifiers, code);
    if (!k)
        return -1;
    const int command = k->command;
    const bool leavesFullScreen = m_fullScreen && (command == ID_EXIT_FULLSCREEN || command == ID_FULLSCREEN);
    const bool everywhere = leavesFullScreen || command == wxID_SAVE;
    if (!everywhere)
    {
        if (ControlOwnsKey(focus, modifiers, code))
            return -1;
        if (IsModelEditCommand(command) && !IsModelView(focus))
            return -1;
        // Escape leaves full screen; elsewhere it stays the focused control's.
        if (command == ID_EXIT_FULLSCREEN)
            return -1;
    }
    return const_cast<DravixFrame*>(this)->EvaluateCommand(command).enabled ? command : -1;
}

void DravixFrame::KeepFocusShown(wxWindow* preferred)
{
    wxWindow* focus = wxWindow::FindFocus();
    if (focus && focus->IsShownOnScreen() && wxGetTopLevelParent(focus) == this)
        return;
    // A hidden control keeps no key: the toolkit then gives keys to no window of ours.
    wxWindow* target = preferred && preferred->IsShownOnScreen() ? preferred : nullptr;
    if (!target)
        target = GetCurrentCanvas();
    if (!target && m_mainBook && m_mainBook->GetCurrentPage())
        target = m_mainBook->GetCurrentPage();
    if (target && target->IsShownOnScreen())
        target->SetFocus();
    else
        SetFocus();
}
