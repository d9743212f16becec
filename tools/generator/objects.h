#pragma once

// What the generator can put on plain panoramas for detection and tracking
// tests: a grey backdrop, and saturated red, green or blue spherical caps
// moving at constant angular rates. Caps are painted on every frame of an
// equirect-video or equirect-photo by each pixel's world direction, so they
// stay whole across the seam and over the poles; on a two-lens video they
// are painted on the filmed world panorama, seen through the lenses. The
// truth gains each cap's centre per frame.
//
//   korv_generate --kind equirect-video --backdrop grey --height 512
//       --object red,0,0,6,20,0 --object blue,120,10,4,0,0,30,89 --out caps.mp4

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <opencv2/core.hpp>

namespace korv {

enum class Backdrop {
  kScene,  // the procedural scene
  kGrey,   // grey 128 with the scene's 15-degree grid only
};
bool ParseBackdrop(const std::string& text, Backdrop* out);
const char* BackdropName(Backdrop backdrop);
cv::Mat MakeGreyBackdrop(int width, int height);

enum class CapColour { kRed, kGreen, kBlue };

struct SphereCap {
  CapColour colour = CapColour::kRed;
  double lon_deg = 0;  // counts like a column: column W lon / 360 of an unturned frame
  double lat_deg = 0;  // up from the horizon
  double radius_deg = 5;
  double vlon_deg_per_s = 0, vlat_deg_per_s = 0;
  int first_frame = 0;
  int last_frame = -1;  // -1: to the clip's end

  bool VisibleIn(int index) const { return index >= first_frame && (last_frame < 0 || index <= last_frame); }
  // The centre at t seconds in the scene's world frame (+Z up).
  cv::Vec3d WorldDirection(double t) const;
  cv::Scalar Bgr() const;
  const char* ColourName() const;
};

// "COLOUR,LON,LAT,RADIUS,VLON,VLAT[,FIRST,LAST]": degrees, degrees per
// second, an inclusive frame range.
bool ParseSphereCap(const std::string& text, SphereCap* out);
// Empty when the caps fit a clip of `frames` frames at `fps`, else what is
// wrong (a path past a pole, a bad radius or frame range).
std::string CheckSphereCaps(const std::vector<SphereCap>& caps, int frames, double fps);

// Paints the caps visible in frame `index` (at `t` seconds) on an
// equirectangular BGR frame seen with camera-to-world `orientation`; later
// caps on top.
void PaintSphereCaps(const std::vector<SphereCap>& caps, int index, double t, const cv::Matx33d& orientation,
                     cv::Mat* frame);

// The truth of the caps: colour, radius, path and, per frame, `visible`,
// the centre's column and row in the (turned) frame and its world direction.
nlohmann::json SphereCapsTruth(const std::vector<SphereCap>& caps, const std::vector<cv::Matx33d>& orientations,
                               const std::vector<double>& times, int width, int height);

// Reading that truth back.
struct CapFrameTruth {
  bool visible = false;
  double column = 0, row = 0;
  cv::Vec3d world;
};
struct CapTruth {
  std::string colour;
  double radius_deg = 0;
  std::vector<CapFrameTruth> frames;
};
bool LoadCapTruth(const std::string& truth_path, std::vector<CapTruth>* out, std::string* error);

}  // namespace korv
