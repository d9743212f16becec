// Per-frame seam refinement of the CPU seamless blender: the lens images are
// resampled into the two belts, the belt displacement is measured, and the
// blend-zone entries of both lenses' maps are corrected in place.

#include <future>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderImpl.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"
#include "llog/llog.h"

namespace kor {

using detail::runRowBands;
using detail::waitAll;

namespace {

// The belts' resampling, both lenses' rows side by side: 30 bands a lens
// (108 rows of the 3240-row full belt, whole blocks of 2, 3 or 4 rows for
// the averaging below), a few a task so that a worker the busy machine
// wakes late leaves little to wait for, taken by the calling thread and 11
// of the pool's workers (more cost processor time and, on a loaded
// machine, wall time too).
const RowBands kBeltBands(30, 12);

// The map correction, both lenses side by side: short bands (it reads the
// flows and maps just written on other cores), taken by six tasks; more
// only add their wake-ups' processor time, not speed.
const RowBands kRefineBands(12, 6);

// Re-creates `m` as a cleared image when its size or type differ.
void ensureBelt(cv::Mat& m, int rows, int cols) {
  if (m.rows != rows || m.cols != cols || m.type() != CV_8UC1) m = cv::Mat::zeros(rows, cols, CV_8UC1);
}

// The one image a single-image entry point works on: a matrix, or the first
// of a list. Empty for any other kind.
bool singleImage(cv::InputArray in, cv::Mat& out) {
  if (in.kind() == cv::_InputArray::MAT) {
    out = in.getMat();
    return true;
  }
  if (in.kind() == cv::_InputArray::STD_VECTOR_MAT) {
    std::vector<cv::Mat> list;
    in.getMatVector(list);
    out = list.empty() ? cv::Mat() : list[0];
    return true;
  }
  return false;
}

}  // namespace

void SeamlessBlenderImpl::refineSeam(cv::InputArray lenses, cv::Mat& mapStack, bool history) {
  if (leftFisheye2Line_.empty() || !templateBlender_) {
    LOG(INFO) << "kor::SeamlessBlenderImpl::refineSeam" << " called before a successful init; ignored";
    return;
  }
  cv::Mat lens0, lens1;
  if (inputLayout_ == 1) {
    if (!singleImage(lenses, lens0)) return;
    lens1 = lens0;
  } else {
    if (lenses.kind() != cv::_InputArray::STD_VECTOR_MAT) return;
    std::vector<cv::Mat> list;
    lenses.getMatVector(list);
    if (list.size() < 2) return;
    lens0 = list[0];
    lens1 = list[1];
  }
  if (lens0.empty() || lens1.empty() || lens0.channels() > 1 || lens1.channels() > 1 || lens0.depth() != CV_8U ||
      lens1.depth() != CV_8U)
    return;
  if (stitchMode_ == 4 && !dynamicStitcherReady_) {
    LOG(ERROR) << "kor::SeamlessBlenderImpl::refineSeam" << " stitch mode 4 needs initDynamicStitcher first";
    return;
  }

  const int Wb = beltWidth_, Hb = beltHeight_;
  ensureBelt(leftLine_, Hb, Wb);
  ensureBelt(rightLine_, Hb, Wb);
  const bool full = fullBeltWidth_ == Wb && fullBeltHeight_ == Hb;
  // Both lenses' bands at once, side by side on the pool.
  if (full || beltAccuracyLevel_ == 0) {
    remapEachWithWrap<PixU8>({{lens0, leftLine_, leftFisheye2Line_}, {lens1, rightLine_, rightFisheye2Line_}}, 0, 1,
                             kBeltBands, *pool_);
  } else if (beltAccuracyLevel_ == 1) {
    ensureBelt(leftFullLine_, fullBeltHeight_, fullBeltWidth_);
    ensureBelt(rightFullLine_, fullBeltHeight_, fullBeltWidth_);
    // A full belt a whole multiple of the belt, in bands of whole blocks, is
    // averaged down band by band as soon as each is resampled (area
    // averaging by a whole factor takes every belt pixel from its own block
    // alone); otherwise each belt once its full belt is complete.
    const int f = fullBeltHeight_ / Hb;
    const int bandRows = (fullBeltHeight_ + kBeltBands.bands - 1) / kBeltBands.bands;
    const bool byBand = f > 1 && fullBeltHeight_ == f * Hb && fullBeltWidth_ == f * Wb && bandRows % f == 0;
    cv::Mat* full[2] = {&leftFullLine_, &rightFullLine_};
    cv::Mat* line[2] = {&leftLine_, &rightLine_};
    remapEachWithWrap<PixU8>(
        {{lens0, leftFullLine_, leftFisheye2Line_}, {lens1, rightFullLine_, rightFisheye2Line_}}, 0, 1, kBeltBands,
        *pool_,
        [&](size_t k, int begin, int end) {
          if (!byBand) return;
          cv::Mat part = line[k]->rowRange(begin / f, end / f);
          detail::shrinkByArea(full[k]->rowRange(begin, end), part);
        });
    if (!byBand) {
      std::vector<std::future<void>> shrink;
      for (int k = 0; k < 2; ++k)
        shrink.push_back(pool_->enqueue([&, k]() { cv::resize(*full[k], *line[k], cv::Size(Wb, Hb), 0, 0, cv::INTER_AREA); }));
      waitAll(shrink);
    }
  }

  if (stitchMode_ == 4) {
    dynamicStitcher_.process(leftLine_, rightLine_, leftToRightFlow_, rightToLeftFlow_, history ? 1 : 0);
    alphaIndex_ = dynamicStitcher_.getState();
    if (alphaTemplates_.size() >= 2) templateBlender_->selectLevel(alphaIndex_);
  } else if (history) {
    computeBeltFlowWithHistory(beltFlowHistory_, leftLine_, rightLine_, leftToRightFlow_, rightToLeftFlow_, 0,
                               stitchMode_);
  } else {
    computeBeltFlow(beltFlowHistory_, leftLine_, rightLine_, leftToRightFlow_, rightToLeftFlow_, 0, stitchMode_);
  }

  const int H = outputHeight_;
  if (lensRegions_.size() < 2 || mapStack.rows < lensRegions_[1].y + H) return;
  cv::Mat out0 = mapStack(lensRegions_[0]);
  cv::Mat out1 = mapStack(lensRegions_[1]);
  // Both lenses' bands at once.
  detail::runPartBands(*pool_, {std::min(out0.rows, leftAlpha_.rows), std::min(out1.rows, rightAlpha_.rows)},
                       kRefineBands, [&](size_t lens, int begin, int end) {
                         if (lens == 0)
                           refineLensMapRows(leftFisheye2Line_, rightToLeftFlow_, leftAlpha_, line2Sphere_, out0,
                                             begin, end);
                         else
                           refineLensMapRows(rightFisheye2Line_, leftToRightFlow_, rightAlpha_, line2Sphere_, out1,
                                             begin, end);
                       });
  // The template blender's gather tables were built from the old maps.
  templateBlender_->invalidateGather();
}

void SeamlessBlenderImpl::refineLensMap(const cv::Mat& fisheye2Line, const cv::Mat& flow, const cv::Mat& alpha,
                                        const cv::Mat& line2Sphere, cv::Mat out, int bands) {
  runRowBands(*pool_, std::min(out.rows, alpha.rows), bands, [&](int begin, int end) {
    refineLensMapRows(fisheye2Line, flow, alpha, line2Sphere, out, begin, end);
  });
}

void SeamlessBlenderImpl::refineLensMapRows(const cv::Mat& fisheye2Line, const cv::Mat& flow, const cv::Mat& alpha,
                                            const cv::Mat& line2Sphere, cv::Mat& out, int begin, int end) const {
  const float maxX = static_cast<float>(flow.cols - 1);
  const float maxY = static_cast<float>(flow.rows - 1);
  for (int r = begin; r < end; ++r) {
    const float* w = alpha.ptr<float>(r);
    const cv::Vec2f* L = line2Sphere.ptr<cv::Vec2f>(r);
    cv::Vec2f* o = out.ptr<cv::Vec2f>(r);
    for (int c = 0; c < out.cols; ++c) {
      const float a = w[c];
      if (!(a > 0.0f && a < 1.0f)) continue;
      const cv::Vec2f p = L[c];
      PixF32x2 d;
      sampleBilinearClampF32x2(flow, p, d, 2);
      cv::Vec2f q(p[0] + (1.0f - a) * d[0], p[1] + (1.0f - a) * d[1]);
      q[0] = std::min(q[0] > 0.0f ? q[0] : 0.0f, maxX);
      q[1] = std::min(q[1] > 0.0f ? q[1] : 0.0f, maxY);
      PixF32x2 m;
      sampleBilinearClampValidF32x2(fisheye2Line, q, m, 2);
      if (static_cast<double>(m[0]) > 1e-8 && static_cast<double>(m[1]) > 1e-8) o[c] = cv::Vec2f(m[0], m[1]);
    }
  }
}

int SeamlessBlenderImpl::frameEntry(cv::InputArray image, bool history, const char* name) {
  cv::Mat m;
  if (!singleImage(image, m)) {
    LOG(INFO) << name << "wrong input!";
    return -1;
  }
  refineSeam(m, mapStack_, history);
  return 0;
}

int SeamlessBlenderImpl::setImage(cv::InputArray image) {
  return frameEntry(image, false, "kor::SeamlessBlenderImpl::setImage");
}

int SeamlessBlenderImpl::setFrame(cv::InputArray frame) {
  return frameEntry(frame, true, "kor::SeamlessBlenderImpl::setFrame");
}

int SeamlessBlenderImpl::setFrame(cv::InputArray left, cv::InputArray right) {
  cv::Mat l, r;
  if (!singleImage(left, l) || !singleImage(right, r)) {
    LOG(INFO) << "kor::SeamlessBlenderImpl::setFrame" << "wrong input!";
    return -1;
  }
  if (!l.empty() && !r.empty() && l.channels() == 3) {
    cv::Mat gl, gr;
    cv::cvtColor(l, gl, cv::COLOR_BGR2GRAY);
    if (r.channels() == 3) {
      cv::cvtColor(r, gr, cv::COLOR_BGR2GRAY);
    } else {
      gr = r;
    }
    l = gl;
    r = gr;
  }
  refineSeam(std::vector<cv::Mat>{l, r}, mapStack_, true);
  return 0;
}

int SeamlessBlenderImpl::setFrame(std::vector<cv::_InputArray> lenses) {
  cv::Mat l, r;
  if (lenses.size() < 2 || !singleImage(lenses[0], l) || !singleImage(lenses[1], r) || l.empty() || r.empty() ||
      l.rows != r.rows || l.type() != r.type()) {
    LOG(INFO) << "kor::SeamlessBlenderImpl::setFrame" << "wrong input!";
    return -1;
  }
  cv::Mat joined;
  cv::hconcat(l, r, joined);
  refineSeam(joined, mapStack_, true);
  return 0;
}

bool SeamlessBlenderImpl::readyToBlend(const char* name) const {
  if (!templateBlender_) LOG(ERROR) << "kor::SeamlessBlenderImpl::" << name << " called before init";
  return static_cast<bool>(templateBlender_);
}

int SeamlessBlenderImpl::blendImageWithNotSetImage(cv::InputArray image, cv::OutputArray pano) {
  if (!readyToBlend("blendImageWithNotSetImage")) return -1;
  return templateBlender_->blendImage(image, pano);
}

int SeamlessBlenderImpl::blendImage(cv::InputArray image, cv::OutputArray pano) {
  if (!readyToBlend("blendImage")) return -1;
  setImage(image);
  return templateBlender_->blendImage(image, pano);
}

int SeamlessBlenderImpl::blendFrame(cv::InputArray frame, cv::OutputArray pano) {
  if (!readyToBlend("blendFrame")) return -1;
  setFrame(frame);
  return templateBlender_->blendImage(frame, pano);
}

int SeamlessBlenderImpl::blendFrame(cv::InputArray left, cv::InputArray right, cv::OutputArray pano) {
  if (!readyToBlend("blendFrame")) return -1;
  setFrame(left, right);
  return templateBlender_->blendImage(left, right, pano);
}

}  // namespace kor
