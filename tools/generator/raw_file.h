#pragma once

// Camera raw files of the generator: DNG files (one uncompressed IFD, the
// Exif IFD) of a RawShot, written byte by byte so that the tests' ground
// truth owes nothing to the DNG code they test; exposure brackets; damaged
// files; and the sidecars beside each file:
//   <file>.truth.json      what a reader must find (levels, pattern, camera, clip fractions, ...)
//   <file>.linear.tiff     the radiance L (32-bit float B, G, R)
//   <file>.camera.tiff     the perfect demosaic: 16-bit balanced camera B, G, R
//   <file>.developed.png   clip(k L) through the sRGB curve
// A bracket (--bracket -3,0,3) writes <stem>_<i>.dng, one per EV in the
// order given, each with its own sidecars and its own noise (member i draws
// with noise seed + i); one object moves between the exposures by
// --bracket-motion columns (0: a still scene).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "generator/raw_shot.h"

namespace korv {

enum class Damage;

struct RawFileOptions {
  RawShotOptions shot;                  // height, seed and camera model come from the generator's options
  std::string user_comment;             // Exif UserComment; "<model word> raw" unless set
  bool user_comment_set = false;
  std::vector<double> bracket;          // EVs; empty: one file at shot.ev
  int bracket_motion = 0;               // columns the object moves per exposure; 0: no object
  bool metadata = true;                 // XMP packet, IPTC record and DNGPrivateData
};

// Reads one raw option of korv_generate (`arg`, taking its value through
// `value`); false when `arg` is not a raw option. *ok tells whether it parsed.
bool ParseRawArgument(const std::string& arg, const std::function<bool(std::string*)>& value,
                      RawFileOptions* raw, bool* ok);
// The usage lines of those options.
const char* RawUsage();

struct RawFileResult {
  std::vector<std::string> files;  // the DNG files (several for a bracket)
};

// Writes the raw file(s) at `out` (with their sidecars unless `truth` is
// false), or the damaged form of one file. False with *error set.
bool WriteRawFiles(const std::string& out, const RawFileOptions& options, Damage damage, bool truth,
                   RawFileResult* result, std::string* error);

// The DNG bytes of a shot (no damage), for callers that keep files in memory.
std::vector<uint8_t> EncodeRawDng(const RawShot& shot, const RawFileOptions& options);

// <stem>_<index>.dng for a bracket member of `out` (<stem>.dng).
std::string BracketPath(const std::string& out, int index);

}  // namespace korv
