// What a script can exhaust: its heap (the script ends, the program goes on), the
// host's memory when its calls fail (nothing of it is kept), the time a report of
// its error takes (bounded, whatever the report's length) and the output it sends.
#include "script_fixture.h"

#include <fcntl.h>
#include <malloc.h>

#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRAVIX_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DRAVIX_ASAN 1
#endif
#ifdef DRAVIX_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{
// The host's heap in use (the allocator's own count: RSS would also hold what the
// allocator keeps for later).
size_t HeapInUse()
{
#ifdef DRAVIX_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// Fills `hog` with 64 KB texts until the heap refuses one; the error is caught,
// so the script goes on as if nothing had happened.
const char* const kFill =
    "var hog = [];\n"
    "function fill() {\n"
    "  var s = 'x'; while (s.length < 65536) s = s + s;\n"
    "  try { for (;;) hog.push(s + hog.length); } catch (e) {}\n"
    "  return 1;\n"
    "}\n";
constexpr size_t kHeap = 8u << 20;
} // namespace

class ScriptLimitTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ScriptSetHeapLimit(kHeap);
    }
    void TearDown() override
    {
        ScriptSetHeapLimit(0);
        ScriptSetTimeLimit(0);
        ScriptTest::TearDown();
    }
};

// After the heap limit, MuJS's own objects may be half made: the script must end
// there, whatever it does next (the collector would walk the broken objects).
TEST_F(ScriptLimitTest, AScriptAtItsHeapLimitEndsWithoutHarmingTheProgram)
{
    const char* const after[] = {"hog.pop();", "hog.shift();", "delete hog[5];", "gc();",
                                 "hog = null; gc(); print('went on');"};
    const char* const where[] = {
        "fill();\n",                                   // top level
        "print({toString: function() { fill(); return 'x'; }});\n",  // a native's argument
        "[3, 1, 2].sort(function(a, b) { fill(); return a - b; });\n",  // a library call back
    };
    for (const char* place : where)
        for (const char* next : after)
        {
            const std::string source = std::string(kFill) + place + next + "\nprint('went on');";
            ScriptLog log;
            frame.messages.clear();
            EXPECT_FALSE(Check(source)) << place << next;
            EXPECT_TRUE(log.Contains("out of memory")) << place << next << log.All();
            EXPECT_TRUE(log.Contains("heap limit")) << "said in words: " << log.All();
            EXPECT_EQ(Printed().find("went on"), std::string::npos) << "the script ended at the limit";
            EXPECT_LE(ScriptGetHeapPeak(), kHeap);

            // The same in a stage: it fails, the run's later stages fail, a new state works.
            EXPECT_TRUE(ScriptInit(folder.Script(std::string("if (Sim.get_state() == Sim.BEFORE) {\n") + kFill +
                                                 place + next + "\n}\nprint('stage', Sim.get_state());"),
                                   world.get(), nullptr, true));
            EXPECT_FALSE(ScriptRun(SCRIPT_STAGE_BEFORE)) << place << next;
            EXPECT_FALSE(ScriptRun(SCRIPT_STAGE_AFTER));
            EXPECT_TRUE(ScriptHasError());
            ScriptClose();
            EXPECT_EQ(Printed().find("stage"), std::string::npos) << Printed();
            EXPECT_TRUE(RunOnce("print('fresh');", SCRIPT_STAGE_BEFORE));
            EXPECT_EQ(Printed(), "fresh\n");
        }
}

// A file the script holds open is closed when its state is thrown away.
TEST_F(ScriptLimitTest, FilesOfAStateThrownAwayAreClosed)
{
    folder.Write(folder.Dir("data.txt"), "abc\n");
    const auto openFiles = [] {
        int n = 0;
        for (int fd = 0; fd < 4096; ++fd)
            n += fcntl(fd, F_GETFD) != -1;
        return n;
    };
    const int before = openFiles();
    ScriptLog log;
    EXPECT_FALSE(Check(std::string(kFill) + "var files = []; for (var i = 0; i < 20; ++i) files.push(new "
                                            "File('data.txt', 'r'));\nfill(); hog.pop();"));
    EXPECT_TRUE(log.Contains("out of memory")) << log.All();
    EXPECT_EQ(openFiles(), before);
}

// A native whose result does not fit keeps nothing of the host's: the text that
// load read, the copies of the value stores. Ten checks leave the heap as it was.
TEST_F(ScriptLimitTest, FailedCallsLeaveNoHostMemoryBehind)
{
    folder.Write(folder.Dir("big.txt"), std::string(3u << 20, 'b'));
    const char* const scripts[] = {
        "var keep = load('big.txt'); for (var i = 0; i < 20; ++i) try { load('big.txt'); } catch (e) {}",
        "var n = []; for (var i = 0; i < 200000; ++i) n.push(i); Sim.push_num_array(n, 'n'); n = null;\n"
        "var keep = []; for (var k = 0; k < 20; ++k) try { keep.push(Sim.pop_num_array('n')); } catch (e) {}",
        "var a = []; for (var i = 0; i < 100000; ++i) a.push('t' + i); Sim.push_array(a, 'a'); a = null;\n"
        "var keep = []; for (var k = 0; k < 20; ++k) try { keep.push(Sim.pop_array('a')); } catch (e) {}",
    };
    for (const char* script : scripts)
    {
        ScriptLog log;
        Check(script);  // warms what the first check allocates for good
        const size_t baseline = HeapInUse();
        for (int i = 0; i < 10; ++i)
            EXPECT_FALSE(Check(script)) << script << log.All();
        EXPECT_TRUE(log.Contains("out of memory")) << log.All();
        // A leak keeps megabytes per failed call; the slack is for the log's lines.
        EXPECT_LT(HeapInUse(), baseline + (2u << 20)) << script;
        ScriptClose();
    }
}

// An error whose text has a million lines is reported as the script's own error,
// not as a script that does not return: the report is split in one pass and cut
// to a bounded length and number of places, and no lock waits for it.
TEST_F(ScriptLimitTest, AnErrorOfManyLinesIsReportedBounded)
{
    ScriptSetHeapLimit(0);
    // Far more than the script's own work takes on a loaded machine; a report
    // split by quadratic work takes far longer.
    ScriptSetTimeLimit(20000);
    const struct
    {
        const char* line;
        bool places;
    } kinds[] = {{"a plain line of the report", false}, {"\tat f (model.js:1)", true}};
    for (const auto& kind : kinds)
    {
        ScriptLog log;
        const std::string source = std::string("var s = '") + kind.line +
                                   "\\n'; for (var k = 0; k < 17; ++k) s = s + s;\n"
                                   "throw new Error('many lines\\n' + s);";
        EXPECT_FALSE(Check(source));
        EXPECT_TRUE(log.Contains("many lines")) << kind.line << log.All().substr(0, 3000);
        EXPECT_FALSE(log.Contains("does not return")) << log.All().substr(0, 2000);
        // One line per place up to the bound, and one saying how many were not listed.
        EXPECT_LE(log.lines.size(), 102u) << kind.line;
        EXPECT_TRUE(log.Contains(kind.places ? "more places of this report are not listed"
                                             : "more bytes of this report dropped"))
            << log.All().substr(0, 2000);
        size_t longest = 0;
        for (const std::string& l : log.lines)
            longest = std::max(longest, l.size());
        EXPECT_LT(longest, 70000u);
    }
}

// What a check or a stage prints is bounded, in one print or many, and the view
// is told how much was dropped; the next stage has its own budget.
TEST_F(ScriptLimitTest, OutputPerCheckOrStageIsBounded)
{
    ScriptSetHeapLimit(0);
    const char* const floods[] = {
        "var s = 'p'; while (s.length < (4 << 20)) s = s + s; print(s);",
        "var s = 'w'; while (s.length < 65536) s = s + s; for (var i = 0; i < 64; ++i) { write(s); writeln(s); }",
        "var s = 'é'; while (s.length < 65536) s = s + s; for (var i = 0; i < 64; ++i) print(s, 1);",
    };
    for (const char* flood : floods)
    {
        frame.messages.clear();
        EXPECT_TRUE(Check(flood)) << flood;
        std::string printed = Printed();
        const size_t note = printed.rfind("\n[");
        ASSERT_NE(note, std::string::npos) << flood;
        EXPECT_LE(note, kScriptOutputBytes) << flood;
        EXPECT_NE(printed.find("of the script's output dropped", note), std::string::npos) << printed.substr(note);

        frame.messages.clear();
        ASSERT_TRUE(ScriptInit(folder.Script(std::string(flood) + "\nprint('stage end');"), world.get(), nullptr,
                               true));
        for (int stage : {SCRIPT_STAGE_BEFORE, SCRIPT_STAGE_AFTER})
        {
            EXPECT_TRUE(ScriptRun(stage));
            printed = Printed();
            EXPECT_LE(printed.size(), kScriptOutputBytes + 200) << flood;
            EXPECT_NE(printed.find("of the script's output dropped"), std::string::npos);
            frame.messages.clear();
        }
        ScriptClose();
    }
}
