/*
 * Scores templates at each position of a search image with the measures of cv::matchTemplate,
 * getting the raw correlation from Fourier transforms of tiles and the normalisation from integral
 * images. One run() takes a single pair and keeps nothing: crossCorr() lays out tiles, transforms
 * both sides and writes the results, then formMeasure() turns them into the measure. The other
 * run() matches several equally sized cuts against one image; it prepares plans and layout once,
 * transforms and integrates the image once per call, and reuses that for each cut. Its members
 * hold the spectra, plans and scratch buffer between steps, so preparation must come before
 * correlation, and correlation before formMeasure().
 */
#include "ZidaDuzuvuvaViv/DynamicStitcher/mytemplmatch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iostream>

#include <opencv2/imgproc.hpp>

namespace kor {

using cv::TM_CCOEFF_NORMED;
using cv::TM_SQDIFF;

namespace {

// A tile is first taken as 4.5 times the template's size, so that the templsz - 1 overlap between
// neighbouring windows stays a small share of the work.
constexpr double kBlockScale = 4.5;
// Despite the name this bounds the transform, not the tile: a tile of 256 - templ + 1 results
// needs a window of exactly 256 samples. A small result may still bring it lower.
constexpr int kMinBlockSize = 256;

// blocksz counts the results one tile yields; dftsz is the transform, which must hold at least
// blocksz + templsz - 1 samples a side, the part of the search image those results depend on.
struct BlockGeometry {
  cv::Size blocksz;
  cv::Size dftsz;
  int tilesX = 0;
  int tilesY = 0;
};

// Tile and DFT block sizes for a correlation of corrsz results with a
// template of templsz.
BlockGeometry blockGeometry(cv::Size corrsz, cv::Size templsz) {
  BlockGeometry g;
  // With a template 60 wide and 1000 results, the first guess is 270, above the floor of 256 - 60
  // + 1 = 197 and below the 1000 results there are.
  g.blocksz.width = cvRound(templsz.width * kBlockScale);
  g.blocksz.width = std::max(g.blocksz.width, kMinBlockSize - templsz.width + 1);
  g.blocksz.width = std::min(g.blocksz.width, corrsz.width);
  g.blocksz.height = cvRound(templsz.height * kBlockScale);
  g.blocksz.height = std::max(g.blocksz.height, kMinBlockSize - templsz.height + 1);
  g.blocksz.height = std::min(g.blocksz.height, corrsz.height);

  // The window of 270 + 60 - 1 = 329 samples is rounded up to a length the transform handles fast,
  // here 360.
  g.dftsz.width = std::max(cv::getOptimalDFTSize(g.blocksz.width + templsz.width - 1), 2);
  g.dftsz.height = cv::getOptimalDFTSize(g.blocksz.height + templsz.height - 1);
  if (g.dftsz.width <= 0 || g.dftsz.height <= 0) CV_Error(cv::Error::StsOutOfRange, "the input arrays are too big");

  // The rounding leaves room, so the tile grows to fill the transform: 360 - 60 + 1 = 301 results.
  // More would let the circular correlation wrap round into them. The division rounds up, giving
  // (1000 + 300) / 301 = 4 tiles, the last one 1000 - 3 * 301 = 97 wide.
  g.blocksz.width = std::min(g.dftsz.width - templsz.width + 1, corrsz.width);
  g.blocksz.height = std::min(g.dftsz.height - templsz.height + 1, corrsz.height);
  g.tilesX = (corrsz.width + g.blocksz.width - 1) / g.blocksz.width;
  g.tilesY = (corrsz.height + g.blocksz.height - 1) / g.blocksz.height;
  return g;
}

// 8-bit images are correlated in float (or the template's depth if deeper), deeper ones in double.
// The comparison relies on CV_8U and CV_8S being the two lowest depth codes.
int workingDepth(int depth, int tdepth) { return depth > CV_8S ? CV_64F : std::max(CV_32F, tdepth); }

// Bytes for one buffer that serves three uses in turn: a template plane, a search window plane and
// an inverse block converted to float. They can share it because each is consumed before the next
// is written. The conditions mirror those under which the helpers wrap buf.data(), so the two must
// change together; single-channel input needs no buffer.
size_t scratchSize(int tcn, int tdepth, int cn, int depth, int maxDepth, cv::Size blocksz, cv::Size templsz) {
  size_t size = 0;
  if (tcn > 1 && tdepth != maxDepth) size = size_t(templsz.area()) * CV_ELEM_SIZE1(tdepth);
  if (cn > 1 && depth != maxDepth)
    size = std::max(size, size_t(blocksz.width + templsz.width - 1) * size_t(blocksz.height + templsz.height - 1) *
                              CV_ELEM_SIZE1(depth));
  if (cn > 1 && maxDepth != CV_32F) size = std::max(size, size_t(blocksz.area()) * 4);
  return size;
}

// For a forward plan nonzeroRows is how many leading input rows may hold data, for an inverse one
// how many leading output rows are wanted; the rest is skipped. A plan therefore fits just one
// tile height.
std::shared_ptr<cv::hal::DFT2D> makePlan(cv::Size dftsz, int depth, int flags, int nonzeroRows) {
  return cv::hal::DFT2D::create(dftsz.width, dftsz.height, depth, 1, 1, flags, nonzeroRows);
}

// Spectra of every template plane into dftTempl (plane k at row k * dftsz.height).
void fillTemplateSpectra(const cv::Mat& templ, cv::Mat& dftTempl, cv::hal::DFT2D& plan, cv::Size dftsz,
                         std::vector<uchar>& buf) {
  const int tcn = templ.channels();
  const int tdepth = templ.depth();
  const int maxDepth = dftTempl.depth();
  for (int k = 0; k < tcn; ++k) {
    const int yofs = k * dftsz.height;
    cv::Mat dst(dftTempl, cv::Rect(0, yofs, dftsz.width, dftsz.height));
    cv::Mat dst1(dftTempl, cv::Rect(0, yofs, templ.cols, templ.rows));
    cv::Mat src = templ;
    if (tcn > 1) {
      // When the depths agree the channel is extracted straight into the transform block and the
      // conversion below is skipped; otherwise it goes through buf first.
      src = tdepth == maxDepth ? dst1 : cv::Mat(templ.size(), tdepth, buf.data());
      const int pairs[] = {k, 0};
      cv::mixChannels(&templ, 1, &src, 1, pairs, 1);
    }
    if (dst1.data != src.data) src.convertTo(dst1, dst1.depth());
    // Only the columns right of the template are cleared. The rows below may hold an earlier
    // spectrum, which does no harm as the plan was made with templ.rows non-zero rows and takes
    // the others as zero.
    if (dst.cols > templ.cols) dst(cv::Range(0, templ.rows), cv::Range(templ.cols, dst.cols)).setTo(cv::Scalar::all(0));
    plan.apply(dst.data, dst.step, dst.data, dst.step);
  }
}

// Forward spectrum of channel k of the search window for the result tile at
// (x, y) of size bsz, into `block` (one DFT block). fullPlan is used when the
// tile has the full tile height, cv::dft otherwise.
void blockSpectrum(const cv::Mat& img, int x, int y, cv::Size bsz, cv::Size templsz, int k, cv::Mat& block,
                   cv::hal::DFT2D* fullPlan, std::vector<uchar>& buf) {
  const int cn = img.channels();
  const int depth = img.depth();
  const int maxDepth = block.depth();
  const cv::Size dsz(bsz.width + templsz.width - 1, bsz.height + templsz.height - 1);
  const cv::Mat src0(img, cv::Rect(x, y, dsz.width, dsz.height));
  cv::Mat dst1(block, cv::Rect(0, 0, dsz.width, dsz.height));
  // The whole block is cleared because a last-column tile can be narrower and still go through
  // fullPlan; leftovers on its right would enter the spectrum.
  block.setTo(cv::Scalar::all(0));
  cv::Mat src = src0;
  if (cn > 1) {
    src = depth == maxDepth ? dst1 : cv::Mat(dsz, depth, buf.data());
    const int pairs[] = {k, 0};
    cv::mixChannels(&src0, 1, &src, 1, pairs, 1);
  }
  if (dst1.data != src.data) src.convertTo(dst1, maxDepth);
  if (fullPlan)
    fullPlan->apply(block.data, block.step, block.data, block.step);
  else
    cv::dft(block, block, 0, dsz.height);
}

// Inverse transform of a product block and its top-left bsz part into the
// result tile: channel 0 is stored, later channels are added.
void accumulateBlock(cv::Mat& block, cv::Mat& cdst, int k, cv::hal::DFT2D* fullPlan, std::vector<uchar>& buf) {
  const cv::Size bsz = cdst.size();
  if (fullPlan)
    fullPlan->apply(block.data, block.step, block.data, block.step);
  else
    cv::dft(block, block, cv::DFT_INVERSE | cv::DFT_SCALE, bsz.height);
  // Only the top-left bsz results are free of wrap-around; the rest of the block is discarded.
  cv::Mat src = block(cv::Rect(0, 0, bsz.width, bsz.height));
  // Storing on channel 0 spares clearing the result beforehand, but obliges callers to run the
  // channels in order from 0.
  if (k == 0) {
    src.convertTo(cdst, CV_32F);
    return;
  }
  if (block.depth() != CV_32F) {
    cv::Mat plane(bsz, CV_32F, buf.data());
    src.convertTo(plane, CV_32F);
    src = plane;
  }
  cv::add(src, cdst, cdst);
}

// Window sum from a CV_32S integral in 32-bit wrap-around arithmetic, read
// as unsigned.
inline double windowSum(const int* p, int idx, int dx, int dy) {
  // The integral's entries may have wrapped, yet the difference is right modulo 2^32, so it is
  // exact while the window's own sum stays below 2^32. For squares of 8-bit values, at most 65025
  // each, that allows windows of up to 66051 samples.
  const uint32_t v = uint32_t(p[idx]) + uint32_t(p[idx + dy + dx]) - uint32_t(p[idx + dx]) - uint32_t(p[idx + dy]);
  return double(v);
}

// Turns the raw correlation in `result` into the measure `method`, with the
// integrals of the search image (sqsum unused for TM_CCOEFF).
void formMeasure(const cv::Mat& templ, cv::Mat& result, int method, int cn, const cv::Mat& sum,
                 const cv::Mat& sqsum) {
  if (method == cv::TM_CCORR) return;
  // 0 uses the correlation as it is, 1 subtracts the means, 2 forms squared differences.
  const int numType = method == cv::TM_CCORR_NORMED ? 0 : (method == cv::TM_CCOEFF || method == cv::TM_CCOEFF_NORMED) ? 1 : 2;
  const bool isNormed =
      method == cv::TM_CCORR_NORMED || method == cv::TM_SQDIFF_NORMED || method == cv::TM_CCOEFF_NORMED;
  const double invArea = 1. / (double(templ.rows) * templ.cols);

  cv::Scalar templMean, templSdv;
  double templNorm = 0, templSum2 = 0;
  if (method == cv::TM_CCOEFF) {
    templMean = cv::mean(templ);
  } else {
    cv::meanStdDev(templ, templMean, templSdv);
    templNorm = templSdv[0] * templSdv[0] + templSdv[1] * templSdv[1] + templSdv[2] * templSdv[2] +
                templSdv[3] * templSdv[3];
    // A flat template has no variation to correlate with, so each position scores a full 1 and the
    // division by a zero norm is avoided.
    if (templNorm < DBL_EPSILON && method == cv::TM_CCOEFF_NORMED) {
      result.setTo(cv::Scalar::all(1));
      return;
    }
    // Variance plus squared mean is the mean square, and dividing by invArea makes it a sum. For a
    // template of the samples 1 and 3: 1 + 4 = 5, times 2 gives 10 = 1 + 9. In the
    // mean-subtracting case templNorm comes from the variance alone, here sqrt(1 * 2).
    templSum2 = templNorm + templMean[0] * templMean[0] + templMean[1] * templMean[1] +
                templMean[2] * templMean[2] + templMean[3] * templMean[3];
    if (numType != 1) {
      templMean = cv::Scalar::all(0);
      templNorm = templSum2;
    }
    templSum2 /= invArea;
    templNorm = std::sqrt(templNorm) / std::sqrt(invArea);
  }

  const int* p = sum.ptr<int>();
  const int sumstep = int(sum.step / sizeof(int));
  const int* q = sqsum.empty() ? nullptr : sqsum.ptr<int>();
  const int sqstep = sqsum.empty() ? 0 : int(sqsum.step / sizeof(int));
  // Channels are interleaved in the integrals, so a window's width is counted in ints, not pixels.
  const int dx = templ.cols * cn;

  for (int i = 0; i < result.rows; ++i) {
    float* rrow = result.ptr<float>(i);
    // The integral has an extra zero row and column in front, so the element at (i, j) is the
    // corner just outside the window's top left.
    int idx = i * sumstep;
    int idx2 = i * sqstep;
    for (int j = 0; j < result.cols; ++j, idx += cn, idx2 += cn) {
      double num = rrow[j];
      double wndMean2 = 0, wndSum2 = 0;
      if (numType == 1) {
        for (int k = 0; k < cn; ++k) {
          const double t = windowSum(p, idx + k, dx, templ.rows * sumstep);
          wndMean2 += t * t;
          // Taking away window sum times template mean equals correlating the deviations of both
          // from their means.
          num -= t * templMean[k];
        }
        wndMean2 *= invArea;
      }
      if (isNormed || numType == 2) {
        for (int k = 0; k < cn; ++k) wndSum2 += windowSum(q, idx2 + k, dx, templ.rows * sqstep);
        // Rounding in the transforms can push a perfect match slightly below zero, hence the
        // clamp.
        if (numType == 2) num = std::max(wndSum2 - 2 * num + templSum2, 0.);
      }
      if (isNormed) {
        const double diff2 = std::max(wndSum2 - wndMean2, 0.);
        // The window's energy, less its mean part when numType is 1. If what remains is within
        // rounding error the window counts as flat and t becomes 0, which leads to the last branch
        // below.
        const double t = diff2 <= std::min(0.5, 10 * FLT_EPSILON * wndSum2) ? 0 : std::sqrt(diff2) * templNorm;
        // An excess of up to an eighth over the bound is put down to rounding and cut to 1 or -1:
        // with t = 100, 110 gives 1. Anything beyond, and any flat window, gets the no-match
        // value, 0 or for TM_SQDIFF_NORMED 1.
        if (std::fabs(num) < t)
          num /= t;
        else if (std::fabs(num) < t * 1.125)
          num = num > 0 ? 1 : -1;
        else
          num = method != cv::TM_SQDIFF_NORMED ? 0 : 1;
      }
      rrow[j] = float(num);
    }
  }
}

// Computes just what formMeasure() will read: nothing for TM_CCORR, and no squares for TM_CCOEFF,
// whose sqsum stays empty.
void integrals(const cv::Mat& img, int method, cv::Mat& sum, cv::Mat& sqsum) {
  if (method == cv::TM_CCORR) return;
  if (method == cv::TM_CCOEFF)
    cv::integral(img, sum, CV_32S);
  else
    cv::integral(img, sum, sqsum, CV_32S, CV_32S);
}

// Sum of the element products of two equally sized images, in float.
float crossCorrSameSize(const cv::Mat& img, const cv::Mat& templ) {
  cv::Mat a, b;
  img.convertTo(a, CV_32F);
  templ.convertTo(b, CV_32F);
  float s = 0.f;
  const int n = img.cols * img.channels();
  for (int y = 0; y < a.rows; ++y) {
    const float* pa = a.ptr<float>(y);
    const float* pb = b.ptr<float>(y);
    for (int x = 0; x < n; ++x) s += pa[x] * pb[x];
  }
  return s;
}

}  // namespace

void myMatchTemplate::run(cv::InputArray _img, cv::InputArray _templ, cv::OutputArray _result, int method) {
  CV_Assert(TM_SQDIFF <= method && method <= TM_CCOEFF_NORMED);
  const int type = _img.type(), depth = CV_MAT_DEPTH(type), cn = CV_MAT_CN(type);
  CV_Assert((depth == CV_8U || depth == CV_32F) && type == _templ.type() && _img.dims() <= 2);

  // The arguments may come in either order, but one must cover the other in both directions; a
  // pair where each is larger one way is refused.
  const bool needswap = _img.size().height < _templ.size().height || _img.size().width < _templ.size().width;
  if (needswap) CV_Assert(_img.size().height <= _templ.size().height && _img.size().width <= _templ.size().width);

  cv::Mat img = _img.getMat(), templ = _templ.getMat();
  if (needswap) std::swap(img, templ);

  const cv::Size corrSize(img.cols - templ.cols + 1, img.rows - templ.rows + 1);
  _result.create(corrSize, CV_32F);
  cv::Mat result = _result.getMat();

  if (templ.size() == img.size())
    result.at<float>(0, 0) = crossCorrSameSize(img, templ);
  else
    crossCorr(img, templ, result);

  cv::Mat sum, sqsum;
  integrals(img, method, sum, sqsum);
  formMeasure(templ, result, method, cn, sum, sqsum);
}

void myMatchTemplate::crossCorr(const cv::Mat& img, const cv::Mat& templ, cv::Mat& corr) {
  CV_Assert(img.dims <= 2 && templ.dims <= 2 && corr.dims <= 2);
  const int cn = img.channels(), tcn = templ.channels();
  const int maxDepth = workingDepth(img.depth(), templ.depth());
  const BlockGeometry g = blockGeometry(corr.size(), templ.size());

  cv::Mat dftTempl(g.dftsz.height * tcn, g.dftsz.width, maxDepth);
  cv::Mat dftImg(g.dftsz, maxDepth);
  std::vector<uchar> buf(scratchSize(tcn, templ.depth(), cn, img.depth(), maxDepth, g.blocksz, templ.size()));

  auto templPlan = makePlan(g.dftsz, maxDepth, CV_HAL_DFT_IS_INPLACE, templ.rows);
  fillTemplateSpectra(templ, dftTempl, *templPlan, g.dftsz, buf);

  // Both plans are tied to the full tile height. Shorter tiles of the last row get nullptr below
  // and go through cv::dft with their own row count.
  auto forward = makePlan(g.dftsz, maxDepth, CV_HAL_DFT_IS_INPLACE, g.blocksz.height + templ.rows - 1);
  auto inverse = makePlan(g.dftsz, maxDepth, CV_HAL_DFT_IS_INPLACE | CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE,
                          g.blocksz.height);
  const int tileCount = g.tilesX * g.tilesY;
  for (int t = 0; t < tileCount; ++t) {
    // Tiles advance by blocksz, so their results do not overlap, while the windows read from the
    // image overlap by templ - 1.
    const int x = (t % g.tilesX) * g.blocksz.width;
    const int y = (t / g.tilesX) * g.blocksz.height;
    const cv::Size bsz(std::min(g.blocksz.width, corr.cols - x), std::min(g.blocksz.height, corr.rows - y));
    const bool full = bsz.height == g.blocksz.height;
    cv::Mat cdst(corr, cv::Rect(x, y, bsz.width, bsz.height));
    for (int k = 0; k < cn; ++k) {
      blockSpectrum(img, x, y, bsz, templ.size(), k, dftImg, full ? forward.get() : nullptr, buf);
      const cv::Mat plane(dftTempl, cv::Rect(0, tcn > 1 ? k * g.dftsz.height : 0, g.dftsz.width, g.dftsz.height));
      // Conjugating the template's spectrum makes the product a correlation; without it the
      // template would be applied mirrored.
      cv::mulSpectrums(dftImg, plane, dftImg, 0, true);
      accumulateBlock(dftImg, cdst, k, full ? inverse.get() : nullptr, buf);
    }
  }
}

void myMatchTemplate::run(cv::InputArray _img, cv::InputArray _templ, std::vector<cv::Mat>& results,
                          const std::vector<cv::Rect>& trects, int method) {
  CV_Assert(TM_SQDIFF <= method && method <= TM_CCOEFF_NORMED);
  const int type = _img.type(), depth = CV_MAT_DEPTH(type), cn = CV_MAT_CN(type);
  const cv::Mat img = _img.getMat(), templ = _templ.getMat();
  CV_Assert((depth == CV_8U || depth == CV_32F) && type == templ.type() && img.dims <= 2);
  CV_Assert(trects.size() != 0 && trects.size() == results.size());
  CV_Assert(img.rows >= trects[0].height && img.cols >= trects[0].width);

  const cv::Size templsz = trects[0].size();
  const cv::Size corrsz(img.cols - templsz.width + 1, img.rows - templsz.height + 1);
  if (m_needPrepare) {
    prepareDFT2D(img.size(), templsz, type, type, CV_32F);
    m_needPrepare = 0;
  }
  // Spectra and tiles are laid out for one search and template size.
  CV_Assert(m_idftPlan != nullptr && m_templsz == templsz && m_corrsz == corrsz);

  prepareSearchImgDFT(img);
  prepareSearchImgIntegral(img);

  for (size_t i = 0; i < trects.size(); ++i) {
    CV_Assert(trects[i].size() == templsz);
    // A matrix that already has the right size is reused as it stands, so it must be CV_32F.
    if (results[i].empty() || results[i].size() != corrsz) {
      results[i].create(corrsz, CV_32F);
      std::cout << "--------------------------- " << i << std::endl;
    }
    const cv::Mat t = templ(trects[i]);
    crossCorrWithSameSearchImg(t, results[i]);
    formMeasure(t, results[i], method, cn, m_sum, m_sqsum);
  }
}

void myMatchTemplate::prepareDFT2D(cv::Size imgSize, cv::Size templSize, int itype, int ttype, int ctype) {
  const int depth = CV_MAT_DEPTH(itype), cn = CV_MAT_CN(itype);
  const int tdepth = CV_MAT_DEPTH(ttype), tcn = CV_MAT_CN(ttype);
  m_corrsz = cv::Size(imgSize.width - templSize.width + 1, imgSize.height - templSize.height + 1);
  m_templsz = templSize;
  m_maxDepth = workingDepth(depth, tdepth);
  const BlockGeometry g = blockGeometry(m_corrsz, templSize);
  m_blocksz = g.blocksz;
  m_dftsz = g.dftsz;
  m_tileCountX = g.tilesX;
  m_tileCountY = g.tilesY;
  m_tileCount = g.tilesX * g.tilesY;
  m_buf.resize(scratchSize(tcn, tdepth, cn, depth, m_maxDepth, m_blocksz, templSize));

  m_dftTempl.create(m_dftsz.height * tcn, m_dftsz.width, m_maxDepth);
  // One block for each tile and channel, stacked vertically: 4 tiles of 3 channels at a transform
  // height of 256 take 3072 rows.
  m_dftImgs.create(m_dftsz.height * m_tileCount * cn, m_dftsz.width, m_maxDepth);

  m_dftTemplPlan = makePlan(m_dftsz, m_maxDepth, CV_HAL_DFT_IS_INPLACE, templSize.height);
  m_dftImgPlan = makePlan(m_dftsz, m_maxDepth, CV_HAL_DFT_IS_INPLACE, m_blocksz.height + templSize.height - 1);
  m_idftPlan = makePlan(m_dftsz, m_maxDepth, CV_HAL_DFT_IS_INPLACE | CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE,
                        m_blocksz.height);
  (void)ctype;
}

void myMatchTemplate::prepareSearchImgDFT(const cv::Mat& img) {
  m_sdepth = img.depth();
  const int cn = img.channels();
  for (int t = 0; t < m_tileCount; ++t) {
    const int x = (t % m_tileCountX) * m_blocksz.width;
    const int y = (t / m_tileCountX) * m_blocksz.height;
    const cv::Size bsz(std::min(m_blocksz.width, m_corrsz.width - x), std::min(m_blocksz.height, m_corrsz.height - y));
    const bool full = bsz.height == m_blocksz.height;
    for (int k = 0; k < cn; ++k) {
      // Tile first, then channel: tile 2, channel 1 of 3 is block 7. crossCorrWithSameSearchImg()
      // reads the same order, which holds because run() insists on equal types.
      cv::Mat block(m_dftImgs, cv::Rect(0, (t * cn + k) * m_dftsz.height, m_dftsz.width, m_dftsz.height));
      blockSpectrum(img, x, y, bsz, m_templsz, k, block, full ? m_dftImgPlan.get() : nullptr, m_buf);
    }
  }
}

void myMatchTemplate::prepareSearchImgIntegral(const cv::Mat& img) {
  if (img.size() != m_integralsz) {
    m_sum.create(img.rows + 1, img.cols + 1, CV_MAKETYPE(CV_32S, img.channels()));
    m_sqsum.create(img.rows + 1, img.cols + 1, CV_MAKETYPE(CV_32S, img.channels()));
    m_integralsz = img.size();
  }
  cv::integral(img, m_sum, m_sqsum, CV_32S, CV_32S);
}

void myMatchTemplate::crossCorrWithSameSearchImg(const cv::Mat& templ, cv::Mat& corr) {
  CV_Assert(templ.cols <= m_dftsz.width && templ.rows <= m_dftsz.height);
  if (corr.empty()) corr.create(m_corrsz, CV_32F);
  CV_Assert(corr.rows <= m_corrsz.height && corr.cols <= m_corrsz.width);

  const int tcn = templ.channels();
  fillTemplateSpectra(templ, m_dftTempl, *m_dftTemplPlan, m_dftsz, m_buf);
  // The product goes to a separate block because m_dftImgs must survive for the next template;
  // crossCorr() can overwrite its own since it refills it for each tile.
  cv::Mat scratch(m_dftsz, m_maxDepth);
  for (int t = 0; t < m_tileCount; ++t) {
    const int x = (t % m_tileCountX) * m_blocksz.width;
    const int y = (t / m_tileCountX) * m_blocksz.height;
    const cv::Size bsz(std::min(m_blocksz.width, m_corrsz.width - x), std::min(m_blocksz.height, m_corrsz.height - y));
    const bool full = bsz.height == m_blocksz.height;
    cv::Mat cdst(corr, cv::Rect(x, y, bsz.width, bsz.height));
    for (int k = 0; k < tcn; ++k) {
      const cv::Mat block(m_dftImgs, cv::Rect(0, (t * tcn + k) * m_dftsz.height, m_dftsz.width, m_dftsz.height));
      const cv::Mat plane(m_dftTempl, cv::Rect(0, k * m_dftsz.height, m_dftsz.width, m_dftsz.height));
      cv::mulSpectrums(block, plane, scratch, 0, true);
      accumulateBlock(scratch, cdst, k, full ? m_idftPlan.get() : nullptr, m_buf);
    }
  }
}

void myMatchTemplate::release() {
  m_dftTemplPlan.reset();
  m_dftImgPlan.reset();
  m_idftPlan.reset();
  m_dftTempl.release();
  m_dftImgs.release();
  m_sum.release();
  m_sqsum.release();
  // Forgetting the size makes the next prepareSearchImgIntegral() allocate the integrals again.
  m_integralsz = cv::Size();
  m_buf.clear();
}

}  // namespace kor
