#pragma once

// Night-mode enhancement of a clip's rendered frames, on the calling
// thread. Same protocol as every enhancement stage (image_enhancement.h).

#include <memory>

#include "denoise/image_enhancement.h"

namespace kor {

class SuperNightComponent : public FacadeEnhancement {
 public:
  explicit SuperNightComponent(float noiseLevel, EnhancementFacades facades = DefaultEnhancementFacades());
  ~SuperNightComponent() override;

  std::shared_ptr<Error> Init() override;
  std::shared_ptr<Error> SendUnit(const std::shared_ptr<MediaUnit>& unit) override;
  std::shared_ptr<Error> SendEOF() override;

 private:
  std::shared_ptr<Error> ProcessSuperNightMat(cv::Mat& image, std::vector<cv::Mat>& output);
  std::shared_ptr<Error> ReceiveAll(const std::vector<cv::Mat>& images);

  const float noiseLevel_;
  bool endReached_ = false;
  std::shared_ptr<NightFacade> night_;
};

}  // namespace kor
