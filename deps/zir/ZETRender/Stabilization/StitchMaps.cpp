/*
 * Prepares lens maps and images for stitching: it interleaves maps into four-float pixels,
 * rescales normalised coordinates into pixel positions, and samples one lens's planes into a BGR
 * panorama. RemapLensToPanorama ties the image helpers together, working at a fixed intermediate
 * size and shrinking the result at the end. The helpers keep no state between calls, and the merge
 * functions write into memory the caller must have sized.
 */
#include "Stabilization/StitchMaps.h"

extern "C" {
#include <libavutil/frame.h>
}
#include <libyuv.h>
#include <opencv2/imgproc.hpp>

#include "av_toolbox/frame_utils.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

const cv::Size kPanoramaSize(1000, 500);
const cv::Size kChromaSize(500, 250);

// Any mode other than both lenses or the left one is treated as the right lens.
cv::Mat ToLensPixelMap(const cv::Mat& map, cv::Size size, int lensMode) {
  if (kBothLensesInFrame == lensMode) return ToFrameMapCoordinates(map, size);
  return ToSingleLensMapCoordinates(map, size, kLeftLensFrame == lensMode);
}

// Positions outside the plane count as 0 in each channel, so parts of the panorama the lens
// doesn't cover come from that border.
cv::Mat Remap(const cv::Mat& plane, const cv::Mat& pixelMap) {
  cv::Mat out;
  cv::remap(plane, out, pixelMap, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return out;
}

}  // namespace

// The destination needs room for four floats per left map pixel. Both maps are walked as one flat
// array, hence the continuity checks; a larger right map is read just as far as the left one goes.
// Pixel 1 takes left[2], left[3], right[2] and right[3] into places 4 to 7.
void MergeUVMap(const cv::Mat& leftUVMap, const cv::Mat& rightUVMap, float* destination) {
  CHECK(leftUVMap.type() == CV_32FC2);
  CHECK(rightUVMap.type() == CV_32FC2);
  CHECK(leftUVMap.isContinuous() && rightUVMap.isContinuous());
  CHECK(leftUVMap.total() <= rightUVMap.total());
  const float* left = leftUVMap.ptr<float>();
  const float* right = rightUVMap.ptr<float>();
  const size_t count = leftUVMap.total();
  for (size_t k = 0; k < count; k++) {
    destination[4 * k] = left[2 * k];
    destination[4 * k + 1] = left[2 * k + 1];
    destination[4 * k + 2] = right[2 * k];
    destination[4 * k + 3] = right[2 * k + 1];
  }
}

cv::Mat ToDualFrameUVMap(const cv::Mat& map, bool leftLens) {
  cv::Mat out(map.size(), CV_32FC2);
  const float offset = leftLens ? 0.0f : 0.5f;
  for (int r = 0; r < map.rows; r++) {
    const cv::Vec2f* in = map.ptr<cv::Vec2f>(r);
    cv::Vec2f* o = out.ptr<cv::Vec2f>(r);
    for (int c = 0; c < map.cols; c++) o[c] = cv::Vec2f(in[c][0] * 0.5f + offset, in[c][1]);
  }
  return out;
}

int64_t ElapsedMilliseconds(std::chrono::steady_clock::time_point start) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return ns.count() / 1000000;
}

cv::Mat ToFrameMapCoordinates(const cv::Mat& map, cv::Size size) {
  cv::Mat out(map.size(), map.type());
  const float w = float(size.width), h = float(size.height);
  for (int r = 0; r < map.rows; r++) {
    const cv::Vec2f* in = map.ptr<cv::Vec2f>(r);
    cv::Vec2f* o = out.ptr<cv::Vec2f>(r);
    for (int c = 0; c < map.cols; c++) o[c] = cv::Vec2f(in[c][0] * w, in[c][1] * h);
  }
  return out;
}

// The size is that of the lens's own frame. At width 1000 a left u of 0.6 gives x = 1200, beyond
// the frame, and a right u of 0.75 gives x = 500.
cv::Mat ToSingleLensMapCoordinates(const cv::Mat& map, cv::Size size, bool leftLens) {
  cv::Mat out(map.size(), map.type());
  const float w = float(size.width), h = float(size.height);
  for (int r = 0; r < map.rows; r++) {
    const cv::Vec2f* in = map.ptr<cv::Vec2f>(r);
    cv::Vec2f* o = out.ptr<cv::Vec2f>(r);
    for (int c = 0; c < map.cols; c++) {
      const float u = in[c][0], v = in[c][1];
      if (leftLens) {
        o[c] = cv::Vec2f(u * 2.0f * w, v * h);
      } else if (u < 0.5f) {
        o[c] = cv::Vec2f(0.0f, 0.0f);
      } else {
        o[c] = cv::Vec2f((u - 0.5f) * 2.0f * w, v * h);
      }
    }
  }
  return out;
}

// Reaching four times the target in either direction is enough for the two-step path. Going from
// 1000 x 500 to 200 x 100 first picks 800 x 400 pixels, so the averaging step reads 16 per output
// pixel however large the source is.
void ResizeDown(const cv::Mat& source, cv::Mat& destination, cv::Size size) {
  if (source.cols < 4 * size.width && source.rows < 4 * size.height) {
    cv::resize(source, destination, size, 0, 0, cv::INTER_AREA);
    return;
  }
  cv::Mat step;
  cv::resize(source, step, cv::Size(4 * size.width, 4 * size.height), 0, 0, cv::INTER_NEAREST);
  cv::resize(step, destination, size, 0, 0, cv::INTER_AREA);
}

// The plane widths double as row strides in bytes, so rows must have no padding, and for three
// planes the width must be even.
cv::Mat YUV2BGR(const std::vector<cv::Mat>& yuv, bool fullRange) {
  const int w = yuv[0].cols, h = yuv[0].rows;
  cv::Mat rgba(h, w, CV_8UC4);
  if (2 == yuv.size()) {
    if (fullRange) {
      // Full-range NV12 takes a detour through separate U and V planes, the layout the full-range
      // conversion below reads.
      auto i420 = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_YUVJ420P, 1);
      libyuv::NV12ToI420(yuv[0].data, w, yuv[1].data, w, i420->data[0], i420->linesize[0], i420->data[1],
                         i420->linesize[1], i420->data[2], i420->linesize[2], w, h);
      libyuv::J420ToABGR(i420->data[0], i420->linesize[0], i420->data[1], i420->linesize[1], i420->data[2],
                         i420->linesize[2], rgba.data, 4 * w, w, h);
    } else {
      libyuv::NV12ToABGR(yuv[0].data, w, yuv[1].data, w, rgba.data, 4 * w, w, h);
    }
  } else {
    CHECK(yuv.size() == 3);
    if (fullRange) {
      libyuv::J420ToABGR(yuv[0].data, w, yuv[1].data, w / 2, yuv[2].data, w / 2, rgba.data, 4 * w, w, h);
    } else {
      libyuv::I420ToABGR(yuv[0].data, w, yuv[1].data, w / 2, yuv[2].data, w / 2, rgba.data, 4 * w, w, h);
    }
  }
  cv::Mat bgr;
  // libyuv's ABGR lies in memory as R, G, B, A, which is why OpenCV is told RGBA here.
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  return bgr;
}

void MergeFusionMap(const std::vector<cv::Mat>& maps, float* destination) {
  CHECK_EQ(maps.size(), size_t(1));
  CHECK_EQ(maps[0].type(), CV_32FC3);
  // A matrix with gaps between its rows is copied first, since the loop below reads it as one flat
  // array.
  const cv::Mat m = maps[0].isContinuous() ? maps[0] : maps[0].clone();
  const float* in = m.ptr<float>();
  const size_t count = m.total();
  for (size_t k = 0; k < count; k++) {
    destination[4 * k] = in[3 * k + 2];
    destination[4 * k + 1] = in[3 * k + 1];
    destination[4 * k + 2] = in[3 * k];
    destination[4 * k + 3] = 0.0f;
  }
}

cv::Mat RemapLensToPanorama(const std::vector<cv::Mat>& planes, const cv::Mat& lensMap, int planeFormat,
                            bool fullRange, int lensMode, cv::Size frameSize) {
  cv::Mat map;
  cv::resize(lensMap, map, kPanoramaSize, 0, 0, cv::INTER_LINEAR);
  const cv::Mat pixelMap = ToLensPixelMap(map, frameSize, lensMode);
  cv::Mat pano;
  if (kPlanesBgr == planeFormat) {
    pano = Remap(planes[0], pixelMap);
  } else {
    const cv::Mat y = Remap(planes[0], pixelMap);
    cv::Mat chromaMap;
    // The chroma positions are computed for a half-size frame before the map itself is shrunk. In
    // a 3840 wide frame holding both lenses, u = 0.5 is x = 1920 in the luma plane and x = 960 in
    // the chroma planes.
    ResizeDown(ToLensPixelMap(map, cv::Size(frameSize.width / 2, frameSize.height / 2), lensMode), chromaMap,
               kChromaSize);
    std::vector<cv::Mat> yuv{y};
    // NV12 makes one pass here, over its two-channel plane; three-plane input makes two.
    for (size_t p = 1; p < planes.size(); p++) yuv.push_back(Remap(planes[p], chromaMap));
    pano = YUV2BGR(yuv, fullRange);
  }
  cv::Mat out;
  ResizeDown(pano, out, lensMap.size());
  return out;
}

}  // namespace zetrender
