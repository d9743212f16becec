/*
 * Hides the concrete blenders behind one front. The constructor turns the type code into a blender
 * held through the base interface, and each later call goes straight to that object. The front
 * keeps no blending state of its own beyond the code and mode it was given, so settings and their
 * order matter only to the blender behind it. Each forwarder tests the pointer first, because
 * construction can end without a blender.
 */
#include "ZidaDuzuvuvaViv/TemplateBlender/TemplateBlender.h"

#include "ZidaDuzuvuvaViv/Opencl/TemplateBlender/BlenderBase/OpenclTemplateBlenderImpl.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBGR/TemplateBlenderBGR.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderRaw.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderGpu/GpuTemplateBlenders.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderNV12/TemplateBlenderNV12.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderYUV420P/TemplateBlenderYUV420P.h"
#include "llog/llog.h"

namespace kor {

namespace {

// Each call makes a fresh blender; a null result is the only sign of an unsupported code.
std::shared_ptr<TemplateBlenderBase> makeBlender(int code) {
  switch (code) {
    case 0: return std::make_shared<TemplateBlenderBGR>();
    // The three codes share one class, so the blender learns which was asked for only through
    // setBlenderType().
    case 1: case 5: case 10: return std::make_shared<CudaTemplateBlenderImpl>();
    case 2: return std::make_shared<OpenclTemplateBlenderBGR>();
    case 4: return std::make_shared<TemplateBlenderNV12>();
    case 7: return std::make_shared<OpenclTemplateBlenderNV12>();
    case 9: return std::make_shared<TemplateBlenderYUV420P>();
    case 11: return std::make_shared<OpenclTemplateBlenderYUV420P>();
    case 13: return std::make_shared<TemplateBlenderRaw>();
    case 15: return std::make_shared<OpenclTemplateBlenderRaw>();
    default: return nullptr;
  }
}

}  // namespace

// The code and mode are stored even when no blender results, so the accessors still report what
// was requested.
TemplateBlender::TemplateBlender(int blenderType, int outputMode)
    : impl_(makeBlender(blenderType)), blenderType_(blenderType), outputMode_(outputMode) {
  if (!impl_) {
    LOG(ERROR) << "not support blender type";
    return;
  }
  // Must come before init(): the CUDA blender, for one, builds its maps from the output mode
  // during set-up.
  impl_->setOutputMode(outputMode);
  impl_->setBlenderType(blenderType);
}

// Releases only the front's share; a pointer taken from implementation() keeps the blender alive.
TemplateBlender::~TemplateBlender() = default;

bool TemplateBlender::init(const std::string& offset) {
  if (!impl_) return false;
  // The result is dropped. With code 1 and an offset that gives no lens, the blender logs an error
  // and returns false, yet the front returns true.
  impl_->init(offset);
  return true;
}

void TemplateBlender::setRotationMatrix(cv::InputArray rotation) {
  if (impl_) impl_->setRotationMatrix(rotation);
}
void TemplateBlender::setAlpha(cv::InputArrayOfArrays alphas) {
  if (impl_) impl_->setAlpha(alphas);
}
void TemplateBlender::setBlendAngle(float degrees) {
  if (impl_) impl_->setBlendAngle(degrees);
}
void TemplateBlender::setBlendMethod(int method) {
  if (impl_) impl_->setBlendMethod(method);
}
void TemplateBlender::setLogoImage(cv::InputArray logo) {
  if (impl_) impl_->setLogoImage(logo);
}
void TemplateBlender::setUseColorAdjustment(bool on) {
  if (impl_) impl_->setUseColorAdjustment(on);
}
void TemplateBlender::setColorAdjustMode(int mode) {
  if (impl_) impl_->setColorAdjustMode(mode);
}
void TemplateBlender::setOutputSize(int width, int height) {
  if (impl_) impl_->setOutputSize(width, height);
}
void TemplateBlender::setRawType(int type) {
  if (impl_) impl_->setRawType(type);
}
void TemplateBlender::setWhiteLevel(int level) {
  if (impl_) impl_->setWhiteLevel(level);
}
void TemplateBlender::setFisheye2SphereMap(cv::InputArray map) {
  if (impl_) impl_->setFisheye2SphereMap(map);
}
int TemplateBlender::stop() { return impl_ ? impl_->stop() : -1; }
int TemplateBlender::blendImage(cv::InputArray images, cv::OutputArray pano) {
  return impl_ ? impl_->blendImage(images, pano) : -1;
}
// Takes the two lens images separately and reaches the blender's own two-image overload; nothing
// is joined here.
int TemplateBlender::blendImage(cv::InputArray left, cv::InputArray right, cv::OutputArray pano) {
  return impl_ ? impl_->blendImage(left, right, pano) : -1;
}
// Without a blender this and the getters below leave the output array as the caller passed it, so
// an old matrix keeps its contents.
void TemplateBlender::getLeftAlpha(cv::OutputArray out) {
  if (impl_) impl_->getLeftAlpha(out);
}
void TemplateBlender::getRightAlpha(cv::OutputArray out) {
  if (impl_) impl_->getRightAlpha(out);
}
void TemplateBlender::getLeftMap(cv::OutputArray out) {
  if (impl_) impl_->getLeftMap(out);
}
void TemplateBlender::getRightMap(cv::OutputArray out) {
  if (impl_) impl_->getRightMap(out);
}
void TemplateBlender::getLeftColorAdjustImage(cv::OutputArray out) {
  if (impl_) impl_->getLeftColorAdjustImage(out);
}
void TemplateBlender::getRightColorAdjustImage(cv::OutputArray out) {
  if (impl_) impl_->getRightColorAdjustImage(out);
}

}  // namespace kor
