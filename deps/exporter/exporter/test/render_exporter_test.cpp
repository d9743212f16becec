#include "exporter/render_exporter.h"

#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <opencv2/core.hpp>

#include "exporter/exporter_clip.h"
#include "generator/scene.h"
#include "kor_test/shell.h"
#include "test/support/cpu_frame_render.h"
#include "test/support/tone_meter.h"

namespace {

namespace fs = std::filesystem;
using kor::Exporter;
using kor::ExporterClip;
using kor::ExporterFileClip;
using kor::ExporterImageClip;
using kor::RenderExporter;
using kor::SpeedSegment;
using kor_test::Shell;
using Clips = std::vector<std::shared_ptr<ExporterClip>>;
using Music = std::vector<std::shared_ptr<ExporterFileClip>>;

constexpr int kWidth = 1280;
constexpr int kHeight = 640;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

fs::path Folder(const std::string& name) {
  const fs::path dir = fs::path(testing::TempDir()) / ("render_exporter_" + std::to_string(getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::is_directory(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::shared_ptr<kor::ExporterInfo> Info(const fs::path& dir, int fps = 30) {
  auto info = std::make_shared<kor::ExporterInfo>();
  info->destFile = (dir / "out.mp4").string();
  info->cacheDir = (dir / "cache").string();
  info->width = kWidth;
  info->height = kHeight;
  info->bitrate = 8000000;
  info->fps = fps;
  info->softwareEncoder = true;
  return info;
}

std::shared_ptr<ExporterFileClip> FileClip(const std::string& path, int64_t start, int64_t end,
                                           std::vector<SpeedSegment> segments = {}) {
  return std::make_shared<ExporterFileClip>(path, start, end, std::move(segments));
}

// The application's side of one export.
struct App {
  std::shared_ptr<kor_export_test::CpuFrameRender> render =
      std::make_shared<kor_export_test::CpuFrameRender>(kWidth, kHeight);
  std::shared_ptr<kor_export_test::CpuFrameMapper> mapper = std::make_shared<kor_export_test::CpuFrameMapper>();
  bool configure = true;
  std::function<void(kor::FrameRenderInfo&)> renderInfo;
  std::function<void(double)> onProgress;
  std::atomic<int> clipEnds{0};
  std::vector<kor::TransformRenderInfo> transforms;
};

struct Outcome {
  Exporter::State state = Exporter::kStateError;
  int code = -1;
  std::shared_ptr<kor::Error> error;
  int stateCalls = 0;
  bool ended = false;
  double progress = 0.0;
};

std::string Describe(const Outcome& o) {
  std::ostringstream s;
  s << "state " << o.state << " code " << o.code;
  if (o.error) s << " error " << o.error->code << " " << (o.error->domain ? o.error->domain : "") << " " << o.error->desc;
  return s.str();
}

// Runs one export to its end state (awaited with a time-out) and releases
// the exporter. `afterStart` runs on this thread once started.
Outcome Export(const std::shared_ptr<RenderExporter>& exporter, App& app,
               const std::function<void()>& afterStart = nullptr) {
  auto stateCalls = std::make_shared<std::atomic<int>>(0);
  auto ended = std::make_shared<std::promise<Outcome>>();
  exporter->SetFrameMapper(app.mapper);
  exporter->SetPixelFormatCallback([](AVPixelFormat& f) { f = AV_PIX_FMT_NV12; });
  exporter->SetFrameRenderInfoCallback([&app](const kor::ClipInfo&, std::shared_ptr<kor::FrameRenderInfo>& info,
                                              const kor::TransformRenderInfo& transform) {
    app.transforms.push_back(transform);
    info->frameRender = app.render;
    if (app.renderInfo) app.renderInfo(*info);
    return app.configure;
  });
  exporter->SetClipIndexCallback([&app](int) {
    ++app.clipEnds;
    return true;
  });
  if (app.onProgress) exporter->SetProgressCallback(app.onProgress);
  exporter->SetStateCallback([stateCalls, ended](Exporter::State s, int code, const std::shared_ptr<kor::Error>& e) {
    if (++*stateCalls == 1) {
      Outcome o;
      o.state = s;
      o.code = code;
      o.error = e;
      ended->set_value(o);
    }
  });
  exporter->Start();
  if (afterStart) afterStart();
  auto future = ended->get_future();
  Outcome outcome;
  if (future.wait_for(std::chrono::seconds(400)) == std::future_status::ready) {
    outcome = future.get();
    outcome.ended = true;
  }
  outcome.progress = exporter->GetProgress();
  exporter->Release();
  outcome.stateCalls = stateCalls->load();
  return outcome;
}

Outcome ExportClips(const fs::path& dir, const Clips& clips, App& app, std::shared_ptr<kor::ExporterInfo> info = nullptr,
                    const Music& music = {}, double bgmVolume = 0.0) {
  if (!info) info = Info(dir);
  return Export(std::make_shared<RenderExporter>(clips, music, bgmVolume, info), app);
}

std::string Probe(const std::string& args, const std::string& path) {
  return Shell("ffprobe -v error " + args + " '" + path + "' 2>&1");
}

// The frame codes of every frame the ffmpeg program decodes.
std::vector<int> DecodedCodes(const std::string& path, int width = kWidth, int height = kHeight) {
  const int w = width / 4, h = height / 4;
  const std::string raw = path + ".gray";
  int status = -1;
  Shell("ffmpeg -v error -y -i '" + path + "' -map 0:v -vf scale=" + std::to_string(w) + ":" + std::to_string(h) +
            ":flags=area -f rawvideo -pix_fmt gray '" + raw + "' 2>&1",
        &status);
  std::vector<int> codes;
  if (status != 0) return codes;
  std::ifstream in(raw, std::ios::binary);
  cv::Mat gray(h, w, CV_8UC1);
  while (in.read(reinterpret_cast<char*>(gray.data), static_cast<std::streamsize>(gray.total()))) {
    codes.push_back(korv::ReadFrameCode(gray, korv::FrameCodeCell(h)));
  }
  fs::remove(raw);
  return codes;
}

std::vector<int> Range(int from, int to) {  // [from, to)
  std::vector<int> out;
  for (int i = from; i < to; ++i) out.push_back(i);
  return out;
}

std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One stream's entries as "a,b,c" (side data left out).
std::string StreamEntries(const std::string& path, const std::string& stream, const std::string& entries,
                          bool countFrames = false) {
  std::string line = Probe(std::string(countFrames ? "-count_frames " : "") + "-select_streams " + stream +
                               " -show_entries stream=" + entries + " -of csv=p=0",
                           path);
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && line.back() == ',') line.pop_back();
  return line;
}

double StreamValue(const std::string& path, const std::string& stream, const std::string& entry) {
  return std::atof(Probe("-select_streams " + stream + " -show_entries stream=" + entry + " -of csv=p=0", path).c_str());
}

// Tone level (dB of amplitude) of `hz` in channel `c` over [fromMs, toMs).
double ToneDb(const std::vector<std::vector<float>>& planes, int c, double hz, int fromMs, int toMs) {
  const size_t start = static_cast<size_t>(fromMs) * 48;
  const size_t count = static_cast<size_t>(toMs - fromMs) * 48;
  return kor_export_test::Db(kor_export_test::ToneAmplitude(planes.at(c), start, count, hz));
}

// Nothing of an export stays beside its output: no temporary, no cache file.
void ExpectNoLeftovers(const fs::path& dir, bool withOutput) {
  std::vector<std::string> expected = {"cache"};
  if (withOutput) expected.push_back("out.mp4");
  EXPECT_EQ(Listing(dir), expected);
  EXPECT_TRUE(Listing(dir / "cache" / "cscache").empty());
}

TEST(RenderExporterPlan, LoopedMusicIsExpandedToFillTheExport) {
  const fs::path dir = Folder("loop");
  auto info = Info(dir);
  auto looped = FileClip("a.m4a", 1000, 30000);
  looped->loop = true;
  auto plain = FileClip("b.m4a", 0, 3000);
  auto noEnd = FileClip("c.m4a", 0, 0);
  noEnd->loop = true;
  RenderExporter exporter({FileClip("v.mp4", 0, 95000)}, {plain, noEnd, looped, plain}, 0.0, info);
  ASSERT_EQ(95000, exporter.exportDurationMs());
  const auto& music = exporter.music();
  ASSERT_EQ(8u, music.size());  // plain, the one without out point, the looped clip and 95000 / 30000 + 2 copies
  EXPECT_EQ(plain, music[0]);
  EXPECT_EQ(noEnd, music[1]);
  EXPECT_EQ(looped, music[2]);
  for (size_t i = 3; i < 8; ++i) {
    EXPECT_EQ(0, music[i]->GetStart());
    EXPECT_EQ(30000, music[i]->GetEnd());
  }
  EXPECT_EQ(1000, looped->GetStart());

  auto back = Info(dir);
  back->turnBack = true;
  RenderExporter twice({FileClip("v.mp4", 0, 4000)}, {}, 0.0, back);
  EXPECT_EQ(8000, twice.exportDurationMs());
  EXPECT_EQ(kor::EstimatedExportSize(8000, back->bitrate), twice.GetEstimatedFileSize());
}

TEST(RenderExporterEndToEnd, OneClipIsWrittenFrameByFrameWithItsTones) {
  const std::string source = Env("KOR_RENDER_30");
  ASSERT_FALSE(source.empty());
  const fs::path dir = Folder("one");
  auto info = Info(dir);
  info->spherical = true;
  info->make = std::make_shared<std::string>("Korvani");
  info->model = std::make_shared<std::string>("Rig One");
  info->comment = std::make_shared<std::string>("exported");
  App app;
  std::vector<double> progress;
  std::mutex progressMutex;
  app.onProgress = [&](double p) {
    std::lock_guard<std::mutex> lock(progressMutex);
    progress.push_back(p);
  };
  const Outcome o = ExportClips(dir, {FileClip(source, 0, 2000)}, app, info);
  ASSERT_TRUE(o.ended);
  ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
  EXPECT_EQ(1, o.stateCalls);
  EXPECT_EQ(1, app.clipEnds.load());
  EXPECT_DOUBLE_EQ(1.0, o.progress);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_DOUBLE_EQ(1.0, progress.back());
  ExpectNoLeftovers(dir, true);

  const std::string out = info->destFile;
  EXPECT_EQ("h264,1280,640,30/1,60", StreamEntries(out, "v", "codec_name,width,height,r_frame_rate,nb_read_frames", true));
  EXPECT_EQ("aac,48000,2", StreamEntries(out, "a", "codec_name,sample_rate,channels"));
  const std::string tags = Probe("-show_entries format_tags=make,model,comment -of default=nw=1", out);
  EXPECT_NE(std::string::npos, tags.find("TAG:make=Korvani")) << tags;
  EXPECT_NE(std::string::npos, tags.find("TAG:model=Rig One")) << tags;
  EXPECT_NE(std::string::npos, tags.find("TAG:comment=exported")) << tags;
  EXPECT_NE(std::string::npos, Probe("-show_streams -select_streams v", out).find("Spherical Mapping"));
  const double video = StreamValue(out, "v", "duration");
  EXPECT_NEAR(2.0, video, 1.0 / 30 + 1e-3);
  EXPECT_LE(std::abs(StreamValue(out, "a", "duration") - video), 2 * 1024.0 / 48000 + 1e-3);

  EXPECT_EQ(Range(0, 60), DecodedCodes(out));

  // 440 Hz left and 660 Hz right at the source's own level (no music).
  const auto sourcePlanes = kor_export_test::DecodeWithFfmpeg(source, 2);
  const auto planes = kor_export_test::DecodeWithFfmpeg(out, 2);
  ASSERT_EQ(2u, planes.size());
  for (const auto& [c, hz] : {std::pair<int, double>{0, 440.0}, {1, 660.0}}) {
    EXPECT_NEAR(ToneDb(sourcePlanes, c, hz, 200, 900), ToneDb(planes, c, hz, 200, 900), 0.5) << hz;
  }
  // The audio marks (10 ms gaps at frame 30) stay at their frame.
  const auto gapAt = [](const std::vector<float>& samples, size_t from, size_t to) {
    size_t best = from;
    float bestLevel = 1e9f;
    for (size_t i = from; i + 240 < to && i + 240 < samples.size(); i += 24) {
      float level = 0;
      for (size_t k = i; k < i + 240; ++k) level = std::max(level, std::abs(samples[k]));
      if (level < bestLevel) {
        bestLevel = level;
        best = i;
      }
    }
    return best;
  };
  const size_t sourceGap = gapAt(sourcePlanes[0], 800 * 48, 1200 * 48);
  const size_t gap = gapAt(planes[0], 800 * 48, 1200 * 48);
  EXPECT_LE(std::abs(static_cast<double>(gap) - static_cast<double>(sourceGap)), 1024.0) << sourceGap << " " << gap;
}

}  // namespace
