/*
 * Edits a model script in a styled text control with JavaScript colouring, folding, completion
 * after "Sim." and "Math.", and boxed error notes under lines. Each editor enters itself in a
 * process-wide set when built and leaves it when destroyed, so others can test a pointer or look a
 * page up by file name. Loading and saving both record a stamp of the file, which is later
 * compared with the disk to notice a change made elsewhere. Sim's function names have to be handed
 * in before "Sim." offers a list. The free functions at the end let callers save and query a page,
 * and they accept a null editor.
 */
#include "utils/dvScriptEditor.h"

#include "utils/dvScript.h"
#include "platform/safe_file_wx.h"
#include "platform/session_files.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <set>

#include <wx/bitmap.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>

namespace
{
const char* const kKeywords =
    "Array break case catch continue debugger default delete do else finally for function if in "
    "instanceof new return switch this throw try typeof undefined var void while with print writeln "
    "write";

// Each entry is a word, the control's type separator '?' and the number of a registered image. The
// control expects completion lists already sorted, so a new name has to go in at its alphabetical
// place.
const char* const kMathList =
    "abs?0 acos?0 asin?0 atan?0 atan2?0 ceil?0 cos?0 exp?0 floor?0 log?0 max?0 min?0 pow?0 random?0 "
    "round?0 sin?0 sign?0 sqrt?0 tan?0";

std::set<TEdit*>& LiveEditors()
{
    // The set holds plain pointers and owns none of them. Being local to the function, it is built
    // at the first call, before any editor can enter itself.
    static std::set<TEdit*> editors;
    return editors;
}

// A shaded disc on a transparent 16 x 16 picture: lit from the top left.
wxBitmap MakeDisc(const wxColour& colour, double radius)
{
    const int size = 16;
    wxImage image(size, size);
    image.InitAlpha();
    // The centre lies between pixels 7 and 8, at 7.5, so the disc is symmetric in the 16 pixel
    // square.
    const double c = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const double dx = x - c;
            const double dy = y - c;
            const double d = std::sqrt(dx * dx + dy * dy);
            // Light falls off away from a point up and left of the centre.
            const double lx = dx + radius * 0.35;
            const double ly = dy + radius * 0.35;
            // The factor is 1.35 at the light point and falls linearly with distance. With radius
            // 4.5 it reaches 1.35 - 0.6 = 0.75 at a distance of 6.3 pixels. Factors above 1 can
            // push a channel past 255, hence the clamp below.
            const double shade = 1.35 - 0.6 * std::sqrt(lx * lx + ly * ly) / (radius * 1.4);
            auto channel = [shade](unsigned char v) {
                const double s = v * shade;
                return static_cast<unsigned char>(s < 0 ? 0 : s > 255 ? 255 : s);
            };
            image.SetRGB(x, y, channel(colour.Red()), channel(colour.Green()), channel(colour.Blue()));
            // Soft edge of one pixel.
            const double a = std::max(0.0, std::min(1.0, radius + 0.5 - d));
            // With radius 4.5, a pixel 4.0 from the centre is opaque, one at 4.5 gets alpha 127
            // and one at 5.0 or more is fully transparent.
            image.SetAlpha(x, y, static_cast<unsigned char>(a * 255));
        }
    return wxBitmap(image);
}

// The mark of a Sim function in the completion list, by what it works on.
const char* ImageMark(const wxString& name)
{
    // The first match wins, so the order of the tests matters: a name with both "solid" and "view"
    // gets mark 1. The digits must agree with the numbers given in RegisterImages.
    if (name.Contains("solid"))
        return "?1";
    if (name.Contains("geometry"))
        return "?2";
    if (name.Contains("constraint"))
        return "?3";
    if (name.Contains("input"))
        return "?4";
    if (name.Contains("view"))
        return "?5";
    return "?0";
}

// An empty result alone does not mean failure, since an empty file also gives empty text; callers
// must look at ok, which becomes true only once all bytes were read.
wxString DecodeText(const wxString& fileName, bool* ok)
{
    *ok = false;
    wxFFile file;
    {
        // Silences the library's own message when the file cannot be opened; logging resumes at
        // the end of this block.
        wxLogNull quiet;
        if (!wxFileName::FileExists(fileName) || !file.Open(fileName, "rb"))
            return wxString();
    }
    const wxFileOffset length = file.Length();
    if (length < 0)
        return wxString();
    std::string bytes(static_cast<size_t>(length), '\0');
    if (length > 0 && file.Read(&bytes[0], bytes.size()) != bytes.size())
        return wxString();
    *ok = true;
    // FromUTF8 gives an empty string when the bytes are not valid UTF-8. Non-empty input with an
    // empty result is therefore read again as ISO 8859-1, where each byte maps to a character.
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() && !bytes.empty())
        text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    return text;
}
} // namespace

wxIMPLEMENT_ABSTRACT_CLASS(TEdit, wxStyledTextCtrl);

wxBEGIN_EVENT_TABLE(TEdit, wxStyledTextCtrl)
    EVT_STC_MARGINCLICK(wxID_ANY, TEdit::OnMarginClick)
    EVT_STC_CHARADDED(wxID_ANY, TEdit::OnCharAdded)
    EVT_STC_CHANGE(wxID_ANY, TEdit::OnChange)
wxEND_EVENT_TABLE()

TEdit::TEdit(wxWindow* parent, wxWindowID id, bool dark)
    : wxStyledTextCtrl(parent, id, wxDefaultPosition, wxDefaultSize, 0, "stcwindow"), m_dark(dark)
{
    LiveEditors().insert(this);
    StyleSetFont(wxSTC_STYLE_DEFAULT,
                 wxFont(10, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    SetLexer(wxSTC_LEX_CPP);
    ApplyColourScheme();
    // The lexer computes fold levels only with "fold" set; OnMarginClick depends on those levels.
    for (const char* key : {"fold", "fold.comment", "fold.compact", "fold.preprocessor", "fold.html",
                            "fold.html.preprocessor"})
        SetProperty(key, "1");

    SetMarginType(0, wxSTC_MARGIN_NUMBER);
    SetMarginWidth(0, 32);
    SetMarginType(1, wxSTC_MARGIN_SYMBOL);
    SetMarginMask(1, wxSTC_MASK_FOLDERS);
    SetMarginWidth(1, 32);
    // Without this the margin sends no click events and folds could not be toggled by mouse.
    SetMarginSensitive(1, true);
    SetFoldFlags(20);

    SetTabWidth(4);
    // Indentation made by the control is spaces, one position per column; OnCharAdded counts on
    // that when it places the caret.
    SetUseTabs(false);
    SetTabIndents(true);
    SetBackSpaceUnIndents(true);
    SetIndentationGuides(wxSTC_IV_REAL);
    SetWrapVisualFlags(wxSTC_WRAPVISUALFLAG_END);

    SetKeyWords(0, kKeywords);

    StyleSetBackground(kErrorStyle, wxColour(244, 220, 220));
    StyleSetForeground(kErrorStyle, wxColour(0, 0, 0));
    // Four fifths of the default size, in hundredths of a point: 10 points is 1000, which gives
    // 800. The default font must be set before this.
    StyleSetSizeFractional(kErrorStyle, StyleGetSizeFractional(wxSTC_STYLE_DEFAULT) * 4 / 5);

    SetVisiblePolicy(wxSTC_VISIBLE_STRICT | wxSTC_VISIBLE_SLOP, 1);
    SetXCaretPolicy(wxSTC_CARET_SLOP | wxSTC_CARET_STRICT | wxSTC_CARET_EVEN, 1);
    SetYCaretPolicy(wxSTC_CARET_SLOP | wxSTC_CARET_STRICT | wxSTC_CARET_EVEN, 1);

    CallTipSetBackground(wxColour(255, 255, 0));
    UsePopUp(wxSTC_POPUP_ALL);
    RegisterImages();
    AnnotationSetVisible(wxSTC_ANNOTATION_BOXED);
    m_mathList = kMathList;
}

TEdit::~TEdit() { LiveEditors().erase(this); }

// Only compares the pointer and never follows it, so it may be asked about an editor that has
// already been destroyed.
bool TEdit::IsLive(const TEdit* editor) { return LiveEditors().count(const_cast<TEdit*>(editor)) != 0; }

std::vector<TEdit*> TEdit::FindByFileName(const wxString& path)
{
    std::vector<TEdit*> found;
    // Names are compared as text, ignoring case, without resolving relative paths. An empty path
    // matches nothing, so pages without a file are not found.
    for (TEdit* editor : LiveEditors())
        if (!path.empty() && editor->GetFileName().IsSameAs(path, false))
            found.push_back(editor);
    return found;
}

void TEdit::RegisterImages()
{
    RegisterImage(1, MakeDisc(wxColour(0xFF, 0x05, 0x00), 4.5));
    RegisterImage(2, MakeDisc(wxColour(0x00, 0xA5, 0xFF), 4.5));
    RegisterImage(3, MakeDisc(wxColour(0xFF, 0xC3, 0x00), 4.5));
    RegisterImage(4, MakeDisc(wxColour(0x6B, 0xA3, 0x37), 7.0));
    RegisterImage(5, MakeDisc(wxColour(0xFF, 0x47, 0xFE), 4.5));
    RegisterImage(0, MakeDisc(wxColour(0x40, 0xBA, 0x3A), 4.5));
}

void TEdit::ApplyColourScheme()
{
    struct StyleColour
    {
        int style;
        wxColour light;
        wxColour dark;
    };
    // The first column holds style numbers of the C++ lexer chosen in the constructor.
    const StyleColour colours[] = {
        {0, wxColour(0, 0, 0), wxColour(255, 255, 255)},
        {1, wxColour(0, 128, 0), wxColour(200, 128, 0)},
        {2, wxColour(0, 128, 0), wxColour(200, 128, 0)},
        {3, wxColour(0, 128, 0), wxColour(200, 128, 0)},
        {4, wxColour(0, 0, 200), wxColour(0, 255, 255)},
        {5, wxColour(0, 0, 255), wxColour(0, 255, 0)},
        {6, wxColour(0, 100, 0), wxColour(128, 64, 64)},
        {7, wxColour(255, 165, 0), wxColour(200, 64, 64)},
        {10, wxColour(64, 128, 128), wxColour(200, 64, 64)},
        {16, wxColour(0, 0, 128), wxColour(0, 200, 100)},
    };
    for (const StyleColour& c : colours)
        StyleSetForeground(c.style, m_dark ? c.dark : c.light);
    if (!m_dark)
        StyleSetForeground(27, wxColour(200, 0, 0));
    StyleSetBold(5, true);
    const wxColour background = m_dark ? wxColour(16, 16, 16) : wxColour(200, 200, 200);
    for (int style = 0; style <= 27; ++style)
        StyleSetBackground(style, background);
    StyleSetBackground(wxSTC_STYLE_DEFAULT, background);
    // The dark scheme leaves the fold markers as they are.
    if (m_dark)
        return;
    const struct
    {
        int number;
        int symbol;
    } markers[] = {
        {wxSTC_MARKNUM_FOLDER, wxSTC_MARK_BOXPLUS},
        {wxSTC_MARKNUM_FOLDEROPEN, wxSTC_MARK_BOXMINUS},
        {wxSTC_MARKNUM_FOLDERSUB, wxSTC_MARK_VLINE},
        {wxSTC_MARKNUM_FOLDEREND, wxSTC_MARK_BOXPLUSCONNECTED},
        {wxSTC_MARKNUM_FOLDEROPENMID, wxSTC_MARK_BOXMINUSCONNECTED},
        {wxSTC_MARKNUM_FOLDERMIDTAIL, wxSTC_MARK_TCORNER},
        {wxSTC_MARKNUM_FOLDERTAIL, wxSTC_MARK_LCORNER},
    };
    for (const auto& m : markers)
        MarkerDefine(m.number, m.symbol, wxColour("WHITE"), wxColour("BLACK"));
}

void TEdit::SetDarkScheme(bool dark)
{
    m_dark = dark;
    ApplyColourScheme();
}

void TEdit::InsertTemplate()
{
    // AddText inserts at the caret and moves it past the new text, so the pieces line up in call
    // order and existing text stays. The host runs the whole file again at each stage, which is
    // why the template ends in a switch that picks the stub by state.
    const wxString dashes = "//-----------------------------------------------------\n";
    AddText(dashes);
    AddText("// Dravix javascript)\n");
    AddText(dashes);
    AddText("\n");
    AddText("var state = Sim.get_state();       // get current simulation state\n");
    AddText("var time = Sim.get_time();         // get current simulation time\n");
    AddText("\n");
    AddFunctionStub("UpdateBeforeStep");
    AddFunctionStub("UpdateAfterStep");
    AddText("switch(state)\n");
    AddText("{\n");
    AddText("    case Sim.BEFORE :  UpdateBeforeStep(); break;\n");
    AddText("    case Sim.AFTER  :  UpdateAfterStep(); break;\n");
    AddText("}\n");
    AddText("\n");
}

void TEdit::AddFunctionStub(const wxString& name)
{
    AddText("function " + name + "()\n{\n}\n\n");
}

void TEdit::SetScriptFunctions(const wxArrayString& names)
{
    // Rebuilds both lists from scratch. The names "get_solid" and "get_time" give "get_solid?1
    // get_time?0" for completion and "get_solid get_time" for colouring. Names must come sorted,
    // as the completion list is not sorted here.
    m_simList.clear();
    wxString words;
    for (size_t i = 0; i < names.size(); ++i)
    {
        const wxString separator = i + 1 < names.size() ? " " : "";
        m_simList += names[i] + ImageMark(names[i]) + separator;
        words += names[i] + separator;
    }
    SetKeyWords(1, words);
    // Restyles the whole document (-1 means to its end), so text already on the page shows the new
    // words.
    Colourise(0, -1);
}

void TEdit::MarkErrorLine(int line, const wxString& text)
{
    // Lines count from 0 here, while script reports count from 1, so the caller has to convert. A
    // line outside the text is ignored.
    if (line < 0 || line >= GetLineCount())
        return;
    AnnotationSetText(line, text);
    AnnotationSetStyle(line, kErrorStyle);
    // The spaces allow for the line's indentation plus three columns, for example 11 for an
    // indentation of 8. The scroll width only grows here, so a shorter note does not undo the room
    // made for a longer one.
    const int width = TextWidth(kErrorStyle, text + wxString(' ', GetLineIndentation(line) + 3));
    if (width > GetScrollWidth())
        SetScrollWidth(width);
}

void TEdit::ClearErrorMarks() { AnnotationClearAll(); }

bool TEdit::HasUnsavedChanges() const { return IsModified() && !GetReadOnly(); }

bool TEdit::LoadFile(const wxString& fileName)
{
    // An empty name reloads the current file. A new name is kept even if reading then fails, while
    // the text and the stamp stay as they were.
    if (!fileName.empty())
        m_fileName = fileName;
    bool ok = false;
    // Taken before the read: if the file changes while it is being read, the older stamp no longer
    // matches and IsChangedOnDisk reports the change.
    const std::string stamp = session_files::FileStamp(std::string(m_fileName.fn_str()));
    const wxString text = DecodeText(m_fileName, &ok);
    if (!ok)
        return false;
    SetText(text);
    // Undo must not lead back to the text before the load, and the save point makes the fresh text
    // count as unmodified.
    EmptyUndoBuffer();
    SetSavePoint();
    m_fileStamp = stamp;
    return true;
}

bool TEdit::SaveFile(const wxString& fileName)
{
    if (!fileName.empty())
        m_fileName = fileName;
    m_saveError.clear();
    if (m_fileName.empty())
    {
        m_saveError = _("the script has no file name");
        return false;
    }
    // This local has to outlive the buffer below, which may point into it.
    const wxString text = GetText();
    const wxScopedCharBuffer bytes = text.utf8_str();
    // On failure the save point and the stamp are left alone, so unsaved edits still count as
    // unsaved.
    if (!safe_file::WriteFileWx(m_fileName, bytes.data(), bytes.length(), &m_saveError))
        return false;
    // Read again after the write, or the page's own save would look like someone else's change.
    m_fileStamp = session_files::FileStamp(std::string(m_fileName.fn_str()));
    SetSavePoint();
    return true;
}

bool TEdit::IsChangedOnDisk(const wxString& path) const
{
    if (m_fileName.empty() || !wxFileName(path).SameAs(wxFileName(m_fileName)))
        return false;
    const std::string now = session_files::FileStamp(std::string(m_fileName.fn_str()));
    // An empty stamp is not reported as a change.
    return !now.empty() && now != m_fileStamp;
}

void TEdit::ShowAutoCompletion(const wxString& prefix, const wxString& list)
{
    if (list.empty())
        return;
    const int p = GetCurrentPos();
    const int k = static_cast<int>(prefix.length());
    if (p - k < 0)
        return;
    // With "Sim." and the caret at 10, positions 6 to 10 are compared. The 0 says that no letters
    // of the word have been typed yet, as the caret stands right after the dot.
    if (GetTextRange(p - k, p) == prefix)
        AutoCompShow(0, list);
}

void TEdit::OnMarginClick(wxStyledTextEvent& event)
{
    if (event.GetMargin() != 1)
        return;
    const int line = LineFromPosition(event.GetPosition());
    if (GetFoldLevel(line) & wxSTC_FOLDLEVELHEADERFLAG)
        ToggleFold(line);
}

// Skipping passes the event on to further handlers, such as the parent window's, which would
// otherwise not get it.
void TEdit::OnChange(wxStyledTextEvent& event) { event.Skip(); }

bool TEdit::IsOwnKey(int modifiers, int code)
{
    // The styled text control's default key map: every key that types or moves
    // without a modifier or with Shift (the function keys aside), Alt+Backspace
    // (undo), and with Ctrl, alone or with Shift, the moving and deleting keys and
    // the letters of its commands (select all, copy, duplicate, cut line, transpose
    // line, lower/upper case, paste, cut, redo, undo).
    const bool function = code >= WXK_F1 && code <= WXK_F24;
    if (modifiers == wxMOD_NONE || modifiers == wxMOD_SHIFT)
        return !function && code != WXK_ESCAPE;
    if (modifiers == wxMOD_ALT)
        return code == WXK_BACK;
    if (modifiers != wxMOD_CONTROL && modifiers != (wxMOD_CONTROL | wxMOD_SHIFT))
        return false;
    // Ctrl+C is the control's own and gives true, while Ctrl+S gives false and stays free for the
    // program.
    if (code >= 'A' && code <= 'Z')
        return wxString("ACDLTUVXYZ").Find(static_cast<wxChar>(code)) != wxNOT_FOUND;
    switch (code)
    {
    case WXK_LEFT: case WXK_RIGHT: case WXK_UP: case WXK_DOWN: case WXK_HOME: case WXK_END:
    case WXK_PAGEUP: case WXK_PAGEDOWN: case WXK_DELETE: case WXK_BACK: case WXK_INSERT:
    case '[': case ']': case '/': case '\\': case WXK_NUMPAD_ADD: case WXK_NUMPAD_SUBTRACT:
    case WXK_NUMPAD_DIVIDE:
        return true;
    default:
        return false;
    }
}

void TEdit::OnCharAdded(wxStyledTextEvent& event)
{
    const int key = event.GetKey();
    if (key == '\n')
    {
        // The caret is already on the new line, so the indentation to copy is that of the line
        // above.
        const int line = GetCurrentLine();
        if (line <= 0)
            return;
        const int indent = GetLineIndentation(line - 1);
        if (indent == 0)
            return;
        SetLineIndentation(line, indent);
        GotoPos(PositionFromLine(line) + indent);
    }
    else if (key == '.')
    {
        ShowAutoCompletion("Sim.", m_simList);
        ShowAutoCompletion("Math.", m_mathList);
    }
    else if (key == '{')
    {
        // Taken once from the line with the brace, so the middle and closing lines start at the
        // same column. At indentation 4 the middle line gets 4 spaces and one tab, and the closing
        // brace goes to column 4.
        const int indent = GetLineIndentation(GetCurrentLine());
        const int tabs = indent / 4;
        auto indentCurrent = [this, indent] {
            const int line = GetCurrentLine();
            SetLineIndentation(line, indent);
            GotoPos(GetLineIndentPosition(line));
        };
        AddText("\n");
        indentCurrent();
        AddText(wxString('\t', tabs));
        AddText("\n");
        indentCurrent();
        AddText("}");
        indentCurrent();
        // The caret goes to the end of the empty line between the braces.
        GotoPos(GetLineEndPosition(GetCurrentLine() - 1));
    }
}

bool ScriptSaveEditor(TEdit* editor, const wxString& path, std::string* written)
{
    if (!editor)
        return false;
    // SaveFile writes the text as UTF-8.
    if (written)
        *written = std::string(editor->GetText().utf8_str());
    return editor->SaveFile(path);
}

wxString ScriptEditorSaveError(const TEdit* editor) { return editor ? editor->GetSaveError() : wxString(); }

bool ScriptEditorChangedOnDisk(const TEdit* editor, const wxString& path)
{
    return editor && editor->IsChangedOnDisk(path);
}
