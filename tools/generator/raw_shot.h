#pragma once

// Camera raw frames of the generator, in memory: a linear HDR radiance of
// the rig's photo (or of the plain scene), seen by one fixed camera at an
// exposure, sampled into a colour mosaic, with the ground truth a raw
// pipeline is scored against. The raw files (raw_file.h) are written from
// these; the HDR and raw-pipeline tests can use the frames directly.
//
//   korv::RawShotOptions o;
//   o.height = 256;                       // lens height (rig) or scene height
//   o.ev = -3;                            // one bracket member
//   const korv::RawShot shot = korv::MakeRawShot(o);
//   // shot.mosaic: what a DNG reader hands out (upright for orientation 3)
//   // shot.camera: its perfect demosaic, white-balanced; shot.radiance: L
//
// Conventions:
//  - Radiance L is linear sRGB (BGR channel order), 1.0 the base white of
//    the scene; the sky and the sun are 5 and 6 stops over it, a shadow band
//    6 under. Exposure k = 0.25 * 2^ev: a sample is
//      black + (white - black) * clip(k * c, 0, 1) (+ noise), rounded,
//    where c = ColorMatrix1 * (sRGB-to-XYZ * L) is the camera response
//    (white gives the AsShotNeutral, green 1).
//  - Every image of a shot has the geometry of `mosaic`, margins included
//    (the margins hold black): `mosaic` is the stored image turned upright
//    for orientation 3 (as a reader turns it), as stored otherwise.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace korv {

// Bayer layouts by raw type code: the colours (0 red, 1 green, 2 blue) of
// the sites (0, 0), (0, 1), (1, 0), (1, 1).
enum class RawPattern : int { kGRBG = 0, kRGGB = 1, kBGGR = 2, kGBRG = 3 };

bool ParseRawPattern(const std::string& text, RawPattern* out);  // "grbg", "rggb", "bggr", "gbrg"
const char* RawPatternName(RawPattern pattern);
// The 2 x 2 colours of a layout, row by row.
void RawPatternColours(RawPattern pattern, uint8_t out[4]);
// The layout whose (0, 0) is the site (row, col) of `pattern`.
RawPattern RawPatternAt(RawPattern pattern, int row, int col);

// The generator's one camera.
struct RawCamera {
  cv::Matx33d color_matrix1;  // ColorMatrix1 (D65): XYZ to camera RGB, as stored (4 decimals)
  cv::Vec3d neutral;          // AsShotNeutral: the camera RGB of white (green 1), as stored (6 decimals)
};
const RawCamera& DefaultRawCamera();
// The fixed sRGB (D65) RGB-to-XYZ matrix the camera response is built on.
cv::Matx33d SrgbToXyz();

struct RawShotOptions {
  bool rig = true;  // the rig's photo, lens 0 above lens 1 (height x 2 height); false: the scene (2 height x height)
  int height = 256; // lens (rig) or scene height, even
  uint64_t seed = 1;
  std::string camera_model = "Korvani KESTRA";
  int lens_type = -1;  // -1: the model's; 34 or 35 on the KestraV: one wide-angle lens (height x 16/9 height)
  RawPattern pattern = RawPattern::kRGGB;  // the file's CFAPattern (relative to the active area's origin)
  int bits = 12;              // 8, 12, 14, 16 or 32 (12 and 14 in 16-bit samples)
  bool signed_samples = false;  // 16-bit signed samples (12-bit levels)
  bool linear_raw = false;    // three samples (R, G, B) per pixel, no mosaic
  bool linearization = false; // stored samples go through a LinearizationTable
  double ev = 0;              // exposure: time 2^ev / 100 s at ISO 100
  int orientation = 1;        // TIFF orientation the camera stored: 1, 3 (upside down) or 6 (turned 90 degrees)
  int active_left = 0, active_top = 0;  // ActiveArea origin; the same margin right and below
  double noise_sigma = 0;     // Gaussian noise in samples, seeded; 0: none
  uint64_t noise_seed = 1;
  double shift_x = 0, shift_y = 0;  // sub-pixel turn of the camera: the picture moves by this, in pixels
  int object_x = -1;          // >= 0: a bright moving square at this column of the picture (brackets)
};

struct RawShot {
  RawShotOptions options;
  cv::Mat stored;     // the samples as the file stores them (LibRaw's raw_image): CV_8U, CV_16U, CV_16S, CV_32S; CV_16UC3 R, G, B for linear raw
  cv::Mat mosaic;     // `stored` turned as a reader turns it (180 degrees for orientation 3)
  int raw_type = 1;   // layout of `mosaic` at (0, 0); -1 for linear raw
  RawPattern cfa_tag = RawPattern::kRGGB;  // the CFAPattern tag
  int active_top = 0, active_left = 0, active_bottom = 0, active_right = 0;  // in `stored`
  double black = 256, white = 4095;        // levels, in the samples a reader hands out
  std::vector<uint16_t> linearization_table;  // empty: none
  RawCamera camera_model_matrix;
  double k = 0.25;                         // exposure factor
  uint32_t exposure_num = 1, exposure_den = 100;  // Exif ExposureTime
  int iso = 100;
  cv::Mat radiance;   // CV_32FC3 B, G, R radiance L (0 in the margins), geometry of `mosaic`
  cv::Mat camera;     // CV_16UC3 B, G, R balanced camera values min(white - black, (v - black) / neutral) / camera_scale, noise-free
  double camera_scale = 1;  // 1 up to 16-bit levels; 256 for 32-bit samples, so that `camera` fits 16 bits
  cv::Mat developed;  // CV_8UC3 B, G, R: sRGB curve of clip(k L)
  double low_clip = 0, high_clip = 0;  // fractions of the active area's samples at black and at white
};

// One frame; the same options give the same samples.
RawShot MakeRawShot(const RawShotOptions& options);

// The base radiance before exposure (CV_32FC3, B, G, R, upright, no
// margins): the rig's photo of the HDR scene, or the scene itself.
cv::Mat MakeRawRadiance(const RawShotOptions& options);

}  // namespace korv
