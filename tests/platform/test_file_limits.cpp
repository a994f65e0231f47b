/*
 * Tests size-limited reading on real files in the test temp folder: a file just at the limit is
 * read whole, while a larger or missing one returns false with an error text.
 */
#include "platform/file_limits.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace
{
std::string TempPath(const char* name)
{
    // The process id keeps test runs that share the temp folder from using the same file.
    return ::testing::TempDir() + "/" + name + std::to_string(::getpid());
}
}

TEST(FileLimits, ReadsWithinTheLimitAndRefusesLargerOrMissingFiles)
{
    const std::string path = TempPath("limits");
    {
        std::ofstream out(path, std::ios::binary);
        out << "0123456789";
    }
    std::string bytes, error;
    EXPECT_TRUE(file_limits::ReadFileLimited(path, 10, bytes, error)) << error;
    EXPECT_EQ(bytes, "0123456789");

    // Ten bytes against a limit of 9; the bytes left by the read above must be cleared too.
    EXPECT_FALSE(file_limits::ReadFileLimited(path, 9, bytes, error));
    EXPECT_TRUE(bytes.empty());
    EXPECT_NE(error.find(path), std::string::npos);
    EXPECT_NE(error.find("too large"), std::string::npos);

    EXPECT_FALSE(file_limits::ReadFileLimited(path + ".none", 100, bytes, error));
    EXPECT_NE(error.find(path + ".none"), std::string::npos);
    // A folder is not a file to read.
    EXPECT_FALSE(file_limits::CheckFileSize(::testing::TempDir(), 100).empty());
    std::remove(path.c_str());
}

TEST(FileLimits, ASparseHugeFileIsRefusedWithoutReadingIt)
{
    const std::string path = TempPath("sparse");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Sets a length of 64 GiB without writing data, so a sparse file takes hardly any disk space.
    ASSERT_EQ(::ftruncate(::fileno(f), 64ll << 30), 0);
    std::fclose(f);
    std::string bytes, error;
    EXPECT_FALSE(file_limits::ReadFileLimited(path, file_limits::kMeshBytes, bytes, error));
    EXPECT_NE(error.find("too large"), std::string::npos);
    std::remove(path.c_str());
}
