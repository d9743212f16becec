/*
 * Turns a stream or an image set into denoised frames by keeping two parallel queues, the I420
 * frames and their small flow images, where one index means the same frame in both. Video calls
 * fill the window and then hand a window position to denoiseFrame, which computes the flows, warps
 * the neighbours, averages the luma and appends the result. outputIndex carries the progress from
 * the first full window to the flush. init must come first, because the buffers and loops here use
 * its width and height.
 */
#include "Denoise/sequenceDenoise/private/sequenceDenoiseCpu.h"

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/common/RunThreads.h"
#include "llog/llog.h"

namespace zuv {

Status sequenceDenoiseCpu::init(int lumaWidth, int lumaHeight, int media) {
  Status status = sequenceDenoiseBase::init(lumaWidth, lumaHeight, media);
  if (!status.ok()) return status;
  if (media != kMediaImage) {
    warpedFrames.resize(frameCount);
    for (cv::Mat& warped : warpedFrames) warped.create(height, width, CV_8UC1);
  }
  mediaType = media;
  return Status();
}

Status sequenceDenoiseCpu::denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& out) {
  if (eof) return Status(kEof);
  if (!frame.empty()) {
    Status status = checkFrameSize(frame);
    if (!status.ok()) return status;
    cv::Mat yuv, flowImage;
    convertToYuvImage(frame, yuv, flowImage);
    if (yuv.empty()) return Status(kInvalidParam, "unsupport pixel format");
    // Both queues drop their oldest entry together; popping just one would pair frames with the
    // wrong flow images.
    if (yuvFrames.size() >= frameCount) {
      yuvFrames.pop_front();
      flowFrames.pop_front();
    }
    yuvFrames.push_back(yuv);
    flowFrames.push_back(flowImage);
    if (yuvFrames.size() < frameCount) return Status(kEagain);
    // The first full window also owes the frames before its middle. With frameCount 5 the fifth
    // frame returns positions 0, 1 and 2 and leaves outputIndex at 3; after that each new frame
    // shifts the window by one and position 2 is the next frame in order.
    if (outputIndex == 0) {
      for (; outputIndex <= frameCount / 2; ++outputIndex) denoiseFrame(outputIndex, out);
    } else {
      denoiseFrame(frameCount / 2, out);
    }
    return Status();
  }
  // Flush: the frames not yet returned, each denoised over the window as it
  // stands (a stream shorter than the window over every frame it had).
  eof = true;
  const unsigned queued = unsigned(yuvFrames.size());
  // With a window of 5 this returns positions 3 and 4; a stream of just 3 frames still has
  // outputIndex 0 and returns 0 to 2.
  for (; outputIndex < frameCount && outputIndex < queued; ++outputIndex) denoiseFrame(outputIndex, out);
  return Status();
}

Status sequenceDenoiseCpu::denoiseImage(std::vector<cv::Mat>& images, unsigned reference, cv::Mat& out) {
  if (reference >= images.size()) {
    LOG(ERROR) << "refindex:" << reference << " >= image count:" << images.size();
    return Status(kInvalidParam);
  }
  // All sizes are checked before anything is converted, so a refused set keeps its images.
  for (const cv::Mat& image : images) {
    Status status = checkFrameSize(image);
    if (!status.ok()) return status;
  }
  yuvFrames.clear();
  flowFrames.clear();
  for (cv::Mat& image : images) {
    cv::Mat yuv, flowImage;
    convertToYuvImage(image, yuv, flowImage);
    flowFrames.push_back(flowImage);
    yuvFrames.push_back(yuv);
    image.release();
  }
  std::vector<cv::Mat> result;
  denoiseFrame(reference, result);
  out = result.front();
  yuvFrames.clear();
  flowFrames.clear();
  return Status();
}

void sequenceDenoiseCpu::denoiseFrame(unsigned reference, std::vector<cv::Mat>& out) {
  const unsigned n = unsigned(yuvFrames.size());
  // Must precede the warp, whose tasks read flows[i].
  calcFlows(reference);
  if (warpedFrames.size() < n) warpedFrames.resize(n);
  // Each neighbour's luma sampled where the flow says the reference pixel
  // went (nearest; 0 where that lies outside the frame).
  detail::runThreads(int(n), [&](int i) {
    // The reference needs no warp: weightAverage reads it straight from the queue. Each task
    // writes just its own warpedFrames[i], which is why the vector is resized before the threads
    // start.
    if (unsigned(i) == reference) return;
    cv::Mat map;
    cv::resize(flows[i], map, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    for (int y = 0; y < height; ++y) {
      cv::Vec2f* m = map.ptr<cv::Vec2f>(y);
      // remap wants absolute positions, so the pixel's own place is added to its flow: (2, -1) at
      // pixel (10, 5) reads the neighbour at (12, 4).
      for (int x = 0; x < width; ++x) {
        m[x][0] += float(x);
        m[x][1] += float(y);
      }
    }
    const cv::Mat luma = yuvFrames[i](cv::Rect(0, 0, width, height));
    warpedFrames[i].create(height, width, CV_8UC1);
    cv::remap(luma, warpedFrames[i], map, cv::noArray(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
  });
  cv::Mat luma(height, width, CV_8UC1);
  const unsigned total = unsigned(width) * unsigned(height);
  detail::runThreads(4, [&](int t) {
    // The slices meet without gap or overlap even when the total is no multiple of 4: 10 pixels
    // split at 0, 2, 5, 7 and 10.
    weightAverage(reference, unsigned(t) * total / 4, unsigned(t + 1) * total / 4, luma);
  });
  cv::Mat frame;
  convertFromYuvImage(yuvFrames[reference], luma, frame);
  out.push_back(frame);
}

void sequenceDenoiseCpu::weightAverage(unsigned reference, unsigned first, unsigned end, cv::Mat& luma) const {
  const unsigned n = unsigned(yuvFrames.size());
  const cv::Mat& ref = yuvFrames[reference];
  // Moves the origin to the middle of the table, since the difference of two grey levels runs from
  // -255 to 255.
  const float* table = weightTable.data() + 256;
  std::vector<const uchar*> neighbours;
  for (unsigned j = 0; j < n; ++j) {
    if (j != reference) neighbours.push_back(warpedFrames[j].ptr<uchar>());
  }
  // The luma plane is the first `height` rows of the I420 frame, whose row
  // length is the luma width: pixel i lies at byte i of either.
  const uchar* refLuma = ref.ptr<uchar>();
  uchar* dst = luma.ptr<uchar>();
  for (unsigned i = first; i < end; ++i) {
    const int v = refLuma[i];
    // The reference counts with weight 1. For v = 100 and one neighbour of 110 at weight 0.5, sum
    // is 155 and weight 1.5, giving 103.33, which is stored as 103.
    float sum = float(v), weight = 1.f;
    for (const uchar* e : neighbours) {
      const float w = table[v - e[i]];
      sum += float(e[i]) * w;
      weight += w;
    }
    dst[i] = uchar(int(sum / weight + 0.5f));
  }
}

}  // namespace zuv
