// Demosaic quality against the generator's truth: the noise-free plain
// scene of every Bayer layout, balanced, scored beside OpenCV's bilinear
// and edge-aware demosaics and LibRaw's AHD (dcraw_emu on the same DNG).
// Scores skip 10 pixels at the edges and clipped pixels, after a gain per
// channel fitted to the truth (LibRaw scales its output its own way).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "generator/raw_file.h"
#include "generator/raw_shot.h"
#include "isp/Demosaic.h"
#include "isp/white_balance/white_balance.h"

namespace {

// OpenCV names a layout by the second row's second and third sites.
int OpencvCode(int rawType, bool edgeAware) {
  static const int plain[4] = {cv::COLOR_BayerGB2BGR, cv::COLOR_BayerBG2BGR, cv::COLOR_BayerRG2BGR,
                               cv::COLOR_BayerGR2BGR};
  static const int ea[4] = {cv::COLOR_BayerGB2BGR_EA, cv::COLOR_BayerBG2BGR_EA, cv::COLOR_BayerRG2BGR_EA,
                            cv::COLOR_BayerGR2BGR_EA};
  return edgeAware ? ea[rawType] : plain[rawType];
}

// PSNR of `image` against `truth` (peak `peak`) over `mask`, after the
// least-squares gain of each channel.
double FittedPsnr(const cv::Mat& image, const cv::Mat& truth, const cv::Mat& mask, double peak) {
  double squared = 0;
  long count = 0;
  for (int c = 0; c < 3; ++c) {
    double te = 0, ee = 0;
    for (int y = 0; y < truth.rows; ++y)
      for (int x = 0; x < truth.cols; ++x) {
        if (!mask.at<uint8_t>(y, x)) continue;
        const double e = image.at<cv::Vec3w>(y, x)[c], t = truth.at<cv::Vec3w>(y, x)[c];
        te += t * e;
        ee += e * e;
      }
    const double gain = ee > 0 ? te / ee : 1;
    for (int y = 0; y < truth.rows; ++y)
      for (int x = 0; x < truth.cols; ++x) {
        if (!mask.at<uint8_t>(y, x)) continue;
        const double d = gain * image.at<cv::Vec3w>(y, x)[c] - truth.at<cv::Vec3w>(y, x)[c];
        squared += d * d;
        ++count;
      }
  }
  return 10 * std::log10(peak * peak / (squared / count));
}

// LibRaw's AHD of the DNG of `options`, linear camera colour, camera
// balance; empty when dcraw_emu is missing or fails.
cv::Mat LibrawAhd(const korv::RawFileOptions& options, const std::string& name) {
  const std::string dng = testing::TempDir() + "/" + name + ".dng";
  {
    const korv::RawShot shot = korv::MakeRawShot(options.shot);
    const std::vector<uint8_t> bytes = korv::EncodeRawDng(shot, options);
    std::ofstream out(dng, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string command = "dcraw_emu -q 3 -o 0 -4 -w -T '" + dng + "' > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return cv::Mat();
  cv::Mat ahd = cv::imread(dng + ".tiff", cv::IMREAD_UNCHANGED);
  std::remove(dng.c_str());
  std::remove((dng + ".tiff").c_str());
  return ahd;
}

TEST(DemosaicQuality, RcdBeatsBilinearEdgeAwareAndAhdOnTheGeneratorsScene) {
  for (int type = 0; type < 4; ++type) {
    korv::RawFileOptions file;
    file.shot.rig = false;
    file.shot.height = 1024;  // 2048 x 1024
    file.shot.pattern = static_cast<korv::RawPattern>(type);
    const korv::RawShot shot = korv::MakeRawShot(file.shot);
    const float black = static_cast<float>(shot.black), white = static_cast<float>(shot.white);
    const float neutral[3] = {static_cast<float>(shot.camera_model_matrix.neutral[0]),
                              static_cast<float>(shot.camera_model_matrix.neutral[1]),
                              static_cast<float>(shot.camera_model_matrix.neutral[2])};
    cv::Mat balanced(shot.mosaic.size(), CV_16UC1);
    ASSERT_TRUE(zuv::isp::RawWhiteBalancing(shot.mosaic, balanced, shot.raw_type, black, white, neutral).ok());
    const double range = white - black;

    // Unclipped truth, 10 pixels from the edges.
    cv::Mat mask(shot.camera.size(), CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(10, 10, mask.cols - 20, mask.rows - 20)).setTo(1);
    for (int y = 0; y < mask.rows; ++y)
      for (int x = 0; x < mask.cols; ++x) {
        const cv::Vec3w t = shot.camera.at<cv::Vec3w>(y, x);
        if (std::max({t[0], t[1], t[2]}) >= range - 1 || std::min({t[0], t[1], t[2]}) == 0) mask.at<uint8_t>(y, x) = 0;
      }
    ASSERT_GT(cv::countNonZero(mask), mask.total() / 2) << type;

    cv::Mat rcd, bilinear, edgeAware;
    ASSERT_TRUE(zuv::isp::Demosaic::Create(shot.raw_type, static_cast<float>(range), 0, 0)->Exec(balanced, rcd).ok());
    cv::demosaicing(balanced, bilinear, OpencvCode(shot.raw_type, false));
    cv::demosaicing(balanced, edgeAware, OpencvCode(shot.raw_type, true));
    const double pRcd = FittedPsnr(rcd, shot.camera, mask, range);
    const double pBilinear = FittedPsnr(bilinear, shot.camera, mask, range);
    const double pEdgeAware = FittedPsnr(edgeAware, shot.camera, mask, range);
    EXPECT_GE(pRcd, 30) << type;
    EXPECT_GE(pRcd, pBilinear + 3) << type;
    EXPECT_GE(pRcd, pEdgeAware + 3) << type;

    const cv::Mat ahd = LibrawAhd(file, "quality_" + std::to_string(type));
    ASSERT_FALSE(ahd.empty()) << "dcraw_emu gave no picture";
    ASSERT_EQ(ahd.size(), shot.camera.size());
    ASSERT_EQ(ahd.type(), CV_16UC3);
    const double pAhd = FittedPsnr(ahd, shot.camera, mask, range);
    EXPECT_GE(pRcd, pAhd + 0.5) << type;
    std::printf("layout %d: RCD %.1f dB, bilinear %.1f, edge-aware %.1f, AHD %.1f\n", type, pRcd, pBilinear,
                pEdgeAware, pAhd);
  }
}

}  // namespace
