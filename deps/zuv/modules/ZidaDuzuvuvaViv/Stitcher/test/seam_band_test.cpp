// Radius tables and seam bands.

#include "ZidaDuzuvuvaViv/Stitcher/SeamBand.h"

#include <gtest/gtest.h>

#include <cmath>

#include <Eigen/Geometry>
#include <opencv2/imgproc.hpp>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/Stitcher/LensRadiusTable.h"

namespace {

constexpr float kStep = 0.0036f;

TEST(LensRadiusTable, EntriesFollowTheAccumulatedAngles) {
  std::vector<float> table = {5, 5, 5};
  kor::buildLensRadiusTable(table, kStep, 0);  // P(t) = t, field of view 0: 0 ... 20 degrees
  ASSERT_GT(table.size(), 5500u);
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_LE(table.back(), 20.0f);
  EXPECT_GT(table.back() + kStep, 20.0f);
  // The angles are sums of the step, not k * step.
  float theta = 0;
  for (size_t k = 0; k + 1 < table.size(); ++k) theta += kStep;
  EXPECT_EQ(table.back(), theta);
  EXPECT_NE(table.back(), (table.size() - 1) * kStep);
  std::vector<float> again = table;
  kor::buildLensRadiusTable(again, kStep, 0);
  EXPECT_EQ(again, table);
  kor::buildLensRadiusTable(table, kStep, 13);
  EXPECT_EQ(table[0], static_cast<float>(-0.0028074));
  EXPECT_NEAR(table.back() / ZidaDuzuvuvaViv::EvaluateLensPolynomial(125, 13), 1.0, 1e-4);  // 105 + 20 degrees
}

// A lens image whose value encodes the angle from the lens axis: 10 levels
// per degree from 80 degrees (0 at 80, 200 at 100).
cv::Mat angleImage(int lensType, float cx, float cy, float radius) {
  cv::Mat image(960, 960, CV_8U);
  const double half = ZidaDuzuvuvaViv::GetLensFovDegree(lensType) / 2;
  const double top = ZidaDuzuvuvaViv::EvaluateLensPolynomial(half, lensType);
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      const double q = std::hypot(x - cx, y - cy) / radius * top;
      const double theta = ZidaDuzuvuvaViv::SolveLensPolynomial(static_cast<float>(q), lensType);
      image.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(10 * (theta - 80));
    }
  }
  return image;
}

kor::OffsetParams zeroAngleOffset(int version) {
  kor::OffsetParams p;
  p.setLensCount(2);
  p.setVersion(version);
  p.setLensTypes({13, 13});
  p.setImageSizes({960, 960}, {960, 960});
  p.setLensCircles({480, 480}, {480, 480}, {465, 465});
  p.setRotations({0, 0}, {0, 0}, {0, 0});
  return p;
}

TEST(SeamBand, SizesAndFirstRows) {
  std::vector<float> table;
  kor::buildLensRadiusTable(table, kStep, 13);
  const kor::OffsetParams offset = zeroAngleOffset(3);
  const cv::Mat image = angleImage(13, 480, 480, 465);
  struct Case {
    int width;
    float angle;
    int rows, firstRow;
  };
  // Row r of a band is row firstRow + r of a width x width / 2 sphere image.
  const Case cases[] = {{1200, 84.5f, 36, 281}, {2000, 83.0f, 77, 461}, {1200, 80.0f, 66, 266}};
  for (const Case& c : cases) {
    for (int lens : {0, 1}) {
      cv::Mat band;
      kor::warpSeamBand(offset, image, band, lens, table, kStep, c.width, c.angle);
      ASSERT_EQ(band.rows, c.rows);
      ASSERT_EQ(band.cols, c.width);
      for (int r : {0, c.rows - 1}) {
        // With zero angles a row lies theta from lens 0's axis and 180 - theta
        // from lens 1's.
        const double theta = (c.firstRow + r) * 180.0 / (c.width / 2 - 1);
        const double want = 10 * ((lens == 0 ? theta : 180 - theta) - 80);
        EXPECT_NEAR(cv::mean(band.row(r))[0], want, 1.5) << c.width << " lens " << lens << " row " << r;
      }
    }
  }
}

TEST(SeamBand, BothLensesSeeOneDirectionPerPixel) {
  // Lens images of one scene direction field: with zero angles, pixel (r, c)
  // of both bands is one direction, so a lens 0 image showing the direction's
  // azimuth and a lens 1 image showing the same give equal bands.
  std::vector<float> table;
  kor::buildLensRadiusTable(table, kStep, 13);
  const kor::OffsetParams offset = zeroAngleOffset(3);
  cv::Mat band0, band1;
  const cv::Mat image = angleImage(13, 480, 480, 465);
  kor::warpSeamBand(offset, image, band0, 0, table, kStep, 1200, 84.5f);
  kor::warpSeamBand(offset, image, band1, 1, table, kStep, 1200, 84.5f);
  // Off-axis angles: theta and 180 - theta, so the encoded values add to 200.
  cv::Mat sum;
  cv::add(band0, band1, sum, cv::noArray(), CV_32S);
  EXPECT_NEAR(cv::mean(sum)[0], 200, 2);
}

TEST(SeamBand, VersionFiveMirrorsLensZeroOnly) {
  std::vector<float> table;
  kor::buildLensRadiusTable(table, kStep, 13);
  cv::Mat image(960, 960, CV_8UC3);
  cv::randu(image, 0, 255);
  for (int lens : {0, 1}) {
    cv::Mat v3, v5, v5plain;
    kor::warpSeamBand(zeroAngleOffset(3), image, v3, lens, table, kStep, 1200, 84.5f);
    kor::warpSeamBand(zeroAngleOffset(5), image, v5, lens, table, kStep, 1200, 84.5f);
    kor::warpSeamBand(zeroAngleOffset(5), image, v5plain, lens, table, kStep, 1200, 84.5f, false);
    EXPECT_EQ(cv::norm(v3, v5plain, cv::NORM_INF), 0) << lens;
    if (lens == 0) {
      EXPECT_GT(cv::norm(v3, v5, cv::NORM_L1), 0);
    } else {
      EXPECT_EQ(cv::norm(v3, v5, cv::NORM_INF), 0);
    }
  }
}

TEST(SeamBand, UnusableImagesGiveEmptyBands) {
  std::vector<float> table;
  kor::buildLensRadiusTable(table, kStep, 13);
  for (const cv::Mat& image : {cv::Mat(), cv::Mat(960, 960, CV_8UC2, cv::Scalar::all(9)),
                               cv::Mat(960, 960, CV_16UC1, cv::Scalar::all(9))}) {
    cv::Mat band(3, 3, CV_8U);
    kor::warpSeamBand(zeroAngleOffset(3), image, band, 0, table, kStep, 1200, 84.5f);
    EXPECT_TRUE(band.empty());
  }
}

TEST(SphereWindowRenderer, ZeroAzimuthRangeIsAFullTurn) {
  std::vector<float> table;
  kor::buildLensRadiusTable(table, kStep, 13);
  cv::Mat image(960, 960, CV_8U);
  cv::randu(image, 1, 255);
  cv::Mat a(20, 400, CV_8U), b(20, 400, CV_8U);
  for (auto [window, max] : {std::pair<cv::Mat*, float>{&a, 0.0f}, {&b, 360.0f}}) {
    kor::SphereWindowRenderer renderer;
    renderer.setOffsetParams(zeroAngleOffset(3));
    renderer.setLatitudeRange(95, 85);  // stored in order
    renderer.setLongitudeRange(max, 0);
    ASSERT_TRUE(renderer.render(image, *window, 0, table, kStep));
  }
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0);
  EXPECT_EQ(cv::countNonZero(a), a.rows * a.cols);
}

TEST(SeamBand, MatchesARemapThroughItsDirections) {
  // The band's directions mapped into the lens by our own double-precision
  // geometry (no table), sampled by cv::remap: the same picture within one
  // level (the band truncates, remap rounds).
  std::vector<float> table;
  kor::buildLensRadiusTable(table, kStep, 13);
  kor::OffsetParams offset = zeroAngleOffset(3);
  offset.setLensCircles({478.5f, 481.25f}, {482.0f, 477.75f}, {465.6f, 464.9f});
  offset.setRotations({0.4f, 180.6f}, {-0.3f, 0.5f}, {0.2f, -0.8f});
  cv::Mat image(960, 960, CV_8UC3);
  cv::randu(image, 0, 256);
  cv::GaussianBlur(image, image, cv::Size(0, 0), 3);
  const double fov = ZidaDuzuvuvaViv::GetLensFovDegree(13);
  for (int lens : {0, 1}) {
    cv::Mat band;
    kor::warpSeamBand(offset, image, band, lens, table, kStep, 1200, 84.5f);
    float cx, cy, radius, ax, ay, az;
    offset.getLensCircle(cx, cy, radius, lens);
    offset.getRotation(ax, ay, az, lens);
    auto turn = [](double degrees, const Eigen::Vector3d& axis) {
      return Eigen::AngleAxisd(degrees * CV_PI / 180, axis).toRotationMatrix();
    };
    Eigen::Matrix3d M = turn(ay + 90, Eigen::Vector3d::UnitY()) * turn(az, Eigen::Vector3d::UnitZ()) *
                        turn(ax, Eigen::Vector3d::UnitX());
    if (lens == 0) M = M * turn(180, Eigen::Vector3d::UnitZ());
    M = M * turn(90, Eigen::Vector3d::UnitY());
    cv::Mat mapX(band.size(), CV_32F), mapY(band.size(), CV_32F);
    for (int r = 0; r < band.rows; ++r) {
      const double theta = (281 + r) * CV_PI / 599;
      for (int c = 0; c < band.cols; ++c) {
        const double phi = 2 * CV_PI - c * 2 * CV_PI / 1200;
        const Eigen::Vector3d d = M * Eigen::Vector3d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                                      std::cos(theta));
        const double alpha = std::acos(d.z() / d.norm()) * 180 / CV_PI;
        const double rho = ZidaDuzuvuvaViv::EvaluateLensPolynomial(alpha, 13) * radius /
                           ZidaDuzuvuvaViv::EvaluateLensPolynomial(fov / 2, 13);
        const double psi = std::atan2(d.y(), d.x());
        mapX.at<float>(r, c) = static_cast<float>(cx + rho * std::cos(psi));
        mapY.at<float>(r, c) = static_cast<float>(cy + rho * std::sin(psi));
      }
    }
    cv::Mat want;
    cv::remap(image, want, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::Mat diff;
    cv::absdiff(band, want, diff);
    double worst = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
    EXPECT_LE(worst, 1) << "lens " << lens;
    EXPECT_GT(cv::mean(band)[0], 50);
  }
}

TEST(SphereWindowRenderer, PositionsOnTheUnitSquaresEdgeAreNotSampled) {
  // Row 0 of a window from the pole looks along the lens axis: for a lens
  // type with P(0) = 0 it lands on the circle centre, so u = cx / width.
  std::vector<float> table;
  kor::buildLensRadiusTable(table, kStep, 15);
  const cv::Mat image(960, 960, CV_8U, cv::Scalar(200));
  const std::pair<float, int> cases[] = {{0.0f, 0}, {1.0f, 200}, {959.0f, 200}, {960.0f, 0}};
  for (auto [cx, value] : cases) {
    kor::OffsetParams offset;
    offset.setLensCount(1);
    offset.setVersion(3);
    offset.setLensTypes({15});
    offset.setImageSizes({960}, {960});
    offset.setLensCircles({cx}, {480}, {460});
    offset.setRotations({0}, {0}, {0});
    kor::SphereWindowRenderer renderer;
    renderer.setOffsetParams(offset);
    renderer.setLatitudeRange(0, 10);
    cv::Mat window(2, 64, CV_8U);
    ASSERT_TRUE(renderer.render(image, window, 0, table, kStep));
    EXPECT_EQ(window.at<uint8_t>(0, 5), value) << cx;
  }
}

}  // namespace

namespace {

// The window map, applied with cv::remap, gives the window `render` draws;
// the equidistant map puts every ring of the ideal image at its angle.
TEST(SphereWindowMaps, EquirectMapRemapsLikeRenderAndEquidistantMapKeepsAngles) {
  const kor::OffsetParams offset = zeroAngleOffset(3);
  const cv::Mat image = angleImage(13, 480, 480, 465);
  std::vector<float> table;
  kor::buildLensRadiusTable(table, kStep, 13);

  kor::SphereWindowRenderer renderer;
  renderer.setOffsetParams(offset);
  renderer.setLatitudeRange(70, 110);
  renderer.setLongitudeRange(0, 360);
  cv::Mat rotation = cv::Mat::eye(3, 3, CV_32F);
  renderer.setRotation(rotation);
  cv::Mat window = cv::Mat::zeros(40, 720, CV_8UC1);
  ASSERT_TRUE(renderer.render(image, window, 0, table, kStep));
  cv::Mat map(40, 720, CV_32FC2);
  ASSERT_TRUE(renderer.buildEquirectMap(map, 0));
  cv::Mat pixels(map.size(), CV_32FC2);
  for (int y = 0; y < map.rows; ++y)
    for (int x = 0; x < map.cols; ++x) {
      const cv::Vec2f uv = map.at<cv::Vec2f>(y, x);
      pixels.at<cv::Vec2f>(y, x) = cv::Vec2f(uv[0] * image.cols, uv[1] * image.rows);
    }
  cv::Mat remapped;
  cv::remap(image, remapped, pixels, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::Mat diff;
  cv::absdiff(remapped, window, diff);
  double worst = 0;
  cv::minMaxLoc(diff, nullptr, &worst);
  EXPECT_LE(worst, 2.0);  // table steps against the polynomial, and remap's rounding
  // Row r of the window lies (140 + r) * 180 / 359 degrees from the axis:
  // row 39 at 89.75 (level 97).
  EXPECT_NEAR(window.at<uint8_t>(39, 100), 97, 2);

  cv::Mat equidistant(101, 101, CV_32FC2);
  ASSERT_TRUE(renderer.buildEquidistantMap(equidistant, 0));
  // The centre looks along the axis: the circle's centre of the lens image.
  const cv::Vec2f centre = equidistant.at<cv::Vec2f>(50, 50);
  EXPECT_NEAR(centre[0] * 960, 480, 1.0);
  EXPECT_NEAR(centre[1] * 960, 480, 1.0);
  // A pixel 25 of the 50.5 pixels of the inscribed radius out shows the
  // direction 25 / 50.5 of the half field of view off the axis, which the
  // lens polynomial puts at this distance from the circle's centre.
  const double fov = ZidaDuzuvuvaViv::GetLensFovDegree(13);
  const cv::Vec2f ring = equidistant.at<cv::Vec2f>(50, 75);
  const double rho = std::hypot(ring[0] * 960 - 480, ring[1] * 960 - 480);
  const double expected = ZidaDuzuvuvaViv::EvaluateLensPolynomial(fov / 2 * 25 / 50.5, 13) /
                          ZidaDuzuvuvaViv::EvaluateLensPolynomial(fov / 2, 13) * 465;
  EXPECT_NEAR(rho, expected, 2.0);
  // Corners outside the inscribed circle have no source; a wrong map type is refused.
  EXPECT_EQ(equidistant.at<cv::Vec2f>(0, 0), cv::Vec2f(0, 0));
  cv::Mat wrong(4, 4, CV_32FC1, cv::Scalar(7));
  EXPECT_FALSE(renderer.buildEquidistantMap(wrong, 0));
  EXPECT_FALSE(renderer.buildEquirectMap(map, 5));
}

}  // namespace
