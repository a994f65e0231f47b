// Size limits for files that a model names or a user opens (models, meshes, images,
// data files, scripts). Readers check the size before reading, so a huge or sparse
// file is refused with a message naming it instead of exhausting memory or disk.
// No toolkit types: the fuzzed readers build with this on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace file_limits
{
constexpr uint64_t kModelBytes = 1ull << 30;     // a model of 10^5 solids is ~100 MB
constexpr uint64_t kMeshBytes = 1ull << 30;      // a 20M-triangle binary STL
// A compressed mesh stops inflating here (a text of ~8M vertices); the meshes of
// one model share kModelMeshBytes, counting a compressed one by what it inflated to.
constexpr uint64_t kInflatedMeshBytes = 256ull << 20;
constexpr uint64_t kModelMeshBytes = 1ull << 30;
constexpr uint64_t kImageBytes = 256ull << 20;   // textures and height maps
constexpr uint64_t kDataFileBytes = 1ull << 30;  // recorded motion data
constexpr uint64_t kScriptBytes = 16ull << 20;   // model scripts and library files
// A pane layout text (a model's dock layout, the settings' stored one): a few kB in use.
constexpr size_t kLayoutBytes = 65536;
// The settings file is parsed whole by the toolkit: a larger one is set aside unread.
constexpr uint64_t kSettingsBytes = 1ull << 20;

// The size of a regular file; false when it is missing or not a regular file.
bool RegularFileSize(const std::string& path, uint64_t& size);

// What stands at a path that is to be read: a readable regular file, nothing, a
// fifo, device or folder, or a file that cannot be opened (errno in `error`).
enum class FileState
{
    kReadable,
    kMissing,
    kNotRegular,
    kUnreadable
};
FileState GetFileState(const std::string& path, int* error = nullptr);

// Empty when `path` is a regular file of at most `limit` bytes; otherwise the
// reason, naming the file.
std::string CheckFileSize(const std::string& path, uint64_t limit);

// Reads the whole file when it passes CheckFileSize; false with the reason in `error`.
bool ReadFileLimited(const std::string& path, uint64_t limit, std::string& bytes, std::string& error);
// The same read handing the bytes to `take` block by block, for a reader that need not
// hold the whole file; false with the reason in `error`, also after some blocks were taken.
bool ReadFileInBlocks(const std::string& path, uint64_t limit,
                      const std::function<void(const char* bytes, size_t size)>& take, std::string& error);
}
