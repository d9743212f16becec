#include "generator/rotation_path.h"

#include <cmath>

#include "generator/trailer_encoder.h"

namespace korv {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

cv::Vec3d UnitAxis(const cv::Vec3d& axis) {
  const double n = cv::norm(axis);
  return n > 0 ? axis / n : cv::Vec3d(0, 0, 1);
}

// Smooth 0..1 ease over [0, 1] and its derivative.
double Ease(double u) { return u <= 0 ? 0 : u >= 1 ? 1 : u * u * (3 - 2 * u); }
double EaseRate(double u) { return u <= 0 || u >= 1 ? 0 : 6 * u * (1 - u); }
}  // namespace

bool ParseRotationKind(const std::string& text, RotationKind* out) {
  if (text == "still") *out = RotationKind::kStill;
  else if (text == "constant") *out = RotationKind::kConstant;
  else if (text == "steps") *out = RotationKind::kSteps;
  else return false;
  return true;
}

const char* RotationKindName(RotationKind kind) {
  switch (kind) {
    case RotationKind::kStill: return "still";
    case RotationKind::kConstant: return "constant";
    case RotationKind::kSteps: return "steps";
  }
  return "still";
}

double RotationPath::AngleDeg(double t) const {
  switch (kind) {
    case RotationKind::kStill: return 0;
    case RotationKind::kConstant: return rate_deg_per_s * t;
    case RotationKind::kSteps: {
      if (t <= 0 || step_period_s <= 0) return 0;
      const double n = std::floor(t / step_period_s);
      const double ramp = std::min(step_ramp_s, step_period_s);
      const double u = ramp > 0 ? (t - n * step_period_s) / ramp : 1.0;
      // Step k (k >= 1) starts at k * period; the first period holds still.
      const double done = n >= 1 ? (n - 1) : 0;
      return step_deg * (done + (n >= 1 ? Ease(u) : 0));
    }
  }
  return 0;
}

double RotationPath::RateDegPerS(double t) const {
  switch (kind) {
    case RotationKind::kStill: return 0;
    case RotationKind::kConstant: return rate_deg_per_s;
    case RotationKind::kSteps: {
      if (t <= 0 || step_period_s <= 0) return 0;
      const double n = std::floor(t / step_period_s);
      const double ramp = std::min(step_ramp_s, step_period_s);
      if (n < 1 || ramp <= 0) return 0;
      return step_deg * EaseRate((t - n * step_period_s) / ramp) / ramp;
    }
  }
  return 0;
}

cv::Matx33d AxisAngle(const cv::Vec3d& axis, double angle_deg) {
  const cv::Vec3d a = UnitAxis(axis);
  const double th = angle_deg * kDeg, c = std::cos(th), s = std::sin(th), C = 1 - c;
  return cv::Matx33d(c + a[0] * a[0] * C, a[0] * a[1] * C - a[2] * s, a[0] * a[2] * C + a[1] * s,
                     a[1] * a[0] * C + a[2] * s, c + a[1] * a[1] * C, a[1] * a[2] * C - a[0] * s,
                     a[2] * a[0] * C - a[1] * s, a[2] * a[1] * C + a[0] * s, c + a[2] * a[2] * C);
}

cv::Matx33d RotationPath::Orientation(double t) const { return AxisAngle(axis, AngleDeg(t)); }

cv::Vec4d RotationPath::Quaternion(double t) const {
  const cv::Vec3d a = UnitAxis(axis);
  const double half = 0.5 * AngleDeg(t) * kDeg;
  const double s = std::sin(half);
  return {a[0] * s, a[1] * s, a[2] * s, std::cos(half)};
}

std::vector<GyroSampleValues> MakeGyroSamples(const RotationPath& path, double duration_s, int rate_hz,
                                              int64_t start_ms) {
  std::vector<GyroSampleValues> out;
  if (rate_hz <= 0 || duration_s < 0) return out;
  const cv::Vec3d axis = UnitAxis(path.axis);
  // Integer millisecond steps keep the timestamps exact (500 Hz: 2 ms).
  const int step_ms = std::max(1, 1000 / rate_hz);
  const int64_t count = static_cast<int64_t>(std::floor(duration_s * 1000.0 / step_ms)) + 1;
  out.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i * step_ms) / 1000.0;
    GyroSampleValues s;
    s.timestamp_ms = start_ms + i * step_ms;
    // Rotation about a fixed axis: the body rate is the axis times the rate.
    const double w = path.RateDegPerS(t) * kDeg;
    for (int k = 0; k < 3; ++k) s.gyro[k] = axis[k] * w;
    const cv::Vec3d up = path.Orientation(t).t() * cv::Vec3d(0, 0, 1);
    for (int k = 0; k < 3; ++k) s.accel[k] = up[k];
    out.push_back(s);
  }
  return out;
}

std::vector<uint8_t> EncodeGyroSamples(const std::vector<GyroSampleValues>& samples) {
  std::vector<uint8_t> out;
  out.reserve(samples.size() * 56);
  for (const auto& s : samples) {
    AppendLE64(&out, static_cast<uint64_t>(s.timestamp_ms));
    for (double v : s.gyro) AppendDouble(&out, v);
    for (double v : s.accel) AppendDouble(&out, v);
  }
  return out;
}

}  // namespace korv
