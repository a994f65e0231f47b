// Names of the files one running copy of the program keeps beside others: recovery,
// autosave and undo snapshot files carry the copy's tag, and a lock the copy holds
// while it runs tells the others which tagged files are still in use. Also the name
// of the temporary file a save writes before renaming it over its target.
// No toolkit types: the platform layer builds without one.
#pragma once

#include <string>
#include <vector>

namespace session_files
{
// This process's tag, "<pid>-<start time>": the same for the whole run, and never the
// tag of an earlier run that had the same process id.
const std::string& ProcessTag();

// Takes (once per folder) this process's lock in `folder`, the file "dravix-<tag>.lock"
// held with flock for as long as the process runs: the OS lets go of it however the
// process ends. False when the lock could not be made.
bool HoldLock(const std::string& folder);

// True when the copy of that tag holds its lock in `folder` (this process counts).
bool IsTagAlive(const std::string& folder, const std::string& tag);

// The recovery file of one open model of this process in `folder`:
// "dravix-<tag>-<serial>.~drx".
std::string RecoveryPath(const std::string& folder, unsigned serial);

// Recovery files in `folder` that no running copy owns, newest first: those of copies
// that ended without removing them, and "dravix.~drx" of earlier versions. Lock files
// left by such copies are removed on the way.
std::vector<std::string> FindOrphanRecoveryFiles(const std::string& folder);

// Removes a file this copy is done with; where the folder does not let it go (read-only),
// empties it, so that no later start takes what it held for work still to offer (the
// scan above skips empty recovery files). True when it is gone or empty.
bool RemoveOrEmpty(const std::string& path);

// The start of the name of a scratch file of this process in the system's temporary
// folder: "<kind>-<pid>-", to which the maker adds its unique part.
std::string ScratchPrefix(const std::string& kind);

// Removes what copies that no longer run left behind: the partial files of their saves
// of recovery files and snapshots in `folder` (".dravix…" + the suffix of
// TemporaryPathBeside) and their mesh scratch files in `scratchFolder` (ScratchPrefix
// "shape"). A file whose process still runs, or whose name does not say which process
// made it, stays. Returns how many were removed.
int RemoveDeadCopiesLeftovers(const std::string& folder, const std::string& scratchFolder);

// A name for the temporary file a save of `target` writes in the target's folder:
// hidden, naming the process, and never longer than the folder allows a name to be,
// however long the target's own name is. Each call gives a new name.
std::string TemporaryPathBeside(const std::string& target);

// A regular file at `path` that its mode protects from writing: no write permission for
// this user, or none at all (which even a user allowed everything is to respect).
bool IsWriteProtected(const std::string& path);

// Which file stands at `path` and in what state: device, inode, size and modification
// time; empty when no regular file is there. A save by anyone changes it.
std::string FileStamp(const std::string& path);

// The longest file name (in bytes) the folder of `path` takes.
std::size_t MaxNameBytes(const std::string& path);
}
