/*
 * Measures how two overlapping lens images differ in colour and stores per-lens gains in result_.
 * The functions in opencl_color_adjustment each start one kernel, and the class chains them.
 * setOffset supplies the lens count by which setFisheye2SphereMap slices its map, and setSphereMap
 * builds the rotation tables that setAlphas and setFisheye2SphereMap sample through, so both come
 * first. calculate then uses the prepared masks and maps for each pair of images, turns the gains
 * back into the panorama frame and applies the optional edge factors.
 */
#include "ZidaDuzuvuvaViv/Opencl/ColorAdjustment/OpenclColorAdjustment.h"

#include "ZidaDuzuvuvaViv/Opencl/Dewarp/OpenclDewarp.h"
#include "ZidaDuzuvuvaViv/Opencl/private/OclKernel.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "ZidaDuzuvuvaViv/opencl_programs.h"

namespace kor {

namespace opencl_color_adjustment {

using namespace ocl_detail;

namespace {
// Takes the common error texts for a kernel and replaces the create line with this module's
// wording.
KernelLines lines(const std::string& name) {
  KernelLines l = capitalLines(name);
  l.create = "Opencl Kernel Error:" + name + "  Create Kernel  error !";
  return l;
}
}  // namespace

int getMaskFromAlpha(const cv::UMat& alpha, cv::UMat& mask) {
  return launch("kernel_getMaskFromAlpha", cl_programs::color_mask, lines("kernel_getMaskFromAlpha"), alpha.cols,
                alpha.rows, in(alpha), out(mask), alpha.cols, alpha.rows);
}

// The launch grid is 1 by left.rows, so the work is split by row. calculate passes transposed
// images for this reason: a row here is a column of the seam frame. The type of left alone picks
// the kernel, so right must already have the same type.
int getMean(const cv::UMat& left, const cv::UMat& right, const cv::UMat& mask, cv::UMat& leftMean,
            cv::UMat& rightMean, int leftIndex, int rightIndex) {
  const char* name = nullptr;
  if (left.type() == CV_8UC3) {
    name = "kernel_getMean_uchar3";
  } else if (left.type() == CV_16UC1) {
    name = "kernel_getMean_ushort";
  } else {
    LOG(ERROR) << "Not Support getMean type :" << left.type();
    return kUnsupported;
  }
  return launchGrid(name, cl_programs::color_mean, lines(name), 1, left.rows, 1, 16, in(left), in(right), in(mask),
                    inout(leftMean), inout(rightMean), leftIndex, rightIndex, left.cols, left.rows, leftMean.cols,
                    leftMean.rows);
}

// Here the grid is width by 1, one item per seam column. BGRAlpha is passed as inout and holds 1
// everywhere when calculate calls this.
int getBGRAlpha(const cv::UMat& leftMeans, const cv::UMat& rightMeans, cv::UMat& BGRAlpha, int topIndex,
                int bottomIndex, int width, int height) {
  return launchGrid("kernel_getBGRAlpha", cl_programs::color_gain, lines("kernel_getBGRAlpha"), width, 1, 16, 1,
                    in(leftMeans), in(rightMeans), inout(BGRAlpha), topIndex, bottomIndex, width, height,
                    leftMeans.cols);
}

int openclMulCompensate(cv::UMat& bgrAlpha, const cv::UMat& compensate) {
  return launch("kernel_MulCompensate", cl_programs::color_remap, lines("kernel_MulCompensate"), bgrAlpha.cols,
                bgrAlpha.rows, inout(bgrAlpha), in(compensate), bgrAlpha.cols, bgrAlpha.rows);
}

int openclGetRotMap(cv::UMat& map, const cv::UMat& sphereMap, const cv::UMat& rotation) {
  return launch("kernel_getRotMap", cl_programs::color_remap, lines("kernel_getRotMap"), map.cols, map.rows, out(map),
                in(sphereMap), in(rotation), map.cols, map.rows, sphereMap.cols, sphereMap.rows);
}

// The channel count goes to the kernel because one kernel serves alphas with one channel, remap
// tables and gains with three. The size of output sets the launch grid.
int openclGetImage(const cv::UMat& input, cv::UMat& output, const cv::UMat& map) {
  return launch("kernel_getImage_float", cl_programs::color_remap, lines("kernel_getImage"), output.cols, output.rows,
                in(input), out(output), in(map), input.cols, input.rows, input.channels(), output.cols, output.rows,
                map.cols, map.rows);
}

int openclBGRAlphaCompensate(const cv::UMat& fisheyeMap, cv::UMat& left, cv::UMat& right, int offsetWidth,
                             int offsetHeight, float cx0, float cy0, float radius0, float cx1, float cy1,
                             float radius1, float minRadius) {
  return launch("kernel_setBGRAlphaCompensate", cl_programs::color_remap, lines("kernel_setBGRAlphaCompensate"),
                left.cols, left.rows, in(fisheyeMap), inout(left), inout(right), left.cols, left.rows, offsetWidth,
                offsetHeight, cx0, cy0, radius0, cx1, cy1, radius1, minRadius);
}

}  // namespace opencl_color_adjustment

using namespace opencl_color_adjustment;

namespace {

// The matrix is filled on the host through a raw float pointer and then copied, so the returned
// UMat owns its data after the local Mat is gone.
cv::UMat rotationY(float degrees) {
  cv::Mat r = cv::Mat::eye(3, 3, CV_32F);
  rotateY(degrees, r.ptr<float>());
  cv::UMat u;
  r.copyTo(u);
  return u;
}

// Allocates only when the size or type changes; the old entries are overwritten by the kernel.
void buildTable(cv::UMat& table, const cv::UMat& sphereMap, float degrees) {
  if (table.size() != sphereMap.size() || table.type() != CV_32FC2) table.create(sphereMap.size(), CV_32FC2);
  openclGetRotMap(table, sphereMap, rotationY(degrees));
}

}  // namespace

void OpenclColorAdjustment::setOffset(const OffsetParams& params) {
  params.getLensCircles(cx_, cy_, radius_);
  params.getImageSizes(widths_, heights_);
  params.getLensCount(lensCount_);
}

// The two tables are opposite turns about Y: one sampled through +90 degrees is undone by the one
// through -90. Both must be rebuilt when the sphere map changes, and the alphas and fisheye map
// set again, because their rotated copies came from the old tables.
void OpenclColorAdjustment::setSphereMap(const cv::UMat& sphereMap) {
  mapWidth_ = sphereMap.cols;
  mapHeight_ = sphereMap.rows;
  sphereMap_ = sphereMap;
  buildTable(toSeam_, sphereMap, 90.0f);
  buildTable(fromSeam_, sphereMap, -90.0f);
}

// The first alpha fixes the size of the masks, gains and result, so all alphas are expected to
// share it. An empty list clears the lists but leaves result_ as it was.
void OpenclColorAdjustment::setAlphas(const std::vector<cv::UMat>& alphas) {
  rotatedAlphas_.clear();
  masks_.clear();
  gains_.clear();
  if (alphas.empty()) return;
  const int n = static_cast<int>(alphas.size());
  const int w = alphas[0].cols, h = alphas[0].rows;
  // Lens results are stacked vertically: two alphas of 1024 x 512 give a result 1024 wide and 1024
  // high.
  result_ = cv::UMat::zeros(n * h, w, CV_32FC3);
  for (const cv::UMat& alpha : alphas) {
    cv::UMat rotated = cv::UMat::zeros(alpha.size(), CV_32FC1);
    openclGetImage(alpha, rotated, toSeam_);
    cv::UMat mask = cv::UMat::zeros(h, w, CV_8UC1);
    getMaskFromAlpha(rotated, mask);
    rotatedAlphas_.push_back(rotated);
    masks_.push_back(mask);
    gains_.push_back(cv::UMat::zeros(h, w, CV_32FC3));
  }
}

void OpenclColorAdjustment::setFisheye2SphereMap(const cv::UMat& map) {
  fisheyeMap_ = map;
  rotatedMaps_.clear();
  if (lensCount_ <= 0) return;
  // Lenses are stacked in equal slices: 1024 rows and two lenses give rows 0 to 511 and 512 to
  // 1023. Rows left over by the integer division are ignored.
  const int sliceHeight = map.rows / lensCount_;
  for (int i = 0; i < lensCount_; ++i) {
    const cv::UMat slice = map.rowRange(i * sliceHeight, (i + 1) * sliceHeight).clone();
    cv::UMat rotated = cv::UMat::zeros(slice.size(), map.type());
    openclGetImage(slice, rotated, toSeam_);
    rotatedMaps_.push_back(rotated);
  }
}

// The factors are computed once, here, from the current lens circles and fisheye map. After either
// changes, this must be called again for the change to show. If the inputs are missing,
// compensation is switched off.
void OpenclColorAdjustment::setCompensate(bool on) {
  compensate_ = on;
  if (!on) return;
  if (cx_.size() < 2 || widths_.empty() || fisheyeMap_.empty()) {
    LOG(ERROR) << "OpenclColorAdjustment: edge compensation needs two lenses and the fisheye map";
    compensate_ = false;
    return;
  }
  edgeFactors_ = cv::UMat(2 * mapHeight_, mapWidth_, CV_32FC1, cv::Scalar(1.0));
  cv::UMat left(mapHeight_, mapWidth_, CV_32FC1, cv::Scalar(1.0));
  cv::UMat right(mapHeight_, mapWidth_, CV_32FC1, cv::Scalar(1.0));
  openclBGRAlphaCompensate(fisheyeMap_, left, right, widths_[0], heights_[0], cx_[0], cy_[0], radius_[0], cx_[1],
                           cy_[1], radius_[1], 0.9f);
  left.copyTo(edgeFactors_.rowRange(0, mapHeight_));
  right.copyTo(edgeFactors_.rowRange(mapHeight_, 2 * mapHeight_));
}

void OpenclColorAdjustment::calculate(const std::vector<cv::UMat>& images) {
  if (masks_.size() < 2 || rotatedMaps_.size() < 2 || images.size() < 2) {
    LOG(ERROR) << "OpenclColorAdjustment: calculate before the alphas and maps of two lenses";
    return;
  }
  const int type = images[0].type();
  if ((type != CV_8UC3 && type != CV_16UC1) || images[1].type() != type) {
    LOG(ERROR) << "OpenclColorAdjustment: unsupported lens image type " << type << " and " << images[1].type()
               << ", gains stay 1";
    result_.setTo(cv::Scalar::all(1.0));
    return;
  }
  const int W = masks_[0].cols, H = masks_[0].rows;
  cv::UMat overlap;
  // Dividing by 255 keeps the product in 8 bits: 255 * 255 / 255 is 255, while a zero in either
  // mask gives zero.
  cv::multiply(masks_[0], masks_[1], overlap, 1.0 / 255.0);
  std::vector<cv::UMat> seam(2);
  for (int i = 0; i < 2; ++i) {
    seam[i] = cv::UMat::zeros(H, W, type);
    // Slice index 0 is right for both lenses because each rotated map is already a single slice.
    // Pixels outside the overlap keep the zero they start with.
    opencl_kor::mapMaskImageNorm(images[i], seam[i], rotatedMaps_[i], overlap, 0);
  }
  cv::UMat leftMean = cv::UMat::zeros(W, 1, CV_32FC3), rightMean = cv::UMat::zeros(W, 1, CV_32FC3);
  cv::UMat t0, t1, tOverlap;
  cv::transpose(seam[0], t0);
  cv::transpose(seam[1], t1);
  cv::transpose(overlap, tOverlap);
  getMean(t0, t1, tOverlap, leftMean, rightMean, 0, 0);
  // result_ first serves as scratch space for gains in the seam frame. It must be reset for each
  // call, since it still holds the finished gains of the previous one.
  result_.setTo(cv::Scalar::all(1.0));
  getBGRAlpha(leftMean, rightMean, result_, 0, 1, W, H);
  for (int i = 0; i < 2; ++i) {
    // The half is cloned so that the kernel reads a separate buffer, and the gains turned back to
    // the panorama frame then replace it.
    const cv::UMat half = result_.rowRange(i * H, (i + 1) * H).clone();
    openclGetImage(half, gains_[i], fromSeam_);
    gains_[i].copyTo(result_.rowRange(i * H, (i + 1) * H));
  }
  // The edge factors are in the panorama frame, so they can be multiplied in only after the gains
  // have been turned back.
  if (compensate_) openclMulCompensate(result_, edgeFactors_);
}

}  // namespace kor
