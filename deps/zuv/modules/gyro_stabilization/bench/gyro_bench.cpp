// Throughput of the stabilizer front on a 10-minute 1 kHz stream.
//   process kind 10: target under 0.6 s; kind 6 bidirectional: under 6 s;
//   18,000 ordered queries (10 min at 30 fps): under 10 ms.
// Whole-file smoothing: the front (kind 10), its orientation every 1/30 s
// into the footage filter (18,000 samples), then the smoothing: the chain
// under 3 s (1/200 of real time), the smoothing alone under 1 s.
#include "gyro_stabilization/footage_filters.h"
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
    // Built once, on the first call, and shared by reference. Each benchmark fetches it before its
    // timed loop, so generating the path is not measured. The 600001 samples at 1 kHz enclose
    // 600000 steps of 1 ms, which is 600 s.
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
        // A new stabilizer per iteration keeps state from the previous pass out of the next; its
        // construction is part of the measured time.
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
    // Processing happens once, outside the timed loop, so only the queries count.
    front.process(tenMinutes(), false, false);
    const double t0 = front.getStartTime();
    for (auto _ : state) {
        Quaterniond q;
        // Times come from the index, so no rounding error builds up; the last query is at 17999 /
        // 30 = 599.97 s after the start.
        for (int i = 0; i < 18000; ++i) benchmark::DoNotOptimize(front.getQuaternion(q, t0 + i / 30.0));
    }
}
std::shared_ptr<kor::FootageFilterBase_FIR> feed(GyroStabilizer& front, int stabType)
{
    auto filter = kor::createFootageFilter(1);
    filter->setStabType(stabType);
    filter->setTimeStep(1.0 / 30);
    const double begin = front.getStartTime(), end = front.getEndTime();
    int fed = 0;
    // Over 600 s, steps of 1/30 s would allow an 18001st sample at the very end, depending on the
    // rounding summed up in t. The cap keeps the workload at 18000.
    for (double t = begin; t <= end && fed < 18000; t += 1.0 / 30, ++fed) {
        Quaterniond q = Quaterniond::Identity();
        front.getQuaternion(q, t);
        filter->addSample(q, t);
    }
    return filter;
}

void wholeFileChain(benchmark::State& state, int stabType)
{
    const std::vector<GyroSample>& samples = tenMinutes();
    for (auto _ : state) {
        GyroStabilizer front(-1, 10, 1);
        // Set to the full sample count before process runs, because feed then reads orientations
        // from the start time through to the end time.
        front.setMaxOrientations(static_cast<int>(samples.size()));
        front.process(samples, false, false);
        auto filter = feed(front, stabType);
        filter->smoothSamples();
        Quaterniond q = Quaterniond::Identity();
        // Starts from identity because the filter leaves q as it was when nothing is smoothed.
        filter->smoothedOrientationAt(q, 300.0);
        benchmark::DoNotOptimize(q);
    }
}

void smoothingAlone(benchmark::State& state, int stabType)
{
    GyroStabilizer front(-1, 10, 1);
    front.setMaxOrientations(static_cast<int>(tenMinutes().size()));
    front.process(tenMinutes(), false, false);
    auto filter = feed(front, stabType);
    // Stabilizing and feeding are done by now, so the loop times smoothing alone, repeated on one
    // filter that was fed once.
    for (auto _ : state) filter->smoothSamples();
}

void BM_WholeFileFreeFootage(benchmark::State& state) { wholeFileChain(state, 4); }
void BM_WholeFileFullDirectional(benchmark::State& state) { wholeFileChain(state, 2); }
void BM_SmoothFreeFootage(benchmark::State& state) { smoothingAlone(state, 4); }
void BM_SmoothFullDirectional(benchmark::State& state) { smoothingAlone(state, 2); }
}  // namespace

// Fixed iteration counts keep the long runs short, as the library would otherwise choose the count
// itself, as it does for the ordered queries.
BENCHMARK(BM_ProcessBruteIntegrate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ProcessAdaptiveKalmanBidirectional)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OrderedQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFileFreeFootage)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WholeFileFullDirectional)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SmoothFreeFootage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SmoothFullDirectional)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
