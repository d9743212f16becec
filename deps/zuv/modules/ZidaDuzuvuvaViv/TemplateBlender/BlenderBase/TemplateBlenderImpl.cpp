/*
 * Turns a lens offset into the fixed data that blending reads. init() parses the offset, checks
 * it, builds the direction image, then the per-lens map stack and the alphas, and last the
 * optional stages, which take these as input. The work runs on the shared pool, and the map steps
 * wait for their tasks, so a later step reads finished data. The gather tables derive from the
 * maps and alphas, so the functions here that replace or convert the map stack also clear them.
 */
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"

#include <cmath>
#include <future>

#include "ZidaDuzuvuvaViv/ColorAdjustment/ColorAdjust.h"
#include "ZidaDuzuvuvaViv/ColorAdjustment/ColorAdjustment.h"
#include "ZidaDuzuvuvaViv/ColorAdjustment/SeamFinder.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/private/GatherTable.h"
#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "llog/llog.h"

namespace kor {

using detail::waitAll;

// The gather cache exists from construction on, so invalidateGather() and gatherTableBytes() work
// before init().
TemplateBlenderImpl::TemplateBlenderImpl()
    : pool_(std::make_shared<ThreadPool>(static_cast<uint64_t>(16))),
      gather_(std::make_unique<detail::GatherCache>()) {}

// Defined here because the header only forward-declares GatherCache, and unique_ptr needs the
// complete type to delete it.
TemplateBlenderImpl::~TemplateBlenderImpl() = default;

// The type is tested at the moment of the call, so setBlenderType() has to come first: with the
// default type 4, a request for true is stored as false.
void TemplateBlenderImpl::setUseColorAdjustment(bool on) {
  useColorAdjustment_ = (blenderType_ == 0 || blenderType_ == 13) ? on : false;
}

// An empty matrix switches the rotation off, since the blending core tests rotationMatrix() for
// emptiness. A matrix of the wrong shape or type is logged and the previous rotation stays.
void TemplateBlenderImpl::setRotationMatrix(cv::InputArray rotation) {
  const cv::Mat m = rotation.getMat();
  if (m.empty()) {
    rotation_ = cv::Mat();
    return;
  }
  if (m.rows != 3 || m.cols != 3 || m.channels() != 1 || (m.depth() != CV_32F && m.depth() != CV_64F)) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::setRotationMatrix" << "needs a 3 x 3 float matrix, got " << m.rows
               << " x " << m.cols << " of type " << m.type();
    return;
  }
  if (m.depth() == CV_32F) {
    rotation_ = m;  // a header: the caller may change the values in place
  } else {
    // The conversion makes a separate copy, so later changes to a double matrix do not reach the
    // blender.
    m.convertTo(rotation_, CV_32F);
  }
}

void TemplateBlenderImpl::getColorAdjustImage(cv::OutputArray out) { out.assign(colorAdjustImage_); }

void TemplateBlenderImpl::getLeftColorAdjustImage(cv::OutputArray out) {
  // The result image is read as two stacked layers of the output size. At 800 x 400 it needs 800
  // columns and at least 800 rows; otherwise the caller gets an empty image.
  if (colorAdjustImage_.rows >= 2 * mapHeight_ && colorAdjustImage_.cols == mapWidth_) {
    out.assign(colorAdjustImage_(cv::Rect(0, 0, mapWidth_, mapHeight_)));
  } else {
    out.assign(cv::Mat());
  }
}

void TemplateBlenderImpl::getRightColorAdjustImage(cv::OutputArray out) {
  if (colorAdjustImage_.rows >= 2 * mapHeight_ && colorAdjustImage_.cols == mapWidth_) {
    out.assign(colorAdjustImage_(cv::Rect(0, mapHeight_, mapWidth_, mapHeight_)));
  } else {
    out.assign(cv::Mat());
  }
}

bool TemplateBlenderImpl::init(const std::string& offset) {
  onInitBegin(offset);
  offsetText_ = offset;
  setOffset(offset);
  // A negative lens count becomes 0 here; cast directly to size_t it would turn into a huge number
  // and the checks would lose their meaning.
  const size_t n = circleNum_ > 0 ? static_cast<size_t>(circleNum_) : 0;
  if (n == 0 || lensTypes_.size() < n || circleX_.size() < n || rotX_.size() < n || imageWidths_.size() < n ||
      imageHeights_.size() < n) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::init" << " the offset gives no usable lens: \"" << offset << "\"";
    return false;
  }
  for (size_t k = 0; k < n; ++k) {
    if (imageWidths_[k] <= 0 || imageHeights_[k] <= 0) {
      LOG(ERROR) << "kor::TemplateBlenderImpl::init" << " lens " << k << " has no image size";
      return false;
    }
  }
  if (mapWidth_ < 1 || mapHeight_ < 2) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::init" << " output size " << mapWidth_ << " x " << mapHeight_
               << " is too small";
    return false;
  }
  invalidateGather();
  buildMaps(outputMode_);
  buildAlphaTemplates(outputMode_, blendAngle_);
  // The conversion rewrites the stack in place, so it must run once per buildMaps(): a second pass
  // would take an x of 0.2 from 0.4 on to 0.8.
  if (inputLayout_ == 0) convertMapForSplitInput();
  colorAdjustment_.reset();
  if (useColorAdjustment_ && colorAdjustMode_ == 1 && circleNum_ >= 2) {
    // The colour adjustment measures with the alphas of a 10-degree band.
    buildAlphaTemplates(outputMode_, 10.0f);
    colorAdjustment_ = std::make_shared<ColorAdjustment>();
    colorAdjustment_->setOffsetParams(offsetParams_);
    colorAdjustment_->setSphereMap(sphereMap_);
    colorAdjustment_->setAlphas({leftAlpha_, 1.0 - leftAlpha_});
    colorAdjustment_->setMaps({SphereMapVect_(lensRects_[0]), SphereMapVect_(lensRects_[1])});
    colorAdjustment_->setAdjustType(colorAdjustMode_);
    const int t = lensTypes_[0];
    colorAdjustment_->setRadialCompensation(t == 15 || t == 23 || t == 28);
    // Blending uses alphas of the configured angle; the colour adjustment
    // keeps the 10-degree ones.
    buildAlphaTemplates(outputMode_, blendAngle_);
  }
  seamFinder_.reset();
  // This has to follow the last buildAlphaTemplates(), because the views share memory with
  // SphereAlpha_ and a rebuild would undo the normalisation.
  if (useSeamFinder_) {
    seamFinder_ = std::make_shared<SeamFinder>();
    seamFinder_->setDirectionImage(sphereMap_);
    seamFinder_->setAlphas(lensViews(SphereAlpha_));  // normalises the alphas in place
    seamFinder_->setMaps(lensViews(SphereMapVect_));
  }
  colorAdjust_.reset();
  colorAdjustImage_ = cv::Mat();
  if (lensTypes_[0] == 27 || lensTypes_[0] == 17) {
    colorAdjust_ = std::make_shared<ColorAdjust>();
    colorAdjust_->setOffset(std::string(offsetText_));
    colorAdjust_->setImage(sphereMap_);
    colorAdjust_->setAlphas({leftAlpha_, rightAlpha_});
    // With one lens the stack is only mapHeight_ rows high, and the second rectangle would lie
    // outside it.
    if (circleNum_ >= 2) {
      colorAdjust_->setMaps({SphereMapVect_(cv::Rect(0, 0, mapWidth_, mapHeight_)),
                             SphereMapVect_(cv::Rect(0, mapHeight_, mapWidth_, mapHeight_))});
    }
    colorAdjust_->calculate();
    colorAdjustImage_ = colorAdjust_->getResult();
  }
  // The VR180 layouts (modes 7 and 9) both sample the mask.
  if (outputMode_ == 7 || outputMode_ == 9) getVR180MaskAlpha();
  onInitDone();
  return true;
}

// Writes a unit direction per pixel: the rows run from pole to pole, the columns go round with
// falling phi. With 5 rows and 4 columns, row 2 has theta = pi/2 and column 1 has phi = 3 pi/2,
// which gives about (0, -1, 0). Dividing by C rather than C - 1 keeps the last column from
// repeating the first one's direction across the wrap.
void TemplateBlenderImpl::buildSphereMap(cv::Mat& dst) {
  const int R = dst.rows, C = dst.cols;
  const double step = R > 1 ? M_PI / static_cast<double>(R - 1) : 0.0;
  const float twoPi = 6.2831855f;
  detail::runRowBands(*pool_, R, 8, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const float theta = static_cast<float>(static_cast<double>(i) * step);
      const float st = std::sin(theta), ct = std::cos(theta);
      auto* row = dst.ptr<cv::Vec3f>(i);
      for (int j = 0; j < C; ++j) {
        const float phi = twoPi - static_cast<float>(j) * twoPi / static_cast<float>(C);
        row[j] = cv::Vec3f(std::cos(phi) * st, std::sin(phi) * st, ct);
      }
    }
  });
}

// Uses the same grid as buildSphereMap() but stores the angles (theta, phi) in radians.
void TemplateBlenderImpl::buildSphereAngleMap(cv::Mat& dst) {
  const int R = dst.rows, C = dst.cols;
  const float twoPi = 6.2831855f;
  detail::runRowBands(*pool_, R, 8, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const float theta = R > 1 ? static_cast<float>(i * M_PI / (R - 1)) : 0.0f;
      auto* row = dst.ptr<cv::Vec2f>(i);
      for (int j = 0; j < C; ++j) row[j] = cv::Vec2f(theta, twoPi - static_cast<float>(j) * twoPi / C);
    }
  });
}

void TemplateBlenderImpl::buildMaps(int outputMode) {
  const int W = mapWidth_, H = mapHeight_, N = circleNum_;
  sphereMap_.create(H, W, CV_32FC3);
  buildSphereMap(sphereMap_);
  SphereMapVect_ = cv::Mat::zeros(N * H, W, CV_32FC2);
  lensRects_.clear();
  for (int k = 0; k < N; ++k) lensRects_.emplace_back(0, k * H, W, H);
  std::vector<std::future<void>> tasks;
  for (int k = 0; k < N; ++k) {
    // The tasks can run side by side because each writes only its own lens rectangle and they
    // share sphereMap_ for reading.
    tasks.push_back(pool_->enqueue([this, k, outputMode, W, H]() {
      float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      // Rotations do not commute, so the order Y, Z, X is part of the geometry.
      rotateY(rotY_[k] + 90.0f, R);
      rotateZ(rotZ_[k], R);
      rotateX(rotX_[k], R);
      // One lens gets an extra half turn: lens 0 in mode 0, lens 1 in the other modes.
      if ((outputMode == 0 && k == 0) || (outputMode != 0 && k == 1)) rotateZ(180.0f, R);
      const cv::Mat rot(3, 3, CV_32F, R);
      cv::Mat view = SphereMapVect_(lensRects_[k]);
      getFisheyeMapFromDirections(view, sphereMap_, circleX_[k], circleY_[k], circleR_[k], lensTypes_[k],
                                  imageWidths_[k], imageHeights_[k], W, H, rot);
      if (offsetVersion_ == 5 && k == 0) flipLeftMap(view, 1);
    }));
  }
  waitAll(tasks);
}

// Mirrors x within the left half of a side-by-side image, so 0.1 becomes 0.4. The bands are row
// ranges of rounded-up height, worked through in turn: 10 rows in 4 bands give 3, 3, 3 and 1.
void TemplateBlenderImpl::flipLeftMap(cv::Mat& region, int bands) {
  const int H = std::min(region.rows, mapHeight_), W = std::min(region.cols, mapWidth_);
  bands = std::max(bands, 1);
  const int h = (H + bands - 1) / bands;
  for (int k = 0; k < bands; ++k) {
    for (int i = k * h; i < std::min(H, (k + 1) * h); ++i) {
      auto* row = region.ptr<cv::Vec2f>(i);
      for (int j = 0; j < W; ++j) row[j][0] = 0.5f - row[j][0];
    }
  }
}

// Changes x from a side-by-side image to one image per lens. The upper half of the stack doubles
// it (0.2 becomes 0.4), the lower half first takes off 0.5 (0.7 becomes 0.4). The split at R / 2
// falls on the lens border when there are two lenses.
void TemplateBlenderImpl::convertMapForSplitInput() {
  const int R = SphereMapVect_.rows;
  auto convert = [this](int begin, int end, bool second) {
    for (int i = begin; i < end; ++i) {
      auto* row = SphereMapVect_.ptr<cv::Vec2f>(i);
      for (int j = 0; j < SphereMapVect_.cols; ++j) {
        float& x = row[j][0];
        // Zero marks a direction the lens does not see and must stay zero; the negated test also
        // skips NaN.
        if (!(x > 0.0f)) continue;
        if (second) {
          const float d = static_cast<float>(static_cast<double>(x) - 0.5);
          x = static_cast<float>(2.0 * static_cast<double>(d));
        } else {
          x = 2.0f * x;
        }
      }
    }
  };
  std::vector<std::future<void>> tasks;
  tasks.push_back(pool_->enqueue(convert, 0, R / 2, false));
  tasks.push_back(pool_->enqueue(convert, R / 2, R, true));
  waitAll(tasks);
  invalidateGather();
}

// Repeats the geometry steps of init() in the same order; the optional stages are not set up
// again.
void TemplateBlenderImpl::rebuildMapsAndAlphas(int outputMode) {
  invalidateGather();
  buildMaps(outputMode);
  buildAlphaTemplates(outputMode, blendAngle_);
  if (inputLayout_ == 0) convertMapForSplitInput();
}

// Mirrors the sampled y, not the row order: 0.25 becomes 0.75. Being static, it cannot clear the
// gather tables, so that is left to a caller that flips a blender's own map.
void TemplateBlenderImpl::flipMapTopBottom(cv::Mat& map) {
  for (int i = 0; i < map.rows; ++i) {
    auto* row = map.ptr<cv::Vec2f>(i);
    for (int j = 0; j < map.cols; ++j) row[j][1] = 1.0f - row[j][1];
  }
}

void TemplateBlenderImpl::setFisheye2SphereMap(cv::InputArray map) {
  const cv::Mat m = map.getMat();
  if (m.type() != CV_32FC2 || m.cols != mapWidth_ || m.rows < circleNum_ * mapHeight_ || m.empty()) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::setFisheye2SphereMap" << " needs a " << mapWidth_ << " x "
               << circleNum_ * mapHeight_ << " CV_32FC2 map; the old map is kept";
    return;
  }
  // Shares the caller's pixels instead of copying them; a later change in place needs
  // invalidateGather().
  SphereMapVect_ = m;
  invalidateGather();
}

// The views share the stack's pixels, so writing to one changes the stack. Collection ends at the
// first rectangle that does not fit, so the list can be shorter than the lens count.
std::vector<cv::Mat> TemplateBlenderImpl::lensViews(const cv::Mat& stack) const {
  std::vector<cv::Mat> views;
  for (int k = 0; k < circleNum_ && k < static_cast<int>(lensRects_.size()); ++k) {
    const cv::Rect& r = lensRects_[static_cast<size_t>(k)];
    if (r.y + r.height > stack.rows || r.width > stack.cols) break;
    views.push_back(stack(r));
  }
  return views;
}

bool TemplateBlenderImpl::haveMaps() const {
  return circleNum_ > 0 && static_cast<int>(lensRects_.size()) >= circleNum_ && !SphereMapVect_.empty() &&
         !SphereAlpha_.empty() && !sphereAlphaIndex_.empty() && !sphereMap_.empty();
}

void TemplateBlenderImpl::getLeftMap(cv::OutputArray out) {
  if (lensRects_.empty() || SphereMapVect_.empty()) {
    out.assign(cv::Mat());
    return;
  }
  out.assign(SphereMapVect_(lensRects_[0]));
}

void TemplateBlenderImpl::getRightMap(cv::OutputArray out) {
  if (lensRects_.size() < 2 || SphereMapVect_.rows < lensRects_[1].y + lensRects_[1].height) {
    out.assign(cv::Mat());
    return;
  }
  out.assign(SphereMapVect_(lensRects_[1]));
}

void TemplateBlenderImpl::setLogoImages(const std::vector<cv::Mat>& images, const std::vector<cv::Mat>& alphas) {
  if (images.size() != alphas.size()) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::setLogoImages" << " got " << images.size() << " logo images and "
               << alphas.size() << " alphas; the old logo is kept";
    return;
  }
  logoImages_ = images;
  logoAlphas_ = alphas;
}

// Each image yields one alpha, so both lists stay paired by index: 8-bit images of 1 to 3 channels
// count as opaque (255), 8-bit four-channel ones supply channel 3, and others get an empty alpha.
void TemplateBlenderImpl::setLogoImagesWithAlpha(const std::vector<cv::Mat>& images) {
  std::vector<cv::Mat> alphas;
  for (const cv::Mat& m : images) {
    if (m.depth() == CV_8U && m.channels() >= 1 && m.channels() <= 3) {
      alphas.emplace_back(m.size(), CV_8UC1, cv::Scalar(255));
    } else if (m.type() == CV_8UC4) {
      cv::Mat a;
      cv::extractChannel(m, a, 3);
      alphas.push_back(a);
    } else {
      alphas.emplace_back();
    }
  }
  logoImages_ = images;
  logoAlphas_ = alphas;
}

void TemplateBlenderImpl::invalidateGather() { gather_->clear(); }

size_t TemplateBlenderImpl::gatherTableBytes() const { return gather_->bytes(); }

// 128 is the neutral value of 8-bit chroma: for type 9, plane 0 gets 0 and plane 1 gets 128. Types
// 0 and 13 get 0 on every plane.
uint8_t TemplateBlenderImpl::fillValue(int plane) const {
  return (plane > 0 && blenderType_ != 0 && blenderType_ != 13) ? 128 : 0;
}

}  // namespace kor
