/*
 * Estimates a per-pixel gain from a small copy of the frame, applies it as an affine law, and
 * converts pictures between the configured pixel format and BGR or BGRA. The estimate makes a
 * brighter and a darker version of the small picture, fuses the three greys by exposure weight,
 * stretches the result and compares it with the unmodified grey. Estimate and adjustment both read
 * strength, so it must not change between them. The converters follow pixelFormat, and those on
 * the input side also resize to the size that init stored.
 */
#include "super_night/private/superNightVideoBase.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "HDR/mbb_hdr/mbb_hdr.h"
#include "llog/llog.h"

namespace zuv {

// Puts the tuning values back to their defaults, so a strength or gain map size set earlier is
// lost; pixelFormat and noiseLevel are kept.
Status superNightVideoBase::init(int w, int h) {
  width = w;
  height = h;
  strength = 0.8f;
  gainMapWidth = 160;
  gainMapHeight = 90;
  wellExposedLevel = 80.f;
  fusion.m_method = 1;
  imageWidth = w;
  imageHeight = h;
  return Status();
}

// A rejected format leaves the previous one in force.
Status superNightVideoBase::setPixelFormat(int format) {
  if (format != kPixelBGR24 && format != kPixelBGRA32 && format != kPixelYUV420) {
    LOG(ERROR) << "unsupport pixexl format:" << PixelFormatName(format);
    return Status(kInvalidParam, "unsupport pixel format");
  }
  pixelFormat = format;
  LOG(INFO) << "set pixformt:" << PixelFormatName(format);
  return Status();
}

// A NaN fails the comparison and also ends up at the floor, so the stored level is positive.
void superNightVideoBase::setNoiseLevel(float level) { noiseLevel = level > 0.0001f ? level : 0.0001f; }

void superNightVideoBase::estimateGainMap(const cv::Mat& frame, cv::Mat& gain) {
  if (frame.empty()) return;
  const bool four = frame.channels() == 4;
  cv::resize(frame, smallImage, cv::Size(gainMapWidth, gainMapHeight), 0, 0, cv::INTER_AREA);

  cv::Mat bright(1, 256, CV_8U), dark(1, 256, CV_8U);
  for (int v = 0; v < 256; ++v) {
    const float x = float(v) / 255.f;
    // The 4 v limit holds back the darkest levels, where the power curve is steeper: level 2
    // becomes 8 rather than 12. From level 7 up the power curve is the smaller, so 64 becomes 107,
    // while the dark table takes 64 to 16.
    bright.at<uchar>(v) = uchar(int(std::min(4.f * float(v), 255.f * std::pow(x, 0.625f))));
    dark.at<uchar>(v) = uchar(int(255.f * x * x));
  }
  cv::LUT(smallImage, bright, brightImage);
  cv::LUT(smallImage, dark, darkImage);

  auto weigh = [&](const cv::Mat& image, cv::Mat& weight) {
    if (four) {
      exposureWeightMapBgra(image, weight, wellExposedLevel);
    } else {
      exposureWeightMap(image, weight, wellExposedLevel);
    }
  };
  weigh(smallImage, smallWeight);
  weigh(brightImage, brightWeight);
  weigh(darkImage, darkWeight);
  // The sum gets its own image before the in-place divisions, so all three weights are divided by
  // the same total.
  const cv::Mat sum = smallWeight + brightWeight + darkWeight;
  cv::divide(smallWeight, sum, smallWeight);
  cv::divide(brightWeight, sum, brightWeight);
  cv::divide(darkWeight, sum, darkWeight);

  const int toGray = four ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY;
  cv::cvtColor(smallImage, smallGray, toGray);
  cv::cvtColor(brightImage, brightGray, toGray);
  cv::cvtColor(darkImage, darkGray, toGray);
  fusion.m_method = 1;
  if (fusion.fuse({smallGray, brightGray, darkGray}, {smallWeight, brightWeight, darkWeight}, fusedGray) != 0) {
    LOG(ERROR) << "gain map fusion failed";
    CV_Error(cv::Error::StsError, "gain map fusion failed");
  }

  float low = 0.f, high = 255.f;
  tailBoundsLow50(fusedGray, 0.001f, 0.001f, low, high);
  kneeStretch(fusedGray, 64.f, 192.f, low, high);

  smallGainMap = cv::Mat::zeros(smallImage.size(), CV_32F);
  // The pedestal is added to both sides of the ratio to tame it in the shadows. With strength 0.8
  // it is 51, so grey 20 fused to 80 gives (64 + 51) / (16 + 51), about 1.72 instead of 4.
  const float pedestal = (1.f - strength) * 255.f;
  for (int y = 0; y < smallGainMap.rows; ++y) {
    const float* fused = fusedGray.ptr<float>(y);
    const uchar* g = smallGray.ptr<uchar>(y);
    float* out = smallGainMap.ptr<float>(y);
    for (int x = 0; x < smallGainMap.cols; ++x) {
      float den = strength * float(g[x]) + pedestal;
      // With strength 1 the pedestal is 0 and a black pixel would divide by zero. The negated test
      // also catches NaN.
      if (!(den > 1.f)) den = 1.f;
      out[x] = (strength * fused[x] + pedestal) / den;
    }
  }
  cv::resize(smallGainMap, gain, frame.size(), 0, 0, cv::INTER_LINEAR);
}

void superNightVideoBase::brightnessAdjustment(cv::Mat& frame, const cv::Mat& gain) const {
  CV_Assert(frame.type() == CV_8UC3 && frame.isContinuous() && gain.type() == CV_32F && gain.isContinuous() &&
            gain.size() == frame.size());
  // With strength 0.8 K is 63.75, so a value of 20 with gain 1.7164 becomes 34.33 + 45.67 = 80,
  // the fused level the gain was derived from. strength must not be 0 here.
  const double K = (1.0 - strength) * 255.0 / strength;
  // The continuity asserted above lets one index run across row ends in both images.
  const size_t n = frame.total();
  uchar* p = frame.data;
  const float* g = gain.ptr<float>();
  for (size_t i = 0; i < n; ++i, p += 3) {
    const double a = g[i], b = (a - 1.0) * K;
    for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<uchar>(p[c] * a + b);
  }
}

int superNightVideoBase::convertImgToBGR(cv::Mat& image) const {
  if (image.empty()) return 0;
  const cv::Size size(imageWidth, imageHeight);
  auto fit = [&](cv::Mat& m) {
    if (m.size() != size) cv::resize(m, m, size, 0, 0, cv::INTER_LINEAR);
  };
  cv::Mat out;
  switch (pixelFormat) {
    case kPixelBGR24:
      // Shares the pixels, so a frame that already has the right size keeps its buffer.
      out = image;
      fit(out);
      break;
    case kPixelBGRA32:
      out = image;
      fit(out);
      cv::cvtColor(out, out, cv::COLOR_BGRA2BGR);
      break;
    case kPixelYUV420:
      // Resized as a picture: resizing the buffer would blend the U and V planes.
      cv::cvtColor(image, out, cv::COLOR_YUV2BGR_I420);
      fit(out);
      break;
    default:
      LOG(ERROR) << "input image format is not illeagal!";
      return -1;
  }
  image = out;
  return 0;
}

// The picture keeps its current size: one that convertImgToBGR resized does not go back to its
// earlier size.
int superNightVideoBase::convertBGRToImg(cv::Mat& image) const {
  if (image.empty()) return 0;
  switch (pixelFormat) {
    case kPixelBGR24:
      return 0;
    case kPixelBGRA32:
      cv::cvtColor(image, image, cv::COLOR_BGR2BGRA);
      return 0;
    case kPixelYUV420: {
      // I420 needs an even width and height; the result has one channel and is 3/2 as tall as the
      // picture.
      cv::Mat yuv;
      cv::cvtColor(image, yuv, cv::COLOR_BGR2YUV_I420);
      image = yuv;
      return 0;
    }
    default:
      LOG(ERROR) << "input image format is not illeagal!";
      return -1;
  }
}

int superNightVideoBase::convertImgToBGRA(const cv::Mat& input, cv::Mat& output) const {
  if (input.empty()) return 0;
  const cv::Size size(imageWidth, imageHeight);
  switch (pixelFormat) {
    case kPixelBGR24:
      cv::resize(input, output, size, 0, 0, cv::INTER_LINEAR);
      cv::cvtColor(output, output, cv::COLOR_BGR2BGRA);
      return 0;
    case kPixelBGRA32:
      cv::resize(input, output, size, 0, 0, cv::INTER_LINEAR);
      return 0;
    case kPixelYUV420: {
      // Holds four channels here, since this conversion adds the alpha.
      cv::Mat bgr;
      cv::cvtColor(input, bgr, cv::COLOR_YUV2BGRA_I420);
      cv::resize(bgr, output, size, 0, 0, cv::INTER_LINEAR);
      return 0;
    }
    default:
      LOG(ERROR) << "input image format is not illeagal!";
      return -1;
  }
}

int superNightVideoBase::convertBGRAToImg(cv::Mat& image) const {
  if (image.empty()) return 0;
  switch (pixelFormat) {
    case kPixelBGR24:
      cv::cvtColor(image, image, cv::COLOR_BGRA2BGR);
      return 0;
    case kPixelBGRA32:
      return 0;
    case kPixelYUV420: {
      cv::Mat yuv;
      cv::cvtColor(image, yuv, cv::COLOR_BGRA2YUV_I420);
      image = yuv;
      return 0;
    }
    default:
      LOG(ERROR) << "input image format is not illeagal!";
      return -1;
  }
}

void superNightVideoBase::smoothChroma(cv::Mat& frame) { chroma.apply(frame); }

}  // namespace zuv
