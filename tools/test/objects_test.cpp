// Caps painted on plain panoramas: their colour where the truth puts their
// centre, the backdrop just past their radius, whole across the seam and
// over a pole, in a photo and in the frames of a video.

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgcodecs.hpp>

#include "generator/generator.h"
#include "generator/objects.h"
#include "kor_test/shell.h"

namespace {

std::string Path(const std::string& name) { return testing::TempDir() + "/korvobj_" + name; }

korv::SphereCap Cap(korv::CapColour colour, double lon, double lat, double radius, double vlon = 0, double vlat = 0) {
  korv::SphereCap c;
  c.colour = colour;
  c.lon_deg = lon;
  c.lat_deg = lat;
  c.radius_deg = radius;
  c.vlon_deg_per_s = vlon;
  c.vlat_deg_per_s = vlat;
  return c;
}

// Frame `index` of a video as BGR, decoded by ffmpeg.
cv::Mat BgrFrame(const std::string& path, int index, int width, int height) {
  const std::string raw = kor_test::Shell("ffmpeg -v error -i '" + path + "' -vf 'select=eq(n\\," +
                                          std::to_string(index) + ")' -vframes 1 -f rawvideo -pix_fmt bgr24 - 2>/dev/null");
  if (raw.size() != static_cast<size_t>(width * height * 3)) return cv::Mat();
  return cv::Mat(height, width, CV_8UC3, const_cast<char*>(raw.data())).clone();
}

// The colour is the cap's: its own channel high, the others low.
void ExpectCapColour(const cv::Mat& frame, double column, double row, const std::string& colour) {
  const int x = static_cast<int>(std::lround(column)) % frame.cols, y = static_cast<int>(std::lround(row));
  const cv::Vec3b p = frame.at<cv::Vec3b>(std::min(y, frame.rows - 1), x);
  const int own = colour == "red" ? 2 : colour == "green" ? 1 : 0;
  for (int c = 0; c < 3; ++c) {
    if (c == own) EXPECT_GT(p[c], 200) << colour << " at " << x << "," << y << ": " << p;
    else EXPECT_LT(p[c], 60) << colour << " at " << x << "," << y << ": " << p;
  }
}

void ExpectBackdrop(const cv::Mat& frame, double column, double row) {
  const int x = static_cast<int>(std::lround(column)) % frame.cols, y = static_cast<int>(std::lround(row));
  const cv::Vec3b p = frame.at<cv::Vec3b>(y, x);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(128, p[c], 30) << "backdrop at " << x << "," << y << ": " << p;
}

TEST(GeneratorObjects, CapsInAPhotoAcrossTheSeamAndOverAPole) {
  korv::GeneratorOptions o;
  o.out = Path("caps.jpg");
  o.kind = korv::FileKind::kEquirectPhoto;
  o.height = 512;
  o.backdrop = korv::Backdrop::kGrey;
  // Centres and radii keep the 15-degree grid lines clear of the points tested.
  o.objects = {Cap(korv::CapColour::kRed, 3, 7.5, 6), Cap(korv::CapColour::kGreen, 100, -22, 5),
               Cap(korv::CapColour::kBlue, 200, 82, 12)};
  korv::GenerateResult result;
  ASSERT_TRUE(korv::Generate(o, &result)) << result.error;
  const cv::Mat photo = cv::imread(o.out);
  ASSERT_EQ(cv::Size(1024, 512), photo.size());
  std::vector<korv::CapTruth> caps;
  std::string error;
  ASSERT_TRUE(korv::LoadCapTruth(result.truth_path, &caps, &error)) << error;
  ASSERT_EQ(3u, caps.size());
  const double pxPerDeg = 512 / 180.0;
  for (const auto& cap : caps) {
    ASSERT_EQ(1u, cap.frames.size());
    const auto& f = cap.frames[0];
    EXPECT_TRUE(f.visible);
    ExpectCapColour(photo, f.column, f.row, cap.colour);
    // One pixel past the radius along the meridian, below the centre (and above, off the pole).
    ExpectBackdrop(photo, f.column, f.row + cap.radius_deg * pxPerDeg + 1.5);
    if (cap.colour != "blue") ExpectBackdrop(photo, f.column, f.row - cap.radius_deg * pxPerDeg - 1.5);
  }
  // Unturned: column W lon / 360, row of the latitude up from the horizon.
  EXPECT_NEAR(1024 * 3 / 360.0, caps[0].frames[0].column, 1e-6);
  EXPECT_NEAR((90 - 7.5) * pxPerDeg, caps[0].frames[0].row, 1e-6);
  EXPECT_NEAR(1024 * 100 / 360.0, caps[1].frames[0].column, 1e-6);
  // Whole on both sides of the seam; over the pole the blue cap reaches the
  // far meridian down to 86 degrees.
  ExpectCapColour(photo, 1024 - 6, caps[0].frames[0].row, "red");
  ExpectCapColour(photo, 6, caps[0].frames[0].row, "red");
  ExpectCapColour(photo, caps[2].frames[0].column + 512, 3, "blue");
  ExpectBackdrop(photo, caps[2].frames[0].column + 512, 10 * pxPerDeg);
}

TEST(GeneratorObjects, AMovingCapFollowsItsPathInAVideo) {
  korv::GeneratorOptions o;
  o.out = Path("caps.mp4");
  o.kind = korv::FileKind::kEquirectVideo;
  o.height = 256;
  o.frames = 31;
  o.audio = false;
  o.backdrop = korv::Backdrop::kGrey;
  // 30 degrees a second eastwards, shown from frame 10 on; a still cap until frame 20.
  korv::SphereCap moving = Cap(korv::CapColour::kRed, 340, 20, 8, 30, -10);
  moving.first_frame = 10;
  korv::SphereCap still = Cap(korv::CapColour::kBlue, 200, -40, 8);
  still.last_frame = 20;
  o.objects = {moving, still};
  korv::GenerateResult result;
  ASSERT_TRUE(korv::Generate(o, &result)) << result.error;
  std::vector<korv::CapTruth> caps;
  std::string error;
  ASSERT_TRUE(korv::LoadCapTruth(result.truth_path, &caps, &error)) << error;
  ASSERT_EQ(31u, caps[0].frames.size());
  EXPECT_FALSE(caps[0].frames[9].visible);
  EXPECT_TRUE(caps[0].frames[10].visible);
  EXPECT_FALSE(caps[1].frames[21].visible);
  // After one second the red centre moved 30 degrees: across the seam to column 10 deg.
  EXPECT_NEAR(512 * 10 / 360.0, caps[0].frames[30].column, 1e-6);
  EXPECT_NEAR(256 * (90 - 10) / 180.0, caps[0].frames[30].row, 1e-6);

  const cv::Mat f9 = BgrFrame(o.out, 9, 512, 256), f30 = BgrFrame(o.out, 30, 512, 256);
  ASSERT_FALSE(f9.empty());
  ASSERT_FALSE(f30.empty());
  ExpectBackdrop(f9, caps[0].frames[9].column, caps[0].frames[9].row);
  ExpectCapColour(f9, caps[1].frames[9].column, caps[1].frames[9].row, "blue");
  ExpectCapColour(f30, caps[0].frames[30].column, caps[0].frames[30].row, "red");
  ExpectBackdrop(f30, caps[1].frames[30].column, caps[1].frames[30].row);
}

TEST(GeneratorObjects, OptionsAreChecked) {
  korv::SphereCap cap;
  EXPECT_TRUE(korv::ParseSphereCap("green,10.5,-3,4,1,2,5,9", &cap));
  EXPECT_EQ(korv::CapColour::kGreen, cap.colour);
  EXPECT_EQ(10.5, cap.lon_deg);
  EXPECT_EQ(9, cap.last_frame);
  for (const char* bad : {"pink,0,0,4,0,0", "red,0,0,4,0", "red,0,0,4,0,0,3", "red,0,x,4,0,0", "red,0,0,4,0,0,-1,5"}) {
    EXPECT_FALSE(korv::ParseSphereCap(bad, &cap)) << bad;
  }
  struct Case {
    korv::SphereCap cap;
    bool ok;
  } cases[] = {
      {Cap(korv::CapColour::kRed, 0, 80, 5, 0, 10), false},  // 109.7 degrees at frame 89 of 30 fps
      {Cap(korv::CapColour::kRed, 0, 80, 5, 0, 3), true},    // 88.9 degrees at the end
      {Cap(korv::CapColour::kRed, 0, 0, 0), false},
      {Cap(korv::CapColour::kRed, 0, 0, 91), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ok, korv::CheckSphereCaps({c.cap}, 90, 30).empty()) << c.cap.vlat_deg_per_s;

  korv::GeneratorOptions o;
  o.out = Path("fisheye_caps.mp4");
  o.height = 160;
  o.frames = 3;
  o.kind = korv::FileKind::kPhoto;
  o.objects = {Cap(korv::CapColour::kRed, 0, 0, 5)};
  korv::GenerateResult result;
  EXPECT_FALSE(korv::Generate(o, &result));  // caps are painted on videos and plain panoramas only
  o.kind = korv::FileKind::kEquirectVideo;
  o.objects = {Cap(korv::CapColour::kRed, 0, 85, 5, 0, 100)};  // 91.7 degrees at frame 2
  EXPECT_FALSE(korv::Generate(o, &result));
  EXPECT_NE(std::string::npos, result.error.find("pole")) << result.error;
}

}  // namespace
