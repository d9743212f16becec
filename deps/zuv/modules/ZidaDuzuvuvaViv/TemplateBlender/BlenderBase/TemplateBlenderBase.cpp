/*
 * Holds the state and fallback behaviour shared by the blenders: lens parameters unpacked from an
 * offset string, the colour adjustment switch and the stop flag that blend loops poll. Operations
 * a blender type does not support only log a message and leave their outputs alone.
 */
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderBase.h"

#include "Source/lens/LensTables.h"
#include "llog/llog.h"

namespace kor {

// The string must be parsed first, since every getter reads from offsetParams_. The field-of-view
// list is cleared so that a repeated call does not append to it. The result is that of
// getLensCount.
int TemplateBlenderBase::setOffset(const std::string& offset) {
  offsetParams_.setOffset(offset);
  offsetParams_.getLensTypes(lensTypes_);
  offsetParams_.getVersion(offsetVersion_);
  offsetParams_.getRotations(rotX_, rotY_, rotZ_);
  offsetParams_.getLensCircles(circleX_, circleY_, circleR_);
  offsetParams_.getImageSizes(imageWidths_, imageHeights_);
  lensFovs_.clear();
  for (int type : lensTypes_) lensFovs_.push_back(static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(type)));
  return offsetParams_.getLensCount(circleNum_);
}

// Types outside 0..3 and 13..16 force the switch off whatever is asked, so blenderType_ must be
// set beforehand.
void TemplateBlenderBase::setUseColorAdjustment(bool on) {
  const int t = blenderType_;
  useColorAdjustment_ = ((t >= 0 && t <= 3) || (t >= 13 && t <= 16)) ? on : false;
}

void TemplateBlenderBase::setAlpha(cv::InputArrayOfArrays) { LOG(INFO) << "not supported blend type"; }

void TemplateBlenderBase::setFisheye2SphereMap(cv::InputArray) { LOG(INFO) << "not supported function"; }

// Returns the previous flag value, so a second call with no reset between returns -1.
int TemplateBlenderBase::stop() { return stopFlag_.exchange(-1, std::memory_order_seq_cst); }

int TemplateBlenderBase::blendImage(cv::InputArray, cv::InputArray, cv::OutputArray) {
  LOG(INFO) << "not supported this blend type";
  return 0;
}

int TemplateBlenderBase::blendImage(cv::InputArray, cv::OutputArray) {
  LOG(INFO) << "not supported this blend type";
  return 0;
}

void TemplateBlenderBase::getLeftAlpha(cv::OutputArray) {
  LOG(INFO) << "not supported function:" << "kor::TemplateBlenderBase::getLeftAlpha";
}

void TemplateBlenderBase::getRightAlpha(cv::OutputArray) {
  LOG(INFO) << "not supported function:" << "kor::TemplateBlenderBase::getRightAlpha";
}

void TemplateBlenderBase::getLeftMap(cv::OutputArray) {
  LOG(INFO) << "not supported function:" << "kor::TemplateBlenderBase::getLeftMap";
}

void TemplateBlenderBase::getRightMap(cv::OutputArray) {
  LOG(INFO) << "not supported function:" << "kor::TemplateBlenderBase::getRightMap";
}

}  // namespace kor
