/*
 * Turns a mesh's arrays into ODE collider data, on the calling thread for small meshes and on a
 * new thread for larger ones. Start opens the library and fills in the build. Run then checks the
 * input, builds the data and publishes the result under the build's own mutex, where IsDone, Wait
 * and TakeData look for it. Threaded builds sit in a shared list until JoinEnded, called at each
 * Start and at program end, joins them on the main thread. Records dropped on other threads queue
 * up for that same call.
 */
#include "engine/dvTriMeshBuild.h"

#include <atomic>
#include <chrono>
#include <wx/thread.h>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace
{
std::mutex g_libraryMutex;

// The threads of started builds, each with its build, until joined.
struct BuildThreads
{
    std::mutex mutex;
    // The shared pointer keeps the build alive until its thread is joined, even when the caller
    // has dropped its own.
    std::vector<std::pair<std::thread, std::shared_ptr<TriMeshBuild>>> running;
    // The program's end joins what is left (ODE's library is unloaded after this).
    ~BuildThreads() { TriMeshBuild::JoinEnded(true); }
};
BuildThreads& Threads()
{
    static BuildThreads threads;
    return threads;
}

std::atomic<int> g_threadedTriangles{TriMeshBuild::kThreadedTriangles};
// Records let go off the main thread, released on it: a record's end deletes its
// display list, which only the drawing thread may.
std::mutex g_lateMutex;
std::vector<std::shared_ptr<const shapeVP>> g_lateRecords;

// Leaves the caller's pointer empty on either path, so a second call for the same record does
// nothing.
void LetGo(std::shared_ptr<const shapeVP>& record)
{
    if (!record || wxThread::IsMain())
    {
        record.reset();
        return;
    }
    std::lock_guard<std::mutex> lock(g_lateMutex);
    g_lateRecords.push_back(std::move(record));
}

std::atomic<bool> g_failNext{false};
std::mutex g_holdMutex;
std::condition_variable g_holdChanged;
bool g_hold = false;
} // namespace

void OdeLibraryAcquire()
{
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    dInitODE2(0);
}

void OdeLibraryRelease()
{
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    dCloseODE();
}

std::shared_ptr<TriMeshBuild> TriMeshBuild::Start(std::shared_ptr<const shapeVP> record, const float* vertices,
                                                  int vertexCount, const int* triangles, int triangleCount,
                                                  double maxCoordinate)
{
    JoinEnded();
    std::shared_ptr<TriMeshBuild> build(new TriMeshBuild);
    build->m_record = std::move(record);
    build->m_vertices = vertices;
    build->m_vertexCount = vertexCount;
    build->m_triangles = triangles;
    build->m_triangleCount = triangleCount;
    build->m_maxCoordinate = maxCoordinate;
    // Paired with the release in the destructor, so the library stays open for as long as the
    // build exists.
    OdeLibraryAcquire();
    // With the default bound, 19999 triangles are built here and 20000 go to a thread.
    if (triangleCount < g_threadedTriangles.load())
    {
        build->Run(false);
        return build;
    }
    BuildThreads& threads = Threads();
    std::unique_lock<std::mutex> lock(threads.mutex);
    try
    {
        // The thread gets a plain pointer and the list holds the owner. If the thread owned the
        // build, it could drop the last reference and run the destructor itself.
        threads.running.emplace_back(std::thread([b = build.get()] { b->Run(true); }), build);
    }
    catch (const std::system_error&)
    {
        // No thread to be had: built here.
        lock.unlock();
        build->Run(false);
    }
    return build;
}

TriMeshBuild::~TriMeshBuild()
{
    LetGo(m_record);
    if (m_data)
        dGeomTriMeshDataDestroy(m_data);
    // Comes last, since destroying the data still needs the library open.
    OdeLibraryRelease();
}

void TriMeshBuild::Run(bool threaded)
{
    if (threaded)
    {
        std::unique_lock<std::mutex> lock(g_holdMutex);
        g_holdChanged.wait(lock, [] { return !g_hold; });
    }
    // ODE's per-thread data, for whatever of it the build touches (the engine's own
    // thread has it already).
    const bool threadData = threaded && dAllocateODEDataForThread(dAllocateMaskAll) != 0;
    Outcome outcome = Outcome::kOk;
    dTriMeshDataID data = nullptr;
    try
    {
        // The exchange clears the flag as it reads it, so one request fails one build.
        if (g_failNext.exchange(false))
            throw std::bad_alloc();
        if (m_input.Prepare(m_vertices, m_vertexCount, m_triangles, m_triangleCount, m_maxCoordinate) !=
            TriMeshInput::Status::kOk)
        {
            outcome = Outcome::kBadInput;
        }
        else
        {
            data = dGeomTriMeshDataCreate();
            dGeomTriMeshDataBuildSingle(data, m_input.vertices, 3 * sizeof(float), m_input.vertexCount,
                                        m_input.indices, 3 * m_input.triangleCount, 3 * sizeof(int));
            // ODE aborts on a convex geom (a polyhedron, an ellipsoid) touching a mesh whose
            // face angles were not built.
            dGeomTriMeshDataPreprocess2(data, (1U << dTRIDATAPREPROCESS_BUILD_CONCAVE_EDGES) |
                                                  (1U << dTRIDATAPREPROCESS_BUILD_FACE_ANGLES),
                                        nullptr);
        }
    }
    catch (const std::bad_alloc&)
    {
        outcome = Outcome::kNoMemory;
        // Memory may run out after the data was created; it is freed here so that a failed build
        // publishes null.
        if (data)
            dGeomTriMeshDataDestroy(data);
        data = nullptr;
    }
    if (threadData)
        dCleanupODEAllDataForThread();
    // Outcome and data are set together with the done flag under the lock. GetOutcome takes no
    // lock, so it may be called only after IsDone or Wait has returned true.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outcome = outcome;
    m_data = data;
    m_done = true;
    m_ended.notify_all();
}

bool TriMeshBuild::IsDone() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
}

bool TriMeshBuild::Wait(double seconds)
{
    // The predicate is tested before sleeping, so a build that has already ended returns at once,
    // and zero seconds just polls.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (seconds < 0.0)
        m_ended.wait(lock, [this] { return m_done; });
    else
        m_ended.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_done; });
    return m_done;
}

dTriMeshDataID TriMeshBuild::TakeData()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Leaves null behind, so the destructor does not destroy data the caller now owns.
    return std::exchange(m_data, nullptr);
}

void TriMeshBuild::ReleaseRecord() { LetGo(m_record); }

void TriMeshBuild::JoinEnded(bool wait)
{
    // Only the main thread lets records go.
    if (!wxThread::IsMain())
        return;
    // Swapped out under the lock but destroyed when this function returns, so no record's end runs
    // with the mutex held.
    std::vector<std::shared_ptr<const shapeVP>> late;
    {
        std::lock_guard<std::mutex> lock(g_lateMutex);
        late.swap(g_lateRecords);
    }
    BuildThreads& threads = Threads();
    std::vector<std::pair<std::thread, std::shared_ptr<TriMeshBuild>>> ended;
    {
        std::lock_guard<std::mutex> lock(threads.mutex);
        auto& list = threads.running;
        for (size_t i = 0; i < list.size();)
            if (wait || list[i].second->IsDone())
            {
                ended.push_back(std::move(list[i]));
                // The last entry fills the gap and the index stays put, so it is tested next: with
                // A, B, C and A ended, C moves to slot 0 and is looked at before B.
                list[i] = std::move(list.back());
                list.pop_back();
            }
            else
                ++i;
    }
    // A build still held at its start would never end, and the join below would block forever.
    if (wait)
        HoldStarts(false);
    // Outside the lock: a build that ended holds it no more, one still running may.
    for (auto& item : ended)
        if (item.first.joinable())
            item.first.join();
}

void TriMeshBuild::FailNextBuild() { g_failNext.store(true); }

int TriMeshBuild::SetThreadedTriangles(int triangles)
{
    return g_threadedTriangles.exchange(triangles);
}

void TriMeshBuild::HoldStarts(bool hold)
{
    {
        // Changed under the mutex so that a build between testing the flag and falling asleep
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(g_holdMutex);
        g_hold = hold;
    }
    g_holdChanged.notify_all();
}
