/*
 * Aligns two lenses along their seam and passes the blending itself to a template blender. init
 * builds the lookup tables between the panorama, the fisheye images and two narrow belts around
 * the seam. Each image or frame then goes through processFrame, which renders both belts, lets
 * matchBelts find the flow between them on the host, and works that flow into fisheye2SphereMap_
 * on the GPU. blendImage and blendFrame run this update before blending. The format classes at the
 * end choose the template blender, and the BGR one also makes the grey image that matching needs.
 */
#include "ZidaDuzuvuvaViv/Opencl/SeamlessBlender/BlenderBase/OpenclSeamlessBlenderImpl.h"

#include <cstdio>
#include <future>
#include <iostream>

#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/Opencl/Dewarp/OpenclDewarp.h"
#include "ZidaDuzuvuvaViv/Opencl/SeamlessBlender/BlenderBase/OpenclSeamlessBlenderUtils.h"
#include "ZidaDuzuvuvaViv/Opencl/TemplateBlender/BlenderBase/OpenclTemplateBlenderImpl.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "llog/llog.h"

namespace kor {

namespace os = opencl_seamless;

namespace {

constexpr const char* kImpl = "kor::OpenclSeamlessBlenderImpl";

cv::UMat zeros(int rows, int cols, int type) { return cv::UMat(rows, cols, type, cv::Scalar::all(0)); }

// Keeps a buffer that already has the size and type.
void ensure(cv::UMat& m, int rows, int cols, int type) {
  // A buffer that is kept also keeps its old pixels; only a new one starts at zero.
  if (m.rows != rows || m.cols != cols || m.type() != type) m = zeros(rows, cols, type);
}
void ensure(cv::Mat& m, int rows, int cols, int type) {
  if (m.rows != rows || m.cols != cols || m.type() != type) m = cv::Mat::zeros(rows, cols, type);
}

bool isDeviceKind(int kind) { return kind == cv::_InputArray::UMAT || kind == cv::_InputArray::STD_VECTOR_UMAT; }

// The first device image of a device image or a list of them.
bool firstDeviceImage(cv::InputArray in, cv::UMat& out) {
  if (in.kind() == cv::_InputArray::UMAT) {
    out = in.getUMat();
    return true;
  }
  // Only the first entry of a list is used. An empty list counts as wrong input, as does a host
  // matrix.
  if (in.kind() == cv::_InputArray::STD_VECTOR_UMAT) {
    std::vector<cv::UMat> list;
    in.getUMatVector(list);
    if (list.empty()) return false;
    out = list[0];
    return true;
  }
  return false;
}

}  // namespace

OpenclSeamlessBlenderImpl::OpenclSeamlessBlenderImpl() = default;

OpenclSeamlessBlenderImpl::~OpenclSeamlessBlenderImpl() = default;

// Only blender types 2 and 15 can switch this on. The type is read at the time of the call, so it
// has to be set before.
void OpenclSeamlessBlenderImpl::setUseColorAdjustment(bool use) {
  useColorAdjustment_ = (blenderType_ == 2 || blenderType_ == 15) ? use : false;
}

void OpenclSeamlessBlenderImpl::createTemplateBlender() {
  templateBlender_ = std::make_shared<OpenclTemplateBlenderImpl>();
}

bool OpenclSeamlessBlenderImpl::readyFor(const char* who) const {
  if (ready()) return true;
  LOG(ERROR) << kImpl << "::" << who << " called before a successful init";
  return false;
}

void OpenclSeamlessBlenderImpl::setLogoImage(cv::InputArray logo) {
  if (readyFor("setLogoImage")) templateBlender_->setLogoImage(logo);
}

void OpenclSeamlessBlenderImpl::setRotationMatrix(cv::InputArray rotation) {
  if (readyFor("setRotation")) templateBlender_->setRotationMatrix(rotation);
}

// The old template blender and left line map are dropped before anything is checked, so a failed
// call does not leave the previous set-up in use. The dynamic stitcher must be initialised again
// after each init, because its tables come from the line maps built here.
int OpenclSeamlessBlenderImpl::init(const std::string& offset) {
  templateBlender_.reset();
  leftFisheye2LineMap_ = cv::UMat();
  dynamicStitcherReady_ = false;
  setOffset(offset);
  if (lensCount_ < 2 || beltWidth_ < 2 || beltHeight_ < 2 || (inputLayout_ != 0 && inputLayout_ != 1)) {
    LOG(ERROR) << kImpl << "::init needs two lenses, a belt of at least 2 x 2 and map mode 0 or 1; got "
               << lensCount_ << " lenses, a " << beltWidth_ << " x " << beltHeight_ << " belt, map mode "
               << inputLayout_;
    return -1;
  }
  createTemplateBlender();
  OpenclTemplateBlenderImpl& t = *templateBlender_;
  configureTemplateBlender(t);
  if (!t.init(offsetText_)) {
    LOG(ERROR) << kImpl << "::init the template blender could not be set up";
    templateBlender_.reset();
    return -1;
  }
  // These maps have to be fetched before buildSeamMaps, which reads both. That call also fills
  // lensRects_, which the two alpha crops below depend on.
  fisheye2SphereMap_ = t.getMaps();
  sphereMap_ = t.getSphereMap();
  t.getAlphaLevels(templateAlphaLevels_);
  beltFlowHistory_.reset(1);
  buildSeamMaps(outputMode_);
  leftTemplateAlpha_ = templateAlphaLevels_[0](lensRects_[0]);
  rightTemplateAlpha_ = templateAlphaLevels_[0](lensRects_[1]);
  alphaIndex_ = 0;
  onInitDone();
  return 0;
}

// Builds everything that depends on the geometry alone. The left sphere alpha comes first because
// getLeftLine2SphereMap reads it, and the lens rectangles come before the fisheye map is cut into
// bands.
void OpenclSeamlessBlenderImpl::buildSeamMaps(int sectorShift) {
  const int W = outputWidth_, H = outputHeight_, Wb = beltWidth_, Hb = beltHeight_, n = lensCount_;
  leftSphereAlpha_ = zeros(H, W, CV_32FC1);
  rightSphereAlpha_ = zeros(H, W, CV_32FC1);
  os::getLeftSphereAlpha(leftSphereAlpha_, sphereMap_, blendAngle_, narrowBlendAngle_, lensTypes_[0], n, 1);
  // The two weights add up to 1 at each pixel: a left weight of 0.3 gives 0.7 on the right.
  cv::subtract(cv::Scalar::all(1.0), leftSphereAlpha_, rightSphereAlpha_);
  line2SphereMap_ = zeros(H, W, CV_32FC2);
  leftFisheye2LineMap_ = zeros(Hb, Wb, CV_32FC2);
  rightFisheye2LineMap_ = zeros(Hb, Wb, CV_32FC2);
  leftSphere2LineMap_ = zeros(Hb, Wb, CV_32FC2);
  rightSphere2LineMap_ = zeros(Hb, Wb, CV_32FC2);
  rightBeltFlow_ = cv::Mat::zeros(Hb, Wb, CV_32FC2);
  leftBeltFlow_ = cv::Mat::zeros(Hb, Wb, CV_32FC2);
  lensRects_.clear();
  // Lenses are stacked vertically in the maps: with a 1024 x 512 output, lens 1 starts at row 512.
  for (int i = 0; i < n; ++i) lensRects_.emplace_back(0, i * H, W, H);

  cv::UMat band;
  fisheye2SphereMap_(lensRects_[0]).copyTo(band);
  os::getLeftSphere2LineMap(leftSphere2LineMap_, W, H, Wb, Hb, sTheta_, eTheta_, 0, n, sectorShift);
  // Chains two lookups, belt to panorama and panorama to fisheye, so that a belt can later be
  // sampled straight from the lens image.
  os::mapMerge(leftSphere2LineMap_, band, leftFisheye2LineMap_, Wb, Hb, W, H);
  os::getLeftLine2SphereMap(line2SphereMap_, leftSphereAlpha_, sphereMap_, Wb, Hb, W, H, sTheta_, eTheta_, 0, n,
                            sectorShift);
  fisheye2SphereMap_(lensRects_[1]).copyTo(band);
  os::getRightSphere2LineMap(rightSphere2LineMap_, W, H, Wb, Hb, sTheta_, eTheta_, 1, n, sectorShift);
  os::mapMerge(rightSphere2LineMap_, band, rightFisheye2LineMap_, Wb, Hb, W, H);
  cleanLineMaps(4);
}

// Clears the part of each belt table that lies beyond a jump in the horizontal coordinate. The
// left table is scanned from its middle to the right, the right table from its middle to the left.
// The work is done on host copies, which are written back at the end.
void OpenclSeamlessBlenderImpl::cleanLineMaps(int taskCount) {
  cv::Mat L, R;
  leftFisheye2LineMap_.copyTo(L);
  rightFisheye2LineMap_.copyTo(R);
  const int cols = L.cols, half = cols / 2;
  const float threshold = 0.005f;
  auto leftRule = [&L, cols, half, threshold](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      auto* row = L.ptr<cv::Vec2f>(i);
      bool cleared = false;
      for (int j = half + 1; j < cols; ++j) {
        // Once a jump is found, the rest of the row is cleared too. With values 0.500, 0.502 and
        // 0.510, the step of 0.008 exceeds 0.005, so the third entry and those after it become (0,
        // 0).
        if (cleared || std::fabs(row[j][0] - row[j - 1][0]) > threshold) {
          row[j] = cv::Vec2f(0, 0);
          cleared = true;
        }
      }
    }
  };
  auto rightRule = [&R, cols, half, threshold](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      auto* row = R.ptr<cv::Vec2f>(i);
      bool cleared = false;
      // The start is limited to cols - 2 because the loop reads column j + 1. With two columns,
      // half is 1, but the scan starts at 0.
      for (int j = std::min(half, cols - 2); j >= 0; --j) {
        if (cleared || std::fabs(row[j + 1][0] - row[j][0]) > threshold) {
          row[j] = cv::Vec2f(0, 0);
          cleared = true;
        }
      }
    }
  };
  // Half of the tasks go to each side. Four tasks give two bands per side, and the last band takes
  // the remainder: 101 rows are split into 50 and 51.
  const int bands = std::max(taskCount / 2, 1), bandHeight = L.rows / bands;
  std::vector<std::future<void>> tasks;
  for (int rule = 0; rule < 2; ++rule) {
    for (int k = 0; k < bands; ++k) {
      const int begin = k * bandHeight, end = k == bands - 1 ? L.rows : (k + 1) * bandHeight;
      if (rule == 0) {
        tasks.push_back(pool_->enqueue(leftRule, begin, end));
      } else {
        tasks.push_back(pool_->enqueue(rightRule, begin, end));
      }
    }
  }
  // The tasks hold references to L and R, so they must finish before the tables are copied back
  // and these locals go away.
  for (auto& t : tasks) t.get();
  L.copyTo(leftFisheye2LineMap_);
  R.copyTo(rightFisheye2LineMap_);
}

// Hands host copies of the belt tables to the dynamic stitcher, hence the need for a successful
// init. Stitch mode 4 is refused by processFrame until this has run.
void OpenclSeamlessBlenderImpl::initDynamicStitcher(int a, int b, std::string name, bool excludeEdges, bool d,
                                                    bool e, bool f, int segments, int h) {
  if (!readyFor("initDynamicStitcher")) return;
  const int t0 = lensTypes_[0];
  const bool wide = t0 == 33 || (t0 >= 38 && t0 <= 40);
  dynamicStitcher_.setLensType(t0);
  cv::Mat left, right;
  leftFisheye2LineMap_.copyTo(left);
  rightFisheye2LineMap_.copyTo(right);
  dynamicStitcher_.init(left, right, a, b, std::move(name), wide, d, e, f, beltWidth_, beltHeight_, segments, h);
  if (t0 == 33) computeMatchParams();
  // For this lens type, a panorama narrower than 150 pixels limits the belt range to its middle
  // third.
  if (t0 == 33 && outputWidth_ < 150) dynamicStitcher_.setBeltRange(0.33333334f, 0.6666667f);
  // keepAllSegments_ takes precedence over the excludeEdges argument.
  if (excludeEdges && !keepAllSegments_) dynamicStitcher_.setExcludedSegments({0, 1, 2, 3, 58, 59});
  if (keepAllSegments_ && t0 == 39) dynamicStitcher_.setMinRunLength(4);
  dynamicStitcherReady_ = true;
}

// Forgets the matching state but leaves dynamicStitcherReady_ set, so mode 4 can continue without
// a new initDynamicStitcher.
void OpenclSeamlessBlenderImpl::resetDynamicStitcher() {
  dynamicStitcher_.reset();
  beltFlowHistory_.reset(1);
}

// Derives the crossing check from one belt row. It looks for the rightmost column where the left
// template alpha is still above 0.01, then reads the left sphere alpha at the same place. Column
// 100 of a 256-wide belt with an alpha of 0.3 gives the values 100, 156 and 0.7.
void OpenclSeamlessBlenderImpl::computeMatchParams() {
  const int row = 800;
  if (leftSphere2LineMap_.rows <= row) {
    LOG(INFO) << kImpl << "::computeMatchParams the belt has " << leftSphere2LineMap_.rows
              << " rows, none at row 800; the match parameters stay unset";
    return;
  }
  cv::Mat A, S, T;
  leftSphereAlpha_.copyTo(A);
  leftSphere2LineMap_.copyTo(S);
  leftTemplateAlpha_.copyTo(T);
  const auto* entries = S.ptr<cv::Vec2f>(row);
  int found = -1;
  for (int j = 0; j < S.cols; ++j) {
    PixF32 v;
    sampleBilinearClampF32(T, entries[j], v, 1);
    // Later matches overwrite earlier ones, so the last column that passes is the one kept.
    if (v[0] > 0.01f) found = j;
  }
  if (found < 0) return;
  PixF32 a;
  sampleBilinearClampF32(A, entries[found], a, 1);
  dynamicStitcher_.setCrossingCheck(found, S.cols - found, 1.0f - a[0]);
}

// The common path for stills and frames. Input is checked before any buffer is touched, so a
// refused call leaves the belts, flows and map as they were. isFrame only affects how matchBelts
// works.
int OpenclSeamlessBlenderImpl::processFrame(const std::vector<cv::UMat>& images, bool isFrame, const char* who) {
  if (!readyFor(who)) return -1;
  const size_t needed = inputLayout_ == 0 ? 2 : 1;
  if (images.size() != needed) {
    LOG(ERROR) << kImpl << "::" << who << " map mode " << inputLayout_ << " takes " << needed
               << (needed == 1 ? " image" : " images") << ", got " << images.size();
    return -1;
  }
  const cv::UMat& first = images[0];
  // Map mode 1 takes a single image, so second is then the same image as first and the two belt
  // tables pick out their own lens.
  const cv::UMat& second = images[needed - 1];
  if (first.empty() || second.empty() || first.type() != CV_8UC1 || second.type() != CV_8UC1) {
    LOG(ERROR) << kImpl << "::" << who << " the seam update takes 8-bit grey images";
    return -1;
  }
  if (stitchMode_ == 4 && !dynamicStitcherReady_) {
    LOG(ERROR) << kImpl << "::" << who << " stitch mode 4 needs initDynamicStitcher first";
    return -1;
  }
  const int Wb = beltWidth_, Hb = beltHeight_;
  ensure(leftLineImageHost_, Hb, Wb, CV_8UC1);
  ensure(rightLineImageHost_, Hb, Wb, CV_8UC1);
  ensure(leftLineImage_, Hb, Wb, CV_8UC1);
  ensure(rightLineImage_, Hb, Wb, CV_8UC1);
  // The belts are rendered at matching size when that is also the full size or when the accuracy
  // level is 0. Otherwise they are rendered larger and reduced by area averaging, which costs more
  // but samples the lens image more densely.
  const bool full = fullBeltWidth_ == Wb && fullBeltHeight_ == Hb;
  if (full || beltAccuracyLevel_ == 0) {
    opencl_kor::mapImageNorm(first, leftLineImage_, leftFisheye2LineMap_);
    opencl_kor::mapImageNorm(second, rightLineImage_, rightFisheye2LineMap_);
  } else {
    ensure(leftLineImageFull_, fullBeltHeight_, fullBeltWidth_, CV_8UC1);
    ensure(rightLineImageFull_, fullBeltHeight_, fullBeltWidth_, CV_8UC1);
    opencl_kor::mapImageNorm(first, leftLineImageFull_, leftFisheye2LineMap_);
    opencl_kor::mapImageNorm(second, rightLineImageFull_, rightFisheye2LineMap_);
    cv::resize(leftLineImageFull_, leftLineImage_, cv::Size(Wb, Hb), 0, 0, cv::INTER_AREA);
    cv::resize(rightLineImageFull_, rightLineImage_, cv::Size(Wb, Hb), 0, 0, cv::INTER_AREA);
  }
  // Matching runs on the host, so the belts are brought down here and the flows are sent up again
  // afterwards.
  leftLineImage_.copyTo(leftLineImageHost_);
  rightLineImage_.copyTo(rightLineImageHost_);

  matchBelts(isFrame);
  rightBeltFlow_.copyTo(rightBeltFlowDevice_);
  leftBeltFlow_.copyTo(leftBeltFlowDevice_);
  const int W = outputWidth_, H = outputHeight_;
  // The flows are used crosswise: the left line map goes with rightBeltFlow_ and the right one
  // with leftBeltFlow_. The last argument selects the lens. The second call runs even when the
  // first fails, and either failure makes the result -1.
  const int s0 = os::getLeftLineSphereMap(leftFisheye2LineMap_, leftBeltFlowDevice_, leftSphereAlpha_,
                                          line2SphereMap_, fisheye2SphereMap_, Wb, Hb, W, H, 0);
  const int s1 = os::getLeftLineSphereMap(rightFisheye2LineMap_, rightBeltFlowDevice_, rightSphereAlpha_,
                                          line2SphereMap_, fisheye2SphereMap_, Wb, Hb, W, H, 1);
  return s0 == 0 && s1 == 0 ? 0 : -1;
}

// Fills both host flow fields from the host belts. Mode 4 uses the dynamic stitcher, which also
// yields the alpha index; the other modes use the belt flow functions, with the history variant
// for frames.
void OpenclSeamlessBlenderImpl::matchBelts(bool isFrame) {
  if (stitchMode_ == 4) {
    dynamicStitcher_.process(leftLineImageHost_, rightLineImageHost_, rightBeltFlow_, leftBeltFlow_, isFrame ? 1 : 0);
    alphaIndex_ = dynamicStitcher_.getState();
    std::cout << "alphaIdx: " << alphaIndex_ << std::endl;
    // With a single alpha level there is nothing to choose, so the template blender is left alone.
    if (templateAlphaLevels_.size() > 1) templateBlender_->selectLevel(alphaIndex_);
  } else if (isFrame) {
    computeBeltFlowWithHistory(beltFlowHistory_, leftLineImageHost_, rightLineImageHost_, rightBeltFlow_,
                               leftBeltFlow_, 0, stitchMode_);
  } else {
    computeBeltFlow(beltFlowHistory_, leftLineImageHost_, rightLineImageHost_, rightBeltFlow_, leftBeltFlow_, 0,
                    stitchMode_);
  }
}

bool OpenclSeamlessBlenderImpl::singleDeviceImage(cv::InputArray in, const char* who, cv::UMat& out) const {
  if (firstDeviceImage(in, out)) return true;
  LOG(INFO) << kImpl << "::" << who << "wrong input";
  return false;
}

// Treats the image as a still. One image fits map mode 1 only; in mode 0 processFrame refuses it
// because it needs two.
int OpenclSeamlessBlenderImpl::setImage(cv::InputArray image) {
  cv::UMat one;
  if (!singleDeviceImage(image, "setImage", one)) return -1;
  return processFrame({one}, false, "setImage");
}

int OpenclSeamlessBlenderImpl::setFrame(cv::InputArray frame) {
  cv::UMat one;
  if (!singleDeviceImage(frame, "setFrame", one)) return -1;
  return processFrame({one}, true, "setFrame");
}

// Takes the lenses as two device images, which fits map mode 0. The size and type check comes
// before the grey conversion, since the channel count of the left image decides for both.
int OpenclSeamlessBlenderImpl::setFrame(cv::InputArray left, cv::InputArray right) {
  cv::UMat l, r;
  if (!isDeviceKind(left.kind()) || !firstDeviceImage(left, l) || !firstDeviceImage(right, r)) {
    LOG(INFO) << kImpl << "::setFrame" << "wrong input";
    return -1;
  }
  if (l.size() != r.size() || l.type() != r.type()) {
    LOG(ERROR) << kImpl << "::setFrame the right image differs from the left in size or type";
    return -1;
  }
  // Grey copies: the caller's frames stay as they are.
  if (l.channels() == 3) {
    cv::UMat gl, gr;
    cv::cvtColor(l, gl, cv::COLOR_BGR2GRAY);
    cv::cvtColor(r, gr, cv::COLOR_BGR2GRAY);
    l = gl;
    r = gr;
  }
  return processFrame({l, r}, true, "setFrame");
}

// Blends without matching, so the seam stays as the last update left it.
int OpenclSeamlessBlenderImpl::blendImageWithNotSetImage(cv::InputArray image, cv::OutputArray pano) {
  if (!readyFor("blendImageWithNotSetImage")) return -1;
  return templateBlender_->blendImage(image, pano);
}

// The return value is that of the template blender. If the seam update fails, that shows only in
// the log and blending still goes ahead.
int OpenclSeamlessBlenderImpl::blendImage(cv::InputArray image, cv::OutputArray pano) {
  if (!readyFor("blendImage")) return -1;
  setImage(image);
  return templateBlender_->blendImage(image, pano);
}

int OpenclSeamlessBlenderImpl::blendFrame(cv::InputArray frame, cv::OutputArray pano) {
  if (!readyFor("blendFrame")) return -1;
  setFrame(frame);
  return templateBlender_->blendImage(frame, pano);
}

// A map with more rows than the lenses need is accepted, but its width must match exactly. After a
// rejected map, the state is unchanged.
void OpenclSeamlessBlenderImpl::replaceMap(cv::InputArray map, bool forSteadix) {
  if (!readyFor("setFisheye2SphereMap")) return;
  if (map.empty() || map.type() != CV_32FC2 || map.cols() != outputWidth_ ||
      map.rows() < lensCount_ * outputHeight_) {
    LOG(ERROR) << kImpl << "::setFisheye2SphereMap needs a " << outputWidth_ << " x " << lensCount_ * outputHeight_
               << " CV_32FC2 map; the old map is kept";
    return;
  }
  // A device map is not copied: fisheye2SphereMap_ then shares its buffer with the caller's UMat.
  // A host map is copied to the device.
  if (map.kind() == cv::_InputArray::UMAT) {
    fisheye2SphereMap_ = map.getUMat();
  } else {
    map.getMat().copyTo(fisheye2SphereMap_);
  }
  if (forSteadix && inputLayout_ == 1) os::changeFisheye2SphereMapForSteadix(fisheye2SphereMap_);
  // The belt tables are derived from the fisheye map, so they must follow it; otherwise the next
  // frame would render its belts through the old map.
  refreshLineMaps();
  templateBlender_->setFisheye2SphereMap(fisheye2SphereMap_);
}

void OpenclSeamlessBlenderImpl::setFisheye2SphereMap(cv::InputArray map) { replaceMap(map, false); }

void OpenclSeamlessBlenderImpl::setFisheye2SphereMapForSteadix(cv::InputArray map) { replaceMap(map, true); }

// The tables from belt to panorama depend on geometry alone and remain valid, so only the merge
// with the new fisheye map is repeated.
void OpenclSeamlessBlenderImpl::refreshLineMaps() {
  const int W = outputWidth_, H = outputHeight_, Wb = beltWidth_, Hb = beltHeight_;
  cv::UMat band;
  fisheye2SphereMap_(lensRects_[0]).copyTo(band);
  os::mapMerge(leftSphere2LineMap_, band, leftFisheye2LineMap_, Wb, Hb, W, H);
  fisheye2SphereMap_(lensRects_[1]).copyTo(band);
  os::mapMerge(rightSphere2LineMap_, band, rightFisheye2LineMap_, Wb, Hb, W, H);
}

// Modes 1 and 2 return a map prepared for OpenGL with one extra column; any other mode returns the
// lens region as it is. A negative lens number becomes very large in the cast, so it fails the
// range check and gives an empty map.
void OpenclSeamlessBlenderImpl::getMapWithMode(cv::OutputArray out, int mode, int lens) {
  if (static_cast<size_t>(lens) >= lensRects_.size() || fisheye2SphereMap_.empty()) {
    out.assign(cv::UMat());
    return;
  }
  const cv::UMat region = fisheye2SphereMap_(lensRects_[static_cast<size_t>(lens)]);
  if (mode != 1 && mode != 2) {
    out.assign(region);
    return;
  }
  const int w = region.cols, h = region.rows;
  cv::UMat padded = zeros(h, w + 1, region.type());
  cv::UMat body = padded.colRange(0, w);
  region.copyTo(body);
  cv::UMat packed = padded.clone();  // continuous for the kernel
  const float iw = static_cast<float>(offsetWidths_.empty() ? 1 : std::max(offsetWidths_[0], 1));
  const float ih = static_cast<float>(offsetHeights_.empty() ? 1 : std::max(offsetHeights_[0], 1));
  // The input size falls back to the offset size when it is not set, and that falls back to 1, so
  // the divisions below never meet zero. For a width of 1920, the half-pixel margin is 0.5 / 1920,
  // about 0.00026.
  const int inputW = inputWidths_.empty() || inputWidths_[0] <= 0 ? static_cast<int>(iw) : inputWidths_[0];
  const int inputH = inputHeights_.empty() || inputHeights_[0] <= 0 ? static_cast<int>(ih) : inputHeights_[0];
  os::changeMapForOpenGL(packed, mode == 2, lens == 0, 0.5f / static_cast<float>(inputW),
                         0.5f / static_cast<float>(inputH));
  // The last column repeats the first so that sampling can cross the panorama's edge: 1024 columns
  // become 1025, and column 1024 equals column 0. This has to follow changeMapForOpenGL, so that
  // the copy holds the converted values.
  cv::UMat last = packed.col(w);
  packed.col(0).copyTo(last);
  out.assign(packed);
}

void OpenclSeamlessBlenderImpl::getLeftMap(cv::OutputArray out, int mode) { getMapWithMode(out, mode, 0); }

void OpenclSeamlessBlenderImpl::getRightMap(cv::OutputArray out, int mode) { getMapWithMode(out, mode, 1); }

namespace {

// Adds a copy of column 0 at the right edge, matching the width of the maps returned in modes 1
// and 2. The alpha must not be empty, which both callers check.
cv::UMat withWrapColumn(const cv::UMat& alpha) {
  cv::UMat padded = zeros(alpha.rows, alpha.cols + 1, alpha.type());
  cv::UMat body = padded.colRange(0, alpha.cols);
  alpha.copyTo(body);
  cv::UMat last = padded.col(alpha.cols);
  alpha.col(0).copyTo(last);
  return padded;
}

}  // namespace

void OpenclSeamlessBlenderImpl::getLeftTemplateAlpha(cv::OutputArray out, int mode) {
  const cv::UMat value =
      (mode == 1 || mode == 2) && !leftTemplateAlpha_.empty() ? withWrapColumn(leftTemplateAlpha_) : leftTemplateAlpha_;
  // A list is replaced by one entry holding the alpha. Other kinds of output are left untouched.
  if (out.kind() == cv::_InputArray::UMAT) {
    out.assign(value);
  } else if (out.kind() == cv::_InputArray::STD_VECTOR_UMAT) {
    auto& list = *static_cast<std::vector<cv::UMat>*>(out.getObj());
    list.assign(1, value);
  }
}

void OpenclSeamlessBlenderImpl::getRightTemplateAlpha(cv::OutputArray out, int mode) {
  if (out.kind() != cv::_InputArray::UMAT) return;
  out.assign((mode == 1 || mode == 2) && !rightTemplateAlpha_.empty() ? withWrapColumn(rightTemplateAlpha_)
                                                                       : rightTemplateAlpha_);
}

// ---------------------------------------------------------------------------
// Formats

void OpenclSeamlessBlenderBGR::createTemplateBlender() {
  templateBlender_ = std::make_shared<OpenclTemplateBlenderBGR>();
}

// Accepts a host or a device image, converts it to a separate grey image and runs the seam update
// on that. It passes a single image, which suits map mode 1. The printed time includes the grey
// conversion.
int OpenclSeamlessBlenderBGR::greyUpdate(cv::InputArray image, bool isFrame, const char* who) {
  const int64_t t0 = cv::getTickCount();
  const int kind = image.kind();
  if (kind != cv::_InputArray::UMAT && kind != cv::_InputArray::MAT) {
    LOG(INFO) << "kor::OpenclSeamlessBlenderBGR::" << who << "wrong input";
    return -1;
  }
  if (image.channels() != 3) {
    LOG(ERROR) << "kor::OpenclSeamlessBlenderBGR::" << who << " takes BGR images, got " << image.channels()
               << " channels";
    return -1;
  }
  cv::UMat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  const int result = processFrame({grey}, isFrame, who);
  std::cout << "kor::OpenclSeamlessBlenderBGR::" << who << " time:"
            << static_cast<double>(cv::getTickCount() - t0) / cv::getTickFrequency() << std::endl;
  return result;
}

int OpenclSeamlessBlenderBGR::setImage(cv::InputArray image) { return greyUpdate(image, false, "setImage"); }

int OpenclSeamlessBlenderBGR::setFrame(cv::InputArray frame) { return greyUpdate(frame, true, "setFrame"); }

// Only the template blender changes for this format; the seam update is the inherited one, which
// takes 8-bit single-channel images.
void OpenclSeamlessBlenderNV12::createTemplateBlender() {
  templateBlender_ = std::make_shared<OpenclTemplateBlenderNV12>();
}

void OpenclSeamlessBlenderYUV420P::createTemplateBlender() {
  templateBlender_ = std::make_shared<OpenclTemplateBlenderYUV420P>();
}

}  // namespace kor
