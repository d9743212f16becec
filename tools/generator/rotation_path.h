#pragma once

// The camera's known motion: an orientation (camera to world) at any time,
// and the gyro samples it implies.
//
// World frame: +Z is up (the top row of the equirectangular scene), the
// camera frame equals the world frame at rest. A sample holds the angular
// velocity in the camera frame (rad/s) and the acceleration the camera
// feels at rest (1 g opposite to gravity, in g), as in the trailer's gyro
// record.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace korv {

// kShake: a pan about the axis at the rate, composed with a sinusoidal
// shake about the camera's x, y and z axes (amplitude shake_deg, frequency
// shake_hz, phases kShakePhases).
enum class RotationKind { kStill, kConstant, kSteps, kShake };

extern const double kShakePhases[3];

bool ParseRotationKind(const std::string& text, RotationKind* out);
const char* RotationKindName(RotationKind kind);

struct RotationPath {
  RotationKind kind = RotationKind::kStill;
  cv::Vec3d axis{0, 0, 1};      // world axis, normalised on use
  double rate_deg_per_s = 30;   // kConstant
  double step_deg = 20;         // kSteps: size of one step
  double step_period_s = 1.0;   // kSteps: one step starts every period
  double step_ramp_s = 0.25;    // kSteps: a step eases in over this time
  double shake_deg = 2;         // kShake: amplitude about each camera axis
  double shake_hz = 3;          // kShake

  // Turn angle about the axis at time t (seconds), and its rate.
  double AngleDeg(double t) const;
  double RateDegPerS(double t) const;
  // Camera-to-world rotation at time t.
  cv::Matx33d Orientation(double t) const;
  // Quaternion (x, y, z, w) of Orientation(t).
  cv::Vec4d Quaternion(double t) const;
  // Body angular velocity vee(R^T dR/dt) in the camera frame, rad/s.
  cv::Vec3d BodyRate(double t) const;
};

// One 56-byte gyro record sample.
struct GyroSampleValues {
  int64_t timestamp_ms = 0;
  double gyro[3] = {0, 0, 0};   // rad/s, camera frame
  double accel[3] = {0, 0, 0};  // g, camera frame
};

// How the gyro record is written.
struct GyroRecordLayout {
  int rate_hz = 500;         // 250, 500 or 1000: whole-millisecond steps
  double gap_start_s = 0;    // no samples in [gap_start_s, gap_start_s + gap_length_s)
  double gap_length_s = 0;
  // kCameraGyroType: the gyro type the camera's lens stands for (what a
  // reader resolves from the offset), -1 when it stands for none. -1:
  // camera axes. Any type of WritableGyroType: the sensor axes of that
  // type, whose remap rows bring the rate back to camera axes and the
  // acceleration to the direction of gravity (to up for type 2).
  int gyro_type = kCameraGyroType;
  static constexpr int kCameraGyroType = -2;
};

// Samples from t = 0 through `duration_s` (inclusive of the last frame
// time), timestamps counted from `start_ms`.
std::vector<GyroSampleValues> MakeGyroSamples(const RotationPath& path, double duration_s, int rate_hz,
                                              int64_t start_ms);
std::vector<GyroSampleValues> MakeGyroSamples(const RotationPath& path, double duration_s,
                                              const GyroRecordLayout& layout, int64_t start_ms);
// True for -1 and the gyro types whose sensor axes the generator writes.
bool WritableGyroType(int gyro_type);
// A camera-axis angular rate in the sensor axes of a gyro type (camera
// axes for -1 and types it cannot write).
cv::Vec3d ToSensorAxes(int gyro_type, const cv::Vec3d& camera);
// The accelerometer reading in the sensor axes of a gyro type of a camera
// whose up direction (camera axes) is `up`, at rest.
cv::Vec3d SensorAcceleration(int gyro_type, const cv::Vec3d& up);
std::vector<uint8_t> EncodeGyroSamples(const std::vector<GyroSampleValues>& samples);

// Rotation of `angle_deg` about a unit axis (Rodrigues).
cv::Matx33d AxisAngle(const cv::Vec3d& axis, double angle_deg);

}  // namespace korv
