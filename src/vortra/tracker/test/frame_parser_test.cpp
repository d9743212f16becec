// The frame parser: which frames reach the analyzers (checked against the
// frame times ffprobe reads), decoded or rendered, the progress and end
// signals, the saliency pass, and every way a run can fail.

#include "vortra/tracker/frame_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include <opencv2/core.hpp>

#include "kor_test/shell.h"
#include "recording_analyzer.h"
#include "utilities/frame_conversion.h"

namespace {

using atelier::FrameParser;
using atelier::FrameParserConfig;
using vortra_test::RecordingAnalyzer;

// Runs a FrameParser with RecordingAnalyzers and compares what they recorded with what ffprobe
// reads from the same video. ConfigOf builds the settings, Parse connects the signals, runs
// parseFrames and returns what was emitted, and the tests check signals and recorded frames
// together. Video paths come from environment variables, an unset one becoming an empty string.
// Without an offset the analyzers are expected to get decoded frames; with one, the multi-target
// analyzer gets rendered panoramas and the lead analyzer still gets decoded frames.
std::string Fixture(const char* variable) {
  const char* path = std::getenv(variable);
  return path ? path : "";
}

// The frame times (ms, rounded) ffprobe reads.
std::vector<int64_t> ProbedTimes(const std::string& path) {
  const std::string out = kor_test::Shell("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time "
                                          "-of csv=p=0 '" + path + "'");
  std::vector<int64_t> times;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // std::stod throws on an empty string, so blank lines are skipped. Rounding turns 0.033333 s
    // into 33 ms and 0.066667 s into 67 ms.
    if (!line.empty()) times.push_back(std::llround(std::stod(line) * 1000.0));
  }
  return times;
}

int64_t DurationMs(const std::string& path) {
  const std::string out =
      kor_test::Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'");
  // The cast cuts the fraction off, unlike the rounding in ProbedTimes: 2.0336 s gives 2033.
  return static_cast<int64_t>(std::stod(out) * 1000.0);
}

FrameParserConfig ConfigOf(const std::vector<std::string>& files, const std::string& offset = "") {
  FrameParserConfig config;
  config.files = files;
  // An empty list gets a fixed 1000 ms, as there is no file to probe. With several files, the
  // first alone sets the end time.
  config.end_time = files.empty() ? 1000 : DurationMs(files[0]);
  config.offset = offset;
  config.no_offset = offset.empty();
  return config;
}

// The signals of one run.
struct Signals {
  int started = 0;
  std::vector<bool> finished;
  std::vector<float> progress;
};

// The lambdas have no context object, so each runs directly in the emitting thread and needs no
// event loop. They stay connected after the return and refer to this call's run, so use a parser
// for one Parse only.
Signals Parse(FrameParser& parser) {
  Signals run;
  QObject::connect(&parser, &FrameParser::processingStarted, [&] { ++run.started; });
  QObject::connect(&parser, &FrameParser::processingFinished, [&](bool ok) { run.finished.push_back(ok); });
  QObject::connect(&parser, &FrameParser::processingProgress, [&](float p) { run.progress.push_back(p); });
  QObject::connect(&parser, &FrameParser::processingResultReady, [] { ADD_FAILURE() << "result ready emitted"; });
  parser.parseFrames();
  return run;
}

TEST(FrameParser, StrideOfFrameRates) {
  struct Case {
    int num, den, stride;
  };
  // Neither rounding nor cutting rate / 15 fits all rows: 25 / 15 = 1.67 must give 1, yet 29.97 /
  // 15 = 1.998 must give 2. A zero numerator, a zero denominator or a negative rate gives 0.
  for (const Case& c : {Case{30, 1, 2}, Case{30000, 1001, 2}, Case{25, 1, 1}, Case{60, 1, 4}, Case{10, 1, 1},
                        Case{15, 1, 1}, Case{120, 1, 8}, Case{0, 1, 0}, Case{30, 0, 0}, Case{-30, 1, 0}}) {
    EXPECT_EQ(c.stride, FrameParser::strideOf(c.num, c.den)) << c.num << "/" << c.den;
  }
}

TEST(FrameParser, AnalysesEveryStrideThFrameOfAFootageWithoutOffset) {
  struct Case {
    const char* variable;
    size_t stride;
  };
  for (const Case& c : {Case{"VORTRA_RATE_30", 2}, Case{"VORTRA_RATE_2997", 2}, Case{"VORTRA_RATE_25", 1},
                        Case{"VORTRA_RATE_60", 4}, Case{"VORTRA_RATE_10", 1}}) {
    SCOPED_TRACE(c.variable);
    const std::string path = Fixture(c.variable);
    ASSERT_FALSE(path.empty());
    const std::vector<int64_t> probed = ProbedTimes(path);
    // At the largest stride, 4, eight frames still leave two to analyse, indexes 0 and 4.
    ASSERT_GE(probed.size(), 8u);

    FrameParser parser(ConfigOf({path}));
    auto multi = std::make_shared<RecordingAnalyzer>();
    auto hero = std::make_shared<RecordingAnalyzer>();
    auto lead = std::make_shared<RecordingAnalyzer>();
    auto saliency = std::make_shared<RecordingAnalyzer>();
    parser.setMultiTargetAnalyzer(multi);
    parser.setHeroFollowAnalyzer(hero);
    parser.setLeadDirectionAnalyzer(lead);
    parser.setSaliencyTargetAnalyzer(saliency);
    const Signals run = Parse(parser);

    EXPECT_EQ(1, run.started);
    EXPECT_EQ(std::vector<bool>{true}, run.finished);
    std::vector<int64_t> expected;
    // The first frame always counts: stride 4 expects indexes 0, 4, 8 and so on.
    for (size_t i = 0; i < probed.size(); i += c.stride) expected.push_back(probed[i]);
    std::vector<int64_t> got;
    for (const auto& f : multi->frames) got.push_back(f.time);
    EXPECT_EQ(expected, got);
    ASSERT_EQ(multi->frames.size(), hero->frames.size());
    // Decoded frames as they are, stamped with their time.
    for (const auto& f : multi->frames) {
      EXPECT_EQ(128, f.width);
      EXPECT_EQ(64, f.height);
      EXPECT_EQ(1u, f.samples);
      EXPECT_DOUBLE_EQ(static_cast<double>(f.time), f.sampleTimeMs);
    }
    EXPECT_EQ(1, multi->inits);
    EXPECT_EQ(1, multi->finishes);
    // The options name a 640 x 320 panorama and a rate of 30 for each of these videos, although
    // the frames arrive as 128 x 64 and the strides differ.
    EXPECT_EQ(640, multi->options.width);
    EXPECT_EQ(320, multi->options.height);
    EXPECT_EQ(30, multi->options.frameRate);
    EXPECT_EQ(parser.config().end_time, multi->options.duration);
    // Without an offset the lead and saliency analyzers never run.
    EXPECT_EQ(0, lead->inits + saliency->inits);
    EXPECT_TRUE(lead->frames.empty() && saliency->frames.empty());
    // Progress stays within the main pass's share, then 1.0 before the end.
    ASSERT_GE(run.progress.size(), 2u);
    // The bound i + 1 leaves out the last value, which is the closing 1.0.
    for (size_t i = 0; i + 1 < run.progress.size(); ++i) EXPECT_LE(run.progress[i], 0.8f) << i;
    EXPECT_EQ(1.0f, run.progress.back());
  }
}

// Each case spoils one run, through its config or through arrange, and expects one start signal, a
// single false at the end and no frame handed to the analyzer.
TEST(FrameParser, EveryFailureEndsWithOneFalse) {
  const std::string path = Fixture("VORTRA_RATE_30");
  struct Case {
    const char* name;
    std::function<void(FrameParser&, RecordingAnalyzer&)> arrange;
    FrameParserConfig config;
  };
  // The config is built from the existing file and the path swapped afterwards, because DurationMs
  // needs a readable file to get a number from ffprobe.
  FrameParserConfig missing = ConfigOf({path});
  missing.files = {path + ".missing"};
  FrameParserConfig zero = ConfigOf({path});
  zero.end_time = 0;
  const std::vector<Case> cases = {
      {"no files", [](FrameParser& p, RecordingAnalyzer& a) { p.setMultiTargetAnalyzer(nullptr); }, ConfigOf({})},
      {"unreadable file", [](FrameParser&, RecordingAnalyzer&) {}, missing},
      {"no analyzer", [](FrameParser& p, RecordingAnalyzer&) { p.setMultiTargetAnalyzer(nullptr); }, ConfigOf({path})},
      {"init refused", [](FrameParser&, RecordingAnalyzer& a) { a.initResult = false; }, ConfigOf({path})},
      {"no duration", [](FrameParser&, RecordingAnalyzer&) {}, zero},
      {"aborted", [](FrameParser& p, RecordingAnalyzer&) { p.abort_ = true; }, ConfigOf({path})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameParser parser(c.config);
    auto analyzer = std::make_shared<RecordingAnalyzer>();
    parser.setMultiTargetAnalyzer(analyzer);
    // Runs after the analyzer is set, so that a case can take it away again or change its answer.
    c.arrange(parser, *analyzer);
    testing::internal::CaptureStderr();
    const Signals run = Parse(parser);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, run.started);
    EXPECT_EQ(std::vector<bool>{false}, run.finished);
    // Progress may have been reported before the failure, but never the 1.0 that marks a complete
    // run.
    EXPECT_TRUE(run.progress.empty() || run.progress.back() < 1.0f);
    EXPECT_TRUE(analyzer->frames.empty());
  }
}

// The rendered 640 x 320 panorama of a two-lens footage (one file, or the
// pair of lens files): no black half, so both lenses were read.
void ExpectBothLensesRendered(const RecordingAnalyzer::Frame& f) {
  ASSERT_TRUE(f.first);
  const auto bgr = atelier::util::FrameConversion::FrameToMat(f.first);
  ASSERT_TRUE(bgr);
  for (int half = 0; half < 2; ++half) {
    // Half 0 covers columns 0 to 319 and half 1 columns 320 to 639. Rows 40 to 279 are measured,
    // which leaves out the 40 rows at the top and at the bottom.
    const cv::Scalar mean = cv::mean((*bgr)(cv::Rect(half * 320, 40, 320, 240)));
    // The sum runs over three channels, so 150 asks for an average of more than 50 in each.
    EXPECT_GT(mean[0] + mean[1] + mean[2], 150) << "half " << half;
  }
}

TEST(FrameParserGl, RendersTwoLensFramesAndRunsTheSaliencyPass) {
  const std::string path = Fixture("VORTRA_DUAL");
  // The empty end keeps python from adding a newline, as the text is later compared with the
  // options' offset character for character.
  const std::string offset = kor_test::Shell("python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[\"offset\"], end=\"\")' '" +
                                             path + ".truth.json'");
  ASSERT_FALSE(offset.empty());
  const std::vector<int64_t> probed = ProbedTimes(path);
  FrameParser parser(ConfigOf({path}, offset));
  auto multi = std::make_shared<RecordingAnalyzer>();
  auto lead = std::make_shared<RecordingAnalyzer>();
  auto saliency = std::make_shared<RecordingAnalyzer>();
  multi->keepFrames = true;
  // An empty record is enough: the saliency options are checked for holding this same pointer, not
  // for its content.
  lead->answer = std::make_shared<atelier::VortraCore>();
  parser.setMultiTargetAnalyzer(multi);
  parser.setLeadDirectionAnalyzer(lead);
  parser.setSaliencyTargetAnalyzer(saliency);
  const Signals run = Parse(parser);
  ASSERT_EQ(std::vector<bool>{true}, run.finished);

  // Half the frames, rounded up because the first one counts: 7 frames give indexes 0, 2, 4 and 6,
  // which is (7 + 1) / 2 = 4.
  ASSERT_EQ((probed.size() + 1) / 2, multi->frames.size());
  for (const auto& f : multi->frames) {
    EXPECT_EQ(640, f.width);
    EXPECT_EQ(320, f.height);
  }
  ExpectBothLensesRendered(multi->frames.back());
  // The lead analyzer has the decoded frames of the main pass, with the offset.
  ASSERT_EQ(multi->frames.size(), lead->frames.size());
  EXPECT_EQ(256, lead->frames[0].height);
  EXPECT_EQ(offset, lead->options.offset);
  // The saliency pass: every frame, the lead result handed over, progress 0.8 to 1.0.
  ASSERT_EQ(probed.size(), saliency->frames.size());
  EXPECT_EQ(lead->answer, saliency->options.leadDirection);
  EXPECT_EQ(offset, saliency->options.offset);
  EXPECT_FALSE(saliency->options.dualFile);
  EXPECT_EQ(1, saliency->finishes);
  // Counts the leading progress values of the main pass. The cap at the number of analysed frames
  // is needed because a saliency pass that opens at exactly 0.8 would also pass the <= 0.8 test.
  size_t main = 0;
  while (main < run.progress.size() && run.progress[main] <= 0.8f && main < multi->frames.size()) ++main;
  EXPECT_EQ(multi->frames.size(), main);
  for (size_t i = main; i < run.progress.size(); ++i) {
    EXPECT_GE(run.progress[i], 0.8f) << i;
    // The first saliency value has only the 0.8 floor to meet; from the second on, progress must
    // not fall.
    if (i > main) EXPECT_GE(run.progress[i], run.progress[i - 1]) << i;
  }
  EXPECT_EQ(1.0f, run.progress.back());
}

TEST(FrameParserGl, ReadsAPairOfLensFilesInStep) {
  const std::string first = Fixture("VORTRA_LENS");
  std::string second = first;
  // Searching from the end changes the last "_00_" only, so a folder name containing it stays as
  // it is. A path without it makes replace throw.
  second.replace(second.rfind("_00_"), 4, "_10_");
  const std::string offset = kor_test::Shell("python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[\"offset\"], end=\"\")' '" +
                                             first + ".truth.json'");
  ASSERT_FALSE(offset.empty());
  // The third path must not be read: the run has to succeed and each group checked below holds two
  // samples.
  FrameParserConfig config = ConfigOf({first, second, first + ".ignored"}, offset);
  FrameParser parser(config);
  auto multi = std::make_shared<RecordingAnalyzer>();
  auto lead = std::make_shared<RecordingAnalyzer>();
  multi->keepFrames = true;
  parser.setMultiTargetAnalyzer(multi);
  parser.setLeadDirectionAnalyzer(lead);
  const Signals run = Parse(parser);
  ASSERT_EQ(std::vector<bool>{true}, run.finished);
  ASSERT_FALSE(lead->frames.empty());
  EXPECT_EQ(2u, lead->frames[0].samples);  // one frame of each lens file
  EXPECT_EQ(256, lead->frames[0].width);
  ASSERT_FALSE(multi->frames.empty());
  ExpectBothLensesRendered(multi->frames.back());
}

}  // namespace
