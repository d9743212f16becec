// The direction estimator and its front: bookkeeping on drawn pictures and
// hand-made bearings, the attitude chain and the direction of travel on
// generated travel clips (the generator's truth).

#include "autodirection/auto_direction_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "ZidaDuzuvuvaViv/cameras/CameraGeometry.h"
#include "generator/camera_rig.h"
#include "generator/truth.h"
#include "gyro_stabilization/gyro_stabilizer.h"
#include "gyro_stabilization/test/generated_footage.h"

namespace {

using Eigen::Quaterniond;
using Eigen::Vector3d;
using kor::AutoDirectionDetect;
using kor::Frame;
using kor::autodirection::System;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;
const std::string kOneLens = "1_900_960_960_0_-90_0_1920_1920_13";

double AngleBetween(const Vector3d& a, const Vector3d& b) { return std::atan2(a.cross(b).norm(), a.dot(b)); }

std::string TwoLensOffset() { return korv::MakeRig(540, 13, 3, 0).OffsetText(); }

cv::Mat Texture(int seed) {
  cv::Mat noise(540, 540, CV_8U);
  cv::theRNG().state = static_cast<uint64_t>(seed);
  cv::randu(noise, 0, 256);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), 1.5);
  cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
  return noise;
}

std::shared_ptr<Frame> MakeFrame(const cv::Mat& image, double time) { return std::make_shared<Frame>(image, time); }

TEST(DirectionSystem, AnOffsetWithoutLensesStaysInert) {
  for (const std::string offset : {"", "0_900_960_960_0_-90_0_1920_1920_13", "x_900_960_960_0_-90_0_1920_1920_13"}) {
    SCOPED_TRACE(offset);
    System system(offset, {540, 540});
    EXPECT_EQ(system.lensCount(), 0);
    EXPECT_EQ(system.estimator(), nullptr);
    EXPECT_EQ(system.ProcessFrame({MakeFrame(Texture(1), 0.0)}, Quaterniond::Identity()), Vector3d::Zero());
    EXPECT_TRUE(system.times().empty());
    // Nothing recorded: the zero direction's angles.
    const auto [yaw, pitch] = system.GetDirectionAngles(0.0, false);
    EXPECT_EQ(yaw, 2 * kPi);
    EXPECT_EQ(pitch, kPi / 2);
  }
}

TEST(DirectionSystem, LensOneHasItsOwnAttitudeAndIds) {
  System system(TwoLensOffset(), {540, 540});
  ASSERT_EQ(system.lensCount(), 2);
  const auto& estimator = system.estimator();
  const Quaterniond q = Quaterniond(Eigen::AngleAxisd(0.3, Vector3d(0.2, 1, 0.1).normalized()));
  std::vector<std::shared_ptr<Frame>> frames{MakeFrame(Texture(1), 0.5), MakeFrame(Texture(2), 0.5)};
  system.ProcessFrame(frames, q);
  const Quaterniond b0 = estimator->baseRotation(), rel = estimator->relativeRotation();
  EXPECT_LT(frames[0]->attitude.angularDistance(b0 * q), 1e-12);
  EXPECT_LT(frames[1]->attitude.angularDistance(rel.conjugate() * b0 * q), 1e-12);
  EXPECT_EQ(frames[0]->frameNumber, 0);
  EXPECT_EQ(frames[1]->frameNumber, 0);
  // Each lens counts its features from 0.
  for (int lens = 0; lens < 2; ++lens) {
    const auto& ids = frames[static_cast<size_t>(lens)]->featureIds;
    ASSERT_FALSE(ids.empty());
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], static_cast<int64_t>(i));
    EXPECT_EQ(estimator->nextFeatureId(lens), static_cast<int64_t>(ids.size()));
  }
  EXPECT_EQ(system.times(), std::vector<double>{0.5});
}

TEST(DirectionSystem, OneLensOffsetIgnoresASecondImage) {
  System system(kOneLens, {540, 540});
  ASSERT_EQ(system.lensCount(), 1);
  EXPECT_LT(system.estimator()->relativeRotation().angularDistance(Quaterniond::Identity()), 1e-12);
  for (int i = 0; i < 5; ++i) {
    std::vector<std::shared_ptr<Frame>> frames{MakeFrame(Texture(1), i), MakeFrame(Texture(2), i)};
    system.ProcessFrame(frames, Quaterniond::Identity());
    EXPECT_EQ(frames[1]->frameNumber, -1);
    EXPECT_TRUE(frames[1]->featureIds.empty());
  }
  // After 5 frames the histories hold 4, lens 1's only empty entries.
  ASSERT_EQ(system.estimator()->history0().size(), 4u);
  ASSERT_EQ(system.estimator()->history1().size(), 4u);
  for (const auto& f : system.estimator()->history1()) EXPECT_EQ(f, nullptr);
  EXPECT_EQ(system.estimator()->nextFeatureId(1), 0);
  EXPECT_EQ(system.times().size(), 5u);
}

TEST(DirectionSystem, FramesOfTheWrongSizeAreSkipped) {
  System system(TwoLensOffset(), {540, 540});
  const cv::Mat small(100, 100, CV_8U, cv::Scalar(9));
  EXPECT_EQ(system.ProcessFrame({MakeFrame(small, 0)}, Quaterniond::Identity()), Vector3d::Zero());
  EXPECT_EQ(system.ProcessFrame({}, Quaterniond::Identity()), Vector3d::Zero());
  EXPECT_TRUE(system.times().empty());
  // A bad second image is left out like an absent one.
  std::vector<std::shared_ptr<Frame>> frames{MakeFrame(Texture(1), 0), MakeFrame(small, 0)};
  system.ProcessFrame(frames, Quaterniond::Identity());
  EXPECT_EQ(frames[1]->frameNumber, -1);
  EXPECT_EQ(system.times().size(), 1u);
}

TEST(DirectionEstimator, AddObservationRecordsOnlyPointsInTheImage) {
  System system(TwoLensOffset(), {540, 540});
  const auto& camera = *system.estimator()->camera(0);
  Frame frame(Texture(1), 0);
  frame.attitude = Quaterniond(Eigen::AngleAxisd(0.5, Vector3d::UnitZ()));
  EXPECT_FALSE(system.estimator()->AddObservation(frame, {-3, 200}, 7, camera));
  EXPECT_FALSE(system.estimator()->AddObservation(frame, {200, 540}, 7, camera));
  EXPECT_TRUE(frame.featureIds.empty() && frame.featurePositions.empty() && frame.bearings.empty());
  ASSERT_TRUE(system.estimator()->AddObservation(frame, {270, 270}, 7, camera));
  EXPECT_EQ(frame.featureIds, std::vector<int64_t>{7});
  EXPECT_NEAR(frame.bearings.at(7).norm(), 1.0, 1e-12);
}

// A previous and a current frame holding `pairs` bearing pairs that moved
// 2 degrees apart from a travel along +x, and `still` pairs within 0.4
// degrees.
void MakePairFrames(int pairs, int still, Frame* previous, Frame* current) {
  int64_t id = 100;
  for (int i = 0; i < pairs + still; ++i, id += 3) {
    const Vector3d f1 = Vector3d(std::cos(0.5 * i), std::sin(0.5 * i), 0.3 * std::sin(1.3 * i)).normalized();
    const Vector3d axis = f1.cross(Vector3d::UnitX()).normalized();
    const Vector3d f2 = Eigen::AngleAxisd(-(i < pairs ? 2.0 : 0.4) * kDeg, axis) * f1;  // away from +x
    previous->featureIds.push_back(id);
    previous->bearings[id] = f1;
    current->featureIds.insert(current->featureIds.begin(), id);  // another order: matched by id
    current->bearings[id] = f2;
  }
  previous->featureIds.push_back(1);  // seen before only
  previous->bearings[1] = Vector3d::UnitY();
}

TEST(DirectionEstimator, SolvesFromSixPairsOfParallaxAndKeepsThePriorAtRest) {
  struct Case {
    int pairs, still;
    bool solved;
  } cases[] = {{5, 0, false}, {5, 3, false}, {6, 0, true}, {6, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pairs) + " pairs, " + std::to_string(c.still) + " still");
    AutoDirectionDetect estimator;
    auto previous = std::make_shared<Frame>(cv::Mat(), 0), current = std::make_shared<Frame>(cv::Mat(), 1);
    MakePairFrames(c.pairs, c.still, previous.get(), current.get());
    const Vector3d d = estimator.EstimateDirection(previous, nullptr, current, nullptr);
    EXPECT_EQ(d.isZero(), !c.solved) << d.transpose();
    EXPECT_EQ(estimator.lastDirection(), d);
    if (!c.solved) continue;
    EXPECT_LT(AngleBetween(d, Vector3d::UnitX()), 5 * kDeg) << d.transpose();
    // At rest: no pair of parallax, zero for the step, the prior kept.
    auto rest = std::make_shared<Frame>(cv::Mat(), 2);
    rest->featureIds = current->featureIds;
    rest->bearings = current->bearings;
    EXPECT_EQ(estimator.EstimateDirection(current, nullptr, rest, nullptr), Vector3d::Zero());
    EXPECT_EQ(estimator.lastDirection(), d);
  }
}

TEST(DirectionEstimator, LensOnePairsCountWhenBothItsFramesAreThere) {
  // Five pairs in lens 0 and one in lens 1 make six: a solve; without
  // lens 1's previous frame, or its current one, five remain.
  auto p0 = std::make_shared<Frame>(cv::Mat(), 0), c0 = std::make_shared<Frame>(cv::Mat(), 1);
  auto p1 = std::make_shared<Frame>(cv::Mat(), 0), c1 = std::make_shared<Frame>(cv::Mat(), 1);
  MakePairFrames(5, 0, p0.get(), c0.get());
  MakePairFrames(6, 0, p1.get(), c1.get());
  // Lens 1 keeps only its sixth pair: ids of its own numbering may repeat lens 0's.
  for (int64_t id : std::vector<int64_t>(p1->featureIds)) {
    if (id != 115 && id != 1) {
      p1->featureIds.erase(std::find(p1->featureIds.begin(), p1->featureIds.end(), id));
      p1->bearings.erase(id);
    }
  }
  ASSERT_EQ(AutoDirectionDetect::CommonFeatureIds(*p1, *c1), std::vector<int64_t>{115});
  EXPECT_TRUE(AutoDirectionDetect().EstimateDirection(p0, nullptr, c0, c1).isZero());
  EXPECT_TRUE(AutoDirectionDetect().EstimateDirection(p0, p1, c0, nullptr).isZero());
  const Vector3d d = AutoDirectionDetect().EstimateDirection(p0, p1, c0, c1);
  EXPECT_FALSE(d.isZero());
  EXPECT_LT(AngleBetween(d, Vector3d::UnitX()), 10 * kDeg) << d.transpose();
}

TEST(DirectionAngles, AtAndBetweenRecords) {
  const std::vector<double> times{1, 2, 4};
  const std::vector<Vector3d> dirs{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  using kor::autodirection::DirectionAnglesAt;
  struct Case {
    double time;
    bool horizontal;
    double yaw, pitch;
  } cases[] = {
      {1, false, 2 * kPi, kPi / 2},         // (1, 0, 0)
      {2, false, 1.5 * kPi, kPi / 2},       // (0, 1, 0)
      {4, false, 2 * kPi, 0},               // (0, 0, 1): atan2(0, 0) = 0
      {0, false, 2 * kPi, kPi / 2},         // before the first: the first
      {9, false, 2 * kPi, 0},               // after the last: the last
      {1.5, false, 1.75 * kPi, kPi / 2},    // halfway on the sphere
      {3, false, 1.5 * kPi, kPi / 4},       // between (0, 1, 0) and (0, 0, 1)
      {3, true, 1.5 * kPi, kPi / 2},        // horizontal: z dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.time) + (c.horizontal ? " horizontal" : ""));
    const auto [yaw, pitch] = DirectionAnglesAt(times, dirs, c.time, c.horizontal);
    EXPECT_NEAR(yaw, c.yaw, 1e-6);
    EXPECT_NEAR(pitch, c.pitch, 1e-6);
  }
  // One record answers for every time; two records of one time answer a
  // record, never 0 / 0.
  EXPECT_NEAR(DirectionAnglesAt({5}, {{0, 1, 0}}, -3, false).first, 1.5 * kPi, 1e-12);
  const std::vector<double> equal{1, 2, 2, 3};
  const std::vector<Vector3d> four{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  for (double t : {1.9, 2.0, 2.1}) {
    const auto [yaw, pitch] = DirectionAnglesAt(equal, four, t, false);
    EXPECT_TRUE(std::isfinite(yaw) && std::isfinite(pitch)) << t;
  }
  EXPECT_NEAR(DirectionAnglesAt(equal, four, 2.0, false).first, kPi, 1e-9);
}

// --- On generated clips -----------------------------------------------------

struct Clip {
  korv::Truth truth;
  korv::LensRig rig;
  std::vector<cv::Mat> grey;  // whole side-by-side frames
};

bool LoadClip(const char* env, Clip* clip, bool frames) {
  const char* path = std::getenv(env);
  if (!path) return false;
  std::string error;
  if (!korv::LoadTruth(std::string(path) + ".truth.json", &clip->truth, &error)) return false;
  const korv::CameraModelInfo* model = korv::FindCameraModelInfo(clip->truth.camera_model);
  if (!model) return false;
  clip->rig = korv::MakeRig(clip->truth.height, model->lens_type, model->version, clip->truth.seed);
  if (clip->rig.OffsetText() != clip->truth.offset) return false;
  if (!frames) return true;
  cv::VideoCapture capture(path);
  cv::Mat bgr, grey;
  while (capture.read(bgr)) {
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    clip->grey.push_back(grey.clone());
  }
  return static_cast<int>(clip->grey.size()) == clip->truth.frames;
}

// World to camera: the conjugate of the truth's camera-to-world rotation.
Quaterniond TruthAttitude(const korv::Truth& truth, int index) {
  const cv::Vec4d q = truth.frame_orientations.at(static_cast<size_t>(index));
  return Quaterniond(q[3], q[0], q[1], q[2]).conjugate();
}

// The worst angle between the bearings AddObservation records for a grid
// of lens pixels of frames 0, 4 and 9 (q the truth's conjugate) and the
// generator's world directions of those pixels, per lens, in degrees.
std::vector<double> WorstBearingErrors(const Clip& clip) {
  const int h = clip.truth.height;
  System system(clip.truth.offset, {h, h});
  EXPECT_EQ(system.lensCount(), 2);
  if (system.lensCount() != 2) return {};
  const korv::FisheyeRenderer renderer(clip.rig);
  const cv::Mat blank(h, h, CV_8U, cv::Scalar(0));  // no features: the attitudes alone
  std::vector<double> worst(2, 0.0);
  for (int index : {0, 4, 9}) {
    std::vector<std::shared_ptr<Frame>> frames{MakeFrame(blank, index), MakeFrame(blank, index)};
    system.ProcessFrame(frames, TruthAttitude(clip.truth, index));
    const cv::Matx33d to_world = korv::FrameOrientation(clip.truth, index);
    for (int lens = 0; lens < 2; ++lens) {
      Frame& frame = *frames[static_cast<size_t>(lens)];
      int64_t id = 0;
      for (int y = h / 8; y < h; y += h / 8) {
        for (int x = h / 8; x < h; x += h / 8) {
          if (renderer.Outside().at<uint8_t>(y, x + lens * h)) continue;
          EXPECT_TRUE(system.estimator()->AddObservation(frame, cv::Point2d(x, y), id, *system.estimator()->camera(lens)));
          const cv::Vec3f d = renderer.Directions().at<cv::Vec3f>(y, x + lens * h);
          const cv::Vec3d w = to_world * cv::Vec3d(d[0], d[1], d[2]);
          const double e = AngleBetween(frame.bearings.at(id), Vector3d(w[0], w[1], w[2])) / kDeg;
          worst[static_cast<size_t>(lens)] = std::max(worst[static_cast<size_t>(lens)], e);
          ++id;
        }
      }
      EXPECT_GT(id, 30);
    }
  }
  return worst;
}

TEST(DirectionOnClips, BearingsAreTheGeneratorsWorldDirections) {
  // A lens whose angle polynomial has no constant term: the camera model
  // is the generator's lens, so the bearings are its directions exactly.
  Clip seven;
  ASSERT_TRUE(LoadClip("KOR_DIRECTION_TILTED_CLIP_KESTRA7", &seven, false));
  ASSERT_EQ(seven.rig.lens_type, 19);
  std::vector<double> worst = WorstBearingErrors(seven);
  ASSERT_EQ(worst.size(), 2u);
  EXPECT_LT(worst[0], 0.01) << "degrees, lens 0";
  EXPECT_LT(worst[1], 0.01) << "degrees, lens 1";
  // The KESTRA lens's polynomial starts at -0.0028: the gyro record keeps
  // only the polynomial's shape, the generator its value, so every bearing
  // sits 0.12 degrees off the axis, 0.2 to 0.3 near the rim.
  Clip kestra;
  ASSERT_TRUE(LoadClip("KOR_DIRECTION_TILTED_CLIP", &kestra, false));
  ASSERT_EQ(kestra.rig.lens_type, 13);
  worst = WorstBearingErrors(kestra);
  ASSERT_EQ(worst.size(), 2u);
  EXPECT_LT(worst[0], 0.3) << "degrees, lens 0";
  EXPECT_LT(worst[1], 0.3) << "degrees, lens 1";
}

// The stabilizer front's orientation at each frame from the clip's gyro record.
std::vector<Quaterniond> StabilizerAttitudes(const char* env) {
  kor::test::Footage footage;
  if (!kor::test::load(env, &footage)) return {};
  kor::Stabilizer::GyroStabilizer front(footage.gyroType, 10, 1);
  front.setMaxOrientations(static_cast<int>(footage.samples.size()));
  if (front.process(footage.samples, false, false) != 0) return {};
  std::vector<Quaterniond> out(footage.frameTimes.size());
  for (size_t i = 0; i < out.size(); ++i)
    if (front.getQuaternion(out[i], footage.frameTimes[i]) != 0) return {};
  return out;
}

struct Analysis {
  std::vector<Vector3d> directions;  // what ProcessFrame returned, per frame
  // Per step (frame 1 on): the bearing pairs of the previous and the
  // current frame that moved beyond the half-degree cut, the solve's input,
  // and whether the step solved (its direction stays the prior otherwise).
  std::vector<size_t> moving_pairs;
  std::vector<bool> solved;
};

// The pairs of two frames' common features whose bearings lie apart by more
// than the estimator's cut.
size_t MovingPairs(const std::shared_ptr<Frame>& previous, const std::shared_ptr<Frame>& current) {
  if (!previous || !current) return 0;
  size_t n = 0;
  for (int64_t id : AutoDirectionDetect::CommonFeatureIds(*previous, *current))
    if (previous->bearings.at(id).dot(current->bearings.at(id)) < std::cos(AutoDirectionDetect::kMinPairAngle)) ++n;
  return n;
}

Analysis Analyse(const Clip& clip, const std::vector<Quaterniond>& attitudes, bool both_lenses) {
  const int h = clip.truth.height;
  System system(clip.truth.offset, {h, h});
  const AutoDirectionDetect& estimator = *system.estimator();
  Analysis run;
  for (size_t i = 0; i < clip.grey.size(); ++i) {
    std::vector<std::shared_ptr<Frame>> frames{MakeFrame(clip.grey[i](cv::Rect(0, 0, h, h)), i / 30.0)};
    if (both_lenses) frames.push_back(MakeFrame(clip.grey[i](cv::Rect(h, 0, h, h)), i / 30.0));
    const Vector3d prior = estimator.lastDirection();
    run.directions.push_back(system.ProcessFrame(frames, attitudes[i]));
    // The step's frames are the histories' last two.
    const auto& h0 = estimator.history0();
    const auto& h1 = estimator.history1();
    if (h0.size() < 2) continue;
    const size_t last = h0.size() - 1;
    run.moving_pairs.push_back(MovingPairs(h0[last - 1], h0[last]) + MovingPairs(h1[last - 1], h1[last]));
    run.solved.push_back(estimator.lastDirection() != prior);
  }
  return run;
}

TEST(DirectionOnClips, FollowsTheDirectionOfTravel) {
  Clip clip;
  ASSERT_TRUE(LoadClip("KOR_DIRECTION_TRAVEL_CLIP", &clip, true));
  ASSERT_EQ(clip.truth.height, 540);
  const Vector3d truth_heading(clip.truth.frame_travel_directions.at(0)[0], clip.truth.frame_travel_directions.at(0)[1],
                               clip.truth.frame_travel_directions.at(0)[2]);
  ASSERT_LT(AngleBetween(truth_heading, Vector3d(1, 1, 0).normalized()), 1e-9);
  std::vector<Quaterniond> truth_attitudes;
  for (int i = 0; i < clip.truth.frames; ++i) truth_attitudes.push_back(TruthAttitude(clip.truth, i));
  const std::vector<Quaterniond> gyro = StabilizerAttitudes("KOR_DIRECTION_TRAVEL_CLIP");
  ASSERT_EQ(gyro.size(), truth_attitudes.size());
  for (const auto& [name, attitudes] : {std::make_pair("truth", truth_attitudes), std::make_pair("gyro", gyro)}) {
    for (bool both : {true, false}) {
      SCOPED_TRACE(std::string(name) + (both ? ", both lenses" : ", lens 0"));
      const Analysis run = Analyse(clip, attitudes, both);
      std::vector<double> errors;
      for (size_t i = 10; i < run.directions.size(); ++i)
        errors.push_back(AngleBetween(run.directions[i], truth_heading) / kDeg);
      std::sort(errors.begin(), errors.end());
      const double worst = errors.back();
      std::cout << name << (both ? ", both lenses" : ", lens 0") << ": median " << errors[errors.size() / 2]
                << " max " << worst << " degrees\n";
      EXPECT_LT(worst, 3) << worst << " degrees";
    }
  }
}

// The travel clip's arguments without the travel: the camera only turns, so
// no step may measure (no bearing pair moves beyond the cut often enough to
// solve) and every recorded direction is the filter's answer to zeros.
TEST(DirectionOnClips, AStillClipGivesOnlyZeroMeasurements) {
  Clip clip;
  ASSERT_TRUE(LoadClip("KOR_DIRECTION_STILL_CLIP", &clip, true));
  ASSERT_EQ(clip.truth.height, 540);
  ASSERT_EQ(clip.truth.frame_positions.size(), static_cast<size_t>(clip.truth.frames));
  for (const cv::Vec3d& p : clip.truth.frame_positions) ASSERT_EQ(cv::norm(p), 0.0);
  std::vector<Quaterniond> truth_attitudes;
  for (int i = 0; i < clip.truth.frames; ++i) truth_attitudes.push_back(TruthAttitude(clip.truth, i));
  for (bool both : {true, false}) {
    SCOPED_TRACE(both ? "both lenses" : "lens 0");
    const Analysis run = Analyse(clip, truth_attitudes, both);
    ASSERT_EQ(run.moving_pairs.size(), clip.grey.size() - 1);
    std::string measured;  // "step: pairs" of every step that solved or could have
    for (size_t step = 0; step < run.solved.size(); ++step) {
      if (run.solved[step] || run.moving_pairs[step] >= AutoDirectionDetect::kMinPairs)
        measured += " " + std::to_string(step + 1) + ": " + std::to_string(run.moving_pairs[step]);
    }
    EXPECT_EQ(measured, "") << "steps that measured (step: moving pairs)";
    std::cout << (both ? "both lenses" : "lens 0") << ": at most "
              << *std::max_element(run.moving_pairs.begin(), run.moving_pairs.end()) << " moving pairs in a step\n";
    EXPECT_EQ(std::count(run.directions.begin(), run.directions.end(), Vector3d::Zero()),
              static_cast<std::ptrdiff_t>(run.directions.size()))
        << "frames whose recorded direction is zero";
  }
}

}  // namespace
