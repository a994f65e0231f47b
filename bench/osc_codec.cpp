// OSC codec speed on what the kinematics client reads every engine step: one all-sensors
// message of seven floats per sensor (16 sensors), bare and inside a bundle, and writing it.
#include "platform/osc.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Times decoding and encoding of one sensor message built by a shared helper. The parsing runs
// encode their bytes once before the loop and report bytes a second; the writing run builds the
// message anew in each iteration, so pushing the floats is part of its time.
constexpr int kSensors = 16;

osc::Message SensorsMessage()
{
    osc::Message m("/position/device");
    for (int s = 0; s < kSensors; ++s)
        for (float v : {0.1f * s, 0.2f, 0.3f, 1.0f, 0.0f, 0.0f, 0.0f})
            m.PushFloat(v);
    return m;
}

void BM_ParseSensorsMessage(benchmark::State& state)
{
    const std::vector<uint8_t> wire = SensorsMessage().Encode();
    for (auto _ : state)
    {
        osc::PacketReader r(wire.data(), wire.size());
        double sum = 0;
        osc::ArgReader a = r.Messages()[0].Arguments();
        double v;
        // PopNumber returns false after the last of the 16 x 7 = 112 floats. The sum is kept so
        // that the reads can't be optimized away.
        while (a.PopNumber(&v))
            sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(BM_ParseSensorsMessage);

// Eight copies in one bundle; only the message count is used, and no argument is popped.
void BM_ParseBundle(benchmark::State& state)
{
    osc::PacketWriter w;
    w.StartBundle();
    for (int i = 0; i < 8; ++i)
        w.AddMessage(SensorsMessage());
    w.EndBundle();
    for (auto _ : state)
    {
        osc::PacketReader r(w.Data(), w.Size());
        benchmark::DoNotOptimize(r.Messages().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.Size()));
}
BENCHMARK(BM_ParseBundle);

void BM_WriteSensorsMessage(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<uint8_t> wire = SensorsMessage().Encode();
        benchmark::DoNotOptimize(wire.data());
    }
}
BENCHMARK(BM_WriteSensorsMessage);
} // namespace

BENCHMARK_MAIN();
