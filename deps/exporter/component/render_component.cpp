/*
 * Turns one video clip's decoded units into rendered, retimed output units. ProcessUnit routes
 * each unit by type: video passes through the pts rebuild and is then dropped, rendered, or
 * rendered and interpolated, while audio is restamped or replaced with silence, and the results
 * collect in `pending`. NextOutputUnit drains that queue, first emitting any repeats of the clip's
 * first frame with silence alongside, then moving the clip's own units onto the repeat clocks.
 * InitVideo, the optional InitAudio, the start time and the render info must all be in place
 * before Init, which copies them into the frame inserter and loads the speed ranges. The free
 * function RenderCutBetween renders a transition frame from two clips' units.
 */
#include "component/render_component.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

#include "av_toolbox/frame_utils.h"
#include "component/head_repeats.h"
#include "component/unit_frames.h"
#include "llog/llog.h"
#include "util/pts_rebuild.h"
#include "util/time_managers.h"
#include "util/video_frame_insert.h"

namespace kor {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to this translation unit.
const char* const kRenderComponentDomain = "RenderComponent";

namespace {

// Millisecond base for av_rescale_q: pts travel in stream time bases, while positions and unit
// times are in ms.
constexpr AVRational kMs{1, 1000};

// The mask member of the layout union has meaning only for native channel order, so a frame with
// any other order takes the fallback.
uint64_t LayoutMask(const AVFrame& frame, uint64_t fallback) {
  return frame.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame.ch_layout.u.mask : fallback;
}

}  // namespace

// Stores its arguments unchecked; Init is where a missing renderer, clip item or exporter info
// becomes an error.
RenderComponent::RenderComponent(int32_t index, std::shared_ptr<ClipItemInfo> item, std::shared_ptr<FrameRender> render,
                                 std::shared_ptr<ExporterInfo> info)
    : Component(index), exporterInfo(std::move(info)), clipItemInfo(std::move(item)), frameRender(std::move(render)) {}

RenderComponent::~RenderComponent() {
  // In reverse order of making; the inserter's callbacks point back here.
  pending.clear();
  repeatAudioClock.reset();
  repeatVideoClock.reset();
  fps25To30.reset();
  rawFrameInsert.reset();
  frameInsert.reset();
  audioPtsRebuild.reset();
  videoPtsRebuild.reset();
}

// Chooses between plain retiming in the output time base and the lift to 30 fps, which first
// rebuilds pts on a 25 fps grid. The pointers are dereferenced without a null test and their
// values copied, so they must be valid here but need not outlive the call.
void RenderComponent::InitVideo(const AVRational* outTimeBase, const AVRational* outRate, const AVRational* srcTimeBase,
                                const AVRational* srcRate, double fpsScale) {
  outputTimeBase = *outTimeBase;
  outputFrameRate = *outRate;
  sourceTimeBase = *srcTimeBase;
  sourceFrameRate = *srcRate;
  // A zero denominator gives rate 0, which matches none of the ranges below and so leaves the clip
  // on the plain path.
  const double x = sourceFrameRate.den > 0 ? static_cast<double>(sourceFrameRate.num) / sourceFrameRate.den : 0.0;

  // The steps fit one extra frame after every `step` frames: 25 * 6/5, 24 * 5/4 and 15 * 2/1 all
  // make 30. The ranges leave room for fractional rates, so 24000/1001 = 23.976 takes step 4.
  int32_t step = 0;
  if (exporterInfo && exporterInfo->fixed30Fps) {
    if ((x > 24.5 && x < 26) || (x > 49 && x < 51) || (x > 99 && x < 101)) {
      step = 5;
    } else if (x > 23 && x < 24.5) {
      step = 4;
    } else if (x > 14 && x < 16) {
      step = 1;
    }
  }

  videoPtsRebuild = std::make_shared<VideoPtsRebuild>();
  if (step > 0) {
    // Source frames per frame of the 25 fps grid, rounded and at least 1: 50 fps gives int(2.5) =
    // 2, 100 fps gives 4, and 24 and 15 fps give 1.
    const int scale = std::max(1, static_cast<int>(x / 25 + 0.5));
    rebuildTimeBase = AVRational{1, 25000};
    videoPtsRebuild->SetTimeBase(rebuildTimeBase);
    videoPtsRebuild->SetFps(25.0f);
    videoPtsRebuild->SetFpsScale(scale);
    fps25To30 = std::make_shared<Fps25To30>(step);
    fps25To30->SetTimeBase(outputTimeBase);
    // Integer arithmetic: an output time base of 1/30000 gives 30000 / 1 / 1000 = 30 fps.
    fps25To30->SetFps(static_cast<float>(outputTimeBase.den / outputTimeBase.num / 1000));
    // The division cannot hit zero, since a step is chosen only when the denominator is positive.
    LOG(INFO) << "need25to30: clip:" << clipIndex << " frameRate:" << sourceFrameRate.num / sourceFrameRate.den
              << " fpsScale:" << scale;
  } else {
    // Here the rebuild and output time bases are equal, which lets RenderVideoFrame read the
    // rebuilt pts directly as output pts.
    rebuildTimeBase = outputTimeBase;
    videoPtsRebuild->SetTimeBase(outputTimeBase);
    videoPtsRebuild->SetFps(static_cast<float>(exporterInfo ? exporterInfo->fps : 30));
    videoPtsRebuild->SetFpsScale(fpsScale);
    // A null converter is what marks the clip as not lifted, so a repeated InitVideo has to clear
    // an earlier one.
    fps25To30.reset();
  }
}

// Creating audioPtsRebuild is what marks the clip as having audio. Without this call
// ActionAudioUnit ignores audio units and NextOutputUnit lays no silence beside the first-frame
// repeats.
void RenderComponent::InitAudio(uint64_t layout, int32_t format, int32_t size, int32_t rate, const AVRational* timeBase,
                                bool mute) {
  muteAudio = mute;
  channelLayout = layout;
  sampleFormat = format;
  frameSize = size == 0 ? 1024 : size;
  sampleRate = rate;
  audioTimeBase = *timeBase;
  audioPtsRebuild = std::make_shared<AudioPtsRebuild>();
  audioPtsRebuild->SetTimeBase(audioTimeBase);
  audioPtsRebuild->SetAudioParams(size, rate);
}

// Must follow InitVideo, which makes videoPtsRebuild, and InitAudio where there is audio, or the
// audio rebuild gets no speed ranges. The start time and render info are read here, so later
// changes to them do not reach the inserter through this method.
std::shared_ptr<Error> RenderComponent::Init() {
  if (!videoPtsRebuild || !frameRender || !exporterInfo || !clipItemInfo) {
    return MakeError(-1, kRenderComponentDomain, "not configured");
  }
  // Video and audio get the same speed ranges so that both are retimed alike; only the video range
  // carries the hold.
  for (const auto& s : clipItemInfo->SpeedSegments()) {
    videoPtsRebuild->AddRange(static_cast<float>(s.speed), s.start, s.end, static_cast<double>(s.hold));
    if (audioPtsRebuild) audioPtsRebuild->AddRange(static_cast<float>(s.speed), s.start, s.end);
  }

  const CropMargins margins = frameRenderInfo ? frameRenderInfo->interpolationSetting : CropMargins{};
  frameInsert = std::make_shared<VideoFrameInsert>(margins.left, margins.right, margins.bottom, margins.top,
                                                   frameRender->InterpolationMode(), exporterInfo->spherical);
  // The callback captures a plain pointer, which stays valid because this component holds the
  // renderer. The filter below captures `this`, so overlay checks go through the same repeat shift
  // as rendered frames.
  FrameRender* render = frameRender.get();
  frameInsert->SetFrameCallback([render](cv::Mat&, const std::shared_ptr<MediaPosition>&) { render->ClipExtensionCVMatEnd(); });
  frameInsert->SetOverlayFilter([this](const MediaPosition& position) { return CheckPosition(position); });
  if (frameRenderInfo) {
    frameInsert->SetOverlay(*frameRenderInfo, std::static_pointer_cast<int64_t>(exporterInfo->frameInsertContext));
  }
  // Truncated to whole milliseconds: 30/1 gives 33. An unknown rate gives 0.
  const int64_t sourceFrameMs =
      sourceFrameRate.num > 0 ? static_cast<int64_t>(static_cast<double>(sourceFrameRate.den) / sourceFrameRate.num * 1000)
                              : 0;
  frameInsert->SetFps25To30(fps25To30, sourceFrameMs);
  frameInsert->SetClipInfo(clipIndex, startTime, outputTimeBase);
  return nullptr;
}

void RenderComponent::PrepareRender() {
  if (frameRender) frameRender->Prepare();
}

std::shared_ptr<Error> RenderComponent::ProcessUnit(const std::shared_ptr<MediaUnit>& unit) {
  return ActionUnit(unit, pending);
}

// Null units and units of other types count as success and yield no output.
std::shared_ptr<Error> RenderComponent::ActionUnit(const std::shared_ptr<MediaUnit>& unit,
                                                   std::vector<std::shared_ptr<SuperMediaUnit>>& target) {
  if (!unit) return nullptr;
  if (unit->type == kMediaUnitVideo) return ActionVideoUnit(unit, target);
  if (unit->type == kMediaUnitAudio) return ActionAudioUnit(unit, target);
  return nullptr;
}

// The rebuild decides the unit's fate: no result ignores it, an empty pts list drops it, and
// otherwise it is rendered. Init must have run first, because the rendering paths use frameInsert.
std::shared_ptr<Error> RenderComponent::ActionVideoUnit(const std::shared_ptr<MediaUnit>& unit,
                                                        std::vector<std::shared_ptr<SuperMediaUnit>>& target) {
  if (!videoPtsRebuild) return nullptr;
  const auto rebuilt = videoPtsRebuild->RebuildPtsTime(unit->time);
  if (!rebuilt) return nullptr;

  const int64_t t = unit->time;
  // A dropped unit still goes to the renderer, placed at the last rebuilt output time because it
  // has no pts of its own.
  if (rebuilt->pts.empty()) {
    const int64_t out = videoPtsRebuild->GetLastPtsMs();
    const MediaPosition position(clipIndex, t, t, out, 0, out + startTime, static_cast<double>(t));
    if (!frameRender->UpdateDiscardUnit(position, unit, rebuilt->rate, rebuilt->scale)) {
      LOG(INFO) << "update discard unit failed ~~~~";
      return MakeError(kRenderComponentErrorCode, kRenderComponentDomain, "update discard unit");
    }
    return nullptr;
  }

  // The raw inserter stays alive while units keep a positive repeatFps. The first unit without one
  // releases it and carries on to normal rendering.
  if (rebuilt->repeatFps > 0 && !rawFrameInsert) rawFrameInsert = std::make_shared<RawVideoFrameInsert>();
  std::shared_ptr<Error> rawResult;
  if (rawFrameInsert) rawResult = RawVideoFrameInsertPath(unit, target);
  if (rebuilt->repeatFps <= 0) rawFrameInsert.reset();
  if (rawFrameInsert) return rawResult;

  // A scale above 1 means the unit is stretched over extra output frames, which are interpolated.
  // Any unit rendered without interpolation resets the inserter, so its state is not carried
  // across that stretch.
  if (rebuilt->scale > 1.0f) return RenderVideoFrameInsert(unit, rebuilt->pts, target);
  frameInsert->Reset();
  return RenderVideoFrame(unit, rebuilt->pts, target);
}

// The stamp is on the export timeline, clip output time plus startTime, and is set before the
// renderer sees the unit. A unit without samples is skipped without an error.
std::shared_ptr<Error> RenderComponent::UpdateUnit(const std::shared_ptr<MediaUnit>& unit, int64_t outputMs) {
  if (unit->samples.empty()) return nullptr;
  for (const auto& sample : unit->samples) {
    if (sample) sample->GetMeta()->attributes["outputTime"] = kor::any(static_cast<double>(outputMs + startTime));
  }
  if (!frameRender->UpdateUnit(unit)) {
    LOG(INFO) << "update unit failed ~~~~";
    return MakeError(kRenderComponentErrorCode, kRenderComponentDomain, "update unit");
  }
  return nullptr;
}

// Renders one output frame, or two when the 30 fps lift adds one. Only the last pts counts, so the
// list must not be empty; ActionVideoUnit has already handled that case.
std::shared_ptr<Error> RenderComponent::RenderVideoFrame(const std::shared_ptr<MediaUnit>& unit,
                                                         const std::vector<int64_t>& pts,
                                                         std::vector<std::shared_ptr<SuperMediaUnit>>& target) {
  int64_t first = pts.back();
  int64_t second = 0;
  bool twoFrames = false;
  // The pts goes in on the rebuild's 25 fps base and is read in the output time base from here on,
  // as the rescale below requires.
  if (fps25To30) twoFrames = fps25To30->NextPtsPair(first, first, second);

  const int64_t out = av_rescale_q(first, outputTimeBase, kMs);
  if (auto error = UpdateUnit(unit, out)) return error;

  const int64_t t = unit->time;
  const auto model = FirstFrame(*unit);
  auto position = std::make_shared<MediaPosition>(clipIndex, t, t, out, 0, out + startTime, static_cast<double>(t));
  // The position check's verdict goes to the renderer by pointer. The position itself stays
  // unshifted; CheckPosition adds the repeat duration to its own copy.
  bool render = CheckPosition(*position);
  std::shared_ptr<Error> error;
  std::shared_ptr<MediaSample> sample;
  frameRender->RenderMediaSample(error, *position, sample, twoFrames ? 1 : 0, &render);
  if (error) return error;
  // A render without a frame is not an error; the unit just adds nothing to the target.
  if (HasFrame(sample)) target.push_back(std::make_shared<SuperMediaUnit>(VideoUnitOf(sample, model, first, out), position));

  if (twoFrames) {
    const int64_t out2 = av_rescale_q(second, outputTimeBase, kMs);
    // The extra frame comes from the same source unit but is rendered half a frame later: at t =
    // 1000 and normal speed it is 1000 + 40 * 0.5 = 1020. The source time stays t.
    const int64_t renderTime = t + static_cast<int64_t>(static_cast<double>(FrameDurationAt(t)) * 0.5);
    auto position2 =
        std::make_shared<MediaPosition>(clipIndex, t, renderTime, out2, 0, out2 + startTime, static_cast<double>(t));
    bool render2 = CheckPosition(*position2);
    std::shared_ptr<MediaSample> sample2;
    frameRender->RenderMediaSample(error, *position2, sample2, 0, &render2);
    if (error) return error;
    if (HasFrame(sample2)) {
      target.push_back(std::make_shared<SuperMediaUnit>(VideoUnitOf(sample2, model, second, out2), position2));
    }
  }
  return nullptr;
}

// Renders the unit once to a CPU image, lets the inserter derive the in-between images, then
// passes each back through the renderer to become an output frame. An empty image ends the unit
// without output or error.
std::shared_ptr<Error> RenderComponent::RenderVideoFrameInsert(const std::shared_ptr<MediaUnit>& unit,
                                                               const std::vector<int64_t>& pts,
                                                               std::vector<std::shared_ptr<SuperMediaUnit>>& target) {
  // These pts come straight from the rebuild, so they need its time base; the inserter's entries
  // below are read in the output time base. The two differ when the clip is lifted to 30 fps.
  const int64_t out = av_rescale_q(pts.back(), rebuildTimeBase, kMs);
  if (auto error = UpdateUnit(unit, out)) return error;

  const int64_t t = unit->time;
  const MediaPosition position(clipIndex, t, t, out, 0, startTime + out, static_cast<double>(t));
  std::shared_ptr<Error> error;
  cv::Mat image;
  frameRender->RenderInsertedMediaSample(error, position, image);
  if (error) return error;
  if (image.empty()) return nullptr;

  const auto model = FirstFrame(*unit);
  // The count passed is one less than the number of pts, as one of them belongs to the unit's own
  // frame: three pts ask for two inserted frames.
  const auto images = frameInsert->InsertFrame(std::make_shared<cv::Mat>(image), static_cast<int32_t>(pts.size()) - 1, t, pts);
  for (const auto& entry : images) {
    if (!entry || !entry->mat) continue;
    auto sample = frameRender->RenderClipExtensionCVMat(*entry->mat);
    if (!HasFrame(sample)) continue;
    const int64_t ms = av_rescale_q(entry->pts, outputTimeBase, kMs);
    target.push_back(std::make_shared<SuperMediaUnit>(VideoUnitOf(sample, model, entry->pts, ms), entry->position));
  }
  return nullptr;
}

std::shared_ptr<Error> RenderComponent::RawVideoFrameInsertPath(const std::shared_ptr<MediaUnit>&,
                                                                std::vector<std::shared_ptr<SuperMediaUnit>>&) {
  // No raw frame source here: a unit of a repeating range yields no frame.
  return nullptr;
}

// Audio at a changed speed is not resampled: it is replaced with silence, as muted audio is, one
// frame per rebuilt pts. Audio at normal speed keeps its samples and only gets new pts.
std::shared_ptr<Error> RenderComponent::ActionAudioUnit(const std::shared_ptr<MediaUnit>& unit,
                                                        std::vector<std::shared_ptr<SuperMediaUnit>>& target) {
  if (!audioPtsRebuild) return nullptr;
  const auto rebuilt = audioPtsRebuild->RebuildPtsTime(unit->time);
  if (!rebuilt) return nullptr;

  std::vector<std::shared_ptr<MediaSample>> samples;
  if (rebuilt->scale != 1.0f || muteAudio) {
    const auto model = FirstFrame(*unit);
    if (!model) return nullptr;
    for (const int64_t pts : rebuilt->pts) {
      // The silence takes its rate, length and format from the decoded frame, not from the
      // InitAudio values, so it matches what it replaces.
      auto silent = NewSilentAudioAVFrame(LayoutMask(*model, channelLayout), model->sample_rate, model->nb_samples,
                                          model->format);
      if (!silent) return MakeError(-1, kRenderComponentDomain, "silent audio frame");
      silent->pts = pts;
      samples.push_back(MakeFrameSample(silent));
    }
  } else {
    if (unit->samples.size() != rebuilt->pts.size()) {
      LOG(INFO) << "input sample size != audio pts rebuild size ~~~~~~~~~~~~";
    }
    // A count mismatch is only logged; samples and pts are paired up to the shorter list, so three
    // samples with two pts lose the third.
    const size_t n = std::min(unit->samples.size(), rebuilt->pts.size());
    for (size_t i = 0; i < n; ++i) {
      const auto& sample = unit->samples[i];
      if (!HasFrame(sample)) continue;
      // Written into the unit's own frame, so the input unit is changed as well.
      sample->GetFrame()->pts = rebuilt->pts[i];
      samples.push_back(sample);
    }
  }

  const int64_t n = static_cast<int64_t>(samples.size());
  const int64_t d = audioPtsRebuild->GetFrameDurationMs();
  for (int64_t i = 0; i < n; ++i) {
    const int64_t time = av_rescale_q(samples[i]->GetFrame()->pts, audioTimeBase, kMs);
    // Spreads the source times evenly over the unit's duration: from time 1000 with d = 64 and n =
    // 3 they are 1000, 1021 and 1042. With n = 0 the loop never runs, so nothing is divided by
    // zero.
    const int64_t s = unit->time + d * i / n;
    auto out = std::make_shared<MediaUnit>(kMediaUnitAudio, time);
    out->samples.push_back(samples[i]);
    target.push_back(std::make_shared<SuperMediaUnit>(
        out, std::make_shared<MediaPosition>(clipIndex, s, s, time, 0, time + startTime, static_cast<double>(s))));
  }
  return nullptr;
}

// The base is 40 ms, one frame at 25 fps, divided by the segment's speed: speed 2 gives 20 and
// speed 0.5 gives 80. Segment ends are inclusive and the search runs backwards, so at a shared
// boundary the later segment wins. Segments without a positive speed are passed over, which also
// keeps the division valid.
int64_t RenderComponent::FrameDurationAt(int64_t t) const {
  if (clipItemInfo) {
    const auto segments = clipItemInfo->SpeedSegments();
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
      if (it->start <= t && t <= it->end && it->speed > 0) return static_cast<int64_t>(40.0 / it->speed);
    }
  }
  return 40;
}

// The caller must have made sure that the unit has a frame and that the repeat clock exists. The
// clock advances only after the copy succeeds, so a failed copy uses up no frame slot.
std::shared_ptr<SuperMediaUnit> RenderComponent::RepeatFirstFrame(const SuperMediaUnit& first) {
  const auto frame = FirstFrame(*first.unit);
  auto copy = CopyForRepeat(hardwareFrameMapper.get(), frame);
  if (!copy) return nullptr;

  repeatVideoClock->NextPts();
  const int64_t time = repeatVideoClock->OutputTime();
  auto unit = VideoUnitOf(copy, frame, repeatVideoClock->OutputPts(), first.unit->time);
  return std::make_shared<SuperMediaUnit>(unit, HeadRepeatPosition(first, clipIndex, time, startTime));
}

// Called until it returns false, which happens only when nothing is pending. A true result may
// carry an error instead of units. With two repeats and audio the calls can give copy, silence,
// copy, silence, then the pending units; the pending video stays queued meanwhile as the source of
// the copies.
bool RenderComponent::NextOutputUnit(std::vector<std::shared_ptr<SuperMediaUnit>>& units, std::shared_ptr<Error>& error) {
  error = nullptr;
  if (pending.empty()) return false;

  // The repeat count and clocks are set up once, on the first call that finds a pending unit.
  if (firstOutput) {
    firstOutput = false;
    repeatCount = HeadRepeatCount(clipItemInfo.get(), outputFrameRate);
    if (repeatCount > 0) {
      repeatVideoClock = NewHeadRepeatClock(outputFrameRate, outputTimeBase);
      repeatDuration = HeadRepeatDurationMs(outputFrameRate, repeatCount);
      if (audioPtsRebuild) {
        repeatAudioClock = std::make_shared<AudioTimeManager>();
        repeatAudioClock->InitNextAudio(frameSize, sampleRate, audioTimeBase);
        repeatAudioClock->Reset();
      }
      LOG(INFO) << "clip " << clipIndex << " repeat first frame:" << repeatCount;
    }
  }

  // After each copy, silence is laid until the audio clock reaches the video clock. If it is
  // already there, no units result and the same call goes on to the next copy or the pending
  // units.
  if (repeatEmitted && repeatVideoClock && repeatAudioClock) {
    repeatEmitted = false;
    units.clear();
    while (repeatAudioClock->OutputTime() < repeatVideoClock->OutputTime()) {
      repeatAudioClock->NextPts();
      auto silent = NewSilentAudioAVFrame(channelLayout, sampleRate, frameSize, sampleFormat);
      if (!silent) {
        error = MakeError(-1, kRenderComponentDomain, "silent audio frame");
        return true;
      }
      silent->pts = repeatAudioClock->OutputPts();
      const int64_t time = repeatAudioClock->OutputTime();
      auto unit = std::make_shared<MediaUnit>(kMediaUnitAudio, time);
      unit->samples.push_back(MakeFrameSample(silent));
      units.push_back(std::make_shared<SuperMediaUnit>(
          unit, std::make_shared<MediaPosition>(clipIndex, 0, 0, time, 0, time + startTime, 0.0)));
    }
    if (!units.empty()) return true;
  }

  const auto& first = pending.front();
  if (first->unit->type == kMediaUnitVideo && repeatCount > 0 && FirstFrame(*first->unit)) {
    auto copy = RepeatFirstFrame(*first);
    if (!copy) {
      error = MakeError(-1, kRenderComponentDomain, "copy first frame");
      return true;
    }
    units.clear();
    units.push_back(copy);
    --repeatCount;
    repeatEmitted = true;
    return true;
  }
  // Audio at the head of the queue while repeats are still due is discarded with everything
  // pending, so the call returns true without adding units. `first` refers into pending and must
  // not be read after this.
  if (first->unit->type == kMediaUnitAudio && repeatCount > 0) pending.clear();

  // Once the clip has repeated its first frame its units follow the clocks;
  // the frames' pts move with their times.
  for (const auto& entry : pending) {
    // Clips without repeats have no clocks, so their units keep the times they were rendered with.
    // Without an audio clock, audio units keep theirs too.
    ClipTimeCounter* clock = nullptr;
    if (entry->unit->type == kMediaUnitVideo) clock = repeatVideoClock.get();
    if (entry->unit->type == kMediaUnitAudio) clock = repeatAudioClock.get();
    if (clock) FollowClock(*entry, *clock, startTime);
  }
  units.insert(units.end(), pending.begin(), pending.end());
  pending.clear();
  return true;
}

// Shifts a copy, so the caller's position is untouched. Both times move together to keep their
// distance: with a repeat duration of 200, output 1000 and export 6000 are checked as 1200 and
// 6200.
bool RenderComponent::CheckPosition(const MediaPosition& position) {
  MediaPosition shifted = position;
  shifted.outputTime += repeatDuration;
  shifted.exportTime += repeatDuration;
  return Component::CheckPosition(shifted);
}

// Missing units or positions are an error here, while a render without a frame returns success and
// leaves `output` as it was. Callers must therefore look at `output` as well as the error.
std::shared_ptr<Error> RenderCutBetween(FrameRender& frameRender, const std::shared_ptr<SuperMediaUnit>& previous,
                                        const std::shared_ptr<SuperMediaUnit>& current,
                                        std::shared_ptr<SuperMediaUnit>& output) {
  if (!previous || !current || !previous->unit || !current->unit || !previous->position || !current->position) {
    return MakeError(-1, kRenderComponentDomain, "cut render without units");
  }
  std::shared_ptr<Error> error;
  std::shared_ptr<MediaSample> sample;
  frameRender.RenderCutMediaSample(error, *previous->position, previous->unit, *current->position, current->unit, sample);
  if (error) return error;
  if (!HasFrame(sample)) return nullptr;
  const auto model = FirstFrame(*current->unit);
  // The incoming frame's pts keeps the transition on that clip's timing; the rendered frame's own
  // pts serves only when the incoming unit has no frame.
  const int64_t pts = model ? model->pts : sample->GetFrame()->pts;
  output = std::make_shared<SuperMediaUnit>(VideoUnitOf(sample, model, pts, current->unit->time), current->position);
  return nullptr;
}

std::shared_ptr<Error> RenderComponent::RenderCutUnit(const std::shared_ptr<SuperMediaUnit>& previous,
                                                      const std::shared_ptr<SuperMediaUnit>& current,
                                                      std::shared_ptr<SuperMediaUnit>& output) {
  return RenderCutBetween(*frameRender, previous, current, output);
}

void RenderComponent::WillRenderTurnBack() { frameRender->WillRenderTurnBack(); }

void RenderComponent::EndCutRender() { frameRender->EndCutRender(); }

// An input without samples returns success and leaves `output` untouched. Otherwise `output` is
// set even if the renderer gives no frame, and its unit then has no samples.
std::shared_ptr<Error> RenderComponent::RenderTurnBackUnit(const std::shared_ptr<SuperMediaUnit>& input,
                                                           std::shared_ptr<SuperMediaUnit>& output) {
  if (!input || !input->unit || !input->position || input->unit->samples.empty()) return nullptr;
  std::shared_ptr<Error> ignored;
  std::shared_ptr<MediaSample> sample;
  frameRender->RenderTurnBackMediaSample(ignored, *input->position, input->unit->samples.front(), sample);
  auto unit = std::make_shared<MediaUnit>(kMediaUnitVideo, input->position->outputTime);
  const auto model = FirstFrame(*input->unit);
  if (HasFrame(sample)) {
    // Copies metadata only; the pixels stay those the renderer made.
    if (model) {
      av_frame_copy_props(sample->GetFrame().get(), model.get());
      sample->GetFrame()->pts = model->pts;
    }
    unit->samples.push_back(sample);
  }
  output = std::make_shared<SuperMediaUnit>(unit, input->position);
  return nullptr;
}

}  // namespace kor
