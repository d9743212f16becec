/*
 * Turns a type code into one implementation at construction and then passes each call on to it
 * with its arguments unchanged. Instance calls go through target, which gives the implementation
 * or logs the call's name and gives null; after a null, void calls do nothing, int calls answer -1
 * and the bool call answers false. Beyond the type and output mode no setting is kept here, so the
 * order that setters, init and blends need is set by the implementation. The device probes are
 * static and need no blender.
 */
#include "ZidaDuzuvuvaViv/SeamlessBlender/SeamlessBlender.h"

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderVariants.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/private/GpuSeamlessBlenders.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/TemplateBlender.h"
#include "hpc/opencl/oclUtils.h"
#include "llog/llog.h"

namespace kor {

namespace {

// The CPU codes are made here and the rest are left to makeGpuSeamlessBlender: code 5 falls to the
// default and comes back as the CUDA blender, code 3 comes back null.
std::shared_ptr<SeamlessBlenderBase> makeImplementation(int type) {
  switch (type) {
    case 0:
      return std::make_shared<SeamlessBlenderBGR>();
    case 4:
      return std::make_shared<SeamlessBlenderNV12>();
    case 9:
      return std::make_shared<SeamlessBlenderYUV420P>();
    case 13:
      return std::make_shared<SeamlessBlenderRaw>();
    case 17:
      // The front's test searches the log for this exact text, so a change of wording must be made
      // in both places.
      LOG(INFO) << "seamless blender type opecl2 svm";
      return makeGpuSeamlessBlender(type);
    default:
      return makeGpuSeamlessBlender(type);
  }
}

}  // namespace

// An unsupported code does not throw. The object stays usable, keeps its type and mode, and
// refuses its calls through target.
SeamlessBlender::SeamlessBlender(int type, int outputMode) : type_(type), outputMode_(outputMode) {
  impl_ = makeImplementation(type);
  if (!impl_) {
    LOG(ERROR) << "not support blender type";
    return;
  }
  // The type goes in before the caller can reach any setter, because some depend on it:
  // setUseColorAdjustment, for one, takes effect for types 0 and 13 but not for 4 and 9.
  impl_->setBlenderType(type);
  impl_->setOutputMode(outputMode);
}

SeamlessBlender::~SeamlessBlender() = default;

// Ownership stays with impl_; callers use the pointer within the one call. The name serves the log
// line only.
SeamlessBlenderBase* SeamlessBlender::target(const char* name) const {
  if (!impl_) LOG(ERROR) << "kor::SeamlessBlender::" << name << " no blender for type " << type_;
  return impl_.get();
}

// The same device probes as the template blender's.
bool SeamlessBlender::isCudaAvailable() { return TemplateBlender::isCudaAvailable(); }

bool SeamlessBlender::isOpenclAvailable() { return TemplateBlender::isOpenclAvailable(); }

// Asks the OpenCL helpers directly, unlike the two probes above.
bool SeamlessBlender::isOpencl2Available() { return zuv::isOpencl2Avaliable(); }

// The pattern of the void calls below: p exists inside the if alone, and a null skips the call
// after target has logged it.
void SeamlessBlender::setScaleLevel(int level) {
  if (auto* p = target("setScaleLevel")) p->setScaleLevel(level);
}
void SeamlessBlender::setBlendAngle(float degrees) {
  if (auto* p = target("setBlendAngle")) p->setBlendAngle(degrees);
}
void SeamlessBlender::setInputLayout(int layout) {
  if (auto* p = target("setInputLayout")) p->setInputLayout(layout);
}
void SeamlessBlender::setKeepAllSegments(bool keep) {
  if (auto* p = target("setKeepAllSegments")) p->setKeepAllSegments(keep);
}
void SeamlessBlender::setGlContext(uint64_t context, uint64_t display) {
  if (auto* p = target("setGlContext")) p->setGlContext(context, display);
}
// The raw blender reads this and the white level when its first blendImage makes the demosaic, so
// both must be set before that.
void SeamlessBlender::setRawType(int rawType) {
  if (auto* p = target("setRawType")) p->setRawType(rawType);
}
void SeamlessBlender::setWhiteLevel(int whiteLevel) {
  if (auto* p = target("setWhiteLevel")) p->setWhiteLevel(whiteLevel);
}
// The range is not checked here. The CPU blenders clamp to 0..1 themselves: 1.7 is stored as 1.
void SeamlessBlender::setBlendRatio(float ratio) {
  if (auto* p = target("setBlendRatio")) p->setBlendRatio(ratio);
}
void SeamlessBlender::setUseSeamFinder(bool use) {
  if (auto* p = target("setUseSeamFinder")) p->setUseSeamFinder(use);
}
void SeamlessBlender::setUseColorAdjustment(bool use) {
  if (auto* p = target("setUseColorAdjustment")) p->setUseColorAdjustment(use);
}
void SeamlessBlender::setColorAdjustMode(int mode) {
  if (auto* p = target("setColorAdjustMode")) p->setColorAdjustMode(mode);
}
void SeamlessBlender::setBlendMethod(int method) {
  if (auto* p = target("setBlendMethod")) p->setBlendMethod(method);
}
void SeamlessBlender::setStitchMode(int mode) {
  if (auto* p = target("setStitchMode")) p->setStitchMode(mode);
}
// Has to come before init, which answers -1 while the output size is 0 x 0.
void SeamlessBlender::setOutputSize(int width, int height) {
  if (auto* p = target("setOutputSize")) p->setOutputSize(width, height);
}
void SeamlessBlender::setBeltImgAccuracyLevel(int level) {
  if (auto* p = target("setBeltImgAccuracyLevel")) p->setBeltImgAccuracyLevel(level);
}
// The base answers with the old stop flag, 0 at first and -1 from then on, so -1 can mean either
// no implementation or a blender that was already stopped.
int SeamlessBlender::stop() {
  auto* p = target("stop");
  return p ? p->stop() : -1;
}
void SeamlessBlender::setFisheye2SphereMap(cv::InputArray map) {
  if (auto* p = target("setFisheye2SphereMap")) p->setFisheye2SphereMap(map);
}
void SeamlessBlender::setFisheye2SphereMapForSteadix(cv::InputArray map) {
  if (auto* p = target("setFisheye2SphereMapForSteadix")) p->setFisheye2SphereMapForSteadix(map);
}
// Moving the Mat passes on its header, not a copy of the pixels. The caller still shares them and
// must not change them while the maps are being made.
bool SeamlessBlender::prepareFisheye2SphereMapForSteadix(cv::Mat map) {
  auto* p = target("prepareFisheye2SphereMapForSteadix");
  return p && p->prepareFisheye2SphereMapForSteadix(std::move(map));
}
void SeamlessBlender::setTemplateAlpha(cv::InputArray alpha) {
  if (auto* p = target("setTemplateAlpha")) p->setTemplateAlpha(alpha);
}
void SeamlessBlender::setSmallestBlendAngle(float degrees) {
  if (auto* p = target("setSmallestBlendAngle")) p->setSmallestBlendAngle(degrees);
}
// Belongs after init: until the template blender exists, the CPU blenders log the call and drop
// the logo.
void SeamlessBlender::setLogoImage(cv::InputArray logo) {
  if (auto* p = target("setLogoImage")) p->setLogoImage(logo);
}
void SeamlessBlender::setRotationMatrix(cv::InputArray rotation) {
  if (auto* p = target("setRotationMatrix")) p->setRotationMatrix(rotation);
}
int SeamlessBlender::init(const std::string& offset) {
  auto* p = target("init");
  return p ? p->init(offset) : -1;
}
// The arguments are passed by position, and int and bool convert to each other silently, so a
// swapped pair would still compile.
void SeamlessBlender::initDynamicStitcher(int a, int b, std::string name, bool excludeEdges, bool d, bool e, bool f,
                                          int segments, int h) {
  if (auto* p = target("initDynamicStitcher"))
    p->initDynamicStitcher(a, b, std::move(name), excludeEdges, d, e, f, segments, h);
}
void SeamlessBlender::resetDynamicStitcher() {
  if (auto* p = target("resetDynamicStitcher")) p->resetDynamicStitcher();
}
void SeamlessBlender::setInputImageSize(int width, int height) {
  if (auto* p = target("setInputImageSize")) p->setInputImageSize(width, height);
}
// The benchmark times the template blend alone through this call, with no setFrame before each
// blend.
int SeamlessBlender::blendImageWithNotSetImage(cv::InputArray image, cv::OutputArray pano) {
  auto* p = target("blendImageWithNotSetImage");
  return p ? p->blendImageWithNotSetImage(image, pano) : -1;
}
int SeamlessBlender::blendImage(cv::InputArray image, cv::OutputArray pano) {
  auto* p = target("blendImage");
  return p ? p->blendImage(image, pano) : -1;
}
int SeamlessBlender::blendFrame(cv::InputArray left, cv::InputArray right, cv::OutputArray pano) {
  auto* p = target("blendFrame");
  return p ? p->blendFrame(left, right, pano) : -1;
}
int SeamlessBlender::blendFrame(cv::InputArray frame, cv::OutputArray pano) {
  auto* p = target("blendFrame");
  return p ? p->blendFrame(frame, pano) : -1;
}
int SeamlessBlender::setImage(cv::InputArray image) {
  auto* p = target("setImage");
  return p ? p->setImage(image) : -1;
}
// A cv::_InputArray only points at the caller's array, so the arrays behind the list must live
// until this returns. There is no result: a refusal shows in the log alone.
void SeamlessBlender::setFrame(std::vector<cv::_InputArray> lenses) {
  if (auto* p = target("setFrame")) p->setFrame(std::move(lenses));
}
int SeamlessBlender::setFrame(cv::InputArray left, cv::InputArray right) {
  auto* p = target("setFrame");
  return p ? p->setFrame(left, right) : -1;
}
int SeamlessBlender::setFrame(cv::InputArray frame) {
  auto* p = target("setFrame");
  return p ? p->setFrame(frame) : -1;
}
// Without an implementation this and the other getters leave the output as it was, so the caller
// should not take old contents for a result.
void SeamlessBlender::getLeftAlpha(cv::OutputArray out) {
  if (auto* p = target("getLeftAlpha")) p->getLeftAlpha(out);
}
void SeamlessBlender::getRightAlpha(cv::OutputArray out) {
  if (auto* p = target("getRightAlpha")) p->getRightAlpha(out);
}
void SeamlessBlender::getLeftMap(cv::OutputArray out, int form) {
  if (auto* p = target("getLeftMap")) p->getLeftMap(out, form);
}
void SeamlessBlender::getLeftMap(cv::OutputArray out) {
  if (auto* p = target("getLeftMap")) p->getLeftMap(out);
}
void SeamlessBlender::getRightMap(cv::OutputArray out, int form) {
  if (auto* p = target("getRightMap")) p->getRightMap(out, form);
}
void SeamlessBlender::getRightMap(cv::OutputArray out) {
  if (auto* p = target("getRightMap")) p->getRightMap(out);
}
void SeamlessBlender::getLeftTemplateAlpha(cv::OutputArray out, int form) {
  if (auto* p = target("getLeftTemplateAlpha")) p->getLeftTemplateAlpha(out, form);
}
void SeamlessBlender::getRightTemplateAlpha(cv::OutputArray out, int form) {
  if (auto* p = target("getRightTemplateAlpha")) p->getRightTemplateAlpha(out, form);
}
// -1 is also the base's answer where the index is not supported.
int SeamlessBlender::getAlphaIndex() {
  auto* p = target("getAlphaIndex");
  return p ? p->getAlphaIndex() : -1;
}
void SeamlessBlender::calcFisheyeColorAdjustMap(cv::OutputArray map, int width, int height) {
  if (auto* p = target("calcFisheyeColorAdjustMap")) p->calcFisheyeColorAdjustMap(map, width, height);
}

}  // namespace kor
