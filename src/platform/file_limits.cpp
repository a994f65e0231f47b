/*
 * Tells whether a path can be read within a byte limit, and reads it. The checks use stat, which
 * follows symbolic links, so a link to a regular file passes as one. The readers build on each
 * other: ReadFileLimited collects the blocks of ReadFileInBlocks, which begins with CheckFileSize
 * and then counts the bytes again as they arrive.
 */
#include "platform/file_limits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace file_limits
{
bool RegularFileSize(const std::string& path, uint64_t& size)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

FileState GetFileState(const std::string& path, int* error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
    {
        if (error)
            *error = errno;
        // ENOTDIR means that a parent in the path is itself no folder, as in "a.txt/b", so nothing
        // can stand there. Other errors, such as a folder that may not be searched, leave the
        // question open and give kUnreadable.
        return (errno == ENOENT || errno == ENOTDIR) ? FileState::kMissing : FileState::kUnreadable;
    }
    if (!S_ISREG(st.st_mode))
        return FileState::kNotRegular;
    // Opening is the only sure test of the right to read (access() answers for
    // the real user, and root passes it for every file).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // O_NONBLOCK keeps the open above from waiting for a writer if a fifo took the file's place
    // after the stat.
    if (fd < 0)
    {
        if (error)
            *error = errno;
        return FileState::kUnreadable;
    }
    ::close(fd);
    return FileState::kReadable;
}

std::string CheckFileSize(const std::string& path, uint64_t limit)
{
    uint64_t size = 0;
    if (!RegularFileSize(path, size))
        return "File \"" + path + "\" is missing or not a regular file";
    if (size > limit)
        return "File \"" + path + "\" is too large (" + std::to_string(size) + " bytes; the limit is " +
               std::to_string(limit) + " bytes)";
    return std::string();
}

bool ReadFileInBlocks(const std::string& path, uint64_t limit,
                      const std::function<void(const char* bytes, size_t size)>& take, std::string& error)
{
    error = CheckFileSize(path, limit);
    if (!error.empty())
        return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
    {
        error = "Unable to open file \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    // The file may grow between the check and the read: never read past the limit.
    char buffer[1 << 16];
    uint64_t total = 0;
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    {
        total += n;
        // Tested before the block is handed over, so `take` gets at most `limit` bytes in all.
        // With a limit of 100000 and a file grown to 200000, the first block of 65536 is taken and
        // the second, bringing the total to 131072, is refused.
        if (total > limit)
        {
            std::fclose(f);
            error = "File \"" + path + "\" is too large (the limit is " + std::to_string(limit) + " bytes)";
            return false;
        }
        take(buffer, n);
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before fclose.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
    {
        error = "Unable to read file \"" + path + "\"";
        return false;
    }
    return true;
}

bool ReadFileLimited(const std::string& path, uint64_t limit, std::string& bytes, std::string& error)
{
    bytes.clear();
    uint64_t expected = 0;
    // Reserves only for a size within the limit; a failed check is not reported here because
    // ReadFileInBlocks repeats it and sets the error.
    if (RegularFileSize(path, expected) && expected <= limit)
        bytes.reserve(static_cast<size_t>(expected));
    if (ReadFileInBlocks(path, limit, [&](const char* b, size_t n) { bytes.append(b, n); }, error))
        return true;
    // Blocks appended before the failure are dropped, so the caller gets no partial file.
    bytes.clear();
    return false;
}
}
