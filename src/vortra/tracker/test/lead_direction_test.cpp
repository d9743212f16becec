// The lead-direction analyzer: which lens images a frame group gives, its
// refusals, and the direction of travel of generated travel clips (one
// file, and the same clip as two lens files) against the generator's truth.

#include <cstdio>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Eigen/Geometry>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Source/VideoAsset.h"
#include "Stabilization/Stabilizer.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "generator/truth.h"
#include "models/stabilizer_registry.h"
#include "vortra/tracker/frame_parser.h"
#include "vortra/tracker/lead_direction_analyzer.h"

namespace {

using atelier::LeadDirectionAnalyzer;

// A limited-range 4:2:0 frame of w x h whose luma is `left` on the left
// half and `right` on the right half.
std::shared_ptr<kor::MediaSample> Halves(int w, int h, uint8_t left, uint8_t right) {
  auto frame = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_YUV420P, 32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) frame->data[0][y * frame->linesize[0] + x] = x < w / 2 ? left : right;
  }
  for (int p = 1; p < 3; ++p) {
    for (int y = 0; y < h / 2; ++y) std::memset(frame->data[p] + y * frame->linesize[p], 128, size_t(w / 2));
  }
  return std::make_shared<kor::MediaSample>(frame);
}

std::shared_ptr<kor::VideoSampleGroup> Group(std::vector<std::shared_ptr<kor::MediaSample>> samples) {
  return std::make_shared<kor::VideoSampleGroup>(std::move(samples));
}

double MeanOf(const cv::Mat& m) { return cv::mean(m)[0]; }

TEST(LeadDirectionFrames, LensImagesOfEachFrameLayout) {
  // A square frame is one lens.
  auto one = atelier::lensImagesOf(Group({Halves(320, 320, 60, 60)}), 540);
  ASSERT_EQ(1u, one.size());
  EXPECT_EQ(cv::Size(540, 540), one[0].size());
  EXPECT_EQ(CV_8UC1, one[0].type());
  // A 2:1 frame: the left half first, then the right.
  auto two = atelier::lensImagesOf(Group({Halves(640, 320, 40, 200)}), 540);
  ASSERT_EQ(2u, two.size());
  EXPECT_EQ(cv::Size(540, 540), two[1].size());
  EXPECT_LT(MeanOf(two[0]), 50);
  EXPECT_GT(MeanOf(two[1]), 200);
  // Two or more frames: the first two, each one lens; a third is ignored.
  auto files = atelier::lensImagesOf(
      Group({Halves(300, 300, 40, 40), Halves(300, 300, 200, 200), Halves(300, 300, 120, 120)}), 540);
  ASSERT_EQ(2u, files.size());
  EXPECT_LT(MeanOf(files[0]), 50);
  EXPECT_GT(MeanOf(files[1]), 200);
  EXPECT_TRUE(atelier::lensImagesOf(Group({}), 540).empty());
  EXPECT_TRUE(atelier::lensImagesOf(nullptr, 540).empty());
}

std::string Captured() {
  return testing::internal::GetCapturedStderr();
}

// A generated two-lens offset (the travel clip's).
std::string TravelOffset() {
  korv::Truth truth;
  std::string error;
  const char* path = std::getenv("VORTRA_TRAVEL");
  if (!path || !korv::LoadTruth(std::string(path) + ".truth.json", &truth, &error)) return "";
  return truth.offset;
}

TEST(LeadDirectionAnalyzer, RefusalsAreLoggedAndNothingIsCounted) {
  LeadDirectionAnalyzer analyzer;
  atelier::AnalyzerOptions options;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(analyzer.init(options));
  EXPECT_NE(std::string::npos, Captured().find("Failed to init LeadDirectionAnalyzer instance, offset is empty!!!"));
  options.offset = "0_nonsense";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(analyzer.init(options));
  EXPECT_NE(std::string::npos, Captured().find("Failed to create direction detector!!!"));

  options.offset = TravelOffset();
  ASSERT_FALSE(options.offset.empty());
  ASSERT_TRUE(analyzer.init(options));
  // No stabilizer: every frame refused, nothing results.
  testing::internal::CaptureStderr();
  analyzer.analyzeFrame(Group({Halves(640, 320, 60, 60)}), 0);
  EXPECT_NE(std::string::npos,
            Captured().find("sequence stabilizer or sample group is empty!!! Direction tracker return immediately!!!"));
  EXPECT_TRUE(analyzer.times().empty());
  EXPECT_FALSE(analyzer.result());
}

// The look direction (render frame) of a view orientation.
Eigen::Vector3d LookOf(const std::array<float, 4>& o) {
  const Eigen::Quaterniond q(o[3], o[0], o[1], o[2]);
  return q.conjugate() * Eigen::Vector3d(0, 0, -1);
}

double DegreesApart(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  return std::acos(std::max(-1.0, std::min(1.0, a.normalized().dot(b.normalized())))) * 180 / M_PI;
}

struct LeadRun {
  atelier::VortraCorePtr first, second;
  std::vector<int64_t> times;
  korv::Truth truth;
};

// The travel clip through the frame parser with its stabilizer and the
// lead-direction analyzer alone.
LeadRun Analyse(const std::vector<std::string>& files) {
  LeadRun run;
  std::string error;
  EXPECT_TRUE(korv::LoadTruth(files[0] + ".truth.json", &run.truth, &error)) << error;
  auto asset = std::make_shared<zetrender::VideoAsset>(files[0]);
  EXPECT_TRUE(asset->Parse(zetrender::kAssetTrailer | zetrender::kAssetMedia));
  auto stabilizer = atelier::StabilizerRegistry::Instance().Create(asset);
  EXPECT_TRUE(stabilizer);
  atelier::FrameParserConfig config;
  config.end_time = static_cast<int64_t>(run.truth.frames * 1000.0 / 30.0);
  config.files = files;
  config.offset = run.truth.offset;
  config.no_offset = false;
  atelier::FrameParser parser(config);
  parser.stabilizer_ = stabilizer;
  auto lead = std::make_shared<LeadDirectionAnalyzer>();
  lead->setStabilizer(stabilizer);
  parser.setLeadDirectionAnalyzer(lead);
  bool succeed = false;
  QObject::connect(&parser, &atelier::FrameParser::processingFinished, [&](bool ok) { succeed = ok; });
  parser.parseFrames();
  EXPECT_TRUE(succeed);
  // With its stabilizer, a group without frames is refused all the same.
  testing::internal::CaptureStderr();
  lead->analyzeFrame(Group({}), 99999);
  EXPECT_NE(std::string::npos, Captured().find("sequence stabilizer or sample group is empty!!!"));
  run.times = lead->times();
  run.first = lead->result();
  run.second = lead->result();
  return run;
}

// The mean look direction (generator frame) of the samples from 1 s on.
Eigen::Vector3d MeanLook(const atelier::TracksObject& track) {
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (const auto& state : track.ss) {
    if (state->t < 1000) continue;
    const Eigen::Vector3d d = LookOf(state->o);
    sum += Eigen::Vector3d(d.z(), d.x(), d.y());  // the generator's frame of a render direction
  }
  return sum.normalized();
}

void ExpectFollowsTheTravel(const LeadRun& run) {
  ASSERT_TRUE(run.first);
  ASSERT_EQ(1u, run.first->sequences.size());
  const auto& track = run.first->sequences[0];
  EXPECT_EQ(10000, track->ti);
  EXPECT_EQ(6000, run.first->video_duration);
  ASSERT_EQ(90u, run.times.size());  // every second frame of 180
  EXPECT_EQ(run.times.front(), track->st);
  EXPECT_EQ(run.times.back(), track->et);
  EXPECT_EQ(90, track->tsc);
  ASSERT_EQ(run.times.size(), track->ss.size());
  for (size_t i = 0; i < run.times.size(); ++i) EXPECT_EQ(run.times[i], track->ss[i]->t);
  const cv::Vec3d h = run.truth.frame_travel_directions.at(0);
  const Eigen::Vector3d heading(h[0], h[1], h[2]);
  double worst = 0;
  for (const auto& state : track->ss) {
    if (state->t < 1000) continue;
    const Eigen::Vector3d d = LookOf(state->o);
    worst = std::max(worst, DegreesApart(Eigen::Vector3d(d.z(), d.x(), d.y()), heading));
  }
  // The track opens behind the heading and closes in: the lens files'
  // first frames after 1 s lie 4.5 to 5 degrees off (a little more or less
  // with the processor's vector paths), under 1.5 degrees from 3 s on.
  EXPECT_LT(worst, 6.0);
  EXPECT_LT(DegreesApart(MeanLook(*track), heading), 5.0);
  // A second result: a separate record with the same content.
  ASSERT_TRUE(run.second);
  EXPECT_NE(run.first.get(), run.second.get());
  EXPECT_NE(track.get(), run.second->sequences.at(0).get());
  ASSERT_EQ(track->ss.size(), run.second->sequences.at(0)->ss.size());
  for (size_t i = 0; i < track->ss.size(); ++i) {
    EXPECT_EQ(track->ss[i]->o, run.second->sequences[0]->ss[i]->o);
  }
}

TEST(LeadDirectionOnClips, FollowsTheDirectionOfTravel) {
  const char* path = std::getenv("VORTRA_TRAVEL");
  ASSERT_TRUE(path);
  const LeadRun run = Analyse({path});
  ExpectFollowsTheTravel(run);
  const char* lens0 = std::getenv("VORTRA_TRAVEL_LENS");
  ASSERT_TRUE(lens0);
  std::string lens1 = lens0;
  lens1.replace(lens1.rfind("_00_"), 4, "_10_");
  const LeadRun pair = Analyse({lens0, lens1});
  // The lens files are encoded apart, so their features and the
  // estimator's scatter differ: each form is held to the truth.
  ExpectFollowsTheTravel(pair);
  ASSERT_TRUE(run.first && pair.first);
  const auto& single = *run.first->sequences.at(0);
  const auto& lenses = *pair.first->sequences.at(0);
  ASSERT_EQ(single.ss.size(), lenses.ss.size());
  double worst = 0;
  for (size_t i = 0; i < single.ss.size(); ++i) {
    if (single.ss[i]->t < 1000) continue;
    worst = std::max(worst, DegreesApart(LookOf(single.ss[i]->o), LookOf(lenses.ss[i]->o)));
  }
  const double mean = DegreesApart(MeanLook(single), MeanLook(lenses));
  std::printf("one file against lens files: mean look %.3f deg apart, worst frame %.3f deg\n", mean, worst);
  EXPECT_LT(mean, 1.0);
}

}  // namespace
