#include "Stabilization/SequenceStabilizer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <Eigen/Geometry>
#include <opencv2/imgproc.hpp>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "Source/ExtraInfoAsset.h"
#include "Source/VideoAsset.h"
#include "Stabilization/SlidingWindowFilter.h"
#include "Stabilization/StabilizerResolver.h"
#include "gyro_stabilization/lens_offset_rotation.h"
#include "gyro_stabilization/rotation_math.h"

namespace zetrender {
namespace {

using Eigen::AngleAxisd;
using Eigen::Quaterniond;
using Eigen::Vector3d;
constexpr double kDeg = M_PI / 180.0;

Quaterniond ToEigen(const glm::quat& q) { return Quaterniond(q.w, q.x, q.y, q.z); }

// The render frame of a gyro-frame rotation, in Eigen: G^-1 q G with
// G = Ry(-pi/2) Rz(-pi/2).
Quaterniond RenderFrame(const Quaterniond& q) {
  const Quaterniond g(AngleAxisd(-M_PI / 2, Vector3d::UnitY()) * AngleAxisd(-M_PI / 2, Vector3d::UnitZ()));
  return g.inverse() * q * g;
}

double Angle(const Quaterniond& a, const Quaterniond& b) { return a.normalized().angularDistance(b.normalized()); }

// `n` samples 2 ms apart from camera time `startMs`, still, gravity along the
// sensor's -z: type 0 reads that as the camera's +y, a camera on its side.
std::shared_ptr<FixedGyroRawData> StillGyro(int n, int64_t startMs = 1000, int64_t firstFrameMs = 1000) {
  std::vector<RawGyroItem> items(n);
  for (int i = 0; i < n; ++i) items[i] = RawGyroItem{startMs + 2 * i, {0, 0, 0}, {0, 0, -9.81}};
  return std::make_shared<FixedGyroRawData>(kor::Stabilizer::KOR_TUMI2_GYRO, firstFrameMs,
                                            std::make_shared<MemoryBuffer<RawGyroItem>>(items));
}

std::shared_ptr<FixedExposureRawData> ConstantExposure(double seconds, int64_t firstFrameMs, int frames) {
  std::vector<RawExposureItem> items;
  for (int i = 0; i < frames; ++i) {
    RawExposureItem item{firstFrameMs + 33 * i, {}};
    std::memcpy(item.data, &seconds, sizeof(seconds));
    items.push_back(item);
  }
  return std::make_shared<FixedExposureRawData>(firstFrameMs, std::make_shared<MemoryBuffer<RawExposureItem>>(items));
}

class QuietLog : public ::testing::Test {
 protected:
  // Error lines go to stderr; gtest's own report stays on stdout.
  void SetUp() override { testing::internal::CaptureStderr(); }
  std::string Errors() { return testing::internal::GetCapturedStderr(); }
  void TearDown() override {
    if (!done_) Errors();
  }
  std::string Finish() {
    done_ = true;
    return Errors();
  }
  bool done_ = false;
};

using SequenceStabilizerTest = QuietLog;

TEST_F(SequenceStabilizerTest, BatchesReportProgress) {
  SequenceStabilizer stab(StillGyro(250), kStill, kor::Stabilizer::KOR_AKF_FILTER);
  stab.SetBatchConsumeCount(100);
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  stab.SetLoadProgressCallback([&](uint64_t done, uint64_t total) { progress.emplace_back(done, total); });
  ASSERT_TRUE(stab.LoadData());
  EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{{100, 250}, {200, 250}, {250, 250}}));
  EXPECT_DOUBLE_EQ(stab.GetGyroStabilizer()->getStartTime(), 1.0);
  EXPECT_GE(stab.GetGyroStabilizer()->getEndTime(), 1.49);
  // Consumed: a second load finds nothing and says so.
  ASSERT_TRUE(stab.LoadData());
  EXPECT_NE(Finish().find("gyroRawData_->Size() is 0, something error!"), std::string::npos);
}

TEST_F(SequenceStabilizerTest, InterruptEndsTheLoadAfterTheCurrentBatch) {
  SequenceStabilizer stab(StillGyro(300), kStill, kor::Stabilizer::KOR_AKF_FILTER);
  stab.SetBatchConsumeCount(100);
  int calls = 0;
  stab.SetLoadProgressCallback([&](uint64_t, uint64_t) {
    ++calls;
    stab.InterruptLoading();
  });
  EXPECT_TRUE(stab.LoadData());
  EXPECT_EQ(calls, 1);
  // Samples 0 to 99 only: sample 100 is at 1.2 s.
  EXPECT_LT(stab.GetGyroStabilizer()->getEndTime(), 1.2);
  EXPECT_GE(stab.GetGyroStabilizer()->getEndTime(), 1.19);
}

TEST_F(SequenceStabilizerTest, RejectedBuffers) {
  SequenceStabilizer stab(StillGyro(10), kStill, kor::Stabilizer::KOR_AKF_FILTER);
  EXPECT_FALSE(stab.IsValidSerializedStabilizerBuffer(nullptr));
  EXPECT_FALSE(stab.IsValidSerializedStabilizerBuffer(std::make_shared<std::vector<uint8_t>>()));
  auto junk = std::make_shared<std::vector<uint8_t>>(64, 7);
  EXPECT_FALSE(stab.IsValidSerializedStabilizerBuffer(junk));
  stab.SetSerializedStabilizerBuffer(junk);
  EXPECT_FALSE(stab.LoadData());
  EXPECT_FALSE(stab.IsLoadedFromSerializedBuffer());
  stab.SetSerializedStabilizerBuffer(nullptr);
  const std::string errors = Finish();
  EXPECT_NE(errors.find("failed load from serialized buffer"), std::string::npos);
  EXPECT_NE(errors.find("Stabilizer Buffer is empty!"), std::string::npos);
}

TEST_F(SequenceStabilizerTest, StabilizationOffSubTypes) {
  // Lens 0 of this offset is turned 90 degrees about the offset's z axis.
  const std::string offset =
      "2_760.500_760.000_760.000_90.000_0.000_0.000_760.500_2280.000_760.000_-90.000_0.000_0.000_3040_1520_787";
  const Quaterniond off = kor::offsetRotation(offset);
  for (int subType : {0, 1, 2}) {
    SequenceStabilizer stab(StillGyro(100), kStabOff, kor::Stabilizer::KOR_AKF_FILTER);
    ASSERT_TRUE(stab.LoadData());
    stab.SetStabilizerMatrixByOffsetWhenDisableStab(offset);
    stab.SetStabSubType(subType);
    // The main rotation of this camera on its side is a quarter turn, so
    // sub-type 0 differs from the others.
    ASSERT_GT(Angle(stab.GetMainRotation(), Quaterniond::Identity()), 80 * kDeg);
    const Quaterniond expectedFiltered =
        subType == 0 ? RenderFrame(stab.GetMainRotation()).inverse() : Quaterniond::Identity();
    const Quaterniond expectedCorrection = subType <= 1 ? RenderFrame(off).inverse() : Quaterniond::Identity();
    for (double t : {0.0, 100.0}) {
      EXPECT_LT(Angle(ToEigen(stab.GetFilteredQuaternion(t)), expectedFiltered), 1e-6) << subType;
      EXPECT_LT(Angle(ToEigen(stab.GetCorrectionQuaternion(t)), expectedCorrection), 1e-6) << subType;
      EXPECT_LT(Angle(ToEigen(stab.GetStabilizerQuaternion(t)), expectedCorrection * expectedFiltered), 1e-6);
    }
  }
  EXPECT_GT(Angle(off, Quaterniond::Identity()), 10 * kDeg);
}

TEST_F(SequenceStabilizerTest, VideoTimeToGyroTime) {
  SequenceStabilizer plain(StillGyro(10), kStill, kor::Stabilizer::KOR_AKF_FILTER);
  plain.gyroDelayTime = 10;
  EXPECT_DOUBLE_EQ(plain.VideoTimeToGyroTime(500), 510);
  EXPECT_DOUBLE_EQ(plain.GetGyroTime(500), 1510);
  SequenceStabilizer exposed(StillGyro(10), ConstantExposure(0.02, 1000, 30), kStill, kor::Stabilizer::KOR_AKF_FILTER);
  exposed.gyroDelayTime = 10;
  EXPECT_DOUBLE_EQ(exposed.VideoTimeToGyroTime(500), 500);
  exposed.gyroDelayTime = 0;
  EXPECT_DOUBLE_EQ(exposed.VideoTimeToGyroTime(66), 56);
}

TEST_F(SequenceStabilizerTest, EmptyQueryAndNoGyro) {
  SequenceStabilizer stab(StillGyro(10), kStill, kor::Stabilizer::KOR_AKF_FILTER);
  EXPECT_TRUE(stab.GetMultipleStabilizerQuaternions({}).empty());
  int version = -1;
  EXPECT_FALSE(stab.CheckUpdated(0, version));
  EXPECT_EQ(version, 0);
  stab.SetStabType(kStill);  // same type: nothing happens
  EXPECT_FALSE(stab.CheckUpdated(0, version));
  stab.SetStabType(kFullDirectional);
  EXPECT_TRUE(stab.CheckUpdated(0, version));
  EXPECT_EQ(version, 1);
  EXPECT_EQ(stab.GetStabType(), kFullDirectional);
  EXPECT_EQ(stab.AsSequenceStabilizer(), &stab);
  EXPECT_EQ(stab.AsSingleGyroStabilizer(), nullptr);
  EXPECT_DOUBLE_EQ(stab.GetFilterTimeStep(), 0.05);
  stab.SetStabType(kBulletTime);
  EXPECT_DOUBLE_EQ(stab.GetFilterTimeStep(), 0.025);
}

TEST_F(SequenceStabilizerTest, NewFilterKeepsOffsetAndView) {
  SequenceStabilizer stab(StillGyro(100), kStill, kor::Stabilizer::KOR_AKF_FILTER);
  ASSERT_TRUE(stab.LoadData());
  int version = 0;
  stab.SetSourceOffset("2_1_2_3_0_0_0_1_5_3_180_0_0_6_4_1056");
  stab.SetGyroFilterRenderFovAdjust(1.0, 0.3, 1.1, 0.5625);
  EXPECT_TRUE(stab.CheckUpdated(0, version));
  EXPECT_EQ(version, 2);
  const auto before = stab.GetFilter();
  stab.SetStabType(kFullDirectional);
  const auto after = stab.GetFilter();
  ASSERT_NE(after, before);
  EXPECT_EQ(after->offset_, "2_1_2_3_0_0_0_1_5_3_180_0_0_6_4_1056");
  EXPECT_EQ(after->sphereRadius_, 1.0);
  EXPECT_EQ(after->distance_, 0.3);
  EXPECT_EQ(after->fov_, 1.1);
  EXPECT_EQ(after->heightWidthRatio_, 0.5625);
  EXPECT_EQ(std::dynamic_pointer_cast<MotionFilter>(after)->GetStabType(), kFullDirectional);
  // Without a view given, none is passed on.
  SequenceStabilizer fresh(StillGyro(100), kStill, kor::Stabilizer::KOR_AKF_FILTER);
  fresh.SetStabType(kZDirectional);
  EXPECT_EQ(fresh.GetFilter()->sphereRadius_, MotionFilterBase::kNoFovAdjust);
  EXPECT_EQ(fresh.GetFilter()->offset_, "");
}

// The file filter smooths only the moving types; on a camera at rest the
// smoothed orientation is the gyro's own times a half turn about z.
TEST_F(SequenceStabilizerTest, MotionFilterSmoothsTheFootage) {
  MotionFilter still;
  still.Init(0, kStill, 0.05, {});
  EXPECT_FALSE(still.IsInited());
  EXPECT_TRUE(still.GetSmoothedFootageOrient(nullptr, 0.1).isApprox(Quaterniond::Identity()));

  SequenceStabilizer stab(StillGyro(400), kStill, kor::Stabilizer::KOR_AKF_FILTER);
  ASSERT_TRUE(stab.LoadData());
  const auto gyro = stab.GetGyroStabilizer();
  ASSERT_TRUE(gyro);
  MotionFilter filter;
  filter.Init(0, kFullDirectional, 0.05, {});
  ASSERT_TRUE(filter.IsInited());
  filter.Feed(gyro, 1.1, 1.7);
  // The same samples through the module's filter on its own.
  const auto twin = kor::createFootageFilter(1);
  twin->setStabType(kFullDirectional);
  twin->setTimeStep(0.05);
  for (double t = 1.1; t <= 1.7; t += 0.05) {
    Quaterniond q = Quaterniond::Identity();
    ASSERT_EQ(gyro->getQuaternion(q, t), 0);
    twin->addSample(q, t);
  }
  twin->smoothSamples();
  Quaterniond smoothed = Quaterniond::Identity();
  twin->smoothedOrientationAt(smoothed, 1.4);
  const Quaterniond halfTurnZ(0, 0, 0, 1);
  const Quaterniond answer = filter.GetSmoothedFootageOrient(gyro, 1.4);
  EXPECT_NEAR(answer.w(), -smoothed.z(), 1e-9);
  EXPECT_LT(Angle(answer, smoothed * halfTurnZ), 1e-9);
  EXPECT_GT(Angle(answer, smoothed), 3.0);
  // Level camera, y up: views along the horizon never tip past 45 degrees,
  // views up or down always do.
  const std::array<std::pair<std::array<float, 3>, double>, 5> rates{{
      {{1, 0, 0}, 0.0}, {{0, 0, 1}, 0.0}, {{0, 0, -1}, 0.0}, {{0, 1, 0}, 1.0}, {{0, -1, 0}, 1.0}}};
  for (const auto& [direction, rate] : rates)
    EXPECT_DOUBLE_EQ(filter.GetLookUpRate(M_PI / 4, direction.data()), rate)
        << direction[0] << "," << direction[1] << "," << direction[2];
}

// The roll fix for 2D images: a rotation about the picture's centre by the
// negated z angle of the fisheye rotation times the gyro's.
TEST_F(SequenceStabilizerTest, ImageRotationFixMatrix) {
  struct Case {
    double zDeg, fixDeg;
  };
  for (const Case c : {Case{30, -30}, Case{-30, 30}, Case{0, 0}, Case{120, -120}}) {
    SCOPED_TRACE(c.zDeg);
    const Quaterniond q(AngleAxisd(c.zDeg * kDeg, Vector3d::UnitZ()));
    const Eigen::Matrix<double, 2, 3> m = kor::Stabilizer::rotationFixMatrix2D(q, 640, 480);
    const cv::Mat expected = cv::getRotationMatrix2D(cv::Point2f(320, 240), c.fixDeg, 1.0);
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(m(r, k), expected.at<double>(r, k), 1e-9) << r << "," << k;
  }

  SequenceStabilizer stab(StillGyro(400), kStill, kor::Stabilizer::KOR_AKF_FILTER);
  ASSERT_TRUE(stab.LoadData());
  EXPECT_TRUE(stab.Get2DImageRotationFixMatrix(100, 640, 480).empty());
  EXPECT_NE(Finish().find("get 2d image rotation fix matrix needs set fisheye rotation"), std::string::npos);
  stab.SetFisheyeRotationMatrix(glm::mat4(1.0f));
  const cv::Mat fix = stab.Get2DImageRotationFixMatrix(100, 640, 480);
  ASSERT_EQ(fix.rows, 2);
  ASSERT_EQ(fix.cols, 3);
  EXPECT_EQ(fix.type(), CV_64F);
  // The centre stays put whatever the angle.
  EXPECT_NEAR(fix.at<double>(0, 0) * 320 + fix.at<double>(0, 1) * 240 + fix.at<double>(0, 2), 320, 1e-6);
  EXPECT_NEAR(fix.at<double>(1, 0) * 320 + fix.at<double>(1, 1) * 240 + fix.at<double>(1, 2), 240, 1e-6);
}

// A turning gyro longer than three of the program's batches: loaded 8192
// samples at a time, forward only (as the program loads a stream), it gives
// the same corrections as loaded at once.
TEST_F(SequenceStabilizerTest, BatchedLoadGivesTheCorrectionsOfOneLoad) {
  const int n = 3 * 8192 + 1500;
  std::vector<RawGyroItem> items(n);
  for (int i = 0; i < n; ++i) {
    // 40 degrees a second about the sensor's z, a slow nod about x
    const double t = 0.002 * i;
    items[i] = RawGyroItem{1000 + 2 * i, {0.3 * std::sin(0.7 * t), 0, 40 * kDeg}, {0, 0, -9.81}};
  }
  auto make = [&](uint64_t batch, bool bidirectional = false) {
    auto gyro = std::make_shared<FixedGyroRawData>(kor::Stabilizer::KOR_TUMI2_GYRO, 1000,
                                                   std::make_shared<MemoryBuffer<RawGyroItem>>(items));
    auto stab = std::make_shared<SequenceStabilizer>(gyro, kFullDirectional, kor::Stabilizer::KOR_AKF_FILTER);
    stab->SetBatchConsumeCount(batch);
    stab->SetBidirectionOptimize(bidirectional);
    EXPECT_TRUE(stab->LoadData());
    return stab;
  };
  auto batched = make(8192);
  auto once = make(0);  // one batch: the whole list processed at once
  std::vector<double> times;
  for (double ms = 0; ms < 2.0 * n; ms += 97.0) times.push_back(batched->VideoTimeToGyroTime(ms));
  for (double ms : {8192 * 2.0 - 1, 8192 * 2.0, 8192 * 4.0 + 1, 8192 * 6.0}) times.push_back(ms);
  const auto a = batched->GetMultipleStabilizerQuaternions(times);
  const auto b = once->GetMultipleStabilizerQuaternions(times);
  ASSERT_EQ(a.size(), times.size());
  ASSERT_EQ(b.size(), times.size());
  double worst = 0;
  for (size_t i = 0; i < times.size(); ++i) worst = std::max(worst, Angle(ToEigen(a[i]), ToEigen(b[i])));
  EXPECT_LT(worst, 1e-6);
  // it turned: the corrections are far from the identity late in the clip
  EXPECT_GT(Angle(ToEigen(a.back()), Quaterniond::Identity()), 10 * kDeg);
  // Asked for a backward pass too, several batches load forward only: a
  // backward pass per batch would restart each batch's forward pass from
  // the previous batch's start.
  auto both = make(8192, true);
  const auto c = both->GetMultipleStabilizerQuaternions(times);
  ASSERT_EQ(c.size(), times.size());
  worst = 0;
  for (size_t i = 0; i < times.size(); ++i) worst = std::max(worst, Angle(ToEigen(c[i]), ToEigen(a[i])));
  EXPECT_LT(worst, 1e-9);
  EXPECT_NE(Finish().find("loading forward only"), std::string::npos);
}

TEST_F(SequenceStabilizerTest, MultiBatchNeedsTimelapseSamples) {
  SequenceStabilizer plain(StillGyro(100), kStill, kor::Stabilizer::KOR_AKF_FILTER);
  plain.SetMultiBatch(true);
  EXPECT_FALSE(plain.GetMultiBatch());
  EXPECT_NE(Finish().find("only work with still timelapse video"), std::string::npos);

  std::vector<RawTimelapseItem> stamps{{1000}, {1100}, {1200}, {1300}};
  auto lapse = std::make_shared<FixedTimelapseRawData>(30.0, std::make_shared<MemoryBuffer<RawTimelapseItem>>(stamps));
  SequenceStabilizer still(StillGyro(200), nullptr, lapse, kStill, kor::Stabilizer::KOR_AKF_FILTER);
  still.SetMultiBatch(true);
  EXPECT_TRUE(still.GetMultiBatch());
  EXPECT_DOUBLE_EQ(still.GetFilterTimeStep(), 0.1);
  ASSERT_TRUE(still.LoadData());
  const auto three = still.GetMultipleStabilizerQuaternions({0, 50, 300});
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0], three[1]);
  EXPECT_EQ(three[1], three[2]);
  EXPECT_EQ(still.GetCorrectionQuaternion(100), glm::quat(1, 0, 0, 0));
}

TEST_F(SequenceStabilizerTest, PrintInfoOfAFreshStabilizer) {
  SequenceStabilizer stab(StillGyro(10), kStill, kor::Stabilizer::KOR_AKF_FILTER);
  testing::internal::CaptureStdout();
  stab.PrintInfo();
  const std::string info = testing::internal::GetCapturedStdout();
  for (const char* line : {"StabilizerType:kStill\n", "filterType:KOR_AKF_FILTER\n", "bidirectionOptimize:true\n",
                           "multiBatch_:false\n", "batchConsumeCount:0\n", "Gyro Data is empty? : not empty\n",
                           "GyroType:KOR_TUMI2_GYRO\n", "GyroSourceType:file\n"}) {
    EXPECT_NE(info.find(line), std::string::npos) << line;
  }
}

// Live samples of a wide-angle lens.
class LiveGyro : public FixedGyroRawData {
 public:
  using FixedGyroRawData::FixedGyroRawData;
  int GetRawDataType() override { return 1; }
};

TEST_F(SequenceStabilizerTest, LiveWideAngleSamplesTakeTheSlidingWindow) {
  std::vector<RawGyroItem> items(100);
  for (int i = 0; i < 100; ++i) items[i] = RawGyroItem{1000 + 2 * i, {0, 0, 0}, {0, 0, -9.81}};
  for (auto [type, kind] : {std::pair<kor::Stabilizer::GYROTYPE, int>{kor::Stabilizer::KOR_SOREL_WIDEANGLE, 1},
                            {kor::Stabilizer::KOR_SOREL_WIDEANGLE_REVERSE, 1}, {kor::Stabilizer::KOR_SOREL_FISHEYE, 2}}) {
    auto gyro = std::make_shared<LiveGyro>(type, 1000, std::make_shared<MemoryBuffer<RawGyroItem>>(items));
    SequenceStabilizer stab(gyro, kFullDirectional, kor::Stabilizer::KOR_AKF_FILTER);
    EXPECT_EQ(stab.GetFilter()->GetFilterKind(), kind) << type;
  }
  auto gyro = std::make_shared<LiveGyro>(kor::Stabilizer::KOR_SOREL_WIDEANGLE, 1000,
                                         std::make_shared<MemoryBuffer<RawGyroItem>>(items));
  SequenceStabilizer stab(gyro, kFullDirectional, kor::Stabilizer::KOR_AKF_FILTER);
  stab.SetDurationForSlidingWindowFilter(8, 20);
  auto live = std::dynamic_pointer_cast<SlidingWindowFilterBase>(stab.GetFilter());
  ASSERT_TRUE(live);
  EXPECT_EQ(live->GetWindowSize(), 8u);
  EXPECT_EQ(live->GetWindowStep(), 20u);
  // The live filter cannot change type: kept, the type and version move on.
  const auto before = stab.GetFilter();
  stab.SetStabType(kStill);
  EXPECT_EQ(stab.GetFilter(), before);
  EXPECT_EQ(stab.GetStabType(), kStill);
  int version = 0;
  EXPECT_TRUE(stab.CheckUpdated(0, version));
  EXPECT_NE(Finish().find("Filter is not MotionFilter."), std::string::npos);
}

// --- Generated footage ---------------------------------------------------------------

struct Footage {
  std::string path;
  double fps = 0;
  std::vector<Quaterniond> truth;  // camera to world per frame
};

Footage LoadFootage(const char* env) {
  Footage f;
  const char* path = std::getenv(env);
  if (!path) return f;
  f.path = path;
  std::ifstream file(f.path + ".truth.json");
  const nlohmann::json truth = nlohmann::json::parse(file, nullptr, false);
  if (truth.is_discarded()) return f;
  f.fps = truth["fps"][0].get<double>() / truth["fps"][1].get<double>();
  for (const auto& q : truth["frame_orientations_xyzw"]) {
    f.truth.emplace_back(q[3].get<double>(), q[0].get<double>(), q[1].get<double>(), q[2].get<double>());
  }
  return f;
}

std::shared_ptr<SequenceStabilizer> LoadFromFile(const Footage& f, bool stream, StabType type) {
  ExtraInfoAsset asset(f.path);
  if (!asset.Parse(kAssetTrailer)) return nullptr;
  auto stab = std::make_shared<SequenceStabilizer>(asset.CopyGyroRawData(stream), asset.CopyExposureRawData(stream),
                                                   type, kor::Stabilizer::KOR_AKF_FILTER);
  if (stream) stab->SetBatchConsumeCount(8192);
  return stab->LoadData() ? stab : nullptr;
}

// Worst angle between the filtered quaternion at each frame and the
// inverse of the truth (world to camera) in the render frame: the file's
// sensor axes, remapped, are the generator's camera axes, and a level camera
// at rest is the gyro world's identity.
double WorstFilteredError(SequenceStabilizer& stab, const Footage& f) {
  double worst = 0;
  std::vector<double> times;
  for (size_t i = 0; i < f.truth.size(); ++i) times.push_back(stab.VideoTimeToGyroTime(1000.0 * i / f.fps));
  const std::vector<glm::quat> all = stab.GetMultipleStabilizerQuaternions(times);
  EXPECT_EQ(all.size(), f.truth.size());
  for (size_t i = 0; i < f.truth.size() && i < all.size(); ++i) {
    const Quaterniond expected = RenderFrame(f.truth[i].conjugate()).inverse();
    worst = std::max(worst, Angle(ToEigen(all[i]), expected));
    EXPECT_EQ(stab.GetFilteredQuaternion(times[i]), all[i]) << i;
  }
  return worst;
}

class FootageTest : public QuietLog, public ::testing::WithParamInterface<const char*> {};

TEST_P(FootageTest, FilteredQuaternionsFollowTheTruth) {
  const Footage f = LoadFootage(GetParam());
  ASSERT_FALSE(f.truth.empty()) << GetParam() << " is missing";
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "stream" : "memory");
    auto stab = LoadFromFile(f, stream, kFullDirectional);
    ASSERT_TRUE(stab);
    EXPECT_LT(WorstFilteredError(*stab, f), 0.5 * kDeg);
  }
  // kStill: the stabilizer's rotation undoes the camera's turn, and is the
  // identity while the camera still rests level (the first second).
  auto still = LoadFromFile(f, false, kStill);
  ASSERT_TRUE(still);
  double worst = 0;
  for (size_t i = 0; i < f.truth.size(); ++i) {
    const Quaterniond q = ToEigen(still->GetStabilizerQuaternion(still->VideoTimeToGyroTime(1000.0 * i / f.fps)));
    worst = std::max(worst, Angle(q * RenderFrame(f.truth[i]).inverse(), Quaterniond::Identity()));
  }
  EXPECT_LT(worst, 0.5 * kDeg);
  EXPECT_LT(Angle(ToEigen(still->GetStabilizerQuaternion(still->VideoTimeToGyroTime(0))), Quaterniond::Identity()),
            0.5 * kDeg);
}

TEST_P(FootageTest, RestoredStateAnswersTheSame) {
  const Footage f = LoadFootage(GetParam());
  ASSERT_FALSE(f.truth.empty());
  auto loaded = LoadFromFile(f, false, kFullDirectional);
  ASSERT_TRUE(loaded);
  std::shared_ptr<std::vector<uint8_t>> state;
  ASSERT_TRUE(loaded->GetSerializedStabilizerBuffer(state));
  ASSERT_TRUE(loaded->IsValidSerializedStabilizerBuffer(state));

  ExtraInfoAsset asset(f.path);
  ASSERT_TRUE(asset.Parse(kAssetTrailer));
  auto gyro = asset.CopyGyroRawData(false);
  const uint64_t samples = gyro->Size();
  SequenceStabilizer restored(gyro, kFullDirectional, kor::Stabilizer::KOR_AKF_FILTER);
  restored.SetSerializedStabilizerBuffer(state);
  ASSERT_TRUE(restored.LoadData());
  EXPECT_TRUE(restored.IsLoadedFromSerializedBuffer());
  EXPECT_EQ(gyro->Size(), samples);  // nothing consumed
  EXPECT_TRUE(restored.LoadData());
  std::vector<double> times;
  for (size_t i = 0; i < f.truth.size(); ++i) times.push_back(1000.0 * i / f.fps);
  const auto a = loaded->GetMultipleStabilizerQuaternions(times);
  const auto b = restored.GetMultipleStabilizerQuaternions(times);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_LT(Angle(ToEigen(a[i]), ToEigen(b[i])), 1e-6) << i;
}

INSTANTIATE_TEST_SUITE_P(Generated, FootageTest, ::testing::Values("KOR_STAB_CONSTANT", "KOR_STAB_STEPS"));

// A 10 s turning, shaking clip of 30/1 frames, opened as the program opens
// it: its trailer's frame times carry the label 30, which alone would put
// every frame from the 101st on at the time stamp of the frame before. Each
// frame keeps its own gyro time (less half its exposure of about 1/120 s), and
// the frames' orientations against the truth are as good in the last
// second as in the first.
TEST_F(SequenceStabilizerTest, LongClipOfThirtyFramesASecondKeepsEachFrameOnItsGyroTime) {
  const Footage f = LoadFootage("KOR_STAB_SHAKE_LONG");
  ASSERT_EQ(f.truth.size(), 300u);
  auto asset = std::make_shared<VideoAsset>(f.path);
  ASSERT_TRUE(asset->Parse(kAssetTrailer | kAssetMedia));
  EXPECT_EQ(asset->GetStreamFrameRate(), 30.0);
  auto stab = ResolveSequenceStabilizer(asset.get(), ResolveGyroOptions{});
  ASSERT_TRUE(stab);
  ASSERT_TRUE(stab->GetTimelapseRawData());
  std::vector<double> times;
  int off = 0, firstOff = -1;
  for (size_t i = 0; i < f.truth.size(); ++i) {
    const double video = 1000.0 * i / f.fps;
    times.push_back(stab->VideoTimeToGyroTime(video));
    // The trailer's time stamps are whole milliseconds.
    if (std::abs(times.back() - (std::round(video) - 4.2)) > 0.3 && off++ == 0) firstOff = int(i);
  }
  EXPECT_EQ(off, 0) << "frames off their own gyro time, the first " << firstOff;
  // The gyro world seen from the truth's world: one turn for the whole clip.
  const Quaterniond g(AngleAxisd(-M_PI / 2, Vector3d::UnitY()) * AngleAxisd(-M_PI / 2, Vector3d::UnitZ()));
  const std::vector<glm::quat> filtered = stab->GetMultipleStabilizerQuaternions(times);
  ASSERT_EQ(filtered.size(), f.truth.size());
  std::vector<Quaterniond> worlds;
  for (size_t i = 0; i < filtered.size(); ++i) {
    worlds.push_back(g * ToEigen(filtered[i]).inverse() * g.inverse() * f.truth[i]);
  }
  auto worst = [&](size_t from, size_t to) {
    double w = 0;
    for (size_t i = from; i < to; ++i) w = std::max(w, Angle(worlds[i], worlds[0]));
    return w / kDeg;
  };
  const double first = worst(0, 30), last = worst(270, 300);
  EXPECT_LT(first, 0.5);
  EXPECT_LT(last, 0.5);
  EXPECT_LT(last, first + 0.1) << "first second " << first << " degrees, last " << last;
}

// A reconfiguring thread against a rendering one.
TEST_F(SequenceStabilizerTest, StabTypeChangesWhileRendering) {
  auto stab = std::make_shared<SequenceStabilizer>(StillGyro(2000), kFullDirectional, kor::Stabilizer::KOR_AKF_FILTER);
  ASSERT_TRUE(stab->LoadData());
  std::atomic<bool> done{false};
  std::thread render([&] {
    std::vector<double> rows(64);
    int seen = 0;
    while (!done) {
      for (size_t i = 0; i < rows.size(); ++i) rows[i] = 10.0 * i;
      stab->GetMultipleStabilizerQuaternions(rows);
      stab->GetStabilizerQuaternion(500);
      float dir[3] = {0, 0, 1};
      stab->CheckLookUpRate(500, dir);
      int current = 0;
      if (stab->CheckUpdated(seen, current)) seen = current;
    }
  });
  const StabType types[] = {kStill, kFullDirectional, kZDirectional, kBulletTime, kFreeFootage};
  for (int i = 0; i < 40; ++i) stab->SetStabType(types[i % 5]);
  done = true;
  render.join();
  int version = 0;
  stab->CheckUpdated(0, version);
  EXPECT_EQ(version, 40);
}

}  // namespace
}  // namespace zetrender
