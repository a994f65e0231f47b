// The one way the program replaces a file: the new bytes go to a hidden temporary
// file beside the target (so the rename stays on one file system); every write, the
// sync and the close are checked; the temporary is renamed over the target and the
// folder synced, so that the new name survives a power cut. Whatever fails, the
// temporary goes and the old file stays whole, byte for byte.
// No toolkit types: the platform layer builds without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace safe_file
{
// One replacement of `target`. Not committed, it is discarded when it goes.
class Writer
{
public:
    explicit Writer(std::string target);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Makes the temporary file (with the mode of the file it replaces). False, with
    // Error() set, when it cannot be made.
    bool Open();
    // Appends bytes; false once any write failed (later calls then do nothing).
    bool Write(const void* data, std::size_t size);
    bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }
    // Syncs, closes and renames over the target; false (the old file whole) on any
    // failure on the way, or when an earlier step failed.
    bool Commit();
    // Removes the temporary file; the target is not touched.
    void Discard();
    // Commit then fails (EEXIST) rather than replace a file at the target.
    void KeepExisting() { m_keepExisting = true; }
    // For a file only this process reads, that no power cut needs to outlast (a cache made
    // again when missing): Commit then syncs neither it nor its folder, and the rename
    // still shows it whole or not at all.
    void SkipSync() { m_sync = false; }

    // The errno of the first failure (0 while none).
    int Error() const { return m_error; }
    const std::string& Target() const { return m_target; }

private:
    bool Fail(int error);

    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    int m_error = 0;
    std::uint64_t m_written = 0;
    bool m_committed = false;
    bool m_keepExisting = false;
    bool m_sync = true;
};

// The whole content in one go. `error` (may be null) gets the errno of a failure.
bool WriteFile(const std::string& target, const void* data, std::size_t size, int* error = nullptr);
bool WriteFile(const std::string& target, const std::string& bytes, int* error = nullptr);

// Replaces `target` with a copy of `source`, read in blocks (a source that cannot be
// read is a failure too). With `replace` false a file at the target stays and the
// copy fails with EEXIST.
bool CopyFile(const std::string& source, const std::string& target, int* error = nullptr, bool replace = true);

// A failure's errno in words, as the system says it ("No space left on device").
std::string ErrorText(int error);

// Removes the temporary files that writes of processes no longer running left in
// `folder` (a write killed midway); a running process's may be a write in progress
// and stays. Returns how many went.
int RemoveStaleTemporaries(const std::string& folder);

// The process id in the name of a temporary file a Writer makes ("." name ".tmp-<pid>-<n>"),
// 0 for any other name.
long TemporaryOwner(const std::string& name);

// The seam through which tests make writes fail as a full disk, a read-only folder or
// a failing close would, at the step they choose.
enum class Step
{
    Open,   // making the temporary file
    Write,  // once `afterBytes` bytes are written (the write that passes it is cut there)
    Sync,
    Close,
    Rename,
};
struct Fault
{
    Step step = Step::Open;
    int error = 0;               // the errno the step reports
    std::uint64_t afterBytes = 0;  // Write only
    std::string targetContains;  // only writes whose target path holds this (empty: any)
    int times = 1;               // how many writes fail so; -1: every one until cleared
};
void InjectFault(const Fault& fault);
void ClearFault();
// How many writes the injected fault made fail so far.
int InjectedFailures();
}
