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

// A name for the temporary file a save of `target` writes in the target's folder:
// hidden, naming the process, and never longer than the folder allows a name to be,
// however long the target's own name is. Each call gives a new name.
std::string TemporaryPathBeside(const std::string& target);

// Which file stands at `path` and in what state: device, inode, size and modification
// time; empty when no regular file is there. A save by anyone changes it.
std::string FileStamp(const std::string& path);

// The longest file name (in bytes) the folder of `path` takes.
std::size_t MaxNameBytes(const std::string& path);
}
