// The `File` script object: a constructor that opens a file with a C-library mode
// text and 24 prototype methods for positioning, fixed-width little-endian numbers,
// single bytes and lines of text. Relative paths are taken from the working folder,
// which is the script's folder while a script runs.
//
// A script opens a file for writing (any mode with 'w', 'a' or '+', the default
// "r+" included) only inside the script's own folder, the model's ".dir" folder,
// and reads only there and in the script library folder: elsewhere the File stays
// closed and the refusal is logged. Only the modes "r", "w", "a" with "+" and "b"
// are taken. The file is opened one name at a time from the folder it lies in,
// following no link anywhere on the way, so that a folder swapped for a link
// while the script runs cannot carry it outside; a file with more than one link
// is not opened for writing.
#pragma once

#include <cstdint>
#include <string>

#include <wx/string.h>

struct js_State;

// Defines the global constructor `File` and `File.prototype` on the state.
void RegisterFileObject(js_State* J);

// The text of a library file for `load`, opened as File opens for reading: the
// name below the script's folder, else its last name below the library folder.
// 1 read, 0 found but unreadable or larger than `limit`, -1 not found.
int ReadLibraryFile(const wxString& name, uint64_t limit, std::string& bytes);
// True when the script could open the name for reading as a regular file
// (Sim.file_exists): nothing is said of files elsewhere.
bool ScriptFileVisible(const wxString& name);
