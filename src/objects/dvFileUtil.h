// File placement for copies the model keeps of outside files (meshes copied into
// the user mesh folder or into the model's ".dir" folder). A copy never replaces
// a different file: when a file of the same name with other content is there,
// the copy takes the first free name "<name>_<n>.<ext>"; a file with the same
// content is reused.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "platform/file_limits.h"

// The file a path names, as the system resolves it: absolute, every link and "."
// or ".." taken as the system takes them (a link followed by ".." leads to the
// link target's parent, not back). A file that does not exist yet keeps its name
// below its resolved folder; a folder that does not exist either leaves the path
// made absolute by its spelling.
wxString ResolvedFilePath(const wxString& path);

// True when both files exist and hold the same bytes.
bool FilesHaveSameContent(const wxString& a, const wxString& b);

// Where a copy of `source` goes in `folder`: the path itself when it already lies
// there, a path holding the same content, or a free name. Empty when none is
// found (the folder is full of different files of that name).
wxString FindCopyTarget(const wxString& source, const wxString& folder);
// The same for a copy that takes another file name (`fileName`, e.g. a texture
// converted to "<name>.jpg"): `source` is the content the copy will hold.
wxString FindCopyTargetNamed(const wxString& source, const wxString& folder, const wxString& fileName);

// Copies source into folder at the target FindCopyTarget gives, unless a file
// with the same content is already there. A source larger than `maxBytes` (or not
// a regular file) is not copied. The copy is written beside the target and
// renamed, so a failed copy leaves no partial file. Returns the copy's path,
// empty on failure, when `why` (may be null) gets the reason in words.
wxString CopyIntoFolder(const wxString& source, const wxString& folder,
                        std::uint64_t maxBytes = file_limits::kMeshBytes, wxString* why = nullptr);
// What a save says when a mesh could not be copied into the model folder: the
// model file then holds the mesh's vertices itself.
wxString MeshNotCopiedText(const wxString& mesh, const wxString& folder, const wxString& why);

// Moves `temporary` (a file just written) into folder under `fileName`, or under a
// free variant of it, unless a file with the same content is there already, in
// which case the temporary is removed. Returns the path that holds the content.
wxString PlaceFileInFolder(const wxString& temporary, const wxString& folder, const wxString& fileName);

// True when a mesh can be read again from this name: not empty, not the name of a
// mesh built from text ("Internal"), and a readable file.
bool MeshFileReadable(const wxString& name);

// Empty when `path` names a regular file that can be read; otherwise why not,
// translated and without the path: "not found", "not a regular file" (a fifo,
// device or folder), or "cannot be read: <reason>".
wxString DescribeUnreadableFile(const wxString& path);
