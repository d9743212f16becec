// The spherical analysis renderer: the directions it unprojects and the
// perspective view it draws of a generated two-lens frame, both against a
// ray cast through the same camera (on its axis, behind the sphere's
// centre) onto the generator's truth scene.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "av_toolbox/video_sample_group.h"
#include "exporter/export_records.h"
#include "generator/truth.h"
#include "video/single_video_reader.h"
#include "vortra/rendering/render_base.h"

namespace {

constexpr float kFov = 1.2653637f;
constexpr float kDistance = 0.8125f;
constexpr int kW = 640, kH = 320;

// The view matrix that looks along yaw (about +y, from -z towards -x) and
// pitch (up): the inverse of R_y(yaw) R_x(pitch).
glm::mat4 ViewOf(float yaw, float pitch) {
  const glm::mat4 r = glm::rotate(glm::mat4(1.0f), yaw, glm::vec3(0, 1, 0)) *
                      glm::rotate(glm::mat4(1.0f), pitch, glm::vec3(1, 0, 0));
  return glm::inverse(r);
}

// Where the ray through the normalised view point (u, v) of a camera at
// distance `distance` behind the centre, with vertical field of view `fov`,
// leaves the unit sphere: the point's direction.
glm::dvec3 CastRay(const glm::mat4& view, double u, double v, double fov, double aspect, double distance) {
  const glm::dmat3 r = glm::inverse(glm::dmat3(glm::mat3(view)));
  const double t = std::tan(fov / 2);
  const glm::dvec3 dir = glm::normalize(r * glm::dvec3((2 * u - 1) * t * aspect, (1 - 2 * v) * t, -1));
  const glm::dvec3 origin = r * glm::dvec3(0, 0, distance);
  const double b = glm::dot(origin, dir), c = glm::dot(origin, origin) - 1;
  return glm::normalize(origin + dir * (-b + std::sqrt(b * b - c)));
}

double DegreesApart(const glm::dvec3& a, const glm::dvec3& b) {
  return std::acos(std::max(-1.0, std::min(1.0, glm::dot(glm::normalize(a), glm::normalize(b))))) * 180 / M_PI;
}

struct Frame {
  std::string offset;
  std::shared_ptr<kor::VideoSampleGroup> group;
  cv::Mat scene;  // the generator's world panorama, BGR
};

Frame FirstFrame() {
  Frame f;
  const char* path = std::getenv("VORTRA_SCENE");
  if (!path) return f;
  korv::Truth truth;
  std::string error;
  if (!korv::LoadTruth(std::string(path) + ".truth.json", &truth, &error)) return f;
  f.offset = truth.offset;
  f.scene = cv::imread(std::string(path) + ".scene.png", cv::IMREAD_COLOR);
  kor::SingleVideoReader reader(path, 0, 1000, 0, false);
  if (reader.Init(kor::VideoReaderConfig{true, false, 0.8f, 2.0f})) return f;
  std::shared_ptr<kor::MediaUnit> unit;
  if (reader.ReadUnit(unit) || !unit) return f;
  f.group = std::make_shared<kor::VideoSampleGroup>(unit->samples);
  return f;
}

TEST(SphericalRender, UnprojectsThroughItsCamera) {
  const Frame frame = FirstFrame();
  ASSERT_FALSE(frame.offset.empty());
  atelier::SphericalRender render;
  ASSERT_TRUE(render.init({frame.offset, kW, kH, false, nullptr}));
  render.setFov(kFov);
  render.setDistance(kDistance);
  const struct {
    float yaw, pitch;
  } views[] = {{0, 0}, {1.1f, 0.3f}, {-2.5f, -0.7f}, {3.0f, 1.2f}};
  for (const auto& view : views) {
    SCOPED_TRACE(testing::Message() << view.yaw << " " << view.pitch);
    const glm::mat4 v = ViewOf(view.yaw, view.pitch);
    render.setViewMatrix(v);
    // The centre: the view's forward direction.
    const glm::dvec3 forward = glm::inverse(glm::dmat3(glm::mat3(v))) * glm::dvec3(0, 0, -1);
    EXPECT_LT(DegreesApart(glm::dvec3(render.unprojectPoint(0.5f, 0.5f)), forward), 0.1);
    // Off the axis the camera's distance behind the centre counts.
    for (const auto& p : {glm::vec2(0, 0), glm::vec2(1, 0.25f), glm::vec2(0.1f, 0.9f)}) {
      const glm::dvec3 got(render.unprojectPoint(p.x, p.y));
      EXPECT_NEAR(1.0, glm::length(got), 1e-5);
      EXPECT_LT(DegreesApart(got, CastRay(v, p.x, p.y, kFov, double(kW) / kH, kDistance)), 0.1) << p.x << " " << p.y;
    }
  }
}

double Psnr(const cv::Mat& a, const cv::Mat& b) { return cv::PSNR(a, b); }

TEST(SphericalRender, DrawsThePerspectiveViewOfTheScene) {
  const Frame frame = FirstFrame();
  ASSERT_TRUE(frame.group);
  ASSERT_FALSE(frame.scene.empty());
  atelier::SphericalRender render;
  ASSERT_TRUE(render.init({frame.offset, kW, kH, false, nullptr}));
  render.setFov(kFov);
  render.setDistance(kDistance);
  ASSERT_TRUE(render.updateFrameGroup(frame.group));
  const double pi = M_PI;
  const int sw = frame.scene.cols, sh = frame.scene.rows;
  for (const auto& view : {glm::vec2(0.0f, 0.0f), glm::vec2(2.0f, 0.4f), glm::vec2(-1.4f, -0.3f)}) {
    SCOPED_TRACE(testing::Message() << view.x << " " << view.y);
    const glm::mat4 v = ViewOf(view.x, view.y);
    render.setViewMatrix(v);
    cv::Mat rgba;
    ASSERT_TRUE(render.renderToImage(rgba));
    ASSERT_EQ(cv::Size(kW, kH), rgba.size());
    cv::Mat got;
    cv::cvtColor(rgba, got, cv::COLOR_RGBA2BGR);
    // The truth along the same rays: the generator's panorama is z up,
    // column x at azimuth -2 pi x / W from +x, row y at polar angle pi y / H;
    // a render direction d is the generator's (d.z, d.x, d.y).
    cv::Mat mapx(kH, kW, CV_32F), mapy(kH, kW, CV_32F);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const glm::dvec3 d = CastRay(v, (x + 0.5) / kW, (y + 0.5) / kH, kFov, double(kW) / kH, kDistance);
        const double gx = d.z, gy = d.x, gz = d.y;
        double column = -std::atan2(gy, gx) / (2 * pi) * sw;
        if (column < 0) column += sw;
        mapx.at<float>(y, x) = static_cast<float>(column);
        mapy.at<float>(y, x) = static_cast<float>(std::acos(std::max(-1.0, std::min(1.0, gz))) / pi * sh);
      }
    }
    cv::Mat expected;
    cv::remap(frame.scene, expected, mapx, mapy, cv::INTER_LINEAR, cv::BORDER_WRAP);
    EXPECT_GE(Psnr(got, expected), 20.0);
    // Turned the other way the same picture scores far lower.
    if (view.x == 0.0f) {
      render.setViewMatrix(ViewOf(static_cast<float>(pi), 0));
      ASSERT_TRUE(render.renderToImage(rgba));
      cv::cvtColor(rgba, got, cv::COLOR_RGBA2BGR);
      EXPECT_LT(Psnr(got, expected), 16.0);
    }
  }
}

}  // namespace
