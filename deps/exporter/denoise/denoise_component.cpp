/*
 * Takes each unit's image through an optional HDR step on the calling thread, then through an
 * optional denoise step on a one-task queue, and gives each resulting image to the oldest waiting
 * unit. SendUnit puts the unit in pending_, and the image goes on through ProcessHDRMat and
 * RunDenoise to ReceiveMat. Either processor may hold images back, so one call can complete no
 * unit or several. Init comes first and SendEOF last, as it drains HDR before the denoiser and
 * then waits for the queue. Failures on the queue land in storedError_, which SendEOF returns.
 */
#include "denoise/denoise_component.h"

#include "jobweaver/DispatchQueue.h"
#include "llog/llog.h"

namespace kor {

// A step that is off counts as finished from the start: with hdr false, hdrDone_ is already true.
DenoiseComponent::DenoiseComponent(bool hdr, bool denoise, float hdrBlendWeight, int32_t effectLevel,
                                   float denoiseStrength, EnhancementFacades facades)
    : FacadeEnhancement("Denoise", "export denoise", std::move(facades)),
      hdrOn_(hdr),
      denoiseOn_(denoise),
      hdrBlendWeight_(hdrBlendWeight),
      effectLevel_(effectLevel),
      denoiseStrength_(denoiseStrength),
      hdrDone_(!hdr),
      denoiseDone_(!denoise) {}

DenoiseComponent::~DenoiseComponent() {
  // Tasks point at this object without owning it: the thread goes first.
  denoiseQueue_.reset();
}

std::shared_ptr<Error> DenoiseComponent::Init() {
  const int format = ZuvPixelFormatOfImageKind(frameMapper_ ? frameMapper_->GetImageFormat() : kFrameMapperBgr);
  if (hdrOn_) {
    hdr_ = facades_.hdr ? facades_.hdr() : nullptr;
    zuv::Status status = hdr_ ? hdr_->open(zuv::kComputeAuto) : zuv::Status(zuv::kUnsupport, "no HDR processor");
    if (!status.ok()) {
      LOG(ERROR) << "open singleImageHdr fail!";
      return ZuvError(status);
    }
    hdr_->setStrength(hdrBlendWeight_);
    if (effectLevel_ == zuv::kHdrNormal || effectLevel_ == zuv::kHdrSoft) hdr_->setEffectLevel(effectLevel_);
    status = hdr_->setPixelFormat(format);
    if (!status.ok()) {
      LOG(ERROR) << "singleImageHdrset pixel format fail!" << status;
      return ZuvError(status);
    }
    LOG(INFO) << "open singleImageHdr success!";
  }
  if (denoiseOn_) {
    denoiser_ = facades_.denoise ? facades_.denoise() : nullptr;
    zuv::Status status =
        denoiser_ ? denoiser_->open(zuv::kComputeAuto) : zuv::Status(zuv::kUnsupport, "no denoise processor");
    if (!status.ok()) {
      LOG(ERROR) << "open sequenceDenoise fail!" << status;
      // With denoiser_ null again and no queue made yet, nothing later can reach a processor that
      // did not open.
      denoiser_.reset();
      return ZuvError(status);
    }
    denoiser_->setNoiseLevel(denoiseStrength_);
    denoiseQueue_ = std::make_unique<knife::DispatchQueue>(1);
    status = denoiser_->setPixelFormat(format);
    if (!status.ok()) {
      LOG(ERROR) << "sequenceDenoise set pixel format fail!" << status;
      return ZuvError(status);
    }
    LOG(INFO) << "open sequenceDenoise success!";
  }
  return nullptr;
}

std::shared_ptr<Error> DenoiseComponent::SendUnit(const std::shared_ptr<MediaUnit>& unit) {
  std::shared_ptr<cv::Mat> image;
  if (auto error = pending_.Take(frameMapper_.get(), unit, &image)) return error;
  cv::Mat enhanced;
  if (auto error = ProcessHDRMat(*image, enhanced)) return error;
  // The unit stays in pending_ and is completed by an image from a later call.
  if (enhanced.empty()) return nullptr;
  return RunDenoise(enhanced);
}

std::shared_ptr<Error> DenoiseComponent::ProcessHDRMat(const cv::Mat& input, cv::Mat& output) {
  if (!hdr_) {
    output = input;
    return nullptr;
  }
  // The processor writes to a local image, so the caller sees its pixels only when the status is
  // kOk.
  cv::Mat result;
  const zuv::Status status = hdr_->hdrVideoFrame(input, result);
  if (status.code == zuv::kOk) {
    output = result;
    return nullptr;
  }
  output = cv::Mat();
  if (status.code == zuv::kEagain) {
    LOG(ERROR) << "singleImageHdr eagain!" << status;
    return nullptr;
  }
  if (status.code == zuv::kEof) {
    LOG(INFO) << "singleImageHdr EOF!";
    hdrDone_ = true;
    return nullptr;
  }
  LOG(ERROR) << "singleImageHdr error!" << status;
  return ZuvError(status);
}

std::shared_ptr<Error> DenoiseComponent::RunDenoise(const cv::Mat& image) {
  // Without a queue the image completes its unit on the calling thread. Otherwise the task
  // captures the cv::Mat by value, which shares the reference-counted pixels and keeps them alive
  // after the caller's local is gone.
  if (!denoiseQueue_) return DenoiseAndReceive(image);
  // Waits while the previous image is still being denoised.
  denoiseQueue_->Dispatch([this, image] { RunStored([this, &image] { return DenoiseAndReceive(image); }); });
  return nullptr;
}

std::shared_ptr<Error> DenoiseComponent::ProcessDenoiseMat(const cv::Mat& image, std::vector<cv::Mat>& output) {
  output.clear();
  if (!denoiser_) {
    output.push_back(image);
    return nullptr;
  }
  const zuv::Status status = denoiser_->denoiseVideoFrame(image, output);
  // kEagain is no failure: output may be empty, and the units it would have completed keep
  // waiting.
  if (status.code == zuv::kOk || status.code == zuv::kEagain) return nullptr;
  if (status.code == zuv::kEof) {
    LOG(INFO) << "Denoise EOF!";
    denoiseDone_ = true;
    return nullptr;
  }
  LOG(INFO) << "Denoise send unit  error!";
  return ZuvError(status);
}

// If the denoiser returns nothing for two images and three for the next, that third call completes
// the three oldest units in order.
std::shared_ptr<Error> DenoiseComponent::DenoiseAndReceive(const cv::Mat& image) {
  std::vector<cv::Mat> produced;
  if (auto error = ProcessDenoiseMat(image, produced)) return error;
  for (const cv::Mat& out : produced) {
    if (auto error = ReceiveMat(out)) return error;
  }
  return nullptr;
}

std::shared_ptr<Error> DenoiseComponent::ReceiveMat(const cv::Mat& image) {
  return pending_.Complete(frameMapper_.get(), image, unitCallback_);
}

void DenoiseComponent::RunStored(const std::function<std::shared_ptr<Error>()>& step) {
  // After a first failure the remaining tasks, the drain included, do nothing, so the callback is
  // not called again from the queue.
  if (StoredError()) return;
  auto error = step();
  if (!error) return;
  // The step itself ran without the lock, so StoredError on the calling thread is not held up by a
  // running denoise.
  std::lock_guard<std::mutex> lock(errorMutex_);
  if (!storedError_) storedError_ = error;
}

std::shared_ptr<Error> DenoiseComponent::StoredError() {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return storedError_;
}

std::shared_ptr<Error> DenoiseComponent::SendEOF() {
  if (hdr_) {
    // An empty input asks for what the processor still holds. With two images held back, two
    // passes send them to RunDenoise and the third gets kEof, which sets hdrDone_.
    while (!hdrDone_) {
      cv::Mat enhanced;
      if (auto error = ProcessHDRMat(cv::Mat(), enhanced)) return error;
      if (!enhanced.empty()) {
        if (auto error = RunDenoise(enhanced)) return error;
      }
    }
  }
  if (denoiser_) {
    // Queued behind the last image when there is a denoise thread, so denoiseDone_ is not used by
    // two threads at once.
    auto drain = [this]() -> std::shared_ptr<Error> {
      while (!denoiseDone_) {
        if (auto error = DenoiseAndReceive(cv::Mat())) return error;
      }
      return nullptr;
    };
    if (denoiseQueue_) {
      denoiseQueue_->Dispatch([this, drain] { RunStored(drain); });
    } else if (auto error = drain()) {
      return error;
    }
  }
  // Without this wait SendEOF could return while units were still being completed, and an error
  // from the drain would be missed below.
  if (denoiseQueue_) denoiseQueue_->WaitUntilEmpty();
  if (auto error = StoredError()) return error;
  LOG(INFO) << "denoise end and send index:" << pending_.sendIndex() << "   read index:" << pending_.readIndex();
  return nullptr;
}

}  // namespace kor
