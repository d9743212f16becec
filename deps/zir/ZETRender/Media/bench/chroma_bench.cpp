// The texture reader's rounded chroma pass over a packed RGBA picture, as
// 4:2:0 (rows 2) and 4:2:2 (rows 1), and the 4:2:0 pass through each row
// kernel this processor runs. Built, not run by ctest.
//
//   build/deps/zir/ZETRender/Media/chroma_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Media/private/chroma_rows.h"

namespace {

// Tightly packed RGBA input with both chroma planes. The stride rounds half the width up to a
// multiple of 32 (width 100: 50 becomes 64) and the row count rounds up too (5 rows at 2 per
// sample give 3). The fixed seed gives every run the same bytes.
struct Picture {
  int width, height, rows, chromaStride;
  std::vector<uint8_t> rgba, u, v;

  Picture(int w, int h, int r) : width(w), height(h), rows(r), chromaStride(((w + 1) / 2 + 31) & ~31) {
    rgba.resize(size_t(w) * h * 4);
    std::mt19937 random(5);
    for (auto& byte : rgba) byte = uint8_t(random());
    const size_t chromaRows = size_t(h + r - 1) / r;
    u.resize(chromaRows * chromaStride);
    v.resize(chromaRows * chromaStride);
  }
};

// Call after the timing loop. One iteration is one picture, and the bytes count the RGBA input
// alone: 7,372,800 for 1920 x 960.
void SetCounters(benchmark::State& state, const Picture& p) {
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.rgba.size()));
}

// range(0) x range(1): the picture; range(2): rows per chroma sample.
void BM_ChromaPass(benchmark::State& state) {
  Picture p(int(state.range(0)), int(state.range(1)), int(state.range(2)));
  for (auto _ : state) {
    zetrender::chroma::WriteVideoRangeChroma(p.rgba.data(), 4 * p.width, p.width, p.height, p.rows, p.u.data(),
                                             p.chromaStride, p.v.data(), p.chromaStride);
    // Makes the compiler treat the chroma planes as read, so the writes are not removed.
    benchmark::ClobberMemory();
  }
  SetCounters(state, p);
}

// range(2): the kernel's index in ChromaRowKernels (0 scalar).
void BM_ChromaRowKernel(benchmark::State& state) {
  Picture p(int(state.range(0)), int(state.range(1)), 2);
  int count = 0;
  const zetrender::chroma::ChromaRowKernel* kernels = zetrender::chroma::ChromaRowKernels(&count);
  // The registered indices are fixed at 0 to 2, while the number of kernels depends on the
  // processor.
  if (state.range(2) >= count) {
    state.SkipWithError("kernel not available here");
    return;
  }
  const zetrender::chroma::ChromaRowKernel& kernel = kernels[state.range(2)];
  for (auto _ : state) {
    // Each call takes two picture rows, so the height must be even: at 960 the last of 480 calls
    // reads rows 958 and 959.
    for (int cy = 0; 2 * cy < p.height; cy++) {
      const uint8_t* top = p.rgba.data() + size_t(2 * cy) * 4 * p.width;
      kernel.row(top, top + 4 * p.width, p.width, p.u.data() + size_t(cy) * p.chromaStride,
                 p.v.data() + size_t(cy) * p.chromaStride);
    }
    benchmark::ClobberMemory();
  }
  SetCounters(state, p);
  state.SetLabel(kernel.name);
}

}  // namespace

// Each ArgsProduct adds its own combinations: three kernels at two sizes, six runs.
BENCHMARK(BM_ChromaRowKernel)
    ->ArgsProduct({{1920}, {960}, {0, 1, 2}})
    ->ArgsProduct({{3840}, {1920}, {0, 1, 2}})
    ->ArgNames({"w", "h", "kernel"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ChromaPass)
    ->ArgsProduct({{1920}, {960}, {2, 1}})
    ->ArgsProduct({{3840}, {1920}, {2, 1}})
    ->ArgNames({"w", "h", "rows"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
