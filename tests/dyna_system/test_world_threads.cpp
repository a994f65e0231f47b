// The simulation thread against a controlling thread: run, stop, seek, reset and
// edit while the worker ticks. Built also with ThreadSanitizer by the test command.
#include "world_fixture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <new>
#include <thread>

#include "GLCanvas/dvVisibleSolid.h"
#include "dyna_system/CWorker.h"
#include "engine/dvOdeEngine.h"
#include "mesh_files.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"
#include "shape/shape_3d.h"

#include <set>

using Threads = WorldTest;

TEST_F(Threads, RunStopSeekResetAndEditFromAnotherThread)
{
    auto w = NewWorld(1, &frame);
    ExampleModels()[1].build(*w);
    ASSERT_TRUE(w->Reset(false));
    w->SetStopCondition("frame > 1e9");
    ASSERT_TRUE(w->Create());
    ASSERT_TRUE(w->RunWorker());

    // The controlling thread plays the GUI's part; the test thread only waits.
    std::atomic<int> rounds{0};
    std::thread gui([&] {
        for (int i = 0; i < 40; ++i)
        {
            w->Start();
            const double from = w->GetFrameCount();
            while (w->GetFrameCount() < from + 2 && w->IsRunning())
                std::this_thread::yield();
            w->Stop();
            const double frames = w->GetFrameCount();
            if (frames > 2)
                w->GotoFrame(frames / 2);
            w->NextFrame();
            (void)w->GetTimeMs();
            (void)w->GetEndTimeMs();
            wxArrayString lines;
            w->TakeMessages(lines);
            switch (i % 4)
            {
            case 0:
                w->Reset(false);
                break;
            case 1:
            {
                // An edit: the model changes only with the tick lock held.
                auto tick = w->WaitForTick();
                const double p[3] = {0.3, 0.0, 0.5 + 0.01 * i};
                w->GetSolidManager()->AddSolid(new TSphere(p, 0.05));
                w->Reset(true);
                break;
            }
            case 2:
                w->FirstFrame();
                w->SetReplaySpeed(4.0);
                w->Start();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                w->Stop();
                break;
            default:
                w->SetFrequency(200, true);
                w->GotoTime(0.05);
                while (w->IsRunning())
                    std::this_thread::yield();
                break;
            }
            ++rounds;
        }
    });
    gui.join();
    EXPECT_EQ(rounds.load(), 40);
    EXPECT_GT(w->GetWorker()->GetTickCount(), 0u);
    EXPECT_TRUE(w->Close());
}

// The engine is built on the controlling thread and stepped on the simulation
// thread, which also builds it when a run starts on a model the engine was reset
// for: the mesh collision data kept across builds is released only when no geom
// of either thread's build uses it.
TEST_F(Threads, KeptMeshCollisionDataOutlivesRunsAndEdits)
{
    auto w = NewWorld(1, &frame);
    // The add command copies a mesh into the user's mesh folder: this test's own.
    wxFileName::Mkdir(temp.Path("meshes"));
    SetUserMeshFolder(temp.Path("meshes"));
    struct Restore
    {
        ~Restore() { SetUserMeshFolder(wxString()); }
    } restore;
    WriteFileBytes(temp.Path("tetra.stl"), BinaryStlTetra());
    ASSERT_TRUE(w->AddSolid(SHAPE_MESH, temp.Path("tetra.stl")));
    ASSERT_TRUE(w->AddSolid(SHAPE_MESH, temp.Path("tetra.stl")));
    const double at[3] = {0.0, 0.0, 3.0}, size[3] = {0.5, 0.5, 0.5};
    auto* own = new TBox(at, size);
    w->GetSolidManager()->AddSolid(own);
    ASSERT_TRUE(own->SetMeshData(4, 4, "0 0 0 1 0 0 0 1 0 0 0 1", "3 0 2 1 3 0 1 3 3 0 3 2 3 1 2 3"));
    ASSERT_TRUE(w->Reset(false));
    w->SetStopCondition("frame > 1e9");
    ASSERT_TRUE(w->Create());
    ASSERT_TRUE(w->RunWorker());
    TSolidManager* solids = w->GetSolidManager();
    std::thread gui([&] {
        for (int round = 0; round < 12; ++round)
        {
            w->Start();
            const double from = w->GetFrameCount();
            while (w->GetFrameCount() < from + 3 && w->IsRunning())
                std::this_thread::yield();
            w->Stop();
            auto tick = w->WaitForTick();
            switch (round % 4)
            {
            case 0:
                // Built again by the simulation thread as the run starts.
                own->SetSizeXYZ(1.0 + 0.1 * round, 1.0, 1.0, false);
                w->GetEngine()->Reset();
                break;
            case 1:
                w->Reset(true);
                break;
            case 2:
                // One more body on the shared record.
                w->ClearSelection();
                solids->GetSolid(0)->SetSelectionOrder(1);
                w->UpdateSelection();
                w->DuplicateSelection(1);
                break;
            default:
                // One body less on it: the duplicate, the last solid.
                w->DeleteSolid(solids->GetSolid(solids->GetCount() - 1), false);
                w->ResetState();
                break;
            }
        }
    });
    gui.join();
    w->Stop();
    {
        auto tick = w->WaitForTick();
        w->ResetState();
        std::set<const shape3D*> records;
        for (int i = 0; i < solids->GetCount(); ++i)
            records.insert(solids->GetSolid(i)->GetMesh());
        auto* engine = dynamic_cast<t_ode_engine*>(w->GetEngine());
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->GetTriMeshDataHeld(), records.size()) << "one per record the solids hold";
    }
    EXPECT_TRUE(w->Close());
}

TEST_F(Threads, StopWaitsForTheTickInProgressBeforeTheModelChanges)
{
    auto w = NewWorld(1);
    ExampleModels()[1].build(*w);
    ASSERT_TRUE(w->Reset(false));
    ASSERT_TRUE(w->Create());
    ASSERT_TRUE(w->RunWorker());
    for (int i = 0; i < 20; ++i)
    {
        w->Start();
        while (w->GetFrameCount() < 2)
            std::this_thread::yield();
        w->Stop();
        auto tick = w->WaitForTick();
        // No tick can run now: the counters stay put while the lock is held.
        const double frames = w->GetFrameCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(w->GetFrameCount(), frames);
        w->ResetState();
    }
    EXPECT_TRUE(w->Close());
}

TEST_F(Threads, AnExceptionInATickStopsTheRunWithAMessage)
{
    // A step that cannot allocate (a model whose recording outgrows memory) must
    // stop the run with a message, not end the process from the worker thread.
    struct Failing : dynamic_world
    {
        using dynamic_world::dynamic_world;
        int OnWorkerTick(bool) override { throw std::bad_alloc(); }
    };
    Failing w(&frame, true, false, 1);
    CWorker worker(&w, true);
    w.SetRunning(true);
    ASSERT_TRUE(worker.Run());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (w.IsRunning() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    worker.Delete();
    worker.Join();
    EXPECT_FALSE(w.IsRunning());
    wxArrayString messages;
    w.TakeMessages(messages);
    ASSERT_EQ(messages.GetCount(), 1u);
    EXPECT_TRUE(messages[0].Contains("The simulation step failed (out of memory): the run is stopped")) << messages[0];
}

// A model whose tick takes longer than a frame of the window: the GUI thread's turns
// come between ticks (counted in the worker's ticks, not in time), and Stop ends the
// run after the tick in progress.
TEST_F(Threads, TheGuiThreadGetsItsTurnBetweenLongTicks)
{
    struct Slow : dynamic_world
    {
        using dynamic_world::dynamic_world;
        std::atomic<unsigned> ticks{0};
        // While set, a tick does not end.
        std::atomic<bool> hold{false}, holding{false};
        int OnWorkerTick(bool) override
        {
            // As a step does: the model's data held for the whole tick.
            std::lock_guard<DataMutex> data(GetDataMutex());
            if (hold.load())
            {
                holding.store(true);
                while (hold.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                holding.store(false);
            }
            else
            {
                std::this_thread::sleep_for(DataMutex::kDisplayWait * 3);
            }
            ticks.fetch_add(1);
            return 0;
        }
    };
    Slow w(&frame, true, false, 1);
    CWorker worker(&w, false);
    w.SetRunning(true);
    ASSERT_TRUE(worker.Run());
    // Only a hang reaches this many ticks.
    constexpr unsigned kHang = 200;
    while (w.ticks.load() < 1)
        std::this_thread::yield();

    // A display pass does not wait for a tick that does not end: it gives up.
    w.hold.store(true);
    while (!w.holding.load())
        std::this_thread::yield();
    auto pass = std::async(std::launch::async, [&w] {
        DataDisplayLock data(&w.GetDataMutex());
        return data.Skipped();
    });
    const bool returned = pass.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    const bool returnedInTheTick = returned && w.holding.load();
    w.hold.store(false);
    EXPECT_TRUE(returnedInTheTick) << "a display pass waited for the tick in progress";
    EXPECT_TRUE(pass.get()) << "the pass is skipped";

    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE(round);
        // A display pass gives up within the tick in progress; the next pass after
        // that tick finds the data left to it.
        unsigned from = w.ticks.load();
        bool shown = false;
        while (!shown && w.ticks.load() < from + kHang)
        {
            const unsigned before = w.ticks.load();
            {
                DataDisplayLock data(&w.GetDataMutex());
                shown = !data.Skipped();
            }
            EXPECT_LE(w.ticks.load() - before, 1u) << "a display pass waited out more than one tick";
        }
        EXPECT_TRUE(shown);
        EXPECT_LE(w.ticks.load() - from, 2u);

        // A waiting lock and the tick lock are had at the end of the tick in progress.
        from = w.ticks.load();
        {
            std::lock_guard<DataMutex> data(w.GetDataMutex());
            EXPECT_LE(w.ticks.load() - from, 1u);
        }
        from = w.ticks.load();
        {
            auto tick = w.WaitForTick();
            EXPECT_LE(w.ticks.load() - from, 1u);
        }
    }

    w.Stop();
    const unsigned stoppedAt = w.ticks.load();
    {
        auto tick = w.WaitForTick();
    }
    const unsigned afterTheTick = w.ticks.load();
    EXPECT_LE(afterTheTick - stoppedAt, 1u) << "Stop ends the run after the tick in progress";
    worker.Delete();
    worker.Join();
    EXPECT_EQ(w.ticks.load(), afterTheTick) << "no tick after the one in progress";
}
