/*
 * Checks the base exporter's bookkeeping of progress and end state, the size estimate, and the
 * defaults of the plain records that configure an export. ProbeExporter makes the protected
 * notifiers callable and stubs the rest, so the tests can drive them directly without running an
 * export. Progress is stored first and foremost, with the callback as an optional listener, and
 * states are passed on only when a state callback is set.
 */
#include "exporter/exporter.h"

#include <gtest/gtest.h>

#include <vector>

#include "exporter/export_records.h"

namespace {

// The smallest exporter: progress and end state straight through.
class ProbeExporter : public kor::Exporter {
 public:
  void Start() override {}
  void Cancel() override {}
  void Release() override {}
  int64_t GetEstimatedFileSize() override { return 0; }
  void HandleEvent(std::shared_ptr<kor::Event>) override {}

  using kor::Exporter::NotifyState;
  using kor::Exporter::NotifyStateWithCode;
  using kor::Exporter::SetProgress;
};

TEST(Exporter, ProgressIsCappedAtOneAndPassesNegativeValues) {
  ProbeExporter exporter;
  std::vector<double> reported;
  exporter.SetProgressCallback([&](double p) { reported.push_back(p); });
  EXPECT_EQ(0.0, exporter.GetProgress());
  exporter.SetProgress(0.25);
  // The cap applies before both storing and reporting, so the listener sees 1.0 and not 1.3. There
  // is no lower bound: -0.2 comes through as it is.
  exporter.SetProgress(1.3);
  EXPECT_EQ(1.0, exporter.GetProgress());
  exporter.SetProgress(-0.2);
  EXPECT_EQ(-0.2, exporter.GetProgress());
  EXPECT_EQ((std::vector<double>{0.25, 1.0, -0.2}), reported);
}

TEST(Exporter, StateGoesToTheCallbackWithItsCode) {
  ProbeExporter exporter;
  exporter.SetProgress(0.5);  // no callback: stored all the same
  EXPECT_EQ(0.5, exporter.GetProgress());
  exporter.NotifyState(kor::Exporter::kStateComplete, nullptr);  // no state callback: nothing happens

  std::vector<std::tuple<kor::Exporter::State, int, std::shared_ptr<kor::Error>>> states;
  exporter.SetStateCallback([&](kor::Exporter::State s, int code, const std::shared_ptr<kor::Error>& e) {
    states.emplace_back(s, code, e);
  });
  const auto error = kor::MakeError(-3, "test", "encoder");
  exporter.NotifyStateWithCode(kor::Exporter::kStateError, 1, error);
  exporter.NotifyState(kor::Exporter::kStateCanceled, nullptr);
  ASSERT_EQ(2u, states.size());
  EXPECT_EQ(kor::Exporter::kStateError, std::get<0>(states[0]));
  EXPECT_EQ(1, std::get<1>(states[0]));
  // Compares shared pointers, so the callback must get the very error object that was passed in,
  // not an equal copy.
  EXPECT_EQ(error, std::get<2>(states[0]));
  EXPECT_EQ(kor::Exporter::kStateCanceled, std::get<0>(states[1]));
  // NotifyState carries no code of its own, and the callback sees 0 for it.
  EXPECT_EQ(0, std::get<1>(states[1]));
}

TEST(Exporter, EstimatedSize) {
  struct Case {
    int64_t durationMs;
    int64_t videoBitrate;
    int64_t bytes;
  };
  // Audio counts 128000 bit/s: 128000 * 10000 ms / 8000 = 160000 bytes. Video counts its bitrate
  // plus a tenth: 100000000 * 10000 / 8000 = 125000000, which becomes 137500000. The division by
  // 8000 turns bits per second times milliseconds into bytes.
  const Case cases[] = {
      {10000, 100000000, 160000 + 137500000},  // 137 660 000
      {0, 100000000, 0},
      {1, 1000, 16 + 0},                 // 128000 / 8000; video 1000 / 8000 truncates to 0
      {3600000, 4294967295LL, 57600000 + 2126008811025LL},  // an hour at the u32 limit: no 32-bit overflow
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.bytes, kor::EstimatedExportSize(c.durationMs, c.videoBitrate)) << c.durationMs << " " << c.videoBitrate;
  }
  EXPECT_EQ(137660000, kor::EstimatedExportSize(10000, 100000000));
}

TEST(ExportRecords, Defaults) {
  kor::FrameRenderInfo render;
  EXPECT_EQ(nullptr, render.frameRender);
  EXPECT_FALSE(render.denoise || render.hdr || render.superNight);
  EXPECT_EQ(3.0f, render.superNightStrength);
  EXPECT_EQ(0.3f, render.hdrStrength);
  EXPECT_EQ(3.0f, render.denoiseLevel);
  EXPECT_EQ(0, render.interpolationSetting.left + render.interpolationSetting.right +
                   render.interpolationSetting.bottom + render.interpolationSetting.top);
  EXPECT_EQ(nullptr, render.overlayImage);

  kor::TransformRenderInfo transform;
  EXPECT_FALSE(transform.hasTransform);
  EXPECT_EQ(0, transform.previousClipIndex + transform.transformStartTime + transform.transformEndTime);

  kor::ExporterInfo info;
  EXPECT_EQ(2, info.renderQueueSize);
  EXPECT_EQ(2, info.writeQueueSize);
  EXPECT_EQ(1, info.bgmFadeOutSeconds);
  EXPECT_EQ(nullptr, info.encoderPreset);

  // Four different values show which argument lands where: 1200 comes back both as renderTime and,
  // as a double, as sourceTimeValue.
  const kor::MediaPosition position(3, 1200, 400, 5400);
  EXPECT_EQ(1200, position.renderTime);
  EXPECT_EQ(0, position.reserved);
  EXPECT_EQ(1200.0, position.sourceTimeValue);
}

TEST(ExportRecords, ExactFrameRateGivesTheRoundedFps) {
  struct Case {
    int num, den, fps;
  };
  // The rate is rounded to the nearest whole number. Truncation would turn 30000/1001 into 29,
  // 24000/1001 into 23 and 60000/1001 into 59.
  const Case cases[] = {{30000, 1001, 30}, {24000, 1001, 24}, {25, 1, 25}, {60000, 1001, 60}, {30, 1, 30}};
  for (const auto& c : cases) {
    kor::ExporterInfo info;
    // None of the rows expects 7, so a call that left fps untouched would fail in each of them.
    info.fps = 7;
    info.frameRate = std::make_shared<AVRational>(AVRational{c.num, c.den});
    kor::ApplyExactFrameRate(&info);
    EXPECT_EQ(c.fps, info.fps) << c.num << "/" << c.den;
  }
  kor::ExporterInfo unset;
  unset.fps = 25;
  kor::ApplyExactFrameRate(&unset);
  EXPECT_EQ(25, unset.fps);
  // A rate of 0/1 is ignored just like a missing one. Applying it would replace the 25 with 0.
  unset.frameRate = std::make_shared<AVRational>(AVRational{0, 1});
  kor::ApplyExactFrameRate(&unset);
  EXPECT_EQ(25, unset.fps);
}

}  // namespace
