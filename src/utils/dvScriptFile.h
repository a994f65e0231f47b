// The `File` script object: a constructor that opens a file with a C-library mode
// text and 24 prototype methods for positioning, fixed-width little-endian numbers,
// single bytes and lines of text. Relative paths are taken from the working folder,
// which is the script's folder while a script runs.
//
// A script reads where it likes, but opens a file for writing (any mode with 'w',
// 'a' or '+', the default "r+" included) only inside the script's own folder, the
// model's ".dir" folder: elsewhere the File stays closed and the refusal is logged.
#pragma once

struct js_State;

// Defines the global constructor `File` and `File.prototype` on the state.
void RegisterFileObject(js_State* J);
