// ODE's collider data of one form of a mesh, built on a thread of its own. For a
// mesh of 10^6 triangles ODE takes seconds to build its tree: the model opens and
// is edited meanwhile, and only what needs the geoms (a step, a query) waits.
//
// The build holds the mesh record until its data is taken: a record held by more
// than one owner is never changed in place (a resize takes a record of its own),
// so the arrays it reads and ODE's data points into stay as they were. A build
// nobody waits for any more is left to end on its own; its thread is joined later
// on the main thread, at the latest when the program ends. Records are let go on
// the main thread only (a record's end deletes its display list). Each build holds
// ODE's library open.
#pragma once

#include "engine/dvTriMeshInput.h"

#include <ode/ode.h>

#include <condition_variable>
#include <memory>
#include <mutex>

class shapeVP;

// dInitODE2 and dCloseODE count their calls without a lock of their own: every
// caller that may meet another thread goes through these.
void OdeLibraryAcquire();
void OdeLibraryRelease();

class TriMeshBuild
{
public:
    enum class Outcome
    {
        kOk,
        kBadInput,  // the input's status says why
        kNoMemory,
    };

    // Starts the build of the record's arrays (its own or of a record it is part of);
    // the arrays must not change while the record is held.
    static std::shared_ptr<TriMeshBuild> Start(std::shared_ptr<const shapeVP> record, const float* vertices,
                                               int vertexCount, const int* triangles, int triangleCount,
                                               double maxCoordinate);
    ~TriMeshBuild();
    TriMeshBuild(const TriMeshBuild&) = delete;
    TriMeshBuild& operator=(const TriMeshBuild&) = delete;

    bool IsDone() const;
    // True once the build has ended; false when seconds passed first (< 0: no bound).
    bool Wait(double seconds = -1.0);
    // After the build has ended: what it gave. The data passes to the caller, who
    // keeps the input (the arrays the data points into) alive with it.
    Outcome GetOutcome() const { return m_outcome; }
    TriMeshInput& GetInput() { return m_input; }
    dTriMeshDataID TakeData();
    // Lets the record go; off the main thread, the main thread's next JoinEnded does.
    void ReleaseRecord();

    // On the main thread: joins the threads of builds that have ended (all of them
    // with wait) and lets go the records let go elsewhere.
    static void JoinEnded(bool wait = false);
    // Test hook: a build on a thread waits at its start until it is let go.
    static void HoldStarts(bool hold);
    // Meshes of fewer triangles are built at once, on the calling thread: their tree
    // takes a few milliseconds, and the engine's model is then built at a reset.
    static constexpr int kThreadedTriangles = 20000;
    // Test hook: another bound (the returned one was in force).
    static int SetThreadedTriangles(int triangles);
    // Test hook: the next build runs out of memory.
    static void FailNextBuild();

private:
    TriMeshBuild() = default;
    void Run(bool threaded);

    std::shared_ptr<const shapeVP> m_record;
    const float* m_vertices = nullptr;
    int m_vertexCount = 0;
    const int* m_triangles = nullptr;
    int m_triangleCount = 0;
    double m_maxCoordinate = 0.0;

    TriMeshInput m_input;
    dTriMeshDataID m_data = nullptr;
    Outcome m_outcome = Outcome::kOk;

    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
};
