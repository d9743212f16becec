/*
 * Wraps each zuv processor in an adapter that forwards its calls unchanged, so the stages depend
 * on the facade interfaces and not on the library's classes. KOR_HAVE_SINGLE_IMAGE_HDR picks
 * between a forwarding HDR adapter and one that refuses to open. Both carry the same name, so the
 * makers need no condition of their own.
 */
#include "denoise/enhancement_facades.h"

#include "Denoise/sequenceDenoise/sequenceDenoise.h"
#include "super_night/superNightVideo.h"

#if defined(KOR_HAVE_SINGLE_IMAGE_HDR)
#include "HDR/hdr_single_image/singleImageHdr.h"
#endif

namespace kor {

namespace {

class ZuvDenoise : public DenoiseFacade {
 public:
  zuv::Status open(int computeType) override { return impl_.open(computeType); }
  void setNoiseLevel(float level) override { impl_.setNoiseLevel(level); }
  zuv::Status setPixelFormat(int format) override { return impl_.setPixelFormat(format); }
  zuv::Status denoiseVideoFrame(const cv::Mat& input, std::vector<cv::Mat>& output) override {
    return impl_.denoiseVideoFrame(input, output);
  }

 private:
  // Held by value, so the processor lives exactly as long as its adapter.
  zuv::sequenceDenoise impl_;
};

class ZuvNight : public NightFacade {
 public:
  zuv::Status open(int computeType) override { return impl_.open(computeType); }
  zuv::Status setPixelFormat(int format) override { return impl_.setPixelFormat(format); }
  zuv::Status setNoiseLevel(float level) override { return impl_.setNoiseLevel(level); }
  // Unlike in the other two facades the input is not const, so a caller cannot pass a temporary
  // and must expect its image to change.
  zuv::Status run(cv::Mat& input, std::vector<cv::Mat>& output) override { return impl_.run(input, output); }

 private:
  zuv::superNightVideo impl_;
};

#if defined(KOR_HAVE_SINGLE_IMAGE_HDR)
class ZuvHdr : public HdrFacade {
 public:
  zuv::Status open(int computeType) override { return impl_.open(computeType); }
  void setStrength(float strength) override { impl_.setStrength(strength); }
  void setEffectLevel(int level) override { impl_.setEffectLevel(level); }
  zuv::Status setPixelFormat(int format) override { return impl_.setPixelFormat(format); }
  zuv::Status hdrVideoFrame(const cv::Mat& input, cv::Mat& output) override {
    return impl_.hdrVideoFrame(input, output);
  }

 private:
  zuv::singleImageHdr impl_;
};
#else
// This build has no single-image HDR library.
class ZuvHdr : public HdrFacade {
 public:
  // A stage with HDR on returns this status from Init as an error, so the missing step is reported
  // and not silently skipped.
  zuv::Status open(int) override { return zuv::Status(zuv::kUnsupport, "single-image HDR is not built"); }
  void setStrength(float) override {}
  void setEffectLevel(int) override {}
  zuv::Status setPixelFormat(int) override { return zuv::Status(zuv::kUninited); }
  zuv::Status hdrVideoFrame(const cv::Mat&, cv::Mat&) override { return zuv::Status(zuv::kUninited, "please open first"); }
};
#endif

}  // namespace

EnhancementFacades DefaultEnhancementFacades() {
  EnhancementFacades facades;
  // No processor is made here: one comes into being only when a stage calls its maker, so a stage
  // that only denoises constructs no HDR or night processor.
  facades.hdr = [] { return std::make_shared<ZuvHdr>(); };
  facades.denoise = [] { return std::make_shared<ZuvDenoise>(); };
  facades.night = [] { return std::make_shared<ZuvNight>(); };
  return facades;
}

}  // namespace kor
