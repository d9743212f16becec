// The fisheye colour-adjust map: one gain per pixel of a side-by-side
// frame, 1 in the middle of each image circle and rising towards its rim
// along a radial table of the lens.

#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderImpl.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "llog/llog.h"

namespace kor {

namespace {

using GainTable = std::array<float, 102>;

struct Knot {
  int k;
  float gain;
};

// Entry k is the gain at k / 100 of the circle radius; between the knots the
// table runs linearly.
template <size_t N>
GainTable tableFromKnots(const Knot (&knots)[N]) {
  // Entries that no segment covers would stay 0, so the knots must run from 0 to 101 with strictly
  // rising k; two equal k would divide zero by zero.
  GainTable t{};
  for (size_t n = 0; n + 1 < N; ++n) {
    const Knot a = knots[n], b = knots[n + 1];
    // Both ends are included, so neighbouring segments both write their shared knot. For lens 0,
    // entry 90 lies between knots 89 and 100: f = 1/11, giving about 1.003865 + 0.0823 / 11 =
    // 1.0113.
    for (int k = a.k; k <= b.k; ++k) {
      const float f = static_cast<float>(k - a.k) / static_cast<float>(b.k - a.k);
      t[static_cast<size_t>(k)] = a.gain + f * (b.gain - a.gain);
    }
  }
  return t;
}

// Values below 1 are lifted to 1 by fillRadialGain, so this lens gets no gain until about 87.6 %
// of its radius.
const GainTable& lens0Gains() {
  static const Knot knots[] = {{0, 0.9732732f}, {3, 0.9731473f}, {54, 0.961603f}, {88, 1.000497f},
                               {89, 1.003865f}, {100, 1.08617f},  {101, 1.105328f}};
  static const GainTable t = tableFromKnots(knots);
  return t;
}

const GainTable& lens1Gains() {
  static const Knot knots[] = {{0, 0.9465154f}, {3, 0.9461654f}, {54, 0.9543622f}, {88, 0.9965510f},
                               {89, 1.000116f}, {100, 1.07952f},  {101, 1.104434f}};
  static const GainTable t = tableFromKnots(knots);
  return t;
}

// Writes through the region header into the caller's matrix. The centre is in region coordinates,
// and pixels past the table's end keep the value they came with.
void fillRadialGain(const GainTable& table, cv::Mat region, int steps, float cx, float cy, float r,
                    ThreadPool& pool) {
  const float scale = static_cast<float>(steps) / r;
  const float last = static_cast<float>(table.size() - 1);
  detail::runRowBands(pool, region.rows, 4, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      float* row = region.ptr<float>(i);
      const float dy = static_cast<float>(i) - cy;
      for (int j = 0; j < region.cols; ++j) {
        const float dx = static_cast<float>(j) - cx;
        const float rho = std::sqrt(dy * dy + dx * dx) * scale;
        // Keeps k at 100 or less, so the read of entry k + 1 stays inside the 102 entries; a NaN
        // radius is skipped too.
        if (!(rho < last)) continue;
        const int k = static_cast<int>(rho);
        // With r = 1000, a pixel 895 from the centre has rho = 89.5 and takes the mean of entries
        // 89 and 90.
        const float g = (rho - static_cast<float>(k)) * table[static_cast<size_t>(k + 1)] +
                        (static_cast<float>(k + 1) - rho) * table[static_cast<size_t>(k)];
        row[j] = std::min(1.5f, std::max(1.0f, g));
      }
    }
  });
}

}  // namespace

void SeamlessBlenderImpl::calcFisheyeColorAdjustMap(cv::OutputArray map, int width, int height) {
  if (map.kind() != cv::_InputArray::MAT) return;
  if (offsetWidths_.empty() || offsetHeights_.empty() || circleR_.size() < 2 || circleX_.size() < 2 ||
      circleY_.size() < 2 || width <= 0 || height <= 0) {
    LOG(ERROR) << "kor::SeamlessBlenderImpl::calcFisheyeColorAdjustMap" << " needs a two-lens offset and a size";
    return;
  }
  // The gains are drawn at the offset's own frame size, where the circle centres and radii apply
  // unscaled; only the finished map is resized to the requested size.
  const int Wf = offsetWidths_[0], Hf = offsetHeights_[0];
  const int half = Wf / 2;
  if (half <= 0 || Hf <= 0 || !(circleR_[0] > 0.0f) || !(circleR_[1] > 0.0f)) {
    LOG(ERROR) << "kor::SeamlessBlenderImpl::calcFisheyeColorAdjustMap" << " the offset has no usable circles";
    return;
  }
  cv::Mat g(Hf, Wf, CV_32FC1, cv::Scalar(1.0f));
  fillRadialGain(lens0Gains(), g(cv::Rect(0, 0, half, Hf)), 100, circleX_[0], circleY_[0], circleR_[0], *pool_);
  // Lens 1's centre is stored in whole-frame coordinates, so the left half's width is taken off to
  // match the region.
  fillRadialGain(lens1Gains(), g(cv::Rect(half, 0, half, Hf)), 100, circleX_[1] - static_cast<float>(half),
                 circleY_[1], circleR_[1], *pool_);
  cv::Mat out;
  cv::resize(g, out, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  map.assign(out);
}

}  // namespace kor
