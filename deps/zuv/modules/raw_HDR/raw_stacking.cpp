/*
 * Turns a bracket of Bayer mosaics into one 16-bit mosaic, working on 2 x 2 blocks so that the
 * four samples of a block share one weight, one blend and one tone factor. StackRaw does it in one
 * call; SetReferenceFrame, AddFrame and FinishStack spread the same steps over a stream of frames.
 * Both ways balance and correct a frame first, estimate its exposure ratio, add it to a float sum,
 * then normalise, pull back ghosts, recover highlights and tone the result. The steps read range_
 * and saturationWeights_, so SetRange has to run before them. Full-frame passes are split into row
 * bands by ForBands.
 */
#include "raw_HDR/raw_stacking.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <iostream>

#include "ZidaDuzuvuvaViv/common/ThreadPool.h"
#include "isp/defect_pixel_correction/defect_pixel_correction.h"
#include "isp/white_balance/white_balance.h"
#include "llog/llog.h"
#include "super_night/super_night_dng/hdr_plus/hdr_plus.h"

namespace zuv {
namespace rawStacking {

namespace {

constexpr float kGamma = 0.45454544f;  // 1 / 2.2 in single precision, one ulp low
// Serves both as the floor of the weight table and as the limit NormalizeBlock compares against: a
// block whose total weight is no more than this is taken from the guide.
constexpr float kSaturatedWeight = 0.0001f;

// The fraction is dropped, so levels 512 and 16383 give a range of 15871.
int RangeOf(const DngParams& p) { return static_cast<int>(p.whiteLevel - p.blackLevel); }

// Why a frame cannot be stacked with one of `size`, or nullptr.
const char* FrameProblem(const cv::Mat& f, cv::Size size) {
  if (f.empty() || f.type() != CV_16UC1) return "frames must be CV_16UC1";
  if (!f.isContinuous()) return "frames must be continuous";
  // The lowest bit of the OR is set when either dimension is odd. The block loops stop at r + 1 <
  // end and c + 1 < cols, so an odd last row or column would be left unprocessed.
  if ((f.rows | f.cols) & 1) return "frames must have an even width and height";
  if (f.size() != size) return "frames must all have the first frame's size";
  return nullptr;
}

// White balance (unless already) and defect correction, in place, in one
// pass over the frame.
void Prepare(cv::Mat& frame, const DngParams& p, bool balance) {
  if (balance) {
    isp::BalanceAndCorrectDefects(frame, frame, p, 0.5f, 5, 0.4f);
  } else {
    isp::DefectPixelCorrection(frame, 0.5f, 5, 0.4f);
  }
}

// The four samples of the block at (r, c), even r and c.
template <typename T>
struct Block {
  // Pointers to two adjacent rows plus a column: indices 0 and 1 read the upper row, 2 and 3 the
  // lower. A Block owns nothing and writes go straight to the image, so the cv::Mat must outlive
  // it.
  T* top;
  T* bottom;
  int c;
  T& operator[](int i) const { return i < 2 ? top[c + i] : bottom[c + i - 2]; }
};

template <typename T>
Block<T> BlockAt(cv::Mat& m, int r, int c) {
  return {m.ptr<T>(r), m.ptr<T>(r + 1), c};
}
// Overload for read-only images; constness moves into the element type, so such a block cannot be
// written through.
template <typename T>
Block<const T> BlockAt(const cv::Mat& m, int r, int c) {
  return {m.ptr<T>(r), m.ptr<T>(r + 1), c};
}

template <typename T>
float BlockSum(const Block<T>& b) {
  // 16-bit samples are added as int: the largest sum, 4 x 65535 = 262140, fits and converts to
  // float exactly.
  if constexpr (std::is_integral<std::remove_const_t<T>>::value) {
    return static_cast<float>(static_cast<int>(b[0]) + b[1] + b[2] + b[3]);
  } else {
    return b[0] + b[1] + b[2] + b[3];
  }
}

// The ratio estimate over both sample types: `qualifies(a)` tests frame A's sample.
template <typename TA, typename Q>
float EstimateRatio(const cv::Mat& a, const cv::Mat& b, Q qualifies) {
  const int n = b.rows * b.cols;
  if (n <= 0 || a.size() != b.size()) {
    LOG(ERROR) << "exposure ratio of frames of different sizes; 1 used";
    return 1.f;
  }
  // Grid step from the pixels per wanted sample. For 6144 x 3072, 18874368 / 100000 is 188 after
  // the cast, its root 13.7 rounds up to 14, and the grid has 220 x 439 = 96580 sites. Frames of
  // up to 100000 pixels get step 1.
  const float cells = static_cast<float>(n) / static_cast<float>(std::min(n, 100000));
  const int step = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(static_cast<int>(cells)))));
  std::vector<float> samples;
  for (int r = 0; r < a.rows; r += step) {
    const TA* pa = a.ptr<TA>(r);
    const uint16_t* pb = b.ptr<uint16_t>(r);
    for (int c = 0; c < a.cols; c += step) {
      // The floor on the divisor keeps out zeros and near-black samples, whose quotients would be
      // infinite or mostly noise.
      if (qualifies(pa[c]) && pb[c] > 10) samples.push_back(static_cast<float>(pa[c]) / static_cast<float>(pb[c]));
    }
  }
  if (samples.empty()) {
    LOG(WARNING) << "no sample for the exposure ratio (dark, saturated or empty frames); 1 used";
    return 1.f;
  }
  // The median ignores outliers such as moving objects; nth_element finds it without a full sort.
  // An even count takes the upper of the two middle values: 100 samples give index 50.
  if (samples.size() > 50) {
    const auto mid = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), mid, samples.end());
    return *mid;
  }
  float sum = 0.f;
  for (float s : samples) sum += s;
  return sum / static_cast<float>(samples.size());
}

// One frame's contribution to a block of the sum `s` and its weight sum `w`.
inline void AccumulateBlock(const Block<const uint16_t>& f, const Block<float>& s, float& w, float inv, int top,
                            const float* saturationWeights) {
  // The brightest sample decides for the whole block, so one clipped colour lowers the weight of
  // all four and the colour proportions within the block stay together.
  const int m = std::max(std::max(f[0], f[1]), std::max(f[2], f[3]));
  if (m < top) {
    // Samples go in unscaled while the weight is scaled by 1 / ratio, so sum / weight comes out in
    // frame 0's exposure. A frame of ratio 4 with sample 1000 and weight 1 adds 1000 and 0.25,
    // which alone gives 4000; frame 0's own 4000 makes it 5000 / 1.25, again 4000.
    const float wt = saturationWeights[m];
    w += wt * inv;
    for (int i = 0; i < 4; ++i) s[i] += static_cast<float>(f[i]) * wt;
  } else {
    // Here the sample is scaled and the weight is not, which has the same quotient, sample x
    // ratio. The tiny weight lets a clipped block count for next to nothing unless the other
    // frames are clipped there too.
    w += kSaturatedWeight;
    for (int i = 0; i < 4; ++i) s[i] += (static_cast<float>(f[i]) * kSaturatedWeight) / inv;
  }
}

// A block of the sum divided by its weight sum, or taken from the guide
// where the weight is too small or the guide is bright.
inline void NormalizeBlock(const Block<float>& s, float e, const Block<const uint16_t>& g, float low, float high) {
  // Written as a negation so that NaN is caught as well. Without the floor an empty block would
  // compute 0 / 0, and the NaN would survive even a blend factor of 0.
  if (!(e >= 0.000001f)) e = 0.000001f;
  float m = 1.f;
  // m is the guide's share, rising linearly between low and high. With a range of 1000 these are
  // 200 and 500, so a guide maximum of 350 gives m = 0.5.
  if (e > kSaturatedWeight) {
    const float gmax = std::max(std::max(g[0], g[1]), std::max(g[2], g[3]));
    if (gmax > high) m = 1.f;
    else if (gmax < low) m = 0.f;
    else m = (gmax - low) / (high - low);
  }
  for (int i = 0; i < 4; ++i) s[i] = static_cast<float>(g[i]) * m + (1.f - m) * (s[i] / e);
}

// The tone table of a range: 1 - (i / range)^(1/2.2), at least 0.
std::vector<float> ToneTable(int range) {
  std::vector<float> tone(static_cast<size_t>(range));
  const float step = 1.f / static_cast<float>(range);
  // Entries fall from 1 at black towards 0 at the top: for a range of 1000, entry 500 is 1 - 0.73
  // = 0.27.
  for (int i = 0; i < range; ++i) {
    const float t = 1.f - std::pow(static_cast<float>(i) * step, kGamma);
    tone[i] = t > 0.f ? t : 0.f;
  }
  return tone;
}

// The tone factor of a block: its table entry times the ratio, never below 1.
template <typename T>
inline float ToneFactor(const std::vector<float>& tone, const Block<T>& s, float ratio, int range) {
  const float mean = 0.25f * BlockSum(s);
  // The mean is clamped before the cast to int, because the sum may lie far above the range; a NaN
  // ends at entry 0.
  const int k = mean >= static_cast<float>(range - 1) ? range - 1 : (mean > 0.f ? static_cast<int>(mean) : 0);
  // With ratio 4 and range 1000, a black block is lifted by 4, a mean of 500 by about 1.08, and a
  // mean of 600 would get 0.83 and is held at 1.
  const float f = tone[k] * ratio;
  return f > 1.f ? f : 1.f;
}

}  // namespace

Raw_hdr::Raw_hdr() : pool_(std::make_shared<ThreadPool>(8)) {}
Raw_hdr::~Raw_hdr() = default;

void Raw_hdr::SetDngParams(const std::vector<DngParams>& params) { params_ = params; }

// The table has range + 1 entries, so a sample equal to the range is still a valid index. Weights
// are 1 up to 95 % of the range and then fall linearly to the floor: for 1000 the fall starts at
// 950, and 975 gets 0.5. For any range of at least 1 the start lies below the range, so the
// divisor is not zero.
void Raw_hdr::SetRange(int range) {
  range_ = range;
  saturationWeights_.assign(static_cast<size_t>(std::max(range, 0)) + 1, 1.f);
  if (range < 1) return;
  const int a = (19 * range) / 20;
  for (int i = a; i <= range; ++i) {
    const float w = 1.f - static_cast<float>(i - a) / static_cast<float>(range - a);
    saturationWeights_[i] = w < kSaturatedWeight ? kSaturatedWeight : w;
  }
}

std::vector<std::pair<int, int>> Raw_hdr::RowBands(int rows, int threads) {
  std::vector<std::pair<int, int>> bands;
  if (threads < 1) threads = 1;
  // Rounded to an even height that covers the rows: 3072 rows in 8 bands gives 386 each, with 370
  // left for the last. Even starts keep each block inside one band, so no two workers write the
  // same block.
  const int height = ((rows + threads - 1) / threads) / 2 * 2 + 2;
  for (int k = 0; k + 1 < threads; ++k) {
    // With few rows the clamp leaves trailing bands empty: 4 rows in 8 bands give 0-2, 2-4 and
    // then 4-4.
    bands.emplace_back(std::min(k * height, rows), std::min((k + 1) * height, rows));
  }
  bands.emplace_back(std::min((threads - 1) * height, rows), rows);
  return bands;
}

// Queues one task per band and blocks until they are done. The tasks hold fn by reference, which
// is why the caller has to wait. Do not call it from within a band: workers waiting for queued
// bands could leave none to run them.
template <typename Fn>
void Raw_hdr::ForBands(int rows, Fn&& fn) {
  std::vector<std::future<void>> done;
  for (const auto& band : RowBands(rows, threadCount_)) {
    done.push_back(pool_->enqueue([&fn](int begin, int end) {
      if (begin < end) fn(begin, end);
    }, band.first, band.second));
  }
  for (auto& d : done) d.get();  // in queue order; rethrows a band's exception
}

// Compares two mosaics already prepared in the same way, since a black offset or differing gains
// would shift the quotients. Before SetRange, range_ is 0, no site qualifies and the result is 1.
float Raw_hdr::GetExposureRatio(const cv::Mat& a, const cv::Mat& b) const {
  const uint16_t top = static_cast<uint16_t>(range_);
  return EstimateRatio<uint16_t>(a, b, [top](uint16_t v) { return v > 10 && v <= top; });
}

// For a float stack `a` against a 16-bit frame `b`. The merged sum can exceed the range, and those
// sites are left out.
float Raw_hdr::GetExposureRatio32F(const cv::Mat& a, const cv::Mat& b) const {
  const float top = static_cast<float>(range_);
  return EstimateRatio<float>(a, b, [top](float v) { return v > 10.f && v <= top; });
}

void Raw_hdr::StackRaw(std::vector<cv::Mat>& frames, cv::Mat& output, bool& isWhiteBalanced,
                       bool& invertWhiteBalance) {
  output.release();
  const size_t n = frames.size();
  if (n < 3) return;
  // Every check before any frame is touched.
  if (params_.size() < n) {
    LOG(ERROR) << "raw stacking: " << n << " frames but " << params_.size() << " raw parameter records";
    return;
  }
  // Record 0's range is used for all frames; the upper limit keeps it within what a 16-bit sample
  // can index.
  const int range = RangeOf(params_[0]);
  if (range < 1 || range > 65535) {
    LOG(ERROR) << "raw stacking: white level minus black level of the first record is " << range;
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    if (const char* problem = FrameProblem(frames[i], frames[0].size())) {
      LOG(ERROR) << "raw stacking: frame " << i << ": " << problem;
      return;
    }
  }

  // Must come before the ratios and the merge, which read range_ and the weight table.
  SetRange(range);
  // Alters the caller's frames, and the flag is not updated: to stack the same frames again, pass
  // isWhiteBalanced as true or they are balanced twice.
  for (size_t i = 0; i < n; ++i) Prepare(frames[i], params_[i], !isWhiteBalanced);
  ratios_.assign(n, 1.f);
  // A ratio above 1 means darker than frame 0: a bracket of EV 0, -2, +2 gives about 1, 4 and
  // 0.25.
  for (size_t i = 1; i < n; ++i) ratios_[i] = GetExposureRatio(frames[0], frames[i]);
  // Starts at frame 0 and needs a strictly larger ratio, so with equal exposures frame 0 itself
  // serves as the darkest.
  size_t darkest = 0;
  for (size_t i = 1; i < n; ++i)
    if (ratios_[i] > ratios_[darkest]) darkest = i;

  cv::Mat sum;
  // The exposure changes along these steps: the merge leaves the sum in frame 0's exposure,
  // RecoverHighlights divides it down to the darkest frame's, and the tone step multiplies the
  // shadows back up by the same ratio.
  MergeFrames32F(frames, sum);
  RecoverHighlights(sum, frames[darkest]);
  ToneToRaw16(sum, ratios_[darkest], range, output);
  if (invertWhiteBalance) isp::InvRawWhiteBalancingByParams(output, output, params_[0]);
}

// Needs SetRange and an entry in ratios_ for each frame; only StackRaw fills ratios_.
void Raw_hdr::MergeFrames32F(const std::vector<cv::Mat>& frames, cv::Mat& sum) {
  const cv::Mat& first = frames.at(0);
  if (sum.size() != first.size() || sum.type() != CV_32FC1) sum.create(first.size(), CV_32FC1);
  // The same sums as accumulating the frames one by one into zeroed images
  // and normalising with an all-zero guide, in one pass over the blocks.
  std::vector<size_t> usable;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].size() != first.size()) {
      LOG(ERROR) << "size not match";
    } else if (frames[i].type() != CV_16UC1) {
      LOG(ERROR) << "type not match";
    } else {
      usable.push_back(i);
    }
  }
  std::vector<float> inv;
  for (size_t i : usable) inv.push_back(1.f / ratios_.at(i));
  // One row of zeros stands for both rows of every guide block. A guide maximum of 0 is below
  // `low`, so NormalizeBlock returns the plain weighted average.
  const std::vector<uint16_t> zeroRow(static_cast<size_t>(first.cols), 0);
  const Block<const uint16_t> zeroGuide{zeroRow.data(), zeroRow.data(), 0};
  const float high = 0.5f * static_cast<float>(range_);
  const float low = 0.2f * static_cast<float>(range_);
  ForBands(first.rows, [&](int begin, int end) {
    for (int r = begin; r + 1 < end; r += 2) {
      for (int c = 0; c + 1 < first.cols; c += 2) {
        const auto s = BlockAt<float>(sum, r, c);
        for (int i = 0; i < 4; ++i) s[i] = 0.f;
        float w = 0.f;
        for (size_t k = 0; k < usable.size(); ++k)
          AccumulateBlock(BlockAt<uint16_t>(frames[usable[k]], r, c), s, w, inv[k], range_,
                          saturationWeights_.data());
        NormalizeBlock(s, w, zeroGuide, low, high);
      }
    }
  });
  // Exact comparison on purpose of selection: entry 0 is set to 1 rather than estimated, so frame
  // 0 takes part, and another frame joins only if its estimate is exactly 1. Each pass works on
  // the result of the one before.
  for (size_t i = 0; i < frames.size(); ++i)
    if (ratios_[i] == 1.f) RemoveGhosts(sum, frames[i]);
}

// Adds to what the images already hold, so they must start at zero, and `ratio` must not be 0. The
// weight sum has one cell per block, found at (r / 2, c / 2).
void Raw_hdr::GetSumImage32F_rewrite(const cv::Mat& frame, cv::Mat& sum, cv::Mat& weightSum, float ratio) {
  if (sum.size() != frame.size() || weightSum.rows != frame.rows / 2 || weightSum.cols != frame.cols / 2) {
    LOG(ERROR) << "size not match";
    return;
  }
  if (frame.type() != CV_16UC1 || sum.type() != CV_32FC1 || weightSum.type() != CV_32FC1) {
    LOG(ERROR) << "type not match";
    return;
  }
  const float inv = 1.f / ratio;
  ForBands(frame.rows, [&](int begin, int end) {
    for (int r = begin; r + 1 < end; r += 2) {
      float* w = weightSum.ptr<float>(r / 2);
      for (int c = 0; c + 1 < frame.cols; c += 2) {
        AccumulateBlock(BlockAt<uint16_t>(frame, r, c), BlockAt<float>(sum, r, c), w[c / 2], inv, range_,
                        saturationWeights_.data());
      }
    }
  });
}

// Divides in place, so a second call on the same sum would divide again. An all-zero guide gives
// the weighted average.
void Raw_hdr::NormalizeSumImage(cv::Mat& sum, const cv::Mat& weightSum, const cv::Mat& guide) {
  const float high = 0.5f * static_cast<float>(range_);
  const float low = 0.2f * static_cast<float>(range_);
  ForBands(sum.rows, [&](int begin, int end) {
    for (int r = begin; r + 1 < end; r += 2) {
      const float* w = weightSum.ptr<float>(r / 2);
      for (int c = 0; c + 1 < sum.cols; c += 2)
        NormalizeBlock(BlockAt<float>(sum, r, c), w[c / 2], BlockAt<uint16_t>(guide, r, c), low, high);
    }
  });
}

void Raw_hdr::RemoveGhosts(cv::Mat& sum, const cv::Mat& frame) {
  // Brings the sum into the frame's exposure, so the result is in that exposure too.
  const float d = 1.f / GetExposureRatio32F(sum, frame);
  ForBands(sum.rows, [&](int begin, int end) {
    for (int r = begin; r + 1 < end; r += 2) {
      for (int c = 0; c + 1 < sum.cols; c += 2) {
        const auto f = BlockAt<uint16_t>(frame, r, c);
        const auto s = BlockAt<float>(sum, r, c);
        const float diff = std::fabs(0.25f * BlockSum(f) - 0.25f * d * BlockSum(s));
        // Differences of up to 50 levels count as noise and keep the stack (w = 1); beyond that
        // the frame takes over. A stack mean of 800 against a frame mean of 1000 differs by 200,
        // so w = 0.25 and the block becomes 0.25 x 800 + 0.75 x 1000 = 950.
        const float w = static_cast<float>(50.0 / (static_cast<double>(std::max(diff, 50.f)) + 0.000001));
        for (int i = 0; i < 4; ++i) s[i] = s[i] * d * w + static_cast<float>(f[i]) * (1.f - w);
      }
    }
  });
}

void Raw_hdr::RecoverHighlights(cv::Mat& sum, const cv::Mat& frame) {
  const float d = 1.f / GetExposureRatio32F(sum, frame);
  const int top = range_;
  std::vector<float> highlight(static_cast<size_t>(top) + 1, 0.f);
  highlight[top] = 1.f;
  // The share is 0 up to about 22 % of the range, where the gamma curve reaches 0.5, then climbs
  // steeply: about 0.04 at half the range and 1 at the top.
  for (int i = 0; i < top; ++i) {
    const float b = std::pow(static_cast<float>(i) / static_cast<float>(top), kGamma);
    if (b >= 0.5f) highlight[i] = std::pow(2.f * b - 1.f, 4.f);
  }
  ForBands(sum.rows, [&](int begin, int end) {
    for (int r = begin; r + 1 < end; r += 2) {
      for (int c = 0; c + 1 < sum.cols; c += 2) {
        const auto f = BlockAt<uint16_t>(frame, r, c);
        const auto s = BlockAt<float>(sum, r, c);
        const float g = 0.25f * BlockSum(s);
        const float h = std::fabs(0.25f * BlockSum(f) - d * g);
        // Brightness is looked up before scaling by d, that is, in the exposure the sum came in
        // with.
        const int k = g >= static_cast<float>(top) ? top : (g > 0.f ? static_cast<int>(g) : 0);
        // Both conditions must hold, bright and in disagreement. With range 1000, a sum mean of
        // 4000 and d = 0.25, the scaled mean is 1000; a frame mean of 800 gives h = 200 and m =
        // 0.75, so the result is 250 + 600 = 850.
        const float m = (1.f - 50.f / std::max(h, 50.f)) * highlight[k];
        for (int i = 0; i < 4; ++i) s[i] = s[i] * d * (1.f - m) + static_cast<float>(f[i]) * m;
      }
    }
  });
}

// Float counterpart of ToneToRaw16, in place; `ratio` is only read.
void Raw_hdr::ApplyToneCurve(cv::Mat& sum, float& ratio, int range) {
  if (range < 1) return;
  const std::vector<float> tone = ToneTable(range);
  ForBands(sum.rows, [&](int begin, int end) {
    for (int r = begin; r + 1 < end; r += 2) {
      for (int c = 0; c + 1 < sum.cols; c += 2) {
        const auto s = BlockAt<float>(sum, r, c);
        const float f = ToneFactor(tone, s, ratio, range);
        for (int i = 0; i < 4; ++i) s[i] *= f;
      }
    }
  });
}

void Raw_hdr::ToneToRaw16(const cv::Mat& sum, float ratio, int range, cv::Mat& output) {
  // ApplyToneCurve, then rounding to the nearest 16-bit value, in one pass.
  const std::vector<float> tone = ToneTable(range);
  output.create(sum.size(), CV_16UC1);
  ForBands(sum.rows, [&](int begin, int end) {
    for (int r = begin; r + 1 < end; r += 2) {
      for (int c = 0; c + 1 < sum.cols; c += 2) {
        const auto s = BlockAt<float>(sum, r, c);
        // One factor for the block, taken from its mean before any sample is changed, so its
        // colour proportions are kept.
        const float f = ToneFactor(tone, s, ratio, range);
        const auto o = BlockAt<uint16_t>(output, r, c);
        // Clamps as well as rounds: a lifted value of 70000 is stored as 65535.
        for (int i = 0; i < 4; ++i) o[i] = cv::saturate_cast<uint16_t>(s[i] * f);
      }
    }
  });
}

// The 8-bit photograph of a balanced stack through the raw bracket merger.
void Raw_hdr::Render(const cv::Mat& raw, const DngParams& params, cv::Mat& output) {
  HDR_Plus merger;
  merger.SetExposureScales({0.25f, 0.5f, 1.f, 2.f, 4.f});
  merger.params = params;
  merger.ProcessRawBracket(raw, output);
}

void Raw_hdr::Run(std::vector<cv::Mat>& frames, cv::Mat& output, bool isWhiteBalanced) {
  output.release();
  cv::Mat raw;
  // The balance is kept because Render works on a balanced stack.
  bool invert = false;
  StackRaw(frames, raw, isWhiteBalanced, invert);
  // A non-empty stack means StackRaw accepted the records, so entry 0 exists.
  if (!raw.empty()) Render(raw, params_[0], output);
}

void Raw_hdr::RunWithRaw(std::vector<cv::Mat>& frames, cv::Mat& raw, cv::Mat& output, bool isWhiteBalanced) {
  output.release();
  bool invert = false;
  StackRaw(frames, raw, isWhiteBalanced, invert);
  if (raw.empty()) return;
  Render(raw, params_[0], output);
  // Comes after Render, since it overwrites the balanced mosaic that Render reads.
  isp::InvRawWhiteBalancingByParams(raw, raw, params_[0]);
}

void Raw_hdr::SetReferenceFrame(cv::Mat& frame, const DngParams& params) {
  // Compared with its own size, so only type, continuity and even dimensions can fail here.
  if (const char* problem = FrameProblem(frame, frame.size())) {
    LOG(ERROR) << "reference frame: " << problem;
    return;
  }
  const int range = RangeOf(params);
  if (range < 1 || range > 65535) {
    LOG(ERROR) << "reference frame: white level minus black level is " << range;
    return;
  }
  // Balances unconditionally: the streaming path expects unbalanced frames.
  Prepare(frame, params, true);
  // A copy, so the caller may reuse the frame's buffer. The reference is not added to the sum
  // here; AddFrame does that when it picks the first frame itself.
  reference_ = frame.clone();
  sum_ = cv::Mat::zeros(frame.size(), CV_32FC1);
  weightSum_ = cv::Mat::zeros(frame.rows / 2, frame.cols / 2, CV_32FC1);
  guide_ = cv::Mat::zeros(frame.size(), CV_16UC1);
  SetRange(range);
  streamParams_ = params;
}

void Raw_hdr::AddFrame(cv::Mat& frame, const DngParams& params) {
  if (frame.empty() || frame.type() != CV_16UC1) return;
  if (reference_.empty()) {
    SetReferenceFrame(frame, params);
    if (reference_.empty()) return;  // refused, logged
    // Already prepared by SetReferenceFrame, so it goes straight into the sum at ratio 1;
    // preparing it again would balance it twice.
    GetSumImage32F_rewrite(frame, sum_, weightSum_, 1.f);
    return;
  }
  if (const char* problem = FrameProblem(frame, reference_.size())) {
    LOG(ERROR) << "added frame: " << problem;
    return;
  }
  Prepare(frame, params, true);
  const float ratio = GetExposureRatio(reference_, frame);
  // largestRatio_ starts at 1, so darkest_ stays empty until a frame darker than the reference
  // arrives, and FinishStack refuses until then.
  if (ratio > largestRatio_) {
    largestRatio_ = ratio;
    darkest_ = frame.clone();
  }
  GetSumImage32F_rewrite(frame, sum_, weightSum_, ratio);
  streamParams_ = params;
}

void Raw_hdr::FinishStack(cv::Mat& output, bool invertWhiteBalance) {
  if (sum_.empty() || weightSum_.empty() || guide_.empty() || darkest_.empty()) {
    std::cout << "input error\n" << std::flush;
    return;
  }
  // The following steps work in place; the copy leaves the accumulated sum intact for further
  // frames.
  cv::Mat sum = sum_.clone();
  // guide_ is still the zero image made with the reference, so this is the plain weighted average.
  NormalizeSumImage(sum, weightSum_, guide_);
  RemoveGhosts(sum, reference_);
  RecoverHighlights(sum, darkest_);
  ToneToRaw16(sum, largestRatio_, range_, output);
  if (invertWhiteBalance) isp::InvRawWhiteBalancingByParams(output, output, streamParams_);
}

void Raw_hdr::FinishAndMerge(cv::Mat& output) {
  output.release();
  cv::Mat raw;
  FinishStack(raw, false);
  if (raw.empty()) {
    std::cout << "compute dng hdr error\n" << std::flush;
    return;
  }
  Render(raw, streamParams_, output);
}

// `guide` is a cv::Mat header passed by value: updates reach the caller's pixels, but when an
// empty one is passed the guide made here is lost on return. The sums and the guide carry over
// from call to call.
void Raw_hdr::GetSumImage32F(const cv::Mat& frame, cv::Mat& sum, cv::Mat& weightSum, cv::Mat guide, float& ratio) {
  if (frame.type() != CV_16UC1 || sum.type() != CV_32FC1 || weightSum.type() != CV_32FC1) {
    LOG(ERROR) << "type not match";
    return;
  }
  if (sum.size() != frame.size() || weightSum.rows != frame.rows / 2 || weightSum.cols != frame.cols / 2 ||
      (!guide.empty() && (guide.size() != frame.size() || guide.type() != CV_16UC1))) {
    LOG(ERROR) << "size not match";
    return;
  }
  // -1 is a marker, not a ratio; the estimate replaces it in the caller's variable, so a later
  // call with that variable reuses it.
  if (ratio == -1.f) {
    if (reference_.size() != frame.size()) {
      LOG(ERROR) << "no reference frame of this size to estimate the exposure ratio against";
      return;
    }
    ratio = GetExposureRatio(reference_, frame);
  }
  const float r = ratio;
  const float inv = 1.f / r;
  if (guide.empty()) guide = cv::Mat::zeros(frame.size(), CV_16UC1);
  const int top = range_;
  ForBands(frame.rows, [&](int begin, int end) {
    for (int y = begin; y + 1 < end; y += 2) {
      float* w = weightSum.ptr<float>(y / 2);
      for (int c = 0; c + 1 < frame.cols; c += 2) {
        const auto f = BlockAt<uint16_t>(frame, y, c);
        const auto s = BlockAt<float>(sum, y, c);
        const auto g = BlockAt<uint16_t>(guide, y, c);
        int scaled[4];
        for (int i = 0; i < 4; ++i) scaled[i] = static_cast<int>(static_cast<float>(f[i]) * r);
        const int m = std::min(65535, std::max(std::max(scaled[0], scaled[1]), std::max(scaled[2], scaled[3])));
        const int gmax = std::max(std::max(g[0], g[1]), std::max(g[2], g[3]));
        // The guide takes over the whole block of the brighter frame, not the maximum of each
        // sample, so its four values come from one frame.
        if (gmax < m)
          for (int i = 0; i < 4; ++i) g[i] = cv::saturate_cast<uint16_t>(scaled[i]);
        // Blocks that reach the range once scaled go only into the guide; a block no frame
        // contributes to keeps weight 0, and NormalizeSumImage then fills it from the guide. At
        // ratio 4 a sample of 1000 adds 4000 / 4 = 1000 with weight 0.25, giving 4000.
        if (m < top) {
          w[c / 2] += inv;
          for (int i = 0; i < 4; ++i) s[i] += static_cast<float>(scaled[i]) * inv;
        }
      }
    }
  });
}

void Raw_hdr::MatchHistogramToCurve(cv::Mat& image) {
  const int n = range_;
  if (image.empty() || image.type() != CV_32FC1 || n < 2) {
    LOG(ERROR) << "histogram mapping needs a CV_32FC1 image and a range of at least 2";
    return;
  }
  const int64_t count = static_cast<int64_t>(image.total());
  std::vector<int64_t> target(static_cast<size_t>(n));
  for (int v = 0; v < n; ++v) {
    const float t = static_cast<float>(v) / static_cast<float>(n - 1);
    // The wanted cumulative count per level: a straight line of slope 12 near black, where the
    // gamma curve is steeper, and the gamma curve from about 1 % of the range on.
    target[v] = static_cast<int64_t>(static_cast<float>(count) * std::min(12.f * t, std::pow(t, kGamma)));
  }
  cv::Mat levels(image.size(), CV_32SC1);
  std::vector<int64_t> cdf(static_cast<size_t>(n), 0);
  for (int r = 0; r < image.rows; ++r) {
    const float* in = image.ptr<float>(r);
    int* out = levels.ptr<int>(r);
    for (int c = 0; c < image.cols; ++c) {
      const float v = in[c];
      // Values outside the range fall into the first or last level, so the histogram counts each
      // pixel once.
      const int level = v >= static_cast<float>(n - 1) ? n - 1 : (v > 0.f ? static_cast<int>(v) : 0);
      out[c] = level;
      ++cdf[level];
    }
  }
  for (int k = 1; k < n; ++k) cdf[k] += cdf[k - 1];
  // The target is non-decreasing, so |cdf - target| falls and then rises:
  // the first level of smallest difference is the first level at or above
  // the count, or the first level of the value just below it.
  std::vector<uint16_t> map(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    const int64_t want = cdf[k];
    const auto above = std::lower_bound(target.begin(), target.end(), want);
    size_t best;
    if (above == target.begin()) {
      best = 0;
    } else {
      const auto below = std::lower_bound(target.begin(), target.end(), *(above - 1));
      best = static_cast<size_t>(below - target.begin());
      // With targets 0, 4, 8, 10 and a count of 5, the neighbours are 4 and 8 and level 1 wins; a
      // count of 6 is a tie and also keeps the lower level.
      if (above != target.end() && *above - want < want - *below) best = static_cast<size_t>(above - target.begin());
    }
    map[k] = static_cast<uint16_t>(best);
  }
  cv::Mat mapped(image.size(), CV_16UC1);
  for (int r = 0; r < image.rows; ++r) {
    const int* in = levels.ptr<int>(r);
    uint16_t* out = mapped.ptr<uint16_t>(r);
    for (int c = 0; c < image.cols; ++c) out[c] = map[in[c]];
  }
  // Replaces the caller's header, so its type changes from float to 16-bit; other headers on the
  // old pixels still see the float image.
  image = mapped;
}

}  // namespace rawStacking
}  // namespace zuv
