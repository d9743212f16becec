/*
 * Runs whole exports with a CPU renderer and then judges the written MP4 from outside with ffprobe
 * and ffmpeg. Export connects an App's callbacks to a RenderExporter, waits for the end state and
 * hands back an Outcome with the state, the error and the last progress. The test frames carry a
 * readable number, so DecodedCodes turns a finished file into a list of source frame numbers in
 * which a lost, repeated or misplaced frame shows. Sound is judged by the level of pure tones in
 * chosen time windows. Source clips are named by environment variables, and runs start from an
 * emptied folder so that leftovers can be seen.
 */
#include "exporter/render_exporter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/frame.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "av_toolbox/hardware_presence.h"
#include "exporter/exporter_clip.h"
#include "generator/scene.h"
#include "kor_test/shell.h"
#include "test/support/cpu_frame_render.h"
#include "test/support/export_run.h"
#include "test/support/mp4_boxes.h"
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

// The default App renderer and the Info settings both use this size. A renderer that delivers
// another size makes the export fail, as the "wrong-size frame" case shows.
constexpr int kWidth = 1280;
constexpr int kHeight = 640;

// An unset variable and an empty one look the same to the callers, and a null pointer never
// reaches std::string.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Empties the folder on each call, so a test may ask for the same name twice, as the two rounds of
// the "prepare" test do, and start clean both times. The process id keeps parallel test processes
// apart.
fs::path Folder(const std::string& name) {
  const fs::path dir = fs::path(testing::TempDir()) / ("render_exporter_" + std::to_string(getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::shared_ptr<kor::ExporterInfo> Info(const fs::path& dir, int fps = 30) {
  auto info = std::make_shared<kor::ExporterInfo>();
  info->destFile = (dir / "out.mp4").string();
  // The cache gets a subfolder of its own, so ExpectNoLeftovers can tell cache files from files
  // beside the output.
  info->cacheDir = (dir / "cache").string();
  info->width = kWidth;
  info->height = kHeight;
  info->bitrate = 8000000;
  info->fps = fps;
  // Software encoding by default, so the tests give the same result on machines with and without
  // an encoder in hardware.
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
  // The return value of the render info callback. False refuses the clip and ends the export with
  // error 224.
  bool configure = true;
  // Called after the renderer has been filled in, so a test can switch on denoising, for example,
  // or override what the default set.
  std::function<void(kor::FrameRenderInfo&)> renderInfo;
  std::function<void(double)> onProgress;
  std::function<void(int)> onClipEnd;  // on the render thread
  // Atomic because the clip-end callback counts on a render thread while the test's thread reads.
  std::atomic<int> clipEnds{0};
  std::vector<kor::TransformRenderInfo> transforms;
};

struct Outcome : kor_export_test::ExportEnd {
  // Read from the exporter through a callback during RunToEnd, since the caller of ExportClips has
  // no exporter left to ask.
  double progress = 0.0;
};

std::string Describe(const Outcome& o) {
  std::ostringstream s;
  s << "state " << o.state << " code " << o.code;
  // The domain is a C string that may be null, and streaming a null char pointer is undefined,
  // hence the check.
  if (o.error) s << " error " << o.error->code << " " << (o.error->domain ? o.error->domain : "") << " " << o.error->desc;
  return s.str();
}

// Runs one export to its end state and releases the exporter. `afterStart`
// runs on this thread once started.
Outcome Export(const std::shared_ptr<RenderExporter>& exporter, App& app,
               const std::function<void()>& afterStart = nullptr) {
  // All callbacks are set before the export starts. Several of them capture `app` by reference, so
  // it has to live until the exporter has been released, which happens before this function
  // returns.
  exporter->SetFrameMapper(app.mapper);
  exporter->SetPixelFormatCallback([](AVPixelFormat& f) { f = AV_PIX_FMT_NV12; });
  exporter->SetFrameRenderInfoCallback([&app](const kor::ClipInfo&, std::shared_ptr<kor::FrameRenderInfo>& info,
                                              const kor::TransformRenderInfo& transform) {
    // One entry for each call, in the order of the calls. The transition test reads from it which
    // clip was told about a transition.
    app.transforms.push_back(transform);
    info->frameRender = app.render;
    if (app.renderInfo) app.renderInfo(*info);
    return app.configure;
  });
  exporter->SetClipIndexCallback([&app](int index) {
    ++app.clipEnds;
    if (app.onClipEnd) app.onClipEnd(index);
    return true;
  });
  if (app.onProgress) exporter->SetProgressCallback(app.onProgress);
  Outcome outcome;
  // Assigns only the base part. The lambda has written outcome.progress by then, and this form of
  // assignment leaves that member alone.
  static_cast<kor_export_test::ExportEnd&>(outcome) = kor_export_test::RunToEnd(
      *exporter, afterStart, [&] { outcome.progress = exporter->GetProgress(); });
  return outcome;
}

Outcome ExportClips(const fs::path& dir, const Clips& clips, App& app, std::shared_ptr<kor::ExporterInfo> info = nullptr,
                    const Music& music = {}, double bgmVolume = 0.0) {
  if (!info) info = Info(dir);
  // The exporter exists only as a temporary here, so it is destroyed by the time the outcome is
  // returned. The thread count in the first end-to-end test relies on that. Tests that need the
  // exporter afterwards call Export themselves.
  return Export(std::make_shared<RenderExporter>(clips, music, bgmVolume, info), app);
}

using kor_export_test::Listing;
using kor_export_test::Probe;

std::vector<int> DecodedCodes(const std::string& path, int width = kWidth, int height = kHeight) {
  return kor_export_test::DecodedCodes(path, width, height);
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
  // With -count_frames ffprobe decodes the stream and counts what it gets, which is what fills
  // nb_read_frames. The result is the number of frames that really decode, not a number from a
  // header.
  std::string line = Probe(std::string(countFrames ? "-count_frames " : "") + "-select_streams " + stream +
                               " -show_entries stream=" + entries + " -of csv=p=0",
                           path);
  // Only the first line is kept. A stream that doesn't exist gives no line at all, so the result
  // is empty, and the tests for a missing audio track compare with "".
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && line.back() == ',') line.pop_back();
  return line;
}

double StreamValue(const std::string& path, const std::string& stream, const std::string& entry) {
  // atof yields 0 for text that is no number, so a missing stream reads as 0 seconds and fails the
  // duration checks.
  return std::atof(Probe("-select_streams " + stream + " -show_entries stream=" + entry + " -of csv=p=0", path).c_str());
}

// Tone level (dB of amplitude) of `hz` in channel `c` over [fromMs, toMs).
double ToneDb(const std::vector<std::vector<float>>& planes, int c, double hz, int fromMs, int toMs) {
  // 48 samples per millisecond at 48 kHz: a window of 200 to 900 ms starts at sample 9600 and is
  // 33600 samples long.
  const size_t start = static_cast<size_t>(fromMs) * 48;
  const size_t count = static_cast<size_t>(toMs - fromMs) * 48;
  return kor_export_test::Db(kor_export_test::ToneAmplitude(planes.at(c), start, count, hz));
}

size_t Threads() {
  // Linux keeps one directory per thread of the process here.
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) n += entry.is_directory() ? 1 : 0;
  return n;
}

// Nothing of an export stays beside its output: no temporary, no cache file.
void ExpectNoLeftovers(const fs::path& dir, bool withOutput) {
  // The whole listing is compared, so an unknown extra file fails the check just as a missing one
  // does.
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
  // An out point of 0 means there is no length to repeat. The clip stays in the list once,
  // although loop is set.
  auto noEnd = FileClip("c.m4a", 0, 0);
  noEnd->loop = true;
  // 95000 / 30000 is 3 in whole numbers, plus 2 makes 5 copies. With plain, noEnd and looped
  // itself that gives 8 entries, so the second `plain`, which follows the looped clip, is no
  // longer in the list.
  RenderExporter exporter({FileClip("v.mp4", 0, 95000)}, {plain, noEnd, looped, plain}, 0.0, info);
  ASSERT_EQ(95000, exporter.exportDurationMs());
  const auto& music = exporter.music();
  ASSERT_EQ(8u, music.size());  // plain, the one without out point, the looped clip and 95000 / 30000 + 2 copies
  EXPECT_EQ(plain, music[0]);
  EXPECT_EQ(noEnd, music[1]);
  EXPECT_EQ(looped, music[2]);
  for (size_t i = 3; i < 8; ++i) {
    // The copies play from 0, not from the looped clip's in point of 1000. Only the first round
    // starts late, and the clip that was passed in keeps its own start.
    EXPECT_EQ(0, music[i]->GetStart());
    EXPECT_EQ(30000, music[i]->GetEnd());
  }
  EXPECT_EQ(1000, looped->GetStart());

  auto back = Info(dir);
  // The backwards pass is as long as the forward one: 4000 + 4000 = 8000 ms. The size estimate has
  // to use the doubled length as well.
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
    // Progress is reported from the exporter's side while this thread waits, so the list has its
    // own lock.
    std::lock_guard<std::mutex> lock(progressMutex);
    progress.push_back(p);
  };
  // Marked maybe_unused because the comparison that reads it is compiled out under
  // ThreadSanitizer.
  [[maybe_unused]] const size_t threadsBefore = Threads();
  const Outcome o = ExportClips(dir, {FileClip(source, 0, 2000)}, app, info);
  ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
  EXPECT_EQ(1, o.stateCalls);
  // Released and dropped: none of its threads stays (ThreadSanitizer's
  // runtime starts one of its own on the way).
#if !defined(__SANITIZE_THREAD__)
  EXPECT_LE(Threads(), threadsBefore);
#endif
  EXPECT_EQ(1, app.clipEnds.load());
  EXPECT_DOUBLE_EQ(1.0, o.progress);
  ASSERT_FALSE(progress.empty());
  // Progress must never step back, and the last report must be exactly 1, not just close to it.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_DOUBLE_EQ(1.0, progress.back());
  ExpectNoLeftovers(dir, true);

  const std::string out = info->destFile;
  // 2000 ms at 30 fps are 60 frames, counted by decoding.
  EXPECT_EQ("h264,1280,640,30/1,60", StreamEntries(out, "v", "codec_name,width,height,r_frame_rate,nb_read_frames", true));
  EXPECT_EQ("aac,48000,2", StreamEntries(out, "a", "codec_name,sample_rate,channels"));
  const std::string tags = Probe("-show_entries format_tags=make,model,comment -of default=nw=1", out);
  EXPECT_NE(std::string::npos, tags.find("TAG:make=Korvani")) << tags;
  EXPECT_NE(std::string::npos, tags.find("TAG:model=Rig One")) << tags;
  EXPECT_NE(std::string::npos, tags.find("TAG:comment=exported")) << tags;
  EXPECT_NE(std::string::npos, Probe("-show_streams -select_streams v", out).find("Spherical Mapping"));
  const double video = StreamValue(out, "v", "duration");
  // The tolerance is one frame, about 33 ms. The audio in the next check may differ by two AAC
  // frames of 1024 samples, about 43 ms, since the encoder can only write whole frames.
  EXPECT_NEAR(2.0, video, 1.0 / 30 + 1e-3);
  EXPECT_LE(std::abs(StreamValue(out, "a", "duration") - video), 2 * 1024.0 / 48000 + 1e-3);

  // Source frame 0 to 59, each exactly once and in order. A count alone would miss one dropped
  // frame made up for by one repeated frame.
  EXPECT_EQ(Range(0, 60), DecodedCodes(out));

  // 440 Hz left and 660 Hz right at the source's own level (no music).
  const auto sourcePlanes = kor_export_test::DecodeWithFfmpeg(source, 2);
  const auto planes = kor_export_test::DecodeWithFfmpeg(out, 2);
  ASSERT_EQ(2u, planes.size());
  for (const auto& [c, hz] : {std::pair<int, double>{0, 440.0}, {1, 660.0}}) {
    // Compares with the decoded source in the same time window instead of a fixed level, so the
    // source's loudness doesn't matter. Separate tones on the two channels would also show a left
    // and right swap.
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
  // One AAC frame of 1024 samples, about 21 ms at 48 kHz, is the most the gap may move against the
  // source.
  EXPECT_LE(std::abs(static_cast<double>(gap) - static_cast<double>(sourceGap)), 1024.0) << sourceGap << " " << gap;
}

// ---------------------------------------------------------------- rates and codecs

TEST(RenderExporterEndToEnd, RatesCodecsAndContainers) {
  struct Case {
    const char* name;
    const char* source;
    int fps;
    std::shared_ptr<AVRational> frameRate;
    bool fixed30;
    bool hevc;
    bool fragmented;
    std::string probe;
    std::vector<int> codes;
  };
  std::vector<int> lifted;  // 25 fps lifted to 30: every fifth frame twice
  // Gives 0, 1, 2, 3, 4, 4, 5 and so on: 50 frames plus 10 repeats make the 60 frames that two
  // seconds need at 30 fps.
  for (int i = 0; i < 50; ++i) {
    lifted.push_back(i);
    if (i % 5 == 4) lifted.push_back(i);
  }
  // The exact rate and the whole fps go in side by side: 30000/1001 with 30, and 25/1 with 25.
  // fixed30 then overrides the output rate, so the third row reads 25 fps material and must report
  // 30/1.
  const Case cases[] = {
      {"29.97", "KOR_RENDER_2997", 30, std::make_shared<AVRational>(AVRational{30000, 1001}), false, false, false,
       "h264,1280,640,30000/1001,60", Range(0, 60)},
      {"25", "KOR_RENDER_25", 25, nullptr, false, false, false, "h264,1280,640,25/1,50", Range(0, 50)},
      {"fixed 30 from 25", "KOR_RENDER_25", 25, std::make_shared<AVRational>(AVRational{25, 1}), true, false, false,
       "h264,1280,640,30/1,60", lifted},
      {"hevc fragmented", "KOR_RENDER_30", 30, nullptr, false, true, true, "hevc,1280,640,30/1,60", Range(0, 60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // `c` refers to an element of the array, so the pointer difference is the row's index.
    const fs::path dir = Folder(std::string("rate_") + std::to_string(&c - cases));
    auto info = Info(dir, c.fps);
    info->frameRate = c.frameRate;
    info->fixed30Fps = c.fixed30;
    info->fragmentMode = c.fragmented ? 1 : 0;
    App app;
    // The HEVC row encodes planar YUV, so the renderer has to deliver the format that the input
    // settings callback below asks for. The default NV12 wouldn't match.
    if (c.hevc) app.render = std::make_shared<kor_export_test::CpuFrameRender>(kWidth, kHeight, AV_PIX_FMT_YUV420P);
    auto exporter = std::make_shared<RenderExporter>(Clips{FileClip(Env(c.source), 0, 2000)}, Music{}, 0.0, info);
    if (c.hevc) {
      exporter->SetInputSettingsCallback([](std::map<kor::InputSettingKey, kor::any>& s) {
        s[kor::InputSettingKey::kCodecID] = AV_CODEC_ID_HEVC;
        s[kor::InputSettingKey::kVideoPixelFormat] = AV_PIX_FMT_YUV420P;
      });
    }
    const Outcome o = Export(exporter, app);
    ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
    const std::string out = info->destFile;
    EXPECT_EQ(c.probe, StreamEntries(out, "v", "codec_name,width,height,r_frame_rate,nb_read_frames", true));
    EXPECT_EQ("aac,48000,2", StreamEntries(out, "a", "codec_name,sample_rate,channels"));
    if (c.hevc) {
      // The format also has to reach the frame mapper, not only the encoder.
      EXPECT_EQ(AV_PIX_FMT_YUV420P, app.mapper->outputFormat.load());
    }
    const double video = StreamValue(out, "v", "duration");
    EXPECT_LE(std::abs(StreamValue(out, "a", "duration") - video), 2 * 1024.0 / 48000 + 1e-3);
    EXPECT_EQ(c.codes, DecodedCodes(out));
    if (c.fragmented) {
      // A "moof" box at the top level is the mark of a fragmented MP4. A plain one keeps its
      // sample tables in "moov" alone.
      const auto top = kor_export_test::TopLevelBoxTypes(out);
      EXPECT_NE(top.end(), std::find(top.begin(), top.end(), "moof"));
    }
    ExpectNoLeftovers(dir, true);
  }
}

// ---------------------------------------------------------------- clip order, audio of later clips

// A renderer that logs its set-up and its units, each with its thread.
class PreparingRender : public kor_export_test::CpuFrameRender {
 public:
  using CpuFrameRender::CpuFrameRender;

  void Prepare() override { Note("prepare"); }
  bool UpdateUnit(const std::shared_ptr<kor::MediaUnit>& unit) override {
    // Noted before the base class does its work, so a waiting thread may wake up while the unit is
    // still being taken in.
    Note("unit");
    return CpuFrameRender::UpdateUnit(unit);
  }
  // "what@thread", the threads numbered as they first appear; runs of
  // the same entry count once.
  void Note(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto id = std::this_thread::get_id();
    // The size is read before the insertion, so the first thread to appear gets 0 and the next one
    // 1. The numbers make the log comparable between runs, which raw thread ids would not.
    if (!threads.count(id)) threads.emplace(id, static_cast<int>(threads.size()));
    const std::string entry = what + "@" + std::to_string(threads.at(id));
    // A clip brings many units in a row, and folding equal neighbours shrinks them to one
    // "unit@0". A unit that came before its "prepare" would still show as an entry of its own.
    if (log.empty() || log.back() != entry) log.push_back(entry);
    noted.notify_all();
  }
  // Whether `what` has been noted within `limit`.
  bool WaitFor(const std::string& what, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    return noted.wait_for(lock, limit, [&] {
      // Looks for the prefix up to and including the "@", so any thread number will do and a
      // longer word that starts the same way doesn't match.
      return std::any_of(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(what + "@", 0) == 0; });
    });
  }
  std::string Log() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string text;
    for (const auto& entry : log) text += (text.empty() ? "" : " ") + entry;
    return text;
  }

  std::mutex mutex;
  std::condition_variable noted;
  std::map<std::thread::id, int> threads;
  std::vector<std::string> log;
};

// Each clip's renderer is set up on the thread that renders the clip, after
// the previous clip's end and before its own first unit. The writer opens
// meanwhile: while it is asked for its settings, the first clip's renderer
// has been set up and given its first unit.
TEST(RenderExporterEndToEnd, EachClipsRendererIsSetUpOnItsRenderThreadAheadOfItsUnits) {
  const std::string coded = Env("KOR_RENDER_30");
  ASSERT_FALSE(coded.empty());
  for (const bool queuePerClip : {false, true}) {
    SCOPED_TRACE(queuePerClip ? "a render queue per clip" : "one render queue");
    const fs::path dir = Folder("prepare");
    App app;
    auto render = std::make_shared<PreparingRender>(kWidth, kHeight);
    app.render = render;
    // The clip end goes into the same log as set-up and units, and that makes their order visible.
    app.onClipEnd = [&](int) { render->Note("end"); };
    auto info = Info(dir);
    info->renderQueuePerClip = queuePerClip;
    auto exporter = std::make_shared<RenderExporter>(Clips{FileClip(coded, 0, 500), FileClip(coded, 500, 1000)},
                                                     Music{}, 0.0, info);
    bool preparedBeforeTheWriter = false;
    bool renderingBeforeTheWriter = false;
    exporter->SetWriterSettingsCallback([&](std::map<kor::InputSettingKey, kor::any>&) {
      // Blocks the writer's settings callback until the renderer has got going. If the exporter
      // opened its writer first and rendered only afterwards, nothing would be noted, the wait
      // would run out after 60 seconds and the flag would stay false.
      preparedBeforeTheWriter = render->WaitFor("prepare", std::chrono::seconds(60));
      renderingBeforeTheWriter = render->WaitFor("unit", std::chrono::seconds(60));
    });
    const Outcome o = Export(exporter, app);
    ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
    EXPECT_TRUE(preparedBeforeTheWriter);
    EXPECT_TRUE(renderingBeforeTheWriter);
    // With one queue both clips log thread 0, and with a queue per clip the second one logs thread
    // 1. In both cases the first clip's "end" has to come before the second clip's "prepare".
    EXPECT_EQ(queuePerClip ? "prepare@0 unit@0 end@0 prepare@1 unit@1 end@1" : "prepare@0 unit@0 end@0 prepare@0 unit@0 end@0",
              render->Log());
    EXPECT_EQ(Range(0, 30), DecodedCodes(info->destFile));
  }
}

TEST(RenderExporterEndToEnd, ClipsFollowInOrderAndLaterClipsKeepTheirSound) {
  const std::string coded = Env("KOR_RENDER_30");
  const auto sourcePlanes = kor_export_test::DecodeWithFfmpeg(coded, 2);
  {
    SCOPED_TRACE("silent clip, then a sounding one");
    const fs::path dir = Folder("order");
    App app;
    // 3500 ms: the mix fades out over the last second, after 2500 ms.
    const Outcome o = ExportClips(dir, {FileClip(Env("KOR_RENDER_SILENT"), 0, 1500), FileClip(coded, 0, 2000)}, app);
    ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
    EXPECT_EQ(2, app.clipEnds.load());
    const std::string out = (dir / "out.mp4").string();
    // 1500 ms at 30 fps are 45 frames of the silent clip. The numbering then starts again at 0 for
    // the second clip.
    EXPECT_EQ(Concat(Range(0, 45), Range(0, 60)), DecodedCodes(out));
    const auto planes = kor_export_test::DecodeWithFfmpeg(out, 2);
    ASSERT_EQ(2u, planes.size());
    EXPECT_LT(ToneDb(planes, 0, 440.0, 200, 1300), -40.0);
    // The second clip starts at 1500 ms, so its own 200 to 800 ms are found at 1700 to 2300 ms in
    // the output. Without that silence being kept in the mix its sound would come too early.
    EXPECT_NEAR(ToneDb(sourcePlanes, 0, 440.0, 200, 800), ToneDb(planes, 0, 440.0, 1700, 2300), 0.5);
    EXPECT_NEAR(ToneDb(sourcePlanes, 1, 660.0, 200, 800), ToneDb(planes, 1, 660.0, 1700, 2300), 0.5);
    ExpectNoLeftovers(dir, true);
  }
  {
    SCOPED_TRACE("muted first clip, ranges of one file");
    const fs::path dir = Folder("muted");
    App app;
    auto first = FileClip(coded, 0, 1000);
    // Muting the first clip must not cost the second one its sound. The ranges adjoin, so output
    // and source times are equal and the later window compares directly.
    first->mute = true;
    const Outcome o = ExportClips(dir, {first, FileClip(coded, 1000, 2000)}, app);
    ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
    const std::string out = (dir / "out.mp4").string();
    EXPECT_EQ("aac,48000,2", StreamEntries(out, "a", "codec_name,sample_rate,channels"));
    EXPECT_EQ(Range(0, 60), DecodedCodes(out));
    const auto planes = kor_export_test::DecodeWithFfmpeg(out, 2);
    ASSERT_EQ(2u, planes.size());
    EXPECT_LT(ToneDb(planes, 0, 440.0, 100, 900), -40.0);
    EXPECT_NEAR(ToneDb(sourcePlanes, 0, 440.0, 1200, 1800), ToneDb(planes, 0, 440.0, 1200, 1800), 0.5);
  }
  {
    SCOPED_TRACE("nothing sounds: no audio track");
    const fs::path dir = Folder("mute");
    App app;
    const Outcome o = ExportClips(dir, {FileClip(Env("KOR_RENDER_SILENT"), 0, 1000)}, app);
    ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
    // A single silent clip without music gives a file with no audio stream at all, not one with a
    // silent track.
    EXPECT_EQ("", StreamEntries((dir / "out.mp4").string(), "a", "codec_name"));
  }
}

// ---------------------------------------------------------------- music

TEST(RenderExporterEndToEnd, MusicAtItsWeightFadingOut) {
  const std::string coded = Env("KOR_RENDER_30");
  const std::string musicFile = Env("KOR_RENDER_MUSIC");
  const fs::path dir = Folder("music");
  App app;
  const Outcome o = ExportClips(dir, {FileClip(coded, 0, 2000), FileClip(Env("KOR_RENDER_SILENT"), 0, 1500)}, app,
                                nullptr, {FileClip(musicFile, 0, 10000)}, 0.3);
  ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
  const std::string out = (dir / "out.mp4").string();
  const auto planes = kor_export_test::DecodeWithFfmpeg(out, 2);
  const auto music = kor_export_test::DecodeWithFfmpeg(musicFile, 2);
  const auto source = kor_export_test::DecodeWithFfmpeg(coded, 2);
  ASSERT_EQ(2u, planes.size());
  const double musicLevel = ToneDb(music, 0, 1000.0, 200, 900);
  // A factor on the amplitude is an addition in dB: 0.3 lowers the music by about 10.5 dB and 0.7
  // lowers the clip's tone by about 3.1 dB. The two are told apart by pitch, 1000 Hz against 440
  // Hz.
  EXPECT_NEAR(musicLevel + kor_export_test::Db(0.3), ToneDb(planes, 0, 1000.0, 200, 900), 0.5);
  EXPECT_NEAR(ToneDb(source, 0, 440.0, 200, 900) + kor_export_test::Db(0.7), ToneDb(planes, 0, 440.0, 200, 900), 0.5);
  // Music alone under the silent clip, then its fade over the last second.
  EXPECT_NEAR(musicLevel + kor_export_test::Db(0.3), ToneDb(planes, 0, 1000.0, 2100, 2400), 0.5);
  // The export is 3500 ms long and the fade starts at 2500 ms, so a window near the very end must
  // be clearly quieter than one just before the fade.
  EXPECT_LT(ToneDb(planes, 0, 1000.0, 3200, 3450), ToneDb(planes, 0, 1000.0, 2100, 2400) - 6.0);
}

// ---------------------------------------------------------------- speed

TEST(RenderExporterEndToEnd, SpeedSegmentsInsertOrDropFrames) {
  const std::string coded = Env("KOR_RENDER_30");
  {
    SCOPED_TRACE("2.0: interpolated frames in between");
    const fs::path dir = Folder("slow");
    App app;
    const Outcome o = ExportClips(dir, {FileClip(coded, 0, 1000, {SpeedSegment{2.0, 0, 1000, 0}})}, app);
    ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
    const auto codes = DecodedCodes((dir / "out.mp4").string());
    // 30 source frames stretched to 2000 ms come to about 60. The count may vary a little because
    // it depends on how the interpolation ends after the last source frame.
    ASSERT_GE(codes.size(), 58u);
    ASSERT_LE(codes.size(), 61u);
    // Every other frame is a source frame, in order.
    std::vector<int> even;
    // The odd positions hold interpolated pictures whose codes needn't be readable, so only the
    // even ones are compared.
    for (size_t i = 0; i < codes.size(); i += 2) even.push_back(codes[i]);
    EXPECT_EQ(Range(0, 30), even) << ::testing::PrintToString(codes);
  }
  {
    SCOPED_TRACE("0.5: every other frame dropped");
    const fs::path dir = Folder("fast");
    App app;
    // 2000 ms at 0.5 become 1000 ms, room for 30 of the 60 source frames. The even ones stay,
    // starting with frame 0.
    const Outcome o = ExportClips(dir, {FileClip(coded, 0, 2000, {SpeedSegment{0.5, 0, 2000, 0}})}, app);
    ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
    std::vector<int> even;
    for (int i = 0; i < 60; i += 2) even.push_back(i);
    EXPECT_EQ(even, DecodedCodes((dir / "out.mp4").string()));
  }
}

// ---------------------------------------------------------------- transitions and the backwards pass

// The frames of a transition are blended; the codes around them are the clips'.
TEST(RenderExporterEndToEnd, TransitionBlendsTheTailIntoTheHead) {
  const std::string coded = Env("KOR_RENDER_30");
  {
    SCOPED_TRACE("both clips reach into their sources");
    const fs::path dir = Folder("transition");
    App app;
    // The clip ends at 1400 ms and the transition reaches 500 ms to either side, so it covers 900
    // to 1900 ms. The source runs on past 1400 ms, so most of the frames it needs can be read
    // rather than repeated.
    auto first = FileClip(coded, 0, 1400);
    first->SetTransitionDuration(1000);
    const Outcome o = ExportClips(dir, {first, FileClip(coded, 600, 2000)}, app);
    ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
    ExpectNoLeftovers(dir, true);
    ASSERT_EQ(2u, app.transforms.size());
    EXPECT_FALSE(app.transforms[0].hasTransform);
    EXPECT_TRUE(app.transforms[1].hasTransform);
    // The second clip's render info describes the transition: it names the clip before it, index
    // 0, and its start, 1400 - 500 = 900 ms.
    EXPECT_EQ(0, app.transforms[1].previousClipIndex);
    EXPECT_EQ(900, app.transforms[1].transformStartTime);
    // The first clip's frames from 900 ms to its extended end at 1900 ms:
    // 30 cached (900..1867 ms) and one repeat of the last.
    EXPECT_EQ(31, app.render->cuts.load());
    EXPECT_EQ(1, app.render->cutEnds.load());

    const std::string out = (dir / "out.mp4").string();
    const auto codes = DecodedCodes(out);
    // 0..26 of the first clip, 31 blended frames, then the second clip on
    // from its frame 34 (it is read from 100 ms, half the transition early).
    ASSERT_EQ(27u + 31u + 26u, codes.size());
    EXPECT_EQ(Range(0, 27), std::vector<int>(codes.begin(), codes.begin() + 27));
    // 58 is 27 + 31, the first frame after the blend. The second clip is read from frame 3, the
    // blend uses up frames 3 to 33, and 34 follows.
    EXPECT_EQ(Range(34, 60), std::vector<int>(codes.begin() + 58, codes.end()));
    // No gap in the sound across the transition (the fade of the last second aside).
    const std::string silences = Shell("ffmpeg -v info -i '" + out +
                                       "' -map 0:a -t 1.0 -ss 0.8 -af silencedetect=n=-40dB:d=0.03 -f null - 2>&1 | "
                                       "grep -o 'silence_start: [0-9.]*'");
    EXPECT_EQ("", silences);
  }
  for (const bool withMapper : {false, true}) {
    SCOPED_TRACE(withMapper ? "past the first source's end, hardware mapper" : "past the first source's end");
    const fs::path dir = Folder(withMapper ? "repeat_mapped" : "repeat");
    App app;
    auto first = FileClip(coded, 0, 2000);
    // Here the first clip uses all 2000 ms of its range and the transition asks for 500 ms more,
    // so the missing frames have to come from repeating the last one.
    first->SetTransitionDuration(1000);
    auto exporter = std::make_shared<RenderExporter>(Clips{first, FileClip(coded, 0, 2000)}, Music{}, 0.0, Info(dir));
    auto hardware = std::make_shared<kor_export_test::CountingHardwareFrameMapper>();
    // Both rounds expect the same frames. The second only checks that repeated pictures are copied
    // through the hardware mapper when one has been set.
    if (withMapper) exporter->SetHardwareFrameMapper(hardware);
    const Outcome o = Export(exporter, app);
    ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
    ExpectNoLeftovers(dir, true);
    // 15 cached frames (1500..1967 ms) and 16 repeats of the last one up to
    // the extended end at 2500 ms.
    EXPECT_EQ(31, app.render->cuts.load());
    EXPECT_EQ(1, app.render->cutEnds.load());
    if (withMapper) {
      // At least one copy for each of the 16 repeats. More are allowed, since other steps may copy
      // as well.
      EXPECT_GE(hardware->copies.load(), 16);
    }
    const auto codes = DecodedCodes((dir / "out.mp4").string());
    // More than 76 frames, so there is at least one unblended frame after the transition. Its last
    // one must be source frame 59, the end of the second clip.
    ASSERT_GT(codes.size(), 45u + 31u);
    EXPECT_EQ(Range(0, 45), std::vector<int>(codes.begin(), codes.begin() + 45));
    EXPECT_EQ(59, codes.back());
  }
}

TEST(RenderExporterEndToEnd, TurnBackPlaysTheForwardPassBackwards) {
  const fs::path dir = Folder("turnback");
  auto info = Info(dir);
  info->turnBack = true;
  App app;
  const Outcome o = ExportClips(dir, {FileClip(Env("KOR_RENDER_30"), 0, 1000)}, app, info);
  ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
  // The renderer is told about the backwards pass once, not once per frame.
  EXPECT_EQ(1, app.render->turnBackAnnouncements.load());
  EXPECT_DOUBLE_EQ(1.0, o.progress);
  ExpectNoLeftovers(dir, true);
  const std::string out = info->destFile;
  std::vector<int> backwards = Range(0, 30);
  std::reverse(backwards.begin(), backwards.end());
  // Frame 29 appears twice in the middle, as the end of the forward pass and the start of the
  // backwards one: 30 + 30 frames, or two seconds.
  EXPECT_EQ(Concat(Range(0, 30), backwards), DecodedCodes(out));
  const double video = StreamValue(out, "v", "duration");
  EXPECT_NEAR(2.0, video, 1.0 / 30 + 1e-3);
  EXPECT_LE(std::abs(StreamValue(out, "a", "duration") - video), 2 * 1024.0 / 48000 + 1e-3);
}

TEST(RenderExporterEndToEnd, StillImageClipAndImageToVideo) {
  const fs::path dir = Folder("still");
  App app;
  // A file clip with an empty list of files but a length of 1000 ms. It still has to fill its time
  // with frames.
  auto noFiles = std::make_shared<ExporterFileClip>(std::vector<std::string>{}, 0, 1000, std::vector<SpeedSegment>{});
  const Outcome o = ExportClips(dir, {std::make_shared<ExporterImageClip>(Env("KOR_RENDER_STILL"), 1000), noFiles}, app);
  ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
  const std::string out = (dir / "out.mp4").string();
  const int frames = std::atoi(StreamEntries(out, "v", "nb_read_frames", true).c_str());
  // Two clips of 1000 ms at 30 fps are about 60 frames, with a small allowance for rounding at the
  // ends of the clips.
  EXPECT_GE(frames, 59);
  EXPECT_LE(frames, 62);
  EXPECT_EQ("", StreamEntries(out, "a", "codec_name"));
}

// ---------------------------------------------------------------- ends

struct EndCase {
  // Shown by SCOPED_TRACE when a row fails. The two functions below may be null, which means
  // nothing to prepare or nothing to do after the start.
  const char* name;
  std::function<void(App&, std::shared_ptr<kor::ExporterInfo>&, Clips&)> setUp;
  // Given the exporter once it has started; may cancel.
  std::function<void(const std::shared_ptr<RenderExporter>&, App&)> afterStart;
};

TEST(RenderExporterEnds, CancelAndReleaseLeaveNothingBehind) {
  const std::string coded = Env("KOR_RENDER_30");
  // Builds the set-up for a cancel that comes from inside the progress callback, so Cancel is
  // called on the thread that reports progress and must not wait for that same thread.
  auto progressCancel = [](double at) {
    return [at](const std::shared_ptr<RenderExporter>& exporter, App& app) {
      // The exporter gets a copy of this callback. A shared pointer in it would make the exporter
      // own itself and never be destroyed.
      std::weak_ptr<RenderExporter> weak = exporter;
      app.onProgress = [weak, at](double p) {
        // Progress can pass the mark several times before the export stops, so Cancel may be
        // called again and again. There must still be only one end state.
        if (p < at) return;
        if (auto e = weak.lock()) e->Cancel();
      };
    };
  };
  const EndCase cases[] = {
      {"before the first frame", nullptr, [](const std::shared_ptr<RenderExporter>& e, App&) { e->Cancel(); }},
      {"twice", nullptr,
       [](const std::shared_ptr<RenderExporter>& e, App&) {
         e->Cancel();
         // The second call finds the export already cancelled and must not produce another state.
         e->Cancel();
       }},
      {"mid-clip from the progress callback", nullptr, nullptr},
      {"in a transition",
       [](App&, std::shared_ptr<kor::ExporterInfo>&, Clips& clips) { clips.front()->SetTransitionDuration(1000); },
       nullptr},
      {"backwards", [](App&, std::shared_ptr<kor::ExporterInfo>& info, Clips&) { info->turnBack = true; }, nullptr},
      {"in enhancement", [](App& app, std::shared_ptr<kor::ExporterInfo>&,
                            Clips&) { app.renderInfo = [](kor::FrameRenderInfo& r) { r.denoise = true; }; },
       nullptr},
      {"release at once", nullptr, [](const std::shared_ptr<RenderExporter>& e, App&) { e->Release(); }},
      {"release mid-export", nullptr,
       [](const std::shared_ptr<RenderExporter>& e, App&) {
         while (e->GetProgress() < 0.25) std::this_thread::sleep_for(std::chrono::milliseconds(5));
         // Releasing a running export has to end it too, and the state reported is "canceled", the
         // same as after Cancel.
         e->Release();
       }},
  };
  // Runs in step with the table above, one value per row, so a new row needs a value here. 0 means
  // that no progress callback is installed and afterStart does the work. In the transition row
  // 0.42 of 4000 ms is 1680 ms, inside the transition from 1500 to 2500 ms.
  const double cancelAt[] = {0, 0, 0.3, 0.42, 0.7, 0.2, 0, 0};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path dir = Folder("cancel_" + std::to_string(i));
    { std::ofstream(dir / "out.mp4") << "earlier"; }
    // Created in advance because the listing expects a "cache" entry, even when a cancel comes so
    // early that the exporter hasn't made the folder.
    fs::create_directories(dir / "cache");
    auto info = Info(dir);
    App app;
    Clips clips{FileClip(coded, 0, 2000), FileClip(coded, 0, 2000)};
    // Comes before the exporter is built, since `info` and `clips` are handed to its constructor.
    if (c.setUp) c.setUp(app, info, clips);
    auto exporter = std::make_shared<RenderExporter>(clips, Music{}, 0.0, info);
    // Has to run before Export, which passes app.onProgress on once, while it connects the
    // callbacks.
    if (cancelAt[i] > 0) progressCancel(cancelAt[i])(exporter, app);
    const Outcome o = Export(exporter, app, c.afterStart ? [&] { c.afterStart(exporter, app); } : std::function<void()>());
    EXPECT_EQ(Exporter::kStateCanceled, o.state) << Describe(o);
    EXPECT_EQ(1, o.stateCalls);
    // A cancelled clip must still reach the clip-end callback, because that is where an
    // application drops what its renderer holds.
    EXPECT_GE(app.clipEnds.load(), 1);
    std::ifstream earlier(dir / "out.mp4");
    std::string text;
    earlier >> text;
    // A file from an earlier export survives a cancelled one. The new output therefore can't be
    // written straight over it, and must take its place only when complete.
    EXPECT_EQ("earlier", text);
    ExpectNoLeftovers(dir, true);
    exporter->Release();  // a second Release does nothing
  }
}

// An unknown clip type: kept apart from the real ones.
std::shared_ptr<ExporterFileClip> OtherTypeClip(const std::string& path) {
  auto clip = FileClip(path, 0, 1000);
  // The segments and times are valid, so the type is the only thing left for the exporter to
  // reject.
  clip->type = 2;
  return clip;
}

// Deletes the cache files when the first transition frame is asked for.
class CacheDeletingRender : public kor_export_test::CpuFrameRender {
 public:
  CacheDeletingRender(fs::path folder) : CpuFrameRender(kWidth, kHeight), folder_(std::move(folder)) {}
  void RenderCutMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition& a,
                            const std::shared_ptr<kor::MediaUnit>& ua, const kor::MediaPosition& b,
                            const std::shared_ptr<kor::MediaUnit>& ub, std::shared_ptr<kor::MediaSample>& sample) override {
    // exchange returns the old value, so only the first call deletes. By then the cached frames of
    // the first clip have been written, and the exporter still needs to read them back for the
    // frames that follow.
    if (!deleted_.exchange(true)) {
      for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
    }
    CpuFrameRender::RenderCutMediaSample(error, a, ua, b, ub, sample);
  }

 private:
  fs::path folder_;
  std::atomic<bool> deleted_{false};
};

TEST(RenderExporterEnds, FailuresEndInOneErrorState) {
  const std::string coded = Env("KOR_RENDER_30");
  const fs::path shared = Folder("failures_shared");
  // Kept in a shared folder because the rows' own folders are checked for leftovers.
  const std::string audioOnly = (shared / "tone.m4a").string();
  int status = -1;
  // A file with a sound track and no video, for the "audio only" row. The exit status is checked
  // so that a missing ffmpeg isn't taken for a fault of the exporter.
  Shell("ffmpeg -v error -y -f lavfi -i sine=frequency=500:duration=2 -ac 2 -c:a aac '" + audioOnly + "' 2>&1", &status);
  ASSERT_EQ(0, status);

  struct Case {
    const char* name;
    // The code that comes with the state: 1 for rows where the encoder can't be opened as asked, 0
    // for everything else. It separates failures that another encoder might avoid from those it
    // could not.
    int stateCode;
    // -9999 stands for any code, used where the number comes from below the exporter and isn't
    // fixed by it.
    int errorCode;
    const char* text;  // in the description, when given
    std::function<void(App&, std::shared_ptr<kor::ExporterInfo>&, Clips&, const fs::path&)> setUp;
  };
  const Case cases[] = {
      {"hardware encoder", 1, -9999, nullptr,
       [](App&, std::shared_ptr<kor::ExporterInfo>& info, Clips&, const fs::path&) { info->softwareEncoder = false; }},
      {"odd width", 1, -9999, nullptr,
       [](App&, std::shared_ptr<kor::ExporterInfo>& info, Clips&, const fs::path&) { info->width = 1279; }},
      {"bad preset", 1, -9999, nullptr,
       [](App&, std::shared_ptr<kor::ExporterInfo>& info, Clips&, const fs::path&) {
         info->encoderPreset = std::make_shared<std::string>("nonsense");
       }},
      {"wrong-size frame", 0, -9999, nullptr,
       [](App& app, std::shared_ptr<kor::ExporterInfo>&, Clips&, const fs::path&) {
         // Half the size in both directions, 640x320 against the 1280x640 of the settings, so it
         // is the frame check that has to stop the export.
         app.render = std::make_shared<kor_export_test::CpuFrameRender>(640, 320);
       }},
      {"missing file", 0, -9999, "No such file",
       [](App&, std::shared_ptr<kor::ExporterInfo>&, Clips& clips, const fs::path& dir) {
         clips = {FileClip((dir / "nothing.mp4").string(), 0, 1000)};
       }},
      {"audio only", 0, 222, nullptr,
       [&](App&, std::shared_ptr<kor::ExporterInfo>&, Clips& clips, const fs::path&) {
         clips = {FileClip(audioOnly, 0, 1000)};
       }},
      {"render info refused", 0, 224, "configuration render failed!",
       [](App& app, std::shared_ptr<kor::ExporterInfo>&, Clips&, const fs::path&) { app.configure = false; }},
      {"unit refused", 0, 225, nullptr,
       [](App& app, std::shared_ptr<kor::ExporterInfo>&, Clips&, const fs::path&) { app.render->acceptUnits = false; }},
      {"clip type 2", 0, 229, "invalid clip type!",
       [&](App&, std::shared_ptr<kor::ExporterInfo>&, Clips& clips, const fs::path&) {
         clips = {OtherTypeClip(coded)};
       }},
      {"speed 0", 0, 229, "time scales invalid",
       [&](App&, std::shared_ptr<kor::ExporterInfo>&, Clips& clips, const fs::path&) {
         // Uses a segment over the whole clip, with a speed that can't be divided by. The export
         // refuses it, although the clip class itself counts such a speed as 1.
         clips = {FileClip(coded, 0, 1000, {SpeedSegment{0.0, 0, 1000, 0}})};
       }},
      {"no clips", 0, 224, nullptr,
       [](App&, std::shared_ptr<kor::ExporterInfo>&, Clips& clips, const fs::path&) { clips.clear(); }},
      {"fps 0", 0, 224, nullptr,
       [](App&, std::shared_ptr<kor::ExporterInfo>& info, Clips&, const fs::path&) { info->fps = 0; }},
      {"rate 0/1", 0, 224, nullptr,
       [](App&, std::shared_ptr<kor::ExporterInfo>& info, Clips&, const fs::path&) {
         info->frameRate = std::make_shared<AVRational>(AVRational{0, 1});
       }},
      {"height 0", 0, 224, nullptr,
       [](App&, std::shared_ptr<kor::ExporterInfo>& info, Clips&, const fs::path&) { info->height = 0; }},
      // The file system, not the encoder: no other encoder would help.
      {"destination folder is a file", 0, -ENOTDIR, "Not a directory: cannot write in ",
       [](App&, std::shared_ptr<kor::ExporterInfo>& info, Clips&, const fs::path& dir) {
         // A plain file in the place of a folder fails with "Not a directory" for any user. Taking
         // away write permission wouldn't work here, since root ignores it.
         std::ofstream(dir / "blocker") << "x";
         info->destFile = (dir / "blocker" / "out.mp4").string();
       }},
      {"cache folder unwritable", 0, 230, nullptr,
       [](App&, std::shared_ptr<kor::ExporterInfo>& info, Clips&, const fs::path& dir) {
         std::ofstream(dir / "blocker") << "x";
         info->cacheDir = (dir / "blocker").string();
         // The backwards pass needs its frames kept on disk, so this makes the export really use
         // the cache folder.
         info->turnBack = true;
       }},
      {"cache file deleted in a transition", 0, 231, "read file to vector error",
       [](App& app, std::shared_ptr<kor::ExporterInfo>&, Clips& clips, const fs::path& dir) {
         // Without a transition no cut frame would be rendered, and the deleting renderer would
         // never act.
         clips.front()->SetTransitionDuration(1000);
         app.render = std::make_shared<CacheDeletingRender>(dir / "cache" / "cscache");
       }},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // Where no hardware encoder can exist the software one serves instead
    // (HardwareEncoderThatCannotExistGivesWayToSoftware).
    if (std::string(c.name) == "hardware encoder" && !kor::NvidiaEncoderPresent()) continue;
    const fs::path dir = Folder("failure_" + std::to_string(i));
    fs::create_directories(dir / "cache");
    auto info = Info(dir);
    App app;
    Clips clips{FileClip(coded, 0, 1000), FileClip(coded, 0, 1000)};
    // Gets the finished defaults and changes what the row is about. `clips` and `info` go in by
    // reference, so a row may replace them entirely.
    c.setUp(app, info, clips, dir);
    const Outcome o = ExportClips(dir, clips, app, info);
    EXPECT_EQ(Exporter::kStateError, o.state);
    EXPECT_EQ(1, o.stateCalls);
    EXPECT_EQ(c.stateCode, o.code) << Describe(o);
    ASSERT_NE(nullptr, o.error);
    if (c.stateCode == 1) {
      EXPECT_FALSE(o.error->desc.empty());  // FFmpeg's own text
    }
    if (c.errorCode != -9999) {
      EXPECT_EQ(c.errorCode, o.error->code) << Describe(o);
    }
    if (c.text) {
      EXPECT_NE(std::string::npos, o.error->desc.find(c.text)) << Describe(o);
    }
    // Unlike a cancel over an earlier file, there was no output before, and a failed export must
    // not leave a partial one.
    EXPECT_FALSE(fs::exists(dir / "out.mp4"));
    EXPECT_TRUE(Listing(dir / "cache" / "cscache").empty());
    // "blocker" is the file that some rows put there themselves. Anything else beside the cache
    // would be left over from the export.
    for (const auto& name : Listing(dir)) EXPECT_TRUE(name == "cache" || name == "blocker") << name;
  }
}

// Run inside a 2 MiB file system (or under a 2 MiB file-size limit).
TEST(RenderExporterEnds, HardwareEncoderThatCannotExistGivesWayToSoftware) {
  if (kor::NvidiaEncoderPresent()) GTEST_SKIP() << "an NVIDIA driver is installed";
  const std::string source = Env("KOR_RENDER_30");
  ASSERT_FALSE(source.empty());
  const fs::path dir = Folder("no_hardware");
  auto info = Info(dir);
  info->softwareEncoder = false;
  App app;
  // Captures what goes to stderr during the export. It has to be collected before the assertions,
  // so that a failing one can't leave the capture open.
  testing::internal::CaptureStderr();
  const Outcome o = ExportClips(dir, {FileClip(source, 0, 500)}, app, info);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
  // The exporter records its change of encoder in the shared settings object, where the
  // application can see it.
  EXPECT_TRUE(info->softwareEncoder);
  // FFmpeg puts the name of the codec and an "@" before its messages, so this text would show that
  // the hardware encoder had been opened after all. The next check makes sure that the change is
  // not logged as an error.
  EXPECT_EQ(std::string::npos, log.find("h264_nvenc @")) << "never opened";
  EXPECT_EQ(std::string::npos, log.find(" E ")) << log;
  EXPECT_EQ("h264\n", Shell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" +
                            info->destFile + "'"));
}

TEST(RenderExporterEnds, FullDiskIsAnError) {
  const std::string inside = Env("KOR_RENDER_FULL_DISK_DIR");
  // The test has two roles. Without the variable it only starts itself again in a small file
  // system, and with it the process is that inner run and does the real work.
  if (inside.empty()) {
    kor_export_test::RunOnFullDisk("RenderExporterEnds.FullDiskIsAnError", Folder("full").string(), 2,
                                   "KOR_RENDER_FULL_DISK_DIR", "KOR_RENDER_FULL_DISK_TMPFS=1 ");
    return;
  }
  const fs::path dir(inside);
  // Lies in the normal test folder, so that in the first part only the output can run out of
  // space.
  const fs::path elsewhere = Folder("full_cache");
  {
    SCOPED_TRACE("output on the full disk");
    auto info = Info(dir);
    info->cacheDir = elsewhere.string();
    // 40 Mbit/s over 12 seconds asks for up to 60 MB, far more than the 2 MiB available, so the
    // writer is bound to hit the limit midway.
    info->bitrate = 40000000;
    App app;
    Clips clips;
    for (int i = 0; i < 6; ++i) clips.push_back(FileClip(Env("KOR_RENDER_30"), 0, 2000));
    const Outcome o = ExportClips(dir, clips, app, info);
    EXPECT_EQ(Exporter::kStateError, o.state);
    ASSERT_NE(nullptr, o.error);
    // A full file system reports ENOSPC and a file-size limit EFBIG. The text is accepted as well,
    // for a path on which the number is replaced but the message survives.
    const bool named = o.error->code == AVERROR(ENOSPC) || o.error->code == AVERROR(EFBIG) ||
                       o.error->desc.find("No space left") != std::string::npos ||
                       o.error->desc.find("too large") != std::string::npos;
    EXPECT_TRUE(named) << Describe(o);
    EXPECT_TRUE(Listing(dir).empty());
  }
  // Needs a file system that is really small. A file-size limit applies to each file on its own,
  // so a large filler wouldn't stop the cache from writing another one.
  if (Env("KOR_RENDER_FULL_DISK_TMPFS") == "1") {
    SCOPED_TRACE("cache on the full disk");
    const fs::path out = Folder("full_out");
    auto info = Info(out);
    info->cacheDir = dir.string();
    // Without the backwards pass this single clip would need no cache. The filler below then
    // writes up to 64 blocks of 64 KiB, 4 MiB in all, and stops at the first failed write.
    info->turnBack = true;
    App app;
    // Fill what is left of the disk.
    { std::ofstream fill(dir / "fill", std::ios::binary); std::string block(65536, 'x'); for (int i = 0; i < 64 && fill; ++i) fill << block; }
    const Outcome o = ExportClips(out, {FileClip(Env("KOR_RENDER_30"), 0, 2000)}, app, info);
    EXPECT_EQ(Exporter::kStateError, o.state);
    ASSERT_NE(nullptr, o.error);
    // The same code as for a cache folder that can't be written: to the caller both mean that the
    // cache is unusable.
    EXPECT_EQ(230, o.error->code) << Describe(o);
    EXPECT_FALSE(fs::exists(out / "out.mp4"));
    fs::remove(dir / "fill");
    EXPECT_TRUE(Listing(dir / "cscache").empty());
  }
}

// ---------------------------------------------------------------- enhancement

// The stand-in renderer with fresh noise on every frame's luma (the same
// noise for the same output time).
class NoisyRender : public kor_export_test::CpuFrameRender {
 public:
  NoisyRender(int width, int height, double sigma) : CpuFrameRender(width, height), sigma_(sigma) {}
  void RenderMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition& position,
                         std::shared_ptr<kor::MediaSample>& sample, int twoFrames, const bool* render) override {
    CpuFrameRender::RenderMediaSample(error, position, sample, twoFrames, render);
    // A sigma of 0 leaves the frame untouched, which gives the reference run the same code path
    // without noise.
    if (error || !sample || !sample->GetFrame() || sigma_ <= 0) return;
    AVFrame* frame = sample->GetFrame().get();
    // A view on the frame's own memory, with its line size as the step. Nothing is copied, so what
    // is written to `luma` lands in the frame.
    cv::Mat luma(frame->height, frame->width, CV_8UC1, frame->data[0], frame->linesize[0]);
    // Signed 16 bit, because half of the noise is negative and 8 bit values couldn't hold it.
    cv::Mat noise(luma.size(), CV_16SC1);
    // Seeded by the output time, so two runs put the same noise on the same frame and differ only
    // in their enhancement. Adding one keeps the seed from being 0 for the first frame.
    cv::RNG rng(static_cast<uint64_t>(position.outputTime) + 1);
    rng.fill(noise, cv::RNG::NORMAL, 0, sigma_);
    cv::Mat noisy;
    // The sum is kept in 16 bit and clipped to 0..255 only by convertTo: 250 + 12 becomes 255 and
    // 3 - 12 becomes 0, with no wrap-around. Size and type fit, so convertTo writes into the view
    // and doesn't allocate anew.
    cv::add(luma, noise, noisy, cv::noArray(), CV_16S);
    noisy.convertTo(luma, CV_8U);
  }

 private:
  double sigma_;
};

// The luma planes of every decoded frame.
std::vector<cv::Mat> DecodedLuma(const std::string& path, int width, int height) {
  // Lies beside the export and is removed before returning, so that a later check for leftovers
  // doesn't find it.
  const std::string raw = path + ".y";
  int status = -1;
  // Passthrough keeps ffmpeg from repeating or dropping frames to hold a steady rate. The count of
  // frames is then that of the file.
  Shell("ffmpeg -v error -y -i '" + path + "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt gray '" + raw +
            "' 2>&1",
        &status);
  std::vector<cv::Mat> frames;
  std::ifstream in(raw, std::ios::binary);
  for (;;) {
    // A new Mat for each round. Copies of a Mat share their pixels, so reusing one would leave
    // every entry showing the last frame.
    cv::Mat y(height, width, CV_8UC1);
    // One byte per pixel, so total() is also the size in bytes. An incomplete read at the end of
    // the file ends the loop and that frame is dropped.
    if (!in.read(reinterpret_cast<char*>(y.data), static_cast<std::streamsize>(y.total()))) break;
    frames.push_back(y);
  }
  fs::remove(raw);
  return frames;
}

TEST(RenderExporterEndToEnd, DenoiseAndNightClipsKeepTheirFramesAndDenoiseCleansThem) {
  const int w = 320, h = 160;
  const std::string source = Env("KOR_RENDER_30");
  struct Run {
    const char* name;
    double sigma;
    std::function<void(kor::FrameRenderInfo&)> enhance;
  };
  // "clean" is the reference, "noisy" the unprocessed input, and the other two put an enhancement
  // on that same noise. All go through the same encoder, so its losses are in each of them.
  const Run runs[] = {
      {"clean", 0, nullptr},
      {"noisy", 12, nullptr},
      {"denoised", 12, [](kor::FrameRenderInfo& r) {
         r.denoise = true;
         r.denoiseLevel = 12.0f;  // the noise's own level
       }},
      {"night", 12, [](kor::FrameRenderInfo& r) { r.superNight = true; }},
  };
  std::map<std::string, std::vector<cv::Mat>> luma;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const fs::path dir = Folder(std::string("enhance_") + run.name);
    auto info = Info(dir);
    info->width = w;
    info->height = h;
    App app;
    app.render = std::make_shared<NoisyRender>(w, h, run.sigma);
    app.renderInfo = run.enhance;
    const Outcome o = ExportClips(dir, {FileClip(source, 0, 1000)}, app, info);
    ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
    luma[run.name] = DecodedLuma(info->destFile, w, h);
    // The enhancement works on several frames at a time, so this guards against frames lost at the
    // start or end of the clip.
    EXPECT_EQ(30u, luma[run.name].size());
    ExpectNoLeftovers(dir, true);
  }
  // Averages the PSNR over the frames of a run, each against the same frame of the clean export.
  // Higher means closer to the picture without noise.
  auto psnr = [&](const std::string& name) {
    double sum = 0;
    for (size_t i = 0; i < 30; ++i) sum += cv::PSNR(luma[name][i], luma["clean"][i]);
    return sum / 30;
  };
  const double noisy = psnr("noisy");
  const double denoised = psnr("denoised");
  std::printf("luma PSNR against the clean export: noisy %.2f dB, denoised %.2f dB, night %.2f dB\n", noisy, denoised,
              psnr("night"));
  // The gain has to be at least 3 dB, which means that the mean squared error is about halved. The
  // night run is only printed, as there is no set target for it.
  EXPECT_GE(denoised, noisy + 3.0);

  // A clip of 10 frames or fewer gets no enhancement stage: written as rendered.
  std::map<bool, std::vector<cv::Mat>> shortClip;
  for (const bool denoise : {false, true}) {
    SCOPED_TRACE(denoise ? "short, denoise asked" : "short");
    const fs::path dir = Folder(std::string("enhance_short_") + (denoise ? "1" : "0"));
    auto info = Info(dir);
    info->width = w;
    info->height = h;
    App app;
    app.render = std::make_shared<NoisyRender>(w, h, 12);
    app.renderInfo = [denoise](kor::FrameRenderInfo& r) { r.denoise = denoise; };
    // 300 ms at 30 fps are 9 frames, just below the limit of 10.
    const Outcome o = ExportClips(dir, {FileClip(source, 0, 300)}, app, info);
    ASSERT_EQ(Exporter::kStateComplete, o.state) << Describe(o);
    shortClip[denoise] = DecodedLuma(info->destFile, w, h);
  }
  ASSERT_EQ(9u, shortClip[false].size());
  ASSERT_EQ(shortClip[false].size(), shortClip[true].size());
  for (size_t i = 0; i < shortClip[false].size(); ++i) {
    // NORM_INF is the largest difference of any pixel, so 0 means identical pictures. That is
    // possible only because both runs get the same noise, and even a light denoising would break
    // it.
    EXPECT_EQ(0.0, cv::norm(shortClip[false][i], shortClip[true][i], cv::NORM_INF)) << "frame " << i;
  }
}

}  // namespace
