#pragma once

// Haze removal by the dark channel of an 8-bit BGR image, with a guided
// filter that smooths the transmission along the picture's edges.
//
//   zuv::imageProc::Dehaze d;
//   d.run(hazy, clear, 7, 0.1, 60, 0.001, 0.9);     // full resolution
//   d.runScaled(hazy, clear, 7, 0.1, 60, 0.001, 0.9, 0.5);  // maps at half size
//
// The maps of the last run stay in the object (dark channel, eroded
// channels, transmission, atmospheric light). One object serves one thread.
// An image that is not 8-bit three-channel, or a light that stays 0 in a
// channel (a black picture), gives a logged copy of the source.

#include <array>
#include <string>

#include <opencv2/core.hpp>

namespace zuv {
namespace imageProc {

class Dehaze {
 public:
  Dehaze();

  // Patch radius r, bright share in percent, guided filter radius and
  // epsilon, strength omega; recovery floor 0.3. |omega| < 0.001 copies.
  void run(const cv::Mat& src, cv::Mat& dst, int patchRadius, double share, int filterRadius, double eps,
           float omega);
  // The same with the maps estimated on a copy reduced by `scale`
  // (limited to 0.1..1.2) and the transmission enlarged back.
  void runScaled(const cv::Mat& src, cv::Mat& dst, int patchRadius, double share, int filterRadius, double eps,
                 float omega, float scale);

  // Steps of a run, in this order (the dark channel sets width and height
  // from its image); a step whose inputs do not fit logs and does nothing.
  void darkChannel(const cv::Mat& src, int patchRadius);
  void estimateAtmosphericLight(const cv::Mat& src, double share);
  void estimateTransmission(float omega);
  // dst = (I - A) / max(t, t0) + A; dst is (re)created like src when its
  // size or type differs. A transmission of another size (or not float)
  // copies the source, logged.
  void recover(const cv::Mat& src, const cv::Mat& t, const std::array<double, 3>& light, cv::Mat& dst, double t0);

  // Pictures of the maps: jet colours when `colour` is set, else grey in
  // three channels.
  void darkChannelImage(cv::Mat& dst, bool colour) const;
  void transmissionImage(cv::Mat& dst, bool colour) const;
  void atmosphericLightImage(cv::Mat& dst) const;

  // A window with trackbars "mode", "alpha", "hazerate", "hazesize", "ksize"
  // and "e" showing the maps (or a contrast stretch) of `src` and the
  // dehazed picture in "dehaze", until the key q.
  void tune(const cv::Mat& src, std::string windowName);

  int width = 0;
  int height = 0;
  cv::Mat dark;                           // per-pixel minimum of the eroded channels, 8-bit
  std::array<cv::Mat, 3> erodedChannels;  // blue, green, red after the minimum filter
  cv::Mat transmission;                   // 32-bit float
  std::array<double, 3> atmosphericLight{{0, 0, 0}};
  float scale = 0.5f;

 private:
  // The shared tail of both runs; false (with dst a copy) when it cannot dehaze.
  bool usable(const cv::Mat& src, cv::Mat& dst, float omega);
  bool lightIsKnown(const cv::Mat& src, cv::Mat& dst);
};

// Guided filter of `src` by `guide` (grey or colour guide, one- or
// three-channel source filtered per channel); radius 0 copies; other
// channel counts leave dst untouched.
void guidedFilter(const cv::Mat& src, const cv::Mat& guide, cv::Mat& dst, int radius, float eps);

// Erosion with a (2 radius + 1) square.
void minFilter(const cv::Mat& src, cv::Mat& dst, int radius);

// Scaled dehaze (strength / 100), median filter (window median / 2 x 2 + 1;
// negative sizes count as 0), clarity and a shadow lift.
void dehazeEnhance(cv::Mat src, cv::Mat& dst, int strength, int median, int clarity, int shadow);

}  // namespace imageProc
}  // namespace zuv
