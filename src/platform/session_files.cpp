/*
 * Tells apart the files that several running copies keep in shared folders, and clears up after
 * copies that have ended. A copy is known by its tag, and HoldLock keeps a flock on a lock file of
 * that tag; the orphan scan probes the locks of other tags and offers the recovery files whose
 * lock is free. Files that carry just a process id are judged by whether that process exists. A
 * copy has to call HoldLock on a folder before it writes recovery files there, or another copy's
 * scan takes them for orphans.
 */
#include "platform/session_files.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace session_files
{
namespace
{
const char* const kPrefix = "dravix-";
const char* const kRecoverySuffix = ".~drx";
const char* const kLockSuffix = ".lock";
// Has a dot where kPrefix has its hyphen, so the prefix test misses it and the scan compares the
// whole name.
const char* const kOldRecoveryName = "dravix.~drx";

// Guards the table that Locks() returns; HoldLock and ReleaseAtExit take it before they touch an
// entry.
std::mutex g_lockMutex;
struct HeldLock
{
    pid_t owner; // a forked child inherits the table, not the locks it names
    // Stays open as long as the entry exists, since closing it would let go of the lock.
    int fd;
};
std::map<std::string, HeldLock>& Locks()
{
    static std::map<std::string, HeldLock> locks; // by lock file
    return locks;
}

std::string LockPath(const std::string& folder, const std::string& tag)
{
    return folder + "/" + kPrefix + tag + kLockSuffix;
}

bool EndsWith(const std::string& s, const char* tail)
{
    const std::string t(tail);
    // The size test comes first: with a shorter s the subtraction would wrap round.
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

bool StartsWith(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

// An open descriptor outlives the removal of its name, so device and inode are compared with what
// the name leads to now. False too when the name is gone.
bool SameFile(int fd, const std::string& path)
{
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The lock file of a copy that no longer runs is removed, under its lock so that a copy
// starting under that name (it checks that the name still leads to the file it locked)
// is not left holding a removed file. True when the copy still runs.
bool ProbeLock(const std::string& path, bool removeStale)
{
    // Without O_CREAT a probe does not itself bring a lock file into being; a missing one means
    // that no copy holds it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        // Held (or not to be told): its files are left alone.
        ::close(fd);
        return true;
    }
    // Another file may have taken the name between the open and the lock, and that one must stay.
    // The unlink comes before the close because closing gives up the lock.
    if (removeStale && SameFile(fd, path))
        ::unlink(path.c_str());
    ::close(fd);
    return false;
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    // The names are gathered before a caller acts on them, so files removed during its scan do not
    // disturb readdir. Empty when the folder cannot be opened.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
            names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

bool IsRegularFile(const std::string& path, bool mine = false)
{
    struct stat st;
    // lstat does not follow a symbolic link, so a link is not taken for a regular file.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (!mine || st.st_uid == ::getuid());
}

// The decimal number that fills s[from, to), or -1.
long Number(const std::string& s, std::size_t from, std::size_t to)
{
    // Nine digits at most, so the largest result, 999999999, fits a 32-bit long.
    if (from >= to || to > s.size() || to - from > 9)
        return -1;
    long n = 0;
    for (std::size_t i = from; i < to; ++i)
    {
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return -1;
        n = n * 10 + (s[i] - '0');
    }
    return n;
}

// A process of that id exists (one of another user counts).
bool ProcessRuns(long pid)
{
    // Signal 0 delivers nothing and just checks that the process can be reached. Ids of 0 and
    // below are refused first because kill would take them for process groups.
    return pid > 0 && (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The process a leftover's name names, or -1 when the name is none of ours:
// ".dravix….tmp-<pid>-<n>" (a save's partial file) or "shape-<pid>-XXXXXX" (a
// mesh's scratch file, the six characters the system's unique-name maker adds).
long LeftoverOwner(const std::string& name, bool scratch)
{
    if (scratch)
    {
        const std::string head = "shape-";
        const std::size_t dash = name.find('-', head.size());
        // In "shape-4711-aB3xY9" the second hyphen is at 10 and the size is 17: the hyphen and six
        // characters.
        if (!StartsWith(name, head.c_str()) || dash == std::string::npos || name.size() != dash + 7)
            return -1;
        for (std::size_t i = dash + 1; i < name.size(); ++i)
            if (!std::isalnum(static_cast<unsigned char>(name[i])))
                return -1;
        return Number(name, head.size(), dash);
    }
    // The last ".tmp-" counts, as the target's own name in front may hold one too. In
    // ".dravix-1.tmp-4711-3" it is at 9, the digits run from 14 to the hyphen at 18, and the
    // answer is 4711.
    const std::size_t tmp = name.rfind(".tmp-");
    if (!StartsWith(name, ".dravix") || tmp == std::string::npos)
        return -1;
    const std::size_t dash = name.find('-', tmp + 5);
    if (dash == std::string::npos || Number(name, dash + 1, name.size()) < 0)
        return -1;
    return Number(name, tmp + 5, dash);
}

void ReleaseAtExit()
{
    std::lock_guard<std::mutex> hold(g_lockMutex);
    // Entries inherited from a parent process are passed over: a child that exits must not remove
    // the lock file its parent still uses.
    for (const auto& [path, held] : Locks())
        if (held.owner == ::getpid())
        {
            if (SameFile(held.fd, path))
                ::unlink(path.c_str());
            ::close(held.fd);
        }
    Locks().clear();
}
} // namespace

const std::string& ProcessTag()
{
    // Made again in a forked child, which is a process of its own.
    static std::mutex m;
    // No process has the id -1, so the first call makes the tag.
    static pid_t owner = -1;
    static std::string tag;
    std::lock_guard<std::mutex> hold(m);
    if (owner != ::getpid())
    {
        owner = ::getpid();
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        // Milliseconds since 1970, written in hexadecimal: 1 s and 500000000 ns give 1500, so
        // process 4711 would get the tag "4711-5dc".
        const unsigned long long ms =
            static_cast<unsigned long long>(now.tv_sec) * 1000ull + static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
        char text[64];
        std::snprintf(text, sizeof text, "%ld-%llx", static_cast<long>(owner), ms);
        tag = text;
    }
    return tag;
}

bool HoldLock(const std::string& folder)
{
    if (folder.empty())
        return false;
    const std::string path = LockPath(folder, ProcessTag());
    std::lock_guard<std::mutex> hold(g_lockMutex);
    // The key is the path as spelt. The same folder with a slash added is another key, and its
    // flock would then meet the lock this process already holds, so callers should spell a folder
    // one way.
    if (Locks().count(path) != 0)
        return true;
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        // O_CLOEXEC keeps the descriptor out of programs this process starts; one that inherited
        // it would keep the lock held after this process ended.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, path))
        {
            // Registered after Locks() has built its table. Exit work runs in reverse order, so
            // ReleaseAtExit still finds the table alive.
            static const bool registered = std::atexit(ReleaseAtExit) == 0;
            (void)registered;
            Locks()[path] = HeldLock{::getpid(), fd};
            return true;
        }
        // Removed by a scan between our open and our lock: made again.
        ::close(fd);
    }
    return false;
}

bool IsTagAlive(const std::string& folder, const std::string& tag)
{
    // Answered without a probe, so it holds even where this process has taken no lock.
    if (tag == ProcessTag())
        return true;
    return ProbeLock(LockPath(folder, tag), false);
}

std::string RecoveryPath(const std::string& folder, unsigned serial)
{
    return folder + "/" + kPrefix + ProcessTag() + "-" + std::to_string(serial) + kRecoverySuffix;
}

std::vector<std::string> FindOrphanRecoveryFiles(const std::string& folder)
{
    std::vector<std::pair<long long, std::string>> found;
    for (const std::string& name : FolderNames(folder))
    {
        const std::string path = folder + "/" + name;
        if (StartsWith(name, kPrefix) && EndsWith(name, kLockSuffix))
        {
            // The prefix ends in '-' and the suffix begins with '.', so the two cannot overlap and
            // the length does not wrap. "dravix-4711-5dc.lock" gives "4711-5dc".
            const std::string tag = name.substr(std::char_traits<char>::length(kPrefix),
                                                name.size() - std::char_traits<char>::length(kPrefix) -
                                                    std::char_traits<char>::length(kLockSuffix));
            // Called for the removal alone. The order in which the folder lists its files does not
            // matter: once the lock file is gone, IsTagAlive still answers false for that tag.
            if (tag != ProcessTag())
                ProbeLock(path, true);
            continue;
        }
        // The old name carries no tag, so there is no lock to ask about.
        bool orphan = name == kOldRecoveryName;
        if (!orphan && StartsWith(name, kPrefix) && EndsWith(name, kRecoverySuffix))
        {
            // "dravix-<tag>-<serial>.~drx": the tag is all before the last '-'.
            const std::string middle = name.substr(std::char_traits<char>::length(kPrefix),
                                                   name.size() - std::char_traits<char>::length(kPrefix) -
                                                       std::char_traits<char>::length(kRecoverySuffix));
            // The tag has a hyphen of its own, hence the search from the end: "4711-5dc-2" splits
            // into "4711-5dc" and "2".
            const std::size_t dash = middle.rfind('-');
            orphan = dash != std::string::npos && dash > 0 && !IsTagAlive(folder, middle.substr(0, dash));
        }
        struct stat st;
        if (!orphan || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Emptied by a copy that could not remove it: it holds nothing to offer.
        if (st.st_size == 0)
            ::unlink(path.c_str());
        else
            found.emplace_back(static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec, path);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(std::move(f.second));
    return paths;
}

bool RemoveOrEmpty(const std::string& path)
{
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
        return true;
    // Emptying is for regular files alone; a link or a device at this path is left as it is.
    if (!IsRegularFile(path))
        return false;
    // Opening with O_TRUNC does the emptying and needs write permission on the file, not on its
    // folder. O_NOFOLLOW covers a link put there since the check.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::string ScratchPrefix(const std::string& kind)
{
    return kind + "-" + std::to_string(static_cast<long>(::getpid())) + "-";
}

int RemoveDeadCopiesLeftovers(const std::string& folder, const std::string& scratchFolder)
{
    int removed = 0;
    const auto sweep = [&removed](const std::string& where, bool scratch) {
        if (where.empty())
            return;
        for (const std::string& name : FolderNames(where))
        {
            // An id that an unrelated process has since been given keeps the file for now; a later
            // sweep can take it. The unlink is the last test, so the count covers files really
            // removed.
            const long owner = LeftoverOwner(name, scratch);
            const std::string path = where + "/" + name;
            // The system's temporary folder is everyone's: only this user's files.
            if (owner > 0 && !ProcessRuns(owner) && IsRegularFile(path, true) && ::unlink(path.c_str()) == 0)
                ++removed;
        }
    };
    sweep(folder, false);
    sweep(scratchFolder, true);
    return removed;
}

bool IsWriteProtected(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The mode is looked at first because access grants the superuser writing whatever the mode
    // says. access adds what the mode cannot show, such as a read-only file system.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

std::string FileStamp(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    // A save that renames a new file into place changes the inode; one that writes in place shows
    // in the size or the time, which is taken to the nanosecond.
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

std::size_t MaxNameBytes(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // "a.drx" gives ".", "/a.drx" gives "/" and "/home/a.drx" gives "/home".
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : path.substr(0, slash);
    const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<std::size_t>(max) : 255;
}

std::string TemporaryPathBeside(const std::string& target)
{
    // Atomic, so that threads saving at the same moment get different names.
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u", static_cast<long>(::getpid()), counter++);
    const std::size_t fixed = 1 + std::char_traits<char>::length(suffix);
    const std::size_t max = MaxNameBytes(target);
    // Room for the leading dot and the suffix is set aside first. With a limit of 255 and
    // ".tmp-4711-0" (11 bytes), fixed is 12 and at most 243 bytes of the name are kept.
    std::size_t keep = max > fixed ? std::min(base.size(), max - fixed) : 0;
    // Cut at a character's first byte: the name stays valid UTF-8.
    while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
        --keep;
    return folder + "." + base.substr(0, keep) + suffix;
}
} // namespace session_files
