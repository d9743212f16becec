// Timings of the assets: a camera video's trailer alone, the whole video
// (trailer and demux) and a photo, each parsed and summarised, and ten
// seconds of gyro samples copied out of an hour-long record.
//
//   zetrender_asset_bench <generated video> <generated photo>   (korv_generate makes both)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Source/ExtraInfoAsset.h"
#include "Source/ImageAsset.h"
#include "Source/VideoAsset.h"
#include "Stabilization/RawData.h"
#include "extra_info.pb.h"
#include "extra_info/types.h"
#include "generator/trailer_encoder.h"

namespace {

// The benchmark functions receive only a State, so main passes the paths through these globals and
// must set them before the benchmarks run.
std::string g_video;
std::string g_photo;
std::string g_hour;

// A file whose trailer holds one hour of 500 Hz gyro samples.
std::string WriteHourOfGyro() {
  // The process id keeps simultaneous runs from overwriting each other's file.
  const std::string path = "/tmp/zetrender_bench_hour_" + std::to_string(::getpid()) + ".korv";
  korvani::messages::ExtraMetadata m;
  m.set_camera_type("Korvani KESTRA");
  m.set_first_frame_timestamp(1000);
  std::string message;
  m.SerializeToString(&message);
  std::vector<uint8_t> gyro;
  const int64_t samples = 3600LL * 500;
  // A sample takes 56 bytes, an 8-byte timestamp and six 8-byte doubles, so 1,800,000 samples need
  // 100,800,000 bytes. Reserving them up front avoids repeated copying as the buffer grows.
  gyro.reserve(static_cast<size_t>(samples) * 56);
  for (int64_t i = 0; i < samples; ++i) {
    // Timestamps start at the first frame's 1000 and step by 2, which at 500 Hz makes them
    // milliseconds; the last one is 3600998.
    korv::AppendLE64(&gyro, static_cast<uint64_t>(1000 + 2 * i));
    for (double v : {0.01, 0.0, 0.0, 0.0, 0.0, -1.0}) korv::AppendDouble(&gyro, v);
  }
  const std::vector<uint8_t> trailer = korv::EncodeV3Trailer(
      {{extra_info::EXTRA_TYPE_METADATA, 1, std::vector<uint8_t>(message.begin(), message.end())},
       {extra_info::EXTRA_TYPE_GYRO, 1, gyro}});
  std::ofstream out(path, std::ios::binary);
  // Zero bytes take the place of the media, since the trailer goes at the end of the file.
  const std::vector<char> media(4096, 0);
  out.write(media.data(), media.size());
  out.write(reinterpret_cast<const char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
  return path;
}

// The asset is built inside the loop, so each iteration includes opening and parsing and does not
// reuse an earlier result.
void ParseAndAssetInfo(benchmark::State& state) {
  for (auto _ : state) {
    zetrender::ExtraInfoAsset asset(g_video);
    zetrender::AssetInfo info;
    const bool ok = asset.Parse(zetrender::kAssetTrailer) && asset.GetAssetInfo(info);
    // SkipWithError does not leave the loop body: the rest of this iteration still runs, and no
    // further ones follow.
    if (!ok) state.SkipWithError("the video has no trailer");
    benchmark::DoNotOptimize(info);
  }
}
BENCHMARK(ParseAndAssetInfo)->Unit(benchmark::kMillisecond);

// The flags decide what is timed: the video benchmark adds kAssetMedia to include the demux, while
// the photo benchmark passes 0x11d alone.
template <typename AssetType>
void Summary(benchmark::State& state, const std::string& path, uint32_t flags) {
  for (auto _ : state) {
    AssetType asset(path);
    zetrender::AssetInfo info;
    if (!asset.Parse(flags) || !asset.GetAssetInfo(info)) state.SkipWithError("the file does not parse");
    benchmark::DoNotOptimize(info);
  }
}

void VideoParseAndAssetInfo(benchmark::State& state) {
  Summary<zetrender::VideoAsset>(state, g_video, 0x11d | zetrender::kAssetMedia);
}
BENCHMARK(VideoParseAndAssetInfo)->Unit(benchmark::kMillisecond);

void PhotoParseAndAssetInfo(benchmark::State& state) { Summary<zetrender::ImageAsset>(state, g_photo, 0x11d); }
BENCHMARK(PhotoParseAndAssetInfo)->Unit(benchmark::kMillisecond);

void TenSecondsOfAnHour(benchmark::State& state) {
  zetrender::ExtraInfoAsset asset(g_hour);
  // Parsing the hour-long record happens before the loop, so only the range copy is timed.
  asset.Parse(zetrender::kAssetTrailer);
  for (auto _ : state) {
    auto gyro = std::dynamic_pointer_cast<zetrender::FixedGyroRawData>(
        asset.CopyGyroRawDataInTimestampRange({1800.0, 10.0}));
    // Ten seconds at 500 Hz are 5000 samples. The null test must come first because the cast
    // yields null for another data type.
    if (!gyro || gyro->GetRawGyroDataBuffer()->Size() != 5000) state.SkipWithError("wrong selection");
  }
}
BENCHMARK(TenSecondsOfAnHour)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Runs before the argument count is checked because it removes the benchmark library's own flags
  // from argv, leaving the two paths.
  benchmark::Initialize(&argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: zetrender_asset_bench <generated video> <generated photo> [benchmark flags]\n");
    return 2;
  }
  g_video = argv[1];
  g_photo = argv[2];
  // Written after the arguments are accepted, so a usage error leaves no large temporary file
  // behind.
  g_hour = WriteHourOfGyro();
  benchmark::RunSpecifiedBenchmarks();
  std::remove(g_hour.c_str());
  return 0;
}
