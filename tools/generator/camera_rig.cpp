#include "generator/camera_rig.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "generator/random.h"

namespace korv {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Angle (degrees) of a normalised image radius q = P(t) / P(fov / 2), by a
// table of the lens polynomial; the lens polynomials grow over [0, fov / 2].
class InverseLens {
 public:
  explicit InverseLens(int lens_type) {
    half_fov_ = ZidaDuzuvuvaViv::GetLensFovDegree(lens_type) * 0.5;
    if (half_fov_ <= 0) half_fov_ = 90;  // a type without a row: equidistant
    const double top = ZidaDuzuvuvaViv::EvaluateLensPolynomial(half_fov_, lens_type);
    const int n = 8192;
    q_.resize(n + 1);
    for (int i = 0; i <= n; ++i) {
      const double t = half_fov_ * i / n;
      q_[i] = top != 0 ? ZidaDuzuvuvaViv::EvaluateLensPolynomial(t, lens_type) / top : t / half_fov_;
    }
    for (int i = 1; i <= n; ++i) q_[i] = std::max(q_[i], q_[i - 1]);
  }
  double AngleOf(double q) const {
    const int n = static_cast<int>(q_.size()) - 1;
    if (q <= q_[0]) return 0;
    if (q >= q_[n]) return half_fov_;
    const size_t hi = std::upper_bound(q_.begin(), q_.end(), q) - q_.begin();
    const size_t lo = hi - 1;
    const double span = q_[hi] - q_[lo];
    const double f = span > 0 ? (q - q_[lo]) / span : 0;
    return half_fov_ * (lo + f) / n;
  }

 private:
  double half_fov_ = 0;
  std::vector<double> q_;
};

// Scene sampling position of a world direction, the panorama convention of
// the stitcher: column x <-> phi = 2 pi - x 2 pi / W, row y <-> theta = y pi / H.
inline void DirectionToScene(float dx, float dy, float dz, int width, int height, float* sx, float* sy) {
  const float phi = std::atan2(dy, dx);
  const float theta = std::acos(std::max(-1.0f, std::min(1.0f, dz)));
  float x = (2.0f * static_cast<float>(kPi) - phi) * width / (2.0f * static_cast<float>(kPi));
  x = std::fmod(x, static_cast<float>(width));
  if (x < 0) x += width;
  *sx = x;
  *sy = theta * height / static_cast<float>(kPi);
}

// The scene direction a world ray `w` (unit) from the place sees: the
// direction from the room's centre of the wall point the ray meets.
class WallHit {
 public:
  explicit WallHit(const RoomPlace& place)
      : p_(static_cast<float>(place.position[0]), static_cast<float>(place.position[1]),
           static_cast<float>(place.position[2])),
        half_(static_cast<float>(place.room * 0.5)),
        active_(place.room > 0 && cv::norm(place.position) > 0) {}

  // Scene sampling position of the world ray `w`.
  void ToScene(const cv::Vec3f& w, int width, int height, float* sx, float* sy) const {
    if (!active_) {
      DirectionToScene(w[0], w[1], w[2], width, height, sx, sy);
      return;
    }
    const cv::Vec3f v = Hit(w);
    DirectionToScene(v[0], v[1], v[2] / std::sqrt(v.dot(v)), width, height, sx, sy);
  }

 private:
  // The wall point the ray meets, relative to the centre.
  cv::Vec3f Hit(const cv::Vec3f& w) const {
    // Distance along the ray to the first wall it crosses (the place lies
    // inside the room, so every axis the ray moves along has a wall ahead).
    float s = std::numeric_limits<float>::max();
    for (int k = 0; k < 3; ++k) {
      if (w[k] > 0) s = std::min(s, (half_ - p_[k]) / w[k]);
      else if (w[k] < 0) s = std::min(s, (-half_ - p_[k]) / w[k]);
    }
    return p_ + s * w;
  }

  cv::Vec3f p_;
  float half_;
  bool active_;
};
}  // namespace

const std::vector<CameraModelInfo>& KnownCameraModels() {
  static const std::vector<CameraModelInfo> models = {
      {"Korvani KESTRA", 13, 3},  {"Korvani Kestra7", 19, 3}, {"Korvani KestraV", 33, 3},
      {"Korvani Tumi", 2, 3},     {"Korvani Tumi E", 16, 3},  {"Korvani Vell", 11, 3},
      {"Korvani Duo", 4, 3},      {"Korvani Mira", 23, 3},    {"Korvani Zippa", 30, 3},
      {"Korvani KELO", 32, 11},
  };
  return models;
}

const CameraModelInfo* FindCameraModelInfo(const std::string& display_name) {
  for (const auto& model : KnownCameraModels()) {
    if (display_name == model.display_name) return &model;
  }
  return nullptr;
}

int LensGyroType(int lens_type, int version) {
  struct Row {
    int lens_type, gyro_type;
  };
  // The lens table's camera rows; lens 4 keeps the reader's default, 0.
  static const Row rows[] = {{2, 1},   {4, 0},   {11, 2},  {13, 0},  {15, 129}, {16, 1},  {17, 0},
                             {19, 16}, {23, 129}, {24, 16}, {27, 16}, {29, 16},  {30, 7},  {33, 17},
                             {34, 18}, {35, 18}, {38, 17}, {39, 17}, {40, 17}};
  if (lens_type == 32) return version == 4 || version == 11 ? 9 : -1;
  for (const Row& r : rows)
    if (r.lens_type == lens_type) return r.gyro_type;
  return -1;
}

std::string LensRig::OffsetText() const {
  kor::OffsetParams params;
  params.setLensCount(lens_count);
  params.setVersion(version);
  std::vector<int> types, widths, heights;
  std::vector<float> cx, cy, radius, rot_x, rot_y, rot_z;
  for (int i = 0; i < lens_count; ++i) {
    types.push_back(lens_type);
    widths.push_back(width);
    heights.push_back(height);
    cx.push_back(lenses[i].cx);
    cy.push_back(lenses[i].cy);
    radius.push_back(lenses[i].radius);
    rot_x.push_back(lenses[i].rot_x);
    rot_y.push_back(lenses[i].rot_y);
    rot_z.push_back(lenses[i].rot_z);
  }
  params.setLensTypes(types);
  params.setImageSizes(widths, heights);
  params.setLensCircles(cx, cy, radius);
  params.setRotations(rot_x, rot_y, rot_z);
  std::string text;
  params.toString(text);
  return text;
}

cv::Matx33d LensRig::LensRotation(int lens) const {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  kor::rotateY(lenses[lens].rot_y + 90.0f, m);
  kor::rotateZ(lenses[lens].rot_z, m);
  kor::rotateX(lenses[lens].rot_x, m);
  // The stitchers turn lens 0 by a further half turn about Z; with it the
  // two lenses of a (0, 180 about X) offset look back to back.
  if (lens == 0) kor::rotateZ(-180.0f, m);
  return cv::Matx33d(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
}

LensRig MakeRig(int frame_height, int lens_type, int version, uint64_t seed) {
  LensRig rig;
  rig.height = frame_height;
  rig.width = 2 * frame_height;
  rig.lens_type = lens_type;
  rig.version = version;
  SplitMix64 random(seed ^ 0x6c656e73ULL);
  const float h = static_cast<float>(frame_height);
  for (int i = 0; i < 2; ++i) {
    Lens& lens = rig.lenses[i];
    // Values on a 1/1000 grid, so the offset text holds them exactly.
    auto jitter = [&](double span) {
      return seed == 0 ? 0.0f : static_cast<float>(std::round(random.Uniform(-span, span) * 1000.0) / 1000.0);
    };
    const float scale = h / 960.0f;
    lens.radius = std::round(h * 0.46f * 1000.0f) / 1000.0f;
    lens.cx = h * 0.5f + h * i + jitter(3.0 * scale);
    lens.cy = h * 0.5f + jitter(3.0 * scale);
    lens.rot_x = (i == 0 ? 0.0f : 180.0f) + jitter(0.5);
    lens.rot_y = jitter(0.5);
    lens.rot_z = jitter(0.5);
  }
  return rig;
}

bool IsFlatLensType(int lens_type) { return lens_type == 34 || lens_type == 35; }

LensRig MakeFlatRig(int frame_height, int lens_type, int version, uint64_t seed) {
  LensRig rig = MakeRig(frame_height, lens_type, version, seed);
  rig.lens_count = 1;
  rig.width = std::max(4, static_cast<int>(std::lround(frame_height * 16.0 / 9.0 / 4.0)) * 4);
  Lens& lens = rig.lenses[0];
  // The seeded deviation of the two-lens rig, about the flat frame's centre.
  lens.cx += rig.width * 0.5f - frame_height * 0.5f;
  const float diagonal = 0.5f * std::sqrt(float(rig.width) * rig.width + float(rig.height) * rig.height);
  lens.radius = std::round(diagonal * 1.1f * 1000.0f) / 1000.0f;
  rig.lenses[1] = lens;
  return rig;
}

namespace {

// The rig at `factor` times the size: its pixel (x, y) of the rig's pixel
// (x, y) / factor, so that the factor x factor block of fine pixels over a
// pixel has that pixel's centre at its middle.
LensRig ScaledRig(const LensRig& rig, int factor) {
  LensRig fine = rig;
  fine.width *= factor;
  fine.height *= factor;
  const float f = static_cast<float>(factor), middle = 0.5f * static_cast<float>(factor - 1);
  for (Lens& lens : fine.lenses) {
    lens.cx = lens.cx * f + middle;
    lens.cy = lens.cy * f + middle;
    lens.radius *= f;
  }
  return fine;
}

}  // namespace

FisheyeRenderer::FisheyeRenderer(const LensRig& rig, int supersample) : rig_(rig) {
  if (supersample > 1) fine_ = std::make_shared<FisheyeRenderer>(ScaledRig(rig, supersample));
  directions_.create(rig.height, rig.width, CV_32FC3);
  outside_.create(rig.height, rig.width, CV_8U);
  const InverseLens inverse(rig.lens_type);
  const int half = rig.width / rig.lens_count;
  for (int lens = 0; lens < rig.lens_count; ++lens) {
    const Lens& l = rig.lenses[lens];
    const cv::Matx33d rt = rig.LensRotation(lens).t();
    for (int y = 0; y < rig.height; ++y) {
      auto* dir = directions_.ptr<cv::Vec3f>(y);
      auto* out = outside_.ptr<uint8_t>(y);
      for (int x = lens * half; x < (lens + 1) * half; ++x) {
        const double dx = x - l.cx, dy = y - l.cy;
        const double r = std::sqrt(dx * dx + dy * dy);
        if (r > l.radius) {
          out[x] = 255;
          dir[x] = cv::Vec3f(0, 0, 1);
          continue;
        }
        out[x] = 0;
        const double t = inverse.AngleOf(r / l.radius) * kPi / 180.0;
        const double a = std::atan2(dy, dx);
        const cv::Vec3d v(std::cos(a) * std::sin(t), std::sin(a) * std::sin(t), std::cos(t));
        const cv::Vec3d d = rt * v;
        dir[x] = cv::Vec3f(static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]));
      }
    }
  }
}

cv::Mat FisheyeRenderer::Render(const cv::Mat& scene, const cv::Matx33d& orientation, const RoomPlace& place) const {
  if (fine_) {
    cv::Mat frame;
    cv::resize(fine_->Render(scene, orientation, place), frame, directions_.size(), 0, 0, cv::INTER_AREA);
    return frame;
  }
  cv::Mat map_x(rig_.height, rig_.width, CV_32F), map_y(rig_.height, rig_.width, CV_32F);
  const cv::Matx33f q(orientation);
  // Each lens looks from its own optical centre: half the baseline ahead
  // of the place along the lens's axis (world frame).
  const int half = rig_.width / rig_.lens_count;
  std::vector<WallHit> walls;
  for (int lens = 0; lens < rig_.lens_count; ++lens) {
    RoomPlace from = place;
    if (place.baseline > 0 && place.room > 0) {
      const cv::Matx33d r = rig_.LensRotation(lens);
      const cv::Vec3d axis(r(2, 0), r(2, 1), r(2, 2));
      from.position += orientation * (0.5 * place.baseline * axis);
    }
    walls.emplace_back(from);
  }
  const int sw = scene.cols, sh = scene.rows;
  cv::parallel_for_(cv::Range(0, rig_.height), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const auto* dir = directions_.ptr<cv::Vec3f>(y);
      float* mx = map_x.ptr<float>(y);
      float* my = map_y.ptr<float>(y);
      for (int x = 0; x < rig_.width; ++x) {
        walls[size_t(std::min(x / half, rig_.lens_count - 1))].ToScene(q * dir[x], sw, sh, &mx[x], &my[x]);
      }
    }
  });
  cv::Mat frame;
  cv::remap(scene, frame, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_WRAP);
  frame.setTo(cv::Scalar::all(0), outside_);
  return frame;
}

cv::Mat RenderEquirect(const cv::Mat& scene, const cv::Matx33d& orientation, int width, int height,
                       const RoomPlace& place) {
  cv::Mat map_x(height, width, CV_32F), map_y(height, width, CV_32F);
  const cv::Matx33f q(orientation);
  const WallHit wall(place);
  cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const float theta = static_cast<float>(y * kPi / height);
      float* mx = map_x.ptr<float>(y);
      float* my = map_y.ptr<float>(y);
      for (int x = 0; x < width; ++x) {
        const float phi = static_cast<float>(2 * kPi - x * 2 * kPi / width);
        const cv::Vec3f d(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
        wall.ToScene(q * d, scene.cols, scene.rows, &mx[x], &my[x]);
      }
    }
  });
  cv::Mat frame;
  cv::remap(scene, frame, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_WRAP);
  return frame;
}

cv::Mat RenderDirections(const cv::Mat& scene, const cv::Matx33d& orientation, const cv::Mat& directions) {
  CV_Assert(directions.type() == CV_32FC3);
  cv::Mat map_x(directions.size(), CV_32F), map_y(directions.size(), CV_32F);
  const cv::Matx33f q(orientation);
  cv::parallel_for_(cv::Range(0, directions.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const auto* d = directions.ptr<cv::Vec3f>(y);
      float* mx = map_x.ptr<float>(y);
      float* my = map_y.ptr<float>(y);
      for (int x = 0; x < directions.cols; ++x) {
        const cv::Vec3f w = q * d[x];
        DirectionToScene(w[0], w[1], w[2], scene.cols, scene.rows, &mx[x], &my[x]);
      }
    }
  });
  cv::Mat frame;
  cv::remap(scene, frame, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_WRAP);
  return frame;
}

}  // namespace korv
