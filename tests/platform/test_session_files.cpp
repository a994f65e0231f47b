#include "platform/session_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/xml_node.h"
#include "platform/xml_writer.h"

namespace
{
struct Folder
{
    std::string path;
    Folder()
    {
        char pattern[] = "/tmp/dravix-session-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
    void Write(const std::string& name, const std::string& text = "x") const
    {
        std::ofstream(path + "/" + name) << text;
    }
    bool Has(const std::string& name) const { return ::access((path + "/" + name).c_str(), F_OK) == 0; }
};

// Another running copy: a child process that takes its lock in the folder, writes its
// recovery file, tells the parent its path and waits to be killed.
struct OtherCopy
{
    pid_t pid = -1;
    std::string recovery;

    explicit OtherCopy(const std::string& folder)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            ::close(fds[0]);
            const bool locked = session_files::HoldLock(folder);
            const std::string path = session_files::RecoveryPath(folder, 0);
            std::FILE* f = std::fopen(path.c_str(), "w");
            const bool written = f && std::fputs("model", f) >= 0 && std::fclose(f) == 0;
            const std::string reply = locked && written ? path : std::string("-");
            (void)!::write(fds[1], reply.c_str(), reply.size() + 1);
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\0')
            recovery += c;
        ::close(fds[0]);
    }
    void Kill()
    {
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~OtherCopy() { Kill(); }
};

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    for (const std::string& s : list)
        if (s == item)
            return true;
    return false;
}
}

TEST(SessionFiles, OnlyTheRecoveryFilesOfCopiesThatEndedAreOrphans)
{
    Folder folder;
    ASSERT_TRUE(session_files::HoldLock(folder.path));
    const std::string mine = session_files::RecoveryPath(folder.path, 7);
    folder.Write(mine.substr(folder.path.size() + 1));
    folder.Write("dravix.~drx"); // an earlier version's, owned by no one
    folder.Write("dravix-unlocked-3.~drx"); // a copy whose lock is gone
    folder.Write("unrelated.~drx");

    OtherCopy other(folder.path);
    ASSERT_GT(other.recovery.size(), 1u);
    std::vector<std::string> orphans = session_files::FindOrphanRecoveryFiles(folder.path);
    EXPECT_FALSE(Contains(orphans, mine)) << "this process runs";
    EXPECT_FALSE(Contains(orphans, other.recovery)) << "the other copy runs";
    EXPECT_TRUE(Contains(orphans, folder.path + "/dravix.~drx"));
    EXPECT_TRUE(Contains(orphans, folder.path + "/dravix-unlocked-3.~drx"));
    EXPECT_FALSE(Contains(orphans, folder.path + "/unrelated.~drx"));

    // Killed: its file is offered, and its lock file goes with the scan.
    const std::string otherLock =
        other.recovery.substr(0, other.recovery.rfind('-')) + ".lock";
    ASSERT_EQ(::access(otherLock.c_str(), F_OK), 0);
    other.Kill();
    orphans = session_files::FindOrphanRecoveryFiles(folder.path);
    EXPECT_TRUE(Contains(orphans, other.recovery));
    EXPECT_FALSE(Contains(orphans, mine));
    EXPECT_NE(::access(otherLock.c_str(), F_OK), 0);
}

TEST(SessionFiles, TemporaryNamesFitBesideEveryNameTheFolderTakes)
{
    Folder folder;
    const size_t max = session_files::MaxNameBytes(folder.path + "/x");
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    std::vector<std::string> names = {"a", std::string(200, 'b'), std::string(252, 'c'), std::string(max, 'd')};
    std::string utf8;
    while (utf8.size() + euro.size() <= max)
        utf8 += euro;
    names.push_back(utf8);
    for (const std::string& name : names)
    {
        const std::string target = folder.path + "/" + name;
        const std::string temp = session_files::TemporaryPathBeside(target);
        const std::string tempName = temp.substr(folder.path.size() + 1);
        EXPECT_EQ(temp.substr(0, folder.path.size() + 1), folder.path + "/");
        EXPECT_LE(tempName.size(), max) << name.size();
        EXPECT_EQ(tempName[0], '.');
        EXPECT_NE(temp, session_files::TemporaryPathBeside(target)) << "each call a new name";
        // Cut between characters, never inside one.
        const std::string kept = tempName.substr(1, tempName.find(".tmp-") - 1);
        EXPECT_EQ(name.compare(0, kept.size(), kept), 0);
        if (name == utf8)
        {
            EXPECT_EQ(kept.size() % euro.size(), 0u);
        }

        XmlNode root = XmlNode::CreateRoot("drx");
        root.AddChild("MODEL");
        EXPECT_EQ(XmlWriteFile(root, target), XmlWriteError::None) << name.size();
        EXPECT_TRUE(folder.Has(name)) << name.size();
    }
}

TEST(SessionFiles, AStampChangesWithEverySaveOverTheFile)
{
    Folder folder;
    const std::string path = folder.path + "/m.drx";
    EXPECT_EQ(session_files::FileStamp(path), "");
    XmlNode root = XmlNode::CreateRoot("drx");
    ASSERT_EQ(XmlWriteFile(root, path), XmlWriteError::None);
    const std::string first = session_files::FileStamp(path);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(session_files::FileStamp(path), first);
    // Same size, same content, written again at once: still another file.
    ASSERT_EQ(XmlWriteFile(root, path), XmlWriteError::None);
    EXPECT_NE(session_files::FileStamp(path), first);
    EXPECT_EQ(session_files::FileStamp(folder.path), "") << "a folder is no file";
}

namespace
{
// The id of a process that has ended.
pid_t EndedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}
}

// What a killed copy leaves is removed at a later start; a running copy's files and
// names that say no process stay.
TEST(SessionFiles, LeftoversGoOnlyWhenTheirProcessHasEnded)
{
    Folder temp, scratch;
    const std::string dead = std::to_string(EndedProcess());
    const std::string live = std::to_string(::getpid());
    OtherCopy other(temp.path);
    const std::string otherPid = std::to_string(other.pid);
    const struct
    {
        Folder* folder;
        std::string name;
        bool removed;
    } cases[] = {
        {&temp, ".dravix-" + dead + "-18c2-0.~drx.tmp-" + dead + "-3", true},  // an autosave
        {&temp, ".dravix_undo_" + dead + "-18c2-0_10-11-12_4.tmp.tmp-" + dead + "-0", true},  // a snapshot
        {&temp, ".dravix-" + live + "-18c2-0.~drx.tmp-" + live + "-1", false},  // this process's
        {&temp, ".dravix-x-0.~drx.tmp-" + otherPid + "-2", false},  // another running copy's
        {&temp, ".dravix-x-0.~drx.tmp-" + dead, false},  // not a partial file's name
        {&temp, ".model.drx.tmp-" + dead + "-0", false},  // not a session file
        {&temp, "dravix-x-0.~drx", false},
        {&scratch, session_files::ScratchPrefix("shape").substr(0, 6) + dead + "-aB3xY9", true},
        {&scratch, session_files::ScratchPrefix("shape") + "aB3xY9", false},
        {&scratch, "shape-" + otherPid + "-aB3xY9", false},
        {&scratch, "shapeaB3xY9", false},  // names no process
        {&scratch, "shape-" + dead + "-aB3", false},
        {&scratch, "shape-" + dead + "-aB3xY9.obj", false},
    };
    for (const auto& c : cases)
        c.folder->Write(c.name);
    const int removed = session_files::RemoveDeadCopiesLeftovers(temp.path, scratch.path);
    int expected = 0;
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.folder->Has(c.name), !c.removed) << c.name;
        expected += c.removed ? 1 : 0;
    }
    EXPECT_EQ(removed, expected);
    EXPECT_EQ(session_files::ScratchPrefix("shape"), "shape-" + live + "-");
}

// A copy that ends cleanly in a temporary folder it may no longer change cannot remove
// its recovery file: emptied, it is not offered to the next start as lost work.
TEST(SessionFiles, ARecoveryFileThatCannotGoIsNotOfferedAgain)
{
    Folder folder;
    // Permissions bind only a user that is not allowed everything.
    ASSERT_EQ(::chown(folder.path.c_str(), 65534, 65534), 0);
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(10);
        if (!session_files::HoldLock(folder.path))
            ::_exit(11);
        const std::string path = session_files::RecoveryPath(folder.path, 0);
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f || std::fputs("<drx/>", f) < 0 || std::fclose(f) != 0)
            ::_exit(12);
        if (::chmod(folder.path.c_str(), 0500) != 0)
            ::_exit(13);
        if (!session_files::RemoveOrEmpty(path))
            ::_exit(14);
        ::_exit(::access(path.c_str(), F_OK) == 0 ? 0 : 15);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the file should have stayed, emptied";
    EXPECT_TRUE(session_files::FindOrphanRecoveryFiles(folder.path).empty());
    // A folder that lets it go again: the empty file goes with the scan.
    ::chmod(folder.path.c_str(), 0700);
    folder.Write("dravix-ended-0.~drx", "");
    EXPECT_TRUE(session_files::FindOrphanRecoveryFiles(folder.path).empty());
    EXPECT_FALSE(folder.Has("dravix-ended-0.~drx"));
}
