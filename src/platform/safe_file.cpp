/*
 * Replaces files by way of a temporary one made beside the target. Open creates it, Write appends
 * to it, and Commit syncs, closes and renames it, in that order. The first step to fail leaves its
 * errno in the Writer, and Commit or the destructor removes the temporary. WriteFile and CopyFile
 * run this sequence for callers holding bytes or a path. A successful commit also clears the
 * folder of temporaries whose process has ended. Each step first asks a global, mutex-guarded
 * fault setting whether it must fail.
 */
#include "platform/safe_file.h"

#include "platform/session_files.h"

#include <cerrno>
#include <cstdio>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace safe_file
{
namespace
{
// Tries at a fresh temporary name before giving up: names are unique per process,
// so only a leftover of an earlier process of the same id can be in the way.
constexpr int kNameAttempts = 100;
constexpr std::size_t kCopyBlock = std::size_t(1) << 20;

std::mutex g_faultLock;
Fault g_fault;
bool g_faultArmed = false;
int g_faultHits = 0;

// The errno the injected fault gives this step of a write of `target`, 0 for none;
// for Write, `limit` gets the byte count the write is cut at.
int InjectedError(Step step, const std::string& target, std::uint64_t* limit = nullptr)
{
    std::lock_guard<std::mutex> hold(g_faultLock);
    if (!g_faultArmed || g_fault.step != step ||
        (!g_fault.targetContains.empty() && target.find(g_fault.targetContains) == std::string::npos))
        return 0;
    if (limit)
        *limit = g_fault.afterBytes;
    return g_fault.error;
}

// Counting is separate from InjectedError because Write asks about the fault on every call but
// fails only when the byte limit is passed. A negative `times` is never counted down, so such a
// fault stays armed until cleared.
void NoteInjected()
{
    std::lock_guard<std::mutex> hold(g_faultLock);
    ++g_faultHits;
    if (g_fault.times > 0 && --g_fault.times == 0)
        g_faultArmed = false;
}

// "a.txt" gives ".", "/a.txt" gives "/" and "dir/a.txt" gives "dir".
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool WriteAll(int fd, const char* p, std::size_t left)
{
    while (left > 0)
    {
        // write may take fewer bytes than asked, so the loop continues from where it stopped.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // No progress and no errno: reported as EIO, since trying again could loop forever.
        if (n == 0)
        {
            errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Rename(const std::string& from, const std::string& to, bool keepExisting)
{
    if (!keepExisting)
        return ::rename(from.c_str(), to.c_str()) == 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean that the flag or the call is unsupported. Any other error, EEXIST
    // included, is the real answer and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link fails as well when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

// The new name must outlast a power cut as well as the content.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);  // some file systems refuse it for folders: the rename stands anyway
    ::close(fd);
}
} // namespace

Writer::Writer(std::string target) : m_target(std::move(target)) {}

Writer::~Writer()
{
    if (!m_committed)
        Discard();
}

// Keeps the first error only, so a later EBADF or cleanup failure cannot hide the cause. Returns
// false so that callers can fail in one statement.
bool Writer::Fail(int error)
{
    if (m_error == 0)
        m_error = error != 0 ? error : EIO;
    return false;
}

bool Writer::Open()
{
    if (m_fd >= 0 || m_committed)
        return m_fd >= 0;
    const std::size_t slash = m_target.rfind('/');
    // Refuses an empty path and one that ends in a slash: for "dir/" the slash is at 3 and the
    // size is 4, so no file name follows.
    if (m_target.empty() || m_target.size() == (slash == std::string::npos ? 0 : slash + 1))
        return Fail(EINVAL);
    if (const int injected = InjectedError(Step::Open, m_target))
    {
        NoteInjected();
        return Fail(injected);
    }
    for (int attempt = 0; attempt < kNameAttempts && m_fd < 0; ++attempt)
    {
        m_temp = session_files::TemporaryPathBeside(m_target);
        // O_EXCL makes open fail on a name already present instead of writing into that file; only
        // this case is worth another name.
        m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
    {
        // After a failed open the name may belong to a file this Writer did not make, and Discard
        // would unlink it if it were kept.
        m_temp.clear();
        return Fail(errno);
    }
    // The replacement keeps the permissions the user gave the file.
    struct stat st;
    if (::stat(m_target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        (void)::fchmod(m_fd, st.st_mode & 07777);
    return true;
}

bool Writer::Write(const void* data, std::size_t size)
{
    if (m_error != 0 || m_fd < 0)
        return Fail(m_fd < 0 ? EBADF : m_error);
    const char* p = static_cast<const char*>(data);
    std::uint64_t limit = 0;
    if (const int injected = InjectedError(Step::Write, m_target, &limit))
    {
        // With a limit of 100 and 60 bytes written, a write of 40 passes, while one of 50 is cut
        // to 40 bytes and then fails, leaving a partly written temporary as a full disk would.
        if (m_written + size > limit)
        {
            const std::size_t part = limit > m_written ? static_cast<std::size_t>(limit - m_written) : 0;
            if (part > 0 && WriteAll(m_fd, p, part))
                m_written += part;
            NoteInjected();
            return Fail(injected);
        }
    }
    if (size > 0 && !WriteAll(m_fd, p, size))
        return Fail(errno);
#ifdef __linux__
    // Starts writing the piece out now, while the caller makes the next one: the
    // sync at the end then has little left to wait for.
    if (size > 0)
        (void)::sync_file_range(m_fd, static_cast<off_t>(m_written), static_cast<off_t>(size),
                                SYNC_FILE_RANGE_WRITE);
#endif
    m_written += size;
    return true;
}

bool Writer::Commit()
{
    // Covers a Writer never opened, one whose Open failed and a second Commit. After a successful
    // commit Discard finds neither descriptor nor name, so the target stays.
    if (m_fd < 0 || m_committed)
    {
        Discard();
        return Fail(EBADF);
    }
    bool ok = m_error == 0;
    if (ok)
    {
        int injected = InjectedError(Step::Sync, m_target);
        if (injected)
            NoteInjected();
        if (injected || (m_sync && ::fsync(m_fd) != 0))
            ok = Fail(injected ? injected : errno);
    }
    // Closed once, whatever the close says: a descriptor is never closed twice.
    const int fd = m_fd;
    m_fd = -1;
    int injected = InjectedError(Step::Close, m_target);
    if (injected)
        NoteInjected();
    // The descriptor is really closed even when a fault is injected. A close can report an earlier
    // write's error, so its failure prevents the rename.
    const bool closed = ::close(fd) == 0 && injected == 0;
    if (!closed)
        ok = Fail(injected ? injected : errno);
    if (ok)
    {
        injected = InjectedError(Step::Rename, m_target);
        if (injected)
            NoteInjected();
        if (injected || !Rename(m_temp, m_target, m_keepExisting))
            ok = Fail(injected ? injected : errno);
    }
    if (!ok)
    {
        Discard();
        return false;
    }
    // From here the temporary's name no longer exists; with it cleared, a later Discard removes
    // nothing. Neither the folder sync nor the cleanup below can turn the result into a failure.
    m_committed = true;
    m_temp.clear();
    const std::string folder = FolderOf(m_target);
    if (m_sync)
        SyncFolder(folder);
    RemoveStaleTemporaries(folder);
    return true;
}

void Writer::Discard()
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty())
    {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

bool WriteFile(const std::string& target, const void* data, std::size_t size, int* error)
{
    Writer out(target);
    // The chain stops at the first failing step; a temporary left by a failed Write goes with
    // `out`.
    const bool ok = out.Open() && out.Write(data, size) && out.Commit();
    if (error)
        *error = ok ? 0 : out.Error();
    return ok;
}

bool WriteFile(const std::string& target, const std::string& bytes, int* error)
{
    return WriteFile(target, bytes.data(), bytes.size(), error);
}

// Only the content is copied: the permissions come from an existing target or the process
// defaults, not from the source. An empty source gives an empty target.
bool CopyFile(const std::string& source, const std::string& target, int* error, bool replace)
{
    const auto failed = [error](int code) {
        if (error)
            *error = code != 0 ? code : EIO;
        return false;
    };
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return failed(errno);
    struct stat st;
    const int statError = ::fstat(in, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (statError != 0)
    {
        ::close(in);
        return failed(statError);
    }
    Writer out(target);
    if (!replace)
        out.KeepExisting();
    bool ok = out.Open();
    std::vector<char> block(kCopyBlock);
    int readError = 0;
    while (ok)
    {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            readError = errno;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        ok = out.Write(block.data(), static_cast<std::size_t>(n));
    }
    ::close(in);
    if (ok)
        ok = out.Commit();
    if (!ok)
    {
        out.Discard();
        // A read error is unknown to the Writer, whose Error() would still be 0, so it is passed
        // on separately.
        return failed(readError != 0 ? readError : out.Error());
    }
    if (error)
        *error = 0;
    return true;
}

std::string ErrorText(int error)
{
    char buffer[256];
    // The GNU form returns the text, which may not be the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("error ") + std::to_string(error);
}

// In ".report.txt.tmp-123-4" the mark is at 11, the id read is 123 and the counter 4 must reach
// the end of the name. Searching from the right finds the Writer's own suffix even when the
// target's name holds ".tmp-" too.
long TemporaryOwner(const std::string& name)
{
    const std::size_t mark = name.rfind(".tmp-");
    if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 1)
        return 0;
    const char* p = name.c_str() + mark + 5;
    const char* end = name.c_str() + name.size();
    long pid = 0;
    const auto owner = std::from_chars(p, end, pid);
    if (owner.ec != std::errc() || pid <= 0 || owner.ptr == end || *owner.ptr != '-')
        return 0;
    unsigned counter = 0;
    const auto rest = std::from_chars(owner.ptr + 1, end, counter);
    return rest.ec == std::errc() && rest.ptr == end ? pid : 0;
}

int RemoveStaleTemporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return 0;
    // Names are gathered first, so the folder does not change while it is being read.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        const long pid = TemporaryOwner(name);
        if (pid == 0 || pid == static_cast<long>(::getpid()))
            continue;
        // Signal 0 only tests whether the process exists. ESRCH alone proves it gone; EPERM, for
        // instance, means it runs under another user.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        stale.push_back(name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : stale)
    {
        const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat st;
        // lstat does not follow links, so a symbolic link or a folder with a matching name is left
        // alone.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

void InjectFault(const Fault& fault)
{
    std::lock_guard<std::mutex> hold(g_faultLock);
    g_fault = fault;
    // A fault with error 0 or times 0 arms nothing, but still resets the hit count.
    g_faultArmed = fault.error != 0 && fault.times != 0;
    g_faultHits = 0;
}

void ClearFault()
{
    std::lock_guard<std::mutex> hold(g_faultLock);
    g_faultArmed = false;
}

int InjectedFailures()
{
    std::lock_guard<std::mutex> hold(g_faultLock);
    return g_faultHits;
}
} // namespace safe_file
