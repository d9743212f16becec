#pragma once

// Generated dual-fisheye frames in every pixel format the blenders take,
// blending them through a template blender front, and comparing two
// outputs away from the image circles' rims.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/TemplateBlender.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"
#include "generator/truth.h"
#include "isp/Demosaic.h"

namespace kor_test {
namespace frames {

enum class Pixel { kBGR, kNV12, kYUV420P, kRaw };

struct Rig {
  std::string offset;
  cv::Mat frame;  // 1920 x 960 BGR
};

// A 1920 x 960 frame of the generator's scene through a seeded rig.
inline const Rig& generatedRig(int lensType) {
  static std::map<int, std::unique_ptr<Rig>> cache;
  auto& slot = cache[lensType];
  if (!slot) {
    slot = std::make_unique<Rig>();
    const korv::LensRig rig = korv::MakeRig(960, lensType, 3, 1);
    slot->offset = rig.OffsetText();
    slot->frame = korv::FisheyeRenderer(rig).Render(korv::MakeScene(2048, 1024, 2), cv::Matx33d::eye());
  }
  return *slot;
}

// Frame 0 of the generated camera file named by KOR_BLEND_FIXTURE, decoded
// by the ffmpeg program; an empty frame when either is missing.
inline const Rig& fixtureFrame() {
  static const Rig rig = [] {
    Rig out;
    const char* path = std::getenv("KOR_BLEND_FIXTURE");
    korv::Truth truth;
    std::string error;
    if (!path || !korv::LoadTruth(std::string(path) + ".truth.json", &truth, &error)) return out;
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) return out;
    const size_t bytes = static_cast<size_t>(truth.width) * truth.height * 3;
    const std::string cmd = std::string("ffmpeg -nostdin -v error -i '") + path +
                            "' -frames:v 1 -f rawvideo -pix_fmt bgr24 -";
    std::vector<uint8_t> data(bytes);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    const size_t got = std::fread(data.data(), 1, bytes, p);
    if (pclose(p) != 0 || got != bytes) return out;
    out.offset = truth.offset;
    out.frame = cv::Mat(truth.height, truth.width, CV_8UC3, data.data()).clone();
    return out;
  }();
  return rig;
}

// The planes of an I420 conversion: Y, U, V.
inline std::vector<cv::Mat> yuvPlanes(const cv::Mat& bgr) {
  cv::Mat i420;
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  const int h = bgr.rows;
  return {i420.rowRange(0, h).clone(), i420.rowRange(h, h + h / 4).clone().reshape(1, h / 2),
          i420.rowRange(h + h / 4, h + h / 2).clone().reshape(1, h / 2)};
}

// Lens 0 above lens 1 in one 16-bit Bayer mosaic of `pattern`.
inline cv::Mat rawMosaic(const cv::Mat& bgr, int pattern) {
  const int half = bgr.cols / 2;
  cv::Mat stacked, wide;
  cv::vconcat(bgr.colRange(0, half), bgr.colRange(half, 2 * half), stacked);
  stacked.convertTo(wide, CV_16UC3, 257.0);
  cv::Mat mosaic(wide.size(), CV_16UC1, cv::Scalar(0));
  zuv::isp::Demosaic::Create(pattern, 65535.0f, 0, 0)->Mosaic(wide, mosaic);
  return mosaic;
}

template <typename M>
std::vector<M> toKind(const std::vector<cv::Mat>& planes) {
  std::vector<M> out(planes.size());
  for (size_t i = 0; i < planes.size(); ++i) planes[i].copyTo(out[i]);
  return out;
}

inline std::vector<cv::Mat> toHost(const std::vector<cv::UMat>& planes) {
  std::vector<cv::Mat> out(planes.size());
  for (size_t i = 0; i < planes.size(); ++i) planes[i].copyTo(out[i]);
  return out;
}

// Blends `frame` (BGR) converted to `pixel` through `blender`; the host
// output planes, empty when the blend failed. Device images when `onDevice`.
inline std::vector<cv::Mat> blendFormat(kor::TemplateBlender& blender, Pixel pixel, const cv::Mat& frame, int w,
                                        int h, bool onDevice) {
  std::vector<cv::Mat> in, out;
  switch (pixel) {
    case Pixel::kBGR:
      in = {frame};
      out = {cv::Mat(h, w, CV_8UC3, cv::Scalar::all(0))};
      break;
    case Pixel::kNV12: {
      const std::vector<cv::Mat> yuv = yuvPlanes(frame);
      cv::Mat uv;
      cv::merge(std::vector<cv::Mat>{yuv[1], yuv[2]}, uv);
      in = {yuv[0], uv};
      out = {cv::Mat(h, w, CV_8UC1, cv::Scalar(0)), cv::Mat(h / 2, w / 2, CV_8UC2, cv::Scalar::all(0))};
      break;
    }
    case Pixel::kYUV420P:
      in = yuvPlanes(frame);
      out = {cv::Mat(h, w, CV_8UC1, cv::Scalar(0)), cv::Mat(h / 2, w / 2, CV_8UC1, cv::Scalar(0)),
             cv::Mat(h / 2, w / 2, CV_8UC1, cv::Scalar(0))};
      break;
    case Pixel::kRaw:
      in = {rawMosaic(frame, zuv::isp::kGBRG)};
      out = {cv::Mat(h, w, CV_16UC1, cv::Scalar(0))};
      break;
  }
  int status = 0;
  if (in.size() == 1) {
    if (onDevice) {
      cv::UMat i, o;
      in[0].copyTo(i);
      out[0].copyTo(o);
      status = blender.blendImage(i, o);
      o.copyTo(out[0]);
    } else {
      status = blender.blendImage(in[0], out[0]);
    }
  } else if (onDevice) {
    std::vector<cv::UMat> i = toKind<cv::UMat>(in), o = toKind<cv::UMat>(out);
    status = blender.blendImage(i, o);
    out = toHost(o);
  } else {
    status = blender.blendImage(in, out);
  }
  EXPECT_EQ(status, 0);
  if (status != 0) out.clear();
  return out;
}

// 255 where a panorama pixel of the layout takes anything from within 3
// pixels of an image circle's rim (circles of the offset) or from outside
// the circles (CPU blend of a frame that is white there).
inline cv::Mat rimMask(const Rig& r, int mode, int projection, int w, int h, int outRows, float blendAngle = 10.0f) {
  kor::OffsetParams params;
  params.setOffset(r.offset);
  std::vector<float> cx, cy, radius;
  params.getLensCircles(cx, cy, radius);
  cv::Mat rim(r.frame.size(), CV_8UC3, cv::Scalar::all(0));
  const int half = r.frame.cols / 2;
  for (int y = 0; y < rim.rows; ++y)
    for (int x = 0; x < rim.cols; ++x) {
      const size_t l = x < half ? 0 : 1;
      if (std::hypot(x - cx[l], y - cy[l]) > radius[l] - 3) rim.at<cv::Vec3b>(y, x) = cv::Vec3b(255, 255, 255);
    }
  kor::TemplateBlender cpu(0, mode);
  cpu.setOutputSize(w, h);
  cpu.setBlendAngle(blendAngle);
  cpu.setBlendMethod(projection);
  EXPECT_TRUE(cpu.init(r.offset));
  cv::Mat out(outRows, w, CV_8UC3, cv::Scalar::all(0));
  EXPECT_EQ(cpu.blendImage(rim, out), 0);
  cv::Mat grey;
  cv::cvtColor(out, grey, cv::COLOR_BGR2GRAY);
  return grey > 0;
}

struct Difference {
  double max = 0, mean = 0;
  size_t compared = 0;
};

// The largest and the mean difference, in levels of an 8-bit source (16-bit
// images hold it times 257), where the (resized, dilated by
// `grow`) rim mask is clear.
inline Difference compareOutside(const cv::Mat& a, const cv::Mat& b, const cv::Mat& rim, int grow) {
  cv::Mat mask = rim.clone();
  if (mask.size() != a.size()) {
    cv::resize(rim, mask, a.size(), 0, 0, cv::INTER_AREA);
    mask = mask > 0;
  }
  if (grow > 0) cv::dilate(mask, mask, cv::Mat::ones(2 * grow + 1, 2 * grow + 1, CV_8U));
  // Every column of a pole row is one direction, on the seam: which lens
  // wins there hangs on the last bit of the direction.
  mask.row(0).setTo(255);
  mask.row(mask.rows - 1).setTo(255);
  cv::Mat d;
  cv::absdiff(a, b, d);
  d.convertTo(d, CV_32F, a.depth() == CV_16U ? 1.0 / 257.0 : 1.0);
  d = d.reshape(1, static_cast<int>(a.total()));
  cv::Mat perPixel;
  cv::reduce(d, perPixel, 1, cv::REDUCE_MAX);
  perPixel = perPixel.reshape(1, a.rows);
  const cv::Mat keep = mask == 0;
  Difference out;
  out.compared = static_cast<size_t>(cv::countNonZero(keep));
  cv::minMaxLoc(perPixel, nullptr, &out.max, nullptr, nullptr, keep);
  // The mean over every value (all channels) of the kept pixels.
  cv::Mat sums;
  cv::reduce(d, sums, 1, cv::REDUCE_SUM);
  out.mean = cv::mean(sums.reshape(1, a.rows), keep)[0] / a.channels();
  return out;
}

// A smooth 256 x 16 logo of `channels` channels (alpha 100 in the fourth),
// periodic across its width: a cap over the bottom eighth of the panorama.
inline cv::Mat testLogo(int channels) {
  cv::Mat logo(16, 256, CV_8UC(channels));
  for (int y = 0; y < logo.rows; ++y)
    for (int x = 0; x < logo.cols; ++x)
      for (int c = 0; c < channels; ++c)
        logo.ptr<uint8_t>(y)[x * channels + c] = static_cast<uint8_t>(
            c == 3 ? 100 : 90 + 15 * std::sin(2 * M_PI * x / logo.cols) + 0.5 * y + 30 * c);
  return logo;
}

// |mean of channel `ch` of `diff` just on one side of the seam plane minus
// the other side|, 2 to 6 degrees from it, away from the poles.
inline double seamStep(const cv::Mat& diff, const cv::Mat& sphere, int ch) {
  const float lo = std::sin(2.0f * static_cast<float>(M_PI) / 180.0f);
  const float hi = std::sin(6.0f * static_cast<float>(M_PI) / 180.0f);
  double sum[2] = {0, 0};
  int count[2] = {0, 0};
  for (int y = 0; y < diff.rows; ++y)
    for (int x = 0; x < diff.cols; ++x) {
      const cv::Vec3f d = sphere.at<cv::Vec3f>(y, x);
      if (std::fabs(d[2]) > 0.8f || std::fabs(d[0]) < lo || std::fabs(d[0]) > hi) continue;
      const int side = d[0] > 0 ? 0 : 1;
      sum[side] += diff.at<cv::Vec3f>(y, x)[ch];
      ++count[side];
    }
  if (count[0] == 0 || count[1] == 0) return 0;
  return std::fabs(sum[0] / count[0] - sum[1] / count[1]);
}

}  // namespace frames
}  // namespace kor_test
