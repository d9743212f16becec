#pragma once

// Template matching with the six measures of cv::matchTemplate, the
// cross-correlation computed block-wise by DFT.
//
// The multi-template run scores many equally sized templates against one
// search image: the search image's block spectra and integral images are
// made once per call, the DFT plans and buffers once per preparation.
//
//   kor::myMatchTemplate m;
//   m.setNeedPrepare(1);
//   for (each band) m.run(band, beltA, results, rects, cv::TM_CCOEFF_NORMED);
//   m.release();
//
// Broken preconditions raise cv::Exception (-215, -211, -210).

#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/hal.hpp>

namespace kor {

class myMatchTemplate {
 public:
  myMatchTemplate() = default;
  ~myMatchTemplate() = default;

  // Non-zero: the next multi-template run prepares sizes, plans and buffers.
  void setNeedPrepare(int flag) { m_needPrepare = flag; }

  // One template against one image; result is CV_32F of
  // (img.cols - templ.cols + 1) x (img.rows - templ.rows + 1). An image
  // smaller than the template in both directions swaps roles.
  void run(cv::InputArray img, cv::InputArray templ, cv::OutputArray result, int method);

  // Template i is templ(trects[i]); results[i] receives its score map over
  // img. All rectangles have the size of trects[0].
  void run(cv::InputArray img, cv::InputArray templ, std::vector<cv::Mat>& results,
           const std::vector<cv::Rect>& trects, int method);

  // Drops plans, spectra and integrals; the next multi-template run needs a
  // preparation again.
  void release();

 private:
  void crossCorr(const cv::Mat& img, const cv::Mat& templ, cv::Mat& corr);
  void prepareDFT2D(cv::Size imgSize, cv::Size templSize, int itype, int ttype, int ctype);
  void prepareSearchImgDFT(const cv::Mat& img);
  void prepareSearchImgIntegral(const cv::Mat& img);
  void crossCorrWithSameSearchImg(const cv::Mat& templ, cv::Mat& corr);

  std::shared_ptr<cv::hal::DFT2D> m_dftTemplPlan;
  std::shared_ptr<cv::hal::DFT2D> m_dftImgPlan;
  std::shared_ptr<cv::hal::DFT2D> m_idftPlan;
  cv::Mat m_dftTempl;
  cv::Mat m_dftImgs;
  int m_tileCountX = 0;
  int m_tileCountY = 0;
  int m_tileCount = 0;
  cv::Size m_blocksz;
  cv::Size m_dftsz;
  cv::Size m_corrsz;
  cv::Size m_templsz;
  int m_maxDepth = 0;
  int m_sdepth = 0;
  std::vector<uchar> m_buf;
  int m_needPrepare = 0;
  cv::Mat m_sum;
  cv::Mat m_sqsum;
  cv::Size m_integralsz;
};

}  // namespace kor
