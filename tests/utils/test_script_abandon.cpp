// A script that does not return in time: every road back into script code (the
// conversions of a native's arguments) is abandoned within the time limit, in a
// check, a stage and a stage inside a tick; an abandoned script reaches nothing
// more, its heap is bounded, and its file is not run again while it spins.
#include "script_fixture.h"

#include <dirent.h>

#include <chrono>
#include <thread>

#include "engine/dvDynamicsEngine.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Loops far past the test's time limit, but ends once a native throws (the script
// was abandoned), so that abandoned threads end within the test without spinning
// side by side. Natives are called seldom, so the
// caller that abandons the script is not kept from their lock. Only the calls
// meant to pass the limit run under the short one: a loaded machine may take
// longer to start a state.
#define DRAVIX_SPIN_UNTIL_ABANDONED                                                                  \
    "var t = Date.now(), n = t; while (Date.now() - t < 20000) { if (Date.now() - n >= 10) { "   \
    "n = Date.now(); try { Sim.get_state(); } catch (e) { break; } } }"
const char* const kSpin = "function spin() { " DRAVIX_SPIN_UNTIL_ABANDONED " return 1; }\n";
constexpr int kLimitMs = 200;

int ThreadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task"))
    {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Waits, bounded, until no abandoned script runs any more.
bool AbandonedScriptsEnd()
{
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (ScriptCountAbandoned() > 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ScriptCountAbandoned() == 0;
}

// Waits, bounded, until the process runs at most `n` threads: the thread of an
// abandoned script that returned is no longer counted as spinning a moment before
// it is gone, and on a loaded machine that moment is long.
bool ThreadCountFallsTo(int n)
{
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (ThreadCount() > n && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ThreadCount() <= n;
}
} // namespace

class AbandonTest : public ScriptTest
{
protected:
    void TearDown() override
    {
        EXPECT_TRUE(AbandonedScriptsEnd());
        ScriptSetTimeLimit(0);
        ScriptSetHeapLimit(0);
        ScriptTest::TearDown();
    }

    // The world resets and runs a good script afterwards (under the usual limit:
    // a loaded machine may take longer than the short one to start a state).
    void ExpectWorldRuns(const std::string& label)
    {
        ScriptLog log;
        ScriptClose();
        EXPECT_TRUE(world->Reset(false)) << label;
        frame.messages.clear();
        world->SetScriptName(folder.Script("print('ran');", "good.js"));
        world->SetScriptBefore(true);
        world->SetRunning(true);
        world->OnWorkerTick(true);
        EXPECT_TRUE(world->IsRunning()) << label << log.All();
        EXPECT_EQ(Printed(), "ran\n") << label << log.All();
        world->SetRunning(false);
        ScriptClose();
        EXPECT_TRUE(world->Reset(false)) << label;
    }
};

TEST_F(AbandonTest, EveryCallbackIntoTheScriptIsAbandonedWithinTheLimit)
{
    ScriptLog log;
    const char* const calls[] = {
        "Sim.push_value({valueOf: spin}, 'x');",
        "print({toString: spin});",
        "writeln(1, {toString: spin});",
        "Sim.pop_value({toString: spin});",
        "Sim.get_input({valueOf: spin});",
        "var a = [1, 2]; Object.defineProperty(a, 1, {get: spin}); Sim.push_array(a, 'g');",
        "Sim.push_array([true, {toString: spin}], 'e');",
        "Sim.push_num_array([1, {toString: spin}], 'n');",
        "Sim.set_view_camera_pos(0, [{toString: spin}, 0, 0]);",
        "new File({toString: spin}, 'w');",
        "new File('w.txt', 'w').writeLine({toString: spin});",
        "new File('d.txt', 'w').writeDouble({valueOf: spin});",
        "load({toString: spin});",
        // One native call on a sparse array used to walk all of its length.
        "var a = []; a[67108863] = 1; Sim.push_array(a, 'big'); spin();",
    };
    enum Where
    {
        kCheck,
        kStage,
        kTick
    };
    int n = 0;
    for (const Where where : {kCheck, kStage, kTick})
        for (const char* call : calls)
        {
            const std::string label = std::to_string(where) + ": " + call;
            const std::string source = std::string(kSpin) + "if (Sim.get_state() != Sim.AFTER) {" + call + "}";
            const wxString path = folder.Script(source, "case" + std::to_string(n++) + ".js");
            if (where == kStage)
            {
                ASSERT_TRUE(ScriptInit(path, world.get(), nullptr, true)) << label;
            }
            ScriptSetTimeLimit(kLimitMs);
            // The call ends with the script's abandon (or an error refusing the call at
            // once), not by running out: the spin then ends without a report.
            ScriptLog caseLog;
            if (where == kCheck)
                EXPECT_FALSE(ScriptCheck(path, world.get(), nullptr, true)) << label;
            else if (where == kStage)
                EXPECT_FALSE(ScriptRun(SCRIPT_STAGE_BEFORE)) << label;
            else
            {
                world->SetScriptName(path);
                world->SetScriptBefore(true);
                world->SetRunning(true);
                world->OnWorkerTick(true);
                EXPECT_FALSE(world->IsRunning()) << label;
                world->SetRunning(false);
            }
            EXPECT_TRUE(caseLog.Contains("does not return") || caseLog.Contains("Error")) << label << caseLog.All();
            ScriptSetTimeLimit(0);
            ExpectWorldRuns(label);
        }
}

// After the time limit, nothing of the script reaches a file or the host.
TEST_F(AbandonTest, AnAbandonedScriptWritesNothing)
{
    // Long enough for the state to start and open its file on a loaded machine;
    // the script tries its late writes as soon as it was abandoned.
    constexpr int kWriterLimitMs = 4000;
    const std::string source = "var f = new File('early.txt', 'w');\n" DRAVIX_SPIN_UNTIL_ABANDONED "\n"
                               "try { f.writeLine('late'); f.flush(); } catch (e) {}\n"
                               "try { new File('late.txt', 'w').writeLine('late'); } catch (e) {}\n"
                               "try { Sim.push_value(1, 'late'); } catch (e) {}\n";
    for (const bool stage : {false, true})
    {
        const wxString path = folder.Script(source, stage ? "stage.js" : "check.js");
        if (stage)
        {
            ASSERT_TRUE(ScriptInit(path, world.get(), nullptr, true));
            ScriptSetTimeLimit(kWriterLimitMs);
            EXPECT_FALSE(ScriptRun(SCRIPT_STAGE_BEFORE));
        }
        else
        {
            ScriptSetTimeLimit(kWriterLimitMs);
            EXPECT_FALSE(ScriptCheck(path, world.get(), nullptr, true));
        }
        ScriptSetTimeLimit(0);
        ASSERT_TRUE(AbandonedScriptsEnd());
        EXPECT_TRUE(wxFileName::FileExists(folder.Dir("early.txt"))) << stage;
        EXPECT_EQ(ScriptFolder::Read(folder.Dir("early.txt")), "") << stage;
        EXPECT_FALSE(wxFileName::FileExists(folder.Dir("late.txt"))) << stage;
        frame.messages.clear();
        // Under the long limit: on a loaded machine a state under the sanitizers may
        // take longer than the usual one to start.
        ScriptSetTimeLimit(kScriptWorkLimitMs);
        EXPECT_TRUE(Check("print(Sim.pop_value('late'));"));
        ScriptSetTimeLimit(0);
        EXPECT_EQ(Printed(), "undefined\n") << stage;
        wxRemoveFile(folder.Dir("early.txt"));
    }
}

// A script's heap stops at its limit: the allocation fails as the script's own
// error, and one that catches it and goes on stays within the limit.
TEST_F(AbandonTest, AnAllocatorWithoutEndStopsAtTheHeapLimit)
{
    constexpr size_t kHeap = 16u << 20;
    ScriptSetTimeLimit(20000);
    ScriptSetHeapLimit(kHeap);
    ScriptLog log;
    EXPECT_FALSE(Check("var a = [], s = 'x'; while (true) { s = s + s; a.push(s + a.length); }"));
    EXPECT_TRUE(log.Contains("out of memory")) << log.All();
    EXPECT_FALSE(log.Contains("does not return")) << log.All();
    EXPECT_LE(ScriptGetHeapPeak(), kHeap);
    EXPECT_GT(ScriptGetHeapPeak(), kHeap / 2) << "the script grew up to the limit";

    // Past the time limit, still allocating, catching every failure. It grows a
    // block every 10 ms, so that it is abandoned long before its heap is full
    // (MuJS frees nothing when an allocation fails, so a catch at a full heap
    // ends the script with its own error; either end is sound). The block is made
    // by doubling: MuJS's join grows its result a byte at a time, quadratic work
    // that a low-priority thread on a loaded machine does not finish in a minute.
    ScriptSetTimeLimit(kLimitMs);
    ScriptSetHeapLimit(kHeap);
    EXPECT_FALSE(Check("var a = [], s = 'x', t = Date.now(), u = t;\n"
                       "while (s.length < 262144) s = s + s;\n"
                       "while (Date.now() - t < 1500) {\n"
                       "  if (Date.now() - u >= 10) { u = Date.now(); try { a.push(s + a.length); } catch (e) {} }\n"
                       "}"));
    EXPECT_TRUE(log.Contains("does not return")) << log.All();
    ASSERT_TRUE(AbandonedScriptsEnd());
    EXPECT_LE(ScriptGetHeapPeak(), kHeap);
    ScriptSetTimeLimit(0);
    EXPECT_TRUE(Check("var s = new Array(1000).join('y'); print(s.length);"));
}

// The own sort refuses, at once, the lengths the interpreter's refuses, and an
// array-like object just short of them, whose walk alone takes the interpreter
// many seconds, stops walking once the script is abandoned.
TEST_F(AbandonTest, ALongSortStopsWhenTheScriptIsAbandoned)
{
    ScriptSetTimeLimit(kScriptWorkLimitMs);
    ASSERT_TRUE(Check("var t = [];\n"
                      "[2147483647, 89478485].forEach(function (n) {\n"
                      "  try { Array.prototype.sort.call({length: n}); } catch (e) { t.push(e.name + ': ' + e.message); }\n"
                      "});\n"
                      "print(t.join(';'));"));
    EXPECT_EQ(Printed(), "RangeError: array is too large to sort;RangeError: array is too large to sort\n");

    ScriptLog log;
    ScriptSetTimeLimit(kLimitMs);
    EXPECT_FALSE(Check("Array.prototype.sort.call({length: 89478484});"));
    EXPECT_TRUE(log.Contains("does not return")) << log.All();
    // Ten times what a loaded machine needs to see the abandonment; the walk
    // itself takes longer on any machine.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (ScriptCountAbandoned() > 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ScriptCountAbandoned(), 0) << "the sort walks on for the abandoned script";
}

// Checks repeated while the first still spins are refused: one thread, not one per check.
TEST_F(AbandonTest, ACheckOfAScriptThatStillSpinsIsRefused)
{
    ScriptLog log;
    // Spins long enough for the checks below to find it spinning on a loaded machine.
    const wxString path = folder.Script("var t = Date.now(); while (Date.now() - t < 20000) {}");
    const int threads = ThreadCount();
    ScriptSetTimeLimit(kLimitMs);
    EXPECT_FALSE(ScriptCheck(path, world.get(), nullptr, true));
    ScriptSetTimeLimit(0);
    EXPECT_TRUE(log.Contains("does not return")) << log.All();
    const int afterFirst = ThreadCount();
    for (int i = 0; i < 3; ++i)
    {
        // Refused, not run: a run would wait for the script without a limit.
        ScriptLog refused;
        EXPECT_FALSE(ScriptCheck(path, world.get(), nullptr, true));
        EXPECT_FALSE(ScriptInit(path, world.get(), nullptr, true));
        EXPECT_TRUE(refused.Contains("still runs")) << refused.All();
        EXPECT_FALSE(refused.Contains("does not return")) << refused.All();
    }
    EXPECT_LE(ThreadCount(), afterFirst);
    EXPECT_LE(ThreadCount(), threads + 1);
    EXPECT_EQ(ScriptCountAbandoned(), 1);
    // Another model's script is not held up.
    EXPECT_TRUE(ScriptCheck(folder.Script("var b = 2;", "other.js"), world.get(), nullptr, true));

    ASSERT_TRUE(AbandonedScriptsEnd());
    EXPECT_TRUE(ScriptCheck(folder.Script("var a = 1;"), world.get(), nullptr, true));
    EXPECT_TRUE(ThreadCountFallsTo(threads)) << ThreadCount() << " threads, " << threads << " before";
}
