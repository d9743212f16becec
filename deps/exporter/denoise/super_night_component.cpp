/*
 * Passes each unit's image through the night processor on the calling thread and gives the images
 * that come out to the oldest waiting units. SendUnit feeds a mapped image and SendEOF feeds empty
 * ones until endReached_ is set; both use ProcessSuperNightMat and then ReceiveAll. The processor
 * may hold images back, so SendUnit can complete no unit or several. Init must succeed before
 * either call.
 */
#include "denoise/super_night_component.h"

#include "llog/llog.h"

namespace kor {

SuperNightComponent::SuperNightComponent(float noiseLevel, EnhancementFacades facades)
    : FacadeEnhancement("superNight", "export superNight", std::move(facades)), noiseLevel_(noiseLevel) {}

SuperNightComponent::~SuperNightComponent() { night_.reset(); }

std::shared_ptr<Error> SuperNightComponent::Init() {
  night_ = facades_.night ? facades_.night() : nullptr;
  zuv::Status status = night_ ? night_->open(zuv::kComputeAuto) : zuv::Status(zuv::kUnsupport, "no night processor");
  if (!status.ok()) {
    LOG(ERROR) << "open superNightVideo fail!";
    return ZuvError(status);
  }
  // The format has to match the images FrameToCVMat delivers, so the mapper must be set before
  // Init.
  status = night_->setPixelFormat(
      ZuvPixelFormatOfImageKind(frameMapper_ ? frameMapper_->GetImageFormat() : kFrameMapperBgr));
  if (!status.ok()) {
    LOG(ERROR) << "superNightVideo pixel format fail!" << status;
    return ZuvError(status);
  }
  status = night_->setNoiseLevel(noiseLevel_);
  if (!status.ok()) {
    LOG(ERROR) << "superNightVideo noise level fail!" << status;
    return ZuvError(status);
  }
  LOG(INFO) << "open superNightVideo success!";
  return nullptr;
}

std::shared_ptr<Error> SuperNightComponent::SendUnit(const std::shared_ptr<MediaUnit>& unit) {
  std::shared_ptr<cv::Mat> image;
  if (auto error = pending_.Take(frameMapper_.get(), unit, &image)) return error;
  // The processor converts its input in place: the mapper's image stays ours.
  cv::Mat input = *image;
  std::vector<cv::Mat> produced;
  if (auto error = ProcessSuperNightMat(input, produced)) return error;
  return ReceiveAll(produced);
}

std::shared_ptr<Error> SuperNightComponent::ProcessSuperNightMat(cv::Mat& image, std::vector<cv::Mat>& output) {
  // This error also ends the loop in SendEOF, which without a processor would never see
  // endReached_ set.
  if (!night_) return MakeError(zuv::kUninited, "zuv.aError", "zuv:please open first");
  const zuv::Status status = night_->run(image, output);
  if (status.code == zuv::kOk || status.code == zuv::kEagain) return nullptr;
  if (status.code == zuv::kEof) {
    LOG(INFO) << "superNight EOF!";
    endReached_ = true;
    return nullptr;
  }
  LOG(INFO) << "superNight send unit  error!";
  return ZuvError(status);
}

std::shared_ptr<Error> SuperNightComponent::ReceiveAll(const std::vector<cv::Mat>& images) {
  // The first error, from the mapping or from the callback, ends the pass and goes back to the
  // caller.
  for (const cv::Mat& image : images) {
    if (auto error = pending_.Complete(frameMapper_.get(), image, unitCallback_)) return error;
  }
  return nullptr;
}

std::shared_ptr<Error> SuperNightComponent::SendEOF() {
  while (!endReached_) {
    // A new empty image for each pass, because run takes it by non-const reference and may write
    // to it.
    cv::Mat empty;
    std::vector<cv::Mat> produced;
    if (auto error = ProcessSuperNightMat(empty, produced)) return error;
    // Images that arrive together with kEof are still delivered, since endReached_ is tested only
    // at the top of the loop.
    if (auto error = ReceiveAll(produced)) return error;
  }
  LOG(INFO) << "superNight end and send index:" << pending_.sendIndex() << "   read index:" << pending_.readIndex();
  return nullptr;
}

}  // namespace kor
