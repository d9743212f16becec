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

const double kShakePhases[3] = {0.0, 2.1, 4.2};

namespace {
// Matrix to quaternion (x, y, z, w), w >= 0.
cv::Vec4d MatrixQuaternion(const cv::Matx33d& m) {
  const double tr = m(0, 0) + m(1, 1) + m(2, 2);
  cv::Vec4d q;
  if (tr > 0) {
    const double s = std::sqrt(tr + 1.0) * 2;
    q = {(m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s, 0.25 * s};
  } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
    const double s = std::sqrt(1.0 + m(0, 0) - m(1, 1) - m(2, 2)) * 2;
    q = {0.25 * s, (m(0, 1) + m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s, (m(2, 1) - m(1, 2)) / s};
  } else if (m(1, 1) > m(2, 2)) {
    const double s = std::sqrt(1.0 + m(1, 1) - m(0, 0) - m(2, 2)) * 2;
    q = {(m(0, 1) + m(1, 0)) / s, 0.25 * s, (m(1, 2) + m(2, 1)) / s, (m(0, 2) - m(2, 0)) / s};
  } else {
    const double s = std::sqrt(1.0 + m(2, 2) - m(0, 0) - m(1, 1)) * 2;
    q = {(m(0, 2) + m(2, 0)) / s, (m(1, 2) + m(2, 1)) / s, 0.25 * s, (m(1, 0) - m(0, 1)) / s};
  }
  return q[3] < 0 ? -q : q;
}

// Shake angle about camera axis k at t (degrees) and its rate.
double ShakeDeg(const RotationPath& p, int k, double t) {
  return p.shake_deg * std::sin(2 * kPi * p.shake_hz * t + kShakePhases[k]);
}
double ShakeRateDeg(const RotationPath& p, int k, double t) {
  return p.shake_deg * 2 * kPi * p.shake_hz * std::cos(2 * kPi * p.shake_hz * t + kShakePhases[k]);
}
const cv::Vec3d kUnit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}  // namespace

bool ParseRotationKind(const std::string& text, RotationKind* out) {
  if (text == "still") *out = RotationKind::kStill;
  else if (text == "constant") *out = RotationKind::kConstant;
  else if (text == "steps") *out = RotationKind::kSteps;
  else if (text == "shake") *out = RotationKind::kShake;
  else return false;
  return true;
}

const char* RotationKindName(RotationKind kind) {
  switch (kind) {
    case RotationKind::kStill: return "still";
    case RotationKind::kConstant: return "constant";
    case RotationKind::kSteps: return "steps";
    case RotationKind::kShake: return "shake";
  }
  return "still";
}

double RotationPath::AngleDeg(double t) const {
  switch (kind) {
    case RotationKind::kStill: return 0;
    case RotationKind::kConstant:
    case RotationKind::kShake: return rate_deg_per_s * t;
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
    case RotationKind::kConstant:
    case RotationKind::kShake: return rate_deg_per_s;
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

cv::Matx33d RotationPath::Orientation(double t) const {
  cv::Matx33d r = AxisAngle(axis, AngleDeg(t));
  if (kind == RotationKind::kShake)
    for (int k = 0; k < 3; ++k) r = r * AxisAngle(kUnit[k], ShakeDeg(*this, k, t));
  return r;
}

cv::Vec3d RotationPath::BodyRate(double t) const {
  // R = P X Y Z, each a turn about a fixed axis: the body rate is the sum of
  // each factor's rate about its axis, carried through the factors after it.
  cv::Vec3d w = UnitAxis(axis) * (RateDegPerS(t) * kDeg);
  if (kind != RotationKind::kShake) return w;
  for (int k = 0; k < 3; ++k) w = AxisAngle(kUnit[k], ShakeDeg(*this, k, t)).t() * w + kUnit[k] * (ShakeRateDeg(*this, k, t) * kDeg);
  return w;
}

cv::Vec4d RotationPath::Quaternion(double t) const {
  if (kind == RotationKind::kShake) return MatrixQuaternion(Orientation(t));
  const cv::Vec3d a = UnitAxis(axis);
  const double half = 0.5 * AngleDeg(t) * kDeg;
  const double s = std::sin(half);
  return {a[0] * s, a[1] * s, a[2] * s, std::cos(half)};
}

namespace {
// The reader's remap of a gyro type: camera[i] = sign[i] * sensor[from[i]],
// one row for the acceleration and one for the rate.
struct AxisRow {
  int from[3];
  int sign[3];
};
struct SensorLayout {
  int gyro_type;
  AxisRow acc, rate;
};
// Types 0, 17: (-ay, -az, -ax) and (gy, gz, gx); 1, 129: (-az, ax, -ay) and
// (-gz, gx, -gy); 2, 18: (-az, ax, ay) and (gz, -gx, -gy); 3: (ax, ay, -az)
// and (-gx, -gy, gz); 7: (-az, -ay, ax) and (gz, gy, -gx); 9: (az, ax, -ay)
// and (-gz, -gx, gy); 16: (-ay, az, ax) and (gy, -gz, -gx).
const SensorLayout kSensorLayouts[] = {
    {0, {{1, 2, 0}, {-1, -1, -1}}, {{1, 2, 0}, {1, 1, 1}}},
    {17, {{1, 2, 0}, {-1, -1, -1}}, {{1, 2, 0}, {1, 1, 1}}},
    {1, {{2, 0, 1}, {-1, 1, -1}}, {{2, 0, 1}, {-1, 1, -1}}},
    {129, {{2, 0, 1}, {-1, 1, -1}}, {{2, 0, 1}, {-1, 1, -1}}},
    {2, {{2, 0, 1}, {-1, 1, 1}}, {{2, 0, 1}, {1, -1, -1}}},
    {18, {{2, 0, 1}, {-1, 1, 1}}, {{2, 0, 1}, {1, -1, -1}}},
    {3, {{0, 1, 2}, {1, 1, -1}}, {{0, 1, 2}, {-1, -1, 1}}},
    {7, {{2, 1, 0}, {-1, -1, 1}}, {{2, 1, 0}, {1, 1, -1}}},
    {9, {{2, 0, 1}, {1, 1, -1}}, {{2, 0, 1}, {-1, -1, 1}}},
    {16, {{1, 2, 0}, {-1, 1, 1}}, {{1, 2, 0}, {1, -1, -1}}},
};

const SensorLayout* FindSensorLayout(int gyro_type) {
  for (const SensorLayout& l : kSensorLayouts)
    if (l.gyro_type == gyro_type) return &l;
  return nullptr;
}

// The sensor vector the row turns into `camera`.
cv::Vec3d Unmap(const AxisRow& row, const cv::Vec3d& camera) {
  cv::Vec3d sensor;
  for (int i = 0; i < 3; ++i) sensor[row.from[i]] = row.sign[i] * camera[i];
  return sensor;
}
}  // namespace

bool WritableGyroType(int gyro_type) { return gyro_type == -1 || FindSensorLayout(gyro_type) != nullptr; }

cv::Vec3d ToSensorAxes(int gyro_type, const cv::Vec3d& c) {
  const SensorLayout* l = FindSensorLayout(gyro_type);
  return l ? Unmap(l->rate, c) : c;
}

cv::Vec3d SensorAcceleration(int gyro_type, const cv::Vec3d& up) {
  const SensorLayout* l = FindSensorLayout(gyro_type);
  if (!l) return up;
  // The reader levels type 2 against +z, every other type against -z.
  return Unmap(l->acc, gyro_type == 2 ? up : -up);
}

std::vector<GyroSampleValues> MakeGyroSamples(const RotationPath& path, double duration_s, int rate_hz,
                                              int64_t start_ms) {
  GyroRecordLayout layout;
  layout.rate_hz = rate_hz;
  return MakeGyroSamples(path, duration_s, layout, start_ms);
}

std::vector<GyroSampleValues> MakeGyroSamples(const RotationPath& path, double duration_s,
                                              const GyroRecordLayout& layout, int64_t start_ms) {
  std::vector<GyroSampleValues> out;
  if (layout.rate_hz <= 0 || duration_s < 0) return out;
  // Integer millisecond steps keep the timestamps exact (500 Hz: 2 ms).
  const int step_ms = std::max(1, 1000 / layout.rate_hz);
  const int64_t count = static_cast<int64_t>(std::floor(duration_s * 1000.0 / step_ms)) + 1;
  out.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i * step_ms) / 1000.0;
    if (t >= layout.gap_start_s && t < layout.gap_start_s + layout.gap_length_s) continue;
    GyroSampleValues s;
    s.timestamp_ms = start_ms + i * step_ms;
    const cv::Vec3d w = ToSensorAxes(layout.gyro_type, path.BodyRate(t));
    const cv::Vec3d up = SensorAcceleration(layout.gyro_type, path.Orientation(t).t() * cv::Vec3d(0, 0, 1));
    for (int k = 0; k < 3; ++k) {
      s.gyro[k] = w[k];
      s.accel[k] = up[k];
    }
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
