/*
 * Checks which frames and audio units a RenderComponent puts out, and with what timestamps, when a
 * clip is rate-converted, slowed, sped up, muted, held or preceded by a transition. Source frames
 * carry a number in their picture that Code reads back, so a test can tell which source frame an
 * output shows. Whole-file tests go through Drive, which configures the component from the file's
 * tracks and pumps it until the reader ends or an error appears; Bench sets one up with fixed
 * values for single hand-made units.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "av_toolbox/frame_utils.h"
#include "component/render_component.h"
#include "generator/scene.h"
#include "test/support/cpu_frame_render.h"
#include "video/single_video_reader.h"

namespace {

using kor::MediaUnit;
using kor::SuperMediaUnit;
using Units = std::vector<std::shared_ptr<SuperMediaUnit>>;

constexpr int kWidth = 320;
constexpr int kHeight = 160;
const AVRational kOutTimeBase{1, 30000};
const AVRational kOutRate{30, 1};

std::string Fixture(const std::string& tag) {
  const char* path = std::getenv(("KOR_COMPONENT_" + tag).c_str());
  return path ? path : "";
}

int Code(const SuperMediaUnit& unit) {
  const auto& frame = unit.unit->samples.at(0)->GetFrame();
  return korv::ReadFrameCode(kor_export_test::FrameToBgr(*frame), korv::FrameCodeCell(frame->height));
}

// One clip of a file, optionally slowed or sped up, after an optional clip
// whose transition reaches into it.
struct Clip {
  explicit Clip(const std::string& path, double speed = 1.0, int64_t incomingTransition = 0, int64_t hold = 0) {
    std::vector<kor::SpeedSegment> segments;
    // Speed acts as a duration factor: 0.5 halves the output and 2.0 roughly doubles it. Plain
    // clips keep an empty segment list; a hold needs a segment even at speed 1.
    if (speed != 1.0 || hold != 0) segments.push_back({speed, 0, 100000, hold});
    file = std::make_shared<kor::ExporterFileClip>(path, 0, 10000, segments);
    std::shared_ptr<kor::ExporterFileClip> previous;
    if (incomingTransition > 0) {
      previous = std::make_shared<kor::ExporterFileClip>(path, 0, 10000, std::vector<kor::SpeedSegment>{});
      previous->SetTransitionDuration(incomingTransition);
    }
    item = std::make_shared<kor::ClipItemInfo>(previous, file);
  }
  std::shared_ptr<kor::ExporterFileClip> file;
  std::shared_ptr<kor::ClipItemInfo> item;
};

// Output is at 30 fps either way; the flag decides whether nearby source rates are lifted to it by
// showing some frames twice.
std::shared_ptr<kor::ExporterInfo> Export30(bool fixed30Fps) {
  auto info = std::make_shared<kor::ExporterInfo>();
  info->fps = 30;
  info->fixed30Fps = fixed30Fps;
  return info;
}

// On a failure, read ends with the unit that caused it, and out holds what came before.
struct Outcome {
  std::vector<std::shared_ptr<MediaUnit>> read;
  Units out;
  std::shared_ptr<kor::Error> error;
};

// Reads the whole file through a configured component the way the exporter
// drives it: every unit into ProcessUnit, then NextOutputUnit until false.
// `nominalRate` stands in for the track's measured rate when given.
Outcome Drive(kor::RenderComponent& component, const std::string& path, bool withAudio, AVRational nominalRate = {0, 1}) {
  Outcome run;
  kor::SingleVideoReader reader(path, 0, withAudio);
  kor::VideoReaderConfig config;
  config.softwareDecoder = true;
  EXPECT_EQ(nullptr, reader.Init(config));
  const auto track = reader.GetVideoTrack();
  const AVRational sourceRate = nominalRate.num > 0 ? nominalRate : track->GetAvgFrameRate();
  const AVRational sourceTimeBase = track->GetTimeBase();
  // How many source frames go into one output frame, at least 1: 50 fps gives round(1.67) = 2, 24
  // gives round(0.8) = 1, and rates under 15 would round to 0 without the lower bound.
  const double scale = std::max(1.0, std::round(av_q2d(sourceRate) / 30));
  component.InitVideo(&kOutTimeBase, &kOutRate, &sourceTimeBase, &sourceRate, scale);
  if (withAudio && reader.GetAudioTrack()) {
    const auto audio = reader.GetAudioTrack();
    const AVRational audioTimeBase = audio->GetTimeBase();
    component.InitAudio(audio->GetChannelLayout(), audio->GetFormat(), 1024, audio->GetSampleRate(), &audioTimeBase,
                        false);
  }
  EXPECT_EQ(nullptr, component.Init());
  for (;;) {
    std::shared_ptr<MediaUnit> unit;
    EXPECT_EQ(nullptr, reader.ReadUnit(unit));
    if (!unit) break;
    run.read.push_back(unit);
    if ((run.error = component.ProcessUnit(unit))) return run;
    Units units;
    while (component.NextOutputUnit(units, run.error)) {
      if (run.error) return run;
      run.out.insert(run.out.end(), units.begin(), units.end());
      units.clear();
    }
  }
  return run;
}

Units OfType(const Units& units, int type) {
  Units out;
  for (const auto& u : units) {
    if (u->unit->type == type) out.push_back(u);
  }
  return out;
}

TEST(RenderComponent, SourceRatesAreLiftedTo30OnlyInsideTheirIntervals) {
  struct Case {
    const char* tag;
    AVRational rate;
    bool fixed30Fps;
    int step;  // 0: not converted
    // One source frame in this many is kept; the others go to the renderer as discards.
    int keepEvery;
  };
  // Step n shows every n-th kept frame twice: 25 fps becomes 25 * 6 / 5 = 30, 24 becomes 24 * 5 /
  // 4 = 30, and 15 doubles to 30. 50 fps is halved to 25 first. 24.5 fps lies outside the
  // intervals, so it passes unchanged, as does 25 fps when the flag is off.
  const Case cases[] = {
      {"25", {25, 1}, true, 5, 1}, {"50", {50, 1}, true, 5, 2},  {"24", {24, 1}, true, 4, 1},
      {"15", {15, 1}, true, 1, 1}, {"30", {30, 1}, true, 0, 1},  {"49_2", {49, 2}, true, 0, 1},
      {"25", {25, 1}, false, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + (c.fixed30Fps ? " fixed30Fps" : ""));
    auto render = std::make_shared<kor_export_test::CpuFrameRender>(kWidth, kHeight);
    Clip clip(Fixture(c.tag));
    kor::RenderComponent component(0, clip.item, render, Export30(c.fixed30Fps));
    const Outcome run = Drive(component, Fixture(c.tag), false, c.rate);
    ASSERT_EQ(nullptr, run.error);
    EXPECT_EQ(c.step != 0, component.converts25To30());

    // Which source frames come out, and which twice.
    std::vector<int> codes;
    std::vector<bool> twin;
    int kept = 0;
    for (size_t i = 0; i < run.read.size(); ++i) {
      if (i % c.keepEvery != 0) continue;
      ++kept;
      codes.push_back(static_cast<int>(i));
      twin.push_back(false);
      // For 50 fps the kept frames are 0, 2, 4, 6 and 8, and the fifth is repeated, giving 0, 2,
      // 4, 6, 8, 8.
      if (c.step != 0 && kept % c.step == 0) {
        codes.push_back(static_cast<int>(i));
        twin.push_back(true);
      }
    }
    ASSERT_EQ(codes.size(), run.out.size());
    EXPECT_EQ(static_cast<int>(run.read.size()) - kept, render->discards.load());
    for (size_t k = 0; k < run.out.size(); ++k) {
      const auto& u = *run.out[k];
      EXPECT_EQ(codes[k], Code(u)) << k;
      EXPECT_EQ(static_cast<int64_t>(k) * 1000, u.unit->samples[0]->GetFrame()->pts) << k;
      // Rescaling rounds to the nearest millisecond, so k = 1 gives 33 and k = 2 gives 67.
      EXPECT_EQ(av_rescale_q(k * 1000, kOutTimeBase, {1, 1000}), u.unit->time) << k;
      EXPECT_EQ(u.unit->time, u.position->outputTime);
      // A repeat is rendered 20 ms past its source time, whatever the step; the other frames are
      // rendered at exactly their source time.
      EXPECT_EQ(u.position->sourceTime + (twin[k] ? 20 : 0), u.position->renderTime) << k;
    }
  }
}

TEST(RenderComponent, SpeedChangesDropOrInterpolate) {
  // Half the duration: every other frame is dropped and told to the renderer.
  {
    auto render = std::make_shared<kor_export_test::CpuFrameRender>(kWidth, kHeight);
    Clip clip(Fixture("30"), 0.5);
    kor::RenderComponent component(0, clip.item, render, Export30(false));
    const Outcome run = Drive(component, Fixture("30"), false);
    ASSERT_EQ(nullptr, run.error);
    // Keeping frames 0, 2, 4 and so on gives half the count if the file has an even number of
    // frames.
    ASSERT_EQ(run.read.size() / 2, run.out.size());
    EXPECT_EQ(static_cast<int>(run.read.size() - run.out.size()), render->discards.load());
    for (size_t k = 0; k < run.out.size(); ++k) {
      EXPECT_EQ(static_cast<int>(2 * k), Code(*run.out[k]));
      EXPECT_EQ(static_cast<int64_t>(k) * 1000, run.out[k]->unit->samples[0]->GetFrame()->pts);
    }
  }
  // Twice the duration: one interpolated frame between consecutive ones;
  // it carries the pts of the frame after it (the writer restamps).
  {
    auto render = std::make_shared<kor_export_test::CpuFrameRender>(kWidth, kHeight);
    Clip clip(Fixture("30"), 2.0);
    kor::RenderComponent component(0, clip.item, render, Export30(false));
    const Outcome run = Drive(component, Fixture("30"), false);
    ASSERT_EQ(nullptr, run.error);
    // N source frames have N - 1 gaps, each filled once, so 10 frames would give 19.
    ASSERT_EQ(2 * run.read.size() - 1, run.out.size());
    EXPECT_EQ(0, render->discards.load());
    for (size_t k = 0; k < run.out.size(); ++k) {
      const auto& u = *run.out[k];
      // Gives 0, 2000, 2000, 4000, 4000: source frames now lie 2000 ticks apart, and the odd,
      // interpolated outputs share the pts of the next one.
      EXPECT_EQ(static_cast<int64_t>(k + k % 2) * 1000, u.unit->samples[0]->GetFrame()->pts) << k;
      if (k % 2 == 0) EXPECT_EQ(static_cast<int>(k / 2), Code(u)) << k;
    }
  }
}

TEST(RenderComponent, FirstFrameRepeatsWithSilenceThenTheShiftedClip) {
  // A 200 ms transition into the clip reaches 100 ms (3 frames at 30 fps)
  // before its first frame.
  for (const bool withMapper : {true, false}) {
    SCOPED_TRACE(withMapper ? "hardware mapper" : "no mapper");
    auto render = std::make_shared<kor_export_test::CpuFrameRender>(kWidth, kHeight);
    auto mapper = std::make_shared<kor_export_test::CountingHardwareFrameMapper>();
    Clip clip(Fixture("AUDIO"), 1.0, 200);
    kor::RenderComponent component(0, clip.item, render, Export30(false));
    if (withMapper) component.SetHardwareFrameMapper(mapper);
    std::vector<kor::MediaPosition> asked;
    component.SetPositionCallback([&](const kor::MediaPosition& p) {
      asked.push_back(p);
      return true;
    });
    const Outcome run = Drive(component, Fixture("AUDIO"), true);
    ASSERT_EQ(nullptr, run.error);
    EXPECT_EQ(withMapper ? 3 : 0, mapper->copies.load());
    EXPECT_EQ(100, component.repeatDurationMs());

    // Three copies of frame 0 at 0, 33, 67 ms, each followed by silence up
    // to the video clock (none is due after the first).
    ASSERT_GT(run.out.size(), 10u);
    std::vector<int64_t> copyTimes;
    size_t k = 0;
    int64_t audioEnd = 0;
    for (; k < run.out.size() && copyTimes.size() < 3; ++k) {
      const auto& u = *run.out[k];
      if (u.unit->type == kor::kMediaUnitVideo) {
        EXPECT_EQ(0, Code(u));
        EXPECT_EQ(av_rescale_q(copyTimes.size() * 1000, kOutTimeBase, {1, 1000}), u.position->outputTime);
        copyTimes.push_back(u.position->outputTime);
      }
    }
    for (; k < run.out.size() && run.out[k]->unit->type == kor::kMediaUnitAudio; ++k) {
      const auto& frame = run.out[k]->unit->samples.at(0)->GetFrame();
      const float* left = reinterpret_cast<const float*>(frame->extended_data[0]);
      for (int i = 0; i < frame->nb_samples; ++i) ASSERT_EQ(0.0f, left[i]);
      audioEnd = run.out[k]->unit->time;
    }
    EXPECT_EQ((std::vector<int64_t>{0, 33, 67}), copyTimes);
    // The silence has to reach within 21 ms of the last copy, about one 1024-sample frame at 48
    // kHz (21.3 ms). If no audio followed the copies, audioEnd would stay 0 and fail against 46.
    EXPECT_GE(audioEnd, 67 - 21);

    // Then the clip, three frames later, its audio kept.
    const Units video = OfType(run.out, kor::kMediaUnitVideo);
    const auto readVideo = std::count_if(run.read.begin(), run.read.end(), [](auto& u) { return u->type == 1; });
    const auto readAudio = std::count_if(run.read.begin(), run.read.end(), [](auto& u) { return u->type == 0; });
    ASSERT_EQ(static_cast<size_t>(readVideo + 3), video.size());
    for (size_t i = 3; i < video.size(); ++i) {
      // Source frame 0 appears a fourth time at index 3, now as the clip's own first frame.
      EXPECT_EQ(static_cast<int>(i - 3), Code(*video[i]));
      EXPECT_EQ(av_rescale_q(i * 1000, kOutTimeBase, {1, 1000}), video[i]->position->outputTime);
      EXPECT_EQ(static_cast<int64_t>(i) * 1000, video[i]->unit->samples[0]->GetFrame()->pts);
    }
    const Units audio = OfType(run.out, kor::kMediaUnitAudio);
    int64_t silent = 0;
    // Filler silence is recognised by a position with both times at 0. The clip's own first audio
    // unit can look the same, hence the allowance of one below.
    for (const auto& a : audio) silent += a->position->sourceTime == 0 && a->position->renderTime == 0 ? 1 : 0;
    EXPECT_GE(static_cast<int64_t>(audio.size()) - silent, readAudio - 1);  // the clip's own audio
    ASSERT_GE(audio.size(), 2u);
    // Strictly increasing times also cover the join from silence to the clip's own audio, so no
    // time is used twice there.
    for (size_t i = 1; i < audio.size(); ++i) EXPECT_GT(audio[i]->unit->time, audio[i - 1]->unit->time);

    // Positions asked after the repeats began are on the shifted line.
    ASSERT_GE(asked.size(), 2u);
    // Frame 0 is asked for at 0, before the shift; source frame 1 becomes output frame 4, at 4000
    // / 30 = 133 ms.
    EXPECT_EQ(0, asked[0].outputTime);
    EXPECT_EQ(133, asked[1].outputTime);
  }
}

// A renderer that refuses only what it is told to.
class RefusingRender : public kor_export_test::CpuFrameRender {
 public:
  RefusingRender(bool discard, bool update) : CpuFrameRender(kWidth, kHeight), refuseDiscard(discard), refuseUpdate(update) {}
  bool UpdateDiscardUnit(const kor::MediaPosition& p, const std::shared_ptr<MediaUnit>& u, double r, double s) override {
    // The base class still runs, so its counters move even when the answer is a refusal.
    CpuFrameRender::UpdateDiscardUnit(p, u, r, s);
    return !refuseDiscard;
  }
  bool UpdateUnit(const std::shared_ptr<MediaUnit>& u) override {
    CpuFrameRender::UpdateUnit(u);
    return !refuseUpdate;
  }
  void RenderTurnBackMediaSample(std::shared_ptr<kor::Error>& error, const kor::MediaPosition& position,
                                 const std::shared_ptr<kor::MediaSample>& input,
                                 std::shared_ptr<kor::MediaSample>& sample) override {
    CpuFrameRender::RenderTurnBackMediaSample(error, position, input, sample);
    // Set after the base call, so the caller gets a finished sample and an error at the same time.
    error = kor::MakeError(-7, "test", "turn back");
  }
  bool refuseDiscard;
  bool refuseUpdate;
};

TEST(RenderComponent, RefusedUnitsFailWith225) {
  struct Case {
    double speed;
    bool discard, update;
    const char* text;
  };
  // Each case refuses one kind of call, so the text shows which path failed. Speed 0.5 has frames
  // to discard, 1.0 passes frames straight through and 2.0 goes through interpolation; the last
  // two report the same text.
  for (const Case& c : {Case{0.5, true, false, "update discard unit"}, Case{1.0, false, true, "update unit"},
                        Case{2.0, false, true, "update unit"}}) {
    SCOPED_TRACE(c.text);
    auto render = std::make_shared<RefusingRender>(c.discard, c.update);
    Clip clip(Fixture("30"), c.speed);
    kor::RenderComponent component(0, clip.item, render, Export30(false));
    const Outcome run = Drive(component, Fixture("30"), false);
    ASSERT_NE(nullptr, run.error);
    EXPECT_EQ(225, run.error->code);
    EXPECT_STREQ("RenderComponent", run.error->domain);
    EXPECT_EQ(c.text, run.error->desc);
  }
}

// A component configured by hand for single units.
struct Bench {
  explicit Bench(double speed = 1.0, bool mute = false, int64_t hold = 0)
      : render(std::make_shared<RefusingRender>(false, false)), clip(Fixture("30"), speed, 0, hold),
        component(std::make_shared<kor::RenderComponent>(2, clip.item, render, Export30(false))) {
    // At 1/15360 a 30 fps source frame lasts 512 ticks; at 1/48000 an audio tick is one sample, so
    // a 1024-sample frame advances the pts by 1024.
    const AVRational sourceTimeBase{1, 15360}, sourceRate{30, 1}, audioTimeBase{1, 48000};
    component->InitVideo(&kOutTimeBase, &kOutRate, &sourceTimeBase, &sourceRate, 1.0);
    // The layout and format given as 3 and 8 match the two-channel planar float frames made by
    // AudioUnit.
    component->InitAudio(3, 8, 1024, 48000, &audioTimeBase, mute);
    component->SetStartTime(5000);
    EXPECT_EQ(nullptr, component->Init());
  }
  // Members are initialised in the order declared here, and component reads render and clip.item,
  // so it has to stay last.
  std::shared_ptr<RefusingRender> render;
  Clip clip;
  std::shared_ptr<kor::RenderComponent> component;
};

// The samples argument counts audio frames of 1024 values per channel, not single values; they go
// into one unit, filled with a constant that tells them from silence.
std::shared_ptr<MediaUnit> AudioUnit(int64_t time, int samples, float value) {
  auto unit = std::make_shared<MediaUnit>(kor::kMediaUnitAudio, time);
  for (int s = 0; s < samples; ++s) {
    auto frame = kor::NewSilentAudioAVFrame(3, 48000, 1024, 8);
    for (int ch = 0; ch < 2; ++ch) {
      float* data = reinterpret_cast<float*>(frame->extended_data[ch]);
      for (int i = 0; i < 1024; ++i) data[i] = value;
    }
    unit->samples.push_back(kor::MakeFrameSample(frame));
  }
  return unit;
}

float FirstValue(const SuperMediaUnit& u) {
  return reinterpret_cast<const float*>(u.unit->samples.at(0)->GetFrame()->extended_data[0])[0];
}

TEST(RenderComponent, AudioUnitsAreRestampedOrSilenced) {
  // Own samples at speed 1; a count the rebuild does not match keeps the shorter.
  {
    Bench bench;
    Units out;
    std::shared_ptr<kor::Error> error;
    ASSERT_EQ(nullptr, bench.component->ProcessUnit(AudioUnit(0, 2, 0.25f)));
    ASSERT_TRUE(bench.component->NextOutputUnit(out, error));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(0.25f, FirstValue(*out[0]));
    EXPECT_EQ(0, out[0]->unit->samples[0]->GetFrame()->pts);
    EXPECT_EQ(5000, out[0]->position->exportTime);
    EXPECT_EQ(2, out[0]->position->clipIndex);
  }
  // Muted, or a speed other than 1: one silent unit per rebuilt pts.
  for (const auto& c : {std::pair<double, bool>{1.0, true}, {2.0, false}}) {
    SCOPED_TRACE(c.first);
    Bench bench(c.first, c.second);
    Units out;
    std::shared_ptr<kor::Error> error;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(nullptr, bench.component->ProcessUnit(AudioUnit(i * 21, 1, 0.5f)));
    ASSERT_TRUE(bench.component->NextOutputUnit(out, error));
    // One call hands over what four ProcessUnit calls queued: four units when muted, seven at
    // twice the duration.
    ASSERT_EQ(c.second ? 4u : 7u, out.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(0.0f, FirstValue(*out[i]));
      // The pts run without gaps, 0, 1024, 2048, even though the input times were cut to whole
      // milliseconds.
      EXPECT_EQ(static_cast<int64_t>(i) * 1024, out[i]->unit->samples[0]->GetFrame()->pts);
    }
  }
}

TEST(RenderComponent, UnitsThatGiveNothing) {
  Bench bench;
  // A placeholder entry shows that the list is left alone when nothing is pending; the error, by
  // contrast, is reset to null.
  Units out{std::make_shared<SuperMediaUnit>()};
  std::shared_ptr<kor::Error> error = kor::MakeError(1, "x", "y");
  // Nothing pending: false, the list as it was.
  EXPECT_FALSE(bench.component->NextOutputUnit(out, error));
  EXPECT_EQ(1u, out.size());
  EXPECT_EQ(nullptr, error);
  // A unit of another type.
  EXPECT_EQ(nullptr, bench.component->ProcessUnit(std::make_shared<MediaUnit>(2, 0)));
  EXPECT_FALSE(bench.component->NextOutputUnit(out, error));

  // Frames of a repeating (held) range yield nothing.
  Bench held(1.0, false, 3);
  auto video = std::make_shared<MediaUnit>(kor::kMediaUnitVideo, 0);
  video->samples.push_back(kor_export_test::CodedSample(kWidth, kHeight, 4));
  EXPECT_EQ(nullptr, held.component->ProcessUnit(video));
  EXPECT_FALSE(held.component->NextOutputUnit(out, error));
  // Zero renders shows that the held frame was dropped before it reached the renderer.
  EXPECT_EQ(0, held.render->renders.load());
}

TEST(RenderComponent, CutAndTurnBackKeepTheInputFrame) {
  Bench bench;
  auto unitOf = [](int code, int64_t pts) {
    auto sample = kor_export_test::CodedSample(kWidth, kHeight, code);
    sample->GetFrame()->pts = pts;
    sample->GetFrame()->color_range = AVCOL_RANGE_JPEG;
    // Dividing by 30 turns ticks into milliseconds: 9000 becomes 300 and 21000 becomes 700.
    auto unit = std::make_shared<MediaUnit>(kor::kMediaUnitVideo, pts / 30);
    unit->samples.push_back(sample);
    return std::make_shared<SuperMediaUnit>(unit, std::make_shared<kor::MediaPosition>(2, 10, 700, 5700));
  };
  const auto a = unitOf(3, 9000), b = unitOf(5, 21000);

  std::shared_ptr<SuperMediaUnit> cut;
  ASSERT_EQ(nullptr, bench.component->RenderCutUnit(a, b, cut));
  ASSERT_NE(nullptr, cut);
  EXPECT_EQ(21000, cut->unit->samples[0]->GetFrame()->pts);
  EXPECT_EQ(AVCOL_RANGE_JPEG, cut->unit->samples[0]->GetFrame()->color_range);
  EXPECT_EQ(b->unit->time, cut->unit->time);
  EXPECT_EQ(b->position, cut->position);

  // The renderer's error is not passed on.
  std::shared_ptr<SuperMediaUnit> back;
  // RefusingRender reports -7 here along with a usable sample, and the component keeps the sample.
  ASSERT_EQ(nullptr, bench.component->RenderTurnBackUnit(b, back));
  ASSERT_NE(nullptr, back);
  ASSERT_EQ(1u, back->unit->samples.size());
  EXPECT_EQ(5, Code(*back));
  EXPECT_EQ(21000, back->unit->samples[0]->GetFrame()->pts);
  EXPECT_EQ(AVCOL_RANGE_JPEG, back->unit->samples[0]->GetFrame()->color_range);
  // For b this is both 21000 / 30 and the third position value, so the check does not tell which
  // of them is used.
  EXPECT_EQ(700, back->unit->time);
}

}  // namespace
