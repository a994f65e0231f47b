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

// --- collision data built while the model is open ---------------------------------

namespace
{
// Meshes of every size are built on a thread of their own, and their builds wait at
// their start until let go, for the test's life.
struct ThreadedMeshBuilds
{
    explicit ThreadedMeshBuilds(bool hold) : old(TriMeshBuild::SetThreadedTriangles(1))
    {
        TriMeshBuild::HoldStarts(hold);
    }
    ~ThreadedMeshBuilds()
    {
        TriMeshBuild::HoldStarts(false);
        TriMeshBuild::SetThreadedTriangles(old);
    }
    int old;
};

using Poses = std::vector<double>;
} // namespace

class MeshBuildThreads : public WithOwnMeshFolder<WorldTest>
{
protected:
    void SetUp() override
    {
        WithOwnMeshFolder::SetUp();
        WriteFileBytes(temp.Path("tetra.stl"), BinaryStlTetra());
    }

    // Two solids on one mesh record, over an anchored slab, saved as m.drx.
    void SaveModel()
    {
        auto w = NewWorld(1);
        ASSERT_TRUE(w->AddSolid(SHAPE_MESH, temp.Path("tetra.stl")));
        ASSERT_TRUE(w->AddSolid(SHAPE_MESH, temp.Path("tetra.stl")));
        const double at[3] = {0.0, 0.0, -0.5}, size[3] = {4.0, 4.0, 1.0};
        auto* slab = new TBox(at, size);
        slab->SetAnchored(true);
        w->GetSolidManager()->AddSolid(slab);
        for (int i = 0; i < 2; ++i)
        {
            const double p[3] = {-0.8 + 1.2 * i, 0.1, 0.6 + 0.3 * i};
            w->GetSolidManager()->GetSolid(i)->SetPositionArray(p);
            w->GetSolidManager()->GetSolid(i)->StoreInitialState();
        }
        ASSERT_TRUE(w->Save(temp.Path("m.drx"), false));
    }
    std::unique_ptr<dynamic_world> Open()
    {
        auto w = NewWorld(1);
        EXPECT_TRUE(w->Load(temp.Path("m.drx"), nullptr, nullptr, false));
        return w;
    }
    static Poses Run(dynamic_world& w, int steps)
    {
        for (int i = 0; i < steps; ++i)
            EXPECT_TRUE(w.make_step());
        Poses out;
        for (int i = 0; i < 2; ++i)
        {
            double p[3], q[4];
            w.GetSolidManager()->GetSolid(i)->GetPositionArray(p);
            w.GetSolidManager()->GetSolid(i)->GetQuaternionWXYZ(q);
            out.insert(out.end(), p, p + 3);
            out.insert(out.end(), q, q + 4);
        }
        return out;
    }
    // Lets the held builds go once the world says it waits for them (its message
    // comes just before the wait), or after a long bound.
    static std::thread ReleaseWhenWaiting(dynamic_world& w)
    {
        return std::thread([&w] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!w.HasMessages() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            TriMeshBuild::HoldStarts(false);
        });
    }
};

// The open does not wait for the collision data; the first step does, says so, and
// collides as a model whose data was built at once.
TEST_F(MeshBuildThreads, AModelSteppedAtOnceAfterItsOpenCollidesAsBefore)
{
    SaveModel();
    Poses before;
    {
        auto w = Open();
        EXPECT_FALSE(w->GetEngine()->IsCollisionPending()) << "a small mesh is built at once";
        before = Run(*w, 300);
    }
    ThreadedMeshBuilds threaded(true);
    auto w = Open();
    auto* ode = dynamic_cast<t_ode_engine*>(w->GetEngine());
    ASSERT_NE(ode, nullptr);
    EXPECT_TRUE(ode->IsCollisionPending()) << "the open left the build running";
    EXPECT_EQ(ode->GetTriMeshDataHeld(), 1u) << "one build for the record the two solids share";
    // A reset, as an edit makes, does not wait either.
    w->ResetState();
    EXPECT_TRUE(ode->IsCollisionPending());
    EXPECT_EQ(ode->GetTriMeshDataBuilt(), 1u);
    wxArrayString none;
    w->TakeMessages(none);
    std::thread release = ReleaseWhenWaiting(*w);
    const Poses after = Run(*w, 300);
    release.join();
    wxArrayString lines;
    w->TakeMessages(lines);
    EXPECT_NE(wxJoin(lines, '\n').Find("Preparing collision mesh..."), wxNOT_FOUND) << wxJoin(lines, '\n');
    EXPECT_FALSE(ode->IsCollisionPending());
    EXPECT_EQ(ode->GetTriMeshDataBuilt(), 1u);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_GT(after[2], 0.0) << "the first solid rests on the slab";
}

// A second open, a close and a run's start on another thread while builds run (held at
// their start): the builds left behind end on their own, on data they hold.
TEST_F(MeshBuildThreads, ASecondOpenACloseAndARunDuringTheBuildAreSafe)
{
    SaveModel();
    ThreadedMeshBuilds threaded(true);
    auto w = Open();
    ASSERT_TRUE(w->GetEngine()->IsCollisionPending());
    ASSERT_TRUE(w->Load(temp.Path("m.drx"), nullptr, nullptr, false)) << "a second open over the first";
    ASSERT_TRUE(w->GetEngine()->IsCollisionPending());
    auto closed = Open();
    ASSERT_TRUE(closed->GetEngine()->IsCollisionPending());
    closed.reset();

    // A run started and stopped while the build is held: the tick's wait ends with the run.
    w->SetStopCondition("frame > 1e9");
    ASSERT_TRUE(w->Create());
    ASSERT_TRUE(w->RunWorker());
    w->Start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (w->GetWorker()->GetTickCount() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w->Stop();
    {
        auto tick = w->WaitForTick();
        EXPECT_TRUE(w->GetEngine()->IsCollisionPending());
        EXPECT_EQ(w->GetFrameCount(), 0.0) << "no step without the collision data";
    }
    TriMeshBuild::HoldStarts(false);
    w->Start();
    while (w->GetFrameCount() < 50 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w->Stop();
    EXPECT_GE(w->GetFrameCount(), 50.0);
    EXPECT_TRUE(w->Close());
    w.reset();
    TriMeshBuild::JoinEnded(true);
}

// A resize during the build: the resized solid takes a record of its own (the build
// holds the old one), whose build the next reset starts; the run collides at the new size.
TEST_F(MeshBuildThreads, AResizeDuringTheBuildEndsWithTheNewSizesCollider)
{
    SaveModel();
    const auto resize = [](dynamic_world& w) {
        w.GetSolidManager()->GetSolid(0)->SetSizeXYZ(0.5, 0.5, 0.5, false);
        w.ResetState();
    };
    Poses old, resized;
    {
        auto w = Open();
        old = Run(*w, 300);
    }
    {
        auto w = Open();
        resize(*w);
        resized = Run(*w, 300);
    }
    ThreadedMeshBuilds threaded(true);
    auto w = Open();
    auto* ode = dynamic_cast<t_ode_engine*>(w->GetEngine());
    ASSERT_TRUE(ode->IsCollisionPending());
    const shape3D* before = w->GetSolidManager()->GetSolid(0)->GetMesh();
    resize(*w);
    EXPECT_NE(w->GetSolidManager()->GetSolid(0)->GetMesh(), before) << "a record of its own";
    EXPECT_EQ(ode->GetTriMeshDataHeld(), 2u) << "the new size's build beside the shared record's";
    std::thread release = ReleaseWhenWaiting(*w);
    const Poses after = Run(*w, 300);
    release.join();
    ASSERT_EQ(after.size(), resized.size());
    bool differs = false;
    for (size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_EQ(after[i], resized[i]) << i;
        differs = differs || old[i] != resized[i];
    }
    EXPECT_TRUE(differs) << "the sizes collide differently";
}

// Memory that runs out in a build on its thread reaches the step that needs the data,
// as when the step built it itself; the next step builds the mesh again.
TEST_F(MeshBuildThreads, AnAllocationFailureOfTheBuildReachesTheStep)
{
    SaveModel();
    ThreadedMeshBuilds threaded(false);
    TriMeshBuild::FailNextBuild();
    auto w = Open();
    auto* ode = dynamic_cast<t_ode_engine*>(w->GetEngine());
    ASSERT_NE(ode, nullptr);
    EXPECT_THROW(w->make_step(), std::bad_alloc);
    EXPECT_EQ(ode->GetTriMeshDataHeld(), 0u) << "the failed build's record is dropped";
    w->ResetState();
    const Poses after = Run(*w, 300);
    EXPECT_GT(after[2], 0.0) << "built again, the first solid rests on the slab";
    EXPECT_EQ(ode->GetTriMeshDataBuilt(), 2u);
}
