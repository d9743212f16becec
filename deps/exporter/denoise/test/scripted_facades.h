#pragma once

// Stand-in image processors with scripted answers, and a tiny frame
// mapper, for the enhancement stages' tests and benchmark. Frames carry one
// grey value; a processor adds its own offset to it, so every output shows
// which input it came from and which processors it went through.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include <opencv2/core.hpp>

#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "denoise/enhancement_facades.h"
#include "exporter/export_records.h"
#include "exporter/frame_render.h"

namespace kor_enhance_test {

// Frames of one grey value (GRAY8, 2 x 2); images of the mapper's kind.
class ValueMapper : public kor::FrameMapper {
 public:
  explicit ValueMapper(int kind = kor::kFrameMapperBgr) : kind_(kind) {}
  int GetImageFormat() override { return kind_; }
  void SetOutputPixelFormat(int) override {}
  std::shared_ptr<cv::Mat> FrameToCVMat(const std::shared_ptr<AVFrame>& frame) override {
    ++toImage;
    const int type = kind_ == kor::kFrameMapperBgra ? CV_8UC4 : kind_ == kor::kFrameMapperYuv420 ? CV_8UC1 : CV_8UC3;
    return std::make_shared<cv::Mat>(kind_ == kor::kFrameMapperYuv420 ? 3 : 2, 2, type,
                                     cv::Scalar::all(frame->data[0][0]));
  }
  std::shared_ptr<kor::MediaSample> CVMatToMediaSample(const cv::Mat& image) override {
    ++toFrame;
    return Sample(image.data[0]);
  }
  static std::shared_ptr<kor::MediaSample> Sample(int value) {
    auto frame = kor::NewVideoAVFrame(2, 2, AV_PIX_FMT_GRAY8, 32);
    for (int y = 0; y < 2; ++y) std::fill_n(frame->data[0] + y * frame->linesize[0], 2, static_cast<uint8_t>(value));
    return kor::MakeFrameSample(frame);
  }

  std::atomic<int> toImage{0};
  std::atomic<int> toFrame{0};

 private:
  const int kind_;
};

inline std::shared_ptr<kor::MediaUnit> ValueUnit(int value) {
  auto unit = std::make_shared<kor::MediaUnit>(kor::kMediaUnitVideo, value * 33);
  unit->samples.push_back(ValueMapper::Sample(value));
  return unit;
}

inline int UnitValue(const kor::MediaUnit& unit) {
  if (unit.samples.size() != 1 || !unit.samples[0]->GetFrame()) return -1;
  return unit.samples[0]->GetFrame()->data[0][0];
}

// The scripted behaviour shared by the three stand-ins.
struct Script {
  int add = 1;          // added to every frame value
  int delay = 0;        // frames held back before the first comes out
  bool single = false;  // one image per call (the HDR processor's way)
  int failAtCall = 0;   // 1-based call that fails with `failure`; 0 never
  zuv::Status failure{zuv::kException, "scripted failure", "stub"};
  int extraAtCall = 0;  // 1-based call whose output is doubled
  int sleepMs = 0;
  std::function<void()> onCall;  // runs at the start of every call
  zuv::Status openStatus;
  zuv::Status formatStatus;
  zuv::Status levelStatus;

  // Recorded.
  std::atomic<int> calls{0};
  std::atomic<int> inCall{0};
  std::atomic<int> mostInCall{0};
  std::atomic<int> pixelFormat{-1};
  std::atomic<int> effectLevel{-1};
  std::atomic<float> level{-1.f};
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::deque<cv::Mat> held;

  zuv::Status Step(const cv::Mat& input, std::vector<cv::Mat>& output) {
    const int call = ++calls;
    const int now = ++inCall;
    int seen = mostInCall.load();
    while (now > seen && !mostInCall.compare_exchange_weak(seen, now)) {
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    if (onCall) onCall();
    if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    zuv::Status status = Answer(call, input, output);
    --inCall;
    return status;
  }

 private:
  zuv::Status Answer(int call, const cv::Mat& input, std::vector<cv::Mat>& output) {
    output.clear();
    if (call == failAtCall) return failure;
    if (!input.empty()) {
      cv::Mat processed;
      cv::add(input, cv::Scalar::all(add), processed);
      held.push_back(processed);
      if (static_cast<int>(held.size()) <= delay) return zuv::Status(zuv::kEagain, "try again");
    }
    if (held.empty()) return zuv::Status(zuv::kEof, "end of stream");
    do {
      output.push_back(held.front());
      held.pop_front();
    } while (!single && !held.empty() && input.empty());
    if (call == extraAtCall) output.push_back(output.back().clone());
    return zuv::Status();
  }
};

class ScriptedHdr : public kor::HdrFacade {
 public:
  explicit ScriptedHdr(std::shared_ptr<Script> script) : script_(std::move(script)) { script_->single = true; }
  zuv::Status open(int) override { return script_->openStatus; }
  void setStrength(float strength) override { script_->level = strength; }
  void setEffectLevel(int level) override { script_->effectLevel = level; }
  zuv::Status setPixelFormat(int format) override {
    script_->pixelFormat = format;
    return script_->formatStatus;
  }
  zuv::Status hdrVideoFrame(const cv::Mat& input, cv::Mat& output) override {
    std::vector<cv::Mat> out;
    const zuv::Status status = script_->Step(input, out);
    if (!out.empty()) output = out.front();
    return status;
  }

 private:
  std::shared_ptr<Script> script_;
};

class ScriptedDenoise : public kor::DenoiseFacade {
 public:
  explicit ScriptedDenoise(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  zuv::Status open(int) override { return script_->openStatus; }
  void setNoiseLevel(float level) override { script_->level = level; }
  zuv::Status setPixelFormat(int format) override {
    script_->pixelFormat = format;
    return script_->formatStatus;
  }
  zuv::Status denoiseVideoFrame(const cv::Mat& input, std::vector<cv::Mat>& output) override {
    return script_->Step(input, output);
  }

 private:
  std::shared_ptr<Script> script_;
};

class ScriptedNight : public kor::NightFacade {
 public:
  explicit ScriptedNight(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  zuv::Status open(int) override { return script_->openStatus; }
  zuv::Status setPixelFormat(int format) override {
    script_->pixelFormat = format;
    return script_->formatStatus;
  }
  zuv::Status setNoiseLevel(float level) override {
    script_->level = level;
    return script_->levelStatus;
  }
  zuv::Status run(cv::Mat& input, std::vector<cv::Mat>& output) override { return script_->Step(input, output); }

 private:
  std::shared_ptr<Script> script_;
};

// Makers handing out stand-ins over the given scripts; each made object is
// also kept as a weak pointer to see when a stage drops it.
struct ScriptedFacades {
  std::shared_ptr<Script> hdr = std::make_shared<Script>();
  std::shared_ptr<Script> denoise = std::make_shared<Script>();
  std::shared_ptr<Script> night = std::make_shared<Script>();
  std::weak_ptr<kor::DenoiseFacade> madeDenoise;

  ScriptedFacades() { hdr->add = 10; }

  kor::EnhancementFacades Makers() {
    kor::EnhancementFacades facades;
    auto hdrScript = hdr;
    auto denoiseScript = denoise;
    auto nightScript = night;
    facades.hdr = [hdrScript] { return std::make_shared<ScriptedHdr>(hdrScript); };
    facades.denoise = [this, denoiseScript] {
      auto made = std::make_shared<ScriptedDenoise>(denoiseScript);
      madeDenoise = made;
      return made;
    };
    facades.night = [nightScript] { return std::make_shared<ScriptedNight>(nightScript); };
    return facades;
  }
};

}  // namespace kor_enhance_test
