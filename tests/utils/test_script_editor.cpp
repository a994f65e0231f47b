// The script editor under a display: what TEdit adds to the styled-text control
// (completion lists, indentation, brace completion, error marks, folding, file
// loading and saving) and the marks the script host puts into it.
#include "../gui_fixture.h"
#include "script_fixture.h"

#include <thread>

#include <wx/frame.h>

#include "utils/dvScriptEditor.h"

namespace
{
// Each test gets a new frame holding one TEdit and drives it through direct calls and hand-made
// events. ProcessEvent runs the handlers before it returns, so a test can check their effect on
// the next line.
class EditorTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it must be asked about
        // here. Both pointers then stay null, which TearDown allows for.
        if (IsSkipped())
            return;
        window = new wxFrame(nullptr, wxID_ANY, "editor");
        // The frame is the parent and deletes the editor with itself, which is why TearDown
        // destroys only the frame.
        editor = new TEdit(window, wxID_ANY, false);
        window->Show();
    }
    void TearDown() override
    {
        if (window)
            window->Destroy();
        ProcessPendingEvents();
    }
    // Types one character as the user would: it is inserted, then the control tells.
    void Type(char c)
    {
        // AddText puts the character at the caret and moves the caret past it, but text added by
        // code raises no character-added event. Without the event sent below, indentation, brace
        // completion and completion lists would not react.
        editor->AddText(wxString(c));
        wxStyledTextEvent event(wxEVT_STC_CHARADDED, editor->GetId());
        event.SetKey(c);
        event.SetEventObject(editor);
        editor->GetEventHandler()->ProcessEvent(event);
    }
    // Goes byte by byte, so the text must be ASCII: a UTF-8 sequence would be split into separate
    // characters.
    void TypeText(const std::string& text)
    {
        for (char c : text)
            Type(c);
    }

    wxFrame* window = nullptr;
    TEdit* editor = nullptr;
};
} // namespace

TEST_F(EditorTest, SimListMarksEachFunctionByWhatItWorksOn)
{
    wxArrayString names;
    for (const char* n : {"get_solid_position", "get_view_count", "get_time", "solid_view", "get_input"})
        names.Add(n);
    editor->SetScriptFunctions(names);
    // The number after each question mark selects the icon of the entry. The solid_view entry
    // matches two kinds and gets 1, not 5, so solid wins over view. The names keep the order in
    // which they were given.
    EXPECT_EQ(editor->GetSimList(), "get_solid_position?1 get_view_count?5 get_time?0 solid_view?1 get_input?4");
}

TEST_F(EditorTest, CompletionListFollowsOnlySimAndMath)
{
    TypeText("Sim.");
    EXPECT_FALSE(editor->AutoCompActive()) << "no list before the first check";

    wxArrayString names;
    names.Add("get_time");
    editor->SetScriptFunctions(names);
    const struct
    {
        const char* typed;
        bool shown;
    } cases[] = {{"Sim.", true}, {"Math.", true}, {"x.", false}, {"sim.", false}};
    // The x. row shows that a dot alone opens nothing, and the sim. row that case matters.
    // Clearing the text and cancelling the list keep one row from affecting the next.
    for (const auto& c : cases)
    {
        editor->ClearAll();
        TypeText(c.typed);
        EXPECT_EQ(editor->AutoCompActive(), c.shown) << c.typed;
        editor->AutoCompCancel();
    }
}

TEST_F(EditorTest, EnterKeepsTheIndentationOfTheLineAbove)
{
    editor->SetText("        x = 1;");
    editor->GotoPos(editor->GetLength());
    Type('\n');
    EXPECT_EQ(editor->GetLineIndentation(1), 8);
    // Lines count from 0. The caret must stand after the eight new columns, not at the start of
    // the line, or typing would go in front of the indentation.
    EXPECT_EQ(editor->GetCurrentPos(), editor->PositionFromLine(1) + 8);

    editor->SetText("x = 1;");
    editor->GotoPos(editor->GetLength());
    Type('\n');
    EXPECT_EQ(editor->GetLineIndentation(1), 0);
    EXPECT_EQ(editor->GetCurrentPos(), editor->PositionFromLine(1));
}

TEST_F(EditorTest, BraceOpensABlockWithTheCaretInside)
{
    editor->SetText("if (a) ");
    editor->GotoPos(editor->GetLength());
    Type('{');
    EXPECT_EQ(editor->GetText(), "if (a) {\n\n}");
    EXPECT_EQ(editor->GetCurrentLine(), 1);
    EXPECT_EQ(editor->GetCurrentPos(), editor->PositionFromLine(1));

    editor->SetText("    while (b) ");
    editor->GotoPos(editor->GetLength());
    Type('{');
    EXPECT_EQ(editor->GetLineIndentation(2), 4);
    EXPECT_EQ(editor->GetLine(2), "    }");
    EXPECT_EQ(editor->GetCurrentLine(), 1);
}

TEST_F(EditorTest, ErrorMarksAndUnsavedChanges)
{
    editor->SetText("a\nb\n");
    editor->MarkErrorLine(0, "bad thing");
    EXPECT_EQ(editor->AnnotationGetText(0), "bad thing");
    EXPECT_EQ(editor->AnnotationGetStyle(0), TEdit::kErrorStyle);
    editor->ClearErrorMarks();
    EXPECT_EQ(editor->AnnotationGetText(0), "");

    editor->SetSavePoint();
    EXPECT_FALSE(editor->HasUnsavedChanges());
    Type('x');
    EXPECT_TRUE(editor->HasUnsavedChanges());
    // The typed x is still unsaved here, yet a read-only page reports no unsaved changes.
    editor->SetReadOnly(true);
    EXPECT_FALSE(editor->HasUnsavedChanges());
}

TEST_F(EditorTest, LoadAndSaveKeepTheFileName)
{
    ScriptFolder folder;
    ScriptFolder::Write(folder.Dir("a.js"), "var caf\xC3\xA9 = 1;\n");
    EXPECT_FALSE(editor->LoadFile(folder.Dir("absent.js")));
    ASSERT_TRUE(editor->LoadFile(folder.Dir("a.js")));
    EXPECT_EQ(editor->GetFileName(), folder.Dir("a.js"));
    // Loading must leave no undo step, or an undo could take the page back to its text before the
    // load.
    EXPECT_FALSE(editor->CanUndo());
    EXPECT_FALSE(editor->IsModified());

    editor->GotoPos(editor->GetLength());
    editor->InsertTemplate();
    ASSERT_TRUE(editor->SaveFile(folder.Dir("b.js")));
    EXPECT_EQ(editor->GetFileName(), folder.Dir("b.js"));
    EXPECT_FALSE(editor->IsModified());
    const std::string saved = ScriptFolder::Read(folder.Dir("b.js"));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // file begins with the loaded text, its two-byte letter intact, followed directly by the
    // template.
    EXPECT_EQ(saved.rfind("var caf\xC3\xA9 = 1;\n//------", 0), 0u);
    EXPECT_NE(saved.find("    case Sim.AFTER  :  UpdateAfterStep(); break;\n}\n\n"), std::string::npos);
    EXPECT_FALSE(editor->SaveFile(folder.Dir("missing/c.js")));
}

TEST_F(EditorTest, MarginClickTogglesOnlyFoldHeaders)
{
    editor->SetText("function f()\n{\n  a();\n}\nvar x;\n");
    // Fold levels come from the lexer, which otherwise works only as text is displayed; this
    // styles the whole text at once.
    editor->Colourise(0, -1);
    // The header is the brace's line if that carries the flag, otherwise the function's line above
    // it.
    const int header = editor->GetFoldLevel(1) & wxSTC_FOLDLEVELHEADERFLAG ? 1 : 0;
    ASSERT_TRUE(editor->GetFoldLevel(header) & wxSTC_FOLDLEVELHEADERFLAG);
    auto click = [this](int margin, int line) {
        wxStyledTextEvent event(wxEVT_STC_MARGINCLICK, editor->GetId());
        event.SetMargin(margin);
        event.SetPosition(editor->PositionFromLine(line));
        editor->GetEventHandler()->ProcessEvent(event);
    };
    // Margin 0 must leave the fold alone; the same line clicked in margin 1 closes and then
    // reopens it.
    click(0, header);
    EXPECT_TRUE(editor->GetFoldExpanded(header));
    click(1, header);
    EXPECT_FALSE(editor->GetFoldExpanded(header));
    click(1, header);
    EXPECT_TRUE(editor->GetFoldExpanded(header));
    click(1, 4);  // not a header
    EXPECT_TRUE(editor->GetFoldExpanded(header));
}

TEST_F(EditorTest, ScriptCheckMarksTheFaultyLinesOfItsPage)
{
    ScriptFolder folder;
    MessageFrame frame;
    dynamic_world world(&frame, true, false, 0);
    const wxString path = folder.Script("var a = 1;\nvar b = 2;\nvar c = ;\n");
    ASSERT_TRUE(editor->LoadFile(path));
    // A mark left from before, which the check must remove even though it finds a new fault on
    // line index 2.
    editor->MarkErrorLine(0, "stale");
    ScriptLog log;
    EXPECT_FALSE(ScriptCheck(path, &world, editor, true));
    EXPECT_EQ(editor->AnnotationGetText(0), "");
    EXPECT_NE(editor->AnnotationGetText(2), "");
    // The check hands the editor the names of Sim's functions.
    EXPECT_NE(editor->GetSimList().Find("get_solid_position?1"), wxNOT_FOUND);
    ScriptClose();
}

TEST_F(EditorTest, MarksFromTheSimulationThreadReachThePageLater)
{
    ScriptFolder folder;
    MessageFrame frame;
    dynamic_world world(&frame, true, false, 0);
    // The call to missing() is reached only in the AFTER stage, so it is ScriptRun that fails on
    // it, on line index 1.
    const wxString path = folder.Script("var a = 1;\nif (Sim.get_state() == Sim.AFTER) missing();\n");
    ASSERT_TRUE(editor->LoadFile(path));
    ScriptLog log;
    bool ran = true;
    std::thread worker([&] {
        // As a run does: the state is made and run off the GUI thread, without a page.
        ran = ScriptInit(path, &world, nullptr, true) && ScriptRun(SCRIPT_STAGE_AFTER);
    });
    // Joining first makes ran safe to read and means the failure has already happened, so the
    // empty annotation below shows a mark still waiting, not one yet to be made.
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(editor->AnnotationGetText(1), "") << "no window is touched off the GUI thread";
    ProcessPendingEvents();
    EXPECT_NE(editor->AnnotationGetText(1), "");
    // Closes the state while the world it was given still exists.
    ScriptClose();
}

TEST_F(EditorTest, APageClosedDuringARunIsNotMarked)
{
    ScriptFolder folder;
    MessageFrame frame;
    dynamic_world world(&frame, true, false, 0);
    const wxString path = folder.Script("missing();\n");
    ASSERT_TRUE(editor->LoadFile(path));
    ASSERT_TRUE(ScriptInit(path, &world, editor, true));
    // Deleting a child window also takes it off its parent's list, so the frame does not delete it
    // again in TearDown. The state was given this editor, and the run must still fail normally and
    // log its error.
    delete editor;
    editor = nullptr;
    ScriptLog log;
    EXPECT_FALSE(ScriptRun(SCRIPT_STAGE_BEFORE));
    EXPECT_TRUE(log.Contains("missing")) << log.All();
    ScriptClose();
}
