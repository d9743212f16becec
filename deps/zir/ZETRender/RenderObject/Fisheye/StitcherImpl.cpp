/*
 * Computes, for a grid of sphere directions, where each direction falls in both lenses and how
 * much the first lens counts there, and attaches the results to a frame. Process takes the lens
 * models resolved in the constructor, builds the directions once, projects them through each lens,
 * then derives the blend weight from the same directions. The colour gain map is separate: it
 * depends only on the requested size and is kept between calls. The other setters store settings
 * that Process does not read, apart from the two that force a failure or omit the maps.
 */
#include "RenderObject/Fisheye/StitcherImpl.h"

#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/core.hpp>

#include "Base/MediaTextureGroup.h"
#include "CameraModel/FisheyeModel.h"
#include "RenderObject/Fisheye/DoubleFisheyeSeam.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

const float kPi = 3.14159265f;
const int kFloatFormat = 16;  // one float a texel
const int kFloat4Format = 19;  // four floats a texel

// The turn that takes a sphere direction into lens `lens`'s own frame, as
// the two-lens flat panorama projects it (row-major 3 x 3).
cv::Mat LensRotation(const FisheyeImageModel& lens, int index) {
  glm::mat4 m = lens.RotateMatrix();
  // The second lens gets an extra half turn about z. It stands between the base rotation, which
  // acts on the direction first, and the lens's own rotation, which acts last.
  if (1 == index) m = m * glm::rotate(glm::mat4(1.0f), glm::radians(180.0f), glm::vec3(0, 0, 1));
  m = m * DoubleFisheyeBaseRotation();
  cv::Mat r(3, 3, CV_32F);
  // glm indexes by column first and OpenCV by row first, so the indices swap; copying straight
  // across would give the transpose, which is the inverse rotation.
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++) r.at<float>(row, col) = m[col][row];
  return r;
}

std::shared_ptr<ImageCPUData> NeutralFusionMap(int usage) {
  auto map = std::make_shared<ImageCPUData>(uint64_t(16), 1, 1, kFloat4Format, usage);
  const float gains[4] = {1.0f, 1.0f, 1.0f, 0.0f};
  std::memcpy(map->Data(), gains, sizeof(gains));
  return map;
}

}  // namespace

float StandInColorGain(float x, float y) {
  const float inLens = std::fmod(2.0f * x, 1.0f) - 0.5f;  // -0.5 .. 0.5 across each lens
  return 1.0f - 1.2f * inLens * inLens + 0.1f * (y - 0.5f);
}

StitcherImpl::StitcherImpl(const std::string& offset, int mapWidth, int mapHeight, double blendAngle, bool useCuda)
    : model_(ZidaDuzuvuvaViv::UtilResolveFisheyeModel(offset)),
      mapWidth_(mapWidth),
      mapHeight_(mapHeight),
      blendAngle_(blendAngle),
      useCuda_(useCuda) {
  if (useCuda_) LOG(INFO) << "stitcher: CUDA asked for, none here; the stitcher runs on the CPU";
}

StitcherImpl::~StitcherImpl() = default;

void StitcherImpl::SetDynamicStitchAccuracyLevel(int level) {
  CHECK(0 == level || 1 == level);
  accuracyLevel_ = level;
}

void StitcherImpl::SetDebugOption(const std::string& directory, bool trace, int level) {
  debugDirectory_ = directory;
  debugTrace_ = trace;
  debugLevel_ = level;
}

void StitcherImpl::InitGpuDewarp(Oryol::AppContext*, bool twoTextures) {
  if (!gpuDewarp_) return;
  gpuDewarpInits_++;
  gpuDewarpTwoTextures_ = twoTextures;
}

bool StitcherImpl::Process(const std::shared_ptr<FrameTextureData>& frame, double time, int mode) {
  // Counted and noted before the checks, so failed calls show up in both getters too.
  processCount_++;
  lastMode_ = mode;
  if (failProcess_ || !frame) {
    LOG(ERROR) << "stitcher: the frame cannot be stitched";
    return false;
  }
  // Rows are divided by height - 1 below, so a single row would divide by zero; columns are
  // divided by the width, so one is enough.
  if (!model_ || model_->imageModels.size() < 2 || mapWidth_ <= 0 || mapHeight_ <= 1) {
    LOG(ERROR) << "stitcher: needs a two-lens offset and a map of at least 1 x 2, has " << mapWidth_ << " x "
               << mapHeight_;
    return false;
  }
  previousTime_ = time;
  if (omitMaps_) return true;
  const int w = mapWidth_, h = mapHeight_;
  // sphere directions of the map texels, turned back out of the map frame
  cv::Mat directions(h, w, CV_32FC3);
  for (int j = 0; j < h; j++) {
    // Rows reach both poles, but the last column stops one step short of a full turn, since
    // longitude 1 would repeat longitude 0.
    const float v = float(j) / float(h - 1);
    for (int k = 0; k < w; k++) {
      const float u = float(k) / float(w);
      const float s = std::sin(kPi * v);
      const glm::vec3 m(-s * std::sin(2 * kPi * u), std::cos(kPi * v), s * std::cos(2 * kPi * u));
      // Half a turn about y negates x and z. The map texel at u 0, v 0.5 is (0, 0, 1) and becomes
      // (0, 0, -1), the direction from which the weights below measure 0 degrees.
      directions.at<cv::Vec3f>(j, k) = cv::Vec3f(-m.x, m.y, -m.z);
    }
  }
  const FisheyeImageModel& first = model_->imageModels[0];
  cv::Mat lens[2];
  for (int i = 0; i < 2; i++) {
    const FisheyeImageModel& l = model_->imageModels[size_t(i)];
    lens[i].create(h, w, CV_32FC2);
    // Both lenses are given the first lens's image size, so their coordinates share one scale.
    kor::getFisheyeMapFromDirections(lens[i], directions, l.centerX, l.centerY, l.radius, l.lensType, first.width,
                                     first.height, w, h, LensRotation(l, i));
  }
  auto uv = std::make_shared<ImageCPUData>(uint64_t(w) * h * 16, w, h, kFloat4Format, 2);
  auto alpha = std::make_shared<ImageCPUData>(uint64_t(w) * h * 4, w, h, kFloatFormat, 3);
  float* uvOut = reinterpret_cast<float*>(uv->Data());
  float* alphaOut = reinterpret_cast<float*>(alpha->Data());
  // Converted to degrees to match fromFirst: a band of 0.10472 radians becomes 6.
  const float band = float(blendAngle_ * 180.0 / 3.141592653589793);
  for (int j = 0; j < h; j++) {
    for (int k = 0; k < w; k++) {
      const size_t n = size_t(j) * w + k;
      const cv::Vec2f a = lens[0].at<cv::Vec2f>(j, k), b = lens[1].at<cv::Vec2f>(j, k);
      uvOut[4 * n] = a[0];
      uvOut[4 * n + 1] = a[1];
      uvOut[4 * n + 2] = b[0];
      uvOut[4 * n + 3] = b[1];
      const cv::Vec3f p = directions.at<cv::Vec3f>(j, k);
      // The angle from -z, from 0 to 180 degrees and 90 midway between the lenses. This form does
      // not need a vector of exact unit length.
      const float fromFirst = std::atan2(std::hypot(p[0], p[1]), -p[2]) * 180.0f / kPi;
      alphaOut[n] = SeamWeight(fromFirst, band);
    }
  }
  // Images are added only once all the maps are complete, so a call that returns false has
  // attached nothing.
  frame->AddImageData(uv);
  frame->AddImageData(alpha);
  frame->AddImageData(NeutralFusionMap(8));
  frame->AddImageData(NeutralFusionMap(9));
  return true;
}

// Holds one size at a time; another size replaces the cached map, while earlier callers keep
// theirs through the shared pointer. Callers asking for the same size share one map, so a write to
// it is seen by all.
std::shared_ptr<ImageCPUData> StitcherImpl::GetColorAdjustMap(int width, int height) {
  if (colorAdjustMap_ && colorAdjustMap_->Width() == width && colorAdjustMap_->Height() == height) {
    return colorAdjustMap_;
  }
  auto map = std::make_shared<ImageCPUData>(uint64_t(width) * height * 4, width, height, kFloatFormat, 0);
  float* out = reinterpret_cast<float*>(map->Data());
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // Samples at texel centres: a width of 2 gives x 0.25 and 0.75, the middle of each lens.
      out[size_t(y) * width + x] = StandInColorGain((x + 0.5f) / float(width), (y + 0.5f) / float(height));
    }
  }
  colorAdjustMap_ = map;
  return map;
}

}  // namespace zetrender
