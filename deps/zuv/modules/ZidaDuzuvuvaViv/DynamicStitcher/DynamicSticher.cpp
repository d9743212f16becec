/*
 * Turns two grey belts into a dense shift map and its negative, by way of one shift per segment.
 * init cuts the belt into half-overlapping segments with source and search windows; process then
 * runs once per frame, and its matchFrame blurs the belts, marks texture, searches or verifies the
 * segments, blends segmentShift into coarseFlow and enlarges that into the caller's maps.
 * frameCount chooses between a full search (0) and following existing tracks. The lens type has to
 * be set before init, which reads it for the valid areas, and process asserts that a matcher
 * exists, which init creates.
 */
#include "ZidaDuzuvuvaViv/DynamicStitcher/DynamicSticher.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <opencv2/imgproc.hpp>

namespace kor {

void DynamicSticher::init(const cv::Mat& mapA, const cv::Mat& mapB, int matchingOff_, int researchPeriod_,
                          std::string debugPath_, bool fullWindowsOnly_, bool keepSlowRuns_, bool detectStable_,
                          bool blurBelts_, int beltWidth_, int beltHeight_, int segmentCount_, int windowCount_) {
  // The last two conditions keep windowWidth at 1 or more and segmentHeight at 2 or more, so
  // segmentStep cannot become 0.
  CV_Assert(beltWidth_ > 0 && beltHeight_ > 0 && segmentCount_ > 0 && windowCount_ > 0 &&
            beltWidth_ >= windowCount_ && 2 * beltHeight_ >= 2 * (segmentCount_ + 1));
  beltWidth = beltWidth_;
  beltHeight = beltHeight_;
  segmentCount = segmentCount_;
  windowCount = windowCount_;
  windowWidth = beltWidth / windowCount;
  // N segments at half-height steps span (N + 1) / 2 heights. A 60 x 1080 belt with 60 segments
  // and 7 windows gives windowWidth 8, segmentHeight 2160 / 61 = 35, segmentStep 17 and
  // searchHeight 52.
  segmentHeight = (2 * beltHeight) / (segmentCount + 1);
  segmentStep = segmentHeight / 2;
  searchWidth = beltWidth;
  searchHeight = int(segmentHeight * 1.5);
  matchingOff = matchingOff_;
  researchPeriod = researchPeriod_;
  keepSlowRuns = keepSlowRuns_;
  detectStable = detectStable_;
  blurBelts = blurBelts_;
  fullWindowsOnly = fullWindowsOnly_;

  computeValidAreas(mapA, mapB);

  const int W = beltWidth, N = segmentCount;
  windowRects.assign(N, {});
  searchRects.assign(N, {});
  for (int i = 0; i < N; ++i) {
    const int e = validAreaA[i].x + validAreaA[i].width;
    const int y = i * segmentStep;
    for (int j = 0; j < windowCount; ++j) {
      // With e = 42 and windows 8 wide, full windows stop at j = 4, which ends at 40; the looser
      // test also takes j = 5, which starts at 40 and runs past e.
      const bool taken = fullWindowsOnly ? (j + 1) * windowWidth <= e : j * windowWidth <= e;
      if (taken) windowRects[i].emplace_back(j * windowWidth, y, windowWidth, segmentHeight);
    }
    // Integer division leaves columns over: 7 x 8 = 56 of 60. Where the valid area comes within
    // two columns of the right edge, a further window is set flush with that edge, here at x = 52,
    // overlapping its neighbour.
    if (W - e < 3) windowRects[i].emplace_back(W - windowWidth, y, windowWidth, segmentHeight);
  }
  // Makes room for that extra window in the per-segment tables, so it must come after the loop
  // above and before windowMatches is sized.
  windowCount += 1;

  for (int i = 0; i < N; ++i) {
    for (const cv::Rect& r : windowRects[i]) {
      const int m = std::max(validAreaB[i].x - windowWidth, 0);
      // Centres the taller search band on the window: 52 against 35 rows puts 8 rows above it. At
      // the belt's top the band is cut, not wrapped, so a window at y = 0 searches rows 0 to 43.
      const int u = r.y - (searchHeight - segmentHeight) / 2;
      cv::Rect q(m, std::max(u, 0), std::min(W, m + searchWidth) - m, std::min(beltHeight, u + searchHeight) - std::max(u, 0));
      // An empty rectangle is stored, not skipped, so that searchRects[i][j] keeps belonging to
      // windowRects[i][j].
      if (q.width < 1 || q.height < 1) q = cv::Rect();
      searchRects[i].push_back(q);
    }
  }

  coarseFlow = cv::Mat_<cv::Vec2f>::zeros(beltHeight / 10, beltWidth / 10);
  windowMatches.assign(N, std::vector<WindowMatch>(windowCount));
  resetSegmentFlags();
  candidates.resize(N);
  selected.resize(N);
  matcher = std::make_shared<myMatchTemplate>();
  debugPath = std::move(debugPath_);
}

void DynamicSticher::computeValidAreas(const cv::Mat& mapA, const cv::Mat& mapB) {
  const int N = segmentCount, W = beltWidth;
  validAreaA.resize(N);
  validAreaB.resize(N);
  if (mapA.empty() || mapB.empty()) {
    for (int i = 0; i < N; ++i) {
      validAreaA[i] = cv::Rect(0, i * segmentStep, W, segmentHeight);
      validAreaB[i] = validAreaA[i];
    }
    return;
  }
  CV_Assert(mapA.type() == CV_32FC2 && mapB.type() == CV_32FC2);
  cv::Mat halfA, halfB;
  cv::resize(mapA, halfA, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
  cv::resize(mapB, halfB, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
  const int C = halfA.cols;
  const float c = float(C) / W;

  // Rejects coordinates of 0 and from 0.999 up. continuous then asks for a neighbour within 0.1,
  // so a stray pixel does not set the edge.
  auto inside = [](const cv::Vec2f& p) {
    return std::fabs(p[0]) > 1e-8f && std::fabs(p[1]) > 1e-8f && 1 - p[0] > 0.001f && 1 - p[1] > 0.001f;
  };
  auto continuous = [](const cv::Vec2f& a, const cv::Vec2f& b) {
    return std::fabs(a[0] - b[0]) < 0.1f && std::fabs(a[1] - b[1]) < 0.1f;
  };
  std::vector<int> rightA(halfA.rows, 0), leftB(halfB.rows, 0);
  for (int r = 0; r < halfA.rows; ++r) {
    const cv::Vec2f* row = halfA.ptr<cv::Vec2f>(r);
    for (int j = C - 1; j >= 2; --j)
      if (inside(row[j]) && continuous(row[j], row[j - 1])) {
        rightA[r] = j;
        break;
      }
  }
  for (int r = 0; r < halfB.rows; ++r) {
    const cv::Vec2f* row = halfB.ptr<cv::Vec2f>(r);
    for (int j = 0; j <= halfB.cols - 2; ++j)
      if (inside(row[j]) && continuous(row[j], row[j + 1])) {
        leftB[r] = j;
        break;
      }
  }
  for (int i = 0; i < N; ++i) {
    const int g = i * segmentStep;
    const int r0 = std::max(int(g * c), 0);
    // The narrowest row decides: smallest right end for A, largest left end for B. With c = 0.5,
    // segment 1 (belt rows 17 to 51) reads half-size rows 8 to 25, and a = 20 gives a width of 41.
    int a = C, b = 0;
    for (int r = r0; r < int((g + segmentHeight) * c); ++r) {
      if (r < halfA.rows) a = std::min(a, rightA[r]);
      if (r < halfB.rows) b = std::max(b, leftB[r]);
    }
    validAreaA[i] = cv::Rect(0, g, int(a / c) + 1, segmentHeight);
    const int bx = int(b / c);
    validAreaB[i] = cv::Rect(bx, g, W - bx, segmentHeight);
  }
  // Narrows the segments that reach into belt rows 700 to 900: A ends by column 42 and B starts at
  // column 18 or later. With step 17 and height 35 these are segments 40 to 52.
  if (lensType == 33) {
    for (int i = 0; i < N; ++i) {
      cv::Rect& A = validAreaA[i];
      cv::Rect& B = validAreaB[i];
      if (!(A.y < 900 && A.y + A.height > 700)) continue;
      if (A.x + A.width > 42) A.width = 42 - A.x;
      if (B.x < 18) {
        B.x = 18;
        B.width = W - 18;
      }
    }
  }
}

void DynamicSticher::setCrossingCheck(int columnA, int columnB, float scale) {
  checkColumnA = columnA;
  checkColumnB = columnB;
  checkScale = scale;
}

void DynamicSticher::setBeltRange(float begin, float end) {
  flowRangeBegin = begin;
  flowRangeEnd = end;
}

void DynamicSticher::resetInvalid() {
  invalid.assign(segmentCount, false);
  for (int k : excludedSegments)
    if (k >= 0 && k < segmentCount) invalid[k] = true;
}

void DynamicSticher::clearFrameTables() {
  coarseFlow = cv::Mat_<cv::Vec2f>::zeros(beltHeight / 10, beltWidth / 10);
  windowMatches.assign(segmentCount, std::vector<WindowMatch>(windowCount));
  candidates.assign(segmentCount, {});
  selected.assign(segmentCount, {});
}

void DynamicSticher::resetSegmentFlags() {
  // The three flag lists are cleared, but resize keeps the tracks, shifts and history of a
  // stitcher that already has its size.
  const int N = segmentCount;
  invalid.assign(N, false);
  prevInvalid.assign(N, false);
  stable.assign(N, false);
  tracks.resize(N);
  segmentShift.resize(N);
  trackHistory.resize(N);
  prevSegmentShift.resize(N, cv::Point2f(0, 0));
}

void DynamicSticher::reset() {
  frameCount = 0;
  clearFrameTables();
  resetSegmentFlags();
}

// Writes the coarse rows between the centres of neighbouring segments,
// blending the two segments' shifts (and, smoothed, the previous frame's).
void DynamicSticher::writeCoarseRows(bool smoothed) {
  const int N = segmentCount, rows = coarseFlow.rows, cw = coarseFlow.cols;
  if (rows == 0 || cw == 0) return;
  const float q = float(beltHeight / rows);
  const int c0 = int(cw * flowRangeBegin);
  const float c1 = cw * flowRangeEnd;
  // An invalid segment borrows its neighbour's shift, so a pair with one valid end gets a constant
  // shift.
  auto pick = [](const std::vector<cv::Point2f>& shift, const std::vector<bool>& bad, int i0, int i1,
                 cv::Point2f& s0, cv::Point2f& s1) {
    s0 = shift[i0];
    s1 = shift[i1];
    if (bad[i0]) s0 = s1;
    if (bad[i1]) s1 = s0;
  };
  for (int i = 1; i <= N; ++i) {
    const int i0 = i - 1, i1 = i % N;
    const bool bothInvalid = invalid[i0] && invalid[i1];
    if (smoothed ? bothInvalid && prevInvalid[i0] && prevInvalid[i1] : bothInvalid) continue;
    cv::Point2f s0, s1, p0, p1;
    pick(segmentShift, invalid, i0, i1, s0, s1);
    if (smoothed) pick(prevSegmentShift, prevInvalid, i0, i1, p0, p1);
    // Segment i - 1 has its centre near belt row i * segmentStep. With step 17 and 10 belt rows
    // per coarse row, i = 1 runs from 1.7 to 3.4. i = N = 60 pairs the last segment with the first
    // and runs from 102 to 109.7; the modulo below wraps what lies past the 108 rows to rows 0 and
    // 1.
    const float A = float(i * segmentStep) / q;
    const float f = i == N ? float(segmentStep + beltHeight) / q : float((i + 1) * segmentStep) / q;
    for (int b = int(A); b < f; ++b) {
      const float t = (b - A) / (f - A);
      // Holds s0 for the first quarter and s1 for the last, with a linear ramp between. The clamp
      // also covers b = int(A), where t can be below 0.
      const float w = std::min(std::max(2 * (t - 0.5f) + 0.5f, 0.f), 1.f);
      cv::Point2f v = s0 * (1 - w) + s1 * w;
      if (smoothed) v = 0.5f * v + 0.5f * (p0 * (1 - w) + p1 * w);
      cv::Vec2f* row = coarseFlow[((b % rows) + rows) % rows];
      for (int j = c0; j < c1; ++j) row[j] = cv::Vec2f(v.x, v.y);
    }
  }
}

void DynamicSticher::buildFlowMaps() {
  writeCoarseRows(false);
  // flowA already has the destination's size and type, so resize writes into the caller's buffer
  // instead of allocating; convertTo does the same for flowB.
  cv::resize(coarseFlow, flowA, flowA.size(), 0, 0, cv::INTER_LINEAR);
  flowA.convertTo(flowB, CV_32F, -1.0);
}

void DynamicSticher::buildSmoothedFlowMaps() {
  // The first frame has no predecessor, so it is blended with itself and comes out unchanged.
  if (frameCount == 0) {
    prevSegmentShift = segmentShift;
    prevInvalid = invalid;
  }
  writeCoarseRows(true);
  prevSegmentShift = segmentShift;
  prevInvalid = invalid;
  cv::resize(coarseFlow, flowA, flowA.size(), 0, 0, cv::INTER_LINEAR);
  flowA.convertTo(flowB, CV_32F, -1.0);
}

void DynamicSticher::process(const cv::Mat& beltA_, const cv::Mat& beltB_, cv::Mat& flowA_, cv::Mat& flowB_,
                             int continuity_) {
  const cv::Size belt(beltWidth, beltHeight);
  CV_Assert(matcher != nullptr);
  CV_Assert(beltA_.type() == CV_8UC1 && beltB_.type() == CV_8UC1 && beltA_.size() == belt && beltB_.size() == belt);
  // The flows are written in place: anything else would leave the caller
  // with nothing.
  CV_Assert(flowA_.type() == CV_32FC2 && flowB_.type() == CV_32FC2 && flowA_.size() == belt &&
            flowB_.size() == belt);
  // These copies are headers that share the caller's pixels: the flows arrive there, and with
  // blurBelts set the blur changes the passed belts too.
  beltA = beltA_;
  beltB = beltB_;
  flowA = flowA_;
  flowB = flowB_;
  continuity = continuity_;

  if (matchingOff == 0) matchFrame();
  // Counted after matching, so the first frame of a video sees 0. With continuity 0 the count does
  // not move, and a count of 0 then means another full search on the next frame.
  if (continuity == 1) ++frameCount;
  clearFrameTables();
  if (continuity == 0) resetSegmentFlags();
}

namespace {

// cv::GaussianBlur's 5-tap kernel of sigma 1 for 8-bit images in its fixed
// point (8 fraction bits, summing to 256), read off OpenCV once: the blur of
// a bright column is the kernel itself (255 k / 256 rounds to k). Empty
// where that does not hold, and OpenCV then blurs.
const std::vector<uint16_t>& readBeltKernel() {
  static const std::vector<uint16_t> kernel = [] {
    cv::Mat column(5, 9, CV_8UC1, cv::Scalar(0)), blurred;
    column.col(4).setTo(255);
    cv::GaussianBlur(column, blurred, cv::Size(5, 5), 1.0, 0);
    std::vector<uint16_t> k(5);
    int sum = 0;
    for (int j = 0; j < 5; ++j) sum += k[size_t(j)] = blurred.at<uint8_t>(2, 2 + j);
    // blurBelt reads k[0] to k[2] alone, so it depends on the symmetry. The sum of 256 bounds a
    // row's result at 255 x 256 = 65280, which fits 16 unsigned bits.
    const bool symmetric = k[0] == k[4] && k[1] == k[3];
    return sum == 256 && symmetric ? k : std::vector<uint16_t>();
  }();
  return kernel;
}

// Index i of 0 .. n - 1 with the borders reflected about the end pixels
// (OpenCV's BORDER_REFLECT_101).
int reflect101(int i, int n) {
  // With one pixel the loop would swing between 1 and -1 for ever. Otherwise n = 5 maps -2 to 2
  // and 5 to 3, and n = 2 needs two rounds for 3: first -1, then 1.
  if (n == 1) return 0;
  while (i < 0 || i >= n) i = i < 0 ? -i : 2 * n - 2 - i;
  return i;
}

}  // namespace

const std::vector<uint16_t>& DynamicSticher::beltBlurKernel() { return readBeltKernel(); }

void DynamicSticher::blurBelt(cv::Mat& belt) {
  const std::vector<uint16_t>& k = readBeltKernel();
  // The vector loops step back to w - 8, so narrower belts have to go to OpenCV.
  if (k.empty() || belt.type() != CV_8UC1 || belt.cols < 8 || belt.rows < 1) {
    cv::GaussianBlur(belt, belt, cv::Size(5, 5), 1.0, 0);
    return;
  }
  // OpenCV's fixed-point form: each row across in 8.8 (exact: at most
  // 255 x 256), then each column down in 16.16, rounded once to 8 bits.
  // Eight pixels at a time, the last eight of a row overlapping the ones
  // before; a row is read through a copy with its reflected borders.
  const int w = belt.cols, h = belt.rows;
  // Holds the complete horizontal pass, so the downward pass can overwrite belt while still
  // reading unchanged rows; thread_local keeps the storage between calls.
  thread_local std::vector<uint16_t> across;
  thread_local std::vector<uint8_t> padded;
  across.resize(size_t(w) * size_t(h));
  padded.resize(size_t(w) + 4);
  const __m128i k0 = _mm_set1_epi16(short(k[0])), k1 = _mm_set1_epi16(short(k[1])), k2 = _mm_set1_epi16(short(k[2]));
  const __m128i zero = _mm_setzero_si128();
  uint8_t* pad = padded.data();
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = belt.ptr<uint8_t>(y);
    uint16_t* out = across.data() + size_t(y) * size_t(w);
    std::memcpy(pad + 2, in, size_t(w));
    pad[0] = in[reflect101(-2, w)];
    pad[1] = in[reflect101(-1, w)];
    pad[w + 2] = in[reflect101(w, w)];
    pad[w + 3] = in[reflect101(w + 1, w)];
    const auto load = [pad, zero](int at) {
      return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pad + at)), zero);
    };
    for (int x = 0;; x += 8) {
      // For w = 60 the last step moves from 56 back to 52, and its furthest load ends at pad[w +
      // 3], the last padded byte.
      x = std::min(x, w - 8);
      const __m128i outer = _mm_add_epi16(load(x), load(x + 4));
      const __m128i inner = _mm_add_epi16(load(x + 1), load(x + 3));
      const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(outer, k0), _mm_mullo_epi16(inner, k1)),
                                        _mm_mullo_epi16(load(x + 2), k2));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), sum);
      if (x == w - 8) break;
    }
  }
  const __m128i half = _mm_set1_epi32(1 << 15);
  for (int y = 0; y < h; ++y) {
    const uint16_t* r0 = across.data() + size_t(reflect101(y - 2, h)) * size_t(w);
    const uint16_t* r1 = across.data() + size_t(reflect101(y - 1, h)) * size_t(w);
    const uint16_t* r2 = across.data() + size_t(y) * size_t(w);
    const uint16_t* r3 = across.data() + size_t(reflect101(y + 1, h)) * size_t(w);
    const uint16_t* r4 = across.data() + size_t(reflect101(y + 2, h)) * size_t(w);
    uint8_t* out = belt.ptr<uint8_t>(y);
    const auto tap = [](const uint16_t* row, int x, __m128i c, __m128i& low, __m128i& high) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      // Row values reach 65280, so the high half needs the unsigned multiply; interleaving the low
      // and high halves gives the 32-bit products.
      const __m128i lo = _mm_mullo_epi16(v, c), hi = _mm_mulhi_epu16(v, c);
      low = _mm_add_epi32(low, _mm_unpacklo_epi16(lo, hi));
      high = _mm_add_epi32(high, _mm_unpackhi_epi16(lo, hi));
    };
    for (int x = 0;; x += 8) {
      x = std::min(x, w - 8);
      __m128i low = half, high = half;
      tap(r0, x, k0, low, high);
      tap(r1, x, k1, low, high);
      tap(r2, x, k2, low, high);
      tap(r3, x, k1, low, high);
      tap(r4, x, k0, low, high);
      const __m128i words = _mm_packs_epi32(_mm_srli_epi32(low, 16), _mm_srli_epi32(high, 16));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
      if (x == w - 8) break;
    }
  }
}

void DynamicSticher::buildTextureMask(const cv::Mat& original) {
  // In one pass over the blurred beltA: the 3 x 3 Sobel responses in x and
  // y with replicated borders, saturated to 8 bits (so negative ones are 0)
  // and thresholded at 10, or'ed with the blur's change thresholded at 8.
  // The responses are whole numbers, so this is cv::Sobel (ddepth -1),
  // cv::convertScaleAbs, cv::threshold and cv::absdiff to the bit.
  const cv::Mat& b = beltA;
  textureMask.create(b.rows, b.cols, CV_8UC1);
  const int last = b.cols - 1;
  for (int y = 0; y < b.rows; ++y) {
    const uint8_t* up = b.ptr<uint8_t>(std::max(y - 1, 0));
    const uint8_t* mid = b.ptr<uint8_t>(y);
    const uint8_t* down = b.ptr<uint8_t>(std::min(y + 1, b.rows - 1));
    const uint8_t* o = original.ptr<uint8_t>(y);
    uint8_t* out = textureMask.ptr<uint8_t>(y);
    const auto cell = [&](int x) {
      const int l = std::max(x - 1, 0), r = std::min(x + 1, last);
      const int dx = (up[r] - up[l]) + 2 * (mid[r] - mid[l]) + (down[r] - down[l]);
      const int dy = (down[l] + 2 * down[x] + down[r]) - (up[l] + 2 * up[x] + up[r]);
      // dx and dy count when positive: a step from 100 to 104 gives dx = 16 and is texture, while
      // the step back gives -16 and is not. The blur's change counts in both directions.
      const bool textured = dx > 10 || dy > 10 || std::abs(o[x] - mid[x]) > 8;
      out[x] = textured ? 255 : 0;
    };
    cell(0);
    // The inner columns eight at a time, in 16 bits (a response is at most
    // 4 x 255 either way); the first and last column clamp their
    // neighbours, one by one.
    int x = 1;
    const __m128i zero = _mm_setzero_si128(), ten = _mm_set1_epi16(10), eight = _mm_set1_epi16(8);
    const auto load = [&](const uint8_t* p) {
      return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    // The right-hand load reads up to column x + 8, so this bound keeps it inside the row. At
    // width 60 the scalar loop is left with columns 57 to 59.
    for (; x + 8 <= last; x += 8) {
      const __m128i ul = load(up + x - 1), uc = load(up + x), ur = load(up + x + 1);
      const __m128i ml = load(mid + x - 1), mc = load(mid + x), mr = load(mid + x + 1);
      const __m128i dl = load(down + x - 1), dc = load(down + x), dr = load(down + x + 1);
      const __m128i dx = _mm_add_epi16(_mm_add_epi16(_mm_sub_epi16(ur, ul), _mm_slli_epi16(_mm_sub_epi16(mr, ml), 1)),
                                       _mm_sub_epi16(dr, dl));
      const __m128i dy = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(dl, _mm_slli_epi16(dc, 1)), dr),
                                       _mm_add_epi16(_mm_add_epi16(ul, _mm_slli_epi16(uc, 1)), ur));
      const __m128i oc = load(o + x);
      const __m128i change = _mm_max_epi16(_mm_sub_epi16(oc, mc), _mm_sub_epi16(mc, oc));
      const __m128i textured = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(dx, ten), _mm_cmpgt_epi16(dy, ten)),
                                            _mm_cmpgt_epi16(change, eight));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packs_epi16(textured, textured));
    }
    for (; x <= last; ++x) cell(x);
  }
}

void DynamicSticher::matchFrame() {
  // A deep copy, since the blur below overwrites beltA. Without blurBelts the two are equal and
  // the mask rests on the gradients alone.
  const cv::Mat original = beltA.clone();
  if (blurBelts) {
    // on the calling thread: OpenCV's split of belts this small over its
    // threads cost more than it saved on a busy machine
    blurBelt(beltA);
    blurBelt(beltB);
  }
  buildTextureMask(original);

  countTexture();
  if (frameCount == 0) {
    searchAllSegments();
    startTracks();
  } else {
    if (detectStable) findStableSegments();
    verifyTracks();
    researchSegments();
  }
  if (continuity != 0)
    buildSmoothedFlowMaps();
  else
    buildFlowMaps();
  if (lensType == 33) checkCrossing();
}

}  // namespace kor
