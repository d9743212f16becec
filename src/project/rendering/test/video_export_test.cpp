// Video export tasks run as the scheduler runs them: a RunnableExporter per
// task, its end delivered directly, its progress and the hardware-encoder
// failure queued to this (GUI) thread. The written files are checked with
// ffprobe and against their sources or the generator's truth.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "av_toolbox/frame_utils.h"
#include "av_toolbox/hardware_presence.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/sample_fence.h"
#include "editor2/preview2/cutscenes/cutscenes_cacher.h"
#include "HDR/hdr_single_image/singleImageHdr.h"
#include "export_task_run.h"
#include "exporter/render_exporter.h"
#include "exporter/video_writer.h"
#include "generator/generator.h"
#include "generator/objects.h"
#include "generator/scene.h"
#include "generator/truth.h"
#include "kor_test/shell.h"
#include "key_frame/key_frame.h"
#include "models/korva_metadata.h"
#include "models/metadata_cache.h"
#include "models/persistent_export_param.h"
#include "models/project_settings.h"
#include "models/source_group.h"
#include "models/runnable_exporter.h"
#include "project/items/project_source.h"
#include "Renderer/ModelCpuStitcher.h"
#include "project/rendering/exporter_render_delegate.h"
#include "project/rendering/frame_mappers.h"
#include "project/rendering/project_export_render.h"
#include "project/rendering/project_exporter.h"
#include "test/support/export_run.h"
#include "test/support/tone_meter.h"
#include "utilities/cuda_context.h"
#include "utilities/path_resolver.h"
#include "video/single_video_reader.h"

namespace {

namespace fs = std::filesystem;
using atelier::RunnableExporter;
using kor::Exporter;
using kor::InputSettingKey;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A generated camera file the build names in an environment variable, with
// the generator's truth and the scene it was drawn from.
struct GeneratedFile {
  std::string source;
  korv::Truth truth;
  cv::Mat scene;
};

testing::AssertionResult LoadGenerated(const char* variable, GeneratedFile* file) {
  file->source = Env(variable);
  if (file->source.empty()) return testing::AssertionFailure() << variable << " is not set";
  std::string failure;
  if (!korv::LoadTruth(file->source + ".truth.json", &file->truth, &failure)) return testing::AssertionFailure() << failure;
  file->scene = cv::imread(file->truth.scene_path);
  if (file->scene.empty()) return testing::AssertionFailure() << "no scene at " << file->truth.scene_path;
  return testing::AssertionSuccess();
}

using kor_export_test::DecodedFrames;
using atelier_export_test::OutDir;
using atelier_export_test::RunTaskEnds;
using Ends = atelier_export_test::TaskEnds;

// The log written since `from` (a byte offset of the log file).
std::string LogSince(std::streamoff from) {
  std::ifstream in(Env("KOR_VIDEO_EXPORT_LOG"));
  in.seekg(from);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::streamoff LogSize() {
  std::error_code error;
  const auto size = fs::file_size(Env("KOR_VIDEO_EXPORT_LOG"), error);
  return error ? 0 : static_cast<std::streamoff>(size);
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::shared_ptr<PersistentExportParam> MakeTask(const std::string& source, const std::string& name, int type,
                                                int width, int height, double fps, double start, double end) {
  auto task = atelier_export_test::TaskRecord(source, (OutDir() / name).string(), type, width, height);
  task->bitrate = 8000000;
  task->frame_rate = fps;
  task->start_time = start;
  task->end_time = end;
  return task;
}

std::string Probe(const std::string& path, const std::string& args) {
  return kor_test::Shell("ffprobe -v error " + args + " '" + path + "' 2>&1");
}

std::string StreamField(const std::string& path, const std::string& stream, const std::string& field) {
  std::string out = Probe(path, "-select_streams " + stream + " -show_entries stream=" + field + " -of csv=p=0");
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

// The lowest per-frame PSNR (ffmpeg's psnr filter, all planes) of `out`
// against `source` from its frame `first` on; 0 when ffmpeg fails.
double LowestPsnr(const std::string& out, const std::string& source, int first) {
  const std::string stats = out + ".psnr.txt";
  int status = -1;
  kor_test::Shell("ffmpeg -v error -i '" + out + "' -i '" + source + "' -lavfi '[1:v]trim=start_frame=" +
                      std::to_string(first) + ",setpts=PTS-STARTPTS[s];[0:v]setpts=PTS-STARTPTS[o];[o][s]psnr=shortest=1:stats_file=" +
                      stats + "' -f null - 2>&1",
                  &status);
  if (status != 0) return 0.0;
  std::ifstream in(stats);
  std::string line;
  double lowest = 1000.0;
  int frames = 0;
  while (std::getline(in, line)) {
    const auto at = line.find("psnr_avg:");
    if (at == std::string::npos) continue;
    lowest = std::min(lowest, std::stod(line.substr(at + 9)));
    ++frames;
  }
  return frames ? lowest : 0.0;
}

bool ExportCacheIsEmpty() {
  const QDir cache(atelier::util::PathResolver::GetAppDataFolder() + "/export_cache");
  return !cache.exists() || cache.entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty();
}

// ---------------------------------------------------------------- settings

TEST(ExportSettings, EncoderChoicesByCodecLayoutAndSize) {
  struct Row {
    int codec, layout, width, height;
    AVCodecID codecId;  // AV_CODEC_ID_NONE: not written
    const char* preset;  // nullptr: not written
    int threads;         // 0: not written
    const char* projection;
    const char* stereo;
  };
  const Row rows[] = {
      {1, 0x10, 5760, 5760, AV_CODEC_ID_HEVC, "fast", 4, "equirectangular", "top-bottom"},
      {1, 0x10, 3840, 3840, AV_CODEC_ID_HEVC, "medium", 0, "equirectangular", "top-bottom"},
      {0, 0x05, 3840, 1920, AV_CODEC_ID_NONE, nullptr, 0, "tiled equirectangular", "top-bottom"},
      {0, 0x02, 3840, 1920, AV_CODEC_ID_NONE, nullptr, 0, "tiled equirectangular", "left-right"},
      {2, 64, 5760, 5760, AV_CODEC_ID_PRORES, nullptr, 0, nullptr, nullptr},
      {0, 0x20, 5760, 2880, AV_CODEC_ID_NONE, nullptr, 0, "equirectangular", "top-bottom"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "codec " << row.codec << " layout " << row.layout << " " << row.width << "x"
                                      << row.height);
    PersistentExportParam task;
    task.encoding_format = row.codec;
    task.projection_layout = row.layout;
    task.output_width = row.width;
    task.output_height = row.height;
    std::map<InputSettingKey, kor::any> s;
    atelier::ProjectExporter::ApplyEncoderChoices(task, s);
    if (row.codecId == AV_CODEC_ID_NONE) {
      EXPECT_EQ(0u, s.count(InputSettingKey::kCodecID));
    } else {
      EXPECT_EQ(row.codecId, kor::any_cast<AVCodecID>(s.at(InputSettingKey::kCodecID)));
    }
    if (row.preset) {
      EXPECT_EQ(row.preset, kor::any_cast<std::string>(s.at(InputSettingKey::kVideoPreset)));
    } else {
      EXPECT_EQ(0u, s.count(InputSettingKey::kVideoPreset));
    }
    if (row.threads) {
      EXPECT_EQ(row.threads, kor::any_cast<int>(s.at(InputSettingKey::kVideoThreads)));
    } else {
      EXPECT_EQ(0u, s.count(InputSettingKey::kVideoThreads));
    }
    if (row.projection) {
      EXPECT_EQ(row.projection, kor::any_cast<std::string>(s.at(InputSettingKey::kSphericalProjection)));
      EXPECT_EQ(row.stereo, kor::any_cast<std::string>(s.at(InputSettingKey::kStereoType)));
    } else {
      EXPECT_EQ(0u, s.count(InputSettingKey::kSphericalProjection));
      EXPECT_EQ(0u, s.count(InputSettingKey::kStereoType));
    }
  }
}

TEST(ExportSettings, ExporterDescriptionOfVideoTasks) {
  struct Row {
    int width, height, codec;
    bool reframe;
    bool softwareEncoder, spherical;
  };
  // Hardware encoding is on in the default settings.
  const Row rows[] = {
      {5760, 2880, 0, false, true, true},   {5760, 2880, 1, false, false, true},
      {4096, 2048, 0, false, false, true},  {1920, 960, 0, true, false, false},
      {2880, 5760, 0, false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.width << "x" << row.height << " codec " << row.codec);
    auto task = MakeTask("", "x.mp4", 3, row.width, row.height, 30.0, 0, 1);
    task->encoding_format = row.codec;
    task->capture_mode = row.reframe;
    const auto info = RunnableExporter::makeVideoExporterInfo(*task);
    EXPECT_EQ(row.softwareEncoder, info->softwareEncoder);
    EXPECT_EQ(row.spherical, info->spherical);
    EXPECT_EQ(5, info->renderQueueSize);
    EXPECT_EQ(5, info->writeQueueSize);
  }
  const auto sequence = RunnableExporter::makePhotoSequenceExporterInfo(*MakeTask("", "s.mp4", 8, 1920, 960, 30, 0, 1));
  EXPECT_TRUE(sequence->softwareEncoder);
  EXPECT_TRUE(sequence->softwareDecoder);
  EXPECT_FALSE(sequence->spherical);

  // The rate is narrowed to a float before it becomes a fraction.
  const auto ntsc = RunnableExporter::makeFrameRate(static_cast<float>(30000.0 / 1001.0));
  const AVRational want = av_d2q(static_cast<double>(static_cast<float>(30000.0 / 1001.0)), 120000);
  EXPECT_EQ(want.num, ntsc->num);
  EXPECT_EQ(want.den, ntsc->den);
  EXPECT_EQ(30, RunnableExporter::makeFrameRate(30.0f)->num);
  EXPECT_EQ(1, RunnableExporter::makeFrameRate(30.0f)->den);
}

TEST(ExportSettings, ReframeTaskIsLoggedAsNotSpherical) {
  auto task = MakeTask("", "reframe.mp4", 3, 1920, 1080, 30.0, 0, 1);
  task->capture_mode = true;
  const auto from = LogSize();
  RunnableExporter::dumpVideoExporterInfo(RunnableExporter::makeVideoExporterInfo(*task));
  const std::string log = LogSince(from);
  EXPECT_EQ(1, Count(log, ">>>>>>>>>>>>>video exporter info<<<<<<<<<<<<<<<<<<"));
  EXPECT_EQ(1, Count(log, "is spherical: 0"));
  EXPECT_EQ(1, Count(log, "output width: 1920\n"));
}

// The output takes the source's creation time as ffprobe reads it from the
// container; a source without one gives the local time now, and a file
// that cannot be opened nothing.
TEST(ExportSettings, CreationTimeOfTheSourceElseNow) {
  const std::string source = Env("KOR_EXPORT_EQUIRECT_30");
  ASSERT_FALSE(source.empty());
  const std::string tagged = (OutDir() / "VID_tagged_time.mp4").string();
  int status = -1;
  kor_test::Shell("ffmpeg -v error -y -i '" + source + "' -map 0 -c copy -metadata creation_time=2025-03-04T05:06:07.000000Z '" +
                      tagged + "' 2>&1",
                  &status);
  ASSERT_EQ(0, status);
  const auto probedTime = [](const std::string& path) {
    std::string text = Probe(path, "-show_entries format_tags=creation_time -of csv=p=0");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  ASSERT_EQ("2025-03-04T05:06:07.000000Z", probedTime(tagged));
  const auto time = atelier::ProjectExporter::CreationTimeOf(tagged);
  ASSERT_EQ(1u, time.count("creation_time"));
  EXPECT_EQ("2025-03-04T05:06:07.000000Z", time.at("creation_time"));

  ASSERT_EQ("", probedTime(source));
  const auto now = atelier::ProjectExporter::CreationTimeOf(source);
  ASSERT_EQ(1u, now.count("creation_time"));
  EXPECT_TRUE(std::regex_match(now.at("creation_time"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << now.at("creation_time");

  EXPECT_TRUE(atelier::ProjectExporter::CreationTimeOf((OutDir() / "VID_no_such_file.mp4").string()).empty());
}

// ------------------------------------------------------------ small parts

TEST(ExportParts, FrameMapperFormats) {
  atelier::DefaultFrameMapper mapper;
  EXPECT_EQ(2, mapper.GetImageFormat());
  cv::Mat image(64, 96, CV_8UC3, cv::Scalar(40, 120, 200));
  auto before = mapper.CVMatToMediaSample(image);
  ASSERT_TRUE(before && before->GetFrame());
  EXPECT_EQ(AV_PIX_FMT_YUV420P, before->GetFrame()->format);
  mapper.SetOutputPixelFormat(AV_PIX_FMT_NV12);
  auto after = mapper.CVMatToMediaSample(image);
  ASSERT_TRUE(after && after->GetFrame());
  EXPECT_EQ(AV_PIX_FMT_NV12, after->GetFrame()->format);
  EXPECT_EQ(96, after->GetFrame()->width);
  // And back: the colour survives the round trip.
  auto back = mapper.FrameToCVMat(after->GetFrame());
  ASSERT_TRUE(back);
  const cv::Vec3b centre = back->at<cv::Vec3b>(32, 48);
  EXPECT_NEAR(40, centre[0], 4);
  EXPECT_NEAR(120, centre[1], 4);
  EXPECT_NEAR(200, centre[2], 4);
  EXPECT_EQ(nullptr, mapper.CVMatToMediaSample(cv::Mat()));
}

TEST(ExportParts, HdrMapperBrightensDarkImagesIntoTheStoredFormat) {
  atelier::HdrFrameMapper mapper;
  EXPECT_EQ(2, mapper.GetImageFormat());
  // A dim horizontal ramp with a bright bar: the tone processing lifts the
  // shadows and keeps the ramp's order.
  cv::Mat image(120, 240, CV_8UC3);
  for (int c = 0; c < image.cols; ++c) image.col(c).setTo(cv::Scalar::all(10 + c / 6));
  image(cv::Rect(200, 40, 30, 40)).setTo(cv::Scalar(200, 210, 220));
  auto plain = atelier::DefaultFrameMapper().CVMatToMediaSample(image);
  mapper.SetOutputPixelFormat(AV_PIX_FMT_NV12);
  auto toned = mapper.CVMatToMediaSample(image);
  ASSERT_TRUE(plain && toned && toned->GetFrame());
  EXPECT_EQ(AV_PIX_FMT_NV12, toned->GetFrame()->format);
  EXPECT_EQ(240, toned->GetFrame()->width);
  const auto back = mapper.FrameToCVMat(toned->GetFrame());
  const auto same = mapper.FrameToCVMat(plain->GetFrame());
  ASSERT_TRUE(back && same);
  const cv::Rect shadows(0, 0, 120, 120);
  EXPECT_GT(cv::mean((*back)(shadows))[1], cv::mean((*same)(shadows))[1] + 5.0) << "shadows lifted";
  EXPECT_LT(back->at<cv::Vec3b>(60, 20)[1], back->at<cv::Vec3b>(60, 150)[1]) << "the ramp keeps its order";
  // What the tone processor refuses gives no frame.
  EXPECT_EQ(nullptr, mapper.CVMatToMediaSample(cv::Mat()));
  EXPECT_EQ(nullptr, mapper.CVMatToMediaSample(cv::Mat(8, 8, CV_8UC1, cv::Scalar(9))));
}

TEST(ExportParts, MatRingWritesRoundRobin) {
  try {
    atelier::MatRing empty(0);
    ADD_FAILURE() << "a ring of no slots was made";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ("size can not be zero.", error.what());
  }
  atelier::MatRing ring(3);
  EXPECT_FALSE(ring.IsFilled());
  EXPECT_EQ(2, ring.LastIndex()) << "nothing written: the slot before 0";
  const auto value = [](int v) { return cv::Mat(2, 2, CV_8UC1, cv::Scalar(v)); };
  ring.Fill(value(7));
  EXPECT_TRUE(ring.IsFilled());
  ASSERT_EQ(3u, ring.Images().size());
  for (int v : {1, 2, 3, 4}) ring.Push(value(v));
  EXPECT_EQ(0, ring.LastIndex());
  // Slots 0, 1, 2 written with 1, 2, 3, then 0 again with 4.
  EXPECT_EQ(4, ring.Images()[0].at<uchar>(0, 0));
  EXPECT_EQ(2, ring.Images()[1].at<uchar>(0, 0));
  EXPECT_EQ(3, ring.Images()[2].at<uchar>(0, 0));
  cv::Mat pushed = value(5);
  ring.Push(pushed);
  pushed.setTo(0);
  EXPECT_EQ(5, ring.Images()[1].at<uchar>(0, 0)) << "a copy, not the caller's pixels";
  ring.Clear();
  EXPECT_TRUE(ring.Images().empty());
  EXPECT_FALSE(ring.IsFilled());
  EXPECT_EQ(2, ring.LastIndex());
}

TEST(ExportParts, SampleCountsTimeLapseRangeAndCameraTime) {
  EXPECT_EQ(1, atelier::ExportRenderBase::SampleCountFor(5760, 5760));
  EXPECT_EQ(4, atelier::ExportRenderBase::SampleCountFor(5760, 2880));
  EXPECT_EQ(4, atelier::ExportRenderBase::SampleCountFor(3840, 3840));
  // A task: one sample only on a software renderer where one panorama mesh
  // covers the picture; geometry edges (a view, a logo, stereo halves,
  // bullet time) and every hardware renderer keep the size's samples.
  // The processor's two-lens stitcher serves only a plain two-lens
  // panorama or reframed view on a software renderer.
  struct Task {
    const char* what;
    int kind;
    bool bulletTime, software, capture, logo;
    int layout;
    int samples;
    bool processor;
    bool dynamicStitching = false, opticalFlow = false;
  };
  for (const Task& row : {Task{"two-lens panorama", 1, false, true, false, false, 64, 1, true},
                          Task{"equirectangular panorama", 3, false, true, false, false, 64, 1, false},
                          Task{"hardware renderer", 1, false, false, false, false, 64, 4, false},
                          Task{"reframed view", 1, false, true, true, false, 64, 4, true},
                          Task{"reframed view on a hardware renderer", 1, false, false, true, false, 64, 4, false},
                          Task{"reframed view with a logo", 1, false, true, true, true, 64, 4, false},
                          Task{"reframed equirectangular view", 3, false, true, true, false, 64, 4, false},
                          Task{"logo", 1, false, true, false, true, 64, 4, false},
                          Task{"top-bottom stereo", 1, false, true, false, false, 0x10, 4, false},
                          Task{"bullet time", 1, true, true, false, false, 64, 4, false},
                          Task{"single-lens dewarp", 2, false, true, false, false, 64, 4, false},
                          Task{"stereo rig", 0, false, true, false, false, 64, 4, false},
                          Task{"dynamic stitching", 1, false, true, false, false, 64, 1, true, true},
                          Task{"reframed view, dynamic stitching", 1, false, true, true, false, 64, 4, true, true},
                          Task{"dynamic stitching on a hardware renderer", 1, false, false, false, false, 64, 4, false,
                               true},
                          Task{"optical-flow stitching", 1, false, true, false, false, 64, 1, true, false, true}}) {
    PersistentExportParam task;
    task.output_width = 3840;
    task.output_height = 1920;
    task.capture_mode = row.capture;
    task.logo_enabled = row.logo;
    task.projection_layout = row.layout;
    task.dynamic_stitching = row.dynamicStitching;
    task.optical_flow = row.opticalFlow;
    EXPECT_EQ(row.samples, atelier::ExportRenderBase::SampleCountFor(task, row.kind, row.bulletTime, row.software))
        << row.what;
    EXPECT_EQ(row.processor, atelier::ExportRenderBase::CpuStitchApplies(task, row.kind, row.bulletTime, row.software))
        << row.what;
  }

  // Time-lapse at 30 fps, 2 s to 5 s: one frame past the end is kept.
  struct Row {
    double t;
    bool skipped;
  };
  for (const Row& row : {Row{1999, true}, Row{2000, false}, Row{5033, false}, Row{5034, true}}) {
    EXPECT_EQ(row.skipped, atelier::ProjectExportRender::OutsideTimeLapseRange(row.t, 30.0f, 2.0, 5.0)) << row.t;
  }
  // Not a time-lapse (no rate): nothing is skipped.
  EXPECT_FALSE(atelier::ProjectExportRender::OutsideTimeLapseRange(99999, 0.0f, 2.0, 5.0));

  EXPECT_EQ(3500u, atelier::ExporterRenderDelegate::CameraTimeFor(2.5, 4000, 100.0));
  EXPECT_EQ(6500u, atelier::ExporterRenderDelegate::CameraTimeFor(2.5, 4000, 30.0));
}

TEST(ExportParts, ExporterEndStates) {
  auto project = std::make_shared<atelier::Project>();
  project->CreateProjectSource();
  auto task = MakeTask("", "ends.mp4", 3, 640, 320, 30, 0, 1);
  task->exporter_info = RunnableExporter::makeVideoExporterInfo(*task);
  task->audio_denoise_type = 2;
  atelier::ProjectExporter exporter(project, task, std::make_shared<atelier::CudaContext>());
  // No CUDA: software decoding forced.
  EXPECT_TRUE(task->exporter_info->softwareDecoder);

  struct End {
    int state, code;
    std::string desc;
  };
  std::vector<End> finished;
  std::vector<int> failed;
  QObject::connect(&exporter, &atelier::ProjectExporter::exportFinished,
                   [&](Exporter::State s, int c, QString d) { finished.push_back({s, c, d.toStdString()}); });
  QObject::connect(&exporter, &atelier::ProjectExporter::exportFailed, [&](int sub) { failed.push_back(sub); });

  exporter.HandleState(2, 0, nullptr);
  exporter.HandleState(1, 0, nullptr);
  exporter.HandleState(0, 1, kor::MakeError(-1, "writer", "no encoder"));
  exporter.HandleState(0, 0, kor::MakeError(224, "RenderExporter", "configuration render failed!"));
  exporter.HandleState(0, 0, nullptr);
  ASSERT_EQ(4u, finished.size());
  EXPECT_EQ(2, finished[0].state);
  EXPECT_EQ("Finished", finished[0].desc);
  EXPECT_EQ(1, finished[1].state);
  EXPECT_EQ(0, finished[1].code);
  EXPECT_EQ("Cancel", finished[1].desc);
  EXPECT_EQ(0, finished[2].state);
  EXPECT_EQ(224, finished[2].code);
  EXPECT_EQ("configuration render failed!", finished[2].desc);
  EXPECT_EQ(-1, finished[3].code);
  EXPECT_EQ("Export failed", finished[3].desc);
  EXPECT_EQ(std::vector<int>{1}, failed);

  auto info = std::make_shared<kor::FrameRenderInfo>();
  task->hdr = true;
  task->denoise_level = 5.0;
  EXPECT_TRUE(exporter.ConfigureRender(info));
  EXPECT_TRUE(info->hdr);
  EXPECT_FLOAT_EQ(5.0f, info->denoiseLevel);
  std::shared_ptr<kor::FrameRenderInfo> none;
  EXPECT_FALSE(exporter.ConfigureRender(none));

  // Software encoding: ProRes takes 10-bit 4:2:2, the others 4:2:0.
  task->exporter_info->softwareEncoder = true;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  task->encoding_format = 2;
  exporter.ConfigureVideoEncoder(format);
  EXPECT_EQ(AV_PIX_FMT_YUV422P10LE, format);
  task->encoding_format = 1;
  exporter.ConfigureVideoEncoder(format);
  EXPECT_EQ(AV_PIX_FMT_YUV420P, format);
  exporter.Release();
  exporter.Release();
  exporter.Cancel();
}

TEST(ExportParts, UnknownTaskTypeEndsOnce) {
  auto ends = RunTaskEnds(MakeTask("", "unknown.mp4", 42, 640, 320, 30, 0, 1));
  EXPECT_EQ(1, ends->count);
  EXPECT_EQ(Exporter::kStateError, ends->state);
  EXPECT_EQ(-1, ends->code);
  EXPECT_EQ("Unknown export task type", ends->desc);
}

TEST(ExportParts, VideoClipEndsOnePlaybackFrameLate) {
  auto task = MakeTask(Env("KOR_EXPORT_EQUIRECT_30"), "range.mp4", 3, 960, 480, 30, 0.5, 1.0);
  RunnableExporter thread(task);
  ASSERT_EQ(1, thread.projectSource()->GetItemCount());
  EXPECT_EQ(500, thread.projectSource()->GetItem(0)->GetTrimIn());
  EXPECT_EQ(1033, thread.projectSource()->GetItem(0)->GetTrimOut());
  // A photo or a missing file adds nothing.
  RunnableExporter missing(MakeTask("/no/such/VID_file.mp4", "m.mp4", 3, 960, 480, 30, 0, 1));
  EXPECT_EQ(0, missing.projectSource()->GetItemCount());
}

// ------------------------------------------------------------- GL renderer

TEST(ExportRenderer, PixelFormatsAndUnsupportedOperations) {
  auto project = std::make_shared<atelier::Project>();
  project->CreateProjectSource();
  for (const bool software : {true, false}) {
    auto task = MakeTask("", "r.mp4", 3, 320, 160, 30, 0, 1);
    task->exporter_info = RunnableExporter::makeVideoExporterInfo(*task);
    task->exporter_info->softwareEncoder = software;
    atelier::ProjectExportRender render(project, task, nullptr);
    const auto from = LogSize();
    render.Init();
    EXPECT_EQ(software ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12, render.GetOutputPixelFormat());
    EXPECT_EQ(1, Count(LogSince(from), "disable cuda accel context ~~~~"));
    // No model yet: no frame, no error.
    std::shared_ptr<kor::Error> error;
    std::shared_ptr<kor::MediaSample> sample;
    render.RenderMediaSample(error, kor::MediaPosition(), sample, 0, nullptr);
    EXPECT_FALSE(error);
    EXPECT_FALSE(sample);
    render.ReleaseClip();
    EXPECT_FALSE(render.IsInitialised());
  }
  auto task = MakeTask("", "r.mp4", 3, 320, 160, 30, 0, 1);
  task->exporter_info = RunnableExporter::makeVideoExporterInfo(*task);
  atelier::ProjectExportRender render(project, task, nullptr);
  const auto from = LogSize();
  std::shared_ptr<kor::Error> error;
  std::shared_ptr<kor::MediaSample> sample;
  render.WillRenderTurnBack();
  render.RenderTurnBackMediaSample(error, kor::MediaPosition(), nullptr, sample);
  render.ClipExtensionCVMatEnd();
  render.RenderCutMediaSample(error, kor::MediaPosition(), nullptr, kor::MediaPosition(), nullptr, sample);
  render.EndCutRender();
  EXPECT_FALSE(error);
  EXPECT_FALSE(sample);
  const std::string log = LogSince(from);
  for (const char* line : {"ExportRenderBase::WillRenderTurnBack() NOT IMPLEMENTED",
                           "ExportRenderBase::RenderTurnBackMediaSample NOT IMPLEMENTED",
                           "ExportRenderBase::ClipExtensionCVMatEnd NOT IMPLEMENTED",
                           "ExportRenderBase::RenderCutMediaSample NOT IMPLEMENTED",
                           "ExportRenderBase::EndCutRender NOT IMPLEMENTED"}) {
    EXPECT_EQ(1, Count(log, line)) << line;
  }
  // An empty image gives a frame of its size.
  auto blank = render.RenderClipExtensionCVMat(cv::Mat(48, 64, CV_8UC3, cv::Scalar()).colRange(0, 0));
  ASSERT_TRUE(blank);
  EXPECT_EQ(AV_PIX_FMT_YUV420P, blank->GetFrame()->format);
}

// ------------------------------------------------------------- end to end

struct EquirectCase {
  const char* env;
  const char* name;
  double fps;
  const char* rate;  // avg_frame_rate
  bool audio;
};

class EquirectExport : public ::testing::TestWithParam<EquirectCase> {};

// Ahead of its first unit the renderer makes the model (and the
// processor's stitch set-up) for the project item of the clip's place.
// Should the first unit come from another item, the model is made anew for
// it: its picture is that of a renderer that made nothing ahead.
TEST(ExportRenderer, AModelMadeAheadForOtherFramesIsMadeAnew) {
  const std::string first = Env("KOR_EXPORT_FISHEYE"), second = Env("KOR_EXPORT_FISHEYE_AV");
  ASSERT_FALSE(first.empty() || second.empty());
  auto project = std::make_shared<atelier::Project>();
  project->CreateProjectSource();
  ASSERT_TRUE(project->GetProjectSource()->AddVideoClip({first}, 0, 1000, -1));
  ASSERT_TRUE(project->GetProjectSource()->AddVideoClip({second}, 0, 1000, -1));
  // The second item's frame at 0.5 s, as the engine hands it over.
  kor::SingleVideoReader reader(second, 0, false);
  kor::VideoReaderConfig config;
  config.softwareDecoder = true;
  ASSERT_EQ(nullptr, reader.Init(config));
  std::shared_ptr<kor::MediaUnit> unit;
  do {
    ASSERT_EQ(nullptr, reader.ReadUnit(unit));
    ASSERT_NE(nullptr, unit);
  } while (unit->type != kor::kMediaUnitVideo || unit->time < 500);
  unit->samples.front()->GetMeta()->clipIndex = 1;

  const auto picture = [&](bool ahead, std::string* log) {
    auto task = MakeTask(first, "ahead.mp4", 3, 960, 480, 30, 0, 1);
    task->stabilization_enabled = true;
    task->exporter_info = RunnableExporter::makeVideoExporterInfo(*task);
    task->exporter_info->softwareEncoder = true;
    atelier::ProjectExportRender render(project, task, nullptr);
    const auto from = LogSize();
    if (ahead) {
      render.Prepare();  // the first clip's: the first item's frames
    } else {
      render.Init();
    }
    EXPECT_TRUE(render.UpdateUnit(unit));
    std::shared_ptr<kor::Error> error;
    std::shared_ptr<kor::MediaSample> sample;
    render.RenderMediaSample(error, kor::MediaPosition(), sample, 0, nullptr);
    EXPECT_EQ(nullptr, error);
    // the YUV 4:2:0 picture's planes, one under the other
    cv::Mat planes;
    if (sample && !sample->WaitReady()) {
      const AVFrame& f = *sample->GetFrame();
      for (int p = 0; p < 3; p++) {
        const int w = p ? f.width / 2 : f.width, h = p ? f.height / 2 : f.height;
        const cv::Mat plane(h, w, CV_8U, f.data[p], size_t(f.linesize[p]));
        planes.push_back(p ? plane.clone().reshape(1, h / 2) : plane);
      }
    }
    render.ReleaseClip();
    *log = LogSince(from);
    return planes;
  };
  std::string aheadLog, plainLog;
  const cv::Mat remade = picture(true, &aheadLog);
  const cv::Mat plain = picture(false, &plainLog);
  EXPECT_EQ(1, Count(aheadLog, "the model made ahead is not that of the first frames: made anew"));
  EXPECT_EQ(1, Count(aheadLog, "export frames stitched on the processor"));
  EXPECT_EQ(1, Count(plainLog, "export frames stitched on the processor"));
  ASSERT_FALSE(remade.empty());
  ASSERT_EQ(plain.size(), remade.size());
  EXPECT_EQ(0.0, cv::norm(plain, remade, cv::NORM_INF));
}

// The error-severity lines of a console log.
std::vector<std::string> ErrorLines(const std::string& console) {
  static const std::regex error(R"(^\[[^\]]*\]\s+\d+\s+\d+\s+E\s)");
  std::vector<std::string> lines;
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, error)) lines.push_back(line);
  }
  return lines;
}

TEST_P(EquirectExport, DefaultSettingsExportWithoutAnErrorAndKeepTheRange) {
  const EquirectCase& c = GetParam();
  const std::string source = Env(c.env);
  ASSERT_FALSE(source.empty());
  auto task = MakeTask(source, c.name, 3, 960, 480, c.fps, 0.5, 1.0);
  const auto from = LogSize();
  // Everything the program says on its console, FFmpeg's lines included.
  testing::internal::CaptureStderr();
  auto ends = RunTaskEnds(task);
  const std::string console = testing::internal::GetCapturedStderr();
  const std::string log = LogSince(from);
  ASSERT_EQ(1, ends->count);
  EXPECT_EQ(Exporter::kStateComplete, ends->state) << ends->desc;
  EXPECT_EQ(0, ends->code);
  EXPECT_EQ("Finished", ends->desc);
  EXPECT_EQ(task->GetOutputPath().toStdString(), ends->destFile);
  if (!kor::NvidiaEncoderPresent()) {
    // No hardware encoder can exist here: the software encoder from the
    // start, no failed open and no retry.
    EXPECT_EQ(0, Count(log, "Failed to open hardware encoding"));
    EXPECT_EQ(0, Count(log, "Try to switch to software encoder"));
    EXPECT_EQ(0, Count(console, "h264_nvenc @"));
    const std::vector<std::string> errors = ErrorLines(console);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors.front();
  }
  EXPECT_TRUE(ExportCacheIsEmpty());

  const std::string out = task->GetOutputPath().toStdString();
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ("h264", StreamField(out, "v:0", "codec_name"));
  EXPECT_EQ("960,480", StreamField(out, "v:0", "width,height"));
  EXPECT_EQ(c.rate, StreamField(out, "v:0", "avg_frame_rate"));
  // The source frames whose times (whole ms) lie in 0.5 s .. one frame past 1.0 s.
  const auto endMs = static_cast<int64_t>(1000.0 / c.fps + 1000.0);
  int first = -1, expected = 0;
  for (int k = 0; k < 45; ++k) {
    const auto t = static_cast<int64_t>(k * 1000.0 / c.fps);
    if (t < 500 || t > endMs) continue;
    if (first < 0) first = k;
    ++expected;
  }
  EXPECT_EQ(std::to_string(expected), StreamField(out, "v:0", "nb_read_frames -count_frames"));
  if (c.audio) {
    EXPECT_EQ("aac", StreamField(out, "a:0", "codec_name"));
    const double video = std::stod(StreamField(out, "v:0", "duration"));
    const double audio = std::stod(StreamField(out, "a:0", "duration"));
    EXPECT_NEAR(video, audio, 1.0 / c.fps + 0.025);
  } else {
    EXPECT_EQ("", StreamField(out, "a", "codec_name"));
  }
  const std::string sourceTime = Probe(source, "-show_entries format_tags=creation_time -of csv=p=0");
  const std::string outTime = Probe(out, "-show_entries format_tags=creation_time -of csv=p=0");
  EXPECT_FALSE(outTime.empty() || outTime == "\n");
  if (!sourceTime.empty() && sourceTime != "\n") EXPECT_EQ(sourceTime.substr(0, 19), outTime.substr(0, 19));
  // A flat panorama is passed through: each frame is its source frame.
  EXPECT_GE(LowestPsnr(out, source, first), 35.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, EquirectExport,
                         ::testing::Values(EquirectCase{"KOR_EXPORT_EQUIRECT_30", "eq30.mp4", 30.0, "30/1", true},
                                           EquirectCase{"KOR_EXPORT_EQUIRECT_2997", "eq2997.mp4", 30000.0 / 1001.0,
                                                        "30000/1001", false}),
                         [](const auto& info) { return std::string(info.param.env).substr(19); });

// The task's HDR effect level reaches the engine: the normal level (0)
// changes the frames more than the soft one (1), as the HDR library's own
// levels change the source frame, and each export's first frame is the
// library's picture of the source frame at that level.
TEST(HdrExport, EffectLevelOfTheTaskShapesTheFrames) {
  const std::string source = Env("KOR_EXPORT_EQUIRECT_30");
  ASSERT_FALSE(source.empty());
  const std::vector<cv::Mat> sourceFrames = kor_export_test::DecodedFrames(source, 960, 480);
  ASSERT_GT(sourceFrames.size(), 15u);
  cv::Mat out[3], want[2];
  for (int level = -1; level < 2; ++level) {
    // Half a second: clips of ten frames or fewer get no enhancement.
    auto task = MakeTask(source, "hdr_level" + std::to_string(level + 1) + ".mp4", 3, 960, 480, 30.0, 0.5, 1.0);
    task->hdr = level >= 0;
    task->render_option = std::max(level, 0);
    auto ends = RunTaskEnds(task);
    ASSERT_EQ(Exporter::kStateComplete, ends->state) << ends->desc;
    const auto frames = kor_export_test::DecodedFrames(task->GetOutputPath().toStdString(), 960, 480);
    ASSERT_FALSE(frames.empty());
    out[level + 1] = frames.front();
    if (level < 0) continue;
    // The source frame at 0.5 s through the HDR library on its own, in the
    // encoder's 4:2:0 form.
    zuv::singleImageHdr hdr;
    ASSERT_TRUE(hdr.open(zuv::kComputeCpu).ok());
    hdr.setStrength(float(task->hdr_strength));
    hdr.setEffectLevel(level);
    ASSERT_TRUE(hdr.setPixelFormat(zuv::kPixelYUV420).ok());
    cv::Mat yuv, lifted;
    cv::cvtColor(sourceFrames[15], yuv, cv::COLOR_BGR2YUV_I420);
    ASSERT_TRUE(hdr.hdrVideoFrame(yuv, lifted).ok());
    cv::cvtColor(lifted, want[level], cv::COLOR_YUV2BGR_I420);
  }
  const double plain = cv::PSNR(out[0], sourceFrames[15]);
  std::printf("hdr off: %.1f dB to the source frame; the references %.1f and %.1f dB from it, %.1f apart\n", plain,
              cv::PSNR(want[0], sourceFrames[15]), cv::PSNR(want[1], sourceFrames[15]), cv::PSNR(want[0], want[1]));
  for (int level = 0; level < 2; ++level) {
    std::printf("hdr level %d: %.1f dB to its reference, %.1f to the other's, %.1f to the export without\n", level,
                cv::PSNR(out[level + 1], want[level]), cv::PSNR(out[level + 1], want[1 - level]),
                cv::PSNR(out[level + 1], out[0]));
  }
  ASSERT_GE(plain, 30.0) << "the equirectangular source is passed through";
  for (int level = 0; level < 2; ++level) {
    EXPECT_GE(cv::PSNR(out[level + 1], want[level]), 27.0) << level;
    EXPECT_GT(cv::PSNR(out[level + 1], want[level]), cv::PSNR(out[level + 1], want[1 - level]) + 1.0) << level;
  }
}

TEST(DualFisheyeExport, StitchedHevcTopBottomMatchesTheTruth) {
  GeneratedFile generated;
  ASSERT_TRUE(LoadGenerated("KOR_EXPORT_FISHEYE", &generated));
  const std::string& source = generated.source;
  const korv::Truth& truth = generated.truth;
  const cv::Mat& scene = generated.scene;
  auto task = MakeTask(source, "fisheye.mp4", 3, 960, 480, 30.0, 0.0, 0.5);
  task->encoding_format = 1;
  task->projection_layout = 0x10;
  auto ends = RunTaskEnds(task);
  ASSERT_EQ(1, ends->count);
  ASSERT_EQ(Exporter::kStateComplete, ends->state) << ends->desc;
  const std::string out = task->GetOutputPath().toStdString();
  EXPECT_EQ("hevc", StreamField(out, "v:0", "codec_name"));
  const std::string side = Probe(out, "-show_streams -select_streams v:0");
  EXPECT_NE(std::string::npos, side.find("Spherical Mapping")) << side;
  EXPECT_NE(std::string::npos, side.find("projection=equirectangular")) << side;
  EXPECT_NE(std::string::npos, side.find("top and bottom")) << side;
  const auto got = DecodedFrames(out, 960, 480);
  ASSERT_EQ(17u, got.size());  // 0 to one frame past 0.5 s
  for (size_t k = 0; k < got.size(); k += 5) {
    const cv::Mat want = korv::ExpectedPanorama(truth, scene, static_cast<int>(k), {960, 480}, false);
    EXPECT_GE(korv::SmoothPanoramaPsnr(got[k], want, cv::Mat(480, 960, CV_8U, cv::Scalar(255))), 25.0) << "frame " << k;
  }
}

// The lowest 10 ms of a channel between two sample indices: where an audio
// mark lies.
size_t QuietestAt(const std::vector<float>& samples, size_t from, size_t to) {
  size_t best = from;
  float bestLevel = 1e9f;
  for (size_t i = from; i + 480 < to && i + 480 < samples.size(); i += 24) {
    float level = 0;
    for (size_t k = i; k < i + 480; ++k) level = std::max(level, std::abs(samples[k]));
    if (level < bestLevel) {
      bestLevel = level;
      best = i;
    }
  }
  return best;
}

// The stabilized panorama's scores against the truth (SmoothPanoramaPsnr,
// the whole picture) as the 4-sample render drew it.
constexpr double kPsnrFrame0 = 31.51, kPsnrFrame22 = 31.75, kPsnrFrame44 = 31.37;
// The processor road's floor against the truth, and against the OpenGL
// road's frame (low-passed as against the truth; the chroma of each 2 x 2
// block taken where the read-back takes it, at the block's centre).
constexpr double kProcessorPsnrFloor = 31.0, kRoadsPsnrFloor = 41.0;

// A stabilized panorama of a turning two-lens file with audio marks: the
// truth's picture in the world frame, every frame once and in order, and
// the sound with it. The scores are those of the multisampled render the software
// renderer's single sample replaced; it must stay within 0.3 dB of them.
TEST(DualFisheyeExport, StabilizedPanoramaKeepsThePictureFramesAndSound) {
  GeneratedFile generated;
  ASSERT_TRUE(LoadGenerated("KOR_EXPORT_FISHEYE_AV", &generated));
  const std::string& source = generated.source;
  const korv::Truth& truth = generated.truth;
  const cv::Mat& scene = generated.scene;
  constexpr int kW = 960, kH = 480;
  auto task = MakeTask(source, "stabilized.mp4", 3, kW, kH, 30.0, 0.0, 44 / 30.0);
  task->stabilization_enabled = true;
  auto ends = RunTaskEnds(task);
  ASSERT_EQ(1, ends->count);
  ASSERT_EQ(Exporter::kStateComplete, ends->state) << ends->desc;
  const std::string out = task->GetOutputPath().toStdString();
  const auto got = DecodedFrames(out, kW, kH);
  ASSERT_EQ(45u, got.size());

  const cv::Mat all(kH, kW, CV_8U, cv::Scalar(255));
  struct Score {
    int frame;
    double psnr;  // dB, the 4-sample render's
  };
  for (const Score& want : {Score{0, kPsnrFrame0}, Score{22, kPsnrFrame22}, Score{44, kPsnrFrame44}}) {
    const cv::Mat truthPicture = korv::ExpectedPanorama(truth, scene, want.frame, {kW, kH}, true);
    const double psnr = korv::SmoothPanoramaPsnr(got[want.frame], truthPicture, all);
    std::printf("stabilized frame %d: %.2f dB (was %.2f)\n", want.frame, psnr, want.psnr);
    EXPECT_GE(psnr, want.psnr - 0.3) << "frame " << want.frame;
    if (want.frame > 0) {
      const cv::Mat turned = korv::ExpectedPanorama(truth, scene, want.frame, {kW, kH}, false);
      EXPECT_LT(korv::SmoothPanoramaPsnr(got[want.frame], turned, all), psnr - 3.0) << "the camera's turn is taken out";
    }
  }
  // Every frame once, in order, 1/30 s apart.
  const std::string times = Probe(out, "-select_streams v:0 -show_entries frame=pts_time -of csv=p=0");
  std::istringstream lines(times);
  std::vector<double> pts;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) pts.push_back(std::atof(line.c_str()));
  }
  ASSERT_EQ(45u, pts.size()) << times;
  for (size_t k = 1; k < pts.size(); ++k) EXPECT_NEAR(1.0 / 30, pts[k] - pts[k - 1], 1e-3) << "frame " << k;
  // The audio mark at frame 30 stays within a frame of its picture.
  const auto sourceSound = kor_export_test::DecodeWithFfmpeg(source, 2);
  const auto sound = kor_export_test::DecodeWithFfmpeg(out, 2);
  ASSERT_EQ(2u, sound.size());
  ASSERT_FALSE(sourceSound.empty());
  const size_t sourceGap = QuietestAt(sourceSound[0], 800 * 48, 1200 * 48);
  const size_t gap = QuietestAt(sound[0], 800 * 48, 1200 * 48);
  EXPECT_LE(std::abs(static_cast<double>(gap) - static_cast<double>(sourceGap)), 48000.0 / 30) << sourceGap << " " << gap;
}

// The shift of b against a (phase correlation of the luma), pixels.
cv::Point2d ShiftOf(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat ga, gb;
  cv::cvtColor(a, ga, cv::COLOR_BGR2GRAY);
  cv::cvtColor(b, gb, cv::COLOR_BGR2GRAY);
  ga.convertTo(ga, CV_32F);
  gb.convertTo(gb, CV_32F);
  return cv::phaseCorrelate(ga, gb);
}

// Exports a task with the processor road allowed or not: its frames
// decoded at the task's size, and the log lines it wrote in `log`.
std::vector<cv::Mat> ExportByRoad(const std::shared_ptr<PersistentExportParam>& task, bool processorAllowed,
                                  std::string* log) {
  atelier::ExportRenderBase::SetCpuStitchAllowed(processorAllowed);
  const std::streamoff from = LogSize();
  auto ends = RunTaskEnds(task);
  atelier::ExportRenderBase::SetCpuStitchAllowed(true);
  *log = LogSince(from);
  EXPECT_EQ(Exporter::kStateComplete, ends->state) << ends->desc;
  return DecodedFrames(task->GetOutputPath().toStdString(), task->output_width, task->output_height);
}

// A clip's frames by road as its export logged them: stitched on the
// processor, and source frames uploaded for OpenGL; -1 without the line.
// `target`: OpenGL's offscreen target was made for the clip.
struct ClipRoads {
  int stitched = -1;
  int uploaded = -1;
  bool target = false;
};
ClipRoads ClipRoadsIn(const std::string& log) {
  const std::string head = "export clip: ";
  ClipRoads roads;
  const size_t at = log.rfind(head);
  if (at != std::string::npos) {
    std::sscanf(log.c_str() + at + head.size(), "%d frames stitched on the processor, %d source frames uploaded",
                &roads.stitched, &roads.uploaded);
    const std::string line = log.substr(at, log.find('\n', at) - at);
    roads.target = line.find(", an offscreen target made") != std::string::npos;
  }
  return roads;
}

// On this machine's software renderer the stabilized two-lens panorama
// comes from the processor's stitcher: the same picture as the OpenGL
// road's (forced here) and the truth's, nothing moved, and no source frame
// is uploaded to OpenGL for it, nor an offscreen target made. A logo keeps
// the task on OpenGL.
TEST(DualFisheyeExport, ProcessorStitchDrawsTheGlPictureAndOnlyWhereItApplies) {
  GeneratedFile generated;
  ASSERT_TRUE(LoadGenerated("KOR_EXPORT_FISHEYE_AV", &generated));
  const std::string& source = generated.source;
  const korv::Truth& truth = generated.truth;
  const cv::Mat& scene = generated.scene;
  constexpr int kW = 960, kH = 480, kLast = 20;
  const std::string processorLine = "export frames stitched on the processor";
  auto run = [&](const std::string& name, bool processorAllowed, bool logo, std::string* log) {
    auto task = MakeTask(source, name, 3, kW, kH, 30.0, 0.0, kLast / 30.0);
    task->stabilization_enabled = true;
    if (logo) {
      const std::string logoPath = (OutDir() / "processor_logo.png").string();
      cv::imwrite(logoPath, cv::Mat(64, 64, CV_8UC3, cv::Scalar(0, 0, 255)));
      task->logo_enabled = true;
      task->logo_path = QString::fromStdString(logoPath);
      task->logo_size = 0.5f;
    }
    return ExportByRoad(task, processorAllowed, log);
  };
  std::string log;
  const auto processor = run("processor_road.mp4", true, false, &log);
  EXPECT_EQ(1, Count(log, processorLine)) << "the plain panorama takes the processor road";
  const ClipRoads processorRoads = ClipRoadsIn(log);
  const auto gl = run("gl_road.mp4", false, false, &log);
  EXPECT_EQ(0, Count(log, processorLine)) << "the road can be switched off";
  const ClipRoads glRoads = ClipRoadsIn(log);
  ASSERT_GE(processor.size(), size_t(kLast + 1));
  ASSERT_EQ(processor.size(), gl.size());
  EXPECT_EQ(int(processor.size()), processorRoads.stitched);
  EXPECT_EQ(0, processorRoads.uploaded) << "frames the processor stitches are not uploaded";
  EXPECT_FALSE(processorRoads.target) << "nothing is drawn into an offscreen target";
  EXPECT_EQ(0, glRoads.stitched);
  EXPECT_EQ(int(gl.size()), glRoads.uploaded);
  EXPECT_TRUE(glRoads.target);

  const cv::Mat all(kH, kW, CV_8U, cv::Scalar(255));
  for (int k : {0, kLast / 2, kLast}) {
    const cv::Mat want = korv::ExpectedPanorama(truth, scene, k, {kW, kH}, true);
    const double cpu = korv::SmoothPanoramaPsnr(processor[size_t(k)], want, all);
    const double gpu = korv::SmoothPanoramaPsnr(gl[size_t(k)], want, all);
    const double between = korv::SmoothPanoramaPsnr(processor[size_t(k)], gl[size_t(k)], all);
    const cv::Point2d shift = ShiftOf(gl[size_t(k)], processor[size_t(k)]);
    std::printf("frame %d: processor %.2f dB, OpenGL %.2f dB against the truth; %.2f dB between, shift %+.2f %+.2f\n",
                k, cpu, gpu, between, shift.x, shift.y);
    EXPECT_GE(cpu, kProcessorPsnrFloor) << "frame " << k;
    EXPECT_GE(cpu, gpu - 0.3) << "frame " << k;
    EXPECT_GE(between, kRoadsPsnrFloor) << "frame " << k;
    EXPECT_LT(std::hypot(shift.x, shift.y), 0.1) << "frame " << k;
  }

  run("logo_road.mp4", true, true, &log);
  EXPECT_EQ(0, Count(log, processorLine)) << "a logo is drawn by OpenGL";
}

// Where the saturated cap of one colour (0 blue, 1 green, 2 red) lies in an
// equirectangular BGR frame: the mean direction of its pixels, each weighed
// by its solid angle, in the generator's pixel convention (column x at
// azimuth 2 pi - 2 pi x / W, row y at pi y / H from +Z).
bool CapDirection(const cv::Mat& bgr, int channel, cv::Vec3d* out) {
  cv::Vec3d sum(0, 0, 0);
  int pixels = 0;
  for (int y = 0; y < bgr.rows; ++y) {
    const double theta = (y + 0.5) * M_PI / bgr.rows;
    for (int x = 0; x < bgr.cols; ++x) {
      const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
      if (p[channel] < 150 || p[(channel + 1) % 3] > 100 || p[(channel + 2) % 3] > 100) continue;
      const double phi = 2 * M_PI - (x + 0.5) * 2 * M_PI / bgr.cols;
      const cv::Vec3d ray(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
      sum += std::sin(theta) * ray;
      ++pixels;
    }
  }
  if (pixels < 20) return false;
  *out = cv::normalize(sum);
  return true;
}

// The rotation that best carries the directions `from` onto `to` (Kabsch).
cv::Matx33d BestRotation(const std::vector<cv::Vec3d>& from, const std::vector<cv::Vec3d>& to) {
  cv::Matx33d h = cv::Matx33d::zeros();
  for (size_t i = 0; i < from.size(); ++i) h += from[i] * to[i].t();
  cv::Mat w, u, vt;
  cv::SVD::compute(cv::Mat(h), w, u, vt);
  const cv::Matx33d U(u), V(cv::Mat(vt.t()));
  const double d = cv::determinant(V * U.t()) < 0 ? -1 : 1;
  return V * cv::Matx33d(1, 0, 0, 0, 1, 0, 0, 0, d) * U.t();
}

double RotationDegrees(const cv::Matx33d& r) {
  return std::acos(std::max(-1.0, std::min(1.0, (cv::trace(r) - 1) / 2))) * 180 / M_PI;
}

// A 10 s clip of 30/1 frames shaking 2 degrees at 3 Hz while it turns once
// round (so that the last second sees the world through the same parts of
// the lenses as the first), three caps painted on the world it films,
// exported stabilized: the caps stand where the truth puts them (up to the
// one turn of the gyro's world, fitted in the first second) as closely in
// the last second as in the first. The trailer's frame times alone would
// put each frame from the 101st on at the gyro time of the frame before:
// the caps then sway by nearly 3 degrees.
TEST(DualFisheyeExport, StabilizedLongClipHoldsTheWorldInItsLastSecondAsInItsFirst) {
  GeneratedFile generated;
  ASSERT_TRUE(LoadGenerated("KOR_EXPORT_SHAKE_LONG", &generated));
  std::vector<korv::CapTruth> caps;
  std::string failure;
  ASSERT_TRUE(korv::LoadCapTruth(generated.source + ".truth.json", &caps, &failure)) << failure;
  ASSERT_EQ(3u, caps.size());
  const int channelOf[3] = {2, 1, 0};  // the fixture's red, green and blue caps
  constexpr int kW = 960, kH = 480, kFrames = 300;
  auto task = MakeTask(generated.source, "shake_long.mp4", 3, kW, kH, 30.0, 0.0, kFrames / 30.0);
  task->stabilization_enabled = true;
  auto ends = RunTaskEnds(task);
  ASSERT_EQ(1, ends->count);
  ASSERT_EQ(Exporter::kStateComplete, ends->state) << ends->desc;
  const std::string out = task->GetOutputPath().toStdString();
  ASSERT_EQ(std::to_string(kFrames), StreamField(out, "v:0", "nb_frames"));

  // The first and the last second, decoded by ffmpeg.
  const std::string raw = kor_test::ScratchPath(out, ".bgr");
  int status = -1;
  kor_test::Shell("ffmpeg -v error -y -i '" + out + "' -vf \"select='lt(n\\,30)+gte(n\\," +
                      std::to_string(kFrames - 30) + ")'\" -fps_mode passthrough -f rawvideo -pix_fmt bgr24 '" + raw +
                      "' 2>&1",
                  &status);
  ASSERT_EQ(0, status);
  std::ifstream in(raw, std::ios::binary);
  std::vector<cv::Matx33d> turns;  // truth's world to the frame's, per frame
  std::vector<cv::Vec3d> pooledWorld, pooledSeen;
  cv::Mat frame(kH, kW, CV_8UC3);
  for (int k = 0; in.read(reinterpret_cast<char*>(frame.data), std::streamsize(frame.total() * 3)); ++k) {
    const int index = k < 30 ? k : kFrames - 60 + k;
    std::vector<cv::Vec3d> world, seen;
    for (size_t c = 0; c < caps.size(); ++c) {
      cv::Vec3d at;
      ASSERT_TRUE(CapDirection(frame, channelOf[c], &at)) << caps[c].colour << " cap missing in frame " << index;
      world.push_back(caps[c].frames.at(size_t(index)).world);
      seen.push_back(at);
    }
    turns.push_back(BestRotation(world, seen));
    if (k < 30) {
      pooledWorld.insert(pooledWorld.end(), world.begin(), world.end());
      pooledSeen.insert(pooledSeen.end(), seen.begin(), seen.end());
    }
  }
  std::filesystem::remove(raw);
  ASSERT_EQ(60u, turns.size());
  // The gyro's world is the truth's, levelled, turned by the heading of the
  // shaken first frame.
  const cv::Matx33d reference = BestRotation(pooledWorld, pooledSeen);
  EXPECT_LT(RotationDegrees(reference), 3.0);
  double first = 0, last = 0;
  for (size_t k = 0; k < turns.size(); ++k) {
    double& worst = k < 30 ? first : last;
    worst = std::max(worst, RotationDegrees(turns[k] * reference.t()));
  }
  std::printf("stabilized 10 s clip: the world off by at most %.3f degrees in the first second, %.3f in the last\n",
              first, last);
  EXPECT_LT(first, 0.4);
  EXPECT_LT(last, 0.4);
}

// PSNR of two pictures both low-passed a little: the render and the truth
// sample the scene's one-pixel lines at different places.
double SmoothPsnr(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat sa, sb;
  cv::GaussianBlur(a, sa, {0, 0}, 1.5);
  cv::GaussianBlur(b, sb, {0, 0}, 1.5);
  return cv::PSNR(sa, sb);
}

cv::Mat PinholeDirections(int width, int height, double fov, bool fovAcrossWidth, double yaw, double distance = 0.0);

// A keyframed reframe of the stabilized two-lens file: the view pans across
// the lens seam, tilts and rolls over the frames.
std::shared_ptr<atelier::ProjectSettings> MovingViewSettings(double distance, double toDistance) {
  constexpr double kPi = 3.14159265358979323846;
  auto settings = std::make_shared<atelier::ProjectSettings>();
  atelier::SphericalRenderInfo from;
  from.pan = -0.4;
  from.tilt = 0.0;
  from.fov = kPi * 100 / 180;
  from.distance = distance;
  atelier::SphericalRenderInfo to = from;
  to.pan = kPi / 2 + 0.4;
  to.tilt = 0.5;
  to.roll = 0.3;
  to.distance = toDistance;
  auto a = std::make_shared<atelier::KeyFrame>("point1", 0, from);
  auto b = std::make_shared<atelier::KeyFrame>("point2", 700, to);
  settings->getTimelineModel()->recording.SetKeyframes({std::make_shared<atelier::Transition>("point1-point2", a, b)},
                                                       {a, b});
  return settings;
}

// On this machine's software renderer a reframed (capture-mode) view of the
// stabilized two-lens file comes from the processor's stitcher too: where
// the perspective camera's rays through the output pixels meet the sphere,
// turned as the sphere turns. It draws the OpenGL road's picture (forced
// here) while the view moves, from the centre and from the default
// distance; a camera outside the sphere stays on OpenGL, and a view that
// leaves the sphere mid-way is drawn by OpenGL from then on, each frame
// from its own upload.
TEST(DualFisheyeExport, ProcessorStitchDrawsTheGlReframedView) {
  GeneratedFile generated;
  ASSERT_TRUE(LoadGenerated("KOR_EXPORT_FISHEYE_AV", &generated));
  constexpr int kW = 640, kH = 360, kLast = 20;
  const std::string viewLine = "export frames stitched on the processor (perspective view)";
  const std::string refusedLine = "export frames drawn by OpenGL (not a perspective view from inside the sphere)";
  auto run = [&](const std::string& name, bool processorAllowed, double distance, std::string* log,
                 double toDistance = -1.0) {
    auto task = MakeTask(generated.source, name, 3, kW, kH, 30.0, 0.0, kLast / 30.0);
    task->stabilization_enabled = true;
    task->capture_mode = true;
    task->project_settings = MovingViewSettings(distance, toDistance < 0.0 ? distance : toDistance);
    return ExportByRoad(task, processorAllowed, log);
  };
  std::string log;
  const auto processor = run("processor_view.mp4", true, 0.0, &log);
  EXPECT_EQ(1, Count(log, viewLine)) << "the reframed view takes the processor road";
  const auto gl = run("gl_view.mp4", false, 0.0, &log);
  EXPECT_EQ(0, Count(log, "export frames stitched on the processor")) << "the road can be switched off";
  ASSERT_GE(processor.size(), size_t(1));

  const auto agree = [&](const std::vector<cv::Mat>& cpu, const std::vector<cv::Mat>& gpu, const char* view) {
    ASSERT_GE(cpu.size(), size_t(kLast + 1));
    ASSERT_EQ(cpu.size(), gpu.size());
    for (int k : {0, 7, 14, kLast}) {
      const double between = SmoothPsnr(cpu[size_t(k)], gpu[size_t(k)]);
      const cv::Point2d shift = ShiftOf(gpu[size_t(k)], cpu[size_t(k)]);
      std::printf("%s frame %d: processor against OpenGL %.2f dB, shift %+.3f %+.3f\n", view, k, between, shift.x,
                  shift.y);
      EXPECT_GE(between, kRoadsPsnrFloor) << view << " frame " << k;
      EXPECT_LT(std::hypot(shift.x, shift.y), 0.1) << view << " frame " << k;
      if (::testing::Test::HasFailure()) {
        const std::string at = std::string(view) + "_" + std::to_string(k) + ".png";
        cv::imwrite((OutDir() / ("processor_" + at)).string(), cpu[size_t(k)]);
        cv::imwrite((OutDir() / ("gl_" + at)).string(), gpu[size_t(k)]);
      }
    }
  };
  agree(processor, gl, "centred view");

  // Where the view starts (pan -0.4, level) both roads show the truth as
  // the reframed equirectangular file does: the field of view across the
  // height, the pan turning towards +yaw, no half turn.
  constexpr double kPi = 3.14159265358979323846;
  const auto truthAt = [&](double pan, double distance) {
    return korv::ExpectedAtDirections(generated.truth, generated.scene, 0,
                                      PinholeDirections(kW, kH, kPi * 100 / 180, false, pan, distance), true);
  };
  const auto scoreFirst = [&](const cv::Mat& cpuFrame, const cv::Mat& gpuFrame, double distance, const char* view) {
    const double cpu = SmoothPsnr(cpuFrame, truthAt(-0.4, distance));
    const double gpu = SmoothPsnr(gpuFrame, truthAt(-0.4, distance));
    const double turned = SmoothPsnr(cpuFrame, truthAt(0.4, distance));
    std::printf("%s frame 0 against the truth: processor %.2f dB, OpenGL %.2f dB (%.2f dB with the pan turned the "
                "other way)\n",
                view, cpu, gpu, turned);
    EXPECT_GE(cpu, 31.0) << view;
    EXPECT_GE(cpu, gpu - 0.3) << view;
    EXPECT_GT(cpu, turned + 10.0) << view;
  };
  scoreFirst(processor[0], gl[0], 0.0, "centred view");

  // The default view's camera, 0.6 of the radius behind the centre.
  const auto fromBehind = run("processor_behind.mp4", true, 0.6, &log);
  EXPECT_EQ(1, Count(log, viewLine)) << "a camera inside the sphere takes the processor road";
  const auto glFromBehind = run("gl_behind.mp4", false, 0.6, &log);
  agree(fromBehind, glFromBehind, "view from behind the centre");
  scoreFirst(fromBehind[0], glFromBehind[0], 0.6, "view from behind the centre");

  run("outside_view.mp4", true, 1.5, &log);
  EXPECT_EQ(1, Count(log, refusedLine)) << "a camera outside the sphere is drawn by OpenGL";
  EXPECT_EQ(0, Count(log, "export frames stitched on the processor"));

  // From the centre to outside the sphere: the first frames stitched, the
  // rest uploaded and drawn by OpenGL (into a target made for them), as the
  // OpenGL road draws them all.
  const auto leaving = run("processor_leaving.mp4", true, 0.0, &log, 2.0);
  const ClipRoads roads = ClipRoadsIn(log);
  const auto glLeaving = run("gl_leaving.mp4", false, 0.0, &log, 2.0);
  std::printf("view leaving the sphere: %d frames stitched, %d uploaded\n", roads.stitched, roads.uploaded);
  EXPECT_GT(roads.stitched, 0);
  EXPECT_GT(roads.uploaded, 0);
  EXPECT_TRUE(roads.target);
  EXPECT_EQ(int(leaving.size()), roads.stitched + roads.uploaded);
  agree(leaving, glLeaving, "view leaving the sphere");
}

// Frame k of the two roads: each against the truth's panorama
// (SmoothPanoramaPsnr, the whole picture), the two against each other, and
// the processor's shift from OpenGL's picture.
struct RoadScores {
  double cpu, gpu, between;
  cv::Point2d shift;
};
RoadScores ScoreRoads(const GeneratedFile& generated, const cv::Mat& processor, const cv::Mat& gl, int k) {
  const cv::Mat all(processor.rows, processor.cols, CV_8U, cv::Scalar(255));
  const cv::Mat want = korv::ExpectedPanorama(generated.truth, generated.scene, k, processor.size(), true);
  return {korv::SmoothPanoramaPsnr(processor, want, all), korv::SmoothPanoramaPsnr(gl, want, all),
          SmoothPsnr(processor, gl), ShiftOf(gl, processor)};
}

// The OpenGL road's scores against the truth (SmoothPanoramaPsnr, the
// whole picture) of the dynamic-stitch panorama of the parallax file at
// frames 0, 150 and 299, measured once on the software renderer; the
// processor road stays within 0.3 dB of each.
constexpr double kDynamicGlPsnr[3] = {23.34, 23.03, 23.19};

// Dynamic stitching, the default, of a stabilized two-lens file whose
// lenses see a near room with parallax (the stitcher's maps bend where the
// lenses meet): on this machine's software renderer the panorama comes
// from the processor through the maps the object's stitcher makes for
// every frame, no source frame uploaded to OpenGL; it draws the OpenGL
// road's picture (forced here) and scores as it does against the truth;
// the stitch's set-up is made while the first frame is decoded. The maps
// move the picture where the lenses meet: the lens model's own seam
// (dynamic stitching off) differs there.
TEST(DualFisheyeExport, ProcessorStitchDrawsTheDynamicStitchGlPicture) {
  GeneratedFile generated;
  ASSERT_TRUE(LoadGenerated("KOR_EXPORT_PARALLAX", &generated));
  constexpr int kW = 960, kH = 480, kLast = 299;
  auto run = [&](const std::string& name, bool processorAllowed, bool dynamic, std::string* log) {
    auto task = MakeTask(generated.source, name, 3, kW, kH, 30.0, 0.0, kLast / 30.0);
    task->stabilization_enabled = true;
    task->dynamic_stitching = dynamic;
    return ExportByRoad(task, processorAllowed, log);
  };
  std::string log;
  const auto processor = run("dynamic_processor.mp4", true, true, &log);
  EXPECT_EQ(1, Count(log, "export frames stitched on the processor through the dynamic stitch maps"));
  EXPECT_EQ(1, Count(log, "blender made ahead of the first frame, for 1920 x 960 frames"));
  EXPECT_EQ(0, Count(log, "the blender made ahead does not fit the first frame"));
  const ClipRoads processorRoads = ClipRoadsIn(log);
  const auto gl = run("dynamic_gl.mp4", false, true, &log);
  const ClipRoads glRoads = ClipRoadsIn(log);
  ASSERT_GE(processor.size(), size_t(kLast + 1));
  ASSERT_EQ(processor.size(), gl.size());
  EXPECT_EQ(int(processor.size()), processorRoads.stitched);
  EXPECT_EQ(0, processorRoads.uploaded) << "frames the processor stitches are not uploaded";
  EXPECT_EQ(int(gl.size()), glRoads.uploaded);
  const auto fixed = run("fixed_seam_processor.mp4", true, false, &log);
  ASSERT_EQ(processor.size(), fixed.size());

  const int frames[3] = {0, 150, kLast};
  for (int i = 0; i < 3; i++) {
    const int k = frames[i];
    const auto [cpu, gpu, between, shift] = ScoreRoads(generated, processor[size_t(k)], gl[size_t(k)], k);
    const double seam = SmoothPsnr(processor[size_t(k)], fixed[size_t(k)]);
    std::printf("dynamic frame %d: processor %.2f dB, OpenGL %.2f dB (kept %.2f) against the truth; %.2f dB between, "
                "shift %+.3f %+.3f; %.2f dB from the fixed seam\n",
                k, cpu, gpu, kDynamicGlPsnr[i], between, shift.x, shift.y, seam);
    EXPECT_GE(cpu, kDynamicGlPsnr[i] - 0.3) << "frame " << k;
    EXPECT_GE(cpu, gpu - 0.3) << "frame " << k;
    EXPECT_GE(between, 40.0) << "frame " << k;
    EXPECT_LT(std::hypot(shift.x, shift.y), 0.1) << "frame " << k;
    EXPECT_LT(seam, between - 3.0) << "frame " << k << ": the dynamic maps move the seam";
    if (::testing::Test::HasFailure()) {
      cv::imwrite((OutDir() / ("dynamic_processor_" + std::to_string(k) + ".png")).string(), processor[size_t(k)]);
      cv::imwrite((OutDir() / ("dynamic_gl_" + std::to_string(k) + ".png")).string(), gl[size_t(k)]);
    }
  }
}

// The options of the stitching dock on the same file, a second of it:
// image fusion (lens panoramas built on the processor for the fusion),
// colour adjustment (shell type 1: the lens gains, a narrower seam) and
// the drone suite (the seam kept whole): each on the processor, with the
// OpenGL road's picture and score (the OpenGL road's scores at frames 0,
// 15 and 30 kept here); fusion and colour adjustment change that picture
// well beyond the roads' difference.
TEST(DualFisheyeExport, ProcessorStitchDrawsTheDynamicStitchOptions) {
  GeneratedFile generated;
  ASSERT_TRUE(LoadGenerated("KOR_EXPORT_PARALLAX", &generated));
  constexpr int kW = 960, kH = 480, kLast = 30;
  struct Option {
    const char* name;
    bool fusion;
    int shell;
    bool drone;
    double gl[3];  // the OpenGL road against the truth
  };
  const Option options[] = {
      {"image fusion", true, 0, false, {24.24, 24.28, 23.98}},
      {"colour adjustment", false, 1, false, {23.54, 23.67, 23.36}},
      {"drone suite", false, 0, true, {23.34, 23.38, 23.05}},
  };
  const auto exportWith = [&](const std::string& name, bool processorAllowed, const Option* option, std::string* log) {
    auto task = MakeTask(generated.source, name, 3, kW, kH, 30.0, 0.0, kLast / 30.0);
    task->stabilization_enabled = true;
    task->dynamic_stitching = true;
    if (option) {
      task->image_fusion = option->fusion;
      task->shell_type = option->shell;
      task->drone_suite = option->drone;
    }
    return ExportByRoad(task, processorAllowed, log);
  };
  std::string plainLog;
  // the OpenGL road without the options
  const auto plain = exportWith("option_plain_gl.mp4", false, nullptr, &plainLog);
  for (const Option& option : options) {
    SCOPED_TRACE(option.name);
    auto run = [&](const std::string& name, bool processorAllowed, std::string* log) {
      return exportWith(name, processorAllowed, &option, log);
    };
    std::string log;
    const std::string stem = std::string("option_") + std::to_string(&option - options);
    const auto processor = run(stem + "_processor.mp4", true, &log);
    const ClipRoads roads = ClipRoadsIn(log);
    const auto gl = run(stem + "_gl.mp4", false, &log);
    ASSERT_GE(processor.size(), size_t(kLast + 1));
    ASSERT_EQ(processor.size(), gl.size());
    ASSERT_EQ(plain.size(), gl.size());
    EXPECT_EQ(int(processor.size()), roads.stitched);
    EXPECT_EQ(0, roads.uploaded);
    const int frames[3] = {0, 15, kLast};
    for (int i = 0; i < 3; i++) {
      const int k = frames[i];
      const auto [cpu, gpu, between, shift] = ScoreRoads(generated, processor[size_t(k)], gl[size_t(k)], k);
      const double changed = SmoothPsnr(gl[size_t(k)], plain[size_t(k)]);
      std::printf("%s frame %d: processor %.2f dB, OpenGL %.2f dB (kept %.2f) against the truth; %.2f dB between, "
                  "shift %+.3f %+.3f; OpenGL %.2f dB from its picture without the option\n",
                  option.name, k, cpu, gpu, option.gl[i], between, shift.x, shift.y, changed);
      if (option.fusion || option.shell == 1) EXPECT_LT(changed, between - 3.0) << "frame " << k << ": the option tells";
      EXPECT_GE(cpu, option.gl[i] - 0.3) << "frame " << k;
      EXPECT_GE(cpu, gpu - 0.3) << "frame " << k;
      EXPECT_GE(between, 40.0) << "frame " << k;
      EXPECT_LT(std::hypot(shift.x, shift.y), 0.1) << "frame " << k;
    }
  }
}

// A reframed (capture-mode) view of the dynamic stitch: the sphere object
// seen from inside, its maps per vertex and its weight per pixel, on the
// processor as OpenGL draws it, from the centre and from behind it (the
// OpenGL road's scores against the truth at frame 0 kept here).
TEST(DualFisheyeExport, ProcessorStitchDrawsTheDynamicStitchReframedView) {
  GeneratedFile generated;
  ASSERT_TRUE(LoadGenerated("KOR_EXPORT_PARALLAX", &generated));
  constexpr int kW = 640, kH = 360, kLast = 299;
  constexpr double kPi = 3.14159265358979323846;
  struct View {
    const char* name;
    double distance;
    double gl;  // frame 0 against the truth, the OpenGL road
  };
  for (const View& view : {View{"centred view", 0.0, 20.81}, View{"view from behind the centre", 0.6, 20.58}}) {
    SCOPED_TRACE(view.name);
    auto run = [&](const std::string& name, bool processorAllowed, std::string* log) {
      auto task = MakeTask(generated.source, name, 3, kW, kH, 30.0, 0.0, kLast / 30.0);
      task->stabilization_enabled = true;
      task->dynamic_stitching = true;
      task->capture_mode = true;
      task->project_settings = MovingViewSettings(view.distance, view.distance);
      return ExportByRoad(task, processorAllowed, log);
    };
    std::string log;
    const std::string stem = view.distance > 0.0 ? "dynamic_behind" : "dynamic_centred";
    const auto processor = run(stem + "_processor.mp4", true, &log);
    EXPECT_EQ(1, Count(log, "export frames stitched on the processor (perspective view) through the dynamic stitch maps"));
    const ClipRoads roads = ClipRoadsIn(log);
    const auto gl = run(stem + "_gl.mp4", false, &log);
    ASSERT_GE(processor.size(), size_t(kLast + 1));
    ASSERT_EQ(processor.size(), gl.size());
    EXPECT_EQ(int(processor.size()), roads.stitched);
    EXPECT_EQ(0, roads.uploaded);
    for (int k : {0, 150, kLast}) {
      const double between = SmoothPsnr(processor[size_t(k)], gl[size_t(k)]);
      const cv::Point2d shift = ShiftOf(gl[size_t(k)], processor[size_t(k)]);
      std::printf("%s frame %d: processor against OpenGL %.2f dB, shift %+.3f %+.3f\n", view.name, k, between,
                  shift.x, shift.y);
      EXPECT_GE(between, 40.0) << "frame " << k;
      EXPECT_LT(std::hypot(shift.x, shift.y), 0.1) << "frame " << k;
    }
    const cv::Mat truth = korv::ExpectedAtDirections(
        generated.truth, generated.scene, 0, PinholeDirections(kW, kH, kPi * 100 / 180, false, -0.4, view.distance),
        true);
    const double cpu = SmoothPsnr(processor[0], truth), gpu = SmoothPsnr(gl[0], truth);
    std::printf("%s frame 0 against the truth: processor %.2f dB, OpenGL %.2f dB (kept %.2f)\n", view.name, cpu, gpu,
                view.gl);
    EXPECT_GE(cpu, view.gl - 0.3);
    EXPECT_GE(cpu, gpu - 0.3);
  }
}

// The frame codes of an exported flat video, in order (-1 where a frame
// carries none, as a blend of two frames does).
std::vector<int> FrameCodes(const std::string& path, int width, int height) {
  std::vector<int> codes;
  for (const cv::Mat& frame : DecodedFrames(path, width, height))
    codes.push_back(korv::ReadFrameCode(frame, korv::FrameCodeCell(height)));
  return codes;
}

// The video stream's frame codes as ffmpeg's framemd5 muxer gives them:
// one "pts, size, md5" line a frame.
std::vector<std::string> VideoFrameMd5(const std::string& path) {
  std::istringstream lines(kor_test::Shell("ffmpeg -v error -i '" + path + "' -map 0:v:0 -f framemd5 - 2>&1"));
  std::vector<std::string> codes;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '#') codes.push_back(line);
  }
  return codes;
}

// With the processor stitching each picture on a worker behind the export's
// render thread (the default), the file is the one an export making every
// picture before the next frame writes, frame for frame; the encoder waits
// for a picture still in the making (held here until the writer either
// waits for it or takes it) rather than encoding the pool's old buffer.
TEST(PipelinedExport, PicturesStitchedBehindTheRenderThreadAreTheInOrderOnesAndWaitedFor) {
  GeneratedFile generated;
  ASSERT_TRUE(LoadGenerated("KOR_EXPORT_PARALLAX", &generated));
  constexpr int kW = 960, kH = 480;
  constexpr int64_t kHeld = 20;
  auto run = [&](const std::string& name, int inFlight) {
    auto task = MakeTask(generated.source, name, 3, kW, kH, 30.0, 0.0, 2.0);
    task->stabilization_enabled = true;
    task->dynamic_stitching = true;
    atelier::ExportRenderBase::SetPicturesInFlightForTesting(inFlight);
    std::string log;
    ExportByRoad(task, true, &log);
    atelier::ExportRenderBase::SetPicturesInFlightForTesting(0);
    EXPECT_EQ(1, Count(log, "export frames stitched on the processor through the dynamic stitch maps")) << name;
    return VideoFrameMd5(task->GetOutputPath().toStdString());
  };
  const auto inOrder = run("pipeline_in_order.mp4", 1);
  ASSERT_GE(inOrder.size(), size_t(60));

  struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    const kor::SampleFence* fence = nullptr;
    std::thread::id writer;
    // the pictures the writer waited for (it may come to one before the
    // worker starts it)
    std::set<const kor::SampleFence*> writerWaits;
    bool writerWaited = false, encoded = false, encodedUnfinished = false, timedOut = false;
  };
  auto held = std::make_shared<Held>();
  kor::VideoWriter::SetEncodeObserverForTesting([held](const kor::MediaSample& sample) {
    std::lock_guard<std::mutex> lock(held->mutex);
    held->writer = std::this_thread::get_id();
    if (held->fence && sample.GetFence().get() == held->fence) {
      held->encoded = true;
      held->encodedUnfinished = !held->fence->IsSignalled();
      held->changed.notify_all();
    }
  });
  kor::SampleFence::SetWaitObserverForTesting([held](const kor::SampleFence& fence) {
    std::lock_guard<std::mutex> lock(held->mutex);
    if (std::this_thread::get_id() == held->writer) {
      held->writerWaits.insert(&fence);
      held->changed.notify_all();
    }
  });
  zetrender::ModelCpuStitcher::SetJobGateForTesting([held](int64_t picture, const kor::SampleFence& fence) {
    if (picture != kHeld) return true;
    std::unique_lock<std::mutex> lock(held->mutex);
    held->fence = &fence;
    // only a safety net: the writer comes to the picture in either case
    held->timedOut = !held->changed.wait_for(lock, std::chrono::seconds(60), [&] {
      held->writerWaited = held->writerWaits.count(&fence) > 0;
      return held->writerWaited || held->encoded;
    });
    return true;
  });
  const auto pipelined = run("pipeline_behind.mp4", 3);
  zetrender::ModelCpuStitcher::SetJobGateForTesting(nullptr);
  kor::SampleFence::SetWaitObserverForTesting(nullptr);
  kor::VideoWriter::SetEncodeObserverForTesting(nullptr);

  EXPECT_FALSE(held->timedOut);
  EXPECT_TRUE(held->writerWaited) << "the writer waits for the picture held in the making";
  EXPECT_TRUE(held->encoded);
  EXPECT_FALSE(held->encodedUnfinished) << "picture " << kHeld << " was encoded before it was made";
  ASSERT_EQ(inOrder.size(), pipelined.size());
  for (size_t k = 0; k < inOrder.size(); ++k) EXPECT_EQ(inOrder[k], pipelined[k]) << "frame " << k;
}

// A picture whose stitch fails behind the render thread ends the export in
// an error that names the frame, and leaves no file.
TEST(PipelinedExport, AStitchThatFailsOnTheWorkerEndsTheExportInAnError) {
  GeneratedFile generated;
  ASSERT_TRUE(LoadGenerated("KOR_EXPORT_PARALLAX", &generated));
  auto task = MakeTask(generated.source, "pipeline_failed.mp4", 3, 960, 480, 30.0, 0.0, 2.0);
  task->stabilization_enabled = true;
  task->dynamic_stitching = true;
  zetrender::ModelCpuStitcher::SetJobGateForTesting([](int64_t picture, const kor::SampleFence&) {
    return picture != 30;
  });
  const auto ends = RunTaskEnds(task);
  zetrender::ModelCpuStitcher::SetJobGateForTesting(nullptr);
  EXPECT_EQ(Exporter::kStateError, ends->state) << ends->desc;
  EXPECT_NE(std::string::npos, ends->desc.find("the processor's stitch of the frame at 1000")) << ends->desc;
  EXPECT_FALSE(fs::exists(task->GetOutputPath().toStdString()));
  for (const auto& entry : fs::directory_iterator(OutDir())) {
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find("pipeline_failed")) << entry.path();
  }
}

// The codes of a 30 fps source's frames whose times (whole ms) lie in [in, end].
std::vector<int> CodesBetween(int64_t in, int64_t end) {
  std::vector<int> codes;
  for (int k = 0; k < 45; ++k) {
    const auto t = static_cast<int64_t>(k * 1000.0 / 30.0);
    if (t >= in && t <= end) codes.push_back(k);
  }
  return codes;
}

std::string Joined(const std::vector<int>& codes) {
  std::string text;
  for (int code : codes) text += std::to_string(code) + " ";
  return text;
}

TEST(ProjectExport, BothItemsOfATwoItemProjectInOrder) {
  const std::string source = Env("KOR_EXPORT_EQUIRECT_30");
  ASSERT_FALSE(source.empty());
  // The task's own item, 0 to one frame past 0.5 s, then a later stretch of
  // the same file.
  auto task = MakeTask(source, "two_items.mp4", 3, 960, 480, 30.0, 0.0, 0.5);
  auto ends = RunTaskEnds(task, [&](RunnableExporter& thread) {
    ASSERT_EQ(1, thread.projectSource()->GetItems().size());
    ASSERT_TRUE(thread.projectSource()->AddVideoClip({source}, 1000, 1300, -1));
  });
  ASSERT_EQ(1, ends->count);
  ASSERT_EQ(Exporter::kStateComplete, ends->state) << ends->desc;
  std::vector<int> want = CodesBetween(0, 533);
  for (int code : CodesBetween(1000, 1300)) want.push_back(code);
  EXPECT_EQ(Joined(want), Joined(FrameCodes(task->GetOutputPath().toStdString(), 960, 480)));
  EXPECT_TRUE(ExportCacheIsEmpty());
}

// The number of files in `folder`/cscache.
int CachedFiles(const QString& folder) {
  return QDir(folder + "/cscache").entryList(QDir::Files | QDir::NoDotAndDotDot).size();
}

// When a previewer's cache database starts it deletes the files it does not
// list from its folder. An export keeps its transition frames in a folder of
// its own, so a previewer starting while they wait keeps the blend whole.
TEST(ProjectExport, TransitionSurvivesAPreviewerCacheStartingMidExport) {
  const std::string source = Env("KOR_EXPORT_EQUIRECT_30");
  ASSERT_FALSE(source.empty());
  auto task = MakeTask(source, "transition.mp4", 3, 960, 480, 30.0, 0.0, 1.0);
  const QString previewerCache = QString::fromLocal8Bit(atelier::util::PathResolver::GetPreviewerCacheFolder());
  const QString exportCaches = atelier::util::PathResolver::GetAppDataFolder() + "/export_cache";
  bool sawFrames = false;
  auto ends = RunTaskEnds(
      task,
      [&](RunnableExporter& thread) {
        thread.projectSource()->GetItems().front()->SetTransitionDuration(400);
        ASSERT_TRUE(thread.projectSource()->AddVideoClip({source}, 0, 1000, -1));
      },
      [&](RunnableExporter& thread) {
        // Wait until the first item's tail is cached, wherever the export
        // keeps it, then start the previewer's cache database.
        QElapsedTimer wait;
        wait.start();
        while (!thread.isFinished() && wait.elapsed() < 60000) {
          int cached = CachedFiles(previewerCache);
          for (const QString& folder : QDir(exportCaches).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            cached += CachedFiles(exportCaches + "/" + folder);
          if (cached > 0) {
            sawFrames = true;
            break;
          }
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        kor::CutscenesCacher::Instance(previewerCache.toStdString());
      });
  ASSERT_EQ(1, ends->count);
  EXPECT_TRUE(sawFrames) << "the transition frames were never seen waiting";
  ASSERT_EQ(Exporter::kStateComplete, ends->state) << ends->desc;
  EXPECT_TRUE(ExportCacheIsEmpty());
  // Half of the 400 ms transition comes off each side of the cut: the first
  // item ends 200 ms early (its cached tail goes into the blend), the second
  // starts 200 ms in.
  std::vector<int> want = CodesBetween(0, 1033 - 200);
  for (int code : CodesBetween(200, 1000)) want.push_back(code);
  EXPECT_EQ(Joined(want), Joined(FrameCodes(task->GetOutputPath().toStdString(), 960, 480)));
}

TEST(ExportFailures, OddWidthFailsInSoftwareTooAfterTwoRetries) {
  auto task = MakeTask(Env("KOR_EXPORT_EQUIRECT_30"), "odd.mp4", 3, 1001, 480, 30.0, 0.0, 0.3);
  const auto from = LogSize();
  auto ends = RunTaskEnds(task);
  const std::string log = LogSince(from);
  ASSERT_EQ(1, ends->count);
  EXPECT_EQ(Exporter::kStateError, ends->state);
  EXPECT_EQ(-1, ends->code);
  EXPECT_EQ("Failed to switch to software encoder for 2 times!", ends->desc);
  EXPECT_EQ(1, Count(log, "Try to switch to software encoder for 1 times"));
  EXPECT_EQ(1, Count(log, "Try to switch to software encoder for 2 times"));
  EXPECT_EQ(1, Count(log, "After 2 times, stop trying to switch to software encoding."));
  EXPECT_FALSE(fs::exists(task->GetOutputPath().toStdString()));
  EXPECT_TRUE(ExportCacheIsEmpty());
}

TEST(ExportFailures, CancelBeforeTheStartAndMidExport) {
  {
    auto task = MakeTask(Env("KOR_EXPORT_EQUIRECT_30"), "cancel_early.mp4", 3, 960, 480, 30.0, 0.0, 1.0);
    auto ends = RunTaskEnds(task, [](RunnableExporter& thread) { thread.cancel(); });
    ASSERT_EQ(1, ends->count);
    EXPECT_EQ(Exporter::kStateCanceled, ends->state);
    EXPECT_EQ(-1, ends->code);
    EXPECT_EQ("Cancel", ends->desc);
    EXPECT_FALSE(fs::exists(task->GetOutputPath().toStdString()));
  }
  {
    auto task = MakeTask(Env("KOR_EXPORT_EQUIRECT_30"), "cancel_mid.mp4", 3, 960, 480, 30.0, 0.0, 1.4);
    auto ends = RunTaskEnds(task, nullptr, [](RunnableExporter& thread) { thread.cancel(); });
    ASSERT_EQ(1, ends->count);
    EXPECT_EQ(Exporter::kStateCanceled, ends->state);
    EXPECT_EQ(0, ends->code);
    EXPECT_EQ("Cancel", ends->desc);
    EXPECT_FALSE(fs::exists(task->GetOutputPath().toStdString()));
    EXPECT_TRUE(ExportCacheIsEmpty());
  }
}

TEST(PhotoSequenceExport, EveryPhotoBecomesOneFrame) {
  const std::string photo = Env("KOR_EXPORT_PHOTO");
  ASSERT_FALSE(photo.empty());
  const fs::path dir = OutDir() / "sequence";
  fs::create_directories(dir);
  auto group = std::make_shared<atelier::SourceGroup>();
  for (int i = 0; i < 30; ++i) {
    const fs::path copy = dir / ("IMG_seq_" + std::to_string(100 + i) + ".jpg");
    fs::copy_file(photo, copy, fs::copy_options::overwrite_existing);
    group->AddFile(QString::fromStdString(copy.string()));
  }
  group->SetType(atelier::SourceGroup::kPhotoInterval);
  auto manager = std::make_shared<atelier::SourceGroupManager>();
  manager->Register("sequence", group);
  atelier::SourceGroupManager::SetApplicationManager(manager);

  auto task = MakeTask("sequence", "sequence.mp4", 8, 480, 240, 30.0, 0, 0);
  auto ends = RunTaskEnds(task);
  ASSERT_EQ(1, ends->count);
  EXPECT_EQ(Exporter::kStateComplete, ends->state) << ends->desc;
  EXPECT_EQ("Finished", ends->desc);
  const std::string out = task->GetOutputPath().toStdString();
  EXPECT_EQ("30", StreamField(out, "v:0", "nb_read_frames -count_frames"));
  EXPECT_EQ("yuv420p", StreamField(out, "v:0", "pix_fmt"));
  EXPECT_EQ("480,240", StreamField(out, "v:0", "width,height"));
  EXPECT_EQ(std::string::npos, Probe(out, "-show_streams -select_streams v:0").find("Spherical Mapping"));
  EXPECT_FALSE(Probe(out, "-show_entries format_tags=creation_time -of csv=p=0").empty());
  // The frames are the photo, scaled.
  const cv::Mat picture = cv::imread(photo);
  ASSERT_FALSE(picture.empty());
  cv::Mat want;
  cv::resize(picture, want, {480, 240}, 0, 0, cv::INTER_AREA);
  const auto frames = DecodedFrames(out, 480, 240);
  ASSERT_EQ(30u, frames.size());
  EXPECT_GE(cv::PSNR(frames[0], want), 25.0);
  EXPECT_GE(cv::PSNR(frames[29], want), 25.0);

  // A group that is not there: no frames, one failure.
  atelier::SourceGroupManager::SetApplicationManager(std::weak_ptr<atelier::SourceGroupManager>());
  auto lost = MakeTask((dir / "IMG_missing.jpg").string(), "lost.mp4", 8, 480, 240, 30.0, 0, 0);
  auto failed = RunTaskEnds(lost);
  ASSERT_EQ(1, failed->count);
  EXPECT_EQ(Exporter::kStateError, failed->state);
  EXPECT_EQ(-1, failed->code);
  EXPECT_EQ("Source group is empty.", failed->desc);
  EXPECT_FALSE(fs::exists(lost->GetOutputPath().toStdString()));
}

// A task's body waits for the end its engine reports from a thread of its
// own, and the task's thread ends once that report is out: the engine is
// released at once, for a video and for a photo sequence alike.
TEST(ExportEnds, TaskThreadEndsOnceItsEngineReportsTheEnd) {
  const std::string photo = Env("KOR_EXPORT_PHOTO");
  ASSERT_FALSE(photo.empty());
  const fs::path dir = OutDir() / "ends_sequence";
  fs::create_directories(dir);
  auto group = std::make_shared<atelier::SourceGroup>();
  for (int i = 0; i < 3; ++i) {
    const fs::path copy = dir / ("IMG_ends_" + std::to_string(100 + i) + ".jpg");
    fs::copy_file(photo, copy, fs::copy_options::overwrite_existing);
    group->AddFile(QString::fromStdString(copy.string()));
  }
  group->SetType(atelier::SourceGroup::kPhotoInterval);
  auto manager = std::make_shared<atelier::SourceGroupManager>();
  manager->Register("ends_sequence", group);
  atelier::SourceGroupManager::SetApplicationManager(manager);

  const std::shared_ptr<PersistentExportParam> tasks[] = {
      MakeTask(Env("KOR_EXPORT_EQUIRECT_30"), "ends_video.mp4", 3, 640, 320, 30.0, 0.0, 0.2),
      MakeTask("ends_sequence", "ends_sequence.mp4", 8, 480, 240, 30.0, 0, 0),
  };
  for (const auto& task : tasks) {
    const std::string name = task->GetOutputPath().toStdString();
    RunnableExporter thread(task);
    std::atomic<int> reports{0};
    std::atomic<bool> fromTheTaskThread{false};
    std::atomic<int> state{-1};
    QObject::connect(
        &thread, &RunnableExporter::exportFinished, &thread,
        [&](QString, Exporter::State s, int, QString) {
          fromTheTaskThread = QThread::currentThread() == &thread;
          state = s;
          ++reports;
        },
        Qt::DirectConnection);
    thread.start();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (reports == 0 && std::chrono::steady_clock::now() < limit) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(1, reports.load()) << name;
    EXPECT_EQ(Exporter::kStateComplete, state.load()) << name;
    EXPECT_FALSE(fromTheTaskThread) << name << ": the end should come from the engine's thread";
    EXPECT_TRUE(thread.wait(QDeadlineTimer(30000))) << name << ": the task's thread did not end after its end";
    thread.wait();
  }
  atelier::SourceGroupManager::SetApplicationManager(std::weak_ptr<atelier::SourceGroupManager>());
}

// A frame renderer that keeps the engine inside its first frame until it
// is let go, then fails that frame: while it is held, no end of the
// engine's own can come.
class HeldFrameRender : public kor::FrameRender {
 public:
  int InterpolationMode() override { return 0; }
  bool UpdateDiscardUnit(const kor::MediaPosition&, const std::shared_ptr<kor::MediaUnit>&, double, double) override {
    return true;
  }
  bool UpdateUnit(const std::shared_ptr<kor::MediaUnit>&) override { return true; }
  void RenderMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition&,
                         std::shared_ptr<kor::MediaSample>&, int, const bool*) override {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    error = kor::MakeError(-1, "held render", "let go");
  }
  void RenderInsertedMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition&, cv::Mat&) override {
    error = kor::MakeError(-1, "held render", "no inserted frames");
  }
  void WillRenderTurnBack() override {}
  void RenderTurnBackMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition&,
                                 const std::shared_ptr<kor::MediaSample>&, std::shared_ptr<kor::MediaSample>&) override {
    error = kor::MakeError(-1, "held render", "no turn back");
  }
  void ClipExtensionCVMatEnd() override {}
  std::shared_ptr<kor::MediaSample> RenderClipExtensionCVMat(const cv::Mat&) override { return nullptr; }
  void RenderCutMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition&,
                            const std::shared_ptr<kor::MediaUnit>&, const kor::MediaPosition&,
                            const std::shared_ptr<kor::MediaUnit>&, std::shared_ptr<kor::MediaSample>&) override {
    error = kor::MakeError(-1, "held render", "no cuts");
  }
  void EndCutRender() override {}
  void ReleaseClip() override {}
  void Init() override {}

  void WaitUntilEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void LetGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// Whatever its engine reports, a task ends once, with the first end: an
// engine that reports two, and an end that crosses the user's Cancel (the
// engine's last frame done as Cancel arrives) in either order. The engine
// is held inside a frame meanwhile, so the ends come exactly as listed.
TEST(ExportEnds, TheFirstOfTheEnginesEndsIsTheTasksOnlyEnd) {
  struct Case {
    const char* what;
    bool cancel;
    Exporter::State first, second;
    int firstCode;
    const char* firstDesc;
  };
  const Case cases[] = {
      {"complete, then an error", false, Exporter::kStateComplete, Exporter::kStateError, 0, "Finished"},
      {"Cancel, then complete and canceled", true, Exporter::kStateComplete, Exporter::kStateCanceled, 0, "Finished"},
      {"Cancel, then canceled and complete", true, Exporter::kStateCanceled, Exporter::kStateComplete, 0, "Cancel"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto held = std::make_shared<HeldFrameRender>();
    RunnableExporter::setTrackedClipRenderMaker(
        [held](const std::shared_ptr<PersistentExportParam>&, const std::shared_ptr<atelier::CudaContext>&) {
          return std::static_pointer_cast<kor::FrameRender>(held);
        });
    auto task = MakeTask(Env("KOR_EXPORT_EQUIRECT_30"), "held_" + std::to_string(n++) + ".mp4", 9, 640, 320, 30.0,
                         0.0, 0.5);
    RunnableExporter thread(task);
    std::mutex mutex;
    std::vector<std::string> ends;
    QObject::connect(
        &thread, &RunnableExporter::exportFinished, &thread,
        [&](QString, Exporter::State state, int code, QString desc) {
          std::lock_guard<std::mutex> lock(mutex);
          ends.push_back(std::to_string(state) + " " + std::to_string(code) + " " + desc.toStdString());
        },
        Qt::DirectConnection);
    thread.start();
    held->WaitUntilEntered();
    const std::shared_ptr<atelier::ProjectExporter> engine = thread.videoExporter();
    ASSERT_TRUE(engine);
    if (c.cancel) thread.cancel();
    engine->HandleState(c.first, 0, nullptr);
    engine->HandleState(c.second, 0, c.second == Exporter::kStateError ? kor::MakeError(7, "test", "late") : nullptr);
    held->LetGo();
    thread.wait();
    RunnableExporter::setTrackedClipRenderMaker(nullptr);
    const std::vector<std::string> want = {std::to_string(c.first) + " " + std::to_string(c.firstCode) + " " +
                                           c.firstDesc};
    EXPECT_EQ(want, ends);
    EXPECT_FALSE(fs::exists(task->GetOutputPath().toStdString()));
  }
}

// The directions (generator frame) of a pinhole camera turned by `yaw` about
// the vertical, `fov` across its width (or height), at pixel centres.
cv::Mat PinholeDirections(int width, int height, double fov, bool fovAcrossWidth, double yaw, double distance) {
  const double half = std::tan(fov / 2.0);
  const double sx = fovAcrossWidth ? half : half * width / height;
  const double sy = fovAcrossWidth ? half * height / width : half;
  cv::Mat directions(height, width, CV_32FC3);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      // Sphere frame: looking along -z, x to the right, y up, from
      // `distance` behind the centre to where the ray meets the unit sphere.
      const double x0 = ((c + 0.5) / width * 2.0 - 1.0) * sx;
      const double y0 = -((r + 0.5) / height * 2.0 - 1.0) * sy;
      const double n0 = std::sqrt(x0 * x0 + y0 * y0 + 1.0);
      const double along = -distance / n0;
      const double t = std::sqrt(along * along + 1.0 - distance * distance) - along;
      const double x = t * x0 / n0, y = t * y0 / n0, z = distance - t / n0;
      const double tx = std::cos(yaw) * x + std::sin(yaw) * z;
      const double tz = -std::sin(yaw) * x + std::cos(yaw) * z;
      const double n = std::sqrt(tx * tx + y * y + tz * tz);
      // d_generator = (d.z, d.x, d.y).
      directions.at<cv::Vec3f>(r, c) = cv::Vec3f(float(tz / n), float(tx / n), float(y / n));
    }
  }
  return directions;
}

// A Zippa interval series made into one video is framed as its photos are
// when exported one by one: the Zippa view of the project's 16:9 aspect,
// the scene ahead of the lens 90 degrees across the frame as the generator
// drew it.
TEST(PhotoSequenceExport, ZippaSeriesTakesTheZippaView) {
  const fs::path dir = OutDir() / "zippa_series";
  fs::create_directories(dir);
  auto group = std::make_shared<atelier::SourceGroup>();
  for (int i = 1; i <= 3; ++i) {
    korv::GeneratorOptions o;
    o.out = (dir / ("IMG_20260101_080000_00_00" + std::to_string(i) + ".jpg")).string();
    o.kind = korv::FileKind::kPhoto;
    o.camera_model = "Korvani Zippa";
    o.height = 480;
    o.truth = i == 1;
    o.thumbnail = false;
    o.meta = {{"sub_media_type", 5}};
    korv::GenerateResult made;
    ASSERT_TRUE(korv::Generate(o, &made)) << made.error;
    group->AddFile(QString::fromStdString(o.out));
  }
  group->SetType(atelier::SourceGroup::kPhotoInterval);
  group->GetProjectSettings()->getTimelineModel()->aspect_type = 6;
  group->GetProjectSettings()->getTimelineModel()->aspect_mode = 0;
  auto manager = std::make_shared<atelier::SourceGroupManager>();
  manager->Register("zippa", group);
  atelier::SourceGroupManager::SetApplicationManager(manager);
  for (const QString& file : group->GetFiles()) atelier::MetadataCache::Instance().Get(file, true)->SetSourceGroup(group);
  ASSERT_EQ(atelier::MetadataCache::Instance().Get(group->GetFiles().front(), true)->capture_kind_, 2);

  auto video = MakeTask("zippa", "zippa_series.mp4", 8, 640, 360, 30.0, 0, 0);
  video->aspect_ratio = 6;
  video->aspect_ratio_mode = 0;
  auto ends = RunTaskEnds(video);
  ASSERT_EQ(Exporter::kStateComplete, ends->state) << ends->desc;
  const auto frames = DecodedFrames(video->GetOutputPath().toStdString(), 640, 360);
  ASSERT_EQ(3u, frames.size());

  auto photos = atelier_export_test::MakeTask("zippa", (dir / "photos" / "zippa").string(), 1, 640, 360);
  photos->aspect_ratio = 6;
  photos->aspect_ratio_mode = 0;
  ASSERT_EQ(Exporter::kStateComplete, RunTaskEnds(photos)->state);
  const cv::Mat photo = cv::imread((dir / "photos" / "IMG_20260101_080000_00_001.jpg").string());
  ASSERT_EQ(photo.size(), cv::Size(640, 360));
  const double psnr = SmoothPsnr(frames[0], photo);
  std::printf("zippa series: the video's first frame %.1f dB from the photo's export\n", psnr);
  EXPECT_GE(psnr, 30.0);

  korv::Truth truth;
  std::string failure;
  ASSERT_TRUE(korv::LoadTruth(group->GetFiles().front().toStdString() + ".truth.json", &truth, &failure)) << failure;
  const cv::Mat scene = cv::imread(truth.scene_path);
  ASSERT_FALSE(scene.empty()) << truth.scene_path;
  // Both are the truth's view along the lens axis (the generator's +x,
  // a half turn in the pinhole's frame), 90 degrees across the width: a
  // 75-degree view scores about 16 dB here, one 90 degrees high about 13.
  constexpr double kPi = 3.14159265358979323846;
  const cv::Mat ahead =
      korv::ExpectedAtDirections(truth, scene, 0, PinholeDirections(640, 360, kPi / 2, true, kPi), false);
  const double videoTruth = SmoothPsnr(frames[0], ahead), photoTruth = SmoothPsnr(photo, ahead);
  std::printf("zippa series: the truth's view %.1f dB from the video, %.1f dB from the photo\n", videoTruth,
              photoTruth);
  EXPECT_GE(videoTruth, 25.0);
  EXPECT_GE(photoTruth, 25.0);
  if (::testing::Test::HasFailure()) {
    cv::imwrite((dir / "zippa_truth_view.png").string(), ahead);
    cv::imwrite((dir / "zippa_video_frame.png").string(), frames[0]);
  }
  atelier::SourceGroupManager::SetApplicationManager(std::weak_ptr<atelier::SourceGroupManager>());
}

TEST(ReframeExport, KeyframedPanFollowsTheTruthsPerspectiveView) {
  GeneratedFile generated;
  ASSERT_TRUE(LoadGenerated("KOR_EXPORT_EQUIRECT_30", &generated));
  const std::string& source = generated.source;
  const korv::Truth& truth = generated.truth;
  const cv::Mat& scene = generated.scene;

  constexpr double kPi = 3.14159265358979323846;
  auto settings = std::make_shared<atelier::ProjectSettings>();
  atelier::SphericalRenderInfo from;
  from.pan = 0.0;
  from.fov = kPi / 2;
  from.distance = 0.0;
  atelier::SphericalRenderInfo to = from;
  to.pan = kPi / 2;
  auto a = std::make_shared<atelier::KeyFrame>("point1", 0, from);
  auto b = std::make_shared<atelier::KeyFrame>("point2", 2000, to);
  settings->getTimelineModel()->recording.SetKeyframes({std::make_shared<atelier::Transition>("point1-point2", a, b)},
                                                       {a, b});
  ASSERT_NEAR(kPi / 4, settings->getTimelineModel()->recording.GetCameraTransform(1000).pan, 1e-6);

  constexpr int kW = 320, kH = 180;
  auto task = MakeTask(source, "reframe.mp4", 3, kW, kH, 30.0, 0.0, 1.0);
  task->capture_mode = true;
  task->project_settings = settings;
  auto ends = RunTaskEnds(task);
  ASSERT_EQ(1, ends->count);
  ASSERT_EQ(Exporter::kStateComplete, ends->state) << ends->desc;
  const std::string out = task->GetOutputPath().toStdString();
  EXPECT_EQ(std::string::npos, Probe(out, "-show_streams -select_streams v:0").find("Spherical Mapping"));
  const auto frames = DecodedFrames(out, kW, kH);
  ASSERT_EQ(32u, frames.size());  // 0 to one frame past 1.0 s

  // Which way the yaw turns and which side the field of view spans belong to
  // the renderer: take the reading that fits the last frame (45 degrees) best,
  // then every frame must follow the keyframes with it.
  const int last = 30;
  double best = -1.0;
  bool bestAcross = true;
  double bestSign = 1.0;
  for (const bool across : {true, false}) {
    for (const double sign : {1.0, -1.0}) {
      const cv::Mat want = korv::ExpectedAtDirections(
          truth, scene, last, PinholeDirections(kW, kH, kPi / 2, across, sign * kPi / 4 * last / 30.0), false);
      const double score = SmoothPsnr(frames[last], want);
      if (score > best) {
        best = score;
        bestAcross = across;
        bestSign = sign;
      }
    }
  }
  std::printf("reframe reading: fov across the %s, yaw sign %+.0f, %.1f dB at 45 degrees\n",
              bestAcross ? "width" : "height", bestSign, best);
  for (int k = 0; k <= last; k += 5) {
    const double pan = kPi / 2 * (k * 1000.0 / 30.0) / 2000.0;
    const cv::Mat want =
        korv::ExpectedAtDirections(truth, scene, k, PinholeDirections(kW, kH, kPi / 2, bestAcross, bestSign * pan), false);
    EXPECT_GE(SmoothPsnr(frames[k], want), 22.0) << "frame " << k;
    if (::testing::Test::HasFailure()) {
      cv::imwrite((OutDir() / ("reframe_got_" + std::to_string(k) + ".png")).string(), frames[k]);
      cv::imwrite((OutDir() / ("reframe_want_" + std::to_string(k) + ".png")).string(), want);
    }
  }
}

}  // namespace
