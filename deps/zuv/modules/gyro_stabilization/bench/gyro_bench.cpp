// Throughput of the stabilizer front on a 10-minute 1 kHz stream.
//   process kind 10: target under 0.6 s; kind 6 bidirectional: under 6 s;
//   18,000 ordered queries (10 min at 30 fps): under 10 ms.
#include "gyro_stabilization/gyro_stabilizer.h"

#include "../test/synthetic_gyro.h"

#include <benchmark/benchmark.h>

#include <cmath>

using Eigen::Quaterniond;
using Eigen::Vector3d;
using kor::Stabilizer::GyroSample;
using kor::Stabilizer::GyroStabilizer;

namespace {
const std::vector<GyroSample>& tenMinutes()
{
    static const std::vector<GyroSample> samples = [] {
        kor::test::ConstantRatePath path;
        path.w = Vector3d(0.2, -0.4, 0.5);
        return path.samples(1000, 600001);
    }();
    return samples;
}

void processStream(benchmark::State& state, int kind, bool bidirectional)
{
    const std::vector<GyroSample>& samples = tenMinutes();
    for (auto _ : state) {
        GyroStabilizer front(-1, kind, 1);
        benchmark::DoNotOptimize(front.process(samples, bidirectional, false));
    }
    state.counters["samples"] = static_cast<double>(samples.size());
}

void BM_ProcessBruteIntegrate(benchmark::State& state) { processStream(state, 10, false); }
void BM_ProcessAdaptiveKalmanBidirectional(benchmark::State& state) { processStream(state, 6, true); }

void BM_OrderedQueries(benchmark::State& state)
{
    GyroStabilizer front(-1, 10, 1);
    front.process(tenMinutes(), false, false);
    const double t0 = front.getStartTime();
    for (auto _ : state) {
        Quaterniond q;
        for (int i = 0; i < 18000; ++i) benchmark::DoNotOptimize(front.getQuaternion(q, t0 + i / 30.0));
    }
}
}  // namespace

BENCHMARK(BM_ProcessBruteIntegrate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ProcessAdaptiveKalmanBidirectional)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OrderedQueries)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
