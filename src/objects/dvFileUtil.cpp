/*
 * Decides where copies of outside files go and puts them there without replacing a different file.
 * FindCopyTargetNamed does the choosing, and its result has two meanings: a path that exists
 * already holds the content, one that does not is free. CopyIntoFolder and PlaceFileInFolder
 * therefore look whether the target exists and write only when it does not. The other functions
 * resolve paths, compare contents and say why a file cannot be read.
 */
#include "objects/dvFileUtil.h"
#include "platform/safe_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>

namespace
{
// Enough variants for any real folder, few enough to bound the search.
constexpr int kMaxNameVariants = 1000;

std::string Native(const wxString& path)
{
    return std::string(path.fn_str());
}
}

wxString ResolvedFilePath(const wxString& path)
{
    if (path.empty())
        return path;
    wxString full = path;
    if (!full.StartsWith("/"))
        full = wxGetCwd() + "/" + full;
    const auto resolve = [](const wxString& p, wxString* out) {
        // With a null buffer realpath allocates the result, which has to be freed here. It fails
        // when any part of the path is missing.
        char* real = realpath(p.fn_str(), nullptr);
        if (!real)
            return false;
        *out = wxString(real, wxConvFile);
        free(real);
        return true;
    };
    wxString resolved;
    if (resolve(full, &resolved))
        return resolved;
    // For a file "/a/link/new.txt" that does not exist yet, "/a/link" is resolved and "new.txt"
    // put back below it. A folder that resolves to "/" becomes an empty string, or the result
    // would begin with two slashes.
    const int cut = full.Find('/', true);
    const wxString last = full.Mid(cut + 1);
    if (cut > 0 && !last.empty() && last != "." && last != ".." && resolve(full.Left(cut), &resolved))
        return (resolved == "/" ? wxString() : resolved) + "/" + last;
    wxFileName name(full);
    name.MakeAbsolute();
    return name.GetFullPath();
}

bool FilesHaveSameContent(const wxString& a, const wxString& b)
{
    std::ifstream fa(Native(a), std::ios::binary);
    std::ifstream fb(Native(b), std::ios::binary);
    if (!fa || !fb)
        return false;
    // Files of different length are told apart here without reading them.
    fa.seekg(0, std::ios::end);
    fb.seekg(0, std::ios::end);
    if (fa.tellg() != fb.tellg())
        return false;
    fa.seekg(0);
    fb.seekg(0);
    std::vector<char> ba(1 << 16), bb(1 << 16);
    // Compares blocks of 64 KiB. A short last block sets the end-of-file state and ends the loop
    // after its bytes were compared; a length that is an exact multiple ends through the empty
    // read.
    while (fa && fb)
    {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        const std::streamsize na = fa.gcount();
        if (na != fb.gcount())
            return false;
        if (!std::equal(ba.begin(), ba.begin() + na, bb.begin()))
            return false;
        if (na == 0)
            break;
    }
    return true;
}

wxString FindCopyTargetNamed(const wxString& source, const wxString& folder, const wxString& fileName)
{
    if (source.empty() || folder.empty() || fileName.empty())
        return wxString();
    const wxFileName src(source);
    const wxFileName wanted(fileName);
    // Tries "part.stl", then "part_1.stl" up to "part_999.stl". The source's own path is accepted
    // before any content is compared.
    for (int i = 0; i < kMaxNameVariants; ++i)
    {
        wxString file = wanted.GetFullName();
        if (i > 0)
        {
            file = wxString::Format("%s_%d", wanted.GetName(), i);
            if (wanted.HasExt())
                file += "." + wanted.GetExt();
        }
        const wxFileName candidate(folder, file);
        if (candidate.SameAs(src))
            return candidate.GetFullPath();
        if (!candidate.FileExists() || FilesHaveSameContent(candidate.GetFullPath(), source))
            return candidate.GetFullPath();
    }
    return wxString();
}

wxString FindCopyTarget(const wxString& source, const wxString& folder)
{
    return FindCopyTargetNamed(source, folder, wxFileName(source).GetFullName());
}

wxString CopyIntoFolder(const wxString& source, const wxString& folder, std::uint64_t maxBytes, wxString* why)
{
    const auto failed = [why](const wxString& reason) {
        if (why)
            *why = reason;
        return wxString();
    };
    // The size is checked before the search for a target, which may read the source several times
    // to compare it.
    const std::string tooLarge = file_limits::CheckFileSize(Native(source), maxBytes);
    if (!tooLarge.empty())
        return failed(wxString::FromUTF8(tooLarge));
    const wxString target = FindCopyTarget(source, folder);
    if (target.empty())
        return failed(_("no free name for a copy in the folder"));
    if (wxFileName::FileExists(target))
        return target;  // the file itself, or one with the same content
    // No name ever replaced here: the target is free, and one made meanwhile by
    // someone else is not the copy's to replace.
    int error = 0;
    if (!safe_file::CopyFile(Native(source), Native(target), &error, false))
        return failed(wxString::FromUTF8(safe_file::ErrorText(error)));
    return target;
}

wxString MeshNotCopiedText(const wxString& mesh, const wxString& folder, const wxString& why)
{
    return wxString::Format(_("The mesh %s could not be copied into %s (%s): its vertices are stored in the "
                              "model file instead."),
                            mesh, folder, why);
}

wxString PlaceFileInFolder(const wxString& temporary, const wxString& folder, const wxString& fileName)
{
    const wxString target = FindCopyTargetNamed(temporary, folder, fileName);
    if (target.empty())
    {
        wxRemoveFile(temporary);
        return wxString();
    }
    if (wxFileName::FileExists(target))
    {
        // The target can be the temporary itself, when it was written into the folder under the
        // wanted name. Removing it then would delete the only copy.
        if (!wxFileName(target).SameAs(wxFileName(temporary)))
            wxRemoveFile(temporary);
        return target;
    }
    if (!wxRenameFile(temporary, target, false))
    {
        wxRemoveFile(temporary);
        return wxString();
    }
    return target;
}

bool MeshFileReadable(const wxString& name)
{
    // "Internal" is tested in its translated form too, since the name may have been made in
    // either.
    return !name.empty() && name != "Internal" && name != wxGetTranslation("Internal") &&
           wxFileName::FileExists(name) && wxFileName::IsFileReadable(name);
}

wxString DescribeUnreadableFile(const wxString& path)
{
    int error = 0;
    switch (file_limits::GetFileState(Native(path), &error))
    {
    case file_limits::FileState::kReadable: return wxString();
    case file_limits::FileState::kMissing: return _("not found");
    case file_limits::FileState::kNotRegular: return _("not a regular file");
    case file_limits::FileState::kUnreadable: break;
    }
    return wxString::Format(_("cannot be read: %s"), wxString::FromUTF8(std::strerror(error)));
}
