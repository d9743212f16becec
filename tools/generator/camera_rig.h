#pragma once

// The dual-fisheye rig the generator films with: lens type and offset of
// each lens of a side-by-side frame, from a camera model's display name,
// and the rendering of a frame of an equirectangular scene through it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace korv {

struct CameraModelInfo {
  const char* display_name;
  int lens_type;
  int version;
};

// The models the generator knows; the first is the default.
const std::vector<CameraModelInfo>& KnownCameraModels();
// nullptr for an unknown name.
const CameraModelInfo* FindCameraModelInfo(const std::string& display_name);
// The gyro type a reader resolves from an offset with this (first) lens
// type and version, -1 for a lens that stands for none.
int LensGyroType(int lens_type, int version);

struct Lens {
  float radius = 0, cx = 0, cy = 0;
  float rot_x = 0, rot_y = 0, rot_z = 0;  // degrees, as in the offset text
};

struct LensRig {
  int width = 0;   // whole side-by-side frame
  int height = 0;
  int lens_type = 0;
  int version = 0;
  int lens_count = 2;  // 1: one wide lens over the whole (flat) frame
  Lens lenses[2];

  // The offset text of the rig's lenses (three decimals).
  std::string OffsetText() const;
  // Lens rotation matrix R (sphere direction d -> lens frame R d, lens axis
  // +Z): R = Ry(rotY + 90) Rz(rotZ) Rx(rotX), times Rz(-180) for lens 0, as
  // the panorama maps of the stitchers build it.
  cv::Matx33d LensRotation(int lens) const;
};

// Lens 0 looks forward, lens 1 is turned 180 degrees about X; centres and
// angles get a small seeded deviation (none for seed 0) so calibration has
// something to find.
LensRig MakeRig(int frame_height, int lens_type, int version, uint64_t seed);

// The Kestra V's wide modes (lens types 34 and 35): one lens looking
// forward whose image circle is wider than the frame, a flat 16:9 picture
// without black corners (width a multiple of 4).
LensRig MakeFlatRig(int frame_height, int lens_type, int version, uint64_t seed);
bool IsFlatLensType(int lens_type);

// Where a travelling camera stands: `position` (world axes) inside a cube
// room of side `room` centred on the start, whose walls the scene lines. A
// ray from the position meets a wall, and that wall point's direction from
// the centre picks the scene pixel. Room 0 (the default) puts the scene at
// infinity: every ray sees the plain scene, as does the centre itself.
// `baseline` > 0 (room units, in a room) sets the two lenses' optical
// centres that far apart, each half of it ahead of `position` along its own
// axis: where the lenses overlap, near walls are seen from two places
// (parallax), as a real two-lens camera sees them.
struct RoomPlace {
  cv::Vec3d position{0, 0, 0};
  double room = 0;
  double baseline = 0;
};

// Renders frames of a scene through the rig; the per-pixel lens directions
// are computed once.
class FisheyeRenderer {
 public:
  // `supersample` > 1: each pixel is the mean of supersample x supersample
  // rays spread evenly over its area, as a sensor integrates light over its
  // cells, so thin scene lines and the image circle's rim do not alias;
  // 1 samples the pixel centre.
  explicit FisheyeRenderer(const LensRig& rig, int supersample = 1);
  // BGR frame of `scene` (equirectangular BGR) seen with camera-to-world
  // rotation `orientation` from `place`; pixels outside both image circles
  // are black (supersampled: those wholly outside; a pixel across the rim
  // is lit by the part of it inside).
  cv::Mat Render(const cv::Mat& scene, const cv::Matx33d& orientation, const RoomPlace& place = {}) const;
  // The camera-frame unit ray of every pixel centre of the side-by-side
  // frame (CV_32FC3; (0, 0, 1) outside the image circles) and the mask of
  // those outside pixels (CV_8U, 255).
  const cv::Mat& Directions() const { return directions_; }
  const cv::Mat& Outside() const { return outside_; }

 private:
  LensRig rig_;
  cv::Mat directions_;  // CV_32FC3, camera-frame ray of each pixel
  cv::Mat outside_;     // CV_8U, 255 outside the image circles
  std::shared_ptr<const FisheyeRenderer> fine_;  // the rig at supersample times the size
};

// Equirectangular view of `scene` at `width` x `height` turned by
// `orientation` from `place` (what a plain 360 camera would record).
cv::Mat RenderEquirect(const cv::Mat& scene, const cv::Matx33d& orientation, int width, int height,
                       const RoomPlace& place = {});

// The scene seen along each camera-frame direction of `directions` (CV_32FC3
// unit vectors), turned by `orientation`: one BGR pixel per direction.
cv::Mat RenderDirections(const cv::Mat& scene, const cv::Matx33d& orientation, const cv::Mat& directions);

}  // namespace korv
