// The saliency target analyzer: its choice of target, the tracking view's
// box, the yaw test, its modes (searching every 5th frame, sequences started,
// ended and kept) with scripted search and tracking steps, the search
// panorama turned onto the heading, and a whole analysis through the frame
// parser with all four analyzers on a travel clip with a red cap ahead.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include <Eigen/Geometry>
#include <QFile>
#include <glm/gtc/matrix_transform.hpp>

#include "Source/VideoAsset.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "detection/saliency_regions.h"
#include "exporter/export_records.h"
#include "generator/objects.h"
#include "generator/truth.h"
#include "models/stabilizer_registry.h"
#include "onnx_nets.h"
#include "test_home.h"  // src/vortra/model/test
#include "video/single_video_reader.h"
#include "vortra/model/object_tracks_serializer.h"
#include "vortra/tracker/frame_parser.h"
#include "vortra/tracker/hero_follow_tracker.h"
#include "vortra/tracker/lead_direction_analyzer.h"
#include "vortra/tracker/multi_target_analyzer.h"
#include "vortra/tracker/saliency_target_analyzer.h"

namespace {

using atelier::SaliencyTargetAnalyzer;

bva::SalientRegion Region(float score, double cx, double cy, double w = 20, double h = 10) {
  return bva::SalientRegion{score, cv::Rect2d(cx - w / 2, cy - h / 2, w, h)};
}

// The expected window runs over x from 208 up to but not including 624 and y from 104 up to but
// not including 312, the middle half of an 832 by 416 panorama each way. The edge cases use boxes
// that straddle the border, so only the centre can decide them. The score must be above 0.5, and
// the window applies before scores are compared, otherwise the outside box of 0.99 would hide the
// one of 0.6.
TEST(SaliencyChoice, TheBestBoxInTheCentreWindow) {
  const struct {
    const char* name;
    std::vector<bva::SalientRegion> regions;
    bool found;
    double cx;
  } cases[] = {
      {"left edge inside", {Region(0.9f, 208, 200)}, true, 208},
      {"right edge outside", {Region(0.9f, 624, 200)}, false, 0},
      {"top edge inside", {Region(0.9f, 400, 104)}, true, 400},
      {"bottom edge outside", {Region(0.9f, 400, 312)}, false, 0},
      {"highest wins", {Region(0.6f, 300, 200), Region(0.8f, 500, 200), Region(0.7f, 400, 200)}, true, 500},
      {"first of a tie", {Region(0.8f, 300, 200), Region(0.8f, 500, 200)}, true, 300},
      {"outside ignored though higher", {Region(0.99f, 700, 200), Region(0.6f, 400, 200)}, true, 400},
      {"exactly 0.5 starts nothing", {Region(0.5f, 400, 200)}, false, 0},
      {"best in the window 0.5", {Region(0.5f, 400, 200), Region(0.9f, 100, 200)}, false, 0},
      {"none", {}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Rect2d box(-1, -1, 0, 0);
    EXPECT_EQ(c.found, SaliencyTargetAnalyzer::chooseTarget(c.regions, &box));
    if (c.found) EXPECT_DOUBLE_EQ(c.cx, box.x + box.width / 2);
  }
  // Only the size survives: the position 7, 9 is dropped and the box is centred on (320, 160), as
  // 270 + 100 / 2 = 320 and 135 + 50 / 2 = 160.
  EXPECT_EQ(cv::Rect2d(270, 135, 100, 50), SaliencyTargetAnalyzer::trackerBoxOf(cv::Rect2d(7, 9, 100, 50)));
  // The panorama's centre is the forward view.
  const glm::mat4 ahead = SaliencyTargetAnalyzer::viewOfSearchBox(cv::Rect2d(406, 198, 20, 20));
  // The box's centre is 406 + 10 = 416 and 198 + 10 = 208, the middle of 832 by 416, so the view
  // must leave the direction (0, 0, -1) where it is. The w of 0 keeps any translation out of the
  // check.
  EXPECT_LT(glm::length(glm::vec3(ahead * glm::vec4(0, 0, -1, 0)) - glm::vec3(0, 0, -1)), 1e-5f);
}

glm::mat4 ViewAlong(const glm::vec3& d) { return atelier::directionToViewMatrix(d); }

TEST(SaliencyYaw, HorizontalAnglesWithoutNaN) {
  const glm::mat4 ahead = ViewAlong({0, 0, -1});
  EXPECT_NEAR(90.0f, SaliencyTargetAnalyzer::yawDifference(ahead, ViewAlong({1, 0, 0})), 1e-3f);
  EXPECT_NEAR(180.0f, SaliencyTargetAnalyzer::yawDifference(ahead, ViewAlong({0, 0, 1})), 1e-3f);
  // Views that look up or down count by their heading alone.
  EXPECT_NEAR(45.0f, SaliencyTargetAnalyzer::yawDifference(ahead, ViewAlong({-1, 0.8f, -1})), 1e-3f);
  // By heading alone these are (0, -1) and (1, 1) in x and z, whose cosine is -1 / sqrt(2), hence
  // 135 degrees; the y parts of -2 and 0.5 must not count.
  EXPECT_NEAR(135.0f, SaliencyTargetAnalyzer::yawDifference(ViewAlong({0, -2, -1}), ViewAlong({1, 0.5f, 1})), 1e-3f);
  // A pole view has no horizontal part: 0, not NaN.
  EXPECT_EQ(0.0f, SaliencyTargetAnalyzer::yawDifference(ahead, ViewAlong({0, 1, 0})));
  EXPECT_EQ(0.0f, SaliencyTargetAnalyzer::yawDifference(ViewAlong({0, -1, 0}), ahead));
  // Equal views whose cosine rounds above 1.
  for (float a : {0.1f, 0.7f, 1.3f, 2.9f}) {
    const glm::mat4 v = ViewAlong({std::sin(a), 0.3f, std::cos(a)});
    const float d = SaliencyTargetAnalyzer::yawDifference(v, v);
    EXPECT_FALSE(std::isnan(d));
    // acos is steep near 1: a cosine one float step short of it, about 6e-8, already gives some
    // 0.02 degrees, so the tolerance is wider than in the checks above.
    EXPECT_NEAR(0.0f, d, 0.05f);
  }
}

// The saliency net written once per process, as the model.
void UseSaliencyNet() {
  const std::string path = testing::TempDir() + "/saliency_net_" + std::to_string(::getpid()) + ".onnx";
  // The first caller writes the model and later ones in the process reuse it. ASSERT_TRUE returns
  // from this function alone, so after a failed write the variable keeps its old value and the
  // calling test goes on to its own check of init.
  if (!QFile::exists(QString::fromStdString(path))) ASSERT_TRUE(bva_test::WriteSaliencyNet(path, 60.0f));
  ::setenv("KOR_SALIENCY_MODEL", path.c_str(), 1);
}

// The analyzer with its drawing steps scripted by frame time.
class Scripted : public SaliencyTargetAnalyzer {
 public:
  // The steps below are not told the time, so the caller must set this before each analyzeFrame;
  // finds, refusals, losses and turns are looked up by it.
  int64_t now = 0;
  std::set<int64_t> finds, refusals, losses;
  std::map<int64_t, glm::mat4> turns;  // the view the tracker moves to at a time
  std::vector<int64_t> searched, started;
  int searchReleases = 0, trackReleases = 0;
  // All zeros, which no rotation gives, so a check against the identity proves that the analyzer
  // passed one to the search.
  glm::mat4 lastReference{0.0f};

 protected:
  bool searchTarget(const std::shared_ptr<kor::VideoSampleGroup>&, const glm::mat4& reference,
                    cv::Rect2d* box) override {
    searched.push_back(now);
    lastReference = reference;
    // A find hands out the box at the panorama's centre, the forward view, so a sequence starts
    // looking along (0, 0, -1) when the reference is the identity.
    if (!finds.count(now)) return false;
    *box = cv::Rect2d(406, 198, 20, 20);
    return true;
  }
  bool startTracking(const std::shared_ptr<kor::VideoSampleGroup>&, const glm::mat4&, const cv::Rect2d&) override {
    started.push_back(now);
    return !refusals.count(now);
  }
  bool trackTarget(const std::shared_ptr<kor::VideoSampleGroup>&, glm::mat4* view) override {
    if (losses.count(now)) return false;
    auto it = turns.find(now);
    if (it != turns.end()) *view = it->second;
    return true;
  }
  void releaseSearch() override { ++searchReleases; }
  void releaseTracking() override { ++trackReleases; }
};

struct ScriptedRun {
  Scripted analyzer;
  // init needs the model's path in the environment, so the net comes first. The script sets are
  // filled in after construction, which is early enough because they are first read while frames
  // are analysed.
  explicit ScriptedRun(atelier::AnalyzerOptions options = {}) {
    UseSaliencyNet();
    EXPECT_TRUE(analyzer.init(options));
  }
  void frames(const std::vector<int64_t>& times) {
    auto group = std::make_shared<kor::VideoSampleGroup>();
    for (int64_t t : times) {
      analyzer.now = t;
      analyzer.analyzeFrame(group, t);
    }
  }
  // The pointer from result() is a temporary, yet the reference stays good because the analyzer
  // holds the same record.
  const atelier::TracksList& sequences() { return analyzer.result()->sequences; }
};

std::vector<int64_t> Every100(int64_t from, int64_t to) {
  std::vector<int64_t> out;
  for (int64_t t = from; t <= to; t += 100) out.push_back(t);
  return out;
}

// The frame that starts a sequence counts as its first state and the frame that loses it is left
// out, so 1000 to 3900 in steps of 100 makes 30 states. The find scripted for 4200 goes unused:
// after 4100 the next search is five frames on, at 4600, so there is no second sequence.
TEST(SaliencyModes, SearchesEveryFifthFrameAndRightAfterASequence) {
  ScriptedRun run;
  run.analyzer.finds = {1000, 4200};
  run.analyzer.losses = {4000};
  run.frames(Every100(0, 5000));
  // Searched at frames 0, 5, 10 (found); tracked 1000..3900, lost at 4000;
  // searched again at 4100, 4600 ...
  EXPECT_EQ((std::vector<int64_t>{0, 500, 1000, 4100, 4600}), run.analyzer.searched);
  EXPECT_EQ((std::vector<int64_t>{1000}), run.analyzer.started);
  ASSERT_EQ(1u, run.sequences().size());
  const auto& s = run.sequences()[0];
  EXPECT_EQ(2001, s->ti);
  EXPECT_EQ(1000, s->st);
  EXPECT_EQ(3900, s->et);
  EXPECT_EQ(30, s->tsc);
  EXPECT_EQ(30u, s->ss.size());
  EXPECT_EQ(1, run.analyzer.searchReleases);
  EXPECT_EQ(1, run.analyzer.trackReleases);
  EXPECT_FALSE(run.analyzer.tracking());
  // Without a lead result the reference heading is the identity.
  EXPECT_EQ(glm::mat4(1.0f), run.analyzer.lastReference);
}

// A refused start does not cost the usual wait of five frames: the search runs again on the very
// next frame, at 100 instead of 500. The sequence is still open after 2500, so it takes finish()
// to put it among the results.
TEST(SaliencyModes, AStapleRefusalKeepsSearching) {
  ScriptedRun run;
  run.analyzer.finds = {0, 100};
  run.analyzer.refusals = {0};
  run.frames(Every100(0, 2500));
  EXPECT_EQ((std::vector<int64_t>{0, 100}), run.analyzer.searched);
  EXPECT_EQ((std::vector<int64_t>{0, 100}), run.analyzer.started);
  EXPECT_TRUE(run.analyzer.tracking());
  run.analyzer.finish();
  ASSERT_EQ(1u, run.sequences().size());
  EXPECT_EQ(100, run.sequences()[0]->st);
  EXPECT_EQ(2500, run.sequences()[0]->et);
}

// How the last time comes about: a loss at 3000 ends on the frame before, 2900; the length limit
// of 2500 must be exceeded, so 2500 itself goes on and 2600 is kept as the last state; a turn past
// 120 degrees also keeps the frame that shows it, 2300. These lengths are all above 2000 ms, so no
// sequence is dropped as too short.
TEST(SaliencyModes, SequencesEndOnLossLengthAndYaw) {
  // The angle is taken from (0, 0, -1), where the scripted box starts the sequence; 121 and 119
  // lie just either side of the limit.
  const glm::mat4 turned121 = ViewAlong({std::sin(glm::radians(121.0f)), 0, -std::cos(glm::radians(121.0f))});
  const glm::mat4 turned119 = ViewAlong({std::sin(glm::radians(119.0f)), 0, -std::cos(glm::radians(119.0f))});
  const struct {
    const char* name;
    int64_t maxDuration;
    std::set<int64_t> losses;
    std::map<int64_t, glm::mat4> turns;
    int64_t end;  // et of the sequence
    bool open;    // still tracking after the frames
  } cases[] = {
      {"loss", 300000, {3000}, {}, 2900, false},
      {"longer than the limit", 2500, {}, {}, 2600, false},
      {"turned past 120 degrees", 300000, {}, {{2300, turned121}}, 2300, false},
      {"turned to 119 degrees", 300000, {}, {{2300, turned119}}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    atelier::AnalyzerOptions options;
    options.maxSequenceDuration = c.maxDuration;
    ScriptedRun run(options);
    run.analyzer.finds = {0};
    run.analyzer.losses = c.losses;
    run.analyzer.turns = c.turns;
    run.frames(Every100(0, 4000));
    EXPECT_EQ(c.open, run.analyzer.tracking());
    if (c.open) continue;
    ASSERT_EQ(1u, run.sequences().size());
    EXPECT_EQ(0, run.sequences()[0]->st);
    EXPECT_EQ(c.end, run.sequences()[0]->et);
    // Searching resumes on the next frame.
    EXPECT_EQ(c.end + (c.losses.empty() ? 100 : 200), run.analyzer.searched.at(1));
  }
}

TEST(SaliencyModes, ShortSequencesAreDroppedAndTheirIdUsedAgain) {
  ScriptedRun run;
  // 0..1999 (dropped); searched at 2100, 2600, 3100: 3100..5100 (2000 ms,
  // kept); searched at 5300, 5800, 6300: 6300..8500 open at the end.
  run.analyzer.finds = {0, 3100, 6300};
  run.analyzer.losses = {2000, 5200};
  std::vector<int64_t> times = Every100(0, 1900);
  // The added frame makes the first sequence 1999 ms long, one short of the 2000 it takes to be
  // kept, while 3100 to 5100 is exactly 2000 and stays.
  times.push_back(1999);
  for (int64_t t : Every100(2000, 8500)) times.push_back(t);
  run.frames(times);
  ASSERT_EQ(1u, run.sequences().size());
  EXPECT_EQ(2001, run.sequences()[0]->ti);  // the dropped one's id
  EXPECT_EQ(3100, run.sequences()[0]->st);
  EXPECT_EQ(5100, run.sequences()[0]->et);
  run.analyzer.finish();
  ASSERT_EQ(2u, run.sequences().size());
  EXPECT_EQ(2002, run.sequences()[1]->ti);
  EXPECT_EQ(8500, run.sequences()[1]->et);
  EXPECT_FALSE(run.analyzer.tracking());
  // A second finish adds nothing; an open sequence under 2 s is dropped.
  run.analyzer.finish();
  EXPECT_EQ(2u, run.sequences().size());
  ScriptedRun brief;
  brief.analyzer.finds = {0};
  brief.frames(Every100(0, 1900));
  brief.analyzer.finish();
  EXPECT_TRUE(brief.sequences().empty());
}

// result() is null until an init succeeds, and a failed first init leaves it so. After that it
// hands out one record, the same pointer before and after finish().
TEST(SaliencyAnalyzer, InitResultAndRefusals) {
  SaliencyTargetAnalyzer analyzer;
  EXPECT_FALSE(analyzer.result());
  ::setenv("KOR_SALIENCY_MODEL", "/nonexistent/saliency.onnx", 1);
  EXPECT_FALSE(analyzer.init({}));
  EXPECT_FALSE(analyzer.result());
  UseSaliencyNet();
  ASSERT_TRUE(analyzer.init({}));
  const auto core = analyzer.result();
  ASSERT_TRUE(core);
  EXPECT_EQ(832, core->frame_width);
  EXPECT_EQ(416, core->frame_height);
  EXPECT_TRUE(core->sequences.empty());
  testing::internal::CaptureStderr();
  analyzer.analyzeFrame(nullptr, 0);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Analyze empty frame!!!"));
  analyzer.finish();
  EXPECT_EQ(core, analyzer.result());
  EXPECT_TRUE(core->sequences.empty());
}

// --- On a generated travel clip with a red cap ahead ------------------------

// The look direction of a view orientation in the generator's frame.
cv::Vec3d LookOf(const std::array<float, 4>& o) {
  // The orientation is stored as x, y, z, w, while Eigen takes w first. It turns the world into
  // the view, so its conjugate, the inverse for a unit quaternion, carries the view's forward axis
  // back into the world. The identity gives (0, 0, -1), which comes out as (-1, 0, 0) in the
  // generator's axes.
  const Eigen::Quaterniond q(o[3], o[0], o[1], o[2]);
  const Eigen::Vector3d d = q.conjugate() * Eigen::Vector3d(0, 0, -1);
  return cv::Vec3d(d.z(), d.x(), d.y());
}

double DegreesApart(const cv::Vec3d& a, const cv::Vec3d& b) {
  // The vectors need not be unit length. Rounding can push the cosine of parallel ones past 1,
  // where acos gives NaN, so it is clamped first.
  return std::acos(std::max(-1.0, std::min(1.0, a.dot(b) / cv::norm(a) / cv::norm(b)))) * 180 / M_PI;
}

struct CapClip {
  std::string path;
  korv::Truth truth;
  std::vector<korv::CapTruth> caps;
  std::shared_ptr<zetrender::Stabilizer> stabilizer;
};

// Without the variable the path stays empty, which the tests check before they use the rest. The
// checks here are EXPECT, because ASSERT cannot return from a function that has a result.
CapClip LoadCapClip() {
  CapClip clip;
  const char* path = std::getenv("VORTRA_TRAVEL_CAP");
  if (!path) return clip;
  clip.path = path;
  std::string error;
  EXPECT_TRUE(korv::LoadTruth(clip.path + ".truth.json", &clip.truth, &error)) << error;
  EXPECT_TRUE(korv::LoadCapTruth(clip.path + ".truth.json", &clip.caps, &error)) << error;
  auto asset = std::make_shared<zetrender::VideoAsset>(clip.path);
  EXPECT_TRUE(asset->Parse(zetrender::kAssetTrailer | zetrender::kAssetMedia));
  clip.stabilizer = atelier::StabilizerRegistry::Instance().Create(asset);
  return clip;
}

// The real search step, reachable.
class Searching : public SaliencyTargetAnalyzer {
 public:
  using SaliencyTargetAnalyzer::searchTarget;
};

TEST(SaliencyOnClips, TheSearchPanoramaTurnedOntoTheHeadingHasTheCapAtItsCentre) {
  const CapClip clip = LoadCapClip();
  ASSERT_FALSE(clip.path.empty());
  ASSERT_TRUE(clip.stabilizer);
  UseSaliencyNet();
  atelier::AnalyzerOptions options;
  options.offset = clip.truth.offset;
  Searching analyzer;
  analyzer.setStabilizer(clip.stabilizer);
  ASSERT_TRUE(analyzer.init(options));
  kor::SingleVideoReader reader(clip.path, 0, 6000, 0, false);
  ASSERT_FALSE(reader.Init(kor::VideoReaderConfig{true, false, 0.8f, 2.0f}));
  std::shared_ptr<kor::MediaUnit> unit;
  for (int i = 0; i <= 60; ++i) ASSERT_FALSE(reader.ReadUnit(unit));  // 2 s in: the camera has turned 20 degrees
  ASSERT_TRUE(unit);
  // Stabilized at the frame's time, as the frame parser stamps it.
  for (const auto& sample : unit->samples) sample->GetMeta()->sampleTimeMs = static_cast<double>(unit->time);
  const auto group = std::make_shared<kor::VideoSampleGroup>(unit->samples);
  // The heading's render direction: the generator's (x, y, z) is (d.z, d.x, d.y).
  const cv::Vec3d h = clip.truth.frame_travel_directions.at(0);
  const glm::mat4 heading = atelier::directionToViewMatrix(glm::vec3(float(h[1]), float(h[2]), float(h[0])));
  cv::Rect2d box;
  ASSERT_TRUE(analyzer.searchTarget(group, heading, &box));
  // The middle of the 832 by 416 panorama. Taking 832 pixels as a full turn, 12 pixels allow about
  // 5.2 degrees.
  EXPECT_NEAR(416.0, box.x + box.width / 2, 12.0);
  EXPECT_NEAR(208.0, box.y + box.height / 2, 12.0);
  // Unturned, the cap lies 45 degrees to the side of the centre window's
  // edge: nothing is found.
  EXPECT_FALSE(analyzer.searchTarget(group, glm::mat4(1.0f), &box));
  // A renderer that cannot be made finds nothing.
  Searching unrendered;
  options.offset = "2_garbage";
  // init accepts the broken offset; it first matters when a search needs the renderer, and then
  // the search reports nothing found.
  ASSERT_TRUE(unrendered.init(options));
  EXPECT_FALSE(unrendered.searchTarget(group, heading, &box));
}

TEST(SaliencyOnClips, FollowsTheCapAheadThroughTheParser) {
  vortra_test::UseOwnHome("vortra_saliency");
  const CapClip clip = LoadCapClip();
  ASSERT_FALSE(clip.path.empty());
  ASSERT_EQ(1u, clip.caps.size());
  ASSERT_TRUE(clip.stabilizer);
  UseSaliencyNet();
  const std::string net = testing::TempDir() + "/vortra_panorama_net_" + std::to_string(::getpid());
  bva_test::PanoramaNetOptions panorama;
  panorama.tw = panorama.th = 1.0f;
  ASSERT_TRUE(bva_test::WritePanoramaNet(net + ".onnx", panorama));
  ASSERT_TRUE(bva_test::WritePanoramaNames(net + ".names"));
  ::setenv("KOR_DETECTOR_MODEL", (net + ".onnx").c_str(), 1);
  ::setenv("KOR_DETECTOR_CLASSES", (net + ".names").c_str(), 1);

  atelier::FrameParserConfig config;
  config.end_time = 6000;
  config.files = {clip.path};
  config.offset = clip.truth.offset;
  config.no_offset = false;
  atelier::FrameParser parser(config);
  parser.stabilizer_ = clip.stabilizer;
  auto multi = std::make_shared<atelier::MultiTargetAnalyzer>();
  auto hero = std::make_shared<atelier::HeroFollowTracker>();
  auto lead = std::make_shared<atelier::LeadDirectionAnalyzer>();
  auto saliency = std::make_shared<SaliencyTargetAnalyzer>();
  lead->setStabilizer(clip.stabilizer);
  saliency->setStabilizer(clip.stabilizer);
  parser.setMultiTargetAnalyzer(multi);
  parser.setHeroFollowAnalyzer(hero);
  parser.setLeadDirectionAnalyzer(lead);
  parser.setSaliencyTargetAnalyzer(saliency);
  std::vector<float> progress;
  std::vector<bool> finished;
  QObject::connect(&parser, &atelier::FrameParser::processingProgress, [&](float p) { progress.push_back(p); });
  QObject::connect(&parser, &atelier::FrameParser::processingFinished, [&](bool ok) { finished.push_back(ok); });
  parser.parseFrames();
  ASSERT_EQ((std::vector<bool>{true}), finished);

  // Progress runs to 0.8 in the main pass, then on to 1.0, never back.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(1.0f, progress.back());
  size_t beyond = 0;
  for (size_t i = 0; i < progress.size(); ++i) {
    if (i > 0) EXPECT_GE(progress[i], progress[i - 1]) << i;
    if (progress[i] > 0.8f && progress[i] < 1.0f) ++beyond;
  }
  // Six seconds at 30 frames a second are about 180 frames, so more than 100 steps strictly
  // between 0.8 and 1.0 show that progress is reported through the pass and not just at its end.
  EXPECT_GT(beyond, 100u);  // the saliency pass over every frame

  const auto record = saliency->result();
  ASSERT_TRUE(record);
  ASSERT_EQ(1u, record->sequences.size());
  const auto& sequence = record->sequences[0];
  EXPECT_EQ(2001, sequence->ti);
  EXPECT_GE(sequence->et - sequence->st, 2000);
  double worst = 0;
  for (const auto& state : sequence->ss) {
    // The time is in milliseconds, so the frame number is rounded to the nearest: 1033 ms gives
    // 30.99 and so frame 31, where cutting would give 30.
    const size_t frame = static_cast<size_t>(std::llround(state->t * 30.0 / 1000.0));
    worst = std::max(worst, DegreesApart(LookOf(state->o), clip.caps[0].frames.at(frame).world));
  }
  EXPECT_LT(worst, 6.0);

  // All four results beside the project, read back longest first.
  const auto results = {multi->result(), hero->result(), lead->result(), saliency->result()};
  for (const auto& r : results) ASSERT_TRUE(r);
  const QString footage = QString::fromStdString(clip.path);
  atelier::ObjectTracksSerializer serializer;
  ASSERT_TRUE(serializer.saveTracksModel(footage, multi->result(), hero->result(), lead->result(), saliency->result()));
  for (const QString& file : atelier::util::PathResolver::GetTrackSidecarFiles(footage)) {
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
  }
  bool parsed = false;
  const atelier::TracksList back = serializer.loadTracksModel(footage, &parsed);
  EXPECT_TRUE(parsed);
  size_t total = 0;
  for (const auto& r : results) total += r->sequences.size();
  // The four records come back merged into one list, so the count must be the sum of theirs.
  ASSERT_EQ(total, back.size());
  std::set<int32_t> ids;
  for (size_t i = 0; i < back.size(); ++i) {
    ids.insert(back[i]->ti);
    if (i > 0) EXPECT_GE(back[i - 1]->duration(), back[i]->duration());
  }
  // The saliency record holds only 2001, so 10000 and 9999 come from the other analyzers; the ids
  // must survive saving and loading.
  EXPECT_TRUE(ids.count(10000));
  EXPECT_TRUE(ids.count(9999));
  EXPECT_TRUE(ids.count(2001));
}

}  // namespace
