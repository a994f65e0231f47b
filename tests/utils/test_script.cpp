// The script host: output functions, stages of the persistent state, error reports
// with their files and lines, stop requests, and the module loader.
#include "engine/dvDynamicsEngine.h"
#include "script_fixture.h"

#include <chrono>
#include <thread>

#include <wx/filefn.h>

#include "dvAppGlobals.h"

TEST_F(ScriptTest, OutputFunctionsSendOneMessagePerText)
{
    ASSERT_TRUE(Check("print(1, 2, 'a'); writeln(1, 2); write(); write(''); write('x', 3);"));
    const std::vector<std::string> expected = {"12a\n", "1\n", "2\n", "", "x", "3"};
    EXPECT_EQ(frame.messages, expected);
}

TEST_F(ScriptTest, ACheckRunsAtStageResetInAFreshState)
{
    const std::string source =
        "function UpdateBeforeStep() { print('before'); }\n"
        "function UpdateAfterStep() { print('after'); }\n"
        "if (typeof seen !== 'undefined') print('state kept');\n"
        "var seen = 1;\n"
        "print(Sim.get_state());\n"
        "switch (Sim.get_state()) {\n"
        "  case Sim.BEFORE: UpdateBeforeStep(); break;\n"
        "  case Sim.AFTER: UpdateAfterStep(); break;\n"
        "}\n";
    ASSERT_TRUE(Check(source));
    ASSERT_TRUE(Check(source));
    EXPECT_EQ(Printed(), "-1\n-1\n");
}

TEST_F(ScriptTest, PersistentStateRunsTheWholeFileAtEveryStage)
{
    // A top-level counter starts again at every run of the file; one kept in a
    // value store of Sim, or in a global created only when missing, lives on.
    const wxString path = folder.Script(
        "var counter = 0; counter++;\n"
        "var kept = Sim.pop_value('kept'); if (kept === undefined) kept = 0;\n"
        "Sim.push_value(kept + 1, 'kept');\n"
        "if (typeof total === 'undefined') total = 0; total += 10;\n"
        "print(Sim.get_state(), ':', counter, ':', kept + 1, ':', total);\n");
    ASSERT_TRUE(ScriptInit(path, world.get(), nullptr, false));
    EXPECT_TRUE(frame.messages.empty()) << "the file must not run at init";
    EXPECT_TRUE(ScriptRun(SCRIPT_STAGE_BEFORE));
    EXPECT_TRUE(ScriptRun(SCRIPT_STAGE_AFTER));
    EXPECT_TRUE(ScriptRun(SCRIPT_STAGE_BEFORE));
    const std::vector<std::string> expected = {"1:1:1:10\n", "2:1:2:20\n", "1:1:3:30\n"};
    EXPECT_EQ(frame.messages, expected);

    // Closing empties the value stores.
    ScriptClose();
    EXPECT_FALSE(ScriptRun(SCRIPT_STAGE_BEFORE));
    frame.messages.clear();
    ASSERT_TRUE(RunOnce("print(Sim.pop_value('kept'));", SCRIPT_STAGE_BEFORE));
    EXPECT_EQ(Printed(), "undefined\n");
}

TEST_F(ScriptTest, MissingFileOrWorldIsRefusedQuietly)
{
    ScriptLog log;
    EXPECT_FALSE(ScriptCheck(folder.Dir("absent.js"), world.get(), nullptr, true));
    EXPECT_FALSE(ScriptInit(folder.Dir("absent.js"), world.get(), nullptr, true));
    const wxString path = folder.Script("print('x'); undefinedCall();");
    EXPECT_FALSE(ScriptCheck(path, nullptr, nullptr, true));
    EXPECT_FALSE(ScriptInit(path, nullptr, nullptr, true));
    EXPECT_FALSE(ScriptRun(SCRIPT_STAGE_BEFORE));
    EXPECT_TRUE(log.lines.empty()) << log.All();
    EXPECT_TRUE(frame.messages.empty());
    // Without a world in the context, a report sets no flag.
    my_Report(nullptr, "Error: stray");
    EXPECT_FALSE(ScriptHasError());
}

TEST_F(ScriptTest, SyntaxErrorIsLoggedWithFileAndLine)
{
    ScriptLog log;
    const std::string source = "var a = 1;\n\n\n\n\n\nvar b = ;\n";
    EXPECT_FALSE(Check(source));
    EXPECT_TRUE(ScriptHasError());
    ASSERT_EQ(log.lines.size(), 1u) << log.All();
    const std::string suffix = " : " + std::string(folder.Dir("model.js").utf8_str()) + " 7";
    const std::string& line = log.lines[0];
    ASSERT_GE(line.size(), suffix.size());
    EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix) << line;
    EXPECT_GT(line.size(), suffix.size()) << "the interpreter's message comes first";
}

TEST_F(ScriptTest, ThrownErrorLogsOneLinePerFrameWithALine)
{
    ScriptLog log;
    const std::string source =
        "function inner() {\n"
        "  throw new Error('deep 50%');\n"
        "}\n"
        "function outer() { inner(); }\n"
        "outer();\n";
    EXPECT_FALSE(Check(source));
    const std::string file = std::string(folder.Dir("model.js").utf8_str());
    std::vector<int> lines;
    for (const auto& l : log.lines)
    {
        EXPECT_NE(l.find("Error: deep 50% : " + file + " "), std::string::npos) << l;
        lines.push_back(std::atoi(l.substr(l.rfind(' ') + 1).c_str()));
    }
    const std::vector<int> expected = {2, 4, 5};
    EXPECT_EQ(lines, expected) << log.All();
}

TEST_F(ScriptTest, ReportWithoutPlaceGoesToTheMessageListAndFailsTheStage)
{
    ScriptLog log;
    // The collector's statistics line counts as an error like any report.
    const wxString path = folder.Script("gc(true);");
    ASSERT_TRUE(ScriptInit(path, world.get(), nullptr, true));
    EXPECT_FALSE(ScriptRun(SCRIPT_STAGE_BEFORE));
    wxArrayString messages;
    world->TakeMessages(messages);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].StartsWith(" Error : ")) << messages[0];
    EXPECT_EQ(log.lines.size(), 1u) << log.All();

    // The flag stays until a new state: a clean file fails too now.
    folder.Script("var fine = 1;");
    EXPECT_FALSE(ScriptRun(SCRIPT_STAGE_AFTER));
    ASSERT_TRUE(ScriptInit(path, world.get(), nullptr, true));
    EXPECT_TRUE(ScriptRun(SCRIPT_STAGE_AFTER));
}

TEST_F(ScriptTest, StopRequestLastsUntilTheNextState)
{
    const wxString path = folder.Script("if (Sim.get_state() == Sim.BEFORE) Sim.stop(); print(Sim.get_state());");
    ASSERT_TRUE(ScriptInit(path, world.get(), nullptr, true));
    EXPECT_FALSE(ScriptStopRequested());
    EXPECT_TRUE(ScriptRun(SCRIPT_STAGE_BEFORE));
    EXPECT_TRUE(ScriptStopRequested());
    EXPECT_TRUE(ScriptRun(SCRIPT_STAGE_AFTER));  // the after stage of the step still runs
    EXPECT_EQ(Printed(), "1\n2\n");
    ASSERT_TRUE(ScriptInit(path, world.get(), nullptr, true));
    EXPECT_FALSE(ScriptStopRequested());
}

TEST_F(ScriptTest, ACheckLeavesAPausedRunItsWorld)
{
    const wxString path = folder.Script("print(Sim.get_state());");
    ASSERT_TRUE(ScriptInit(path, world.get(), nullptr, true));
    ASSERT_TRUE(ScriptRun(SCRIPT_STAGE_BEFORE));
    EXPECT_TRUE(ScriptCheck(path, world.get(), nullptr, true));
    EXPECT_TRUE(ScriptRun(SCRIPT_STAGE_AFTER));
    EXPECT_EQ(Printed(), "1\n-1\n2\n");
}

TEST_F(ScriptTest, StrictModeFollowsTheFlag)
{
    const wxString path = folder.Script("undeclared = 5; print(undeclared);");
    EXPECT_TRUE(ScriptCheck(path, world.get(), nullptr, false));
    EXPECT_FALSE(ScriptCheck(path, world.get(), nullptr, true));
}

TEST_F(ScriptTest, RequireLoadsFromTheScriptFolderAndTheLibraryFolder)
{
    ScriptFolder lib;
    const wxString savedLib = GetScriptLibFolder();
    SetScriptLibFolder(lib.Dir());
    ScriptFolder::Write(folder.Dir("local.js"), "exports.twice = function (x) { return 2 * x; };");
    ScriptFolder::Write(lib.Dir("shared.js"), "exports.name = 'shared';");
    ScriptFolder::Write(folder.Root("outside.js"), "exports.secret = 1;");

    EXPECT_TRUE(Check("var a = require('local'); var b = require('shared');"
                      "print(a.twice(21), b.name, require('local') === a,"
                      "      require.cache.local === a, Object.getPrototypeOf(require.cache) === null);"));
    EXPECT_EQ(Printed(), "42sharedtruetruetrue\n");

    ScriptLog log;
    EXPECT_FALSE(Check("require('../outside');"));
    EXPECT_TRUE(log.Contains("cannot find library file")) << log.All();
    SetScriptLibFolder(savedLib);
}

// A module's errors name its own file and line, and no frame of the loader.
TEST_F(ScriptTest, RequiredModuleErrorsNameTheModuleFile)
{
    ScriptFolder::Write(folder.Dir("thrower.js"), "exports.a = 1;\n\nnothing();\n");
    ScriptFolder::Write(folder.Dir("broken.js"), "exports.a = 1;\nvar x = ;\n");
    const struct
    {
        const char* module;
        std::string place;
    } cases[] = {
        {"thrower", std::string(folder.Dir("thrower.js").utf8_str()) + " 3"},
        {"broken", std::string(folder.Dir("broken.js").utf8_str()) + " 2"},
    };
    for (const auto& c : cases)
    {
        ScriptLog log;
        EXPECT_FALSE(Check(std::string("\nrequire('") + c.module + "');"));
        EXPECT_TRUE(log.Contains(c.place)) << log.All();
        EXPECT_FALSE(log.Contains("[string]")) << log.All();
    }
}

TEST_F(ScriptTest, LibraryScanFollowsRequiresOnce)
{
    ScriptFolder lib;
    const wxString savedLib = GetScriptLibFolder();
    SetScriptLibFolder(lib.Dir());
    ScriptFolder::Write(lib.Dir("a.js"), "var b = require(\"b\");\n");
    ScriptFolder::Write(lib.Dir("b.js"), "var a = require(\"a\");\n");
    const wxString main = folder.Script("var x = require(\"a\");\nvar y = require(\"b\");\n");
    wxArrayString list;
    ScanRequires(main, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], lib.Dir("a.js"));
    EXPECT_EQ(list[1], lib.Dir("b.js"));
    SetScriptLibFolder(savedLib);
}

// The scripts' sort is the host's own (the interpreter's loses memory when a
// comparison throws); it orders as the interpreter's does, comparison for
// comparison.
TEST_F(ScriptTest, ArraySortOrdersAsTheInterpretersOwn)
{
    const struct
    {
        const char* sort;
        const char* printed;
    } cases[] = {
        // Texts compared, undefined last, the hole deleted.
        {"var a = [10, 9, undefined, 1, 'x', 'b']; delete a[4]; a.sort(); print(JSON.stringify(a), ' ', a.length, ' ', 5 in a);",
         "[1,10,9,\"b\",null,null] 6 false"},
        // Stable; the comparisons come in the order of the C library's merge sort.
        {"var log = []; print(JSON.stringify([[1, 'b'], [0, 'a'], [1, 'a'], [0, 'b']].sort(function (x, y) {\n"
         "  log.push(x[0] + '' + y[0]); return x[0] - y[0]; })), ' ', log);",
         "[[0,\"a\"],[0,\"b\"],[1,\"b\"],[1,\"a\"]] 10,10,00,10,11"},
        // A comparison that is NaN puts the right one first; one not callable is the default order.
        {"print([1, 2, 3].sort(function () { return NaN; }), ' ', [3, 1, 2].sort(5));", "3,2,1 1,2,3"},
        {"var o = {length: 4, 0: 'b', 2: 'a', 3: undefined}; Array.prototype.sort.call(o);\n"
         "print(o[0], o[1], ' ', 2 in o, ' ', 3 in o);",
         "ab true false"},
        {"try { [2, 1].sort(function () { throw new Error('out'); }); } catch (e) { print(e.message); }", "out"},
        {"try { Array.prototype.sort.call(null); } catch (e) { print(e.name); }", "TypeError"},
        {"var d = Object.getOwnPropertyDescriptor(Array.prototype, 'sort');\n"
         "print(Array.prototype.sort.length, d.enumerable, d.writable, d.configurable);",
         "1falsetruetrue"},
    };
    for (const auto& c : cases)
    {
        frame.messages.clear();
        EXPECT_TRUE(Check(c.sort)) << c.sort;
        EXPECT_EQ(Printed(), std::string(c.printed) + "\n") << c.sort;
    }
}

TEST(ScriptReport, SplitsMessageAndPlaces)
{
    const struct
    {
        const char* text;
        const char* message;
        std::vector<std::pair<std::string, int>> places;
    } cases[] = {
        {"SyntaxError: /m/a.js:7: unexpected token", "unexpected token", {{"/m/a.js", 7}}},
        {"SyntaxError: /m/a.js:x: odd", "odd", {}},
        {"TypeError: bad\n\tat f (/m/a.js:3)\n\tat /m/a.js:9\n\tat native", "TypeError: bad",
         {{"/m/a.js", 3}, {"/m/a.js", 9}}},
        {"gc statistics: 1 objects", "gc statistics: 1 objects", {}},
    };
    for (const auto& c : cases)
    {
        const ScriptReportParts parts = SplitScriptReport(c.text);
        EXPECT_EQ(parts.message, c.message) << c.text;
        ASSERT_EQ(parts.places.size(), c.places.size()) << c.text;
        for (size_t i = 0; i < c.places.size(); ++i)
        {
            EXPECT_EQ(parts.places[i].first, c.places[i].first);
            EXPECT_EQ(parts.places[i].second, c.places[i].second);
        }
    }
}

TEST(ScriptPaths, InsideFolderResolvesLinksAndDots)
{
    ScriptFolder f;
    wxFileName::Mkdir(f.Dir("sub"), 0755);
    ASSERT_EQ(symlink("/tmp", std::string(f.Dir("escape").fn_str()).c_str()), 0);
    const struct
    {
        wxString path;
        bool inside;
    } cases[] = {
        {f.Dir("new.txt"), true},
        {f.Dir("sub/new.txt"), true},
        {f.Dir("sub/../new.txt"), true},
        {f.Dir("../x.txt"), false},
        {f.Dir("escape/x.txt"), false},
        {f.Dir("escape/../x.txt"), false},
        {f.Dir(), false},
        {f.Root("model.dirx/a"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPathInsideFolder(c.path, f.Dir()), c.inside) << c.path;
}

TEST_F(ScriptTest, TheWorldRunsOnlyTheStagesItIsSetTo)
{
    world->SetScriptName(folder.Script("print(Sim.get_state());"));
    world->SetScriptBefore(true);
    world->SetScriptAfter(false);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(world->make_step());
    ASSERT_FALSE(frame.messages.empty());
    for (const auto& m : frame.messages)
        EXPECT_EQ(m, "1\n");
    EXPECT_TRUE(world->IsScriptReady());
}

// The state is made before the run's first step and kept to its end, however
// many steps a tick makes.
TEST_F(ScriptTest, TheScriptKeepsItsStateFromTheFirstStep)
{
    for (const int steps : {1, 3})
    {
        ScriptClose();
        world = std::make_unique<dynamic_world>(&frame, true, false, 0);
        frame.messages.clear();
        world->SetStepCount(static_cast<uint64_t>(steps));
        world->SetScriptName(folder.Script("var count; if (count === undefined) count = 0; print(++count);"));
        world->SetScriptBefore(true);
        for (int i = 0; i < 6 / steps; ++i)
            EXPECT_TRUE(world->make_step());
        EXPECT_EQ(Printed(), "1\n2\n3\n4\n5\n6\n") << steps << " steps per tick";
    }
}

// With both stages on, the stage that failed is the one named, though the other
// one of the same step runs (and fails) after it.
TEST_F(ScriptTest, AFailingStageStopsTheRun)
{
    const struct
    {
        const char* failing;
        const char* named;
    } cases[] = {
        {"AFTER", "The script's stage after the step was stopped: ReferenceError"},
        {"BEFORE", "The script's stage before the step was stopped: ReferenceError"},
    };
    for (const auto& c : cases)
    {
        ScriptClose();
        world = std::make_unique<dynamic_world>(&frame, true, false, 0);
        ScriptLog log;
        world->SetScriptName(folder.Script(std::string("if (Sim.get_state() == Sim.") + c.failing + ") nothing();"));
        world->SetScriptBefore(true);
        world->SetScriptAfter(true);
        world->SetRunning(true);
        world->make_step();
        EXPECT_FALSE(world->IsRunning());
        EXPECT_TRUE(log.Contains("ReferenceError")) << log.All();
        EXPECT_TRUE(log.Contains("Error during dynamics")) << log.All();
        // The last record (what a message box shows) says which stage stopped, and why.
        ASSERT_FALSE(log.lines.empty());
        EXPECT_NE(log.lines.back().find(c.named), std::string::npos) << log.All();
    }
}

// A consent covers one text of the script, and that text is what runs: a file
// replaced on disk (not by the program) between the start that judged it and a
// stage, or during a run, is not run; a text the program saved, renewing the
// consent, runs from the next stage on.
TEST_F(ScriptTest, OnlyTheTextTheConsentCoversRuns)
{
    ScriptLog log;
    const wxString path = folder.Script("print('agreed');");
    world->SetScriptName(path);
    world->SetScriptBefore(true);
    world->SetFileConsent(true);
    const auto replace = [&path](const std::string& text) {
        // As another process would: a new file renamed over the script.
        ScriptFolder::Write(path + ".new", text);
        return wxRenameFile(path + ".new", path, true);
    };
    const auto refusedSaid = [this] {
        wxArrayString lines;
        world->TakeMessages(lines);
        for (const wxString& line : lines)
            if (line.Contains("changed since it was allowed"))
                return true;
        return false;
    };

    ASSERT_TRUE(world->StartScript());
    ASSERT_TRUE(replace("print('swapped');"));
    EXPECT_FALSE(world->RunScriptStep(SCRIPT_STAGE_BEFORE));
    EXPECT_TRUE(refusedSaid());
    EXPECT_FALSE(world->RunScriptStep(SCRIPT_STAGE_AFTER));
    EXPECT_FALSE(world->CheckScript(nullptr));
    EXPECT_FALSE(world->StartScript());
    EXPECT_EQ(Printed(), "") << "the replaced text never ran";

    // In a run: the first tick runs the agreed text; the file replaced then is not
    // run by the next tick, which stops the run.
    ScriptClose();
    ASSERT_TRUE(replace("print('agreed');"));
    ASSERT_TRUE(world->Reset(false));
    world->SetRunning(true);
    world->OnWorkerTick(true);
    EXPECT_EQ(Printed(), "agreed\n") << log.All();
    ASSERT_TRUE(replace("print('swapped');"));
    world->OnWorkerTick(true);
    EXPECT_EQ(Printed(), "agreed\n");
    EXPECT_FALSE(world->IsRunning());
    EXPECT_TRUE(refusedSaid());
    world->SetRunning(false);

    // The program's own save renews the consent: the saved text runs, in the same
    // state and in a check.
    ScriptClose();
    frame.messages.clear();
    ASSERT_TRUE(replace("print('agreed');"));
    ASSERT_TRUE(world->StartScript());
    EXPECT_TRUE(world->RunScriptStep(SCRIPT_STAGE_BEFORE));
    ScriptFolder::Write(path, "print('edited');");
    world->RenewFileConsent();
    EXPECT_TRUE(world->RunScriptStep(SCRIPT_STAGE_BEFORE)) << log.All();
    EXPECT_TRUE(world->CheckScript(nullptr));
    EXPECT_EQ(Printed(), "agreed\nedited\nedited\n");
}

// A script that never returns is abandoned after the time limit: the caller goes
// on, the check or stage fails, and the world may go while the script spins (its
// natives no longer reach it).
class HungScriptTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ScriptSetTimeLimit(200);
    }
    void TearDown() override
    {
        ScriptSetTimeLimit(0);
        ScriptTest::TearDown();
    }
};

TEST_F(HungScriptTest, ACheckWhoseTopLevelLoopsIsAbandoned)
{
    ScriptLog log;
    // The second ends once abandoned: its first native call throws.
    const char* const sources[] = {"var t = Date.now(); while (Date.now() - t < 1000) {}",
                                   "while (true) { Sim.get_time(); print(1); }"};
    for (const char* source : sources)
    {
        EXPECT_FALSE(Check(source)) << source;
        EXPECT_TRUE(log.Contains("does not return")) << log.All();
    }
    // The host still serves new states, once the abandoned ones ended (under a long
    // limit: a loaded machine may take longer than the usual one to start a state
    // under the sanitizers).
    for (int i = 0; i < 12000 && ScriptCountAbandoned() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ScriptCountAbandoned(), 0);
    ScriptSetTimeLimit(kScriptWorkLimitMs);
    EXPECT_TRUE(Check("var a = 1;")) << log.All();
}

TEST_F(HungScriptTest, AStageThatLoopsStopsTheRun)
{
    ScriptLog log;
    world->SetScriptName(
        folder.Script("if (Sim.get_state() == Sim.BEFORE) while (true) { Sim.get_geometry_count(); }"));
    // The after stage then finds no state: the before stage is still the one named.
    world->SetScriptBefore(true);
    world->SetScriptAfter(true);
    world->SetRunning(true);
    world->make_step();
    EXPECT_FALSE(world->IsRunning());
    EXPECT_TRUE(log.Contains("does not return")) << log.All();
    EXPECT_TRUE(log.Contains("Error during dynamics")) << log.All();
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().find("The script's stage before the step was stopped: it ran longer than 200 ms"),
              std::string::npos)
        << log.All();
    EXPECT_FALSE(ScriptRun(SCRIPT_STAGE_BEFORE)) << "the abandoned state is gone";
    // The world goes while its script still spins.
    world.reset();
}

// A stage runs inside a tick, which holds the world's data lock, while its script
// runs on a thread of its own: what the script reads or reports under that lock
// must not wait for the waiting tick (it did until the time limit, and the stage
// was then taken for one that does not return).
TEST_F(HungScriptTest, AStageInsideATickReadsAndReportsUnderTheTicksLock)
{
    // A stage that waited for the tick would still reach this limit; one that does
    // not may take longer than the short one to start on a loaded machine.
    ScriptSetTimeLimit(20000);
    ScriptLog log;
    world->SetScriptName(folder.Script("if (Sim.get_state() == Sim.BEFORE) {"
                                       "  print(Sim.get_view_count() + Sim.get_input_count());"
                                       "  Sim.set_input(0, 1);"
                                       "}"));
    world->SetScriptBefore(true);
    world->SetRunning(true);
    for (int i = 0; i < 3; ++i)
        world->OnWorkerTick(true);
    EXPECT_TRUE(world->IsRunning()) << log.All();
    EXPECT_FALSE(log.Contains("does not return")) << log.All();
    EXPECT_EQ(world->GetEngine()->GetStepCount(), 3) << log.All();
    world->SetRunning(false);
    ScriptClose();

    // An error in a stage is reported as one, at once, not as a stage that does not return.
    world->SetScriptName(folder.Script("if (Sim.get_state() == Sim.BEFORE) nothing();"));
    world->SetRunning(true);
    world->OnWorkerTick(true);
    EXPECT_FALSE(log.Contains("does not return")) << log.All();
    wxArrayString messages;
    world->TakeMessages(messages);
    std::string all = log.All();
    for (const wxString& m : messages)
        all += m.ToStdString();
    for (const auto& m : frame.messages)
        all += m;
    EXPECT_NE(all.find("Script Error"), std::string::npos) << all;
    EXPECT_FALSE(world->IsRunning());
    world->SetRunning(false);
}
