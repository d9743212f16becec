// A camera travelling inside the cube room the scene lines.

#include "generator/generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "generator/camera_rig.h"
#include "generator/scene.h"
#include "generator/truth.h"
#include "kor_test/shell.h"

namespace {

using kor_test::Shell;

constexpr double kPi = 3.14159265358979323846;

std::string Path(const std::string& name) { return testing::TempDir() + "/korvtravel_" + name; }

cv::Mat GreyFrame(const std::string& path, int index, int width, int height) {
  const std::string raw = Shell("ffmpeg -v error -i '" + path + "' -vf 'select=eq(n\\," + std::to_string(index) +
                                ")' -vframes 1 -f rawvideo -pix_fmt gray - 2>/dev/null");
  if (raw.size() != static_cast<size_t>(width * height)) return cv::Mat();
  return cv::Mat(height, width, CV_8U, const_cast<char*>(raw.data())).clone();
}

korv::GeneratorOptions Options(const std::string& name, korv::FileKind kind) {
  korv::GeneratorOptions o;
  o.out = Path(name);
  o.kind = kind;
  o.height = 160;
  o.frames = 8;
  o.seed = 4;
  o.audio = false;
  o.video_bitrate = 8000000;
  return o;
}

TEST(GeneratorTravel, FrameZeroIsTheClipWithoutTravel) {
  korv::GeneratorOptions still = Options("still.korv", korv::FileKind::kVideo);
  korv::GeneratorOptions moving = still;
  moving.out = Path("moving.korv");
  moving.travel = {3, 1, 0.5};
  korv::GenerateResult result;
  ASSERT_TRUE(korv::Generate(still, &result)) << result.error;
  ASSERT_TRUE(korv::Generate(moving, &result)) << result.error;
  cv::Mat diff;
  cv::absdiff(GreyFrame(still.out, 0, 320, 160), GreyFrame(moving.out, 0, 320, 160), diff);
  ASSERT_FALSE(diff.empty());
  EXPECT_LT(cv::mean(diff)[0], 0.5);
  cv::absdiff(GreyFrame(still.out, 7, 320, 160), GreyFrame(moving.out, 7, 320, 160), diff);
  EXPECT_GT(cv::mean(diff)[0], 2.0);  // by frame 7 the camera has moved 0.8 units

  korv::Truth truth;
  std::string error;
  ASSERT_TRUE(korv::LoadTruth(moving.out + ".truth.json", &truth, &error)) << error;
  ASSERT_EQ(truth.frame_positions.size(), 8u);
  EXPECT_EQ(truth.room, 20);
  EXPECT_NEAR(truth.frame_positions[6][0], 3 * 6 / 30.0, 1e-12);
  EXPECT_NEAR(truth.frame_positions[6][2], 0.5 * 6 / 30.0, 1e-12);
  const cv::Vec3d heading = truth.frame_travel_directions.at(3);
  EXPECT_NEAR(cv::norm(heading - cv::Vec3d(3, 1, 0.5) / std::sqrt(10.25)), 0, 1e-12);
}

// The darkness-weighted centre of the dark pixels round `at`, recentred a
// few times: where two grid lines cross.
cv::Point2d Crossing(const cv::Mat& grey, cv::Point2d at) {
  for (int pass = 0; pass < 6; ++pass) {
    double sx = 0, sy = 0, sw = 0;
    for (int y = static_cast<int>(std::lround(at.y)) - 6; y <= std::lround(at.y) + 6; ++y) {
      for (int x = static_cast<int>(std::lround(at.x)) - 6; x <= std::lround(at.x) + 6; ++x) {
        const double w = std::max(0.0, 110.0 - grey.at<uint8_t>(y, x));
        sx += w * x;
        sy += w * y;
        sw += w;
      }
    }
    if (sw == 0) break;
    at = {sx / sw, sy / sw};
  }
  return at;
}

TEST(GeneratorTravel, WallPointsLieWhereTheRayMeetsTheRoom) {
  korv::GeneratorOptions o = Options("room.mp4", korv::FileKind::kEquirectVideo);
  o.height = 512;
  o.frames = 31;
  o.backdrop = korv::Backdrop::kGrey;
  o.travel = {4, 2, 1};
  o.video_bitrate = 20000000;
  korv::GenerateResult result;
  ASSERT_TRUE(korv::Generate(o, &result)) << result.error;
  korv::Truth truth;
  std::string error;
  ASSERT_TRUE(korv::LoadTruth(result.truth_path, &truth, &error)) << error;
  const cv::Vec3d p = truth.frame_positions.at(30);
  // The grid crossing at 30 degrees longitude, 15 latitude (longitude runs
  // to -y) on the wall of a 20-unit cube: u scaled to the wall it meets.
  const double lon = 30 * kPi / 180, lat = 15 * kPi / 180;
  const cv::Vec3d u(std::cos(lon) * std::cos(lat), -std::sin(lon) * std::cos(lat), std::sin(lat));
  const cv::Vec3d wall = u * (10.0 / std::max({std::abs(u[0]), std::abs(u[1]), std::abs(u[2])}));
  const cv::Vec3d d = cv::normalize(wall - p);
  // Column x: phi = 2 pi - 2 pi x / W; row y: theta = pi y / H.
  auto pixel = [](const cv::Vec3d& v) {
    const double width = 1024, height = 512;
    return cv::Point2d(std::fmod(2 * kPi - std::atan2(v[1], v[0]), 2 * kPi) * width / (2 * kPi),
                       std::acos(v[2]) * height / kPi);
  };
  const cv::Point2d want = pixel(d), unmoved = pixel(u);
  ASSERT_GT(cv::norm(want - unmoved), 10.0);  // the travel moves it well away
  const cv::Mat grey = GreyFrame(o.out, 30, 1024, 512);
  ASSERT_FALSE(grey.empty());
  ASSERT_TRUE(cv::Rect(20, 20, 1024 - 40, 512 - 40).contains(want)) << want;
  const cv::Point2d found = Crossing(grey, want);
  EXPECT_LT(cv::norm(found - want), 1.0) << "found " << found << ", want " << want;
}

TEST(GeneratorTravel, RefusesPathsNearAWallAndKindsThatCannotTravel) {
  struct Case {
    korv::FileKind kind;
    cv::Vec3d travel;
    double room;
    int frames;
  } cases[] = {
      {korv::FileKind::kVideo, {0, 0, 30}, 20, 31},      // 9 units up after 1 s: 1 unit from the ceiling
      {korv::FileKind::kVideo, {-2, 0, 0}, 4, 31},       // 2 units in a 4-unit room
      {korv::FileKind::kPhoto, {1, 0, 0}, 20, 1},
      {korv::FileKind::kEquirectPhoto, {1, 0, 0}, 20, 1},
      {korv::FileKind::kVideo, {1, 0, 0}, 2, 2},         // a room too small to stand in
      {korv::FileKind::kVideo, {NAN, 0, 0}, 20, 2},
  };
  for (const Case& c : cases) {
    korv::GeneratorOptions o = Options("refused.korv", c.kind);
    o.travel = c.travel;
    o.room = c.room;
    o.frames = c.frames;
    korv::GenerateResult result;
    EXPECT_FALSE(korv::Generate(o, &result)) << c.travel << " room " << c.room;
    EXPECT_FALSE(result.error.empty());
  }
  // Just inside: 8.9 units from the centre of a 20-unit room.
  korv::GeneratorOptions o = Options("inside.korv", korv::FileKind::kVideo);
  o.height = 64;
  o.frames = 31;
  o.travel = {0, 0, 8.9};
  korv::GenerateResult result;
  EXPECT_TRUE(korv::Generate(o, &result)) << result.error;
}

// With a lens baseline each lens sees the room from its own optical
// centre, half the baseline ahead along its axis: the picture of each
// lens is that of the rig moved there; a photo or a baseline reaching
// within a unit of the walls is refused.
TEST(GeneratorTravel, EachLensSeesTheRoomFromItsOwnCentre) {
  const korv::LensRig rig = korv::MakeRig(160, 13, 3, 4);
  const cv::Mat scene = korv::MakeScene(1024, 512, 4);
  const korv::FisheyeRenderer renderer(rig);
  korv::RoomPlace place;
  place.room = 20;
  place.baseline = 0.5;
  const cv::Matx33d turn = cv::Matx33d(0, -1, 0, 1, 0, 0, 0, 0, 1);  // a quarter turn about +Z
  const cv::Mat both = renderer.Render(scene, turn, place);
  const int half = rig.width / 2;
  for (int lens = 0; lens < 2; ++lens) {
    const cv::Matx33d r = rig.LensRotation(lens);
    korv::RoomPlace moved;
    moved.room = 20;
    moved.position = turn * (0.25 * cv::Vec3d(r(2, 0), r(2, 1), r(2, 2)));
    const cv::Mat alone = renderer.Render(scene, turn, moved);
    const cv::Rect part(lens * half, 0, half, rig.height);
    EXPECT_EQ(cv::norm(both(part), alone(part), cv::NORM_INF), 0.0) << "lens " << lens;
  }
  cv::Mat diff;
  cv::absdiff(both, renderer.Render(scene, turn), diff);
  EXPECT_GT(cv::mean(diff)[0], 1.0) << "the room is seen from off the centre";

  for (const auto& [kind, baseline] : {std::pair<korv::FileKind, double>{korv::FileKind::kPhoto, 0.3},
                                       {korv::FileKind::kEquirectVideo, 0.3},
                                       {korv::FileKind::kVideo, 9.5},
                                       {korv::FileKind::kVideo, -0.1}}) {
    korv::GeneratorOptions o = Options("baseline.korv", kind);
    o.frames = kind == korv::FileKind::kPhoto ? 1 : 2;
    o.baseline = baseline;
    korv::GenerateResult result;
    EXPECT_FALSE(korv::Generate(o, &result)) << baseline;
  }
}

// A lens gain darkens the second lens's picture alone.
TEST(GeneratorTravel, LensGainScalesTheSecondLensAlone) {
  korv::GeneratorOptions plain = Options("plain_gain.korv", korv::FileKind::kVideo);
  plain.frames = 2;
  korv::GeneratorOptions dark = plain;
  dark.out = Path("dark_gain.korv");
  dark.lens_gain = 0.5;
  korv::GenerateResult result;
  ASSERT_TRUE(korv::Generate(plain, &result)) << result.error;
  ASSERT_TRUE(korv::Generate(dark, &result)) << result.error;
  const cv::Mat a = GreyFrame(plain.out, 1, 320, 160), b = GreyFrame(dark.out, 1, 320, 160);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  const cv::Rect first(0, 40, 160, 120), second(160, 0, 160, 160);  // below the frame code
  EXPECT_NEAR(cv::mean(b(first))[0], cv::mean(a(first))[0], 0.5);
  EXPECT_NEAR(cv::mean(b(second))[0], 0.5 * cv::mean(a(second))[0], 1.0);
  dark.kind = korv::FileKind::kPhoto;
  dark.frames = 1;
  EXPECT_FALSE(korv::Generate(dark, &result));
}

}  // namespace

TEST(GeneratorSupersample, OnlyVideosAndOneToEightRays) {
  struct Case {
    korv::FileKind kind;
    int supersample;
  } refused[] = {{korv::FileKind::kVideo, 0}, {korv::FileKind::kVideo, 9}, {korv::FileKind::kPhoto, 2},
                 {korv::FileKind::kEquirectVideo, 2}};
  for (const Case& c : refused) {
    korv::GeneratorOptions o = Options("refused.korv", c.kind);
    o.supersample = c.supersample;
    korv::GenerateResult result;
    EXPECT_FALSE(korv::Generate(o, &result)) << c.supersample;
    EXPECT_FALSE(result.error.empty());
  }
  korv::GeneratorOptions o = Options("supersampled.korv", korv::FileKind::kVideo);
  o.frames = 2;
  o.supersample = 3;
  korv::GenerateResult result;
  ASSERT_TRUE(korv::Generate(o, &result)) << result.error;
  std::ifstream in(result.truth_path);
  EXPECT_EQ(nlohmann::json::parse(in).at("supersample"), 3);
}
