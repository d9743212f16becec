#pragma once

// In-between frames of two consecutive video frames A and B from dense
// optical flow (OpenCV's DIS).
//
//   FrameInterp interp;                       // one object per pair
//   interp.setFrame(a, b, 2);                 // I420 buffers
//   for (int i = 0; i < count; ++i) {
//     cv::Mat mid;
//     interp.getInterpolatedFrame(count, i, mid);   // t = (i + 1) / (count + 1)
//   }
//   std::vector<cv::Mat> frames;
//   interp.panoImageInterp(a, b, count, frames, 2);  // equirectangular frames
//
// Image types: 0, 1 three-channel 8-bit; 2 I420 (one 8-bit plane of 3/2 the
// picture height); 3 NV12 (equirectangular path only); 4 four-channel 8-bit.
//
// Pair method (setFrame / getInterpolatedFrame): flows both ways (preset
// ULTRAFAST), each frame warped backwards to t, blended linearly. Forward
// method (frameInterpolation, the engine of panoImageInterp): one flow A->B
// (preset MEDIUM) scaled by t, inverted by forward splatting with hole
// filling, A remapped through it. A refused type prints a line on standard
// output and empties the output, so no stale picture passes as a frame.

#include <vector>

#include <opencv2/core.hpp>

class FrameInterp {
 public:
  void setFrame(const cv::Mat& a, const cv::Mat& b, int type);
  void getInterpolatedFrame(int count, int index, cv::Mat& out);
  void frameInterpolation(const cv::Mat& a, const cv::Mat& b, float scale, int count, std::vector<cv::Mat>& out,
                          int type);
  void panoImageInterp(const cv::Mat& a, const cv::Mat& b, int count, std::vector<cv::Mat>& out, int type);
  // Planes [Y, U, V] (type 2) or [Y, UV] (type 3); out[i] has the same layout.
  void frameInterpolationYuv(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b, double scale, int count,
                             std::vector<std::vector<cv::Mat>>& out, int type);

  // Inverse of the flow `f` by forward splatting: for each target pixel the
  // source pixel that lands on it (rounded, truncated toward zero), holes
  // filled from their nearest valid neighbours; CV_32F maps of f's size.
  static void invertFlow(const cv::Mat& f, cv::Mat& mapX, cv::Mat& mapY);

  // Polar band <-> disc (pole at the disc's centre), for the pole handling
  // of equirectangular frames. `poleAtTop`: the pole is the band's row 0.
  void stripToDisc(const cv::Mat& strip, cv::Mat& disc, bool poleAtTop);
  void discToStrip(const cv::Mat& disc, int width, cv::Mat& strip, bool poleAtTop);

  cv::Mat frameA, frameB;
  int imageType = -1;
  cv::Mat grayA, grayB;
  cv::Mat flowAB, flowBA;
  cv::Mat warpedA, warpedB;
  cv::Mat sampleMap;
  cv::Mat blended;
  bool flowsReady = false;
  cv::Mat yuvBuffer;
  cv::Mat paddedA, paddedB;
  cv::Mat topB, bottomB, topA, bottomA;
  cv::Mat bottomDiscA, bottomDiscB, topDiscA, topDiscB;
  std::vector<cv::Mat> bottomDiscFrames, bottomStrips, topDiscFrames, topStrips, paddedFrames;
  int acosTableSize = 200000;
  std::vector<float> acosTable;
  cv::Mat smallA, smallB;
  cv::Mat flowFull;

 private:
  void forwardInterpolation(const cv::Mat& a, const cv::Mat& b, float scale, int count, std::vector<cv::Mat>& out,
                            bool fourChannels);
  void computeFlows();
  void warpByFlow(const cv::Mat& source, const cv::Mat& flow, float s, cv::Mat& destination);
  void warpForward(const cv::Mat& source, const cv::Mat& flow, cv::Mat& destination);
  void buildAcosTable();
  static void padWrap(const cv::Mat& source, cv::Mat& destination, int pad);
  static void splitPoleBands(const cv::Mat& source, cv::Mat& top, cv::Mat& bottom);
  void nv12ToRgb(const cv::Mat& nv12, cv::Mat& rgb);
  void rgbToNv12(const cv::Mat& rgb, cv::Mat& nv12);
};
