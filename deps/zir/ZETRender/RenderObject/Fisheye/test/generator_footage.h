#pragma once

// The round-trip fixture of the two-lens objects: a generated camera file
// (path in KOR_FIXTURE_ROUND_TRIP), its truth, the rig rebuilt from the
// camera model and seed, its scene and the lens model of its offset text
// at GL's texel centres; and the panorama mask off the seam.

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "CameraModel/FisheyeModel.h"
#include "RenderObject/test/generator_axes.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "generator/camera_rig.h"
#include "generator/truth.h"

namespace zetrender {
namespace test {

struct Footage {
  std::string path;
  korv::Truth truth;
  korv::LensRig rig;
  cv::Mat scene;
  std::shared_ptr<FisheyeModel> model;  // of the offset text
};

// False when the fixture is missing or does not fit together (the rig's
// offset text must be the truth's).
inline bool LoadFootage(Footage* f, std::string* error) {
  const char* path = std::getenv("KOR_FIXTURE_ROUND_TRIP");
  if (!path) {
    *error = "KOR_FIXTURE_ROUND_TRIP is not set";
    return false;
  }
  f->path = path;
  if (!korv::LoadTruth(f->path + ".truth.json", &f->truth, error)) return false;
  const korv::CameraModelInfo* info = korv::FindCameraModelInfo(f->truth.camera_model);
  if (!info) {
    *error = "unknown camera model " + f->truth.camera_model;
    return false;
  }
  f->rig = korv::MakeRig(f->truth.height, info->lens_type, info->version, f->truth.seed);
  f->scene = cv::imread(f->truth.scene_path);
  auto model = ZidaDuzuvuvaViv::UtilResolveFisheyeModel(f->truth.offset);
  if (!model || f->scene.empty() || f->rig.OffsetText() != f->truth.offset) {
    *error = "the fixture's scene, offset or rig do not fit together";
    return false;
  }
  f->model = model;
  return true;
}

// The pixels of a w x h panorama more than `degrees` away from the seam
// (90 degrees from the first lens's axis, -z).
inline cv::Mat OffTheSeam(int w, int h, double degrees) {
  cv::Mat mask(h, w, CV_8U, cv::Scalar(255));
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const glm::dvec3 d = SphereDirectionOfUv((x + 0.5) / w, (y + 0.5) / h);
      if (std::fabs(std::acos(-d.z) * 180 / 3.14159265358979323846 - 90) <= degrees) mask.at<uint8_t>(y, x) = 0;
    }
  }
  return mask;
}

}  // namespace test
}  // namespace zetrender
