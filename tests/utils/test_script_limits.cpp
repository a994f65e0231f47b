// What a script can exhaust: its heap (the script ends, the program goes on), the
// host's memory when its calls fail (nothing of it is kept), the time a report of
// its error takes (bounded, whatever the report's length) and the output it sends.
#include "script_fixture.h"

#include "utils/dvTextBounds.h"

#include <fcntl.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

#ifdef DRAVIX_ASAN
// The sanitizer's qsort sorts without a buffer; the C library's takes its merge
// buffer from malloc, and a comparison function that jumps out of it loses that
// buffer. This one does what the C library's does, so that this build shows what
// the program does (a stable merge sort: every caller in this program is served).
namespace
{
void MergeSortBytes(char* base, size_t n, size_t size, int (*compare)(const void*, const void*), char* room)
{
    if (n <= 1)
        return;
    const size_t n1 = n / 2;
    char* right = base + n1 * size;
    MergeSortBytes(base, n1, size, compare, room);
    MergeSortBytes(right, n - n1, size, compare, room);
    size_t i = 0, j = 0, k = 0;
    while (i < n1 && j < n - n1)
    {
        const char* take = compare(base + i * size, right + j * size) <= 0 ? base + i++ * size : right + j++ * size;
        std::memcpy(room + k++ * size, take, size);
    }
    std::memcpy(room + k * size, base + i * size, (n1 - i) * size);
    k += n1 - i;
    std::memcpy(base, room, k * size);
}
} // namespace

extern "C" void qsort(void* base, size_t n, size_t size, int (*compare)(const void*, const void*))
{
    if (n <= 1 || size == 0)
        return;
    char* room = static_cast<char*>(std::malloc(n * size));
    if (!room)
        std::abort();
    MergeSortBytes(static_cast<char*>(base), n, size, compare, room);
    std::free(room);
}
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
        // Every script here does real work (filling a heap, throwing thousands of
        // times, printing megabytes), which on a loaded machine under the
        // sanitizers can take longer than a script is given: not what is tested.
        ScriptSetTimeLimit(kScriptWorkLimitMs);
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
// load read, the copies of the value stores, the buffer of a line read. Ten checks leave the heap as it was.
TEST_F(ScriptLimitTest, FailedCallsLeaveNoHostMemoryBehind)
{
    folder.Write(folder.Dir("big.txt"), std::string(3u << 20, 'b'));
    const char* const scripts[] = {
        "var keep = load('big.txt'); for (var i = 0; i < 20; ++i) try { load('big.txt'); } catch (e) {}",
        "var n = []; for (var i = 0; i < 200000; ++i) n.push(i); Sim.push_num_array(n, 'n'); n = null;\n"
        "var keep = []; for (var k = 0; k < 20; ++k) try { keep.push(Sim.pop_num_array('n')); } catch (e) {}",
        "var a = []; for (var i = 0; i < 30000; ++i) a.push('t' + i); Sim.push_array(a, 'a'); a = null;\n"
        "var keep = []; for (var k = 0; k < 20; ++k) try { keep.push(Sim.pop_array('a')); } catch (e) {}",
        // Each line read takes a buffer of 1 MB while its text is pushed.
        "var f = new File('big.txt', 'r'), keep = [];\n"
        "for (var k = 0; k < 20; ++k) { keep.push(f.readLine(1 << 20)); f.rewind(); }",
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

// Sim's value stores count against the heap's limit (a push beyond it is refused
// and said, the script goes on) and are freed with their state: a check's when
// it ends, leaving a paused run's alone.
TEST_F(ScriptLimitTest, ValueStoresCountAgainstTheHeapAndEndWithTheirState)
{
    const char* const filler =
        "var big = []; for (var i = 0; i < 100000; ++i) big.push(i);\n"
        "var ok = 0; for (var k = 0; k < 40; ++k) if (Sim.push_num_array(big, 'n' + k)) ++ok;\n";
    ScriptLog log;
    ASSERT_TRUE(Check(std::string(filler) + "print(ok);")) << log.All();  // warms what stays for good
    const size_t baseline = HeapInUse();
    frame.messages.clear();
    ASSERT_TRUE(Check(std::string(filler) + "print(ok);")) << log.All();
    const int stored = std::stoi(Printed());
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored * 800000, static_cast<int>(kHeap)) << "the stores passed the heap's limit";
    wxLog::FlushActive();  // the script thread's warnings wait for the main thread's flush
    EXPECT_TRUE(log.Contains("value stores would pass its limit")) << log.All();
    EXPECT_LT(HeapInUse(), baseline + (1u << 20)) << "a check's stores end with it";

    ASSERT_TRUE(ScriptInit(folder.Script("if (Sim.get_state() == Sim.BEFORE) Sim.push_value(42, 'run');\n"
                                         "else print(Sim.pop_value('run'));"),
                           world.get(), nullptr, true));
    ASSERT_TRUE(ScriptRun(SCRIPT_STAGE_BEFORE));
    ASSERT_TRUE(ScriptCheck(folder.Script("Sim.push_value(1, 'run');", "other.js"), world.get(), nullptr, true));
    frame.messages.clear();
    ASSERT_TRUE(ScriptRun(SCRIPT_STAGE_AFTER));
    EXPECT_EQ(Printed(), "42\n");
}

// An error whose text has a million lines is reported as the script's own error,
// not as a script that does not return: the report is split in one pass and cut
// to a bounded length and number of places, and no lock waits for it.
TEST_F(ScriptLimitTest, AnErrorOfManyLinesIsReportedBounded)
{
    ScriptSetHeapLimit(0);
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
        EXPECT_LE(log.lines.size(), kMaxLogRecordsPerBatch + 1) << kind.line;
        // Places past what one check may log are counted with the other records.
        EXPECT_TRUE(log.Contains(kind.places ? "… and " : "more bytes of this report dropped"))
            << log.lines.size() << " " << (log.lines.empty() ? std::string() : log.lines.back());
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

// Every library call that calls back into the script gives back what it holds
// when the callback throws: checks and stages that throw through them again and
// again leave the host's memory, and the script's heap, as they were.
TEST_F(ScriptLimitTest, CallbacksThatThrowThroughLibraryCallsLeaveNothingBehind)
{
    ScriptSetHeapLimit(0);
    const char* const throwers[] = {
        "a.sort(function (x, y) { throw 1; });",
        "b.sort();",  // an element's toString throws in the default order
        "'abcabcabc'.replace(/b/g, function () { throw 1; });",
        "JSON.parse('[1, 2, [3, {\"a\": 4}]]', function (k, v) { throw 1; });",
        "JSON.stringify(a, function (k, v) { if (k === '500') throw 1; return v; });",
        "JSON.stringify([a, {toJSON: function () { throw 1; }}]);",
        "a.join(bad);",
        "b.join(',');",
        "getter.x;",
        "setter.x = 1;",
        "String(bad);",
        "Number({valueOf: function () { throw 1; }});",
    };
    std::string setup = "var a = [], b = [];\n"
                        "for (var i = 0; i < 1000; ++i) { a.push(i); b.push(i == 999 ? bad : 'x' + i); }\n";
    setup.insert(0, "var bad = {toString: function () { throw 1; }};\n"
                    "var getter = {}, setter = {};\n"
                    "Object.defineProperty(getter, 'x', {get: function () { throw 1; }});\n"
                    "Object.defineProperty(setter, 'x', {set: function (v) { throw 1; }});\n");
    for (const char* thrower : throwers)
    {
        const std::string source = setup + "var caught = 0;\nfor (var k = 0; k < 80; ++k) try { " + thrower +
                                   " } catch (e) { ++caught; }\nif (caught != 80) throw new Error('went on');";
        ScriptLog log;
        ASSERT_TRUE(Check(source)) << thrower << log.All();  // warms what the first check allocates for good
        const size_t baseline = HeapInUse();
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(Check(source)) << thrower << log.All();
        ASSERT_TRUE(ScriptInit(folder.Script(source), world.get(), nullptr, true));
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(ScriptRun(SCRIPT_STAGE_BEFORE)) << thrower << log.All();
        // Before the state goes: what a run keeps while it runs counts too.
        const size_t during = HeapInUse();
        ScriptClose();
        // A sort that lost its buffer kept 24 KB per throw: 7.7 MB here.
        EXPECT_LT(during, baseline + (4u << 20)) << thrower;
        EXPECT_LT(HeapInUse(), baseline + (1u << 20)) << thrower;
        EXPECT_LT(ScriptGetHeapPeak(), 16u << 20) << thrower;
    }
}

// One check that makes thousands of refused opens and reports leaves the GUI a
// bounded number of log records (one dialog lists them all) and of world
// messages, each list saying once how many more there were.
TEST_F(ScriptLimitTest, AFloodOfReportsAndRefusalsIsBoundedPerCheck)
{
    ScriptSetHeapLimit(0);
    ScriptLog log;
    EXPECT_FALSE(Check("for (var i = 0; i < 3000; ++i) new File('/etc/hostname', 'r');\n"
                       "for (var k = 0; k < 3000; ++k) gc(true);"));
    EXPECT_LE(log.lines.size(), kMaxLogRecordsPerBatch + 1) << log.All().substr(0, 2000);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.front().find("refused to open"), std::string::npos) << log.lines.front();
    EXPECT_NE(log.lines.back().find(MoreRecordsNote(3000 + 3000 - kMaxLogRecordsPerBatch).utf8_string()),
              std::string::npos)
        << log.lines.back();

    wxArrayString messages;
    world->TakeMessages(messages);
    ASSERT_EQ(messages.size(), kMaxWaitingMessages + 1);
    EXPECT_TRUE(messages.back().Contains(wxString::Format("%zu more messages dropped", 3000 - kMaxWaitingMessages)))
        << messages.back();
    // Taken, the list takes messages again.
    world->AddMessage("next", MSG_ERROR);
    messages.clear();
    EXPECT_EQ(world->TakeMessages(messages), 1);
}
