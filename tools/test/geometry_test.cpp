// The rig, the renderer, the rotation path and the frame code: what the
// ground truth promises must hold for the pictures and the gyro samples.

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "gyro_stabilization/gyro_axes.h"
#include "extra_info/serializer/cpp_json_serializer.h"
#include "extra_info/serializer/tumi_v1_serializer.h"
#include "generator/camera_rig.h"
#include "generator/generator.h"
#include "generator/objects.h"
#include "generator/rotation_path.h"
#include "generator/scene.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// A scene whose colour is a smooth function of the direction, so a sample
// at a wrong place shows as a colour error.
cv::Mat DirectionScene(int width, int height) {
  cv::Mat scene(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double phi = 2 * kPi - x * 2 * kPi / width, theta = y * kPi / height;
      const double d[3] = {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
      scene.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(127.5 + 127 * d[0]),
                                            static_cast<uint8_t>(127.5 + 127 * d[1]),
                                            static_cast<uint8_t>(127.5 + 127 * d[2]));
    }
  }
  return scene;
}
}  // namespace

TEST(CameraRig, OffsetTextReadsBackThroughTheOffsetCode) {
  for (uint64_t seed : {0ull, 5ull, 77ull}) {
    const korv::LensRig rig = korv::MakeRig(960, 13, 3, seed);
    kor::OffsetParams params;
    params.setOffset(rig.OffsetText());
    int n = 0, version = 0, type = 0, w = 0, h = 0;
    params.getLensCount(n);
    params.getVersion(version);
    params.getLensType(type, 1);
    params.getImageSize(w, h, 1);
    EXPECT_EQ(2, n);
    EXPECT_EQ(3, version);
    EXPECT_EQ(13, type);
    EXPECT_EQ(1920, w);
    EXPECT_EQ(960, h);
    for (int i = 0; i < 2; ++i) {
      float cx, cy, r, rx, ry, rz;
      params.getLensCircle(cx, cy, r, i);
      params.getRotation(rx, ry, rz, i);
      EXPECT_FLOAT_EQ(rig.lenses[i].cx, cx);
      EXPECT_FLOAT_EQ(rig.lenses[i].cy, cy);
      EXPECT_FLOAT_EQ(rig.lenses[i].radius, r);
      EXPECT_FLOAT_EQ(rig.lenses[i].rot_x, rx);
      EXPECT_NEAR(i == 0 ? 0.0 : 180.0, rx, 0.5);
      EXPECT_FLOAT_EQ(rig.lenses[i].rot_y, ry);
      EXPECT_FLOAT_EQ(rig.lenses[i].rot_z, rz);
    }
    EXPECT_NEAR(480.0, rig.lenses[0].cx, seed ? 3.0 : 0.0);
    EXPECT_NEAR(1440.0, rig.lenses[1].cx, seed ? 3.0 : 0.0);
  }
}

// Each lens image agrees with the stitching code's own projection of a
// panorama direction into a fisheye image.
TEST(FisheyeRenderer, PixelsMatchTheStitchingProjection) {
  const korv::LensRig rig = korv::MakeRig(320, 13, 3, 9);
  const cv::Mat scene = DirectionScene(1280, 640);
  const cv::Matx33d orientation = korv::AxisAngle({0.3, -0.2, 1.0}, 35.0);
  const cv::Mat frame = korv::FisheyeRenderer(rig).Render(scene, orientation);
  const float fov = static_cast<float>(210.0);
  int checked = 0;
  double error = 0;
  for (int lens = 0; lens < 2; ++lens) {
    const cv::Matx33d r = rig.LensRotation(lens);
    for (int y = 8; y < 640; y += 37) {
      for (int x = 0; x < 1280; x += 41) {
        const double phi = 2 * kPi - x * 2 * kPi / 1280, theta = y * kPi / 640;
        const cv::Vec3d world(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
        const cv::Vec3d cam = orientation.t() * world;
        const cv::Vec3d v = r * cam;
        if (std::acos(v[2]) * 180 / kPi > 100) continue;  // inside the image circle
        const float vf[3] = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
        cv::Point2f p;
        kor::directionToFisheyePoint(p, vf, rig.lenses[lens].cx, rig.lenses[lens].cy, rig.lenses[lens].radius, fov,
                                     rig.lens_type);
        const cv::Vec3b got = frame.at<cv::Vec3b>(cvRound(p.y), cvRound(p.x));
        const cv::Vec3b want = scene.at<cv::Vec3b>(y, x);
        for (int c = 0; c < 3; ++c) error = std::max(error, std::abs(double(got[c]) - want[c]));
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_LT(error, 8.0);  // a pixel's worth of the smooth scene
}

// How far `b` lies shifted from `a` (smooth CV_64F pictures): Gauss-Newton
// on the brightness difference.
cv::Point2d GlobalShift(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat gx, gy;
  cv::Sobel(a, gx, CV_64F, 1, 0, 3, 1.0 / 8);
  cv::Sobel(a, gy, CV_64F, 0, 1, 3, 1.0 / 8);
  const cv::Rect inner(8, 8, a.cols - 16, a.rows - 16);
  cv::Point2d d(0, 0);
  for (int iteration = 0; iteration < 5; ++iteration) {
    cv::Mat back;  // b moved back by d: a where the shift is right
    cv::warpAffine(b, back, cv::Matx23d(1, 0, d.x, 0, 1, d.y), b.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP);
    const cv::Mat e = back(inner) - a(inner), x = gx(inner), y = gy(inner);
    const double xx = x.dot(x), xy = x.dot(y), yy = y.dot(y), ex = e.dot(x), ey = e.dot(y);
    const double det = xx * yy - xy * xy;
    d -= cv::Point2d((yy * ex - xy * ey) / det, (xx * ey - xy * ex) / det);
  }
  return d;
}

// A supersampled frame averages rays spread over each pixel: its picture
// lies where the centre-sampled one does (a rig off by the 0.375 px of a
// misplaced 4 x 4 block shows plainly), while scene lines thinner than a
// pixel no longer alias.
TEST(FisheyeRenderer, SupersamplingKeepsThePixelCentres) {
  const korv::LensRig rig = korv::MakeRig(320, 13, 3, 9);
  const cv::Mat grid = korv::MakeGreyBackdrop(1280, 640);
  const cv::Matx33d orientation = korv::AxisAngle({0.3, -0.2, 1.0}, 35.0);
  // Lens 0's middle, blurred past the aliasing of the centre samples.
  auto middle = [&](const korv::LensRig& r, int supersample) {
    const cv::Mat frame = korv::FisheyeRenderer(r, supersample).Render(grid, orientation);
    cv::Mat grey, out;
    cv::cvtColor(frame(cv::Rect(80, 80, 160, 160)), grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(out, CV_64F);
    cv::GaussianBlur(out, out, cv::Size(0, 0), 1.5);
    return out;
  };
  korv::LensRig moved = rig;
  moved.lenses[0].cx += 0.375f;
  const cv::Mat fine = middle(rig, 4);
  const cv::Point2d shift = GlobalShift(middle(rig, 1), fine), seen = GlobalShift(fine, middle(moved, 4));
  EXPECT_LT(std::hypot(shift.x, shift.y), 0.05) << shift;
  EXPECT_NEAR(seen.x, 0.375, 0.05) << seen;

  // Centre samples catch or miss the grid's 1-pixel lines, so their
  // darkness along a row jumps as the camera turns by a twentieth of a
  // pixel at a time; averaged rays keep it steady.
  auto darkness_spread = [&](int supersample) {
    const korv::FisheyeRenderer renderer(rig, supersample);
    double lo = 1e18, hi = 0;
    for (int step = 0; step < 8; ++step) {
      const cv::Mat frame = renderer.Render(grid, korv::AxisAngle({0, 0, 1}, 0.04 * step));
      cv::Mat row;
      cv::cvtColor(frame(cv::Rect(60, 100, 200, 1)), row, cv::COLOR_BGR2GRAY);
      const double dark = 200 * 128.0 - cv::sum(row)[0];
      lo = std::min(lo, dark);
      hi = std::max(hi, dark);
    }
    return (hi - lo) / hi;
  };
  const double plain_spread = darkness_spread(1), fine_spread = darkness_spread(4);
  EXPECT_LT(fine_spread, 0.5 * plain_spread) << plain_spread << " " << fine_spread;
}

TEST(RotationPath, GyroSamplesIntegrateToThePath) {
  for (auto kind : {korv::RotationKind::kStill, korv::RotationKind::kConstant, korv::RotationKind::kSteps}) {
    korv::RotationPath path;
    path.kind = kind;
    path.axis = {0, 1, 1};
    const double duration = 3.0;
    const auto samples = korv::MakeGyroSamples(path, duration, 500, 1000);
    ASSERT_EQ(1501u, samples.size());
    EXPECT_EQ(1000, samples.front().timestamp_ms);
    EXPECT_EQ(4000, samples.back().timestamp_ms);
    // Trapezoidal integration of the body rate about the axis.
    const cv::Vec3d axis = cv::normalize(path.axis);
    double angle = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
      const cv::Vec3d a(samples[i - 1].gyro), b(samples[i].gyro);
      angle += 0.5 * (a.dot(axis) + b.dot(axis)) * 0.002;
    }
    EXPECT_NEAR(path.AngleDeg(duration), angle * 180 / kPi, 0.05) << korv::RotationKindName(kind);
    for (const auto& s : samples) {
      const cv::Vec3d up(s.accel);
      ASSERT_NEAR(1.0, cv::norm(up), 1e-9);
    }
    // Gravity seen by the camera is the world's up turned back.
    const cv::Vec3d last(samples.back().accel);
    const cv::Vec3d want = path.Orientation(duration).t() * cv::Vec3d(0, 0, 1);
    EXPECT_NEAR(0.0, cv::norm(last - want), 1e-9);
  }
  korv::RotationPath steps;
  steps.kind = korv::RotationKind::kSteps;
  EXPECT_DOUBLE_EQ(0.0, steps.AngleDeg(0.9));
  EXPECT_DOUBLE_EQ(20.0, steps.AngleDeg(1.5));
  EXPECT_DOUBLE_EQ(40.0, steps.AngleDeg(2.5));
}

TEST(RotationPath, ShakeBodyRateIsVeeOfRtDotR) {
  korv::RotationPath path;
  path.kind = korv::RotationKind::kShake;
  path.axis = {1, 2, 3};
  path.rate_deg_per_s = 30;
  path.shake_deg = 3;
  path.shake_hz = 2;
  // Central differences of R(t): R^T dR/dt is the skew matrix of the body rate.
  const double h = 1e-6;
  for (double t : {0.0, 0.13, 0.61, 2.2}) {
    const cv::Matx33d R = path.Orientation(t);
    const cv::Matx33d W = R.t() * (path.Orientation(t + h) - path.Orientation(t - h)) * (1 / (2 * h));
    const cv::Vec3d w = path.BodyRate(t);
    EXPECT_NEAR(W(2, 1), w[0], 1e-7) << t;
    EXPECT_NEAR(W(0, 2), w[1], 1e-7) << t;
    EXPECT_NEAR(W(1, 0), w[2], 1e-7) << t;
    // The turns do not commute: the rate is not the axis times the pan rate.
    EXPECT_GT(cv::norm(w - cv::normalize(path.axis) * (30 * kPi / 180)), 0.01);
    // The quaternion is the matrix's.
    const cv::Vec4d q = path.Quaternion(t);
    const double x = q[0], y = q[1], z = q[2], qw = q[3];
    EXPECT_NEAR(R(0, 1), 2 * (x * y - z * qw), 1e-12);
    EXPECT_NEAR(R(2, 0), 2 * (x * z - y * qw), 1e-12);
    EXPECT_NEAR(R(1, 1), 1 - 2 * (x * x + z * z), 1e-12);
  }
}

TEST(RotationPath, GyroRecordLayout) {
  korv::RotationPath path;
  path.kind = korv::RotationKind::kConstant;
  path.axis = {1, 0.5, -0.2};
  korv::GyroRecordLayout layout;
  layout.rate_hz = 1000;
  layout.gap_start_s = 1.0;
  layout.gap_length_s = 0.5;
  const auto camera = korv::MakeGyroSamples(path, 3.0, layout, 1000);
  ASSERT_EQ(3001u - 500u, camera.size());
  EXPECT_EQ(1999, camera[999].timestamp_ms);
  EXPECT_EQ(2500, camera[1000].timestamp_ms);  // nothing in [1 s, 1.5 s)
  layout.rate_hz = 250;
  layout.gap_length_s = 0;
  // Through the reader's own remap, every sensor layout the generator writes
  // gives back the camera-axis rate and the direction of gravity (up for
  // type 2, whose photos level against +z).
  for (int type : {0, 1, 2, 3, 7, 9, 16, 17, 18, 129}) {
    ASSERT_TRUE(korv::WritableGyroType(type)) << type;
    layout.gyro_type = type;
    const auto sensor = korv::MakeGyroSamples(path, 3.0, layout, 1000);
    ASSERT_EQ(751u, sensor.size());
    EXPECT_EQ(1004, sensor[1].timestamp_ms);
    const korv::GyroSampleValues& s = sensor[100];
    kor::Stabilizer::GyroSample g;
    for (int k = 0; k < 3; ++k) {
      g.rate[k] = s.gyro[k];
      g.acc[k] = s.accel[k];
    }
    kor::remapSampleAxes(g, type);
    const cv::Vec3d w = path.BodyRate(0.4);
    const cv::Vec3d up = path.Orientation(0.4).t() * cv::Vec3d(0, 0, 1);
    EXPECT_LT(cv::norm(cv::Vec3d(g.rate[0], g.rate[1], g.rate[2]) - w), 1e-12) << type;
    EXPECT_LT(cv::norm(cv::Vec3d(g.acc[0], g.acc[1], g.acc[2]) - (type == 2 ? up : -up)), 1e-12) << type;
    // Not camera axes in disguise: the sensor rate differs from the camera's.
    EXPECT_GT(cv::norm(cv::Vec3d(s.gyro[0], s.gyro[1], s.gyro[2]) - w), 1e-3) << type;
  }
  EXPECT_FALSE(korv::WritableGyroType(5));
  EXPECT_FALSE(korv::WritableGyroType(korv::GyroRecordLayout::kCameraGyroType));
}

TEST(RotationPath, EveryCameraWritesTheGyroTypeItsOffsetStandsFor) {
  for (const korv::CameraModelInfo& model : korv::KnownCameraModels()) {
    const std::string offset = korv::MakeRig(320, model.lens_type, model.version, 1).OffsetText();
    EXPECT_EQ(ZidaDuzuvuvaViv::Func::ResolveGyroTypeByCameraName(offset, model.display_name),
              korv::LensGyroType(model.lens_type, model.version))
        << model.display_name;
  }
}

TEST(FrameCode, ReadsBackWhatWasDrawn) {
  for (int index : {0, 1, 2, 255, 1000, 65535}) {
    cv::Mat picture(320, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    const int cell = korv::FrameCodeCell(320);
    korv::DrawFrameCode(&picture, index, cell);
    cv::GaussianBlur(picture, picture, cv::Size(3, 3), 0);  // a little codec blur
    EXPECT_EQ(index, korv::ReadFrameCode(picture, cell));
  }
  EXPECT_EQ(-1, korv::ReadFrameCode(cv::Mat(320, 640, CV_8UC3, cv::Scalar::all(0)), 8));
}

TEST(Gen1Block, TheTrailerCodeTurnsItBackIntoTheOffset) {
  const korv::LensRig rig = korv::MakeRig(960, 2, 3, 4);
  const std::string offset = rig.OffsetText();
  const auto block = korv::MakeGen1OffsetBlock(offset);
  EXPECT_EQ(offset, extra_info::TumiV1OffsetToText(block.data(), block.size()));
}

TEST(Scene, SameSeedSamePixels) {
  const cv::Mat a = korv::MakeScene(512, 256, 4), b = korv::MakeScene(512, 256, 4), c = korv::MakeScene(512, 256, 5);
  EXPECT_EQ(0, cv::norm(a, b, cv::NORM_INF));
  EXPECT_GT(cv::norm(a, c, cv::NORM_L1), 0);
}
