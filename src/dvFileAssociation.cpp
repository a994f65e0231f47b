/*
 * Registers a model file extension with the desktop by writing three text files under the user's
 * data and config folders, and checks whether that holds for a given executable. Registration
 * builds the mime package and the desktop entry as whole texts, but edits the list of default
 * applications in place because it can hold other programs' lines. The check reads the files back
 * and compares them with the output of the same escaping functions, so changing an escaping rule
 * makes earlier registrations of the affected paths count as absent.
 */
#include "dvFileAssociation.h"
#include "platform/safe_file.h"

#include <wx/arrstr.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/ffile.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

namespace {

const char* const kDesktopId = "dravix.desktop";
const char* const kDefaultGroup = "[Default Applications]";

// An unset, empty or relative value gives the fallback, so a relative setting cannot make the
// folders depend on the current directory.
wxString FromEnvOr(const char* variable, const wxString& fallback)
{
    wxString value;
    if (wxGetEnv(variable, &value) && wxIsAbsolutePath(value))
        return value;
    return fallback;
}

wxString JoinPath(const wxString& a, const wxString& b)
{
    return a + wxFILE_SEP_PATH + b;
}

wxString DesktopFilePath(const dvAssociationPaths& paths)
{
    return JoinPath(JoinPath(paths.dataHome, "applications"), kDesktopId);
}

// The extension is part of the file name, so packages of different extensions do not overwrite one
// another.
wxString MimePackagePath(const dvAssociationPaths& paths, const wxString& extension)
{
    return JoinPath(JoinPath(JoinPath(paths.dataHome, "mime"), "packages"),
                    "dravix-" + extension + ".xml");
}

wxString MimeAppsPath(const dvAssociationPaths& paths)
{
    return JoinPath(paths.configHome, "mimeapps.list");
}

bool ReadWholeFile(const wxString& path, wxString* text)
{
    if (!wxFileName::FileExists(path))
        return false;
    wxLogNull silence;
    wxFFile file(path, "rb");
    return file.IsOpened() && file.ReadAll(text, wxConvUTF8);
}

// Failure is reported through the return value and `error`, which may be null; the toolkit's own
// log messages are silenced meanwhile.
bool WriteWholeFile(const wxString& path, const wxString& text, wxString* error)
{
    wxLogNull silence;
    const wxFileName name(path);
    if (!wxFileName::DirExists(name.GetPath()) &&
        !wxFileName::Mkdir(name.GetPath(), 0755, wxPATH_MKDIR_FULL))
    {
        if (error)
            *error = wxString::Format("cannot create the folder %s", name.GetPath());
        return false;
    }
    const wxScopedCharBuffer bytes = text.utf8_str();
    int why = 0;
    if (!safe_file::WriteFile(std::string(path.fn_str()), bytes.data(), bytes.length(), &why))
    {
        if (error)
            *error = wxString::Format("cannot write %s: %s", path, wxString::FromUTF8(safe_file::ErrorText(why)));
        return false;
    }
    return true;
}

// The value of `key` in the given group of a desktop-entry-like text, or false.
bool FindKey(const wxString& text, const wxString& group, const wxString& key, wxString* value)
{
    // The value comes back raw, with its escapes kept, so callers must compare it with escaped
    // text. The first match wins, and *value stays untouched when there is none.
    bool inGroup = false;
    wxStringTokenizer lines(text, "\n");
    while (lines.HasMoreTokens())
    {
        wxString line = lines.GetNextToken();
        line.Trim(true).Trim(false);
        if (line.StartsWith("["))
        {
            inGroup = (line == group);
            continue;
        }
        if (!inGroup)
            continue;
        // Only the first '=' splits the line: "Exec = a=b" gives the key "Exec" and the value
        // "a=b".
        const int eq = line.Find('=');
        if (eq == wxNOT_FOUND)
            continue;
        wxString k = line.Left(eq);
        k.Trim(true);
        if (k == key)
        {
            wxString v = line.Mid(eq + 1);
            v.Trim(false);
            *value = v;
            return true;
        }
    }
    return false;
}

// A desktop-entry string value: backslashes doubled (the format's own escaping).
wxString EscapeDesktopString(const wxString& text)
{
    wxString out;
    for (wxUniChar c : text)
    {
        if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

wxString BuildMimePackage(const wxString& extension, const wxString& description)
{
    wxString escaped = description;
    // The ampersand goes first: "a<b" becomes "a&lt;b", whereas replacing it last would turn that
    // into "a&amp;lt;b".
    escaped.Replace("&", "&amp;");
    escaped.Replace("<", "&lt;");
    escaped.Replace(">", "&gt;");
    return wxString() + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "\t<mime-type type=\"" + GetAssociationMimeType(extension) + "\">\n"
           "\t\t<comment>" + escaped + "</comment>\n"
           "\t\t<glob pattern=\"*." + extension + "\"/>\n"
           "\t</mime-type>\n"
           "</mime-info>\n";
}

wxString BuildDesktopEntry(const wxString& extension, const wxString& description,
                           const wxString& executable, bool writeCommand)
{
    wxString entry = "[Desktop Entry]\n"
                     "Type=Application\n"
                     "Name=Dravix\n";
    entry += "Comment=" + EscapeDesktopString(description) + "\n";
    // TryExec takes the bare path, escaped but not quoted; the quoting and the "%f" belong to Exec
    // alone.
    entry += "TryExec=" + EscapeDesktopString(executable) + "\n";
    if (writeCommand)
        entry += "Exec=" + BuildDesktopExec(executable) + "\n";
    entry += "MimeType=" + GetAssociationMimeType(extension) + ";\n";
    entry += "Terminal=false\n"
             "Categories=Science;Education;\n";
    return entry;
}

void RefreshMimeDatabase(const dvAssociationPaths& paths)
{
    const wxString tool = "/usr/bin/update-mime-database";
    if (!wxFileName::IsFileExecutable(tool))
        return;
    // An argument vector: the folder is never read by a shell.
    const wxString folder = JoinPath(paths.dataHome, "mime");
    // The argument array holds bare pointers, so these buffers must stay alive until wxExecute
    // returns.
    const wxScopedCharBuffer toolBytes = tool.fn_str();
    const wxScopedCharBuffer folderBytes = folder.fn_str();
    const char* argv[] = {toolBytes.data(), folderBytes.data(), nullptr};
    wxLogNull silence;
    // Waits for the tool without disabling the program's windows or dispatching events. Its result
    // is ignored, so a failed refresh does not fail the registration.
    wxExecute(argv, wxEXEC_SYNC | wxEXEC_NODISABLE | wxEXEC_NOEVENTS, nullptr, nullptr);
}

} // namespace

dvAssociationPaths GetDefaultAssociationPaths()
{
    const wxString home = wxGetHomeDir();
    dvAssociationPaths paths;
    paths.dataHome = FromEnvOr("XDG_DATA_HOME", JoinPath(JoinPath(home, ".local"), "share"));
    paths.configHome = FromEnvOr("XDG_CONFIG_HOME", JoinPath(home, ".config"));
    return paths;
}

wxString GetAssociationMimeType(const wxString& extension)
{
    return "application/x-dravix-" + extension.Lower();
}

wxString GetAssociationDesktopId()
{
    return kDesktopId;
}

// Two layers of escaping: the loop quotes the argument, then EscapeDesktopString doubles each
// backslash for the file. The path /opt/a$b becomes "/opt/a\$b" %f and is stored as "/opt/a\\$b"
// %f; a backslash in the path ends up as four.
wxString BuildDesktopExec(const wxString& executable)
{
    wxString quoted = "\"";
    for (wxUniChar c : executable)
    {
        // A line break would end the entry's line early, so such paths give an empty result, which
        // callers must test for.
        if (c < 0x20 || c == 0x7f)
            return wxString();
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';  // a literal percent sign of a field code
        quoted += c;
    }
    // Appended after the loop, so this percent sign stays single and remains a field code.
    quoted += "\" %f";
    return EscapeDesktopString(quoted);
}

bool IsFileAssociated(const wxString& extension, const wxString& description,
                      const wxString& executable, int iconIndex, bool compareCommand,
                      const dvAssociationPaths& paths)
{
    (void)description;
    (void)iconIndex;
    wxString desktop, package, apps, value;
    if (!ReadWholeFile(DesktopFilePath(paths), &desktop) ||
        !ReadWholeFile(MimePackagePath(paths, extension), &package) ||
        !ReadWholeFile(MimeAppsPath(paths), &apps))
        return false;
    if (!FindKey(desktop, "[Desktop Entry]", "TryExec", &value) ||
        value != EscapeDesktopString(executable))
        return false;
    // An entry registered without its command has no Exec key and fails here, so pass the same
    // choice to this check and to RegisterFileAssociation.
    if (compareCommand)
    {
        const wxString expected = BuildDesktopExec(executable);
        if (expected.empty() || !FindKey(desktop, "[Desktop Entry]", "Exec", &value) ||
            value != expected)
            return false;
    }
    if (package.Find("pattern=\"*." + extension + "\"") == wxNOT_FOUND)
        return false;
    if (!FindKey(apps, kDefaultGroup, GetAssociationMimeType(extension), &value))
        return false;
    // The list format allows a trailing semicolon. A value naming further applications as well
    // does not count as associated.
    return value == kDesktopId || value == wxString(kDesktopId) + ";";
}

bool RegisterFileAssociation(const wxString& extension, const wxString& description,
                             const wxString& executable, int iconIndex, bool writeCommand,
                             const dvAssociationPaths& paths, wxString* error)
{
    (void)iconIndex;
    // Tested before the first write, so a path that cannot be quoted leaves all files as they
    // were.
    if (writeCommand && BuildDesktopExec(executable).empty())
    {
        if (error)
            *error = "the executable path holds control characters";
        return false;
    }
    // The default list is written last, once the type and the entry it refers to are in place. A
    // failure part way returns at once and keeps the files already written.
    if (!WriteWholeFile(MimePackagePath(paths, extension),
                        BuildMimePackage(extension, description), error))
        return false;
    if (!WriteWholeFile(DesktopFilePath(paths),
                        BuildDesktopEntry(extension, description, executable, writeCommand),
                        error))
        return false;
    wxString apps;
    // Without an existing list the text stays empty, and SetMimeAppsDefault then starts the group
    // itself.
    ReadWholeFile(MimeAppsPath(paths), &apps);
    if (!WriteWholeFile(MimeAppsPath(paths),
                        SetMimeAppsDefault(apps, GetAssociationMimeType(extension), kDesktopId),
                        error))
        return false;
    if (paths.refreshDatabase)
        RefreshMimeDatabase(paths);
    return true;
}

wxString SetMimeAppsDefault(const wxString& listText, const wxString& key, const wxString& value)
{
    // The null escape character turns off wxSplit's escape handling, so backslashes in other
    // programs' lines survive.
    wxArrayString lines = wxSplit(listText, '\n', '\0');
    // A final newline yields an empty last element; dropping it keeps the text from growing by a
    // blank line on each call.
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    const wxString newLine = key + "=" + value;
    int groupLine = -1;
    bool replaced = false;
    bool inGroup = false;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        wxString trimmed = lines[i];
        trimmed.Trim(true).Trim(false);
        if (trimmed.StartsWith("["))
        {
            inGroup = (trimmed == kDefaultGroup);
            // Remembers the first such group, where a new line would go if the key is not found.
            if (inGroup && groupLine < 0)
                groupLine = static_cast<int>(i);
            continue;
        }
        // BeforeFirst returns the whole line when it has no '=', so the second test keeps a bare
        // key from matching. Repeated entries in the group are all rewritten.
        if (inGroup && trimmed.BeforeFirst('=').Trim(true) == key && trimmed.Find('=') != wxNOT_FOUND)
        {
            lines[i] = newLine;
            replaced = true;
        }
    }
    if (!replaced)
    {
        if (groupLine >= 0)
            lines.Insert(newLine, groupLine + 1);
        else
        {
            // Sets the new group off with a blank line, unless the text is empty or already ends
            // with one. An empty text gives just the group header and the new entry.
            if (!lines.empty() && !lines.back().empty())
                lines.Add(wxString());
            lines.Add(kDefaultGroup);
            lines.Add(newLine);
        }
    }
    wxString out;
    for (const wxString& line : lines)
        out += line + "\n";
    return out;
}
