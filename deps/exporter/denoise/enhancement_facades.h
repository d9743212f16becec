#pragma once

// The image processors behind the enhancement stages, as small interfaces
// so that a stage can be given other ones (tests script their answers).
// Their contracts are those of zuv::singleImageHdr, zuv::sequenceDenoise
// and zuv::superNightVideo: status 0 with output, -20 "try again" while
// frames are held back, -21 once an empty input image has drained them.

#include <functional>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "llog/status.h"

namespace kor {

class HdrFacade {
 public:
  virtual ~HdrFacade() = default;
  virtual zuv::Status open(int computeType) = 0;
  virtual void setStrength(float strength) = 0;
  virtual void setEffectLevel(int level) = 0;
  virtual zuv::Status setPixelFormat(int format) = 0;
  virtual zuv::Status hdrVideoFrame(const cv::Mat& input, cv::Mat& output) = 0;
};

class DenoiseFacade {
 public:
  virtual ~DenoiseFacade() = default;
  virtual zuv::Status open(int computeType) = 0;
  virtual void setNoiseLevel(float level) = 0;
  virtual zuv::Status setPixelFormat(int format) = 0;
  virtual zuv::Status denoiseVideoFrame(const cv::Mat& input, std::vector<cv::Mat>& output) = 0;
};

class NightFacade {
 public:
  virtual ~NightFacade() = default;
  virtual zuv::Status open(int computeType) = 0;
  virtual zuv::Status setPixelFormat(int format) = 0;
  virtual zuv::Status setNoiseLevel(float level) = 0;
  virtual zuv::Status run(cv::Mat& input, std::vector<cv::Mat>& output) = 0;
};

// Makers of the processors a stage uses; each call makes a new one.
struct EnhancementFacades {
  std::function<std::shared_ptr<HdrFacade>()> hdr;
  std::function<std::shared_ptr<DenoiseFacade>()> denoise;
  std::function<std::shared_ptr<NightFacade>()> night;
};

// The zuv processors. Without the single-image HDR library in the build the
// HDR maker gives a processor whose open answers -3.
EnhancementFacades DefaultEnhancementFacades();

}  // namespace kor
