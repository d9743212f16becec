/*
 * Blends the images of two or more lenses into a panorama on the OpenCL device, using lens maps
 * and weights prepared in advance. init parses the offset text and builds the sphere map, then the
 * stacked lens maps, then the alphas, which depend on both the sphere map and the band layout;
 * blend refuses to run until it has succeeded. The blendImage overloads sort their inputs into
 * planes and pass each plane to blend, which picks one kernel from the projection, the output mode
 * and the colour adjustment. Maps, alphas and logos persist between frames, and setters may
 * replace them or share the caller's device image.
 */
#include "ZidaDuzuvuvaViv/Opencl/TemplateBlender/BlenderBase/OpenclTemplateBlenderImpl.h"

#include <cmath>

#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/ColorAdjustment/ColorAdjust.h"
#include "ZidaDuzuvuvaViv/Opencl/ColorAdjustment/OpenclColorAdjustment.h"
#include "ZidaDuzuvuvaViv/Opencl/TemplateBlender/BlenderBase/OpenclTemplateBlenderUtils.h"
#include "ZidaDuzuvuvaViv/Opencl/private/DeviceArrays.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "llog/llog.h"

namespace kor {

namespace ot = opencl_template;
using ocl_device::PlaneOutput;
using ocl_device::toDeviceList;

namespace {

constexpr const char* kBlend = "kor::OpenclTemplateBlenderImpl::blend";
constexpr const char* kInit = "kor::OpenclTemplateBlenderImpl::init";

// Cleared explicitly, because a newly allocated UMat has undefined contents.
cv::UMat zeros(int rows, int cols, int type) { return cv::UMat(rows, cols, type, cv::Scalar::all(0)); }

}  // namespace

// blend passes rotation_ to its kernels even when no rotation was set, so it must be a valid
// matrix from the start; rotationSet_ tells them whether one was given.
OpenclTemplateBlenderImpl::OpenclTemplateBlenderImpl() {
  cv::Mat identity = cv::Mat::eye(3, 3, CV_32F);
  identity.copyTo(rotation_);
}

OpenclTemplateBlenderImpl::~OpenclTemplateBlenderImpl() = default;

// Reads the current blenderType_, so the type has to be set first. For types other than 2 and 15 a
// request to turn the adjustment on ends up as off.
void OpenclTemplateBlenderImpl::setUseColorAdjustment(bool on) {
  useColorAdjustment_ = (blenderType_ == 2 || blenderType_ == 15) ? on : false;
}

void OpenclTemplateBlenderImpl::setRotationMatrix(cv::InputArray rotation) {
  if (rotation.empty()) {
    LOG(ERROR) << "kor::OpenclTemplateBlenderImpl::setRotationMatrix" << " an empty rotation; the old one is kept";
    return;
  }
  const cv::Size size = rotation.size();
  if (size != cv::Size(3, 3) || rotation.channels() != 1 ||
      (rotation.depth() != CV_32F && rotation.depth() != CV_64F)) {
    LOG(ERROR) << "kor::OpenclTemplateBlenderImpl::setRotationMatrix" << " needs a 3 x 3 float matrix, got type "
               << rotation.type();
    return;
  }
  if (rotation.kind() == cv::_InputArray::UMAT && rotation.depth() == CV_32F) {
    rotation_ = rotation.getUMat();  // shared: changes in place reach the blend
  } else {
    // Host matrices and double-precision ones are converted into a copy, so later changes to the
    // caller's matrix do not reach the blend.
    rotation.getMat().convertTo(rotation_, CV_32F);
  }
  rotationSet_ = true;
}

bool OpenclTemplateBlenderImpl::init(const std::string& offset) {
  onInitBegin(offset);
  // Cleared before anything can fail, so that after a failed init blend refuses to run instead of
  // mixing old maps with new parameters.
  ready_ = false;
  offsetText_ = offset;
  setOffset(offset);
  // A negative circle count is turned into 0 first, as the cast to size_t would make it huge.
  // Requiring each list to hold n entries lets the code below index them without further checks.
  const size_t n = circleNum_ > 0 ? static_cast<size_t>(circleNum_) : 0;
  if (n < 2 || lensTypes_.size() < n || circleX_.size() < n || circleY_.size() < n || circleR_.size() < n ||
      rotX_.size() < n || rotY_.size() < n || rotZ_.size() < n || imageWidths_.size() < n ||
      imageHeights_.size() < n) {
    LOG(ERROR) << kInit << " the offset gives fewer than two usable lenses: \"" << offset << "\"";
    return false;
  }
  for (size_t k = 0; k < n; ++k) {
    if (imageWidths_[k] <= 0 || imageHeights_[k] <= 0) {
      LOG(ERROR) << kInit << " lens " << k << " has no image size";
      return false;
    }
  }
  if (mapWidth_ < 1 || mapHeight_ < 2) {
    LOG(ERROR) << kInit << " output size " << mapWidth_ << " x " << mapHeight_ << " is too small";
    return false;
  }
  if (!cv::ocl::useOpenCL()) {
    LOG(ERROR) << kInit << " no OpenCL device";
    return false;
  }
  const int mode = outputMode_;
  // The order matters: buildAlphas reads the sphere map and the bands that buildMaps creates, and
  // the layout conversion must reach maps_ before the colour adjusters receive it.
  buildMaps(mode);
  buildAlphas(mode, blendAngle_);
  if (inputLayout_ == 0) ot::convertFisheye2SphereMap_4KTo57K(maps_);

  // Dropped even when the adjustment is now off, so a repeated init does not leave an adjuster
  // holding the previous maps.
  colorAdjustment_.reset();
  if (useColorAdjustment_) {
    // The colour adjustment measures with the alphas of a 6-degree band; the
    // blend keeps those of the configured angle.
    buildAlphas(mode, 6.0f);
    colorAdjustment_ = std::make_shared<OpenclColorAdjustment>();
    colorAdjustment_->setOffset(offsetParams_);
    colorAdjustment_->setSphereMap(sphereMap_);
    colorAdjustment_->setAlphas({leftAlpha_, rightAlpha_});
    colorAdjustment_->setFisheye2SphereMap(maps_);
    colorAdjustment_->setCompensate(lensTypes_[0] == 15);
    // buildAlphas allocates new images instead of writing into the old ones, so the 6-degree
    // alphas handed over above keep their values.
    buildAlphas(mode, blendAngle_);
  }

  colorAdjust_.reset();
  colorAdjustImage_ = cv::UMat();
  // For lens type 27 the correction image is computed once here, on host copies of the maps and
  // alphas, not per frame. blend uses it only for blender type 2 with blend method 0.
  if (lensTypes_[0] == 27) {
    cv::Mat sphere, left, right, maps;
    sphereMap_.copyTo(sphere);
    leftAlpha_.copyTo(left);
    rightAlpha_.copyTo(right);
    maps_.copyTo(maps);
    colorAdjust_ = std::make_shared<ColorAdjust>();
    colorAdjust_->setOffset(offsetText_);
    colorAdjust_->setImage(sphere);
    colorAdjust_->setMaps({maps(bands_[0]), maps(bands_[1])});
    colorAdjust_->setAlphas({left, right});
    colorAdjust_->calculate();
    colorAdjust_->getResult().copyTo(colorAdjustImage_);
  }
  // Emptied first so that a new init in another mode does not keep the old mask; of the blend
  // kernels, only the one for modes 7 and 9 takes it.
  vr180Mask_ = cv::UMat();
  if (mode == 7 || mode == 9) ot::getVR180MaskAlpha(vr180Mask_, sphereMap_);
  ready_ = true;
  onInitDone();
  return true;
}

// Stacks the lens maps in one image, lens i in rows i * h onwards. For two lenses and a 1920 x 960
// output, maps_ has 1920 rows and lens 1 starts at row 960. bands_ records these rectangles for
// the code that needs one lens's part.
void OpenclTemplateBlenderImpl::buildMaps(int mode) {
  const int w = mapWidth_, h = mapHeight_, n = circleNum_;
  sphereMap_ = cv::UMat(h, w, CV_32FC3);
  ot::getSphereMap(sphereMap_);
  maps_ = zeros(n * h, w, CV_32FC2);
  bands_.clear();
  for (int i = 0; i < n; ++i) bands_.emplace_back(0, i * h, w, h);
  for (int i = 0; i < n; ++i) {
    cv::Mat R = cv::Mat::eye(3, 3, CV_32F);
    float* r = R.ptr<float>();
    // The rotations accumulate in R, and since they do not commute, the order Y, Z, X is part of
    // the result. The extra half turn about Z goes to lens 0 in mode 0 and to lens 1 in the other
    // modes.
    rotateY(rotY_[i] + 90.0f, r);
    rotateZ(rotZ_[i], r);
    rotateX(rotX_[i], r);
    if ((mode == 0 && i == 0) || (mode != 0 && i == 1)) rotateZ(180.0f, r);
    cv::UMat map = zeros(h, w, CV_32FC2);
    ot::ocl_getMap(map, sphereMap_, circleX_[i], circleY_[i], circleR_[i], lensTypes_[i], imageWidths_[i],
                   imageHeights_[i], w, h, R);
    // The flip has to happen before the copy into the band, as only the band reaches the blend.
    if (offsetVersion_ == 5 && i == 0) ot::flipLeftMap(map);
    // band is a view of maps_. Its size and type match map, so copyTo writes through it into the
    // stacked image instead of allocating another.
    cv::UMat band = maps_(bands_[i]);
    map.copyTo(band);
  }
}

// Rebuilds the alphas for one blend angle in new images and returns to level 0, discarding
// whatever setAlpha wrote earlier. init calls it up to three times, and the last call has to use
// the configured angle.
void OpenclTemplateBlenderImpl::buildAlphas(int mode, float angle) {
  const int w = mapWidth_, h = mapHeight_, n = circleNum_;
  const int lensType = lensTypes_[0];
  // Lens type 33 gets a second set of alphas that selectLevel can switch to; other types have
  // level 0 only.
  const size_t levels = lensType == 33 ? 2 : 1;
  alphaLevels_.assign(levels, cv::UMat());
  alphaIndexLevels_.assign(levels, cv::UMat());
  for (size_t k = 0; k < levels; ++k) {
    alphaLevels_[k] = zeros(n * h, w, CV_32FC1);
    alphaIndexLevels_[k] = zeros(h, w, CV_8UC1);
  }
  leftAlpha_ = zeros(h, w, CV_32FC1);
  rightAlpha_ = zeros(h, w, CV_32FC1);
  ot::getLeftSphereAlpha(leftAlpha_, sphereMap_, angle, minBlendAngle_, lensType, n, 1);
  // Makes the two weights sum to 1 at each pixel, so the blend keeps its brightness across the
  // seam.
  cv::subtract(cv::Scalar::all(1.0), leftAlpha_, rightAlpha_);

  auto fillLevel = [&](size_t k, const cv::UMat& left, const cv::UMat& right) {
    cv::UMat band1 = alphaLevels_[k](bands_[1]);
    right.copyTo(band1);
    // In mode 0 the two bands hold complementary weights; in the other modes both hold the right
    // one.
    cv::UMat band0 = alphaLevels_[k](bands_[0]);
    (mode == 0 ? left : right).copyTo(band0);
    // The index is derived from the stacked alphas, so it can only be computed once both bands are
    // filled.
    ot::getAlphaIndex(alphaLevels_[k], alphaIndexLevels_[k], w, h, n);
  };
  fillLevel(0, leftAlpha_, rightAlpha_);
  if (levels == 2) {
    // The sine of 42 degrees, about 0.669, goes to the kernel with both signs, as limits that lie
    // symmetrically about 0.
    const float z = std::sin(42.0f * static_cast<float>(M_PI) / 180.0f);
    cv::UMat f = zeros(h, w, CV_32FC1), g;
    ot::getLeftSphereAlpha(f, sphereMap_, angle, minBlendAngle_, specificAngle_, -z, z, lensType, n, 1);
    cv::subtract(cv::Scalar::all(1.0), f, g);
    fillLevel(1, f, g);
  }
  // The current level is level 0 again: its alpha and index must agree.
  currentLevel_ = 0;
  // Shares its pixels with level 0 rather than copying them, so setAlpha's writes through
  // currentAlpha_ stay in that level when another one is selected.
  currentAlpha_ = alphaLevels_[0];
  currentAlphaIndex_ = alphaIndexLevels_[0];
}

// Switches by reassigning image headers, without copying pixels or rebuilding. An invalid level
// leaves the current one selected, and a new init goes back to level 0.
int OpenclTemplateBlenderImpl::selectLevel(int level) {
  if (level < 0 || level >= static_cast<int>(alphaLevels_.size())) {
    LOG(ERROR) << "kor::OpenclTemplateBlenderImpl::selectLevel" << " level " << level << " of "
               << alphaLevels_.size();
    return -1;
  }
  currentLevel_ = level;
  currentAlpha_ = alphaLevels_[static_cast<size_t>(level)];
  currentAlphaIndex_ = alphaIndexLevels_[static_cast<size_t>(level)];
  return 0;
}

void OpenclTemplateBlenderImpl::setAlpha(cv::InputArrayOfArrays alphas) {
  if (!ready_) {
    LOG(ERROR) << "kor::OpenclTemplateBlenderImpl::setAlpha" << " called before a successful init";
    return;
  }
  std::vector<cv::UMat> list;
  if (!toDeviceList(alphas, list)) {
    LOG(ERROR) << "kor::OpenclTemplateBlenderImpl::setAlpha" << " wrong input!";
    return;
  }
  // Alphas beyond the number of lenses are ignored. An entry that is empty or of the wrong type is
  // skipped with an error, while the others still take effect.
  for (size_t i = 0; i < list.size() && i < bands_.size(); ++i) {
    if (list[i].empty() || list[i].type() != CV_32FC1) {
      LOG(ERROR) << "kor::OpenclTemplateBlenderImpl::setAlpha" << " alpha " << i << " is not one float channel";
      continue;
    }
    // The view already has the size and type resize produces, so the scaled alpha lands directly
    // in the current level.
    cv::UMat band = currentAlpha_(bands_[i]);
    cv::resize(list[i], band, band.size(), 0, 0, cv::INTER_LINEAR);
  }
}

void OpenclTemplateBlenderImpl::setFisheye2SphereMap(cv::InputArray map) {
  if (map.empty() || map.type() != CV_32FC2 || map.cols() != mapWidth_ || map.rows() < circleNum_ * mapHeight_) {
    LOG(ERROR) << "kor::OpenclTemplateBlenderImpl::setFisheye2SphereMap" << " needs a " << mapWidth_ << " x "
               << circleNum_ * mapHeight_ << " CV_32FC2 map; the old map is kept";
    return;
  }
  if (map.kind() == cv::_InputArray::UMAT) {
    // Shares the caller's device image, so later in-place changes to it, such as the seam
    // update's, show up in the next blend without another call. A host map is copied instead.
    maps_ = map.getUMat();
  } else {
    map.getMat().copyTo(maps_);
  }
}

void OpenclTemplateBlenderImpl::getLeftAlpha(cv::OutputArray out) { out.assign(leftAlpha_); }

void OpenclTemplateBlenderImpl::getRightAlpha(cv::OutputArray out) { out.assign(rightAlpha_); }

void OpenclTemplateBlenderImpl::getLeftMap(cv::OutputArray out) {
  if (bands_.empty() || maps_.empty()) {
    out.assign(cv::UMat());
    return;
  }
  // A UMat receiver gets a view of the stacked map, not a copy, so writing to it changes what is
  // blended; a Mat receiver gets a copy.
  out.assign(maps_(bands_[0]));
}

void OpenclTemplateBlenderImpl::getRightMap(cv::OutputArray out) {
  if (bands_.size() < 2 || maps_.rows < bands_[1].y + bands_[1].height) {
    out.assign(cv::UMat());
    return;
  }
  out.assign(maps_(bands_[1]));
}

void OpenclTemplateBlenderImpl::setLogoImages(const std::vector<cv::Mat>& images, const std::vector<cv::Mat>& alphas) {
  if (images.size() != alphas.size()) {
    LOG(ERROR) << "kor::OpenclTemplateBlenderImpl::setLogoImages" << " got " << images.size()
               << " logo images and " << alphas.size() << " alphas; the old logo is kept";
    return;
  }
  // Starts from new empty images, so a shorter list leaves no old planes behind and two empty
  // lists remove the logo.
  logoImages_.assign(images.size(), cv::UMat());
  logoAlphas_.assign(alphas.size(), cv::UMat());
  for (size_t i = 0; i < images.size(); ++i) {
    images[i].copyTo(logoImages_[i]);
    alphas[i].copyTo(logoAlphas_[i]);
  }
}

// Blends one plane into an output that must already be allocated. A single image stands for both
// lenses, as with a side-by-side frame, while a list supplies one image per lens. plane picks the
// logo and, in modes 7 and 9, the fill value.
int OpenclTemplateBlenderImpl::blend(cv::InputArray source, cv::UMat& out, int plane) {
  std::vector<cv::UMat> images;
  if (source.kind() == cv::_InputArray::UMAT || source.kind() == cv::_InputArray::MAT) {
    if (!toDeviceList(source, images) || images.empty()) {
      LOG(INFO) << kBlend << "wrong input!";
      return -1;
    }
    images.resize(2, images[0]);
  } else if (!toDeviceList(source, images)) {
    LOG(INFO) << kBlend << "wrong input!";
    return -1;
  }
  if (!ready_) {
    LOG(ERROR) << kBlend << " called before a successful init";
    return -1;
  }
  if (images.size() < 2) {
    LOG(ERROR) << kBlend << " needs one image per lens, got " << images.size();
    return -1;
  }
  if (images[0].empty() || images[0].size() != images[1].size() || images[0].type() != images[1].type()) {
    LOG(ERROR) << kBlend << " the lens images differ in size or type, or are empty";
    return -1;
  }
  if (out.empty()) {
    LOG(ERROR) << kBlend << " the output plane is not allocated";
    return -1;
  }
  // The sign is tested before the cast to size_t. A plane without a logo passes empty images to
  // the kernel.
  const bool hasLogo = plane >= 0 && static_cast<size_t>(plane) < logoImages_.size();
  const cv::UMat logo = hasLogo ? logoImages_[static_cast<size_t>(plane)] : cv::UMat();
  const cv::UMat logoAlpha = hasLogo ? logoAlphas_[static_cast<size_t>(plane)] : cv::UMat();
  cv::UMat gains;
  if (useColorAdjustment_ && colorAdjustment_) {
    colorAdjustment_->calculate(images);
    colorAdjustment_->getResult(gains);
  }
  const int w = mapWidth_, h = mapHeight_, n = circleNum_;
  int status = 0;
  if (blendMethod_ == 0) {
    // The order of these branches sets the priority: the lens type 27 correction comes first, then
    // measured gains, and only then the output mode. With gains available, modes 7 and 9 therefore
    // take the ordinary alpha blend.
    if (lensTypes_[0] == 27 && blenderType_ == 2 && !colorAdjustImage_.empty()) {
      status = ot::alphaBlendLogo(images, out, maps_, currentAlpha_, colorAdjustImage_, currentAlphaIndex_,
                                  sphereMap_, rotation_, logo, logoAlpha, rotationSet_, w, h, n, 0);
    } else if (useColorAdjustment_ && !gains.empty()) {
      status = ot::alphaBlendLogo(images, out, maps_, currentAlpha_, gains, currentAlphaIndex_, sphereMap_, rotation_,
                                  logo, logoAlpha, rotationSet_, w, h, n, 0);
    } else if (outputMode_ == 0) {
      status = ot::alphaBlendLogo(images, out, maps_, currentAlpha_, currentAlphaIndex_, sphereMap_, rotation_, logo,
                                  logoAlpha, rotationSet_, w, h, n, 0);
    } else if (outputMode_ == 7 || outputMode_ == 9) {
      // 128 is neutral chroma in 8-bit YUV, so with a luma of 0 the filled area comes out black; a
      // chroma of 0 would tint it green. Plane 0 and blender type 0 use 0.
      const int fill = (plane > 0 && blenderType_ != 0) ? 128 : 0;
      status = ot::alphaBlend3d_PanoLeftRight(images, out, vr180Mask_, maps_, sphereMap_, rotation_, rotationSet_, w,
                                              h, n, fill, outputMode_ == 9 ? 1 : 0);
    } else {
      LOG(INFO) << kBlend << " no blending for 3-D mode " << outputMode_;
      return -1;
    }
  } else if (blendMethod_ == 1) {
    status = ot::alphaCubeBlendLogo(images, out, maps_, currentAlpha_, currentAlphaIndex_, sphereMap_, rotation_,
                                    logo, logoAlpha, rotationSet_, w, h, n, 0);
  } else {
    LOG(INFO) << kBlend << " no blending for projection " << blendMethod_;
    return -1;
  }
  // Folds the kernel helpers' different error codes into the single -1 that callers test for.
  return status == 0 ? 0 : -1;
}

int OpenclTemplateBlenderImpl::blendImage(cv::InputArray images, cv::OutputArray pano) {
  const int kind = images.kind();
  if (kind == cv::_InputArray::UMAT || kind == cv::_InputArray::MAT) {
    PlaneOutput out(pano, 0);
    if (!out.ok()) {
      LOG(INFO) << "kor::OpenclTemplateBlenderImpl::blendImage" << "wrong input!";
      return -1;
    }
    return out.finish(blend(images, out.plane(), 0));
  }
  if (kind == cv::_InputArray::STD_VECTOR_UMAT || kind == cv::_InputArray::STD_VECTOR_MAT) {
    std::vector<cv::UMat> planes;
    toDeviceList(images, planes);
    if (!PlaneOutput::isList(pano) || pano.total() < planes.size()) {
      LOG(INFO) << "kor::OpenclTemplateBlenderImpl::blendImage" << "wrong input!";
      return -1;
    }
    int result = 0;
    for (size_t i = 0; i < planes.size(); ++i) {
      PlaneOutput out(pano, static_cast<int>(i));
      // Each plane is blended on its own with its index selecting the logo. A failed plane does
      // not stop the later ones, so on -1 some output planes may already hold the new frame.
      if (out.finish(blend(planes[i], out.plane(), static_cast<int>(i))) != 0) result = -1;
    }
    return result;
  }
  LOG(INFO) << "kor::OpenclTemplateBlenderImpl::blendImage" << "wrong input!";
  return -1;
}

int OpenclTemplateBlenderImpl::blendImage(cv::InputArray left, cv::InputArray right, cv::OutputArray pano) {
  std::vector<cv::UMat> lefts, rights;
  const bool single = left.kind() == cv::_InputArray::UMAT || left.kind() == cv::_InputArray::MAT;
  // The whole input is checked before any plane is written. The right list may be longer than the
  // left, and its extra planes are ignored; single images need a single output, lists a list with
  // enough planes.
  if (!toDeviceList(left, lefts) || !toDeviceList(right, rights) || rights.size() < lefts.size() ||
      (single ? !(pano.kind() == cv::_InputArray::UMAT || pano.kind() == cv::_InputArray::MAT)
              : (!PlaneOutput::isList(pano) || pano.total() < lefts.size()))) {
    LOG(INFO) << "kor::OpenclTemplateBlenderImpl::blendImage" << "wrong input!";
    return -1;
  }
  int result = 0;
  for (size_t i = 0; i < lefts.size(); ++i) {
    PlaneOutput out(pano, static_cast<int>(i));
    // Here each lens has its own image, so the pair goes to blend as a two-entry list and is not
    // duplicated as a single frame would be.
    const std::vector<cv::UMat> pair = {lefts[i], rights[i]};
    if (out.finish(blend(pair, out.plane(), static_cast<int>(i))) != 0) result = -1;
  }
  return result;
}

}  // namespace kor
