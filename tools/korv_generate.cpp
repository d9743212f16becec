// korv_generate: writes one synthetic camera file (and its ground truth).
//
//   korv_generate --out clip.korv [--kind video|photo|equirect-video|equirect-photo|raw-dng|raw-scene]
//                 [--seed N] [--height H] [--fps 30|30000/1001] [--frames N]
//                 [--model "Korvani KESTRA"] [--lens-type T]
//                 [--rotation still|constant|steps|shake] [--rate DEG_PER_S]
//                 [--step DEG] [--axis X,Y,Z] [--shake-deg DEG] [--shake-hz HZ]
//                 [--gyro-rate 250|500|1000] [--gyro-gap START,LEN] [--gyro-type TYPE]
//                 [--trailer 2|3]
//                 [--variant NAME] [--damage NAME] [--no-thumbnail] [--3a]
//                 [--no-audio] [--tone-hz L,R] [--audio-marks N]
//                 [--no-truth] [--bitrate BPS] [--preset NAME]
//                 [--orientation 1..8]
//                 [--meta KEY=VALUE]... [--lens-files [--lens-10-frames N]]
//                 [--gps LAT,LON,ALT] [--gps-bytes N] [--exif-model TEXT] [--anchors S-E,...]
//                 [--travel VX,VY,VZ] [--room L] [--baseline B] [--lens-gain G] [--supersample N]
//                 [--backdrop scene|grey] [--object COLOUR,LON,LAT,RADIUS,VLON,VLAT[,FIRST,LAST]]...
//                 raw kinds (raw-dng, raw-scene): see korv::RawUsage(); [--dng-trailer]

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "generator/camera_rig.h"
#include "generator/generator.h"

namespace {

// Prints to stderr, even for --help. The raw options and the camera models come from the library
// at run time, so only the options parsed in main have to be kept in step with this text by hand.
void Usage() {
  std::fprintf(stderr,
               "usage: korv_generate --out <path> [--kind video|photo|equirect-video|equirect-photo|raw-dng|raw-scene]\n"
               "  [--seed N] [--height H] [--fps N|N/D] [--frames N] [--model NAME] [--lens-type T]\n"
               "  [--rotation still|constant|steps|shake] [--rate DEG/S] [--step DEG] [--axis X,Y,Z]\n"
               "  [--shake-deg DEG] [--shake-hz HZ] [--gyro-rate 250|500|1000] [--gyro-gap START,LEN]\n"
               "  [--gyro-type TYPE (-1: camera axes; default: the lens's own)]\n"
               "  [--trailer 2|3] [--variant gen1-description|gen1-base64|gen1-subtitle|model-offset|\n"
               "   model-base64|makernote|tag927c] [--damage no-trailer|tail-size-0|bad-footer|\n"
               "   two-metadata|truncated-media|cut-trailer] [--no-thumbnail] [--3a] [--no-audio]\n"
               "  [--tone-hz L,R (left and right tone)] [--audio-marks N (10 ms gap at every N-th frame)]\n"
               "  [--no-truth] [--bitrate BPS] [--preset NAME] [--orientation 1..8 (photo Exif)]\n"
               "  [--meta KEY=VALUE (metadata value: integer, e.g. sub_media_type=8; text, bool 0|1, double or X,Y pair,\n"
               "   e.g. file_group_info_identify=G1, is_selfie=1, sweep_time=20.5, resolution_size=2720,1530)]...\n"
               "  [--lens-files (out <stem>_00_<n>.korv; the lens-1 half goes to <stem>_10_<n>.korv)]\n"
               "  [--gps LAT,LON,ALT] [--gps-bytes N (the trailer's gps record cut to N of 24 bytes; 0: none)]\n"
               "  [--exif-model TEXT (photos: Exif.Image.Model)] [--anchors S-E,... (videos: anchor marks in ms)]\n"
               "  [--stereo lr|tb (equirect videos: stereo 3-D side data)]\n"
               "  [--3a-samples N] [--3a-gain G (bits 19 and up of the word at byte 16 of each 3A sample)]\n"
               "  [--lens-10-frames N (frames of the _10_ file)]\n"
               "  [--dng-trailer (raw kinds: the camera's photo trailer behind each DNG)]\n"
               "  [--mjpeg (video kind: raw MJPEG media, as the Zippa's static time-lapse)]\n"
               "  [--backdrop scene|grey (grey 128 with the 15-degree grid only)]\n"
               "  [--travel VX,VY,VZ (video kinds: camera velocity, room units/s, world axes)]\n"
               "  [--room L (side of the cube room the scene lines, centred on the start; default 20)]\n"
               "  [--baseline B (video: the lenses' optical centres B room units apart, each ahead along its axis;\n"
               "   parallax where they overlap)]\n"
               "  [--lens-gain G (video: the second lens's picture scaled by G, an exposure difference)]\n"
               "  [--supersample N (video: N x N rays averaged over each lens pixel; default 1)]\n"
               "  [--object red|green|blue,LON,LAT,RADIUS,VLON,VLAT[,FIRST,LAST] (video and equirect kinds: a cap, degrees\n"
               "   and degrees per second, LON as a column counts, LAT up; shown in frames FIRST..LAST)]...\n"
               "%s"
               "camera models:",
               korv::RawUsage());
  for (const auto& m : korv::KnownCameraModels()) std::fprintf(stderr, " \"%s\"", m.display_name);
  std::fprintf(stderr, "\n");
}

// Accepts decimal text only when all of it is used and the value lies in lo..hi, both ends
// included: "12x" fails. The empty check is needed because strtoll stops at the terminator there
// and would pass as 0. *out is written only on success.
bool ToInt(const std::string& text, long long lo, long long hi, long long* out) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Works like ToInt without a range, but writes *out even when it returns false, so a caller must
// not use the value after a failure. Infinity, NaN and overflowing text such as 1e400 are refused.
bool ToDouble(const std::string& text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && std::isfinite(*out);
}

}  // namespace

// Turns the command line into GeneratorOptions, then makes a single call to Generate. The exit
// code is 0 on success or help, 2 for a bad command line and 1 when generation fails.
int main(int argc, char** argv) {
  korv::GeneratorOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Hands over the next argument and moves i past it, so the loop doesn't take it for an option.
    // A leading dash is not examined, which is what lets --gyro-type -1 work. It fails when the
    // option is the last argument.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    // Fresh for each argument. After a failed ToInt n is still 0 and many branches store it
    // anyway; the exit on !ok below keeps such options from reaching Generate.
    long long n = 0;
    bool ok = true;
    // The raw options get the first look at every argument. A true return means the argument was
    // theirs, with the outcome in ok, so the branch has nothing left to do; a name claimed there
    // never reaches the branches below.
    if (korv::ParseRawArgument(arg, value, &o.raw, &ok)) {
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (arg == "--out") {
      ok = value(&o.out);
    } else if (arg == "--kind") {
      ok = value(&v) && korv::ParseFileKind(v, &o.kind);
    } else if (arg == "--seed") {
      ok = value(&v) && ToInt(v, 0, INT64_MAX, &n);
      o.seed = static_cast<uint64_t>(n);
    } else if (arg == "--height") {
      ok = value(&v) && ToInt(v, 64, 4320, &n);
      o.height = static_cast<int>(n);
    } else if (arg == "--fps") {
      ok = value(&v);
      const size_t slash = v.find('/');
      long long num = 0, den = 1;
      // Without a slash, substr takes the whole text and the denominator stays 1, so "30" is 30/1
      // and "30000/1001" is split in two. "30/" fails on its empty denominator.
      ok = ok && ToInt(v.substr(0, slash), 1, 1000000, &num) &&
           (slash == std::string::npos || ToInt(v.substr(slash + 1), 1, 1000000, &den));
      o.fps_num = static_cast<int>(num);
      o.fps_den = static_cast<int>(den);
    } else if (arg == "--frames") {
      // The limit keeps every frame index, counted from 0, within the 16 bits that the frame code
      // can carry.
      ok = value(&v) && ToInt(v, 1, 65535, &n);
      o.frames = static_cast<int>(n);
    } else if (arg == "--model") {
      ok = value(&o.camera_model);
    } else if (arg == "--stereo") {
      ok = value(&v) && (v == "lr" || v == "tb");
      // Any text but "lr" lands on 2 here, which is harmless because ok has already limited the
      // text to the two names.
      o.stereo = v == "lr" ? 1 : 2;
    } else if (arg == "--lens-type") {
      ok = value(&v) && ToInt(v, 1, 42, &n);
      o.lens_type = static_cast<int>(n);
    } else if (arg == "--rotation") {
      ok = value(&v) && korv::ParseRotationKind(v, &o.rotation.kind);
    } else if (arg == "--rate") {
      ok = value(&v) && ToDouble(v, &o.rotation.rate_deg_per_s);
    } else if (arg == "--step") {
      ok = value(&v) && ToDouble(v, &o.rotation.step_deg);
    } else if (arg == "--axis") {
      // One finiteness test on the sum covers all three parts, since an infinity or NaN in any of
      // them carries through the addition. The axis need not have unit length, as it is normalised
      // on use.
      ok = value(&v) && std::sscanf(v.c_str(), "%lf,%lf,%lf", &o.rotation.axis[0], &o.rotation.axis[1],
                                    &o.rotation.axis[2]) == 3 &&
           std::isfinite(o.rotation.axis[0] + o.rotation.axis[1] + o.rotation.axis[2]);
    } else if (arg == "--shake-deg") {
      ok = value(&v) && ToDouble(v, &o.rotation.shake_deg);
    } else if (arg == "--shake-hz") {
      ok = value(&v) && ToDouble(v, &o.rotation.shake_hz);
    } else if (arg == "--gyro-rate") {
      ok = value(&v) && ToInt(v, 250, 1000, &n);
      o.gyro.rate_hz = static_cast<int>(n);
    } else if (arg == "--gyro-gap") {
      ok = value(&v);
      const size_t comma = v.find(',');
      // The comma must be confirmed before the text is split: npos + 1 wraps to 0, and the second
      // substr would then return the whole text. "2,0.5" leaves out the samples from 2 s up to 2.5
      // s.
      ok = ok && comma != std::string::npos && ToDouble(v.substr(0, comma), &o.gyro.gap_start_s) &&
           ToDouble(v.substr(comma + 1), &o.gyro.gap_length_s);
    } else if (arg == "--gyro-type") {
      // The default of -2, the lens's own type, lies below this range, so it can be had only by
      // leaving the option out.
      ok = value(&v) && ToInt(v, -1, 131, &n);
      o.gyro.gyro_type = static_cast<int>(n);
    } else if (arg == "--trailer") {
      ok = value(&v) && ToInt(v, 2, 3, &n);
      o.trailer_version = static_cast<int>(n);
    } else if (arg == "--variant") {
      ok = value(&v) && korv::ParseVariant(v, &o.variant);
    } else if (arg == "--damage") {
      ok = value(&v) && korv::ParseDamage(v, &o.damage);
    } else if (arg == "--mjpeg") {
      // Switches like this one take no value, so ok stays true and the next argument is read as an
      // option of its own.
      o.mjpeg = true;
    } else if (arg == "--no-thumbnail") {
      o.thumbnail = false;
    } else if (arg == "--3a") {
      o.three_a = true;
    } else if (arg == "--3a-samples") {
      ok = value(&v) && ToInt(v, 0, 100000, &n);
      // Giving a sample count or a gain switches the 3A record on, so --3a need not be given as
      // well.
      o.three_a = true;
      o.three_a_samples = static_cast<int>(n);
    } else if (arg == "--3a-gain") {
      // 8191 is the largest 13-bit number, which is what fits from bit 19 to the top of a 32-bit
      // word.
      ok = value(&v) && ToInt(v, 0, 8191, &n);
      o.three_a = true;
      o.three_a_gain = static_cast<int>(n);
    } else if (arg == "--no-audio") {
      o.audio = false;
    } else if (arg == "--tone-hz") {
      ok = value(&v) && std::sscanf(v.c_str(), "%lf,%lf", &o.left_tone_hz, &o.right_tone_hz) == 2 &&
           o.left_tone_hz > 0 && o.right_tone_hz > 0 && o.left_tone_hz < 24000 && o.right_tone_hz < 24000;
    } else if (arg == "--audio-marks") {
      ok = value(&v) && ToInt(v, 1, 100000, &n);
      o.audio_marks = static_cast<int>(n);
    } else if (arg == "--no-truth") {
      o.truth = false;
    } else if (arg == "--bitrate") {
      ok = value(&v) && ToInt(v, 100000, 400000000, &n);
      o.video_bitrate = static_cast<int>(n);
    } else if (arg == "--orientation") {
      ok = value(&v) && ToInt(v, 1, 8, &n);
      o.exif_orientation = static_cast<int>(n);
    } else if (arg == "--meta") {
      ok = value(&v);
      // The split is at the first '=', so a value may contain more of them; an empty key is
      // refused. When there is no '=', ok is false and the tests below stop before they use eq.
      const size_t eq = v.find('=');
      ok = ok && eq != std::string::npos && eq > 0;
      if (ok && korv::IsTypedMetaKey(v.substr(0, eq))) {
        o.meta_values[v.substr(0, eq)] = v.substr(eq + 1);  // checked by Generate
      } else {
        // Keys without a type of their own must be integers. The range spans both signed and
        // unsigned 32-bit values, so -1 and 4294967295 both pass.
        ok = ok && ToInt(v.substr(eq + 1), INT32_MIN, UINT32_MAX, &n);
        if (ok) o.meta[v.substr(0, eq)] = n;
      }
    } else if (arg == "--gps") {
      ok = value(&v) && std::sscanf(v.c_str(), "%lf,%lf,%lf", &o.gps[0], &o.gps[1], &o.gps[2]) == 3 &&
           std::isfinite(o.gps[0] + o.gps[1] + o.gps[2]);
    } else if (arg == "--gps-bytes") {
      ok = value(&v) && ToInt(v, 0, 24, &n);
      o.gps_bytes = static_cast<int>(n);
    } else if (arg == "--anchors") {
      // S-E,S-E,... in ms
      ok = value(&v);
      // Reads pairs until the text ends or one is bad. The start serves as the lower bound of the
      // end, so 500-500 is accepted and 500-400 is not. A negative start fails too, because its
      // sign is taken for the dash and leaves the start empty.
      std::stringstream pairs(v);
      for (std::string pair; ok && std::getline(pairs, pair, ',');) {
        const size_t dash = pair.find('-');
        long long start = 0, end = 0;
        ok = dash != std::string::npos && ToInt(pair.substr(0, dash), 0, INT64_MAX, &start) &&
             ToInt(pair.substr(dash + 1), start, INT64_MAX, &end);
        if (ok) o.anchors.emplace_back(start, end);
      }
      // An empty value runs the loop zero times without an error, so it has to be caught here.
      ok = ok && !o.anchors.empty();
    } else if (arg == "--exif-model") {
      ok = value(&o.exif_model);
    } else if (arg == "--lens-files") {
      o.lens_files = true;
    } else if (arg == "--dng-trailer") {
      o.dng_trailer = true;
    } else if (arg == "--lens-10-frames") {
      ok = value(&v) && ToInt(v, 1, 65535, &n);
      o.lens_10_frames = static_cast<int>(n);
    } else if (arg == "--backdrop") {
      ok = value(&v) && korv::ParseBackdrop(v, &o.backdrop);
    } else if (arg == "--object") {
      korv::SphereCap cap;
      ok = value(&v) && korv::ParseSphereCap(v, &cap);
      // Each --object adds one more cap, in command-line order, where most other options overwrite
      // their earlier value.
      if (ok) o.objects.push_back(cap);
    } else if (arg == "--travel") {
      ok = value(&v);
      std::stringstream parts(v);
      std::string part;
      for (int k = 0; k < 3 && ok; ++k) ok = std::getline(parts, part, ',') && ToDouble(part, &o.travel[k]);
      // A further part after the third is an error, so "1,2,3,4" is refused rather than cut short.
      // Fewer than three already failed in the loop.
      ok = ok && !std::getline(parts, part);
    } else if (arg == "--room") {
      ok = value(&v) && ToDouble(v, &o.room);
    } else if (arg == "--baseline") {
      ok = value(&v) && ToDouble(v, &o.baseline);
    } else if (arg == "--lens-gain") {
      ok = value(&v) && ToDouble(v, &o.lens_gain);
    } else if (arg == "--supersample") {
      // The work grows with the square of N: the upper limit of 8 means 64 rays for every lens
      // pixel.
      ok = value(&v) && ToInt(v, 1, 8, &n);
      o.supersample = static_cast<int>(n);
    } else if (arg == "--preset") {
      ok = value(&o.preset);
    } else {
      ok = false;
    }
    // Stops at the first bad argument. The message names the option rather than its value, because
    // arg was copied before value() moved i.
    if (!ok) {
      std::fprintf(stderr, "korv_generate: bad or incomplete argument: %s\n", arg.c_str());
      Usage();
      return 2;
    }
  }
  // This can be tested only after the loop, as options may come in any order.
  if (o.out.empty()) {
    Usage();
    return 2;
  }
  korv::GenerateResult result;
  if (!korv::Generate(o, &result)) {
    std::fprintf(stderr, "korv_generate: %s\n", result.error.c_str());
    return 1;
  }
  // The path is all that main itself prints to stdout; usage and errors go to stderr, so a script
  // can capture the path on its own.
  std::printf("%s\n", o.out.c_str());
  return 0;
}
