/*
 * Pumps the units of a footage through up to four analyzers in one or two passes. parseFrames
 * drives both: mainPass opens a reader, initialises the analyzers and feeds them the units chosen
 * by the stride; runSaliencyTargetAnalyzer then reads the footage again with the lead-direction
 * result in hand, so it has to come second. Both loops poll abort_ between units, and failure_
 * carries an analyzer's message when the main pass cannot start. Progress runs to 0.8 in the first
 * pass and from there to 1 in the second.
 */
#include "vortra/tracker/frame_parser.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_asset.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "exporter/export_records.h"
#include "llog/llog.h"
#include "video/couple_video_reader.h"
#include "video/single_video_reader.h"
#include "vortra/rendering/render_base.h"

namespace atelier {

namespace {

using UnitPtr = std::shared_ptr<kor::MediaUnit>;

constexpr unsigned kDecodeThreads = 8;

// Stamps the unit's own samples in place with the unit's time, then groups them. Null samples are
// passed over here but stay in the group, so analyzers have to test for them.
std::shared_ptr<kor::VideoSampleGroup> GroupOf(const UnitPtr& unit, int64_t t) {
  for (const auto& sample : unit->samples) {
    if (sample && sample->GetMeta()) sample->GetMeta()->sampleTimeMs = static_cast<double>(t);
  }
  return std::make_shared<kor::VideoSampleGroup>(unit->samples);
}

// An analyzer that was not set is skipped, so the main loop can name each of them without a test.
void Analyze(const AnalyzerPtr& analyzer, const std::shared_ptr<kor::VideoSampleGroup>& group, int64_t t) {
  if (analyzer) analyzer->analyzeFrame(group, t);
}

std::string InitFailure(const char* kind, int width, int height) {
  return std::string("Failed to initialize ") + kind + ". Options.width=" + std::to_string(width) +
         " options.height=" + std::to_string(height);
}

}  // namespace

FrameParser::FrameParser(const FrameParserConfig& config) : config_(config) {}

FrameParser::~FrameParser() = default;

// The integer division rounds down: 30000/1001 gives ceil 30 and stride 2, 25 fps gives 1, 60 fps
// gives 4. At 10 fps the division yields 0 and is raised to 1, because 0 stands for an unusable
// rate and would break the modulo in mainPass.
int FrameParser::strideOf(int numerator, int denominator) {
  if (numerator <= 0 || denominator <= 0) return 0;
  const int rounded = static_cast<int>(std::ceil(static_cast<double>(numerator) / denominator));
  return std::max(1, rounded / 15);
}

// A new reader from the start of the range for each pass; null, with the reason logged, when it
// cannot be initialised. It reads files[0] unconditionally, so the list must not be empty, which
// parseFrames checks first.
std::shared_ptr<kor::VideoReader> FrameParser::openReader() {
  std::shared_ptr<kor::VideoReader> reader;
  if (config_.files.size() >= 2) {
    reader = std::make_shared<kor::CoupleVideoReader>(config_.files[0], config_.files[1], config_.start_time,
                                                      config_.end_time, 0, false);
  } else {
    reader = std::make_shared<kor::SingleVideoReader>(config_.files[0], config_.start_time, config_.end_time, 0,
                                                      false);
  }
  // Frame threads: the decoder is the slowest step of the main pass.
  reader->SetOutputSettingCallback([](std::map<kor::OutputSettingKey, kor::any>& settings) {
    // hardware_concurrency may answer 0 when the count is unknown, hence the lower bound: 4 cores
    // give 4 threads, 32 give 8, and 0 gives 1.
    settings[kor::OutputSettingKey::kDecodeThreads] =
        static_cast<int>(std::max(1u, std::min(kDecodeThreads, std::thread::hardware_concurrency())));
  });
  kor::VideoReaderConfig options;
  options.softwareDecoder = true;
  options.audioDenoise = false;
  options.denoiseParamA = 0.8f;
  options.denoiseParamB = 2.0f;
  if (auto error = reader->Init(options)) {
    LOG(ERROR) << "Failed to initialize video reader. " << error->desc;
    return nullptr;
  }
  return reader;
}

// The track is tested for presence alone; size, lens offset and stabilizer come from the constants
// and members. render_ is set only after a successful init, so a failure leaves no half-made
// renderer behind.
bool FrameParser::initRenderingContext(const std::shared_ptr<kor::MediaAssetTrack>& video_track) {
  if (!video_track) {
    LOG(ERROR) << "Failed to initialize rendering context, video track is empty!";
    return false;
  }
  auto render = std::make_shared<FlatRender>();
  RenderConfig config;
  config.offset = config_.offset;
  config.width = kAnalysisWidth;
  config.height = kAnalysisHeight;
  config.dualFile = config_.files.size() >= 2;
  config.stabilizer = stabilizer_;
  if (!render->init(config)) {
    LOG(ERROR) << "Failed to initialize rendering context of " << config_.files.front();
    return false;
  }
  render_ = render;
  return true;
}

void FrameParser::parseFrames() {
  // Cleared first, so a message read after this run cannot stem from an earlier one.
  failure_.clear();
  emit processingStarted();
  if (config_.files.empty()) {
    LOG(ERROR) << "No input file to parse frames from";
    emit processingFinished(false);
    return;
  }
  // Without a lens offset the lead-direction analyzer would refuse to initialise and end the whole
  // parse, so it is dropped together with the saliency analyzer that takes its result. If no other
  // analyzer is set, mainPass then fails for want of one.
  if (config_.no_offset) {
    lead_direction_analyzer_.reset();
    saliency_target_analyzer_.reset();
  }
  bool read_error = false;
  const bool completed = mainPass(&read_error);
  bool succeed = false;
  if (completed) {
    // The second pass needs both analyzers; when either is absent, skipping it counts as success.
    const bool saliency_ok =
        !saliency_target_analyzer_ || !lead_direction_analyzer_ || runSaliencyTargetAnalyzer();
    // Both passes answer true after an abort, so abort_ is tested on its own; without this a
    // stopped parse would be reported as a success.
    if (saliency_ok && !abort_) {
      emit processingProgress(1.0f);
      succeed = !read_error;
    }
  }
  emit processingFinished(succeed);
}

// False when the pass could not start; otherwise the units were read to the
// end, to an error (`read_error`) or to an abort.
bool FrameParser::mainPass(bool* read_error) {
  std::shared_ptr<kor::VideoReader> reader = openReader();
  if (!reader) return false;
  if (!multi_target_analyzer_ && !hero_follow_analyzer_ && !lead_direction_analyzer_ && !saliency_target_analyzer_) {
    LOG(ERROR) << "Please set analyzer before start to parse frames!!!";
    return false;
  }
  const int64_t duration = config_.end_time - config_.start_time;
  const std::shared_ptr<kor::MediaAssetTrack> track = reader->GetVideoTrack();
  // Without a video track the rate is 0/1, which strideOf turns into 0, and the check below
  // refuses the footage.
  const AVRational rate = track ? track->GetAvgFrameRate() : AVRational{0, 1};
  const int stride = strideOf(rate.num, rate.den);
  if (stride <= 0 || duration <= 0) {
    LOG(ERROR) << "Cannot analyse " << config_.files.front() << ": frame rate " << rate.num << "/" << rate.den
               << ", duration " << duration << " ms";
    return false;
  }

  AnalyzerOptions options;
  options.width = kAnalysisWidth;
  options.height = kAnalysisHeight;
  options.duration = duration;
  options.frameRate = 30;
  // An absent analyzer counts as initialised. A failing one leaves its own message in failure_ for
  // the user, while the log gets the kind and the size.
  const auto initialised = [&](const AnalyzerPtr& analyzer, const char* kind) {
    if (!analyzer || analyzer->init(options)) return true;
    LOG(ERROR) << InitFailure(kind, options.width, options.height);
    failure_ = analyzer->failure();
    return false;
  };
  if (!initialised(multi_target_analyzer_, "multi-target analyzer")) return false;
  if (!initialised(hero_follow_analyzer_, "hero follow analyzer")) return false;
  // Filled in after the two trackers are initialised, so they see an empty offset and the
  // lead-direction analyzer gets the text.
  options.offset = config_.offset;
  if (!initialised(lead_direction_analyzer_, "lead direction analyzer")) return false;
  // The last step that can refuse the start; from here on the loop just breaks, so the cleanup
  // below it runs on every path.
  if (!config_.no_offset && !initRenderingContext(track)) return false;

  // n counts each unit read, the skipped and the empty ones too, so a stride of 2 picks units 0,
  // 2, 4 and so on.
  for (int64_t n = 0;; ++n) {
    if (abort_) {
      LOG(WARNING) << "Abort analysis task before reaching to video end!!!";
      break;
    }
    UnitPtr unit;
    if (auto error = reader->ReadUnit(unit)) {
      LOG(ERROR) << "Error occurred while getting frames from video, desc: " << error->desc;
      *read_error = true;
      break;
    }
    // A null unit without an error is the regular end of the footage.
    if (!unit) {
      LOG(INFO) << "Reach EOF of video, break loop";
      break;
    }
    // The skip comes after the read, so passed-over units still cost their decoding. It also skips
    // the progress signal.
    if (n % stride != 0 || unit->samples.empty()) continue;
    const int64_t t = unit->time;
    const auto decoded = GroupOf(unit, t);
    if (config_.no_offset) {
      Analyze(multi_target_analyzer_, decoded, t);
      Analyze(hero_follow_analyzer_, decoded, t);
    } else {
      auto sample = std::make_shared<kor::MediaSample>(
          kor::NewVideoAVFrame(kAnalysisWidth, kAnalysisHeight, AV_PIX_FMT_YUV420P, 32));
      if (sample->GetMeta()) sample->GetMeta()->sampleTimeMs = static_cast<double>(t);
      // A frame that fails to render is lost to the two trackers alone and the pass goes on.
      if (render_->renderToSample(unit, sample)) {
        const auto rendered =
            std::make_shared<kor::VideoSampleGroup>(std::vector<std::shared_ptr<kor::MediaSample>>{sample});
        Analyze(multi_target_analyzer_, rendered, t);
        Analyze(hero_follow_analyzer_, rendered, t);
      } else {
        LOG(WARNING) << "The frame at " << t << " ms was not rendered, it is not analysed";
      }
      // Gets the decoded unit, not the panorama, since it works on the separate lens images; a
      // failed render does not matter to it.
      Analyze(lead_direction_analyzer_, decoded, t);
    }
    // For a 60000 ms footage, t = 30000 gives 0.4. The cap keeps a unit time beyond the duration
    // from passing the main pass's share.
    const float progress = static_cast<float>(static_cast<double>(t) * kMainPassShare / static_cast<double>(duration));
    emit processingProgress(std::min(kMainPassShare, progress));
  }
  // Renderer and reader are released before the analyzers finish. finish() is also called after an
  // abort or a read error, on whatever was analysed until then.
  render_.reset();
  reader.reset();
  if (multi_target_analyzer_) multi_target_analyzer_->finish();
  if (hero_follow_analyzer_) hero_follow_analyzer_->finish();
  if (lead_direction_analyzer_) lead_direction_analyzer_->finish();
  return true;
}

bool FrameParser::runSaliencyTargetAnalyzer() {
  if (!saliency_target_analyzer_) return false;
  std::shared_ptr<kor::VideoReader> reader = openReader();
  if (!reader) return false;
  const int64_t duration = config_.end_time - config_.start_time;
  if (duration <= 0) return false;
  AnalyzerOptions options;
  options.width = kAnalysisWidth;
  options.height = kAnalysisHeight;
  options.duration = duration;
  options.offset = config_.offset;
  options.dualFile = config_.files.size() >= 2;
  // Can be null even with a lead-direction analyzer, for instance when it processed no frame, so
  // the saliency analyzer has to cope with that.
  options.leadDirection = lead_direction_analyzer_ ? lead_direction_analyzer_->result() : nullptr;
  if (!saliency_target_analyzer_->init(options)) {
    LOG(ERROR) << "Failed to initialize saliency_target_analyzer_. Options.width=" << options.width
               << " options.height=" << options.height;
    return false;
  }
  bool read_error = false;
  for (;;) {
    if (abort_) {
      LOG(WARNING) << "Abort lead direction analysis task before reaching to video end!!!";
      break;
    }
    UnitPtr unit;
    if (auto error = reader->ReadUnit(unit)) {
      LOG(ERROR) << "Error occurred while getting frames from video, desc: " << error->desc;
      read_error = true;
      break;
    }
    if (!unit) {
      LOG(INFO) << "Reach EOF of video, break loop";
      break;
    }
    // No stride here: each unit that holds samples is analysed.
    if (unit->samples.empty()) continue;
    const int64_t t = unit->time;
    saliency_target_analyzer_->analyzeFrame(GroupOf(unit, t), t);
    // Goes on where the main pass stopped: halfway through the footage this is 0.8 + 0.1 = 0.9.
    const float progress = kMainPassShare + static_cast<float>(static_cast<double>(t) * 0.2 / static_cast<double>(duration));
    emit processingProgress(std::min(1.0f, progress));
  }
  saliency_target_analyzer_->finish();
  return !read_error;
}

}  // namespace atelier
