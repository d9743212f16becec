// Per-frame blending: input forms, the choice of variant, and the weighted
// lens sum by inverse mapping (reference form and gather tables).

#include <cmath>
#include <cstring>
#include <limits>

#include "ZidaDuzuvuvaViv/ColorAdjustment/ColorAdjustment.h"
#include "ZidaDuzuvuvaViv/ColorAdjustment/SeamFinder.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/private/BlendCore.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/private/GatherTable.h"
#include "llog/llog.h"

namespace kor {

using namespace detail::core;

// The S-shaped weight curve: 0.5 (2t)^1.2 below 0.5, mirrored above.
float smoothStepCurve(float t) {
  // The exponent is the float 1.2 widened to double, which differs from the double 1.2 in its low
  // digits. As an example, t = 0.25 gives about 0.218 and t = 0.75 gives about 0.782.
  const double p = static_cast<double>(1.2f);
  if (t <= 0.5f) return static_cast<float>(0.5 * std::pow(2.0 * t, p));
  return static_cast<float>(1.0 - 0.5 * std::pow(2.0 * (1.0 - t), p));
}

namespace {

constexpr float kTwoPi = 6.2831855f;

bool listOfMats(cv::InputArray a) { return a.kind() == cv::_InputArray::STD_VECTOR_MAT; }
bool oneMat(cv::InputArray a) { return a.kind() == cv::_InputArray::MAT; }

}  // namespace

// Turns a panorama position by rotation_, in place: position to direction through the sphere map,
// matrix product, then direction back to position. rotation_ must hold a 3 x 3 float matrix, so
// callers test it for emptiness first.
void TemplateBlenderImpl::rotationCoord(float& x, float& y) const {
  const float* r0 = rotation_.ptr<float>(0);
  const float* r1 = rotation_.ptr<float>(1);
  const float* r2 = rotation_.ptr<float>(2);
  // The turned direction of the sphere-map position (px, py).
  auto turned = [&](float px, float py, float out[3]) {
    PixF32x3 d;
    sampleBilinearWrapF32x3(sphereMap_, cv::Vec2f(px, py), d, 3);
    out[0] = r0[0] * d[0] + r0[1] * d[1] + r0[2] * d[2];
    out[1] = r1[0] * d[0] + r1[1] * d[1] + r1[2] * d[2];
    out[2] = r2[0] * d[0] + r2[1] * d[1] + r2[2] * d[2];
  };
  float v[3];
  turned(x, y, v);
  // Mixing neighbouring unit vectors shortens them, so the length is divided out. The clamp keeps
  // acos defined when rounding pushes the quotient just past 1.
  const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const float z = std::max(-1.0f, std::min(1.0f, v[2] / n));
  float h[3] = {v[0], v[1], v[2]};
  if (h[0] * h[0] + h[1] * h[1] <= 1e-10f * n * n) {
    // A direction at a pole has no longitude of its own: take the one of
    // the same column half a row towards the equator, so that the pole rows
    // keep their columns through the turn like every other row (an identity
    // leaves them as they are).
    const float half = 0.5f;
    turned(x, y < 0.5f * static_cast<float>(mapHeight_ - 1) ? y + half : y - half, h);
  }
  const float hn = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  // lambda lies in [0, 2 pi) and columns run against it, so x lies in (0, mapWidth_]. With a width
  // of 400, lambda = pi / 2 gives 300 and lambda = 0 gives 400, one past the last column; samplers
  // that take x must wrap it.
  const float lambda = std::fmod(std::atan2(h[1] / hn, h[0] / hn) + kTwoPi, kTwoPi);
  x = (kTwoPi - lambda) / kTwoPi * static_cast<float>(mapWidth_);
  // Row 0 is z = 1 and row mapHeight_ - 1 is z = -1, which is why the height is reduced by one
  // while the width above is not.
  y = static_cast<float>(static_cast<double>(std::acos(z) / static_cast<float>(M_PI)) * (mapHeight_ - 1));
}

// The second component of the angle map jumps by a full turn between the last column and the
// first. Up to column C - 1 the plain sampler does; beyond it, the two columns at the seam are
// mixed by hand.
cv::Vec2f TemplateBlenderImpl::sampleAngleMapWrapped(float x, float y) const {
  const int C = angleMap_.cols, R = angleMap_.rows;
  if (C < 1 || R < 1) return cv::Vec2f(0, 0);
  if (x <= static_cast<float>(C - 1)) {
    PixF32x2 p;
    sampleBilinearWrapF32x2(angleMap_, cv::Vec2f(x, y), p, 2);
    return cv::Vec2f(p[0], p[1]);
  }
  y = sampling::clampAxis(y, R);
  const int y0 = static_cast<int>(y), y1 = std::min(y0 + 1, R - 1);
  const cv::Vec2f p00 = angleMap_.at<cv::Vec2f>(y0, C - 1);
  cv::Vec2f p01 = angleMap_.at<cv::Vec2f>(y0, 0);
  const cv::Vec2f p10 = angleMap_.at<cv::Vec2f>(y1, C - 1);
  cv::Vec2f p11 = angleMap_.at<cv::Vec2f>(y1, 0);
  // Taking a full turn off column 0 makes it continue the last column; mixing the raw values would
  // give an angle somewhere in the middle of the turn.
  p01[1] -= kTwoPi;
  p11[1] -= kTwoPi;
  // a is the weight of the last column: with C = 100, x = 99.25 gives 0.75, leaving 0.25 for
  // column 0. It stays within 0 to 1 as long as x does not exceed C.
  const float a = 1.0f - (x - static_cast<float>(C - 1)), b = 1.0f - (y - static_cast<float>(y0));
  const float ab = a * b;
  const float w00 = ab, w01 = b - ab, w10 = a - ab, w11 = 1.0f - a - b + ab;
  return p01 * w01 + p00 * w00 + p10 * w10 + p11 * w11;
}

// ---------------------------------------------------------------------------
// Input forms

// The gathered planes of one frame run in one task on every worker of the
// pool and one on the calling thread; each walks its own band of rows, then
// takes over part of what another has left, so a worker the system holds
// back (a busy machine, an encoder's threads beside the blender) delays the
// frame by about one chunk of eight rows, not by its band.
class TemplateBlenderImpl::FrameBatch {
 public:
  // While batch_ points at this list, alphaBlend queues its gather jobs here instead of running
  // them, so the batch has to exist before the first plane is blended.
  explicit FrameBatch(TemplateBlenderImpl& blender) : blender_(blender) { blender_.batch_ = &jobs_; }
  // Covers the ways out that skip wait(), such as an exception: the blender must not keep a
  // pointer to a list that is gone.
  ~FrameBatch() { blender_.batch_ = nullptr; }
  // Runs the queued jobs and returns when they are done. batch_ is cleared first, so a later
  // alphaBlend outside a batch runs its job at once.
  void wait() {
    blender_.batch_ = nullptr;
    const int tasks = static_cast<int>(blender_.pool_->workerCount()) + 1;
    detail::runGatherJobs(jobs_, tasks, *blender_.pool_, blender_.stopFlag_);
  }

 private:
  TemplateBlenderImpl& blender_;
  std::vector<std::shared_ptr<detail::GatherJob>> jobs_;
};

// Takes one image per lens, or one list of planes per lens. The panorama must already be allocated
// with its size and type, because blend receives only headers on its pixels.
int TemplateBlenderImpl::blendImage(cv::InputArray left, cv::InputArray right, cv::OutputArray pano) {
  if (oneMat(left)) {
    if (!oneMat(right) || (pano.kind() != cv::_InputArray::MAT && pano.kind() != cv::_InputArray::UMAT)) {
      LOG(INFO) << "kor::TemplateBlenderImpl::blendImage" << "wrong input!";
      return -1;
    }
    const std::vector<cv::Mat> pair = {left.getMat(), right.getMat()};
    return blend(pair, pano.getMat(), 0);
  }
  if (listOfMats(left)) {
    const int planes = static_cast<int>(left.total());
    // The first list sets the number of planes. The other two may be longer, and their surplus
    // entries are ignored.
    if (!listOfMats(right) || static_cast<int>(right.total()) < planes ||
        pano.kind() != cv::_InputArray::STD_VECTOR_MAT || static_cast<int>(pano.total()) < planes) {
      LOG(INFO) << "kor::TemplateBlenderImpl::blendImage" << "wrong input!";
      return -1;
    }
    int result = 0;
    FrameBatch batch(*this);
    for (int i = 0; i < planes; ++i) {
      const std::vector<cv::Mat> pair = {left.getMat(i), right.getMat(i)};
      // A plane that fails does not end the loop; the others are still blended and the call
      // reports -1.
      if (blend(pair, pano.getMat(i), i) != 0) result = -1;
    }
    // Queued planes have no pixels written until this runs, so it is needed even after a plane has
    // failed. It also has to come before the return, while the caller's images are certain to
    // exist.
    batch.wait();
    return result;
  }
  LOG(INFO) << "kor::TemplateBlenderImpl::blendImage" << "wrong input!";
  return -1;
}

// Here one image, or one image per plane, serves both lenses; blend places it in both lens slots.
int TemplateBlenderImpl::blendImage(cv::InputArray images, cv::OutputArray pano) {
  bool failed = false;
  if (oneMat(images)) {
    failed = blend(images.getMat(), pano.getMat(), 0) != 0;
  } else if (listOfMats(images)) {
    const int planes = static_cast<int>(images.total());
    if (pano.kind() != cv::_InputArray::STD_VECTOR_MAT || static_cast<int>(pano.total()) < planes) {
      LOG(INFO) << "kor::TemplateBlenderImpl::blendImage" << "wrong input!";
      return -1;
    }
    FrameBatch batch(*this);
    for (int i = 0; i < planes; ++i) {
      if (blend(images.getMat(i), pano.getMat(i), i) != 0) failed = true;
    }
    batch.wait();
  }
  // Without a failure the result is the stop flag, so a caller can tell an interrupted frame from
  // a complete one. The flag is read after wait(), when the rows have been dealt with.
  const int stopped = stopFlag_.load();
  return failed ? -1 : stopped;
}

// ---------------------------------------------------------------------------
// Choice of variant

int TemplateBlenderImpl::blend(cv::InputArray images, cv::Mat out, int plane) {
  std::vector<cv::Mat> lensImages;
  if (oneMat(images)) {
    const cv::Mat m = images.getMat();
    // Both entries are headers on the same pixels. Since this makes two lens images, a blender
    // with more lenses refuses the input at the count check below.
    lensImages = {m, m};
  } else if (listOfMats(images)) {
    images.getMatVector(lensImages);
  } else {
    LOG(INFO) << "kor::TemplateBlenderImpl::blend" << "wrong input!";
    return -1;
  }
  if (!haveMaps()) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::blend" << " called before a successful init";
    return -1;
  }
  if (static_cast<int>(lensImages.size()) < circleNum_) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::blend" << " needs " << circleNum_ << " lens images, got "
               << lensImages.size();
    return -1;
  }
  // The seam finder cuts 8-bit 3-channel lens images, once per frame; it
  // rewrites the alphas, so the gather tables are rebuilt.
  if (useSeamFinder_ && seamFinder_ && plane == 0 && lensImages[0].type() == CV_8UC3) {
    // The finder gets exactly circleNum_ images even if more were passed. It runs before any
    // blending of this frame, so the tables are built from the new alphas.
    const std::vector<cv::Mat> frames(lensImages.begin(), lensImages.begin() + circleNum_);
    if (seamFinder_->updateAlphas(frames)) invalidateGather();
  }
  // The logo plane of this image plane, if any.
  const bool hasLogo = plane >= 0 && plane < static_cast<int>(logoImages_.size()) &&
                       plane < static_cast<int>(logoAlphas_.size());
  // Without a logo for this plane both stay empty. They are passed on to alphaBlendLogo and
  // alphaCubeBlendLogo; alphaBlend and alphaBlend3d_PanoLeftRight take no logo.
  const cv::Mat logoImage = hasLogo ? logoImages_[static_cast<size_t>(plane)] : cv::Mat();
  const cv::Mat logoAlpha = hasLogo ? logoAlphas_[static_cast<size_t>(plane)] : cv::Mat();
  if (blendMethod_ == 0) {
    // Tested before useColorAdjustment_, so for this lens type the stored gain map wins over gains
    // computed from the frame.
    if (!lensTypes_.empty() && lensTypes_[0] == 27 && blenderType_ == 0) {
      // The colour gain map comes with the set-up's colour-adjust stage.
      return alphaBlendLogo(lensImages, out, colorAdjustImage_, logoImage, logoAlpha, 8);
    }
    if (useColorAdjustment_) {
      // Only mode 1 with an existing adjuster is accepted; otherwise the plane is refused rather
      // than blended without gains.
      if (colorAdjustMode_ != 1 || !colorAdjustment_) {
        LOG(INFO) << "kor::TemplateBlenderImpl::blend" << " colour adjustment mode " << colorAdjustMode_
                  << " is not set up";
        return -1;
      }
      // The gains are worked out from the lens images of this very call, so calculate has to
      // precede getResult.
      colorAdjustment_->calculate(lensImages);
      cv::Mat gains;
      colorAdjustment_->getResult(gains);
      return alphaBlendLogo(lensImages, out, gains, logoImage, logoAlpha, 8);
    }
    if (outputMode_ == 0) return alphaBlend(lensImages, out, 8, fillValue(plane));
    if (outputMode_ == 7 || outputMode_ == 9) {
      return alphaBlend3d_PanoLeftRight(lensImages, out, fillValue(plane), outputMode_, 8);
    }
    LOG(INFO) << "kor::TemplateBlenderImpl::blend" << " no blending for output mode " << outputMode_;
    return -1;
  }
  if (blendMethod_ == 1) return alphaCubeBlendLogo(lensImages, out, logoImage, logoAlpha, 8);
  LOG(INFO) << "kor::TemplateBlenderImpl::blend" << " no blending for blend method " << blendMethod_;
  return -1;
}

// ---------------------------------------------------------------------------
// The weighted lens sum


int TemplateBlenderImpl::alphaBlend(const std::vector<cv::Mat>& images, cv::Mat& out, int tasks, uint8_t fill) {
  const int type = out.type();
  if (type != CV_8UC1 && type != CV_8UC2 && type != CV_8UC3 && type != CV_16UC1 && type != CV_16UC3) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::alphaBlend" << "not supported outImage type!";
    return -1;
  }
  if (!blendInputsFit(*this, images, out, "kor::TemplateBlenderImpl::alphaBlend")) return -1;
  const bool rotated = !rotation_.empty();

  // Gather tables for two-lens 8-bit planes.
  const bool gatherable = !useReference_ && out.depth() == CV_8U && circleNum_ == 2;
  if (gatherable) {
    // The key holds what a table depends on and what may differ from call to call: output shape,
    // image sizes and row steps, rotation. Alphas and maps are not part of it, so code that
    // changes the alphas has to call invalidateGather.
    detail::GatherKey key;
    key.cols = out.cols;
    key.rows = out.rows;
    key.channels = out.channels();
    bool fits = true;
    for (int l = 0; l < 2; ++l) {
      const cv::Mat& m = images[static_cast<size_t>(l)];
      key.imageCols[static_cast<size_t>(l)] = m.cols;
      key.imageRows[static_cast<size_t>(l)] = m.rows;
      key.imageSteps[static_cast<size_t>(l)] = m.step[0];
      // Bilinear reads need two pixels along each axis, and the image's byte extent must stay
      // below the 32-bit limit. The product is formed in double so that it cannot overflow itself.
      // An image that misses either condition goes to the direct sum.
      fits = fits && m.cols >= 2 && m.rows >= 2 &&
             static_cast<double>(m.step[0]) * m.rows < static_cast<double>(std::numeric_limits<int32_t>::max());
    }
    key.rotated = rotated;
    if (rotated) {
      for (int i = 0; i < 9; ++i) key.rotation[static_cast<size_t>(i)] = rotation_.at<float>(i / 3, i % 3);
    }
    if (fits) {
      std::shared_ptr<detail::GatherTable> table = gather_->find(key);
      if (!table) {
        CoreContext ctx = coreContext(*this, out);
        detail::GatherSource source;
        // Finds, for output pixel (c, r), the source position and share of each lens: scale to map
        // position, apply the rotation, then sample alpha and map. It captures ctx by reference,
        // so source must not be used beyond this block.
        source.locate = [&ctx](int c, int r, detail::GatherSource::Pixel& p) {
          float x = static_cast<float>(c) * ctx.sx;
          float y = static_cast<float>(r) * ctx.sy;
          if (ctx.rotated) ctx.self->rotationCoord(x, y);
          // The coverage bits spare the alpha and map samples for a lens that has no weight around
          // this position.
          const int m = ctx.self->getImageIndex(x, y);
          float a[2] = {0, 0};
          p.u[0] = p.u[1] = p.v[0] = p.v[1] = 0.0f;
          for (int k = 0; k < 2; ++k) {
            if (!((m >> k) & 1)) continue;
            PixF32 w;
            sampleBilinearWrapF32(ctx.alphas[static_cast<size_t>(k)], cv::Vec2f(x, y), w, 1);
            // Written as a negated test so that a non-number is skipped as well as zero.
            if (!(w[0] > 0.0f)) continue;
            PixF32x2 uv;
            sampleBilinearWrapF32x2(ctx.maps[static_cast<size_t>(k)], cv::Vec2f(x, y), uv, 2);
            a[k] = w[0];
            p.u[k] = uv[0];
            p.v[k] = uv[1];
          }
          // The shares are scaled to add up to one: alphas 0.6 and 0.2 become 0.75 and 0.25. Where
          // no lens has weight both stay 0, which also avoids dividing by zero.
          const float sum = a[0] + a[1];
          p.weight[0] = sum > 0.0f ? a[0] / sum : 0.0f;
          p.weight[1] = sum > 0.0f ? a[1] / sum : 0.0f;
        };
        table = detail::buildGatherTable(key, source, *pool_);
        gather_->put(table);
      }
      // The job takes its own headers on the images and the output, because in a batch it runs
      // after this call has returned and the caller's local vectors are gone.
      auto job = std::make_shared<detail::GatherJob>();
      job->table = table;
      job->images[0] = images[0];
      job->images[1] = images[1];
      job->out = out;
      job->fill = fill;
      // In a batch, the 0 returned here means queued: the output is written later, in
      // FrameBatch::wait().
      if (batch_) {
        // A frame of several planes: they run together when the frame ends.
        batch_->push_back(job);
        return 0;
      }
      detail::runGatherJobs({job}, tasks, *pool_, stopFlag_);
      return 0;
    }
  }

  // The direct form, with the same pixel rules for each type: run is instantiated with the element
  // type and channel count that forPixelType picks for the output.
  CoreContext ctx = coreContext(*this, out);
  auto run = [&](auto tag, auto cnTag) {
    using T = decltype(tag);
    constexpr int CN = decltype(cnTag)::value;
    LensSampler<T, CN> sampler{&images};
    runBlendBands(*pool_, out.rows, tasks, [&](int begin, int end) {
      for (int r = begin; r < end; ++r) {
        // Checked once per row, so a stop takes effect within a row and leaves the remaining rows
        // as they were. Relaxed order is enough because no other data is read on the strength of
        // the flag.
        if (stopFlag_.load(std::memory_order_relaxed) != 0) return;
        weightedSum<T, CN>(ctx, out, r, sampler, storeTruncated<T>, fill);
      }
    });
  };
  forPixelType(type, run);
  return 0;
}

int TemplateBlenderImpl::alphaBlend(const std::vector<cv::Mat>& images, cv::Mat& out,
                                    const std::vector<cv::Vec3b>& lut0, const std::vector<cv::Vec3b>& lut1,
                                    int tasks) {
  const int type = out.type();
  if (type != CV_8UC3 && type != CV_16UC1) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::alphaBlend" << "not supported outImage type!";
    return -1;
  }
  // An 8-bit value can be as high as 255, so a table needs 256 entries. lut1 is looked at only
  // with two lenses, and luts has no entry for a third.
  if (out.rows < 2 || !haveMaps() || static_cast<int>(images.size()) < circleNum_ || circleNum_ > 2 ||
      lut0.size() < 256 || (circleNum_ == 2 && lut1.size() < 256)) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::alphaBlend" << " needs 2 output rows, one 256-entry table per lens"
               << " and at most two lenses";
    return -1;
  }
  if (!blendInputsFit(*this, images, out, "kor::TemplateBlenderImpl::alphaBlend")) return -1;
  CoreContext ctx = coreContext(*this, out);
  const std::vector<cv::Vec3b>* luts[2] = {&lut0, &lut1};
  runBlendBands(*pool_, out.rows, tasks, [&](int begin, int end) {
    for (int r = begin; r < end; ++r) {
      if (stopFlag_.load(std::memory_order_relaxed) != 0) return;
      if (type == CV_8UC3) {
        auto sample = [&](int k, const cv::Vec2f& uv, float a, float* acc, const cv::Vec2f&) {
          PixU8x3 p;
          sampleBilinearClampNormU8x3(images[static_cast<size_t>(k)], uv, p, 3);
          const std::vector<cv::Vec3b>& lut = *luts[k];
          // Each channel has its own curve: a pixel (10, 20, 30) reads lut[10][0], lut[20][1] and
          // lut[30][2]. The table is applied to the sampled value, before the lens weight.
          for (int ch = 0; ch < 3; ++ch) acc[ch] += static_cast<float>(lut[p[ch]][ch]) * a;
          return a;
        };
        weightedSum<uint8_t, 3>(ctx, out, r, sample, storeRounded<uint8_t>, 0.0f);
      } else {
        // The tables play no part for 16-bit output; this is the plain weighted sum, but rounded
        // where the overload without tables truncates.
        weightedSum<uint16_t, 1>(ctx, out, r, LensSampler<uint16_t, 1>{&images}, storeRounded<uint16_t>, 0.0f);
      }
    }
  });
  return 0;
}

int TemplateBlenderImpl::alphaBlend_withMLP(const std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& mlpMap,
                                            int tasks) {
  if (out.type() != CV_8UC3) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::alphaBlend_withMLP" << "not supported outImage type!";
    return -1;
  }
  // The gain map is laid out like the alpha templates, one block of mapHeight_ rows per lens, so
  // that lensViews can cut it into one view per lens.
  if (out.rows < 2 || !haveMaps() || static_cast<int>(images.size()) < circleNum_ || mlpMap.type() != CV_32FC3 ||
      mlpMap.rows < circleNum_ * mapHeight_ || mlpMap.cols != mapWidth_) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::alphaBlend_withMLP" << " needs 2 output rows and a lens-stacked"
               << " CV_32FC3 gain map";
    return -1;
  }
  if (!blendInputsFit(*this, images, out, "kor::TemplateBlenderImpl::alphaBlend_withMLP")) return -1;
  CoreContext ctx = coreContext(*this, out);
  const std::vector<cv::Mat> gains = lensViews(mlpMap);
  runBlendBands(*pool_, out.rows, tasks, [&](int begin, int end) {
    for (int r = begin; r < end; ++r) {
      if (stopFlag_.load(std::memory_order_relaxed) != 0) return;
      auto sample = [&](int k, const cv::Vec2f& uv, float a, float* acc, const cv::Vec2f& point) {
        PixU8x3 p;
        sampleBilinearClampNormU8x3(images[static_cast<size_t>(k)], uv, p, 3);
        PixF32x3 g;
        // The gain is read at the panorama position, not at uv, because the map has the panorama's
        // geometry and not the lens image's.
        sampleBilinearWrapF32x3(gains[static_cast<size_t>(k)], point, g, 3);
        for (int ch = 0; ch < 3; ++ch) {
          // The gain acts on the value shifted up by 255, so it moves dark pixels too: g = 1
          // changes nothing, p = 100 with g = 1.1 gives 135.5, and p = 0 with g = 0.9 would give
          // -25.5 and is held at 0.
          acc[ch] += std::max(0.0f, (static_cast<float>(p[ch]) + 255.0f) * g[ch] - 255.0f) * a;
        }
        return a;
      };
      weightedSum<uint8_t, 3>(ctx, out, r, sample, storeRounded<uint8_t>, 0.0f);
    }
  });
  return 0;
}

int TemplateBlenderImpl::alphaBlend_withfsmask(const std::vector<cv::Mat>& images, cv::Mat& out, int tasks) {
  const int type = out.type();
  if (type != CV_8UC1 && type != CV_8UC2 && type != CV_8UC3 && type != CV_16UC1 && type != CV_16UC3) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::alphaBlend_withfsmask" << "not supported outImage type!";
    return -1;
  }
  // 16-bit output takes the ordinary blend, without consulting the fisheye masks. This comes
  // before the mask checks, so such output works with no masks set.
  if (out.depth() == CV_16U) return alphaBlend(images, out, tasks);
  const cv::Mat& m0 = fisheyeMask0_;
  const cv::Mat& m1 = fisheyeMask1_;
  // Both masks must have one size because maskW and maskH are taken from the first and used for
  // either lens.
  if (m0.empty() || m1.empty() || m0.type() != CV_8UC1 || m1.type() != CV_8UC1 || m0.size() != m1.size()) {
    LOG(ERROR) << "kor::TemplateBlenderImpl::alphaBlend_withfsmask"
               << " needs two 8-bit fisheye masks of one size";
    return -1;
  }
  if (!blendInputsFit(*this, images, out, "kor::TemplateBlenderImpl::alphaBlend_withfsmask")) return -1;
  CoreContext ctx = coreContext(*this, out);
  const int maskW = m0.cols, maskH = m0.rows;
  auto run = [&](auto, auto cnTag) {
    constexpr int CN = decltype(cnTag)::value;
    auto sample = [&](int k, const cv::Vec2f& uv, float a, float* acc, const cv::Vec2f&) {
      // Each half of the image width is stretched over a whole mask: u = 0.75 becomes 0.5, and so
      // does u = 0.25. At u = 0.5 the result is 1, which the limit on col brings back to the last
      // mask column.
      const float u2 = (uv[0] > 0.5f ? uv[0] - 0.5f : uv[0]) * 2.0f;
      const int col = std::max(0, std::min(maskW - 1, static_cast<int>(std::floor(maskW * u2))));
      const int row = std::max(0, std::min(maskH - 1, static_cast<int>(std::floor(maskH * uv[1]))));
      const cv::Mat& mask = k == 0 ? m0 : m1;
      // Returning 0 with acc untouched means the lens adds neither colour nor weight at a masked
      // point.
      if (mask.at<uint8_t>(row, col) == 0) return 0.0f;
      return LensSampler<uint8_t, CN>{&images}(k, uv, a, acc);
    };
    runBlendBands(*pool_, out.rows, tasks, [&](int begin, int end) {
      for (int r = begin; r < end; ++r) {
        if (stopFlag_.load(std::memory_order_relaxed) != 0) return;
        weightedSum<uint8_t, CN>(ctx, out, r, sample, storeTruncated<uint8_t>, 0.0f);
      }
    });
  };
  forPixelType(type, run);
  return 0;
}

}  // namespace kor
