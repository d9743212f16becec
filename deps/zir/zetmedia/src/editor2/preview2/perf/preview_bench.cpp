// Decode-ahead speed of one 3840 x 1920 H.264 clip: frames per second
// through FileClipFrameReader (Connect, NextSample to the end) beside plain
// libavformat + libavcodec decoding of the same file, with N decoder
// threads (8 and the core count).
//
//   preview_bench [--benchmark_...]     clip: $PREVIEW_BENCH_CLIP, else made
//                                       once in $TMPDIR (150 frames)

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "editor2/preview2/clip.h"
#include "editor2/preview2/decoder_pool.h"
#include "editor2/preview2/file_clip_frame_reader.h"
#include "editor2/preview2/file_source.h"
#include "generator/generator.h"
#include "llog/llog.h"

namespace {

// Used both to generate the clip and to work out its length in ClipMs, so the two stay in step.
constexpr int kFrames = 150;

// The path is settled once, on the first call, and kept for the process. An existing file is taken
// as it is, without looking at its contents, so after changing the generator options the old file
// must be deleted for the change to show.
const std::string& ClipPath() {
  static const std::string path = [] {
    if (const char* given = std::getenv("PREVIEW_BENCH_CLIP")) return std::string(given);
    const char* tmp = std::getenv("TMPDIR");
    const std::string out = std::string(tmp ? tmp : "/tmp") + "/preview_bench_3840x1920.korv";
    if (FILE* f = std::fopen(out.c_str(), "rb")) {
      std::fclose(f);
      return out;
    }
    korv::GeneratorOptions options;
    options.out = out;
    options.height = 1920;
    options.frames = kFrames;
    options.truth = false;
    korv::GenerateResult result;
    if (!korv::Generate(options, &result)) {
      std::fprintf(stderr, "cannot make the clip: %s\n", result.error.c_str());
      std::exit(1);
    }
    return out;
  }();
  return path;
}

// 150 frames at 30 fps make 5000 ms. The length comes from the constant and not from the file, so
// a clip given through the environment should match it for both benchmarks to cover the same
// frames.
double ClipMs() { return kFrames * 1000.0 / 30; }

void ThroughFrameReader(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const std::string& path = ClipPath();
  int64_t frames = 0;
  for (auto _ : state) {
    // Clip, source, pool and reader are built anew in each iteration, so opening the file and the
    // decoder is timed, as it is in PlainFFmpeg.
    auto clip = std::make_shared<kor::FileClip>(path, 0, ClipMs(), ClipMs(), kor::VIDEO, std::vector<kor::TimeScale>{});
    clip->Build("vtrack_0", 0, 0, 0, 0);
    kor::FileSource source(path, 0, 0, false, true, {});
    auto pool = std::make_shared<kor::DecoderPool>();
    // The reader is given plain pointers to the source and the pool. Both are declared before it
    // and so destroyed after it; keep that order.
    kor::FileClipFrameReader reader(clip, &source, pool.get(),
                                    {{static_cast<int>(kor::OutputSettingKey::kDecodeThreads), kor::any(threads)}});
    reader.Connect();
    for (;;) {
      std::shared_ptr<kor::MediaSample> sample;
      if (reader.NextSample(sample) || !sample) break;
      // Samples with a positive repeatOffsetMs are not counted.
      if (sample->GetMeta()->repeatOffsetMs <= 0) ++frames;
    }
    reader.Disconnect();
  }
  // The frames of all iterations are summed and divided by the elapsed time: 450 frames in 4.5 s
  // show as 100 fps.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void PlainFFmpeg(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const std::string& path = ClipPath();
  int64_t frames = 0;
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
      state.SkipWithError("open");
      return;
    }
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
    // Must be set before avcodec_open2, which starts the decoder's threads.
    context->thread_count = threads;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // One packet may give no frame or several, so frames are taken until the decoder wants more
    // input. That also leaves it ready to accept the next packet.
    auto drain = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        ++frames;
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream) {
        avcodec_send_packet(context, packet);
        drain();
      }
      av_packet_unref(packet);
    }
    // A null packet starts draining; without it the last frames, held back for reordering and by
    // the decoder threads, would not be counted.
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void Threads(benchmark::internal::Benchmark* b) {
  b->Arg(8);
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when the count is unknown. A 12-core machine runs with 8 and
  // 12 threads, an 8-core one with 8 only.
  if (cores > 0 && cores != 8) b->Arg(cores);
}

}  // namespace

// Decoding happens on other threads, so wall time is measured; the CPU time of the calling thread
// would make the rate look far too high.
BENCHMARK(ThroughFrameReader)->Apply(Threads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(PlainFFmpeg)->Apply(Threads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  LogSettings::Get().Set(0, "ERROR");
  benchmark::Initialize(&argc, argv);
  // Makes the clip before the first benchmark, so that generating it is never part of a measured
  // run.
  ClipPath();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
