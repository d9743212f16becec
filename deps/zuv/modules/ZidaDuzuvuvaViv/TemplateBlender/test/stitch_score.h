#pragma once

// Scoring stitched panoramas against the generator's truth: luma as the
// encoder stores it, masked PSNR, view-direction grids, the regions away
// from and along the seam, and FFmpeg's v360 filter run through the ffmpeg
// program. Shared by the quality tests and the benchmark.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace stitchscore {

// Runs a command and returns its standard output (`bytes` expected).
inline std::vector<uint8_t> readCommand(const std::string& cmd, size_t bytes) {
  std::vector<uint8_t> data(bytes);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  const size_t got = std::fread(data.data(), 1, bytes, p);
  const int status = pclose(p);
  if (got != bytes || status != 0) return {};
  return data;
}

// BT.601 limited-range luma of a BGR picture, as the encoder stores it.
inline cv::Mat lumaOf(const cv::Mat& bgr) {
  cv::Mat f;
  bgr.convertTo(f, CV_32F);
  std::vector<cv::Mat> c;
  cv::split(f, c);
  cv::Mat y = 16.0 + (c[2] * 0.299 + c[1] * 0.587 + c[0] * 0.114) * (219.0 / 255.0);
  cv::Mat out;
  y.convertTo(out, CV_8U);
  return out;
}

inline double psnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  d.convertTo(d, CV_64F);
  d = d.mul(d);
  const double n = cv::countNonZero(mask);
  const double mse = cv::sum(d.setTo(0, mask == 0))[0] / n;
  return 10.0 * std::log10(255.0 * 255.0 / std::max(mse, 1e-10));
}

// View directions of a W x H equirectangular grid: at pixel centres
// (theta = (i + 0.5) pi / H), or on the blender's grid (theta = i pi / (H - 1)).
inline cv::Mat gridDirections(int W, int H, bool centres) {
  cv::Mat d(H, W, CV_32FC3);
  for (int i = 0; i < H; ++i)
    for (int j = 0; j < W; ++j) {
      const double theta = centres ? (i + 0.5) * M_PI / H : i * M_PI / (H - 1);
      const double phi = 2 * M_PI - (centres ? j + 0.5 : j) * 2 * M_PI / W;
      d.at<cv::Vec3f>(i, j) = cv::Vec3f(static_cast<float>(std::cos(phi) * std::sin(theta)),
                                        static_cast<float>(std::sin(phi) * std::sin(theta)),
                                        static_cast<float>(std::cos(theta)));
    }
  return d;
}

// More than 10 degrees from the seam plane (x = 0).
inline cv::Mat awayFromSeam(const cv::Mat& dirs) {
  cv::Mat m(dirs.size(), CV_8U);
  const float s = std::sin(10.0f * static_cast<float>(M_PI) / 180.0f);
  for (int i = 0; i < dirs.rows; ++i)
    for (int j = 0; j < dirs.cols; ++j) m.at<uint8_t>(i, j) = std::fabs(dirs.at<cv::Vec3f>(i, j)[0]) > s ? 255 : 0;
  return m;
}

// Inside the blend band (within 4 degrees of the seam plane, where both
// lenses have weight) away from the poles.
inline cv::Mat seamBand(const cv::Mat& dirs) {
  cv::Mat m(dirs.size(), CV_8U);
  const float s = std::sin(4.0f * static_cast<float>(M_PI) / 180.0f);
  for (int i = 0; i < dirs.rows; ++i)
    for (int j = 0; j < dirs.cols; ++j) {
      const cv::Vec3f d = dirs.at<cv::Vec3f>(i, j);
      m.at<uint8_t>(i, j) = (std::fabs(d[0]) < s && std::fabs(d[2]) < 0.8f) ? 255 : 0;
    }
  return m;
}

inline bool haveFfmpeg() { return std::system("command -v ffmpeg > /dev/null 2>&1") == 0; }

// The columns of `m` turned right by s (wrapping).
inline cv::Mat shiftColumns(const cv::Mat& m, int s) {
  cv::Mat out(m.size(), m.type());
  s = ((s % m.cols) + m.cols) % m.cols;
  m.colRange(0, m.cols - s).copyTo(out.colRange(s, m.cols));
  if (s > 0) m.colRange(m.cols - s, m.cols).copyTo(out.colRange(0, s));
  return out;
}

// Best PSNR of `image` against `want` over column shifts: every fourth
// column on a quarter-size copy, then the neighbourhood in full.
inline double bestShiftedPsnr(const cv::Mat& image, const cv::Mat& want, const cv::Mat& mask) {
  cv::Mat smallI, smallW, smallM;
  const cv::Size small(image.cols / 4, image.rows / 4);
  cv::resize(image, smallI, small, 0, 0, cv::INTER_NEAREST);
  cv::resize(want, smallW, small, 0, 0, cv::INTER_NEAREST);
  cv::resize(mask, smallM, small, 0, 0, cv::INTER_NEAREST);
  int coarse = 0;
  double coarseBest = -1;
  for (int s = 0; s < smallI.cols; ++s) {
    const double p = psnr(shiftColumns(smallI, s), smallW, smallM);
    if (p > coarseBest) {
      coarseBest = p;
      coarse = s;
    }
  }
  double best = 0;
  for (int s = coarse * 4 - 6; s <= coarse * 4 + 6; ++s) best = std::max(best, psnr(shiftColumns(image, s), want, mask));
  return best;
}

// The v360 filter for the generated rig (dual fisheye, lens 0 left,
// turned by roll -90) with field of view `fov`.
inline std::string v360Filter(int fov, int w, int h) {
  const std::string f = std::to_string(fov);
  return "v360=input=dfisheye:output=e:ih_fov=" + f + ":iv_fov=" + f + ":roll=-90:w=" + std::to_string(w) +
         ":h=" + std::to_string(h);
}

}  // namespace stitchscore
