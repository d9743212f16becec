// Single level steps of the dense inverse search: the structure-tensor
// sums of the patches and the error-weighted densification.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/OpticalFlow/private/dis_flow_impl.h"

namespace {

using cv::korOptflow::DISOpticalFlowImpl;

TEST(DisLevel, StructureTensorSumsEqualIntegralImageSums) {
  cv::Mat I0(37, 50, CV_8U);
  cv::randu(I0, 0, 256);
  cv::Mat gx, gy;
  cv::spatialGradient(I0, gx, gy);
  DISOpticalFlowImpl dis;
  dis.setPatchSize(8);
  dis.setPatchStride(3);
  dis.setLevelSize(I0.cols, I0.rows);
  for (cv::Mat_<float>* b : {&dis.I0xx_buf, &dis.I0yy_buf, &dis.I0xy_buf, &dis.I0x_buf, &dis.I0y_buf})
    b->create(dis.hs, dis.ws);
  for (cv::Mat_<float>* b :
       {&dis.I0xx_buf_aux, &dis.I0yy_buf_aux, &dis.I0xy_buf_aux, &dis.I0x_buf_aux, &dis.I0y_buf_aux})
    b->create(dis.h, dis.ws);
  dis.precomputeStructureTensor(gx, gy);

  cv::Mat fx, fy;
  gx.convertTo(fx, CV_64F);
  gy.convertTo(fy, CV_64F);
  const cv::Mat quantities[5] = {fx.mul(fx), fy.mul(fy), fx.mul(fy), fx, fy};
  const cv::Mat_<float>* sums[5] = {&dis.I0xx_buf, &dis.I0yy_buf, &dis.I0xy_buf, &dis.I0x_buf, &dis.I0y_buf};
  ASSERT_EQ(dis.ws, 1 + (50 - 8) / 3);
  ASSERT_EQ(dis.hs, 1 + (37 - 8) / 3);
  for (int q = 0; q < 5; ++q) {
    cv::Mat S;
    cv::integral(quantities[q], S, CV_64F);
    for (int is = 0; is < dis.hs; ++is)
      for (int js = 0; js < dis.ws; ++js) {
        const int i = is * 3, j = js * 3;
        const double want = S.at<double>(i + 8, j + 8) - S.at<double>(i, j + 8) - S.at<double>(i + 8, j) + S.at<double>(i, j);
        ASSERT_NEAR((*sums[q])(is, js), want, 1e-6 * std::max(1.0, std::fabs(want))) << q << " " << is << "," << js;
      }
  }
}

TEST(DisLevel, DensificationWeighsByPhotometricError) {
  // Two patches (columns 0 .. 7 and 4 .. 11) cover pixel (3, 6). I0 is flat
  // at 100 and I1 a ramp of one grey level per column, so a displacement
  // d at column 6 has the error 6 + d.
  DISOpticalFlowImpl dis;
  dis.setPatchSize(8);
  dis.setPatchStride(4);
  dis.setLevelSize(12, 8);
  ASSERT_EQ(dis.ws, 2);
  ASSERT_EQ(dis.hs, 1);
  const cv::Mat_<uchar> I0(8, 12, uchar(100));
  cv::Mat_<uchar> I1(8, 12);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 12; ++c) I1(r, c) = uchar(100 + c);
  const struct {
    float d0, d1, want;
  } cases[] = {
      {-5.5f, -5.f, (-5.5f - 5.f) / 2},                     // errors 0.5 and 1: weight 1 each
      {-5.5f, -4.5f, (-5.5f - 4.5f / 1.5f) / (1 + 1 / 1.5f)},  // error 1.5: weight 1 / 1.5
      {-6.f, -2.f, (-6.f - 2.f / 4) / (1 + 1.f / 4)},        // errors 0 and 4
  };
  for (const auto& c : cases) {
    cv::Mat_<float> Sx(1, 2), Sy(1, 2, 0.f), Ux(8, 12, 0.f), Uy(8, 12, 0.f);
    Sx(0, 0) = c.d0;
    Sx(0, 1) = c.d1;
    DISOpticalFlowImpl::Densification_ParBody body(dis, 1, 8, Ux, Uy, Sx, Sy, I0, I1);
    body(cv::Range(0, 1));
    EXPECT_NEAR(Ux(3, 6), c.want, 1e-5) << c.d0 << " " << c.d1;
    EXPECT_FLOAT_EQ(Ux(3, 1), c.d0);  // covered by the first patch only
    EXPECT_FLOAT_EQ(Ux(3, 10), c.d1);
    EXPECT_FLOAT_EQ(Uy(3, 6), 0.f);
  }
}

}  // namespace
