/*
 * Stores the settings the seamless blenders share and supplies the fallback for each optional
 * operation, which logs one line and leaves its outputs alone. Parsing an offset fills the
 * per-lens lists, while the blend angle and scale level together determine the belt size.
 * configureTemplateBlender later passes the current values to an inner template blender, so a
 * setter called after it has no effect on that blender until it is called again. Setter order
 * matters where one setting is judged by another, as colour adjustment is by the blender type.
 */
#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderBase.h"

#include <algorithm>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderBase.h"
#include "llog/llog.h"

namespace kor {

namespace {

void logUnsupportedGetter(const char* name) {
  LOG(INFO) << "not supported function:" << "kor::SeamlessBlenderBase::" << name;
}

}  // namespace

SeamlessBlenderBase::SeamlessBlenderBase() : pool_(std::make_unique<ThreadPool>(static_cast<uint64_t>(20))) {}

// The pool goes first, while the settings above it still exist. A derived class's own members are
// already destroyed by this point, so tasks that use them must have finished earlier.
SeamlessBlenderBase::~SeamlessBlenderBase() { pool_.reset(); }

// The whole text is parsed first and the lists are then copied out of offsetParams_, so a new
// offset replaces the earlier lens data. The return value is 1 whatever the text held.
int SeamlessBlenderBase::setOffset(const std::string& offset) {
  offsetText_ = offset;
  offsetParams_.setOffset(offset);
  offsetParams_.getLensTypes(lensTypes_);
  offsetParams_.getVersion(offsetVersion_);
  offsetParams_.getRotations(rotX_, rotY_, rotZ_);
  offsetParams_.getLensCircles(circleX_, circleY_, circleR_);
  offsetParams_.getImageSizes(offsetWidths_, offsetHeights_);
  // The field-of-view list is appended to, so without the clear a second offset would leave the
  // old lenses in front of the new ones.
  lensFovs_.clear();
  for (int type : lensTypes_) lensFovs_.push_back(static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(type)));
  offsetParams_.getLensCount(lensCount_);
  return 1;
}

void SeamlessBlenderBase::configureTemplateBlender(TemplateBlenderBase& blender) const {
  blender.setBlenderType(blenderType_);
  blender.setOutputMode(outputMode_);
  // Only the blending narrows with the ratio: 16 degrees at ratio 0.5 blends over 8, while the
  // belt keeps the width for the full 16.
  blender.setBlendAngle(blendAngle_ * blendRatio_);
  blender.setBlendMethod(blendMethod_);
  blender.setOutputSize(outputWidth_, outputHeight_);
  blender.setUseColorAdjustment(useColorAdjustment_);
  blender.setUseSeamFinder(useSeamFinder_);
  blender.setInputLayout(inputLayout_);
}

// Derives the belt from the full belt and never from its previous size, so repeated calls do not
// shrink it further. Adding 0.5 before the cast rounds to nearest: a full belt of 180 x 3240 gives
// 60 x 1080 at level 0 and 90 x 1620 at level 1, and a width of 171 gives 86 at level 1.
void SeamlessBlenderBase::setScaleLevel(int level) {
  scaleLevel_ = level;
  const float w = static_cast<float>(fullBeltWidth_);
  const float h = static_cast<float>(fullBeltHeight_);
  if (level == 0) {
    beltWidth_ = static_cast<int>(w / 3.0f + 0.5f);
    beltHeight_ = static_cast<int>(h / 3.0f + 0.5f);
  } else if (level == 1) {
    beltWidth_ = static_cast<int>(w * 0.5f + 0.5f);
    beltHeight_ = static_cast<int>(h * 0.5f + 0.5f);
  } else {
    beltWidth_ = fullBeltWidth_;
    beltHeight_ = fullBeltHeight_;
  }
}

void SeamlessBlenderBase::setBlendAngle(float degrees) {
  blendAngle_ = degrees;
  // Four extra degrees at 9 pixels each, with the fraction cut off: 16 degrees gives 180 columns,
  // 10.5 gives 130.
  fullBeltWidth_ = static_cast<int>((degrees + 4.0f) * 3.0f * 3.0f);
  beltWidth_ = fullBeltWidth_;
  // The stored level has to be applied again because the belt width depends on the new full width;
  // at level 0, 130 columns become 43.
  setScaleLevel(scaleLevel_);
}

// A NaN ratio fails both comparisons and ends up as 1.
void SeamlessBlenderBase::setBlendRatio(float ratio) { blendRatio_ = ratio < 0.0f ? 0.0f : std::min(1.0f, ratio); }

void SeamlessBlenderBase::setUseColorAdjustment(bool use) {
  // Judged by the type stored at this moment, so setBlenderType must come first; changing the type
  // later does not re-evaluate the switch.
  useColorAdjustment_ = (blenderType_ == 0 || blenderType_ == 13) ? use : false;
}

void SeamlessBlenderBase::setInputImageSize(int width, int height) {
  // The default of two is kept in lensCount_ itself, and the next setOffset overwrites it.
  if (lensCount_ == 0) lensCount_ = 2;
  inputWidths_.assign(static_cast<size_t>(lensCount_), width);
  inputHeights_.assign(static_cast<size_t>(lensCount_), height);
}

void SeamlessBlenderBase::setBeltImgAccuracyLevel(int) { LOG(INFO) << "not supported function"; }

// The exchange is atomic, so it may be called while another thread reads the flag; a second call
// straight after the first returns -1.
int SeamlessBlenderBase::stop() { return stopFlag_.exchange(-1); }

void SeamlessBlenderBase::setFisheye2SphereMap(cv::InputArray) { LOG(INFO) << "not supported function"; }

void SeamlessBlenderBase::setFisheye2SphereMapForSteadix(cv::InputArray) { LOG(INFO) << "not supported function"; }

void SeamlessBlenderBase::setTemplateAlpha(cv::InputArray) { LOG(INFO) << "not supported function"; }

void SeamlessBlenderBase::setSmallestBlendAngle(float) { LOG(INFO) << "not supported function"; }

void SeamlessBlenderBase::initDynamicStitcher(int, int, std::string, bool, bool, bool, bool, int, int) {
  LOG(INFO) << "not supported function";
}

void SeamlessBlenderBase::resetDynamicStitcher() { LOG(INFO) << "not supported function"; }

// The 0 returned here and by the stubs below does not tell the caller whether a panorama was
// written; only the log line does.
int SeamlessBlenderBase::blendImageWithNotSetImage(cv::InputArray, cv::OutputArray) {
  LOG(INFO) << "not supported blendImage type";
  return 0;
}

int SeamlessBlenderBase::blendImage(cv::InputArray, cv::OutputArray) {
  LOG(INFO) << "not supported blendImage type";
  return 0;
}

int SeamlessBlenderBase::blendFrame(cv::InputArray, cv::InputArray, cv::OutputArray) {
  LOG(INFO) << "not supported blendFrame type";
  return 0;
}

int SeamlessBlenderBase::blendFrame(cv::InputArray, cv::OutputArray) {
  LOG(INFO) << "not supported blendFrame type";
  return 0;
}

int SeamlessBlenderBase::setImage(cv::InputArray) {
  LOG(INFO) << "not supported";
  return 0;
}

int SeamlessBlenderBase::setFrame(std::vector<cv::_InputArray>) {
  LOG(INFO) << "not supported";
  return 0;
}

int SeamlessBlenderBase::setFrame(cv::InputArray, cv::InputArray) {
  LOG(INFO) << "not supported";
  return 0;
}

// The header's cv::Mat overload forwards to this virtual form, so overriding this one serves both.
int SeamlessBlenderBase::setFrame(cv::InputArray) {
  LOG(INFO) << "not supported";
  return 0;
}

void SeamlessBlenderBase::getLeftAlpha(cv::OutputArray) { logUnsupportedGetter("getLeftAlpha"); }
void SeamlessBlenderBase::getRightAlpha(cv::OutputArray) { logUnsupportedGetter("getRightAlpha"); }
void SeamlessBlenderBase::getLeftMap(cv::OutputArray, int) { logUnsupportedGetter("getLeftMap"); }
void SeamlessBlenderBase::getLeftMap(cv::OutputArray) { logUnsupportedGetter("getLeftMap"); }
void SeamlessBlenderBase::getRightMap(cv::OutputArray, int) { logUnsupportedGetter("getRightMap"); }
void SeamlessBlenderBase::getRightMap(cv::OutputArray) { logUnsupportedGetter("getRightMap"); }
void SeamlessBlenderBase::getLeftTemplateAlpha(cv::OutputArray, int) { logUnsupportedGetter("getLeftTemplateAlpha"); }
void SeamlessBlenderBase::getRightTemplateAlpha(cv::OutputArray, int) {
  logUnsupportedGetter("getRightTemplateAlpha");
}

// Returns -1 rather than the 0 of the blend and frame stubs, since 0 could be read as a real
// index.
int SeamlessBlenderBase::getAlphaIndex() {
  logUnsupportedGetter("getAlphaIndex");
  return -1;
}

void SeamlessBlenderBase::calcFisheyeColorAdjustMap(cv::OutputArray, int, int) {
  logUnsupportedGetter("calcFisheyeColorAdjustMap");
}

}  // namespace kor
