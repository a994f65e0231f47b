// osc_step: what live OSC input costs a step while no sender exists. The same world
// (100 boxes falling on a plane, time step 0.001 s, quick step, single-threaded) is
// stepped with two per-object OSC geometries (the kinematics client listening on
// loopback, nobody sending) and with two formula geometries instead; the ratio of
// the two step times shows whether a step waits for the network. A third run has a
// sender on loopback that sends one message for each geometry before every step.
// The flood runs have a sender thread that sends bundles of 3000 tiny messages (about
// 50 KB each, the geometries' two addresses among them) at 1000 and 5000 bundles a
// second while the world steps; they report the longest step (`longest_ms`), which a
// flood must not hold, and whether the geometries still followed the newest values.
#include <benchmark/benchmark.h>

#include "best_time_reporter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "GLCanvas/dvVisibleGeometry.h"
#include "dvAppGlobals.h"
#include "dvAppSettings.h"
#include "dyna_system/dyna_world.h"
#include "engine/dvOdeEngine.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvObjects.h"
#include "objects/dvOscClient.h"
#include "objects/dvOscGeometry.h"
#include "objects/dvSolidManager.h"
#include "objects/dvUserGeometry.h"
#include "platform/osc.h"
#include "platform/udp_socket.h"

namespace
{
constexpr double kTimeStep = 0.001;
constexpr int kBoxes = 100;
constexpr int kSteps = 2000;
constexpr int kFloodMessages = 3000; // per bundle

enum class Input
{
    Formulas,
    OscSilent,
    OscSending
};

struct OscRun
{
    std::unique_ptr<dynamic_world> world;
    UdpSocket peer;
    UdpAddress client;
    std::vector<std::vector<uint8_t>> messages;
    bool sending = false;

    explicit OscRun(Input input)
    {
        SetSaveSolidTrajectory(false);
        GetAppSettings().stepCount = 1;
        if (input != Input::Formulas)
        {
            peer.Bind(0, "127.0.0.1");
            UdpSocket probe;
            probe.Bind(0, "127.0.0.1");
            OscSettings s;
            s.address = "127.0.0.1";
            s.broadcastPort = peer.LocalPort();
            s.listeningPort = probe.LocalPort();
            probe.Close();
            SetOscSettings(s);
            UdpAddress::Resolve("127.0.0.1", s.listeningPort, &client);
            sending = input == Input::OscSending;
        }
        world = std::make_unique<dynamic_world>(nullptr, false, false, 1);
        world->SetFrequency(1.0 / kTimeStep, true);
        auto* engine = static_cast<t_ode_engine*>(world->GetEngine());
        const double g[3] = {0.0, 0.0, -9.81};
        engine->SetGravity(g);
        const bool optimize = true;
        engine->SetParameter(12, 1, ENGINE_PARAM_BOOL, &optimize);
        const bool autoDisable = true;
        engine->SetParameter(13, 1, ENGINE_PARAM_BOOL, &autoDisable);
        engine->SetStepThreadPoolAttached(false);
        TSolidManager& solids = *world->GetSolidManager();
        const double p[3] = {0.0, 0.0, -0.5};
        const double size[3] = {20.0, 20.0, 1.0};
        auto* plane = new TBox(p, size);
        plane->SetAnchored(true);
        solids.AddSolid(plane);
        for (int i = 0; i < kBoxes; ++i)
        {
            const double q[3] = {0.3 * (i % 10), 0.3 * (i / 10), 0.2};
            const double s[3] = {0.1, 0.1, 0.1};
            solids.AddSolid(new TBox(q, s));
        }
        for (int i = 0; i < solids.GetCount(); ++i)
        {
            solids.GetSolid(i)->SetSaveTrajectory(false);
            solids.GetSolid(i)->StoreInitialState();
        }
        TGeometryManager& geometries = *world->GetGeometryManager();
        for (const char* name : {"/arm", "/leg"})
        {
            if (input == Input::Formulas)
            {
                geometries.AddGeometry(new TVisibleGeometry(new TUserGeometry()));
                continue;
            }
            auto* g = new TOscGeometry();
            g->SetAliasName(name);
            geometries.AddGeometry(new TVisibleGeometry(g));
            osc::Message m(std::string("/position") + name);
            for (float v : {0.f, 1.f, 2.f, 3.f})
                m.PushFloat(v);
            messages.push_back(m.Encode());
        }
        solids.RebuildCoordList();
        world->Reset(false);
    }
    ~OscRun()
    {
        world.reset();
        CloseKinematicsOsc();
        SetOscSettings(OscSettings());
    }

    void Step()
    {
        if (sending)
            for (const auto& m : messages)
                peer.SendTo(m.data(), m.size(), client);
        world->make_step();
    }
};

// Sends bundles at the rate until stopped; each bundle carries the count of bundles
// sent so far as the geometries' x.
class Flood
{
public:
    Flood(OscRun& run, int bundlesPerSecond) : m_run(run), m_rate(bundlesPerSecond)
    {
        m_thread = std::thread([this] { Send(); });
    }
    ~Flood()
    {
        m_stop.store(true);
        m_thread.join();
    }
    int Sent() const { return m_sent.load(); }

private:
    // The bundle is built once; each send writes the count into the two geometries' x.
    void Send()
    {
        constexpr float kMark = 12345.0f;
        osc::PacketWriter w;
        w.StartBundle();
        for (int i = 0; i < kFloodMessages; ++i)
        {
            if (i == kFloodMessages / 2 || i == kFloodMessages - 1)
            {
                osc::Message m(i == kFloodMessages / 2 ? "/position/arm" : "/position/leg");
                for (float v : {0.f, kMark, 0.f, 0.f})
                    m.PushFloat(v);
                w.AddMessage(m);
                continue;
            }
            osc::Message m("/f/" + std::to_string(i));
            m.PushInt32(i);
            w.AddMessage(m);
        }
        w.EndBundle();
        std::vector<uint8_t> bytes = w.Bytes();
        const std::vector<uint8_t> mark = osc::Message("/m").PushFloat(kMark).Encode();
        const std::vector<uint8_t> markBytes(mark.end() - 4, mark.end());
        std::vector<size_t> marks;
        for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), markBytes.begin(), markBytes.end())) != bytes.end(); at += 4)
            marks.push_back(static_cast<size_t>(at - bytes.begin()));
        using Clock = std::chrono::steady_clock;
        const auto interval = std::chrono::nanoseconds(1000000000LL / m_rate);
        Clock::time_point next = Clock::now();
        while (!m_stop.load())
        {
            const int n = m_sent.load() + 1;
            const std::vector<uint8_t> value = osc::Message("/m").PushFloat(static_cast<float>(n)).Encode();
            for (size_t at : marks)
                std::copy(value.end() - 4, value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
            m_run.peer.SendTo(bytes.data(), bytes.size(), m_run.client);
            m_sent.store(n);
            next += interval;
            std::this_thread::sleep_until(next);
        }
    }

    OscRun& m_run;
    int m_rate;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::thread m_thread;
};

void StepUnderFlood(benchmark::State& state, int bundlesPerSecond)
{
    OscRun run(Input::OscSilent);
    run.Step();
    double longest = 0.0;
    double behind = 0.0;
    TGeometry* arm = run.world->GetGeometryManager()->GetGeometry(0)->GetGeometry();
    {
        Flood flood(run, bundlesPerSecond);
        for (auto _ : state)
        {
            const int sent = flood.Sent();
            const auto start = std::chrono::steady_clock::now();
            run.Step();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            // How far the geometry stands behind the bundles sent before the step.
            double p[3];
            arm->GetPositionArray(p);
            behind += sent - p[0];
        }
    }
    state.counters["longest_ms"] = longest;
    state.counters["behind_bundles"] = behind / static_cast<double>(state.iterations());
}

void StepWorld(benchmark::State& state, Input input)
{
    OscRun run(input);
    run.Step(); // the engine builds its model in its first step
    double longest = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        run.Step();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // The same figure without a flood: what the machine itself adds to a step.
    state.counters["longest_ms"] = longest;
}
} // namespace

#define OSC_STEP_BENCH(name, input)                                                                  \
    static void name(benchmark::State& state) { StepWorld(state, input); }                           \
    BENCHMARK(name)->Iterations(kSteps)->Repetitions(3)->Unit(benchmark::kMicrosecond)->UseRealTime()

OSC_STEP_BENCH(Step_Formulas, Input::Formulas);
OSC_STEP_BENCH(Step_OscNoSender, Input::OscSilent);
OSC_STEP_BENCH(Step_OscSending, Input::OscSending);

static void Step_OscFlood(benchmark::State& state) { StepUnderFlood(state, static_cast<int>(state.range(0))); }
BENCHMARK(Step_OscFlood)->Arg(1000)->Arg(5000)->Iterations(kSteps)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double formulas = reporter.Best("Step_Formulas");
    auto ratio = [&](const char* name, const char* label) {
        const double t = reporter.Best(name);
        if (t < 0.0 || formulas <= 0.0)
            return;
        std::printf("%-40s %9.1f us/step, without OSC %9.1f us/step, ratio %.3f\n", label, t, formulas,
                    t / formulas);
    };
    ratio("Step_OscNoSender", "two OSC geometries, no sender:");
    ratio("Step_OscSending", "two OSC geometries, a message each step:");
    benchmark::Shutdown();
    return 0;
}
