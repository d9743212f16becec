// Stitched frames end to end: kormedia_host asks the plug-in for frames of
// generated camera files, and the pictures it writes are scored against
// the generator's truth (the scene along each pixel's direction) and
// against ffmpeg's own decode. Pictures are read back with ffmpeg and
// OpenCV, never from the plug-in's memory. A failing check writes the
// pictures it compared into the test's work folder and prints the path.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "RenderObject/test/generator_axes.h"
#include "footage.h"
#include "generator/scene.h"
#include "generator/truth.h"
#include "host_run.h"
#include "kor_test/shell.h"

namespace {

namespace fs = std::filesystem;
using kormedia_test::RunHost;
using kor_test::Shell;

constexpr double kPi = 3.14159265358979323846;
constexpr int kFrame = 12;        // the frame scored: the camera has turned 12 degrees
constexpr double kFps = 30.0;

fs::path WorkDir(const std::string& name) { return kormedia_test::TempFolder(fs::path("kormedia_frames") / name); }

std::string Fixture(const char* variable) {
  const char* path = std::getenv(variable);
  EXPECT_NE(nullptr, path) << variable;
  return path ? path : "";
}

korv::Truth LoadTruth(const std::string& path) {
  korv::Truth truth;
  std::string error;
  EXPECT_TRUE(korv::LoadTruth(path + ".truth.json", &truth, &error)) << error;
  return truth;
}

// A generated file (path in `variable`), its truth and scene, and the
// test's own work folder.
struct Footage {
  std::string file;
  korv::Truth truth;
  cv::Mat scene;
  fs::path dir;
};
Footage LoadFootage(const char* variable, const std::string& name) {
  Footage f{Fixture(variable), {}, {}, WorkDir(name)};
  f.truth = LoadTruth(f.file);
  f.scene = cv::imread(f.truth.scene_path);
  EXPECT_FALSE(f.scene.empty()) << f.truth.scene_path;
  return f;
}

// The millisecond the host asks for to get frame n (its first millisecond).
int64_t FloorMs(int n) { return static_cast<int64_t>(std::floor(n * 1000.0 / kFps)); }
int64_t RoundMs(int n) { return std::llround(n * 1000.0 / kFps); }

std::string Times(const std::vector<int64_t>& ms) {
  std::string out;
  for (int64_t t : ms) out += (out.empty() ? "" : ",") + std::to_string(t);
  return out;
}

// A frame the host wrote as I420 planes, as BGR through ffmpeg's conversion.
cv::Mat BgrOfI420(const std::string& yuv, int width, int height) {
  const std::string png = yuv + ".png";
  Shell("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(width) + "x" + std::to_string(height) +
        " -i '" + yuv + "' -frames:v 1 '" + png + "'");
  return cv::imread(png, cv::IMREAD_COLOR);
}

// An RGBA buffer the host wrote as received (B, G, R, A; bottom row first)
// as an upright BGR picture: the bytes swapped back and the rows reversed.
cv::Mat BgrOfHostRgba(const std::string& png) {
  const cv::Mat stored = cv::imread(png, cv::IMREAD_UNCHANGED);  // channels in file order, reversed
  if (stored.empty() || stored.channels() != 4) return cv::Mat();
  // imread reverses the file's first three channels: the buffer's B, G, R
  // come out as R, G, B, i.e. the Mat is RGBA of the buffer's picture.
  cv::Mat bgr, upright;
  cv::cvtColor(stored, bgr, cv::COLOR_RGBA2BGR);
  cv::flip(bgr, upright, 0);
  return upright;
}

// ffmpeg's decode of frame n of a file, as packed I420 planes.
std::string FfmpegI420(const std::string& file, int n, const fs::path& dir) {
  const std::string yuv = (dir / ("ffmpeg_" + std::to_string(n) + ".yuv")).string();
  Shell("ffmpeg -v error -y -i '" + file + "' -vf 'select=eq(n\\," + std::to_string(n) +
        ")' -vsync 0 -frames:v 1 -pix_fmt yuv420p -f rawvideo '" + yuv + "'");
  return yuv;
}

// A BGR picture as packed I420 planes, through ffmpeg's conversion.
std::string I420OfBgr(const cv::Mat& bgr, const std::string& stem) {
  cv::imwrite(stem + ".png", bgr);
  Shell("ffmpeg -v error -y -i '" + stem + ".png' -pix_fmt yuv420p -f rawvideo '" + stem + ".yuv'");
  return stem + ".yuv";
}

// ffmpeg's PSNR of two packed I420 pictures: the planes' and their
// average (99 for equal pictures, 0 when ffmpeg could not compare them).
struct PlanesPsnr {
  double y = 0, u = 0, v = 0, average = 0;
};
PlanesPsnr I420Psnr(const std::string& a, const std::string& b, int width, int height) {
  const std::string raw = "-f rawvideo -pix_fmt yuv420p -s " + std::to_string(width) + "x" + std::to_string(height);
  const std::string out =
      Shell("ffmpeg -hide_banner " + raw + " -i '" + a + "' " + raw + " -i '" + b + "' -lavfi psnr -f null - 2>&1");
  PlanesPsnr p;
  auto value = [&](const std::string& key) {
    const size_t at = out.find(" " + key + ":", out.find("PSNR "));
    if (at == std::string::npos) return 0.0;
    const std::string text = out.substr(at + key.size() + 2, 8);
    return text.rfind("inf", 0) == 0 ? 99.0 : std::atof(text.c_str());
  };
  p.y = value("y");
  p.u = value("u");
  p.v = value("v");
  p.average = value("average");
  return p;
}

// The truth is drawn sharp from the scene; a frame carries the lens
// images' resolution and the codec's loss: both are scored low-passed.
double Score(const cv::Mat& got, const cv::Mat& want, const cv::Mat& mask) {
  return korv::SmoothPanoramaPsnr(got, want, mask, 2.0);
}

void WriteOnFailure(const fs::path& dir, const std::string& name, const cv::Mat& got, const cv::Mat& want) {
  if (!testing::Test::HasFailure()) return;
  if (!got.empty()) cv::imwrite((dir / (name + "_got.png")).string(), got);
  if (!want.empty()) cv::imwrite((dir / (name + "_want.png")).string(), want);
  std::fprintf(stderr, "pictures written to %s/%s_{got,want}.png\n", dir.c_str(), name.c_str());
}

// Rows within `degrees` of a pole.
int PoleRows(int height, double degrees) { return static_cast<int>(std::ceil(height * degrees / 180.0 - 0.5)); }

// The directions a W x H stitched frame of the KESTRA shows and its mask:
// off 2 degrees of the seam and 10 of the poles. The renderers' fixed
// change of axes for its lens (facing 1): the objects' sphere turned half a
// turn about its vertical, so the first lens looks from the panorama's
// edges, as in the generator's own panorama.
zetrender::test::PanoramaDirections FrameDirections(int width, int height) {
  const glm::dmat3 halfTurn(-1, 0, 0, 0, 1, 0, 0, 0, -1);
  return zetrender::test::OffSeamDirections(width, height, halfTurn, PoleRows(height, 10.0));
}

// A stabilized frame shows the world: the seam lies where the camera's
// own directions are 90 degrees from its first lens (+x in the
// generator's camera frame) at that frame.
cv::Mat StabilizedMask(const korv::Truth& truth, int frame, const zetrender::test::PanoramaDirections& world) {
  const cv::Matx33d toCamera = korv::FrameOrientation(truth, frame).t();
  cv::Mat mask = world.mask.clone();
  for (int y = 0; y < mask.rows; y++) {
    for (int x = 0; x < mask.cols; x++) {
      const cv::Vec3f g = world.generator.at<cv::Vec3f>(y, x);
      const cv::Vec3d c = toCamera * cv::Vec3d(g[0], g[1], g[2]);
      const double fromSeam = std::fabs(std::acos(std::max(-1.0, std::min(1.0, c[0] / cv::norm(c)))) * 180 / kPi - 90);
      if (fromSeam <= 2.0) mask.at<uint8_t>(y, x) = 0;
    }
  }
  return mask;
}

// The scores of a stitched frame against the truth of frames n-2 ... n+2.
std::vector<double> NeighbourScores(const korv::Truth& truth, const cv::Mat& scene, const cv::Mat& got, int n,
                                    bool stabilized, const fs::path& dir, const std::string& name) {
  const auto dirs = FrameDirections(got.cols, got.rows);
  std::vector<double> scores;
  for (int k = n - 2; k <= n + 2; k++) {
    const cv::Mat mask = stabilized ? StabilizedMask(truth, n, dirs) : dirs.mask;
    const cv::Mat want = korv::ExpectedAtDirections(truth, scene, k, dirs.generator, stabilized);
    scores.push_back(Score(got, want, mask));
    std::printf("%s frame %d vs truth of %d: %.2f dB\n", name.c_str(), n, k, scores.back());
    if (k == n) {
      EXPECT_GE(scores.back(), 28.0) << name << " frame " << n;
      WriteOnFailure(dir, name, got, want);
    }
  }
  return scores;
}

void ExpectBestAtCentre(const std::vector<double>& scores, const std::string& name) {
  ASSERT_EQ(5u, scores.size());
  for (size_t k = 0; k < scores.size(); k++) {
    if (k != 2) {
      EXPECT_GT(scores[2], scores[k]) << name << ": frame n" << (k > 2 ? "+" : "") << int(k) - 2;
    }
  }
}

class KorMediaFrames : public testing::Test {
 protected:
  // The host asks for frames n-2 ... n+2 (one each) and, with `extra`,
  // anything else; the report entry of the file.
  nlohmann::json Frames(const std::string& file, const std::string& extra, const fs::path& dir) {
    std::vector<int64_t> ms;
    for (int k = kFrame - 2; k <= kFrame + 2; k++) ms.push_back(FloorMs(k));
    const auto run = RunHost(dir, {file}, "--yuv --out '" + dir.string() + "' --frames " + Times(ms) + " " + extra);
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_EQ(1u, run.files.size()) << run.output;
    return run.files.empty() ? nlohmann::json() : run.files[0];
  }

  // Frame n of the host's answers, as BGR.
  static cv::Mat FrameOf(const nlohmann::json& f, int n) {
    for (const auto& e : f["frames"]) {
      if (e["ms"] == FloorMs(n)) {
        EXPECT_EQ(0, e["result"]) << "frame " << n;
        if (!e.contains("yuv")) return cv::Mat();
        return BgrOfI420(e["yuv"], f["width"], f["height"]);
      }
    }
    ADD_FAILURE() << "no answer for frame " << n;
    return cv::Mat();
  }
};

// Stabilization off: frame n is the perfect stitch of frame n, better than
// of its neighbours (the camera turns 1 degree a frame); then the RGBA
// picture of the same frame equals the YUV one, twice the same bytes.
TEST_F(KorMediaFrames, UnstabilizedFrameIsTheStitchOfItsOwnTime) {
  const auto [file, truth, scene, dir] = LoadFootage("KORMEDIA_FIXTURE_VIDEO", "unstabilized");
  const auto f = Frames(file, "--stabilization off --rgba", dir);
  ASSERT_EQ(truth.width, f["width"]);
  const cv::Mat got = FrameOf(f, kFrame);
  ASSERT_FALSE(got.empty());
  ExpectBestAtCentre(NeighbourScores(truth, scene, got, kFrame, false, dir, "unstabilized"), "unstabilized");

  // The RGBA requests after the last frame request draw that frame.
  const auto& last = f["frames"].back();
  ASSERT_EQ(2u, last["rgba"].size());
  for (const auto& r : last["rgba"]) ASSERT_EQ(0, r["result"]);
  const cv::Mat first = BgrOfHostRgba(last["rgba"][0]["png"]);
  const cv::Mat second = BgrOfHostRgba(last["rgba"][1]["png"]);
  ASSERT_EQ(got.size(), first.size());
  // Compared as 4:2:0 planes: the YUV frame carries half the chroma.
  const PlanesPsnr same = I420Psnr(last["yuv"], I420OfBgr(first, (dir / "rgba").string()), got.cols, got.rows);
  EXPECT_GE(same.average, 40.0) << "Y " << same.y << ", U " << same.u << ", V " << same.v;
  EXPECT_EQ(99.0, korv::PanoramaPsnr(first, second));
  WriteOnFailure(dir, "rgba", first, BgrOfI420(last["yuv"], got.cols, got.rows));
}

// Stabilization on (the still stabilizer for panoramic footage): frame n
// shows the world as the camera saw it at the start.
TEST_F(KorMediaFrames, StabilizedFrameShowsTheWorld) {
  const auto [file, truth, scene, dir] = LoadFootage("KORMEDIA_FIXTURE_VIDEO", "stabilized");
  const auto f = Frames(file, "--stabilization on", dir);
  const cv::Mat got = FrameOf(f, kFrame);
  ASSERT_FALSE(got.empty());
  const auto dirs = FrameDirections(got.cols, got.rows);
  const cv::Mat mask = StabilizedMask(truth, kFrame, dirs);
  const cv::Mat world = korv::ExpectedAtDirections(truth, scene, kFrame, dirs.generator, true);
  const double score = Score(got, world, mask);
  std::printf("stabilized frame %d vs the world: %.2f dB\n", kFrame, score);
  EXPECT_GE(score, 28.0);
  WriteOnFailure(dir, "stabilized", got, world);
  // Not the camera's view: that one turned 12 degrees away.
  const cv::Mat camera = korv::ExpectedAtDirections(truth, scene, kFrame, dirs.generator, false);
  EXPECT_LT(Score(got, camera, mask), 24.0);
}

// A recording in two lens files (one image per lens): the same stitch.
TEST_F(KorMediaFrames, LensPairFrameIsTheStitchOfItsOwnTime) {
  const auto [file, truth, scene, dir] = LoadFootage("KORMEDIA_FIXTURE_PAIR", "pair");
  const auto f = Frames(file, "--stabilization off", dir);
  ASSERT_EQ(2 * truth.height, f["width"]);  // the pair's panorama, not one lens
  const cv::Mat got = FrameOf(f, kFrame);
  ASSERT_FALSE(got.empty());
  ExpectBestAtCentre(NeighbourScores(truth, scene, got, kFrame, false, dir, "pair"), "pair");
}

// A photo's RGBA picture is its stitched panorama.
TEST_F(KorMediaFrames, PhotoRgbaIsItsPanorama) {
  const auto [file, truth, scene, dir] = LoadFootage("KORMEDIA_FIXTURE_PHOTO", "photo");
  const auto run = RunHost(dir, {file}, "--rgba --out '" + dir.string() + "'");
  ASSERT_EQ(0, run.status) << run.output;
  ASSERT_EQ(1u, run.files.size());
  const auto& f = run.files[0];
  ASSERT_EQ(2u, f["rgba"].size()) << run.output;
  for (const auto& r : f["rgba"]) ASSERT_EQ(0, r["result"]);
  const cv::Mat got = BgrOfHostRgba(f["rgba"][0]["png"]);
  ASSERT_FALSE(got.empty());
  const auto dirs = FrameDirections(got.cols, got.rows);
  const cv::Mat want = korv::ExpectedAtDirections(truth, scene, 0, dirs.generator, false);
  const double score = Score(got, want, dirs.mask);
  std::printf("photo vs its panorama: %.2f dB\n", score);
  EXPECT_GE(score, 28.0);
  WriteOnFailure(dir, "photo", got, want);
  EXPECT_EQ(99.0, korv::PanoramaPsnr(got, BgrOfHostRgba(f["rgba"][1]["png"])));
}

// A file without a trailer has no lens model: the recorded frame as it is,
// its frame code readable at the first and at the rounded millisecond.
TEST_F(KorMediaFrames, FileWithoutTrailerGivesTheRecordedFrame) {
  const auto [file, truth, scene, dir] = LoadFootage("KORMEDIA_FIXTURE_PLAIN", "plain");
  const std::vector<int> frames = {7, 11};  // 233.3 and 366.7 ms: floor and rounding differ for 11
  std::vector<int64_t> ms;
  for (int n : frames) {
    ms.push_back(FloorMs(n));
    if (RoundMs(n) != FloorMs(n)) ms.push_back(RoundMs(n));
  }
  const auto run = RunHost(dir, {file}, "--yuv --out '" + dir.string() + "' --frames " + Times(ms));
  ASSERT_EQ(0, run.status) << run.output;
  ASSERT_EQ(1u, run.files.size());
  const auto& f = run.files[0];
  ASSERT_EQ(truth.width, f["width"]);
  ASSERT_EQ(truth.height, f["height"]);
  size_t k = 0;
  for (int n : frames) {
    const int answers = RoundMs(n) != FloorMs(n) ? 2 : 1;
    for (int a = 0; a < answers; a++, k++) {
      const auto& e = f["frames"][k];
      ASSERT_EQ(0, e["result"]) << e["ms"];
      const cv::Mat y = cv::imread(e["png"].get<std::string>(), cv::IMREAD_GRAYSCALE);
      EXPECT_EQ(n, korv::ReadFrameCode(y, truth.frame_code_cell)) << e["ms"] << " ms";
    }
    const std::string got = f["frames"][k - 1]["yuv"], want = FfmpegI420(file, n, dir);
    const PlanesPsnr p = I420Psnr(got, want, truth.width, truth.height);
    EXPECT_GE(p.average, 35.0) << "frame " << n << ": Y " << p.y << ", U " << p.u << ", V " << p.v;
    EXPECT_GE(p.y, 40.0) << "frame " << n;  // a shifted or turned picture scores near 20
    WriteOnFailure(dir, "plain_" + std::to_string(n), BgrOfI420(got, truth.width, truth.height),
                   BgrOfI420(want, truth.width, truth.height));
  }
}

// Without a display the plug-in serves facts and audio; frames answer -1
// and the host goes on to its end.
TEST(KorMediaNoDisplay, FactsAndAudioWithoutFrames) {
  const auto [file, truth, scene, dir] = LoadFootage("KORMEDIA_FIXTURE_VIDEO", "no_display");
  const auto run = RunHost(dir, {file}, "--out '" + dir.string() + "' --frames 0,100 --audio 0,4800", "env -u DISPLAY");
  ASSERT_EQ(0, run.status) << run.output;
  ASSERT_EQ(1u, run.files.size()) << run.output;
  const auto& f = run.files[0];
  EXPECT_EQ(truth.width, f["width"]);
  EXPECT_EQ(truth.frames, f["total_video_frames"]);
  EXPECT_EQ(0, f["audio"]["result"]);
  EXPECT_EQ(-1, f["frames"][0]["result"]);
  EXPECT_EQ(-1, f["frames"][1]["result"]);
}

}  // namespace
