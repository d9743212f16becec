#pragma once

// Writes camera files the way the cameras do, from a seed: dual-fisheye
// videos and photos with their metadata trailer, first-generation and plain
// panorama variants, and damaged files for bad-input tests. Beside each
// file it writes the ground truth (<file>.truth.json and the scene picture
// <file>.scene.png) so tests can score a stitch or a stabilization.
//
//   korv::GeneratorOptions options;
//   options.out = "clip.korv";
//   options.seed = 7;
//   korv::GenerateResult result;
//   if (!korv::Generate(options, &result)) LOG(ERROR) << result.error;

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "generator/objects.h"
#include "generator/raw_file.h"
#include "generator/rotation_path.h"
#include "generator/trailer_encoder.h"

namespace korv {

enum class FileKind {
  kVideo,           // dual-fisheye camera video with trailer
  kPhoto,           // dual-fisheye camera photo (JPEG, Exif, XMP, trailer)
  kEquirectVideo,   // plain 360 video with spherical side data, no offset
  kEquirectPhoto,   // plain 360 photo with Xmp.GPano.ProjectionType
  kRawDng,          // camera raw DNG of the rig's photo, lens 0 above lens 1 (raw_file.h)
  kRawScene,        // camera raw DNG of the plain scene
};

bool ParseFileKind(const std::string& text, FileKind* out);
const char* FileKindName(FileKind kind);

// Older forms of camera files.
enum class Variant {
  kNone,
  kGen1Description,  // video: offset text in the "description" tag, no trailer
  kGen1Base64,       // video: Base64 of the offset in "description"
  kGen1Subtitle,     // video: first-generation struct in the first subtitle packet
  kModelOffset,      // photo: offset text in Exif.Image.Model, no trailer
  kModelBase64,      // photo: Base64 of the offset in Exif.Image.Model
  kMakerNote,        // photo: maker note holding "KORVAv1" and the offset block
  kTag927c,          // photo: Exif.Image.0x927c = "<offset> <six gyro values>"
};

bool ParseVariant(const std::string& text, Variant* out);
const char* VariantName(Variant variant);

// Damage done to a finished file.
enum class Damage {
  kNone,
  kNoTrailer,      // media only
  kTailSizeZero,   // version-3 tail whose trailer size is 0
  kBadFooter,      // last record footer with a size past the trailer
  kTwoMetadata,    // a second metadata record behind the first
  kTruncatedMedia, // media cut short, no trailer
  kCutTrailer,     // the last bytes of the tail missing
  // Raw files only:
  kRawCutShort,    // the samples cut in half, no IFD
  kRawTiff,        // a plain TIFF of the samples (no DNG tags)
  kRawJpeg,        // a JPEG of the developed picture
  kRawNoNeutral,   // no AsShotNeutral
  kRawCfa3x3,      // a 3 x 3 CFA repeat pattern
  kRawAbsurdSize,  // ImageWidth and ImageLength 200000
};

bool ParseDamage(const std::string& text, Damage* out);
const char* DamageName(Damage damage);

struct GeneratorOptions {
  std::string out;
  FileKind kind = FileKind::kVideo;
  Variant variant = Variant::kNone;
  Damage damage = Damage::kNone;
  uint64_t seed = 1;

  int height = 960;  // frame height; the frame is 2 x height wide
  int fps_num = 30;
  int fps_den = 1;
  int frames = 90;   // video frames
  std::string camera_model = "Korvani KESTRA";
  int lens_type = -1;  // -1: the model's lens
  RotationPath rotation;
  GyroRecordLayout gyro;     // rate, gap and sensor axes of the gyro record
  // Video and equirect-video kinds: the camera travels at this velocity
  // (room units per second, world axes) from the centre of a cube room of
  // side `room` whose walls the scene lines (camera_rig.h, RoomPlace);
  // frame 0 is the clip without travel. A path that comes within 1 unit of
  // a wall is refused.
  cv::Vec3d travel{0, 0, 0};
  double room = 20;
  // Video kind: the two lenses' optical centres this far apart (room
  // units), in the room (RoomPlace): parallax where they overlap. 0: one
  // centre.
  double baseline = 0;
  // Video kind: the second lens's picture scaled by this factor (an
  // exposure difference between the lenses).
  double lens_gain = 1;
  // Video kind: each lens pixel averages supersample x supersample rays
  // over its area (FisheyeRenderer); 1 samples the pixel centres.
  int supersample = 1;
  // Video kind: raw MJPEG media (the frames as JPEG images back to back, no
  // container and no audio), as the Zippa writes its static time-lapse
  // recordings; the trailer follows the last frame.
  bool mjpeg = false;

  int trailer_version = 3;   // 2 or 3
  bool thumbnail = true;     // thumbnail JPEG record
  bool three_a = false;      // 3A data and 3A simulation records
  // 3A data: the number of 48-byte samples (-1: one per frame, 0: no 3A
  // records) and, when >= 0, the gain written in bits 19 and up of the
  // word at byte 16 of each sample.
  int three_a_samples = -1;
  int three_a_gain = -1;
  bool audio = true;
  double left_tone_hz = 440;   // the sound: one tone per channel
  double right_tone_hz = 660;
  int audio_marks = 0;         // 10 ms gap in the tone at every N-th frame; 0: none
  int exif_orientation = 1;  // photos: Exif.Image.Orientation, 1..8
  bool truth = true;         // <out>.truth.json and <out>.scene.png
  int video_bitrate = 0;     // 0: chosen from the size
  std::string preset = "veryfast";
  // Integer metadata values written over the trailer's own, by key
  // ("sub_media_type", "kelo_status_mode", or any integer field of the
  // metadata message); version-3 trailers only.
  std::map<std::string, int64_t> meta;
  // Typed metadata values written over the trailer's own, by key (see
  // IsTypedMetaKey): text keys take the text, bool keys 0 or 1, double keys
  // a number, pair keys "X,Y". "sweep_time" comes with "gyro_delay_time"
  // (0 unless given): the record holds the two together. Version-3 trailers
  // only.
  std::map<std::string, std::string> meta_values;
  // Two-file recording: `out` must end in "_00_<n>.korv"; the lens-0 half
  // (height x height) goes there, the lens-1 half into the "_10_" twin,
  // each with its own trailer. `lens_10_frames` > 0 gives the twin fewer
  // (or more) frames.
  bool lens_files = false;
  int lens_10_frames = 0;
  // The trailer's "gps" record: latitude, longitude (degrees) and altitude
  // (m) as three little-endian doubles, cut to `gps_bytes` (0: no record).
  double gps[3] = {22.5431, 114.0579, 35.0};
  int gps_bytes = 24;
  // Photos: Exif.Image.Model instead of the camera model's name.
  std::string exif_model;
  // Videos: the anchor marks of a time-shift video (trailer record 10): a
  // block of one single sample (the number of pairs), then a block of the
  // (start, end) pairs in ms. Empty: no record.
  std::vector<std::pair<uint64_t, uint64_t>> anchors;
  // Equirect videos: the stereo 3-D side data, 0 mono, 1 left-right,
  // 2 top-bottom (the picture itself stays the one panorama).
  int stereo = 0;
  int lens_half = -1;  // set by Generate for each file: -1 both lenses
  Backdrop backdrop = Backdrop::kScene;
  // Caps painted on video, equirect-video and equirect-photo frames (generator/objects.h).
  std::vector<SphereCap> objects;
  RawFileOptions raw;  // raw kinds (height, seed and camera_model are taken from above)
  // Raw kinds: the camera's photo trailer (its metadata record, with the
  // rig's offset and `meta` values) behind each DNG, as the camera writes it.
  bool dng_trailer = false;
};

struct GenerateResult {
  std::string error;
  std::string offset;
  std::string truth_path;
  std::string scene_path;
  std::vector<TrailerRecord> records;  // what the trailer holds, in order
  int64_t media_size = 0;              // bytes in front of the trailer
  std::vector<std::string> lens_files; // two-file recordings: 00 file, 10 file
  std::vector<std::string> raw_files;  // raw kinds: the DNG files written (a bracket's in EV order)
};

// The trailer keys --meta writes by type rather than as integers: texts
// ("file_group_info_identify", "serial_number", "fw_version", ...), bools
// ("is_selfie", "is_steadix_online", "is_dewarp"), doubles ("sweep_time",
// "gyro_delay_time") and pairs ("resolution_size", "dimension",
// "image_translate").
bool IsTypedMetaKey(const std::string& key);

// The "_10_" twin of a lens-00 file name, or empty when `path` does not end
// in "_00_<n>.<suffix>".
std::string LensTwinPath(const std::string& path);

// Writes options.out (and the truth beside it). False with result->error
// set when something fails; a half-written file is removed. The Base64
// model-tag photo is always a Duo, the maker-note photo and the subtitle
// video always a Tumi (their lens types follow).
bool Generate(const GeneratorOptions& options, GenerateResult* result);

// The first-generation 192-byte video struct (offset block at 16) and the
// photo maker note (holds "KORVAv1"), for the rig's offset.
std::vector<uint8_t> MakeGen1OffsetBlock(const std::string& offset_text);

}  // namespace korv
