// The File script object on a temporary model folder: byte and fixed-width access,
// lines, positioning, closed files, and writes refused outside the model folder.
#include "script_fixture.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/dir.h>

namespace
{
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

class FileObjectTest : public ScriptTest
{
protected:
    // Runs the statements in a check and returns what they printed.
    std::string Run(const std::string& statements)
    {
        frame.messages.clear();
        EXPECT_TRUE(Check(statements)) << statements;
        return Printed();
    }
};
} // namespace

TEST_F(FileObjectTest, MissingFileGivesAClosedObject)
{
    ScriptLog log;
    EXPECT_EQ(Run("var f = new File('absent.bin');"
                  "print([f.isOpen(), f.readLine(), f.readInt32(), f.size(), f.tell(), f.eof(),"
                  " f.writeLine('x'), f.writeByte(1), f.close(), f.close()].join(','));"),
              "false,,,-1,-1,false,0,,1,1\n");
    EXPECT_FALSE(wxFileName::FileExists(folder.Dir("absent.bin")));
}

TEST_F(FileObjectTest, ConstructorAndMethodErrors)
{
    ScriptLog log;
    EXPECT_EQ(Run("try { File(); } catch (e) { print(e.message); }"
                  "try { File.prototype.tell.call({}); } catch (e) { print(e.name); }"
                  "print(File.prototype.isOpen(), File.prototype.readLine(), File.prototype.writeLine('x'),"
                  " File.prototype.size());"
                  "print(typeof File('x.bin', 'w'), File.length, File.prototype.seek.length);"),
              "cannot open empty file\nTypeError\nfalsenull0undefined\nobject12\n");
}

TEST_F(FileObjectTest, ReadsLinesWithAndWithoutLineEnds)
{
    ScriptFolder::Write(folder.Dir("lines.txt"), Bytes({0x41, 0x42, 0x0A, 0x43, 0x44, 0x0A}));
    ScriptFolder::Write(folder.Dir("last.txt"), "one\ntwo");
    ScriptFolder::Write(folder.Dir("long.txt"), "0123456789\n");
    EXPECT_EQ(Run("var f = new File('lines.txt', 'r');"
                  "print(f.readLine(), '|', f.readLine(), '|', f.readLine() === null);"
                  "var g = new File('last.txt', 'r'); g.readLine(); print(g.readLine());"
                  "var h = new File('long.txt', 'r'); print(h.readLine(4), '|', h.readLine(4));"),
              "AB|CD|true\ntwo\n012|345\n");
}

TEST_F(FileObjectTest, FixedWidthValuesAreLittleEndian)
{
    EXPECT_EQ(Run("var f = new File('data.bin', 'w+b');"
                  "f.writeInt16(65535); f.writeInt32(-1.7); f.writeByte(300); f.writeChar(65);"
                  "f.writeInt8(-1); f.writeFloat(0.1); f.writeDouble(-2.5); f.writeInt32(1e12);"
                  "print(f.size(), ',', f.tell()); f.flush();"
                  "f.seek(0); print(f.readInt16(), ',', f.readInt32(), ',', f.readChar(), ',',"
                  " f.readByte(), ',', f.readInt8(), ',', f.readFloat(), ',', f.readDouble(), ',', f.readInt32());"
                  "f.seek(0); print(f.readChar(), ',', f.readInt8());"
                  "print(f.readByte(), ',', f.seek(-1, 2), ',', f.readByte(), ',', f.eof(), ',', f.readByte(), ',', f.eof());"
                  "f.close();"),
              "25,25\n"
              "-1,-1,44,65,-1,0.10000000149011612,-2.5,-2147483648\n"
              "255,-1\n"
              "255,1,128,false,-1,true\n");
    EXPECT_EQ(ScriptFolder::Read(folder.Dir("data.bin")).substr(0, 8),
              Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x2C, 0x41}));
}

TEST_F(FileObjectTest, SeekTellAndRewind)
{
    ScriptFolder::Write(folder.Dir("big.bin"), std::string(10000, 'z'));
    EXPECT_EQ(Run("var f = new File('big.bin');"
                  "print(f.seek(5000, 0), ',', f.tell(), ',', f.seek(10, 1), ',', f.tell(), ',',"
                  " f.seek(-4, 2), ',', f.tell(), ',', f.seek(-5), ',', f.rewind(), ',', f.tell());"),
              "1,5000,1,5010,1,9996,0,1,0\n");

    // Past 32 bits (a sparse file takes no room).
    const std::string sparse(folder.Dir("sparse.bin").fn_str());
    const int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    const bool grown = ftruncate(fd, (1ll << 40) + 3) == 0;
    close(fd);
    if (!grown)
        GTEST_SKIP() << "the file system takes no 1 TB sparse file";
    EXPECT_EQ(Run("var f = new File('sparse.bin', 'r');"
                  "print(f.size(), ',', f.seek(5000000000, 0), ',', f.tell(), ',', f.seek(-1, 2), ',', f.tell());"),
              "1099511627779,1,5000000000,1,1099511627778\n");
}

TEST_F(FileObjectTest, WritesLinesAsUtf8)
{
    Run("var f = new File('out.txt', 'w'); print(f.writeLine('caf\u00e9'), f.writeLine(12)); f.close();");
    EXPECT_EQ(ScriptFolder::Read(folder.Dir("out.txt")), "caf\xC3\xA9\n12\n");
    EXPECT_EQ(Printed(), "11\n");
}

TEST_F(FileObjectTest, ReadingAndWritingOutsideTheModelFolderIsRefused)
{
    ScriptFolder::Write(folder.Root("outside.txt"), "keep");
    ScriptLog log;
    EXPECT_EQ(Run("var modes = ['w', 'a', 'r+', 'w+b'];"
                  "for (var i = 0; i < modes.length; ++i) {"
                  "  var f = new File('../outside.txt', modes[i]); print(f.isOpen()); }"
                  "var g = new File('" + std::string(folder.Root("new.txt").utf8_str()) + "', 'w'); print(g.isOpen());"
                  "var r = new File('../outside.txt', 'r'); print(r.readLine());"),
              "false\nfalse\nfalse\nfalse\nfalse\nnull\n");
    EXPECT_EQ(ScriptFolder::Read(folder.Root("outside.txt")), "keep");
    EXPECT_FALSE(wxFileName::FileExists(folder.Root("new.txt")));
    EXPECT_TRUE(log.Contains("outside the model folder")) << log.All();
    // Sim.file_exists says nothing of files outside either; the model file is one.
    ScriptFolder::Write(folder.Root("model.drx"), "<drx/>");
    ScriptFolder::Write(folder.Dir("inside.txt"), "x");
    EXPECT_EQ(Run("print(Sim.file_exists('../outside.txt'), Sim.file_exists('../model.drx'),"
                  " Sim.file_exists('inside.txt'));"),
              "falsefalsetrue\n");
}

// A link inside the model folder must not carry a write (or a read) outside it:
// the last name is not followed, and a file with a second name is not written.
TEST_F(FileObjectTest, LinksInsideTheModelFolderDoNotReachOutside)
{
    ScriptFolder::Write(folder.Root("victim.txt"), "keep");
    ASSERT_EQ(link(folder.Root("victim.txt").fn_str(), folder.Dir("hard.txt").fn_str()), 0);
    ASSERT_EQ(symlink(folder.Root("victim.txt").fn_str(), folder.Dir("soft.txt").fn_str()), 0);
    ScriptLog log;
    EXPECT_EQ(Run("var names = ['hard.txt', 'soft.txt'], modes = ['w', 'a', 'r+'];"
                  "for (var i = 0; i < 2; ++i) for (var j = 0; j < 3; ++j) {"
                  "  var f = new File(names[i], modes[j]); if (f.isOpen()) f.writeLine('lost'); print(f.isOpen()); }"
                  "print(new File('soft.txt', 'r').isOpen());"),
              "false\nfalse\nfalse\nfalse\nfalse\nfalse\nfalse\n");
    EXPECT_EQ(ScriptFolder::Read(folder.Root("victim.txt")), "keep");
    EXPECT_TRUE(log.Contains("more than one link")) << log.All();
}

// A folder of the model folder is swapped with a link to an outside folder, over
// and over, while the script reads and writes through it: no read returns the
// outside file (through File, the library loader or Sim.file_exists) and no write lands outside,
// whatever the moment of the swap.
TEST_F(FileObjectTest, AFolderSwappedForALinkNeverLeadsOutside)
{
    ASSERT_TRUE(wxFileName::Mkdir(folder.Dir("sub"), 0755));
    ASSERT_TRUE(wxFileName::Mkdir(folder.Root("outside"), 0755));
    ScriptFolder::Write(folder.Dir("sub/data.txt"), "inside\n");
    ScriptFolder::Write(folder.Root("outside/data.txt"), "outside\n");
    ScriptFolder::Write(folder.Root("outside/only.txt"), "outside\n");
    ASSERT_EQ(symlink(folder.Root("outside").fn_str(), folder.Dir("swap").fn_str()), 0);
    const std::string sub(folder.Dir("sub").fn_str()), swap(folder.Dir("swap").fn_str());
    std::atomic<bool> done{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!done.load())
            if (renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0)
                swaps.fetch_add(1);
    });
    const int limit = ScriptGetTimeLimit();
    ScriptSetTimeLimit(120000);
    {
        wxLogNull quiet;
        // Absolute and relative names, reads and each kind of write.
        const std::string abs = std::string(folder.Dir().utf8_str()) + "/";
        Run("var names = ['sub/data.txt', './sub/../sub/data.txt', '" + abs + "sub/data.txt'];"
            "var modes = ['a', 'w', 'r+', 'a+'];"
            "var read = 0, escaped = 0, wrote = 0;"
            "for (var i = 0; i < 5000; ++i) {"
            "  var f = new File(names[i % 3], 'r');"
            "  if (f.isOpen()) { ++read; if (f.readLine() != 'inside') ++escaped; f.close(); }"
            "  var w = new File((i % 2 ? '" + abs + "' : '') + 'sub/w' + (i % 4) + '.txt', modes[i % 4]);"
            "  if (w.isOpen()) { ++wrote; w.writeLine('x'); w.close(); }"
            "  if (i % 5 == 0) try { if (load(names[i % 3]) != 'inside\\n') ++escaped; } catch (e) {}"
            "  if (i % 5 == 1 && Sim.file_exists('sub/only.txt')) ++escaped;"
            "}"
            "print(read > 0, ',', wrote > 0, ',', escaped);");
    }
    done.store(true);
    swapper.join();
    ScriptSetTimeLimit(limit);
    EXPECT_GT(swaps.load(), 100);
    EXPECT_EQ(Printed(), "true,true,0\n") << "reads that returned the outside file are counted last";
    wxArrayString outside;
    wxDir::GetAllFiles(folder.Root("outside"), &outside);
    EXPECT_EQ(outside.size(), 2u) << "a write landed outside";
    EXPECT_EQ(ScriptFolder::Read(folder.Root("outside/data.txt")), "outside\n");
}

// The model folder itself: one that is a link is refused with a message; one
// swapped for a link, over and over, while the script writes, keeps every write
// (by a relative or an absolute name) in the folder the script started with.
TEST_F(FileObjectTest, TheModelFolderIsTheOneTheScriptStartedWith)
{
    ASSERT_TRUE(wxFileName::Mkdir(folder.Root("outside"), 0755));
    ScriptFolder::Write(folder.Root("outside/model.js"), "new File('planted.txt', 'w').writeLine('x');");
    ASSERT_EQ(symlink(folder.Root("outside").fn_str(), folder.Root("linked.dir").fn_str()), 0);
    {
        ScriptLog log;
        EXPECT_FALSE(ScriptCheck(folder.Root("linked.dir/model.js"), world.get(), nullptr, true));
        EXPECT_FALSE(ScriptInit(folder.Root("linked.dir/model.js"), world.get(), nullptr, true));
        EXPECT_TRUE(log.Contains("is a symbolic link")) << log.All();
        EXPECT_FALSE(wxFileName::FileExists(folder.Root("outside/planted.txt")));
    }

    ASSERT_TRUE(wxFileName::Mkdir(folder.Root("outside2"), 0755));
    ASSERT_EQ(symlink(folder.Root("outside2").fn_str(), folder.Root("swap").fn_str()), 0);
    const std::string dir(folder.Dir().fn_str()), swap(folder.Root("swap").fn_str());
    const std::string started = dir + "/started.txt";
    std::atomic<bool> done{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        // From the moment the script runs: its own file is read by name first.
        while (!done.load() && access(started.c_str(), F_OK) != 0)
            std::this_thread::yield();
        while (!done.load())
            if (renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0)
                swaps.fetch_add(1);
    });
    ScriptSetTimeLimit(kScriptWorkLimitMs);
    const std::string abs = std::string(folder.Dir().utf8_str()) + "/";
    {
        wxLogNull quiet;
        Run("new File('started.txt', 'w').close(); var wrote = 0;"
            "for (var i = 0; i < 5000; ++i) {"
            "  var w = new File((i % 2 ? '" + abs + "' : '') + 'w' + (i % 4) + '.txt', i % 3 ? 'a' : 'w');"
            "  if (w.isOpen()) { ++wrote; w.writeLine('x'); w.close(); }"
            "}"
            "print(wrote);");
    }
    done.store(true);
    swapper.join();
    ScriptSetTimeLimit(0);
    if (swaps.load() % 2)
        ASSERT_EQ(renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE), 0);
    EXPECT_GT(swaps.load(), 10);
    EXPECT_EQ(Printed(), "5000\n");
    wxArrayString outside;
    wxDir::GetAllFiles(folder.Root("outside2"), &outside);
    EXPECT_EQ(outside.size(), 0u) << "a write landed outside";
}

// What a script's files take is bounded per check or run, each bound said: the
// bytes written into the model folder, the files open at once (a closed or
// collected one gives its place back) and the size a seek past a file's end may
// carry it to.
TEST_F(FileObjectTest, WhatFilesTakeIsBounded)
{
    ScriptSetWriteLimit(64u << 10);
    ScriptLog log;
    EXPECT_EQ(Run("var f = new File('log.txt', 'w'), line = new Array(1024).join('x'), ok = 0;\n"
                  "for (var i = 0; i < 100; ++i) ok += f.writeLine(line);\n"
                  "var g = new File('bytes.bin', 'w'), bytes = 0;\n"
                  "for (var i = 0; i < 100; ++i) bytes += g.writeByte(1);\n"
                  "f.close(); g.close(); print(ok, ',', bytes);"),
              "64,0\n");
    ScriptSetWriteLimit(0);
    EXPECT_EQ(ScriptFolder::Read(folder.Dir("log.txt")).size(), 64u * 1024);
    EXPECT_TRUE(log.Contains("write refused")) << log.All();
    // The next check has a budget of its own.
    EXPECT_EQ(Run("print(new File('log.txt', 'w').writeLine('again'));"), "1\n");

    EXPECT_EQ(Run("var fs = [], open = 0;\n"
                  "for (var i = 0; i < 100; ++i) { fs.push(new File('f' + i + '.txt', 'w')); open += fs[i].isOpen(); }\n"
                  "fs[0].close(); var again = new File('g.txt', 'w').isOpen();\n"
                  "var after = new File('h.txt', 'w').isOpen();\n"
                  "fs = null; gc(); print(open, ',', again, ',', after, ',', new File('i.txt', 'w').isOpen());"),
              "64,true,false,true\n");
    EXPECT_TRUE(log.Contains("files open, as many as it may")) << log.All();

    EXPECT_EQ(Run("var f = new File('sparse.bin', 'w');\n"
                  "print([f.seek(1e13), f.seek(1073741825), f.seek(5000), f.seek(1073741824 - 5000, 1),\n"
                  "  f.seek(1, 1), f.tell()].join(','));"),
              "0,0,1,1,0,1073741824\n");
    EXPECT_TRUE(log.Contains("seek refused")) << log.All();
}

// A link on the way is not followed even when it leads back inside, and ".."
// never climbs above the model folder, whatever the folders it passes.
TEST_F(FileObjectTest, NoLinkIsFollowedOnTheWay)
{
    ASSERT_TRUE(wxFileName::Mkdir(folder.Dir("sub"), 0755));
    ScriptFolder::Write(folder.Dir("sub/data.txt"), "inside\n");
    ScriptFolder::Write(folder.Root("top.txt"), "outside\n");
    ASSERT_EQ(symlink("sub", folder.Dir("inner").fn_str()), 0);
    ASSERT_EQ(symlink(folder.Root().fn_str(), folder.Dir("up").fn_str()), 0);
    ScriptLog log;
    EXPECT_EQ(Run("var names = ['sub/data.txt', 'sub/./data.txt', 'sub/../sub/data.txt', 'inner/data.txt',"
                  " 'up/top.txt', 'sub/../../top.txt', 'up/model.dir/sub/data.txt', 'sub', 'sub/..'];"
                  "var open = [];"
                  "for (var i = 0; i < names.length; ++i) { var f = new File(names[i], 'r');"
                  "  open.push(f.isOpen()); f.close(); }"
                  "print(open.join(','));"),
              "true,true,true,false,false,false,false,false,false\n");
    EXPECT_TRUE(log.Contains("a folder on the way is a link")) << log.All();
    EXPECT_TRUE(log.Contains("outside the model folder")) << log.All();
}

// Only the modes "r", "w", "a" with "+" and "b" reach the C library.
TEST_F(FileObjectTest, OnlyTheListedModesAreTaken)
{
    ScriptFolder::Write(folder.Dir("data.txt"), "abc");
    ScriptLog log;
    EXPECT_EQ(Run("var modes = ['r', 'rb', 'r+b', 'rb+', 'x', 'rw', 'r,ccs=UTF-8', 'we', '', 'wx'];"
                  "var open = [];"
                  "for (var i = 0; i < modes.length; ++i) { var f = new File('data.txt', modes[i]);"
                  "  open.push(f.isOpen()); f.close(); }"
                  "print(open.join(','));"),
              "true,true,true,true,false,false,false,false,false,false\n");
    EXPECT_EQ(ScriptFolder::Read(folder.Dir("data.txt")), "abc");
    EXPECT_TRUE(log.Contains("unknown mode")) << log.All();
}

TEST_F(FileObjectTest, CollectedFilesAreClosed)
{
    // A file left open is closed when its state goes: what was written is there.
    Run("var f = new File('left.txt', 'w'); f.writeLine('kept');");
    EXPECT_EQ(ScriptFolder::Read(folder.Dir("left.txt")), "kept\n");
}
