/*
 * Merges a burst into one photograph by building three versions of the scene and fusing them.
 * runImpl does the work in sequence and run turns its exceptions into statuses. The exponent that
 * brightenImage returns also sets the strength of the DCT denoise, so the brightening must come
 * first.
 */
#include "super_night/super_night.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Denoise/dctDenoise/dctDenoise.h"
#include "Denoise/sequenceDenoise/sequenceDenoise.h"
#include "HDR/mbb_hdr/HDR.h"
#include "ImageProc/ImageProc.h"
#include "llog/llog.h"
#include "super_night/private/chromaSmoothing.h"

namespace zuv {

namespace {
constexpr size_t kBurstSize = 9;
}  // namespace

Status superNight::run(std::vector<cv::Mat>& burst, cv::Mat& out) {
  try {
    return runImpl(burst, out);
  } catch (const std::exception& e) {
    LOG(ERROR) << "catch exception:" << e.what();
    return Status(kException, e.what());
  } catch (...) {
    LOG(ERROR) << "catch unknown exception";
    return Status(kException);
  }
}

Status superNight::runImpl(std::vector<cv::Mat>& burst, cv::Mat& out) {
  if (burst.size() != kBurstSize) {
    LOG(ERROR) << "input images count:" << burst.size() << " != " << kBurstSize;
    return Status(kInvalidParam);
  }
  sequenceDenoise temporal;
  Status status = temporal.open(computeType);
  if (!status.ok()) return status;

  // Shot 0 as taken, the clean reference, its brightened copy.
  std::vector<cv::Mat> fusionInputs(3);
  fusionInputs[0] = burst[0].clone();
  // The temporal denoise takes shots 1, 8, 2, 3, 4, 5, 6, 7 with shot 1 as
  // its reference.
  burst[0] = burst[1];
  burst[1] = burst[8];
  burst.pop_back();
  temporal.setNoiseLevel(15.f);
  temporal.denoiseImage(burst, 0, fusionInputs[1]);

  fusionInputs[1].copyTo(fusionInputs[2]);
  const float p = brightenImage(fusionInputs[2]);
  smoothChroma(fusionInputs[2]);
  // Cancelling is seen only between steps. At this check and the next `out` is still unwritten; at
  // the last it holds the fused picture without clarity.
  if (canceled) return Status(kCanceled);

  dctDenoise spatial;
  // A smaller p lifts dark noise more, so the strength grows as p falls: 6.25 at p = 0.8, 10 at p
  // = 0.5.
  spatial.denoise(fusionInputs[2], 5.f / p);
  if (canceled) return Status(kCanceled);

  HDR hdr;
  hdr.method = 0;
  hdr.deghost = false;
  hdr.customCentreSet = false;
  hdr.customCentre = 127.5f;
  hdr.saturation = 1.3f;
  hdr.process(fusionInputs, out);
  if (canceled) return Status(kCanceled);

  imageProc::clarity(out, out, 50);
  return Status();
}

float superNight::brightenImage(cv::Mat& image) {
  const cv::Scalar means = cv::mean(image);
  float sum = 0.f;
  for (int c = 0; c < image.channels(); ++c) sum += float(means[c]);
  const float m = sum / float(image.channels());
  const float b = std::max(m, 32.f);
  // 0.3529412 is 90 / 255, so p solves (b / 255)^p = 90 / 255: a mean of 64 gives about 0.75,
  // while 90 gives 1 and is cut to 0.8 below.
  float p = logf(0.3529412f) / logf(b / 255.f);
  if (!(p >= 0.5f)) p = 0.5f;  // also minus infinity at b = 255
  if (p > 0.8f) p = 0.8f;
  cv::Mat table(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i)
    table.at<uint8_t>(i) = uint8_t(std::min(int(powf(float(i) / 255.f, p) * 255.f), int(2.f * float(i) / p)));
  cv::LUT(image, table, image);
  return p;
}

void superNight::smoothChroma(cv::Mat& image) {
  ChromaSmoothing smoothing;
  smoothing.apply(image);
}

}  // namespace zuv
