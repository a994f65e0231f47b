// The world's lifecycle, engine factory, pacing figures and message levels.
#include "world_fixture.h"

#include "dyna_system/CWorker.h"
#include "engine/dvOdeEngine.h"

#include <chrono>
#include <thread>

using Lifecycle = WorldTest;

TEST_F(Lifecycle, CreateTwiceFailsAndCloseTwiceIsFine)
{
    auto w = NewWorld(1);
    // A close before Create has no thread to join and still reports success, and so does the
    // second close at the end. Between them the worker pointer shows the state: the refused second
    // Create leaves the first worker in place, and a close sets the pointer to null.
    EXPECT_TRUE(w->Close()) << "no thread yet";
    ASSERT_TRUE(w->Create());
    CWorker* first = w->GetWorker();
    EXPECT_FALSE(w->Create());
    EXPECT_EQ(w->GetWorker(), first);
    ASSERT_TRUE(w->RunWorker());
    EXPECT_TRUE(w->Close());
    EXPECT_EQ(w->GetWorker(), nullptr);
    EXPECT_TRUE(w->IsClosed());
    EXPECT_TRUE(w->Close());
}

TEST_F(Lifecycle, CloseWhileRunningStopsFirstAndDestructionWaits)
{
    auto w = NewWorld(1);
    ASSERT_TRUE(w->Create());
    ASSERT_TRUE(w->RunWorker());
    w->Start();
    // The run must be under way before Close is called. With the initial state counted as one
    // frame, a count of 3 needs at least two steps. The loop has no time limit, so a worker that
    // does not tick hangs the test here.
    while (w->GetFrameCount() < 3)
        std::this_thread::yield();
    EXPECT_TRUE(w->Close());
    EXPECT_FALSE(w->IsRunning());
    EXPECT_FALSE(w->HasWorker()) << "Close joins the thread";
    const double frames = w->GetFrameCount();
    EXPECT_GE(frames, 3.0);
    // The thread is joined, so nothing ticks the world any more: a run started on
    // the closed world has no tick to make (none in progress to wait for either).
    w->Start();
    {
        // The returned object is held to the end of the block, so the count is compared before it
        // is released.
        auto tick = w->WaitForTick();
        EXPECT_EQ(w->GetFrameCount(), frames) << "no tick after Close";
    }
    w->Stop();

    auto other = NewWorld(1);
    ASSERT_TRUE(other->Create());
    ASSERT_TRUE(other->RunWorker());
    other->Start();
    other.reset(); // must join the thread, not leave it running on a freed world
}

// Id -1 gives a world without an engine and 1 gives the ODE engine. The ids 0, 2 and 7 give
// another engine, and GetEngineId returns the id as it was asked for, so 7 stays 7. The temporary
// worlds live until their whole statement ends, so their engine pointers are still valid when
// compared.
TEST_F(Lifecycle, EngineIdChoosesTheEngine)
{
    EXPECT_EQ(NewWorld(-1)->GetEngine(), nullptr);
    EXPECT_NE(dynamic_cast<t_ode_engine*>(NewWorld(1)->GetEngine()), nullptr);
    for (int id : {0, 2, 7})
    {
        auto w = NewWorld(id);
        ASSERT_NE(w->GetEngine(), nullptr) << id;
        EXPECT_EQ(dynamic_cast<t_ode_engine*>(w->GetEngine()), nullptr) << id;
        EXPECT_EQ(w->GetEngineId(), id);
        EXPECT_EQ(w->GetEngine()->GetWorld(), w.get());
        EXPECT_EQ(w->GetEngine()->GetConstrainManager(), w->GetConstrainManager());
        EXPECT_DOUBLE_EQ(w->GetEngine()->GetTimeStep(), 0.01);
    }
}

TEST_F(Lifecycle, WithoutEngineAStepOnlyAdvancesTheCounters)
{
    auto w = NewWorld(-1);
    w->SetStepCount(3);
    EXPECT_TRUE(w->make_step());
    EXPECT_EQ(w->GetFrameCount(), 4) << "the initial state and three steps";
    EXPECT_EQ(w->GetCurrentFrame(), 3);
    EXPECT_FALSE(w->IsStopConditionReached());
}

TEST_F(Lifecycle, DecodeCoordRefOfNothingGivesMinusOne)
{
    auto w = NewWorld(1);
    for (int ref : {0, 1, -1, 5})
    {
        // The outputs start at 9, a value no check accepts, so a reference that left one of them
        // unwritten would fail.
        int kind = 9, owner = 9, coord = 9;
        w->DecodeCoordRef(kind, owner, coord, ref);
        EXPECT_EQ(kind, -1) << ref;
        EXPECT_EQ(owner, -1) << ref;
        EXPECT_EQ(coord, -1) << ref;
    }
}

struct PacingCase
{
    double rate;
    int graphs;
    uint64_t steps;
    double period; // microseconds
};

// The worker's period is the steps of one tick in whole milliseconds: 5 steps at 500 Hz are 10 ms,
// or 10000 microseconds, 60 Hz gives 16.67 ms cut to 16000, and 3000 Hz gives 0.33 ms cut to 0.
// The engine's time step and the replay period are not cut, so at 60 Hz the replay period stays
// near 16666.67.
TEST_F(Lifecycle, PacingFollowsTheRateAndTheGraphCount)
{
    const PacingCase cases[] = {
        {500, 2, 5, 10000}, {500, 1, 1, 2000}, {250, 3, 2, 8000}, {60, 0, 1, 16000}, {3000, 0, 1, 0},
    };
    for (const PacingCase& c : cases)
    {
        auto w = NewWorld(1, &frame);
        for (int i = 0; i < c.graphs; ++i)
            AddGraph(*w);
        ASSERT_TRUE(w->Create());
        // Cleared after Create, so that the flag found set at the end comes from SetFrequency.
        frame.simulationPageRequest = false;
        w->SetFrequency(c.rate, true);
        EXPECT_EQ(w->GetStepCount(), c.steps) << c.rate << " Hz, " << c.graphs << " graphs";
        EXPECT_DOUBLE_EQ(w->GetWorker()->GetPeriod(), c.period) << c.rate;
        EXPECT_DOUBLE_EQ(w->GetEngine()->GetTimeStep(), 1.0 / c.rate);
        EXPECT_DOUBLE_EQ(w->GetReplayPeriod(), 1e6 / c.rate);
        EXPECT_TRUE(frame.simulationPageRequest.load());
    }
}

TEST_F(Lifecycle, RatesOfTenHertzOrLessAreRefused)
{
    auto w = NewWorld(1);
    ASSERT_TRUE(w->Create());
    w->SetFrequency(10, true);
    EXPECT_EQ(w->GetFrequency(), 100);
    EXPECT_DOUBLE_EQ(w->GetWorker()->GetPeriod(), 10000);
    w->SetFrequency(10.5, true);
    EXPECT_EQ(w->GetFrequency(), 10.5);
    // The worker has the same lower bound when its rate is set directly: 5 is refused and the
    // period of the 10.5 Hz rate stays.
    w->GetWorker()->SetRate(5);
    EXPECT_DOUBLE_EQ(w->GetWorker()->GetPeriod(), 95000) << "trunc(1000 / 10.5) ms kept";
    w->SetRunning(true);
    w->SetFrequency(200, true);
    EXPECT_EQ(w->GetFrequency(), 10.5) << "refused while running";
    w->SetRunning(false);
}

TEST_F(Lifecycle, MessageLevelsCarryTheirPrefixes)
{
    auto w = NewWorld(1, &frame);
    const std::pair<int, const char*> cases[] = {
        {0, " Error : abc\n"}, {1, " Warning : abc\n"}, {2, "Information : abc\n"},
        {3, "Debug : abc\n"},   {7, "Message abc\n"},
    };
    for (const auto& c : cases)
    {
        w->AddMessage("abc", c.first);
        wxArrayString lines;
        ASSERT_EQ(w->TakeMessages(lines), 1) << c.first;
        EXPECT_EQ(lines[0].ToStdString(), c.second);
    }
    // The level 2 message added during the run is dropped, not held back: it is still missing
    // after the run flag is cleared.
    w->SetRunning(true);
    w->AddMessage("abc", 2);
    w->AddMessage("abc", 1);
    w->SetRunning(false);
    wxArrayString lines;
    ASSERT_EQ(w->TakeMessages(lines), 1) << "only errors and warnings during a run";
    EXPECT_EQ(lines[0].ToStdString(), " Warning : abc\n");
}

// A full list drops the newest warnings, but an error takes the place of the
// oldest warnings: the error that says why a run stopped is never lost behind them.
TEST_F(Lifecycle, AnErrorIsNeverDroppedForWarnings)
{
    auto w = NewWorld(1, &frame);
    // Full by entries, then (long warnings) by characters.
    for (const size_t warningChars : {size_t(10), kMaxWaitingMessageChars / 500})
    {
        SCOPED_TRACE(warningChars);
        w->AddMessage("early error", MSG_ERROR);
        // With the early error already waiting, this goes past the entry limit by six. In the
        // second pass each warning takes at least 1/500 of the character allowance, so about 500
        // of them use it up.
        for (size_t i = 0; i < kMaxWaitingMessages + 5; ++i)
            w->AddMessage(wxString::Format("warning %zu ", i) + wxString(warningChars, 'w'), MSG_WARNING);
        w->AddMessage("the run is stopped", MSG_ERROR);
        // A quarter of the whole character allowance: with the list already full, many old
        // warnings have to go before this one fits uncut.
        const wxString longError(kMaxWaitingMessageChars / 4, 'e');
        w->AddMessage(longError, MSG_ERROR);
        wxArrayString lines;
        w->TakeMessages(lines);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], " Error : early error\n") << "errors stay, in order";
        // The last line is the note about dropped messages, so the two late errors are the third
        // and second from the end.
        EXPECT_EQ(lines[lines.size() - 3], " Error : the run is stopped\n");
        EXPECT_EQ(lines[lines.size() - 2], " Error : " + longError + "\n") << "whole";
        EXPECT_TRUE(lines[1].StartsWith(" Warning : warning ")) << "the newer warnings are kept";
        EXPECT_FALSE(lines[1].StartsWith(" Warning : warning 0 ")) << "the oldest made room";
        EXPECT_TRUE(lines.Last().Contains("more messages dropped")) << lines.Last();
    }
}

TEST_F(Lifecycle, ClockGettersFollowTheCounters)
{
    auto w = NewWorld(1);
    EXPECT_EQ(w->GetEndTimeMs(), 0);
    // Twelve steps of 0.01 s end at 120 ms, while the frame count is 13 because the initial state
    // is a frame at time 0.
    for (int i = 0; i < 12; ++i)
        w->make_step();
    EXPECT_EQ(w->GetFrameCount(), 13);
    EXPECT_DOUBLE_EQ(w->GetEndTimeMs(), 120);
    EXPECT_DOUBLE_EQ(w->GetTimeMs(), 120);
}
