// Timings of the sequence stabilizer: loading a 10-minute 500 Hz gyro
// record from memory and from a file in 8192-sample batches, and one
// frame's 1920 row quaternions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Stabilization/SequenceStabilizer.h"
#include "llog/llog.h"

namespace {

using namespace zetrender;

// 10 minutes of 60 s at 500 samples a second is 300000 samples.
constexpr int kSamples = 10 * 60 * 500;

// A camera turning slowly about a tilted axis with a little shake.
const std::vector<RawGyroItem>& Record() {
  // Built on the first call and shared afterwards, so generating the samples is not repeated for
  // later stabilizers.
  static const std::vector<RawGyroItem> items = [] {
    std::vector<RawGyroItem> v(kSamples);
    for (int i = 0; i < kSamples; ++i) {
      const double t = i / 500.0;
      // Stamps are in milliseconds and 2 ms apart, which is the 500 Hz step, and start at the 1000
      // that Make passes as the first frame's time.
      v[i] = RawGyroItem{1000 + 2 * i,
                         {0.2 + 0.05 * std::sin(9 * t), 0.1 * std::cos(7 * t), 0.05},
                         {0.3 * std::sin(t), 0.2, -9.8}};
    }
    return v;
  }();
  return items;
}

const std::string& RecordFile() {
  // The file is written once, on the first call; the stream is closed when the lambda returns, so
  // a reader opening the path finds complete data.
  static const std::string path = [] {
    std::string p = "/tmp/stab_bench_gyro.bin";
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(Record().data()), Record().size() * sizeof(RawGyroItem));
    return p;
  }();
  return path;
}

std::shared_ptr<SequenceStabilizer> Make(bool stream) {
  std::shared_ptr<RawGyroDataBuffer> buffer;
  if (stream) {
    // The two numbers are byte offsets of the range's start and end, not sample counts.
    buffer = std::make_shared<MemCachedFileBuffer<RawGyroItem>>(RecordFile(), 0, Record().size() * sizeof(RawGyroItem));
  } else {
    buffer = std::make_shared<MemoryBuffer<RawGyroItem>>(Record());
  }
  auto gyro = std::make_shared<FixedGyroRawData>(kor::Stabilizer::KOR_KESTRA7, 1000, buffer);
  auto stab = std::make_shared<SequenceStabilizer>(gyro, kFullDirectional, kor::Stabilizer::KOR_AKF_FILTER);
  if (stream) {
    stab->SetBatchConsumeCount(8192);
    stab->SetBidirectionOptimize(false);
  }
  return stab;
}

void BM_LoadMemory(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // A pass over the gyro record releases its buffer, so a stabilizer cannot be loaded twice; a
    // new one is made with the clock stopped.
    auto stab = Make(false);
    state.ResumeTiming();
    benchmark::DoNotOptimize(stab->LoadData());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_LoadMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LoadStream(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto stab = Make(true);
    state.ResumeTiming();
    benchmark::DoNotOptimize(stab->LoadData());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_LoadStream)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RowQuaternions(benchmark::State& state) {
  // Static, so the load happens once even when the library calls this function again to settle on
  // an iteration count.
  static auto stab = [] {
    auto s = Make(false);
    s->LoadData();
    return s;
  }();
  std::vector<double> rows(1920);
  double frame = 0;
  for (auto _ : state) {
    // Spreads 1920 rows over 30 ms from the frame's start, 0.015625 ms apart.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = frame + i * (30.0 / 1920);
    benchmark::DoNotOptimize(stab->GetMultipleStabilizerQuaternions(rows));
    // Moves on 33.3 ms and wraps at 500000, below the record's length of 600000 ms.
    frame = std::fmod(frame + 33.3, 500000.0);
  }
}
BENCHMARK(BM_RowQuaternions)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  LogSettings::Get().Set(0, "ERROR");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::remove(RecordFile().c_str());
  return 0;
}
