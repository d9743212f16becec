// The plug-in as a host sees it: kormedia_host loads libKorMedia.so and
// reports its answers for camera files made by the generator; they must
// equal the generator's truth and what ffprobe counts.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "footage.h"
#include "host_run.h"
#include "generator/generator.h"
#include "kor_test/shell.h"

namespace {

namespace fs = std::filesystem;

using kor_test::Shell;

fs::path Dir() {
  static const fs::path dir = kormedia_test::TempFolder("kormedia_host");
  return dir;
}

korv::GeneratorOptions Options(const std::string& name) { return kormedia_test::SmallFile(Dir(), name, 15, 3); }

nlohmann::json Truth(const std::string& path) {
  std::ifstream in(path + ".truth.json");
  return nlohmann::json::parse(in);
}

int CountFrames(const std::string& path) {
  const std::string out = Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=nb_read_frames -of csv=p=0 '" + path + "'");
  return std::atoi(out.c_str());
}

// Runs the host over the files; the report's entries in order.
std::vector<nlohmann::json> RunHost(const std::vector<std::string>& files, const std::string& extra = "") {
  const char* host = std::getenv("KORMEDIA_HOST");
  const char* plugin = std::getenv("KORMEDIA_PLUGIN");
  EXPECT_TRUE(host && plugin);
  if (!host || !plugin) return {};
  // ctest runs the tests of this program side by side: one report each.
  const std::string report =
      (Dir() / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".report.json")).string();
  std::remove(report.c_str());
  std::string command = std::string(host) + " --plugin '" + plugin + "' --report '" + report + "' " + extra;
  for (const auto& f : files) command += " '" + f + "'";
  int status = -1;
  const std::string log = Shell(command + " 2>&1", &status);
  EXPECT_EQ(0, status) << log;
  std::ifstream in(report);
  if (!in) return {};
  const auto doc = nlohmann::json::parse(in);
  return std::vector<nlohmann::json>(doc["files"].begin(), doc["files"].end());
}

void Generate(const korv::GeneratorOptions& o) {
  korv::GenerateResult result;
  ASSERT_TRUE(korv::Generate(o, &result)) << result.error;
}

TEST(KorMediaHost, KestraVideoFactsEqualTheTruth) {
  auto o = Options("kestra.korv");
  o.frames = 90;
  Generate(o);
  auto ntsc = Options("ntsc.korv");
  ntsc.fps_num = 30000;
  ntsc.fps_den = 1001;
  Generate(ntsc);
  const auto report = RunHost({o.out, ntsc.out});
  ASSERT_EQ(2u, report.size());

  const auto& f = report[0];
  const auto truth = Truth(o.out);
  EXPECT_TRUE(f["prepared"]);
  EXPECT_EQ(truth["width"], f["width"]);
  EXPECT_EQ(truth["height"], f["height"]);
  EXPECT_EQ(nlohmann::json::array({1, 30}), f["framerate"]);
  EXPECT_DOUBLE_EQ(30.0, f["framerate_val"].get<double>());
  EXPECT_NEAR(truth["duration_s"].get<double>(), f["duration_s"].get<double>(), 1e-3);
  EXPECT_EQ(CountFrames(o.out), f["total_video_frames"]);
  EXPECT_EQ(90, f["total_video_frames"]);
  EXPECT_TRUE(f["has_video"]);
  EXPECT_TRUE(f["has_audio"]);
  EXPECT_EQ(48000.0, f["sample_rate"]);
  EXPECT_EQ(2, f["channels"]);
  EXPECT_EQ(3, f["attributes"]["camera_type"]);
  EXPECT_TRUE(f["attributes"]["has_stabilizer"]);  // the trailer's gyro record
  EXPECT_EQ(0, f["attributes"]["layout_mode"]);
  EXPECT_TRUE(f["attributes"]["is_video"]);
  // AAC frames of 1024 samples cover the 3 s at 48 kHz.
  const int64_t samples = f["num_audio_samples"];
  EXPECT_EQ(0, samples % 1024);
  EXPECT_GE(samples, 3 * 48000);
  EXPECT_LT(samples, 3 * 48000 + 3 * 1024);

  // 15 frames at 30000/1001 last 0.5005 s: counted, not truncated to 14.
  const auto& n = report[1];
  EXPECT_EQ(nlohmann::json::array({1001, 30000}), n["framerate"]);
  EXPECT_EQ(CountFrames(ntsc.out), n["total_video_frames"]);
  EXPECT_EQ(15, n["total_video_frames"]);
}

TEST(KorMediaHost, LensPairFromEitherFile) {
  auto o = Options("VID_20240101_120000_00_001.korv");
  o.lens_files = true;
  o.lens_10_frames = 12;
  Generate(o);
  const std::string ten = korv::LensTwinPath(o.out);
  const auto report = RunHost({o.out, ten});
  ASSERT_EQ(2u, report.size());
  for (const auto& f : report) {
    EXPECT_TRUE(f["prepared"]) << f["path"];
    EXPECT_EQ(320, f["width"]) << f["path"];
    EXPECT_EQ(160, f["height"]);
    EXPECT_NEAR(12 / 30.0, f["duration_s"].get<double>(), 1e-3);  // the shorter file
    EXPECT_EQ(12, f["total_video_frames"]);
  }
}

TEST(KorMediaHost, CameraModelsAndTrailerValues) {
  auto zippa = Options("zippa60.korv");
  fs::create_directories(Dir() / "x_916");
  zippa.out = (Dir() / "x_916" / "zippa60.korv").string();
  zippa.camera_model = "Korvani Zippa";
  zippa.fps_num = 60;
  auto zippa90 = zippa;
  zippa90.out = (Dir() / "x_916" / "zippa90.korv").string();
  zippa90.fps_num = 90;
  auto timelapse = Options("zippa_tl.korv");
  timelapse.camera_model = "Korvani Zippa";
  timelapse.meta["sub_media_type"] = 8;
  timelapse.meta["total_frames"] = 41;
  auto bullet = Options("bullet.korv");
  bullet.fps_num = 100;
  bullet.meta["sub_media_type"] = 1;
  auto kelo = kormedia_test::AsKelo(Options("kelo.korv"));
  auto kelo_photo = kormedia_test::AsKelo(Options("kelo.korp"));
  kelo_photo.kind = korv::FileKind::kPhoto;
  auto case27 = Options("kestra7.korv");
  case27.camera_model = "Korvani Kestra7";
  case27.lens_type = 27;
  auto photo = Options("photo.korp");
  photo.kind = korv::FileKind::kPhoto;
  auto plain = Options("plain.korv");
  plain.damage = korv::Damage::kNoTrailer;
  for (const auto* o : {&zippa, &zippa90, &timelapse, &bullet, &kelo, &kelo_photo, &case27, &photo, &plain}) {
    Generate(*o);
  }
  const auto r = RunHost({zippa.out, zippa90.out, timelapse.out, bullet.out, kelo.out, kelo_photo.out, case27.out,
                      photo.out, plain.out});
  ASSERT_EQ(9u, r.size());
  for (const auto& f : r) EXPECT_TRUE(f["prepared"]) << f["path"];

  EXPECT_EQ(1080, r[0]["width"]);  // 9:16 by the folder name
  EXPECT_EQ(1920, r[0]["height"]);
  EXPECT_EQ(2, r[0]["attributes"]["layout_mode"]);
  EXPECT_EQ(1, r[0]["attributes"]["aspect_ratio"]);
  EXPECT_EQ(7, r[0]["attributes"]["camera_type"]);
  EXPECT_EQ(320, r[1]["width"]);  // 90 fps: the stream's own size
  EXPECT_EQ(160, r[1]["height"]);

  EXPECT_EQ(8, r[2]["attributes"]["sub_media_type"]);
  EXPECT_EQ(41, r[2]["total_video_frames"]);  // the trailer's count

  EXPECT_TRUE(r[3]["attributes"]["is_bullet_time"]);
  EXPECT_EQ(1920, r[3]["width"]);
  EXPECT_EQ(1080, r[3]["height"]);
  EXPECT_FALSE(r[3]["has_audio"]);
  EXPECT_EQ(nlohmann::json::array({1, 100}), r[3]["framerate"]);

  EXPECT_EQ(6, r[4]["attributes"]["camera_type"]);
  EXPECT_EQ(1, r[4]["attributes"]["layout_mode"]);
  EXPECT_EQ(1, r[5]["attributes"]["layout_mode"]);
  EXPECT_FALSE(r[5]["attributes"]["is_video"]);

  EXPECT_EQ(5, r[6]["attributes"]["camera_type"]);

  EXPECT_TRUE(r[7]["has_video"]);  // a photo: one picture at 1/1
  EXPECT_FALSE(r[7]["has_audio"]);
  EXPECT_EQ(320, r[7]["width"]);
  EXPECT_EQ(nlohmann::json::array({1, 1}), r[7]["framerate"]);

  EXPECT_EQ(8, r[8]["attributes"]["camera_type"]);  // no trailer: no model, no stabilizer
  EXPECT_FALSE(r[8]["attributes"]["has_stabilizer"]);
  EXPECT_TRUE(r[1]["attributes"]["has_stabilizer"]);  // Zippa at 90 fps, not above
  EXPECT_EQ(15, r[8]["total_video_frames"]);
}

// Files that cannot be opened are refused and answer neutrally; damaged
// trailers do not crash the host.
TEST(KorMediaHost, BadFilesAreRefused) {
  const std::string text = (Dir() / "text.korv").string();
  std::ofstream(text) << "not a video\n";
  auto upper = Options("UPPER.KORV");
  upper.frames = 3;
  auto mp4 = Options("plain.mp4");
  mp4.frames = 3;
  Generate(upper);
  Generate(mp4);
  std::vector<std::string> damaged;
  for (auto damage : {korv::Damage::kBadFooter, korv::Damage::kCutTrailer, korv::Damage::kTailSizeZero,
                      korv::Damage::kTruncatedMedia}) {
    auto o = Options(std::string("damaged_") + korv::DamageName(damage) + ".korv");
    o.frames = 3;
    o.damage = damage;
    Generate(o);
    damaged.push_back(o.out);
  }
  auto files = std::vector<std::string>{(Dir() / "missing.korv").string(), text, upper.out, mp4.out, ""};
  const auto r = RunHost(files);
  ASSERT_EQ(5u, r.size());
  for (const auto& f : r) {
    EXPECT_FALSE(f["prepared"]) << f["path"];
    EXPECT_EQ(0, f["width"]);
    EXPECT_EQ(nlohmann::json::array({1, 1}), f["framerate"]);
    EXPECT_EQ(1.0, f["framerate_val"]);
    EXPECT_EQ(0, f["total_video_frames"]);
    EXPECT_FALSE(f["has_audio"]);
    EXPECT_TRUE(f["attributes"].is_null());
  }
  const auto d = RunHost(damaged);
  EXPECT_EQ(damaged.size(), d.size());
}

// The host's audio request written as a float WAV: ffmpeg's decode of the
// same range, after one fixed delay; the frame requests beside it on two
// threads are drawn.
TEST(KorMediaHost, AudioAsFloatWav) {
  auto o = Options("audio.korv");
  Generate(o);
  const std::string out = (Dir() / "audio_out").string();
  fs::create_directories(out);
  const auto report = RunHost({o.out}, "--audio 1500,4800 --frames 0,100 --threads 2 --out '" + out + "'");
  ASSERT_EQ(1u, report.size());
  const auto& f = report[0];
  EXPECT_EQ(0, f["audio"]["result"]);
  EXPECT_EQ(0, f["frames"][0]["result"]);
  EXPECT_EQ(0, f["frames"][1]["result"]);
  std::ifstream in(f["audio"]["wav"].get<std::string>(), std::ios::binary);
  std::string wav((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(44u + 4800u * 2 * 4, wav.size());
  uint16_t format = 0;
  std::memcpy(&format, wav.data() + 20, 2);
  EXPECT_EQ(3, format);  // IEEE float
  const float* got = reinterpret_cast<const float*>(wav.data() + 44);
  const std::string raw = Shell("ffmpeg -v error -i '" + o.out + "' -map 0:a -f f32le -");
  const float* f32 = reinterpret_cast<const float*>(raw.data());
  const int64_t frames = static_cast<int64_t>(raw.size() / 8);
  double best = 1e9;
  for (int64_t delay = -2048; delay <= 2048; ++delay) {
    double worst = 0;
    for (int64_t i = 0; i < 4800 && worst < best; ++i) {
      const int64_t at = 1500 + i + delay;
      if (at < 0 || at >= frames) {
        worst = 1e9;
        break;
      }
      worst = std::max({worst, static_cast<double>(std::fabs(got[2 * i] - f32[2 * at])),
                        static_cast<double>(std::fabs(got[2 * i + 1] - f32[2 * at + 1]))});
    }
    best = std::min(best, worst);
  }
  EXPECT_LT(best, 1e-4);
}

// --out: a missing folder is made; a file that cannot be written is named
// in the report and the host exits non-zero; a folder that cannot be made
// stops the host before any request.
TEST(KorMediaHost, OutputFolderIsMadeAndWriteFailuresAreReported) {
  auto o = Options("out.korv");
  Generate(o);
  const fs::path fresh = Dir() / "out_fresh" / "nested";
  fs::remove_all(Dir() / "out_fresh");
  const auto report = RunHost({o.out}, "--frames 0 --yuv --audio 0,480 --out '" + fresh.string() + "'");
  ASSERT_EQ(1u, report.size());
  EXPECT_TRUE(fs::is_regular_file(fresh / "frame0_0.png"));
  EXPECT_TRUE(fs::is_regular_file(fresh / "frame0_0.yuv"));
  EXPECT_TRUE(fs::is_regular_file(fresh / "audio0.wav"));
  EXPECT_EQ(report[0]["frames"][0]["png"], (fresh / "frame0_0.png").string());

  // a folder where the picture should go: that PNG cannot be written
  const fs::path blocked = Dir() / "out_blocked";
  fs::remove_all(blocked);
  fs::create_directories(blocked / "frame0_0.png");
  const auto failed = kormedia_test::RunHost(Dir(), {o.out}, "--frames 0 --yuv --out '" + blocked.string() + "'");
  EXPECT_NE(0, failed.status) << failed.output;
  ASSERT_EQ(1u, failed.files.size()) << failed.output;
  const auto& frame = failed.files[0]["frames"][0];
  EXPECT_EQ(0, frame["result"]);
  EXPECT_FALSE(frame.contains("png"));
  EXPECT_NE(frame.value("png_error", std::string()).find("frame0_0.png"), std::string::npos) << frame.dump();
  EXPECT_TRUE(frame.contains("yuv"));
  EXPECT_NE(failed.output.find("could not be written"), std::string::npos) << failed.output;

  // a file in the folder's place
  const fs::path file = Dir() / "out_is_a_file";
  std::ofstream(file.string()) << "x";
  const auto refused = kormedia_test::RunHost(Dir(), {o.out}, "--frames 0 --out '" + file.string() + "'");
  EXPECT_NE(0, refused.status);
  EXPECT_NE(refused.output.find("cannot make the output folder"), std::string::npos) << refused.output;
}

// The audio samples of an AAC track are those a host plays (ffprobe's
// duration_ts: the edit list leaves the encoder's priming and padding
// out), and a request past them is silence.
TEST(KorMediaHost, AacSampleCountLeavesPrimingAndPaddingOut) {
  auto o = Options("aac_video.korv");
  o.audio = false;
  o.frames = 90;  // 3 s, as long as the sound
  Generate(o);
  const std::string file = (Dir() / "aac.korv").string();
  int status = -1;
  const std::string log = Shell("ffmpeg -v error -y -i '" + o.out +
                                    "' -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -map 0:v -map 1:a "
                                    "-c:v copy -c:a aac -f mp4 '" + file + "' 2>&1",
                                &status);
  ASSERT_EQ(0, status) << log;
  const int64_t durationTs = std::atoll(Shell("ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts "
                                              "-of csv=p=0 '" + file + "'").c_str());
  ASSERT_EQ(144000, durationTs);
  const std::string out = (Dir() / "aac_out").string();
  const auto report = RunHost({file}, "--audio 143000,2000 --out '" + out + "'");
  ASSERT_EQ(1u, report.size());
  EXPECT_EQ(durationTs, report[0]["num_audio_samples"].get<int64_t>());
  ASSERT_EQ(0, report[0]["audio"]["result"]);
  std::ifstream in(report[0]["audio"]["wav"].get<std::string>(), std::ios::binary);
  std::string wav((std::istreambuf_iterator<char>(in)), {});
  const int channels = report[0]["channels"];
  ASSERT_EQ(44u + 2000u * channels * 4, wav.size());
  const float* got = reinterpret_cast<const float*>(wav.data() + 44);
  float before = 0, after = 0;
  for (int i = 0; i < 2000; ++i) {
    const float v = std::fabs(got[i * channels]);
    (i < 1000 ? before : after) = std::max(i < 1000 ? before : after, v);
  }
  EXPECT_GT(before, 0.05f);  // the tone up to the last playable sample
  EXPECT_EQ(0.0f, after);    // the padding is not played
}

}  // namespace
