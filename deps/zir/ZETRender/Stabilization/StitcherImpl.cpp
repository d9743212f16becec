/*
 * Turns a decoded two-lens frame into what a renderer needs to stitch it: a merged UV look-up map,
 * an alpha map and two fusion maps, all attached to the frame itself. Process drives the work: it
 * sets up or keeps the blender, switches Steadix on or off, gives the blender the stabilised map
 * and then the lens images, reads the look-up maps back, and ends with image fusion. While one
 * frame is being stitched, a worker may already write the Steadix map predicted for the next, so
 * whatever replaces the blender, the stabilizer or the Steadix tables first waits for that worker.
 * The first blender can also be made before any frame arrives, and is kept if the first frame fits
 * it.
 */
#include "Stabilization/StitcherImpl.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <opencv2/core/cuda.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Base/MediaTextureGroup.h"
#include "Media/CudaContext.h"
#include "av_toolbox/media_sample.h"
#include "Stabilization/SequenceStabilizer.h"
#include "Stabilization/StitchMaps.h"
#include "Steadix/SteadixCore/SteadixRender.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/SeamlessBlender.h"
#include "av_toolbox/frame_utils.h"
#include "fusion/ImageFusion.h"
#include "gyro_stabilization/gyro_stabilizer.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

// Images hang on a frame under these usage values: the RGB and RGBA ones are looked up as input,
// the UV, alpha and fusion ones are added as results.
const int kUsageRgb = 1, kUsageUV = 2, kUsageAlpha = 3, kUsageRgba = 7, kUsageLeftFusion = 8, kUsageRightFusion = 9;
const int kFormatFloat = 16, kFormatFloat4 = 19;
const int kPanoWidth = 1000, kPanoHeight = 500;

// A single pixel of four floats, which is where the 16 bytes come from. It stands in for a fusion
// map when there is no fusion result, so a stitched frame still carries both fusion images.
std::shared_ptr<ImageCPUData> NeutralFusionMap(int usage) {
  auto map = std::make_shared<ImageCPUData>(uint64_t(16), 1, 1, kFormatFloat4, usage);
  const float gains[4] = {1.0f, 1.0f, 1.0f, 0.0f};
  std::memcpy(map->Data(), gains, sizeof(gains));
  return map;
}

// Allocates the image but copies no pixels; the caller fills it. Only the size of m counts, and
// channels describes the output: a 1000 x 500 map with 4 channels gets 1000 * 500 * 4 * 4 =
// 8,000,000 bytes, whatever type m has.
std::shared_ptr<ImageCPUData> FloatImage(const cv::Mat& m, int channels, int usage) {
  return std::make_shared<ImageCPUData>(uint64_t(m.total()) * channels * sizeof(float), m.cols, m.rows,
                                        4 == channels ? kFormatFloat4 : kFormatFloat, usage);
}

// Null both when the texture is missing and when it carries no sample, so callers test a single
// result.
std::shared_ptr<AVFrame> DecodedFrame(const FrameTextureData& frame, int index) {
  const auto texture = frame.GetTextureByIndex(index);
  if (!texture || !texture->sample_) return nullptr;
  return texture->sample_->GetFrame();
}

// The size of the frame's lens image: its first texture's, or where the
// frame was not uploaded (stitched for the processor), its first decoded
// frame's or its RGB image's.
std::pair<int64_t, int64_t> LensFrameSize(const FrameTextureData& frame) {
  const auto first = frame.GetTextureByIndex(0);
  if (first && first->mediaTexture_) return {frame.GetFrameTextureDefaultWidth(), frame.GetFrameTextureDefaultHeight()};
  if (const auto decoded = DecodedFrame(frame, 0)) return {decoded->width, decoded->height};
  const auto rgb = frame.GetImageDataByUsage(kUsageRgb) ? frame.GetImageDataByUsage(kUsageRgb)
                                                           : frame.GetImageDataByUsage(kUsageRgba);
  if (rgb) return {rgb->Width(), rgb->Height()};
  // Nothing to measure. PrepareAhead refuses such a size, but here it is returned as it is.
  return {0, 0};
}

const char* FormatName(int format) {
  const char* name = av_get_pix_fmt_name(AVPixelFormat(format));
  return name ? name : "none";
}

// Keeps a CUDA context current for the life of the scope. The destructor pops only after a
// successful push, so a null context or a failed push leaves the context stack as it was.
struct CudaScope {
  bool pushed = false;
  explicit CudaScope(void* context) {
    if (nullptr != context) pushed = PushCudaContext(context);
  }
  ~CudaScope() {
    if (pushed) PopCudaContext();
  }
};

// For a unit quaternion the conjugate is the inverse rotation.
steadix::Quatf Conj(const steadix::Quatf& q) { return {-q.x, -q.y, -q.z, q.w}; }

// Column-major 4 x 4 rotation to a quaternion (glm picks the largest of
// w, x, y, z first).
steadix::Quatf QuatOfMatrix(const std::array<float, 16>& m) {
  const glm::quat q = glm::quat_cast(glm::make_mat4(m.data()));
  return {q.x, q.y, q.z, q.w};
}

}  // namespace

// What a frame's Steadix map is made of: the same inputs give the same map.
struct StitcherImpl::SteadixInputs {
  steadix::Quatf rotation{}, main{};
  double time = 0, sweep = 0;  // s

  // Exact comparison is intended: both sides come from SteadixInputsAt, so equal frame times give
  // bit-equal values. A prediction that is off by the smallest fraction counts as a miss and the
  // map is made again.
  bool operator==(const SteadixInputs& o) const {
    const auto same = [](const steadix::Quatf& a, const steadix::Quatf& b) {
      return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    };
    return same(rotation, o.rotation) && same(main, o.main) && time == o.time && sweep == o.sweep;
  }
};

// The second of two map buffers. The worker fills this one while the blender reads steadixMap_,
// and MakeSteadixMap swaps them when the prediction proves right.
struct StitcherImpl::SteadixAhead {
  // the map on its way: the job writes `map` through `halves`
  cv::Mat map;
  // Views into map, not copies: what the job writes through them lands in map.
  std::vector<cv::Mat> halves;
  std::unique_ptr<steadix::EquirectMapsJob> job;
  std::future<void> done;
  // What the map on its way is being made for, compared with the real frame's inputs before the
  // map is used.
  SteadixInputs inputs;
  // the last frames' times, ns
  std::deque<int64_t> times;
  // Hits, and the frames they are counted against. Counting starts once this object exists, so the
  // frame that creates it is not in the total.
  int64_t madeAhead = 0, frames = 0;

  // Until the map on its way is written; whether it was.
  bool Wait() {
    if (!done.valid()) return false;
    bool made = true;
    try {
      // get() also empties the future, so a second Wait returns false at once and one map cannot
      // be taken twice. An exception thrown on the worker surfaces here.
      done.get();
    } catch (const std::exception& e) {
      LOG(ERROR) << "the Steadix map made ahead failed: " << e.what();
      made = false;
    }
    // Dropped only now that the worker has finished with it.
    job.reset();
    return made;
  }
};

// Stores settings only; the blender is made later, by PrepareAhead or the first Process. The
// lowest bit of flags permits CUDA: 3 permits it, 2 does not.
StitcherImpl::StitcherImpl(const std::string& lensOffset, int width, int height, double blendAngle, int flags)
    : lensOffset_(lensOffset),
      stitchWidth_(width),
      stitchHeight_(height),
      blendAngle_(blendAngle),
      flags_(flags),
      cudaAllowed_(uint8_t(flags & 1)) {}

StitcherImpl::~StitcherImpl() {
  if (ahead_) {
    // The worker may be using both the blender and the Steadix objects, so it has to finish before
    // any of the releases below.
    ahead_->Wait();
    if (ahead_->frames > 0) {
      LOG(INFO) << ahead_->madeAhead << " of " << ahead_->frames << " Steadix maps made ahead of their frames";
    }
  }
  // the map on its way reads the Steadix tables
  ahead_.reset();
  if (leftDewarp_) leftDewarp_->Deinit();
  if (rightDewarp_) rightDewarp_->Deinit();
  rightDewarp_.reset();
  leftDewarp_.reset();
  imageFusion_.reset();
  steadixMap_.release();
  stabilizer_.reset();
  steadixRender_.reset();
  colorAdjustMap_.reset();
  blender_.reset();
}

int64_t StitcherImpl::SteadixMapsMadeAhead() const { return ahead_ ? ahead_->madeAhead : 0; }

void StitcherImpl::SetSteadixMapsAhead(bool on) {
  // Waits for a map already on its way, so nothing runs behind once this returns. The frame
  // history goes too, and prediction needs four new frames after it is switched on again.
  if (!on) DropSteadixAhead();
  steadixAheadOn_ = on;
}

// Waiting empties the future, so MakeSteadixMap will not find the stale map, and clearing the
// times makes the prediction start over. The buffer and the counters stay for reuse.
void StitcherImpl::DropSteadixAhead() {
  if (!ahead_) return;
  ahead_->Wait();
  ahead_->times.clear();
}

// Computes all that a map depends on for one source time. It is used for the current frame and for
// the predicted one alike, which is what lets their results be compared exactly. It needs a
// stabilizer to be set.
StitcherImpl::SteadixInputs StitcherImpl::SteadixInputsAt(double sourceTimeMs) const {
  const double gyroTime = stabilizer_->GetGyroTime(sourceTimeMs);
  const double sweep = stabilizer_->sweepTime;
  Eigen::Quaterniond orientation = Eigen::Quaterniond::Identity();
  // The gyro time is in milliseconds and the quaternion is asked for in seconds, hence the
  // division here and again for time and sweep below.
  stabilizer_->GetGyroStabilizer()->getQuaternion(orientation, gyroTime / 1000.0);
  const steadix::Quatf q{float(orientation.x()), float(orientation.y()), float(orientation.z()),
                         float(orientation.w())};
  SteadixInputs inputs;
  inputs.main = steadix::Quatf{mainRotation_[0], mainRotation_[1], mainRotation_[2], mainRotation_[3]};
  inputs.rotation = steadix::quatMul(inputs.main, q);
  // Negating w alone inverts the rotation: (x, y, z, -w) is the negative of the conjugate (-x, -y,
  // -z, w), and a quaternion and its negative turn the same way.
  inputs.rotation.w = -inputs.rotation.w;
  inputs.time = gyroTime / 1000.0;
  inputs.sweep = sweep / 1000.0;
  return inputs;
}

// Cuts the map into one view per lens, stacked vertically. With a stitch height of 500, lens 0 has
// rows 0 to 499 and lens 1 rows 500 to 999. The views share the map's pixels, and the map must be
// at least that large.
std::vector<cv::Mat> StitcherImpl::LensHalves(cv::Mat& map) const {
  std::vector<cv::Mat> halves;
  for (int lens = 0; lens < 2; lens++) {
    halves.push_back(map(cv::Rect(0, lens * stitchHeight_, stitchWidth_, stitchHeight_)));
  }
  return halves;
}

// Leaves this frame's map in steadixMap_, either by taking the one made ahead or by computing it
// here. The caller then hands it to the blender.
void StitcherImpl::MakeSteadixMap(const SteadixInputs& inputs) {
  if (ahead_) ahead_->frames++;
  if (ahead_ && ahead_->done.valid()) {
    // Waits even if the prediction turns out wrong, because StartSteadixAhead is about to reuse
    // the buffer the worker is writing.
    const bool made = ahead_->Wait();
    // A failed job, another time or orientation, or a buffer of another shape all fall through to
    // the computation below.
    if (made && ahead_->inputs == inputs && ahead_->map.size() == steadixMap_.size() &&
        ahead_->map.type() == steadixMap_.type()) {
      // the blender lets go of the old map when it takes this one
      std::swap(steadixMap_, ahead_->map);
      ahead_->madeAhead++;
      return;
    }
  }
  // Both lenses' halves of the map in one run over their rows.
  std::vector<cv::Mat> regions = LensHalves(steadixMap_);
  // A sweep of zero also switches off the last argument, so both always agree.
  steadixRender_->getSteadixEquirectMaps(regions, inputs.rotation, inputs.main, inputs.time, inputs.sweep,
                                         0.0 != inputs.sweep);
}

// Predicts the next frame's time from the last four and starts its map on a worker. When no
// prediction is possible it simply returns, and the next frame makes its own map.
void StitcherImpl::StartSteadixAhead(double sourceTimeMs) {
  // Outside the video mode there is no following frame to predict.
  if (!steadixAheadOn_ || !steadixRender_ || 0 != singleFrameMode_) return;
  if (!ahead_) ahead_ = std::make_unique<SteadixAhead>();
  SteadixAhead& ahead = *ahead_;
  // Whole nanoseconds keep the sums of steps exact; adding fractions of milliseconds could miss
  // the next time by a rounding error, and the exact comparison with it.
  const int64_t ns = std::llround(sourceTimeMs * 1e6);
  // A repeated or earlier time, as after a seek backwards, makes the old steps meaningless, so the
  // history starts again from this frame.
  if (!ahead.times.empty() && ns <= ahead.times.back()) ahead.times.clear();
  ahead.times.push_back(ns);
  while (ahead.times.size() > 4) ahead.times.pop_front();
  if (ahead.times.size() < 4) return;
  // A file's frame times, rounded to its time base, repeat their steps
  // every third frame (30 fps in ms: 33, 34, 33, ...), or keep one step:
  // the next step is the one three frames back.
  for (size_t k = 1; k < ahead.times.size(); k++) {
    // A step over one second is taken as a gap. Prediction then pauses until that step has moved
    // out of the last four times.
    const int64_t step = ahead.times[k] - ahead.times[k - 1];
    if (step <= 0 || step > 1000000000) return;
  }
  // Times of 0, 33, 67 and 100 ms have steps 33, 34, 33; the oldest step is repeated, giving 100 +
  // (33 - 0) = 133 ms. Plain repetition happens to agree here, but after 33, 67, 100, 133 the
  // oldest step gives the right 167.
  const double next = double(ns + (ahead.times[1] - ahead.times[0])) / 1e6;
  // Inputs, map and views may be overwritten here because MakeSteadixMap, which runs before this
  // in Process, has already waited for the previous job.
  ahead.inputs = SteadixInputsAt(next);
  if (ahead.map.size() != steadixMap_.size() || ahead.map.type() != steadixMap_.type()) {
    ahead.map.create(steadixMap_.size(), steadixMap_.type());
  }
  // Cut anew for each map: after a swap the old views still point into the buffer that is now the
  // blender's.
  ahead.halves = LensHalves(ahead.map);
  try {
    // the stabilizer is asked here, on this thread; the rows are written
    // behind
    ahead.job = steadixRender_->prepareSteadixEquirectMaps(ahead.halves, ahead.inputs.rotation, ahead.inputs.main,
                                                           ahead.inputs.time, ahead.inputs.sweep,
                                                           0.0 != ahead.inputs.sweep);
    // the blender's side of the map too, while it still finds this
    // frame's seam (host maps only; the blender is not re-made before the
    // next frame waits for it)
    kor::SeamlessBlender* blender = cudaFrames_ ? nullptr : blender_.get();
    // Copying a Mat copies its header and shares the pixels, so the worker holds its own reference
    // to the buffer.
    cv::Mat map = ahead.map;
    // Without a job the future stays empty, which MakeSteadixMap reads as nothing made ahead.
    if (ahead.job) {
      ahead.done = ahead.job->runOnWorker([blender, map] {
        if (blender) blender->prepareFisheye2SphereMapForSteadix(map);
      });
    }
  } catch (const std::exception& e) {
    LOG(ERROR) << "no Steadix map made ahead: " << e.what();
    // The future was not assigned, so the failure costs no more than the head start.
    ahead.job.reset();
  }
}

void StitcherImpl::SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer) {
  // a map on its way was asked of the old one (the owner hands on the same
  // one every frame)
  if (stabilizer.get() != static_cast<Stabilizer*>(stabilizer_.get())) DropSteadixAhead();
  if (!stabilizer) {
    stabilizer_.reset();
    return;
  }
  // A stabilizer of another kind leaves a null pointer here, which Process treats as Steadix not
  // wanted.
  stabilizer_ = std::dynamic_pointer_cast<SequenceStabilizer>(stabilizer);
  if (!stabilizer_) LOG(ERROR) << "Not sequence stabilizer, steadix will not work";
}

// Reaches a blender only when MakeBlender creates one. A change between PrepareAhead and the first
// frame makes the blender made ahead be discarded.
void StitcherImpl::SetDynamicStitchAccuracyLevel(unsigned level) {
  CHECK(0 == level || 1 == level);
  accuracyLevel_ = int32_t(level);
}

void StitcherImpl::SetDebugOptions(const std::string& folder, uint8_t performanceTrace, int debugLevel) {
  debugOptionsSet_ = 1;
  performanceTrace_ = performanceTrace;
  debugLevel_ = debugLevel;
  if (folder != debugDumpFolder_) debugDumpFolder_ = folder;
}

// Radians to degrees, then a sixteenth: an angle of 0.5236 is 30 degrees and gives 30 * 0.0625 =
// 1.875.
float StitcherImpl::BlendWidthRatio() const { return float(blendAngle_ * 57.29577951308232 * 0.0625); }

// Does the slow set-up before the first frame, guessing a single host frame that is not RGB.
// InitStitcher later checks the guess. It does nothing if a blender exists or the size is not yet
// known.
void StitcherImpl::PrepareAhead(int64_t frameWidth, int64_t frameHeight, uint8_t singleFrameMode) {
  if (blender_ || frameWidth <= 0 || frameHeight <= 0) return;
  LOG(INFO) << "blender made ahead of the first frame, for " << frameWidth << " x " << frameHeight << " frames";
  MakeBlender(frameWidth, frameHeight, false, false, false, singleFrameMode);
  madeAhead_ = 1;
  // Remembered because the setters can still be called before the first frame arrives, and the
  // blender has already been built with these values.
  aheadAccuracyLevel_ = accuracyLevel_;
  aheadSeamOption_ = seamOption_;
  if (stabilizer_ && steadixEnabled_ && !HasSteadix()) InitSteadix();
}

// Tests the first frame against each assumption made in PrepareAhead. A mismatch costs a new
// blender, nothing more.
bool StitcherImpl::FitsBlenderMadeAhead(const FrameTextureData& frame, uint8_t singleFrameMode) {
  if (singleFrameMode != singleFrameMode_ || 1 != frame.ImageTextureCount()) return false;
  if (accuracyLevel_ != aheadAccuracyLevel_ || seamOption_ != aheadSeamOption_) return false;
  if (frame.GetImageDataByUsage(kUsageRgb) || frame.GetImageDataByUsage(kUsageRgba)) return false;
  const auto decoded = DecodedFrame(frame, 0);
  int swFormat = -1, colorRange = 0;
  if (!decoded || !kor::GetVideoFrameFormat(decoded.get(), &swFormat, &colorRange)) return false;
  // a host frame's planes (a hardware frame's blender is another)
  if (decoded->format != swFormat || (AV_PIX_FMT_YUV420P != swFormat && AV_PIX_FMT_NV12 != swFormat)) return false;
  if (LensFrameSize(frame) != std::pair<int64_t, int64_t>(frameWidth_, frameHeight_)) return false;
  // PrepareAhead could not know the formats. They are recorded now so that the next InitStitcher
  // finds them unchanged and keeps the blender.
  frameSoftwareFormat_ = swFormat;
  framePixelFormat_ = decoded->format;
  return true;
}

// True means a new blender is in place. False covers both an old blender kept and a failed set-up;
// Process tells them apart by whether blender_ is set.
bool StitcherImpl::InitStitcher(const std::shared_ptr<FrameTextureData>& frame, uint8_t singleFrameMode) {
  // a map made ahead may be in the blender's hands, should it be re-made
  if (ahead_ && ahead_->done.valid()) ahead_->done.wait();
  if (blender_ && madeAhead_) {
    // Cleared before the test, so the blender is judged against the first frame alone and from
    // then on treated like any other.
    madeAhead_ = 0;
    // the first frame: the blender made for it serves where its facts are
    // those it was made for, as a new blender
    if (FitsBlenderMadeAhead(*frame, singleFrameMode)) return true;
    LOG(INFO) << "the blender made ahead does not fit the first frame: made again";
    blender_.reset();
  }
  if (blender_) {
    const auto [width, height] = LensFrameSize(*frame);
    if (width != frameWidth_ || height != frameHeight_) {
      frameWidth_ = width;
      frameHeight_ = height;
    }
    if (0 == frame->ImageTextureCount()) return false;
    // An image frame without a sample keeps the blender made for it.
    const auto decoded = DecodedFrame(*frame, 0);
    if (!decoded) return false;
    int swFormat = -1, colorRange = 0;
    if (!kor::GetVideoFrameFormat(decoded.get(), &swFormat, &colorRange)) {
      LOG(ERROR) << "check failed: kor::VideoFrameSwFormat(frame, &swFormat, &colorRange)";
      return false;
    }
    // Both formats matter: a CUDA frame holding NV12 and a host NV12 frame share the software
    // format but need different blenders.
    if (decoded->format == framePixelFormat_ && swFormat == frameSoftwareFormat_) return false;
    LOG(INFO) << "re-init blender";
    blender_.reset();
  }

  // From here on there is no blender. A return of false below leaves it unset, and Process gives
  // up on the frame.
  const auto [width, height] = LensFrameSize(*frame);
  const bool rgbImage = frame->GetImageDataByUsage(kUsageRgb) || frame->GetImageDataByUsage(kUsageRgba);
  bool rgbInput = rgbImage;
  bool twoStreams = false;
  bool cudaFrame = false;
  if (!rgbImage) {
    twoStreams = frame->ImageTextureCount() > 1;
    const auto decoded = DecodedFrame(*frame, 0);
    if (!decoded) {
      LOG(ERROR) << "no image or video data in frame";
      return false;
    }
    cudaFrame = AV_PIX_FMT_CUDA == decoded->format;
    // The context comes from the frame itself, since its planes live there. A host frame has none.
    void* context = cudaFrame ? GetCudaContextOfFrame(decoded.get()) : nullptr;
    int swFormat = -1, colorRange = 0;
    if (!kor::GetVideoFrameFormat(decoded.get(), &swFormat, &colorRange)) {
      LOG(ERROR) << "hwframe format not support: " << FormatName(decoded->format);
      return false;
    }
    if (AV_PIX_FMT_RGBA == swFormat || AV_PIX_FMT_RGB24 == swFormat) {
      rgbInput = true;
    } else if (AV_PIX_FMT_YUV420P != swFormat && AV_PIX_FMT_NV12 != swFormat) {
      LOG(ERROR) << "hwframe have software format not support: " << FormatName(swFormat);
      return false;
    }
    // Recorded once the frame has been accepted, as the reference for the format test on later
    // frames.
    frameSoftwareFormat_ = swFormat;
    framePixelFormat_ = decoded->format;
    cudaContext_ = context;
  }
  MakeBlender(width, height, rgbInput, twoStreams, cudaFrame, singleFrameMode);
  return true;
}

void StitcherImpl::MakeBlender(int64_t width, int64_t height, bool rgbInput, bool twoStreams, bool cudaFrame,
                               uint8_t singleFrameMode) {
  if (!cudaFrame) {
    // A host set-up after a CUDA one: host blender, no CUDA context.
    cudaFrames_ = 0;
    cudaContext_ = nullptr;
  }

  frameWidth_ = width;
  frameHeight_ = height;
  singleFrameMode_ = singleFrameMode;
  LOG(INFO) << "lens offset: " << lensOffset_;

  // Covers the device query and the blender's whole set-up, so both happen in the context that
  // owns the frame's planes.
  CudaScope cuda(cudaAllowed_ ? cudaContext_ : nullptr);
  if (cudaAllowed_) {
    try {
      bool usable = false;
      // The count is zero when OpenCV was built without CUDA and can be negative when the driver
      // does not fit, so both are excluded.
      if (cv::cuda::getCudaEnabledDeviceCount() > 0) {
        usable = cv::cuda::DeviceInfo(cv::cuda::getDevice()).isCompatible();
      }
      LOG(INFO) << (usable ? "use cuda for dynamic stitch" : "no comptiable device for cuda accel");
      // A usable device is not enough: host frames keep the host path even where CUDA is
      // available.
      if (usable && cudaFrame) cudaFrames_ = 1;
    } catch (const cv::Exception& e) {
      LOG(INFO) << "no comptiable device for cuda accel: " << e.what();
    }
  }

  // RGB input decides first and gives 0 even for a CUDA frame; otherwise it is 5 with CUDA planes
  // and 4 with host planes.
  const int type = rgbInput ? 0 : (cudaFrames_ ? 5 : 4);
  blender_ = std::make_unique<kor::SeamlessBlender>(type, 0);
  if (twoStreams) blender_->setInputLayout(0);
  blender_->setStitchMode(4);
  blender_->setScaleLevel(0);
  blender_->setBlendRatio(BlendWidthRatio());
  blender_->setOutputSize(stitchWidth_, stitchHeight_);
  blender_->setInputImageSize(int(frameWidth_), int(frameHeight_));
  blender_->setSmallestBlendAngle(1.0f);
  blender_->setBeltImgAccuracyLevel(accuracyLevel_);
  blender_->setKeepAllSegments(0 != seamOption_);
  blender_->init(lensOffset_);
  blender_->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
}

// Brings the Steadix objects in line with the switch and the stabilizer. Turning it off counts as
// success; a lens description without exactly two lenses is the case that returns false.
bool StitcherImpl::InitSteadix() {
  // the map on its way is made of the Steadix tables being replaced
  DropSteadixAhead();
  if (steadixEnabled_ && stabilizer_) {
    LOG(INFO) << "steadix ON";
    CHECK(!lensOffset_.empty());
    std::vector<std::shared_ptr<steadix::FisheyeImageModel>> models;
    steadix::parseFisheyeModels(lensOffset_, models);
    const int numCamera = int(models.size());
    if (2 != numCamera) {
      LOG(ERROR) << "check failed: 2 == numCamera (" << numCamera << " lenses)";
      // An earlier renderer belongs to the old set-up and must not go on being used after the
      // failure.
      steadixRender_.reset();
      return false;
    }
    // Q0 of lens 0; T = conj(Q0 Z) Q0 recomputed from the matrix; Z conj(T).
    const steadix::Quatf z{0.0f, 0.0f, 1.0f, 0.0f};
    const steadix::Quatf q0 = QuatOfMatrix(steadix::FisheyeImageModel::GetRotationMatrix(*models[0]));
    const steadix::Quatf p = Conj(steadix::quatMul(q0, z));
    const steadix::Quatf t =
        steadix::quatMul(p, QuatOfMatrix(steadix::FisheyeImageModel::GetRotationMatrix(*models[0])));
    const steadix::Quatf main = steadix::quatMul(z, Conj(t));
    // Kept for SteadixInputsAt, which both multiplies the gyro orientation by it and passes it on
    // by itself.
    mainRotation_[0] = main.x;
    mainRotation_[1] = main.y;
    mainRotation_[2] = main.z;
    mainRotation_[3] = main.w;

    steadixRender_ = std::make_unique<steadix::SteadixRenderPro>(numCamera, steadix::kComputeCPU);
    // Set before setupCubeData, which is given the models.
    models[1]->flip = true;
    // A half turn about z.
    const steadix::Mat3f halfTurn{-1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    steadixRender_->setupCubeData(models, halfTurn, 256, 0.95f);
    steadixRender_->setStabilizer(stabilizer_->GetGyroStabilizer());
    // Both lenses' maps in one image, two floats a pixel: an output of 1000 x 500 needs 1000 rows
    // of 1000 pixels. LensHalves relies on this layout.
    steadixMap_ = cv::Mat(numCamera * stitchHeight_, stitchWidth_, CV_32FC2);
    return true;
  }
  if (steadixRender_) {
    steadixRender_.reset();
    LOG(INFO) << "steadix turn to OFF";
  }
  return true;
}

// Runs after InitStitcher in each Process, because cudaFrames_ is settled there and chooses the
// fusion's mode. The object is kept between frames while fusion stays enabled.
void StitcherImpl::UpdateImageFusion() {
  if (imageFusionEnabled_) {
    if (!imageFusion_) {
      imageFusion_ = std::make_unique<zuv::ImageFusion>(cudaFrames_ ? 1 : 0, cv::Size(stitchWidth_, stitchHeight_), 0);
    }
  } else {
    imageFusion_.reset();
  }
}

void StitcherImpl::InitGpuDewarp(Oryol::AppContext* context, int stitchMode) {
  // The left dewarp doubles as the mark that set-up is done, so repeated calls change nothing.
  if (!gpuDewarpEnabled_ || leftDewarp_) return;
  if (!dewarpCreator_) {
    // Without the dewarps PerformFusion attaches neutral maps, so stitching itself goes on.
    LOG(ERROR) << "no GPU dewarp can be made: image fusion stays off";
    return;
  }
  leftDewarp_ = dewarpCreator_(stitchWidth_, stitchHeight_, kPanoWidth, kPanoHeight, stitchWidth_, stitchHeight_);
  leftDewarp_->Init(context, stitchMode);
  rightDewarp_ = dewarpCreator_(stitchWidth_, stitchHeight_, kPanoWidth, kPanoHeight, stitchWidth_, stitchHeight_);
  rightDewarp_->Init(context, stitchMode);
}

std::shared_ptr<ImageCPUData> StitcherImpl::GetColorAdjustMap(int width, int height) {
  // One map is cached, for the last size asked for. Callers share that object rather than getting
  // copies.
  if (colorAdjustMap_ && colorAdjustMap_->Width() == width && colorAdjustMap_->Height() == height) {
    return colorAdjustMap_;
  }
  if (!blender_) {
    LOG(ERROR) << "no colour adjustment map before a frame was stitched";
    return nullptr;
  }
  colorAdjustMap_ = std::make_shared<ImageCPUData>(uint64_t(width) * height * 4, width, height, kFormatFloat, 0);
  // Created as one block with no gaps between rows, which the single memcpy below depends on.
  cv::Mat mat(height, width, CV_32FC1);
  blender_->calcFisheyeColorAdjustMap(mat, width, height);
  CHECK(mat.type() == CV_32FC1);
  std::memcpy(colorAdjustMap_->Data(), mat.ptr(), colorAdjustMap_->DataSize());
  return colorAdjustMap_;
}

// On success the frame has gained four images: UV, alpha and the two fusion maps. Each failing
// return comes before the first of them is added, so a frame is not left with part of the set.
bool StitcherImpl::Process(const std::shared_ptr<FrameTextureData>& frame, double sourceTimeMs,
                           uint8_t singleFrameMode) {
  const bool newBlender = InitStitcher(frame, singleFrameMode);
  if (!blender_) return false;

  if (cudaFrames_) CHECK(cudaContext_ != nullptr);
  // Declared ahead of the GpuMats below and so destroyed after them: their device memory is
  // released while the context is still current.
  CudaScope cuda(cudaFrames_ ? cudaContext_ : nullptr);

  const bool steadixWanted = stabilizer_ && steadixEnabled_;
  if (steadixWanted != HasSteadix()) {
    if (!newBlender) {
      LOG(INFO) << "reinit stitcher, because steadix switch to " << (steadixWanted ? "ON" : "OFF");
      InitStitcher(frame, 0);
    }
    if (!InitSteadix()) return false;
  }
  UpdateImageFusion();

  const auto start = std::chrono::steady_clock::now();
  const auto trace = [&](const char* step) {
    // Times are counted from the common start, not from the previous step.
    if (performanceTrace_) LOG(INFO) << "[stitch]    " << step << ElapsedMilliseconds(start);
  };
  if (performanceTrace_) LOG(INFO) << "[stitch] performance trace ==>";

  if (steadixRender_) {
    // The blender needs this frame's map before it is given the frame's pixels further down.
    MakeSteadixMap(SteadixInputsAt(sourceTimeMs));
    if (cudaFrames_) {
      cv::cuda::GpuMat gpu;
      gpu.upload(steadixMap_);
      blender_->setFisheye2SphereMapForSteadix(gpu);
    } else {
      blender_->setFisheye2SphereMapForSteadix(steadixMap_);
    }
    // the blender holds this frame's map: the next frame's is made into the
    // other while this one finds its seam
    StartSteadixAhead(sourceTimeMs);
    trace("until set stedix map: ");
  }

  std::vector<std::vector<cv::Mat>> bgrInputs, lumaInputs;
  std::vector<cv::cuda::GpuMat> yCudaPlanes;
  // Number of textures with a decoded frame. Zero sends the code to the frame's RGB or RGBA image,
  // and two means one image per lens.
  int frameCount = 0;
  bool inputIsBgr = false;
  for (int i = 0; i < frame->ImageTextureCount(); i++) {
    const auto decoded = DecodedFrame(*frame, i);
    if (!decoded) {
      // One texture without a decoded frame voids the whole set, rather than stitching a single
      // lens.
      frameCount = 0;
      break;
    }
    frameCount++;
    int format = -1, range = 2;
    if (!kor::GetVideoFrameFormat(decoded.get(), &format, &range)) {
      LOG(ERROR) << "frame format not support: " << FormatName(decoded->format);
      return false;
    }
    if (AV_PIX_FMT_RGBA == format || AV_PIX_FMT_RGB24 == format) {
      const bool rgba = AV_PIX_FMT_RGBA == format;
      cv::Mat packed(decoded->height, decoded->width, rgba ? CV_8UC4 : CV_8UC3);
      // Rows are packed to match the Mat's own layout: a 1920 pixel wide RGBA row takes 7680
      // bytes.
      kor::CopyVideoPlane(decoded.get(), packed.data, 0, decoded->width * (rgba ? 4 : 3));
      cv::Mat bgr;
      cv::cvtColor(packed, bgr, rgba ? cv::COLOR_RGBA2BGR : cv::COLOR_RGB2BGR);
      bgrInputs.push_back({bgr});
      inputIsBgr = true;
    } else if (!templateStitchOnly_) {
      bool hostCopy = true;
      if (cudaFrames_) {
        // Wraps the plane on the device without copying, using linesize as the row step. The frame
        // must therefore outlive its use by the blender in this call.
        yCudaPlanes.emplace_back(decoded->height, decoded->width, CV_8UC1, decoded->data[0],
                                 size_t(decoded->linesize[0]));
        // With CUDA the luma is wanted in host memory just for HostPanoramas, which runs when
        // fusion is on and the GPU dewarp is off.
        hostCopy = imageFusionEnabled_ && !gpuDewarpEnabled_;
      }
      // A 1920 wide frame with a linesize of 1984 has padded rows and takes the copy below, as
      // does a hardware frame, whose own format differs from its software format.
      if (hostCopy && decoded->format == format && decoded->data[0] && decoded->linesize[0] == decoded->width) {
        // A frame in host memory: its plane read in place, rows packed as
        // a copy's would be (the lens panoramas of image fusion need that);
        // the frame keeps it for the whole call, and nothing here writes
        // to it.
        lumaInputs.push_back({cv::Mat(decoded->height, decoded->width, CV_8UC1, decoded->data[0])});
      } else if (hostCopy) {
        cv::Mat y(decoded->height, decoded->width, CV_8UC1);
        kor::CopyVideoPlane(decoded.get(), y.data, 0, decoded->width);
        lumaInputs.push_back({y});
      }
      trace("until copy y plane: ");
    }
  }

  // Stitching from the template without fusion reads no pixels, so in that case a frame without an
  // image is accepted.
  if (0 == frameCount && (!templateStitchOnly_ || imageFusionEnabled_)) {
    const auto rgb = frame->GetImageDataByUsage(kUsageRgb);
    const auto rgba = frame->GetImageDataByUsage(kUsageRgba);
    if (!rgb && !rgba) {
      LOG(ERROR) << "no image or video data in frame";
      return false;
    }
    cv::Mat bgr;
    if (rgb) {
      // The Mat wraps the image's bytes and assumes rows without padding. The conversion writes to
      // memory of its own. RGB is preferred where both kinds are present.
      cv::cvtColor(cv::Mat(rgb->Height(), rgb->Width(), CV_8UC3, rgb->Data()), bgr, cv::COLOR_RGB2BGR);
    } else {
      cv::cvtColor(cv::Mat(rgba->Height(), rgba->Width(), CV_8UC4, rgba->Data()), bgr, cv::COLOR_RGBA2BGR);
    }
    bgrInputs.push_back({bgr});
    inputIsBgr = true;
    trace("until prepare bgr: ");
  }

  const std::vector<std::vector<cv::Mat>>& inputs = inputIsBgr ? bgrInputs : lumaInputs;
  bool twoInputs = false;
  if (!templateStitchOnly_) {
    if (0 == singleFrameMode_) {
      // -1 marks that no frame has come yet. A jump in either direction counts: from 1000 to 3500
      // ms resets the blender, from 1000 to 2900 ms does not.
      if (-1.0 != lastSourceTime_ && std::fabs(sourceTimeMs - lastSourceTime_) > 2000.0) {
        LOG(WARNING) << "frame not continious, reset stitcher, previous frame src time: " << lastSourceTime_
                     << "ms, current: " << sourceTimeMs;
        blender_->resetDynamicStitcher();
      }
      lastSourceTime_ = sourceTimeMs;
      if (cudaFrames_) {
        if (1 == yCudaPlanes.size()) {
          blender_->setFrame(cv::InputArray(yCudaPlanes[0]));
        } else if (2 == yCudaPlanes.size()) {
          blender_->setFrame(yCudaPlanes[0], yCudaPlanes[1]);
          twoInputs = true;
        } else {
          if (yCudaPlanes.empty()) {
            LOG(ERROR) << "check failed: yCudaPlanes.size() == 1 should have one cuda frame, currently: 0";
          } else {
            LOG(ERROR) << "check failed: yCudaPlanes.size() == 2 should have two cuda frames, currently: "
                       << yCudaPlanes.size();
          }
          return false;
        }
      } else if (inputs.size() >= 2) {
        blender_->setFrame(inputs[0][0], inputs[1][0]);
        twoInputs = true;
      } else if (1 == inputs.size()) {
        blender_->setFrame(inputs[0][0]);
      } else {
        LOG(ERROR) << "no image or video data in frame";
        return false;
      }
      trace("until set frame: ");
    } else {
      // Here the image is complete in itself, so exactly one is accepted.
      if (1 != inputs.size()) {
        LOG(ERROR) << "check failed: inputs.size() == 1 image inputs should has one frame, currently: "
                   << inputs.size();
        return false;
      }
      // Clears what earlier frames left in the dynamic stitcher, so the result depends on this
      // image alone.
      blender_->resetDynamicStitcher();
      blender_->setImage(inputs[0][0]);
      trace("until set image: ");
    }
  }

  cv::Mat leftMap, rightMap, alphaMap;
  if (cudaFrames_) {
    cv::cuda::GpuMat left, right;
    std::vector<cv::cuda::GpuMat> alphas;
    blender_->getLeftMap(left, 0);
    blender_->getRightMap(right, 0);
    blender_->getLeftTemplateAlpha(alphas, 0);
    const int index = blender_->getAlphaIndex();
    left.download(leftMap);
    right.download(rightMap);
    // An index outside the list leaves alphaMap empty, and the check after both branches turns
    // that into a failure.
    if (index >= 0 && size_t(index) < alphas.size()) alphas[size_t(index)].download(alphaMap);
  } else {
    std::vector<cv::Mat> alphas;
    blender_->getLeftMap(leftMap, 0);
    blender_->getRightMap(rightMap, 0);
    blender_->getLeftTemplateAlpha(alphas, 0);
    const int index = blender_->getAlphaIndex();
    // Cloned so that the alpha does not share memory with the blender's template.
    if (index >= 0 && size_t(index) < alphas.size()) alphaMap = alphas[size_t(index)].clone();
  }
  trace("until get map: ");
  if (leftMap.empty() || rightMap.empty() || alphaMap.empty()) {
    LOG(ERROR) << "the blender gave no look-up maps";
    return false;
  }
  // A view into a larger image has gaps between its rows; cloning packs them.
  if (!leftMap.isContinuous()) leftMap = leftMap.clone();
  if (!rightMap.isContinuous()) rightMap = rightMap.clone();
  if (twoInputs) {
    leftMap = ToDualFrameUVMap(leftMap, true);
    rightMap = ToDualFrameUVMap(rightMap, false);
  }

  // Four floats a pixel, to hold both lenses' maps side by side. The buffer is sized from leftMap
  // alone, so rightMap must have the same size.
  auto uv = FloatImage(leftMap, 4, kUsageUV);
  MergeUVMap(leftMap, rightMap, reinterpret_cast<float*>(uv->Data()));
  CHECK(alphaMap.type() == CV_32FC1);
  auto alpha = FloatImage(alphaMap, 1, kUsageAlpha);
  if (!alphaMap.isContinuous()) alphaMap = alphaMap.clone();
  // One copy for the whole map, valid because it is packed and, by the check above, holds one
  // float a pixel: width * height * 4 bytes on both sides.
  std::memcpy(alpha->Data(), alphaMap.ptr(), alpha->DataSize());
  if (performanceTrace_) LOG(INFO) << "[stitch] performance trace end ==<< total: " << ElapsedMilliseconds(start);

  std::shared_ptr<ImageCPUData> leftDewarped, rightDewarped;
  // Needs the merged UV map, so it cannot run earlier. If either dewarp is missing both results
  // stay null, and PerformFusion falls back to neutral maps.
  if (imageFusion_ && gpuDewarpEnabled_ && leftDewarp_ && rightDewarp_) {
    leftDewarped = leftDewarp_->Process(frame, uv, true);
    rightDewarped = rightDewarp_->Process(frame, uv, false);
  }
  PerformFusion(*frame, frameCount, inputs, inputIsBgr, leftMap, rightMap, leftDewarped, rightDewarped);
  frame->AddImageData(uv);
  frame->AddImageData(alpha);
  return true;
}

// Builds each lens's BGR panorama on the host for fusion, from the luma or BGR images Process
// gathered plus chroma fetched here. False asks the caller to use neutral maps.
bool StitcherImpl::HostPanoramas(FrameTextureData& frame, int frameCount,
                                 const std::vector<std::vector<cv::Mat>>& inputs, bool inputIsBgr,
                                 const cv::Mat& leftMap, const cv::Mat& rightMap, cv::Mat& leftPano,
                                 cv::Mat& rightPano) {
  // With two frames the right lens has its own image; otherwise both lenses are read from the
  // first.
  const size_t rightInput = 2 == frameCount ? 1 : 0;
  if (inputs.size() <= rightInput || inputs[0].empty() || inputs[rightInput].empty()) {
    LOG(ERROR) << "image fusion has no lens images: neutral fusion maps";
    return false;
  }
  // Chroma and range per lens; the right lens shares the left's unless it
  // has a frame of its own.
  std::vector<cv::Mat> chroma[2];
  bool fullRange[2] = {false, false};
  for (int i = 0; i < frameCount && i < 2; i++) {
    const auto decoded = DecodedFrame(frame, i);
    if (!decoded) break;
    int format = -1, range = 2;
    kor::GetVideoFrameFormat(decoded.get(), &format, &range);
    fullRange[i] = AVCOL_RANGE_JPEG == range;
    const int w = decoded->width, h = decoded->height;
    if (AV_PIX_FMT_YUV420P == format || AV_PIX_FMT_YUVJ420P == format) {
      // Chroma is half size in both directions: a 1920 x 1080 frame has U and V planes of 960 x
      // 540.
      cv::Mat u(h / 2, w / 2, CV_8UC1), v(h / 2, w / 2, CV_8UC1);
      kor::CopyVideoPlane(decoded.get(), u.data, 1, w / 2);
      kor::CopyVideoPlane(decoded.get(), v.data, 2, w / 2);
      chroma[i] = {u, v};
    } else if (AV_PIX_FMT_NV12 == format) {
      cv::Mat uv(h / 2, w / 2, CV_8UC2);
      // NV12 interleaves U and V, so a row of 960 pairs is again 1920 bytes, the full luma width.
      kor::CopyVideoPlane(decoded.get(), uv.data, 1, w);
      chroma[i] = {uv};
    } else if (AV_PIX_FMT_RGB24 == format || AV_PIX_FMT_RGBA == format) {
      // Packed RGB has no chroma planes; Process has already converted it to BGR.
      break;
    } else {
      LOG(ERROR) << "image fusion not support frame format: " << FormatName(format) << " currently";
      return false;
    }
  }
  if (2 != frameCount) {
    chroma[1] = chroma[0];
    fullRange[1] = fullRange[0];
  }
  // Luma alone cannot give a colour panorama. BGR input passes without chroma.
  if (!inputIsBgr && (chroma[0].empty() || chroma[1].empty())) {
    LOG(ERROR) << "image fusion has no chroma planes: neutral fusion maps";
    return false;
  }
  const cv::Size frameSize{int(frameWidth_), int(frameHeight_)};
  // Collects a lens's planes, luma first, and names their layout from the number of chroma planes:
  // one means NV12, two mean I420. The Mats share pixels with their sources.
  const auto planes = [&](size_t input, int lens, int* format) {
    std::vector<cv::Mat> set{inputs[input][0]};
    if (inputIsBgr) {
      *format = kPlanesBgr;
      return set;
    }
    *format = 1 == chroma[lens].size() ? kPlanesNv12 : kPlanesI420;
    set.insert(set.end(), chroma[lens].begin(), chroma[lens].end());
    return set;
  };
  int format = 0;
  const auto left = planes(0, 0, &format);
  // The lens flag is given only when each lens has a frame of its own; it is 0 when both share one
  // image.
  leftPano = RemapLensToPanorama(left, leftMap, format, fullRange[0], 2 == frameCount ? kLeftLensFrame : 0, frameSize);
  const auto right = planes(rightInput, 1, &format);
  rightPano =
      RemapLensToPanorama(right, rightMap, format, fullRange[1], 2 == frameCount ? kRightLensFrame : 0, frameSize);
  return true;
}

// Each way out of this method attaches a left and a right fusion map. A fusion that cannot run is
// logged and replaced by neutral maps and does not fail the stitch.
void StitcherImpl::PerformFusion(FrameTextureData& frame, int frameCount,
                                 const std::vector<std::vector<cv::Mat>>& inputs, bool inputIsBgr,
                                 const cv::Mat& leftMap, const cv::Mat& rightMap,
                                 const std::shared_ptr<ImageCPUData>& leftDewarped,
                                 const std::shared_ptr<ImageCPUData>& rightDewarped) {
  const auto neutral = [&] {
    frame.AddImageData(NeutralFusionMap(kUsageLeftFusion));
    frame.AddImageData(NeutralFusionMap(kUsageRightFusion));
  };
  if (!imageFusion_) return neutral();
  const auto start = std::chrono::steady_clock::now();
  const auto trace = [&](const char* step) {
    if (performanceTrace_) LOG(INFO) << "[fusion]    " << step << ElapsedMilliseconds(start);
  };
  if (performanceTrace_) LOG(INFO) << "[fusion] performance trace ==>";

  cv::Mat leftPano, rightPano;
  if (gpuDewarpEnabled_) {
    if (!leftDewarped || !rightDewarped) {
      LOG(ERROR) << "image fusion needs the GPU dewarps (InitGpuDewarp): neutral fusion maps";
      return neutral();
    }
    // Four bytes a pixel: 1000 x 500 needs 2,000,000. The test guards the Mats below, which wrap
    // the data and would read past the end of a shorter buffer.
    const uint64_t bytes = uint64_t(stitchWidth_) * stitchHeight_ * 4;
    if (leftDewarped->DataSize() < bytes || rightDewarped->DataSize() < bytes) {
      LOG(ERROR) << "dewarped lens image of the wrong size: neutral fusion maps";
      return neutral();
    }
    cv::cvtColor(cv::Mat(stitchHeight_, stitchWidth_, CV_8UC4, leftDewarped->Data()), leftPano, cv::COLOR_RGBA2BGR);
    cv::cvtColor(cv::Mat(stitchHeight_, stitchWidth_, CV_8UC4, rightDewarped->Data()), rightPano,
                 cv::COLOR_RGBA2BGR);
  } else {
    trace("until copy uv plane : ");
    if (!HostPanoramas(frame, frameCount, inputs, inputIsBgr, leftMap, rightMap, leftPano, rightPano)) {
      return neutral();
    }
  }
  trace("until preapre left right pano bgr image: ");

  cv::Mat leftOut, rightOut;
  if (cudaFrames_) {
    cv::cuda::GpuMat l, r, lo, ro;
    // The panoramas are in host memory on either path, so with CUDA they are uploaded for the
    // fusion and its results downloaded again.
    l.upload(leftPano);
    r.upload(rightPano);
    imageFusion_->fuse(l, r, lo, ro);
    lo.download(leftOut);
    ro.download(rightOut);
  } else {
    imageFusion_->fuse(leftPano, rightPano, leftOut, rightOut);
  }
  trace("until getRatioMap: ");
  if (debugOptionsSet_ && debugLevel_ > 10) {
    // The folder is a plain prefix: "out/" writes into that directory, while "out" would give
    // names starting with "outfusion". Each frame overwrites the last dump.
    cv::imwrite(debugDumpFolder_ + "fusion_ipnut_left.png", leftPano);
    cv::imwrite(debugDumpFolder_ + "fusion_ipnut_right.png", rightPano);
  }
  // Sized from the fusion's own output, which need not match the UV map. MergeFusionMap then fills
  // the four floats of each pixel.
  auto leftImage = FloatImage(leftOut, 4, kUsageLeftFusion);
  MergeFusionMap({leftOut}, reinterpret_cast<float*>(leftImage->Data()));
  auto rightImage = FloatImage(rightOut, 4, kUsageRightFusion);
  MergeFusionMap({rightOut}, reinterpret_cast<float*>(rightImage->Data()));
  frame.AddImageData(leftImage);
  frame.AddImageData(rightImage);
  if (performanceTrace_) LOG(INFO) << "[fusion] performance trace ==<< total: " << ElapsedMilliseconds(start);
}

}  // namespace zetrender


