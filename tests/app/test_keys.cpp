// Where a key goes in the real window, pressed through the display server: from
// each place the focus can be, each key does what the routing rule says, seen in
// the model (its solids, its clipboard, whether it is saved, full screen) and in
// the system clipboard.
#include "test_tree_support.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/propgrid/propgrid.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <dlfcn.h>

#include <map>

#include "GLCanvas/dvSimCanvas.h"
#include "utils/GraphWindow.h"
#include "utils/InstrumentWindow.h"
#include "utils/TextWindow.h"

namespace {

// Handles events until the condition holds or the bound passes: the display server
// delivers a synthesized key or click, and the focus, asynchronously. The bound only
// ends a wait that would fail anyway; no verdict depends on how long a step takes.
template <class Condition> bool PumpUntil(Condition done, int boundMs = 20000)
{
    const wxLongLong end = wxGetLocalTimeMillis() + boundMs;
    for (;;)
    {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        if (done())
            return true;
        if (wxGetLocalTimeMillis() > end)
            return false;
        wxMilliSleep(5);
    }
}

// A few rounds of the queued events and the idle handlers.
void Settle()
{
    for (int i = 0; i < 5; ++i)
    {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

// Counts the keys released in this program: a release follows the press and what the
// press did, and no filter takes it (the window's key router takes presses).
struct KeysSeen : wxEventFilter
{
    int releases = 0;
    KeysSeen() { wxEvtHandler::AddFilter(this); }
    ~KeysSeen() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& e) override
    {
        if (e.GetEventType() == wxEVT_KEY_UP)
            ++releases;
        return Event_Skip;
    }
};

enum class Place
{
    Tree,
    View,
    GridLabel,
    GridEditor,
    Text,
    Messages,
    Instrument
};

enum class Key
{
    Copy,
    Paste,
    Delete,
    Down,
    Escape,
    F12,
    Save
};

// What a key did, by where it went.
enum class Effect
{
    Nothing,          // model, both clipboards and full screen unchanged
    ModelCopied,      // the solid is in the model's clipboard; the text clipboard unchanged
    ModelPasted,      // a second solid
    ModelDeleted,     // no solid left
    TextCopied,       // the text clipboard holds the control's text; the model's is empty
    RowPasted,        // the row holds the clipboard's number; no solid pasted
    EditorPasted,     // the open editor shows the clipboard's text; the model unchanged
    TextPasted,       // the text control shows the clipboard's text; the model unchanged
    TreeMoved,        // the tree's selection went to the next item; the grid's row stayed
    RowMoved,         // the grid's selected row went to the next; the tree's stayed
    FullScreenLeft,   // (Escape: entered by command first) full screen is off again
    FullScreenToggled,// on at the first press, off at the second
    Saved             // the model is no longer modified
};

} // namespace

// One instance per place of the focus (the table's row), so that the shares of the
// test program split the rows' full-screen round trips between them.
class KeyRoutingTest : public ModelCommandTest, public ::testing::WithParamInterface<int>
{
protected:
    wxPropertyGrid* grid = nullptr;
    CTextWindow* textWindow = nullptr;
    TGraphWindow* graphWindow = nullptr;
    wxUIActionSimulator user;
    KeysSeen seen;

    double PositionX() const
    {
        double p[3] = {}, v[3] = {}, w[3] = {};
        t_quaternion q;
        world->GetSolidManager()->GetSolid(0)->GetInitialState(p, &q, v, w);
        return p[0];
    }

    // One solid, selected, its page shown; a text window and a graph window open;
    // the model saved under a name, so that Save needs no question.
    void Build()
    {
        ASSERT_NE(OpenNew(), nullptr);
        AddSolid(CUBE);
        // The graph shows a virtual object: deleting the solid keeps it.
        AddGeometry(SPHERE);
        Select({world->GetGeometryManager()->GetGeometry(0)});
        Command(ID_MEASURE_POSITION);
        Command(ID_ADD_TEXT);
        frame->SetMessage("a line\n");
        frame->DrainMessages();
        wxAuiPaneInfoArray& panes = frame->GetPaneManager().GetAllPanes();
        for (size_t i = 0; i < panes.GetCount(); ++i)
        {
            TInstrumentWindow* w = AsInstrumentWindow(panes.Item(i).window);
            if (auto* t = dynamic_cast<CTextWindow*>(w))
                textWindow = t;
            if (auto* g = dynamic_cast<TGraphWindow*>(w))
                graphWindow = g;
        }
        ASSERT_NE(textWindow, nullptr);
        ASSERT_NE(graphWindow, nullptr);
        prompter.fileAnswers = {m_home + "/keys.drx"};
        Command(wxID_SAVEAS);
        ASSERT_FALSE(world->IsModified());
        grid = frame->GetObjectGrid();
        frame->SetSize(0, 0, 900, 800);
        MoveInstrumentsAside();
        frame->Raise();
        Settle();
    }

    // The main window on the left of the screen, the instrument windows beside it (the
    // pane manager may place them again), so that a click on the grid reaches it.
    void MoveInstrumentsAside()
    {
        int y = 0;
        for (TInstrumentWindow* w : {static_cast<TInstrumentWindow*>(textWindow), static_cast<TInstrumentWindow*>(graphWindow)})
        {
            wxTopLevelWindow* floating = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(w->AsWindow()));
            ASSERT_NE(floating, frame) << "instrument windows float";
            floating->SetSize(950, y, 300, 300);
            y += 350;
        }
        Settle();
    }

    // The same start for every cell: one solid, selected in the tree, its page shown
    // with no editor open; the model modified, both clipboards as the key needs them.
    void Reset(Key key)
    {
        if (frame->IsFullScreen())
            frame->LeaveFullScreen();
        if (grid->GetEditorTextCtrl())
            grid->CommitChangesFromEditor();
        while (Solids() > 1)
            world->DeleteSolid(world->GetSolidManager()->GetSolid(Solids() - 1), false);
        if (Solids() == 0)
            AddSolid(CUBE);
        frame->RebuildModelTree(true);
        ClickItem(FindItem(SolidLabel()));
        ProcessPendingEvents();
        Idle();
        frame->UpdatePropertyPanel();
        ProcessPendingEvents();
        grid->ClearSelection();
        ASSERT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_SOLID);
        ASSERT_EQ(SelectedLabels(), std::vector<wxString>{SolidLabel()});
        textWindow->GetTextCtrl()->SetValue("note");
        world->ClearClipboard();
        if (key == Key::Paste)
        {
            world->CopySelection();
            SetClipboardText("0.75");
        }
        else
            SetClipboardText("before");
        world->SetModified();
        MoveInstrumentsAside();
    }

    wxString SolidLabel() const
    {
        return wxString::Format("%s [1]", world->GetSolidManager()->GetSolid(0)->GetName());
    }

    wxPoint PxLabelOnScreen() const
    {
        wxPGProperty* px = grid->GetPropertyByName("PX");
        const wxRect row = grid->GetPropertyRect(px, px);
        int x0 = 0, y0 = 0;
        grid->CalcScrolledPosition(row.x, row.y, &x0, &y0);
        return grid->ClientToScreen(wxPoint(x0 + 20, y0 + row.height / 2));
    }

    // Puts the focus there as the user does; the control that has it.
    wxWindow* Focus(Place place)
    {
        switch (place)
        {
        case Place::Tree:
            frame->GetModelTree()->SetFocus();
            break;
        case Place::View:
            frame->GetCurrentCanvas()->SetFocus();
            break;
        case Place::GridLabel:
            // From the tree, as the user comes: a click on the row's label leaves the
            // row's editor unfocused.
            frame->GetModelTree()->SetFocus();
            PumpUntil([&] { return wxWindow::FindFocus() == frame->GetModelTree(); });
            user.MouseMove(PxLabelOnScreen());
            Settle();
            user.MouseClick();
            PumpUntil([&] { return wxWindow::FindFocus() == grid; });
            break;
        case Place::GridEditor:
            grid->SelectProperty("PX", true);
            grid->GetEditorTextCtrl()->SetFocus();
            grid->GetEditorTextCtrl()->SelectAll();
            break;
        case Place::Text:
            textWindow->GetTextCtrl()->SetFocus();
            textWindow->GetTextCtrl()->SelectAll();
            break;
        case Place::Messages:
            frame->GetMessageView()->SetFocus();
            frame->GetMessageView()->SelectAll();
            break;
        case Place::Instrument:
            graphWindow->SetFocus();
            break;
        }
        const std::map<Place, wxWindow*> wanted = {
            {Place::Tree, frame->GetModelTree()}, {Place::View, frame->GetCurrentCanvas()},
            {Place::GridLabel, grid}, {Place::GridEditor, grid->GetEditorTextCtrl()},
            {Place::Text, textWindow->GetTextCtrl()}, {Place::Messages, frame->GetMessageView()},
            {Place::Instrument, graphWindow}};
        PumpUntil([&] { return wxWindow::FindFocus() == wanted.at(place); });
        return wxWindow::FindFocus();
    }

    void Press(Key key)
    {
        const int before = seen.releases;
        switch (key)
        {
        case Key::Copy: user.Char('c', wxMOD_CONTROL); break;
        case Key::Paste: user.Char('v', wxMOD_CONTROL); break;
        case Key::Delete: user.Char(WXK_DELETE); break;
        case Key::Down: user.Char(WXK_DOWN); break;
        case Key::Escape: user.Char(WXK_ESCAPE); break;
        case Key::F12: user.Char(WXK_F12); break;
        case Key::Save: user.Char('s', wxMOD_CONTROL); break;
        }
        PumpUntil([&] { return seen.releases > before; });
        Settle();
    }
};

TEST_P(KeyRoutingTest, EachKeyActsWhereTheFocusIs)
{
    Build();
    if (HasFatalFailure())
        return;
    const char* const placeNames[] = {"model tree", "3D view", "grid label", "grid editor",
                                      "text control", "Message View", "instrument window"};
    const char* const keyNames[] = {"Ctrl+C", "Ctrl+V", "Delete", "Down", "Escape", "F12", "Ctrl+S"};
    using E = Effect;
    // Rows: the places; columns: the keys in the order of keyNames.
    const Effect table[7][7] = {
        /* tree       */ {E::ModelCopied, E::ModelPasted, E::ModelDeleted, E::TreeMoved, E::FullScreenLeft,
                          E::FullScreenToggled, E::Saved},
        /* 3D view    */ {E::ModelCopied, E::ModelPasted, E::ModelDeleted, E::Nothing, E::FullScreenLeft,
                          E::FullScreenToggled, E::Saved},
        /* grid label */ {E::TextCopied, E::RowPasted, E::Nothing, E::RowMoved, E::FullScreenLeft,
                          E::FullScreenToggled, E::Saved},
        /* editor     */ {E::TextCopied, E::EditorPasted, E::Nothing, E::Nothing, E::FullScreenLeft,
                          E::FullScreenToggled, E::Saved},
        /* text       */ {E::TextCopied, E::TextPasted, E::Nothing, E::Nothing, E::FullScreenLeft,
                          E::FullScreenToggled, E::Saved},
        /* messages   */ {E::TextCopied, E::Nothing, E::Nothing, E::Nothing, E::FullScreenLeft,
                          E::FullScreenToggled, E::Saved},
        /* instrument */ {E::Nothing, E::Nothing, E::Nothing, E::Nothing, E::FullScreenLeft,
                          E::FullScreenToggled, E::Saved},
    };
    const int p = GetParam();
    {
        for (int k = 0; k < 7; ++k)
        {
            const Place place = static_cast<Place>(p);
            const Key key = static_cast<Key>(k);
            const Effect effect = table[p][k];
            SCOPED_TRACE(std::string(keyNames[k]) + " in the " + placeNames[p]);
            Reset(key);
            if (HasFatalFailure())
                return;
            wxWindow* focused = Focus(place);
            ASSERT_NE(focused, nullptr) << "the display gave no focus";
            if (place == Place::GridLabel)
            {
                ASSERT_EQ(focused, grid) << "a click on a label focuses the grid";
                ASSERT_TRUE(grid->GetSelection() && grid->GetSelection()->GetName() == "PX");
            }
            const wxString selectedText = place == Place::Text       ? wxString("note")
                                          : place == Place::Messages ? frame->GetMessageView()->GetStringSelection()
                                          : place == Place::GridEditor ? grid->GetEditorTextCtrl()->GetValue()
                                          : place == Place::GridLabel ? grid->GetSelection()->GetValueAsString()
                                                                      : wxString();
            const wxString clipboardBefore = ClipboardText();
            const double xBefore = PositionX();
            const std::vector<wxString> treeBefore = SelectedLabels();
            if (effect == E::ModelDeleted && place == Place::Tree)
                prompter.boxAnswers = {wxYES};
            if (key == Key::Escape)
            {
                frame->EnterFullScreen();
                Settle();
                ASSERT_TRUE(frame->IsFullScreen());
            }

            Press(key);
            if (key == Key::F12)
            {
                EXPECT_TRUE(frame->IsFullScreen()) << "F12 entered full screen";
                Press(key);
            }
            prompter.boxAnswers.clear();

            const bool fullScreenKey = key == Key::Escape || key == Key::F12;
            if (fullScreenKey)
                EXPECT_FALSE(frame->IsFullScreen()) << "full screen left";
            else
                EXPECT_FALSE(frame->IsFullScreen());
            EXPECT_EQ(world->IsModified(), effect != E::Saved) << "saved";
            const int solids = effect == E::ModelPasted ? 2 : effect == E::ModelDeleted ? 0 : 1;
            EXPECT_EQ(Solids(), solids) << "solids";
            if (Solids() == 0)
                continue;
            EXPECT_EQ(world->HasClipboard(), effect == E::ModelCopied || key == Key::Paste) << "model clipboard";
            const wxString clipboard = ClipboardText();
            if (effect == E::TextCopied)
                EXPECT_EQ(clipboard, selectedText) << "text clipboard";
            else
                EXPECT_EQ(clipboard, clipboardBefore) << "text clipboard";
            if (effect == E::RowPasted)
                EXPECT_DOUBLE_EQ(PositionX(), 0.75);
            else
                EXPECT_DOUBLE_EQ(PositionX(), xBefore) << "the row's value";
            if (effect == E::EditorPasted)
                EXPECT_EQ(grid->GetEditorTextCtrl() ? grid->GetEditorTextCtrl()->GetValue() : wxString(), "0.75");
            if (place == Place::Text)
                EXPECT_EQ(textWindow->GetTextCtrl()->GetValue(),
                          effect == E::TextPasted ? "0.75" : key == Key::Delete ? "" : "note")
                    << "the text's own keys";
            if (key == Key::Down)
            {
                const bool treeMoved = SelectedLabels() != treeBefore;
                EXPECT_EQ(treeMoved, effect == E::TreeMoved) << "the tree's selection";
                if (place == Place::GridLabel)
                    EXPECT_TRUE(grid->GetSelection() && grid->GetSelection()->GetName() == "PY")
                        << "the grid's row moved";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FromEveryPlace, KeyRoutingTest, ::testing::Range(0, 7));

// A click soon after an earlier one on the same place reaches the grid as a double
// click with no press (the toolkit drops the press): it must focus the grid as a
// first click does, or Ctrl+C copies the solid. The display's double-click time is
// made long, so that the two clicks are one double click however slow the machine.
TEST_F(KeyRoutingTest, ASecondClickOnALabelFocusesTheGrid)
{
    using DisplayGetter = void* (*)();
    using ClickTimeSetter = void (*)(void*, unsigned);
    const auto display = reinterpret_cast<DisplayGetter>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
    const auto setClickTime =
        reinterpret_cast<ClickTimeSetter>(dlsym(RTLD_DEFAULT, "gdk_display_set_double_click_time"));
    ASSERT_TRUE(display && setClickTime && display());
    struct ClickTime
    {
        ClickTimeSetter set;
        void* display;
        ~ClickTime() { set(display, 400); } // the toolkit's default, which these tests run with
    } restore{setClickTime, display()};
    setClickTime(display(), 600000);

    Build();
    if (HasFatalFailure())
        return;
    Reset(Key::Copy);
    if (HasFatalFailure())
        return;
    user.MouseMove(PxLabelOnScreen());
    Settle();
    user.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == grid; })) << "a first click focuses the grid";
    frame->GetModelTree()->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == frame->GetModelTree(); }));
    user.MouseClick();
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == grid; })) << "the second click focuses the grid";
    ASSERT_TRUE(grid->GetSelection() && grid->GetSelection()->GetName() == "PX");
    const wxString value = grid->GetSelection()->GetValueAsString();
    Press(Key::Copy);
    EXPECT_FALSE(world->HasClipboard()) << "the model's clipboard";
    EXPECT_EQ(ClipboardText(), value) << "the row's value copied";
}
