/*
 * Simulates one camera exposure of a synthetic HDR scene and keeps the ground truth beside the
 * samples. MakeRawShot drives the work: MakeRawRadiance renders linear light, ToStored and the
 * margins put it in the sensor's view, one loop over the pixels turns it into stored codes, and
 * ToReader turns the results into the view a reader has. The mosaic, the camera picture and the
 * developed picture come from the same radiance and exposure factor, so they can be compared pixel
 * by pixel. Noise enters the samples only, drawn from a seed in the options.
 */
#include "generator/raw_shot.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "generator/camera_rig.h"
#include "generator/random.h"
#include "generator/scene.h"

namespace korv {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct PatternName {
  RawPattern pattern;
  const char* name;
  uint8_t colours[4];
};
// The rows stand in the order of the enum's values, because RawPatternName and RawPatternColours
// use the value as the index; ParseRawPattern and RawPatternAt search instead.
const PatternName kPatterns[] = {{RawPattern::kGRBG, "grbg", {1, 0, 2, 1}},
                                 {RawPattern::kRGGB, "rggb", {0, 1, 1, 2}},
                                 {RawPattern::kBGGR, "bggr", {2, 1, 1, 0}},
                                 {RawPattern::kGBRG, "gbrg", {1, 2, 0, 1}}};

double SrgbDecode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double SrgbEncode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

// Multiplies the linear equirectangular scene by the HDR gain: the sky
// (latitude over 50 degrees) 5 stops, a sun disc 6 stops, the shadow band
// (latitude -45 to -70 degrees) 6 stops under.
void ApplyHdrGain(cv::Mat* scene) {
  const int w = scene->cols, h = scene->rows;
  const double sun_lat = 68 * kPi / 180, sun_lon = 40 * kPi / 180, sun_radius = 7 * kPi / 180;
  const cv::Vec3d sun(std::cos(sun_lat) * std::cos(sun_lon), std::cos(sun_lat) * std::sin(sun_lon), std::sin(sun_lat));
  for (int y = 0; y < h; ++y) {
    // Latitude and longitude are taken at pixel centres: row 0 lies just under +90 degrees and the
    // last row just over -90.
    const double lat = kPi / 2 - kPi * (y + 0.5) / h;
    auto* row = scene->ptr<cv::Vec3f>(y);
    for (int x = 0; x < w; ++x) {
      const double lon = 2 * kPi * (x + 0.5) / w;
      float gain = 1;
      if (lat > 50 * kPi / 180) gain = 32;
      if (lat < -45 * kPi / 180 && lat > -70 * kPi / 180) gain = 1.0f / 64;
      const cv::Vec3d d(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
      // Rounding can lift the dot product just over 1, where acos gives NaN and the comparison
      // fails; without the min, pixels at the middle of the disc could lose the sun.
      if (std::acos(std::min(1.0, d.dot(sun))) < sun_radius) {
        // The sun replaces the scene instead of scaling it, so the disc is a flat 64 in each
        // channel. It spans latitudes 61 to 75 degrees, within the sky, and must therefore win
        // over the sky gain.
        row[x] = cv::Vec3f(1, 1, 1) * 64.0f;
        continue;
      }
      row[x] *= gain;
    }
  }
}

// The 8-bit scene is decoded through a 256-entry table to 0..1 before the gain, so the brightest
// possible value is the sun's 64. The channel order of the scene is kept.
cv::Mat LinearScene(int width, int height, uint64_t seed) {
  const cv::Mat scene8 = MakeScene(width, height, seed);
  float table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<float>(SrgbDecode(i / 255.0));
  cv::Mat linear(scene8.size(), CV_32FC3);
  for (int y = 0; y < scene8.rows; ++y) {
    const auto* in = scene8.ptr<cv::Vec3b>(y);
    auto* out = linear.ptr<cv::Vec3f>(y);
    for (int x = 0; x < scene8.cols; ++x) out[x] = cv::Vec3f(table[in[x][0]], table[in[x][1]], table[in[x][2]]);
  }
  ApplyHdrGain(&linear);
  return linear;
}

// Rounds to a step of 1 / scale: Round(0.41238, 10000) gives 0.4124.
double Round(double v, double scale) { return std::round(v * scale) / scale; }

// Gaussian samples from the seeded generator (Box-Muller).
class Gaussian {
 public:
  // Multiplying by an odd constant modulo 2^64 maps different seeds to different states, so
  // neighbouring noise seeds still start the generator far apart.
  explicit Gaussian(uint64_t seed) : random_(seed * 0x9e3779b97f4a7c15ULL + 7) {}
  // Each pair of uniform draws yields two samples; the second is kept for the next call, so the
  // sequence depends on the order of the calls.
  double Next() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    // The floor keeps a draw of exactly 0 from reaching the logarithm, which would make the radius
    // infinite.
    const double u = std::max(1e-300, random_.Uniform(0, 1)), v = random_.Uniform(0, 1);
    const double r = std::sqrt(-2 * std::log(u));
    spare_ = r * std::sin(2 * kPi * v);
    has_spare_ = true;
    return r * std::cos(2 * kPi * v);
  }

 private:
  SplitMix64 random_;
  bool has_spare_ = false;
  double spare_ = 0;
};

int StoredDepth(const RawShotOptions& o) {
  if (o.bits == 8) return CV_8U;
  if (o.bits == 32) return CV_32S;
  return o.signed_samples ? CV_16S : CV_16U;
}

// Turns an upright picture into the sensor's view for a TIFF orientation,
// and back.
cv::Mat ToStored(const cv::Mat& upright, int orientation) {
  // Orientation 6 asks a reader to turn the picture 90 degrees clockwise, so the sensor's view is
  // the upright one turned counterclockwise, with width and height swapped.
  cv::Mat out;
  if (orientation == 3) cv::rotate(upright, out, cv::ROTATE_180);
  else if (orientation == 6) cv::rotate(upright, out, cv::ROTATE_90_COUNTERCLOCKWISE);
  else out = upright.clone();
  return out;
}

// Undoes orientation 3 only; a picture stored with orientation 6 stays on its side, as the
// geometry of the mosaic requires.
cv::Mat ToReader(const cv::Mat& stored, int orientation) {
  cv::Mat out;
  if (orientation == 3) cv::rotate(stored, out, cv::ROTATE_180);
  else out = stored.clone();
  return out;
}

}  // namespace

// The match is exact and in lower case; *out is left alone when it fails.
bool ParseRawPattern(const std::string& text, RawPattern* out) {
  for (const auto& p : kPatterns) {
    if (text == p.name) {
      *out = p.pattern;
      return true;
    }
  }
  return false;
}

const char* RawPatternName(RawPattern pattern) { return kPatterns[static_cast<int>(pattern)].name; }

void RawPatternColours(RawPattern pattern, uint8_t out[4]) {
  std::copy(kPatterns[static_cast<int>(pattern)].colours, kPatterns[static_cast<int>(pattern)].colours + 4, out);
}

RawPattern RawPatternAt(RawPattern pattern, int row, int col) {
  uint8_t c[4];
  RawPatternColours(pattern, c);
  // The lowest bit gives the parity for negative offsets too (-1 & 1 is 1), which the margin
  // offsets in MakeRawShot rely on. RGGB at (0, 1) gives the colours 1, 0, 2, 1, which is GRBG.
  const int r = row & 1, k = col & 1;
  const uint8_t moved[4] = {c[r * 2 + k], c[r * 2 + (k ^ 1)], c[(r ^ 1) * 2 + k], c[(r ^ 1) * 2 + (k ^ 1)]};
  for (const auto& p : kPatterns) {
    if (std::equal(moved, moved + 4, p.colours)) return p.pattern;
  }
  return pattern;
}

cv::Matx33d SrgbToXyz() {
  return cv::Matx33d(0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522, 0.0721750, 0.0193339, 0.1191920,
                     0.9503041);
}

const RawCamera& DefaultRawCamera() {
  static const RawCamera camera = [] {
    // The sensor's response to linear sRGB; its rows sum to the camera's
    // white (0.55, 1, 0.72).
    const cv::Matx33d response(0.42, 0.10, 0.03, 0.18, 0.70, 0.12, 0.04, 0.16, 0.52);
    cv::Matx33d m = response * SrgbToXyz().inv();
    // Rounding comes before the neutral is computed, so the neutral belongs to the matrix as
    // stored and not to the exact one.
    for (int i = 0; i < 9; ++i) m.val[i] = Round(m.val[i], 10000);
    RawCamera c;
    c.color_matrix1 = m;
    const cv::Vec3d white = m * (SrgbToXyz() * cv::Vec3d(1, 1, 1));
    for (int i = 0; i < 3; ++i) c.neutral[i] = Round(white[i] / white[1], 1000000);
    return c;
  }();
  return camera;
}

cv::Mat MakeRawRadiance(const RawShotOptions& o) {
  if (!o.rig) return LinearScene(2 * o.height, o.height, o.seed);
  // The scene has twice as many columns as the two lenses have together, up to 4096: height 256
  // renders from 1024 x 512, and heights over 1024 share the largest scene.
  const int scene_width = std::min(4 * o.height, 4096);
  const cv::Mat scene = LinearScene(scene_width, scene_width / 2, o.seed);
  const CameraModelInfo* model = FindCameraModelInfo(o.camera_model);
  // An unknown camera name falls back to the first known model instead of failing.
  if (!model) model = &KnownCameraModels().front();
  const int lens_type = o.lens_type > 0 ? o.lens_type : model->lens_type;
  if (o.camera_model == "Korvani KestraV" && IsFlatLensType(lens_type)) {
    return FisheyeRenderer(MakeFlatRig(o.height, lens_type, model->version, o.seed)).Render(scene, cv::Matx33d::eye());
  }
  const LensRig rig = MakeRig(o.height, lens_type, model->version, o.seed);
  const cv::Mat frame = FisheyeRenderer(rig).Render(scene, cv::Matx33d::eye());
  cv::Mat photo;
  // The renderer puts the two lenses side by side; the photo has lens 0 above lens 1.
  cv::vconcat(frame(cv::Rect(0, 0, o.height, o.height)), frame(cv::Rect(o.height, 0, o.height, o.height)), photo);
  return photo;
}

RawShot MakeRawShot(const RawShotOptions& options) {
  RawShot shot;
  shot.options = options;
  const RawShotOptions& o = options;
  const RawCamera& camera = DefaultRawCamera();
  shot.camera_model_matrix = camera;

  switch (o.bits) {
    case 8: shot.black = 16, shot.white = 255; break;
    case 14: shot.black = 1024, shot.white = 16383; break;
    case 16: shot.black = 4096, shot.white = 65535; break;
    case 32: shot.black = 65536, shot.white = 16777215; break;
    default: shot.black = 256, shot.white = 4095; break;
  }
  const double range = shot.white - shot.black;
  // Brings the range under 65535 for the 16-bit camera picture: 32-bit samples have a range of
  // 16711679, about 255.004 times 65535, hence 256. The smaller depths get 1.
  shot.camera_scale = std::max(1.0, std::ceil(range / 65535));
  // At EV 0 the base white sits at a quarter of the range. At EV -3, k is 0.03125 and a white sky
  // of 32 just reaches 1, while the sun still clips.
  shot.k = 0.25 * std::pow(2.0, o.ev);
  shot.iso = 100;
  const double t = std::pow(2.0, o.ev) / 100.0;
  // The time is written as whole hundredths, else as 1 over a whole number, else in millionths: EV
  // 3 gives 8/100, EV -3 gives 1/800 and EV 0.5 gives 14142/1000000.
  if (t >= 0.01 && std::abs(std::round(t * 100) - t * 100) < 1e-9) {
    shot.exposure_num = static_cast<uint32_t>(std::round(t * 100));
    shot.exposure_den = 100;
  } else if (t < 0.01 && std::abs(std::round(1 / t) - 1 / t) < 1e-6) {
    shot.exposure_num = 1;
    shot.exposure_den = static_cast<uint32_t>(std::round(1 / t));
  } else {
    shot.exposure_num = static_cast<uint32_t>(std::round(t * 1000000));
    shot.exposure_den = 1000000;
  }

  // The upright picture of the active area.
  cv::Mat radiance = MakeRawRadiance(o);
  if (o.shift_x != 0 || o.shift_y != 0) {
    const cv::Matx23d move(1, 0, o.shift_x, 0, 1, o.shift_y);
    cv::warpAffine(radiance, radiance, move, radiance.size(), cv::INTER_CUBIC, cv::BORDER_REFLECT);
    // Cubic interpolation can undershoot beside strong edges, and radiance must not be negative.
    cv::max(radiance, 0, radiance);
  }
  // Drawn after the shift, so the square keeps its exact column, and before the turn, so the
  // column counts in the upright picture. The part beyond the edge is cut off.
  if (o.object_x >= 0) {
    const int side = std::max(4, radiance.rows / 16);
    const cv::Rect square(o.object_x, radiance.rows / 2 - side / 2, side, side);
    radiance(square & cv::Rect(0, 0, radiance.cols, radiance.rows)).setTo(cv::Scalar(0.3, 0.9, 1.2));
  }

  // The sensor's view with the margins around the active area.
  const cv::Mat active = ToStored(radiance, o.orientation);
  cv::Mat stored_radiance;
  cv::copyMakeBorder(active, stored_radiance, o.active_top, o.active_top, o.active_left, o.active_left,
                     cv::BORDER_CONSTANT, cv::Scalar::all(0));
  const cv::Rect area(o.active_left, o.active_top, active.cols, active.rows);
  shot.active_top = area.y;
  shot.active_left = area.x;
  shot.active_bottom = area.y + area.height;
  shot.active_right = area.x + area.width;
  shot.cfa_tag = o.pattern;
  // The tag counts from the active area's origin, but the loop below counts from the stored
  // corner, so the layout is moved back by the margins. With a left margin of 1, an RGGB tag means
  // GRBG at the corner.
  const RawPattern stored_type = RawPatternAt(o.pattern, -o.active_top, -o.active_left);
  uint8_t colours[4];
  RawPatternColours(stored_type, colours);

  // Linearization: the file stores s with table[s] = the linear sample.
  const int max_code = static_cast<int>(shot.white);
  std::vector<int> inverse;
  // A table for 32-bit samples would need values beyond its 16-bit entries, so that depth ignores
  // the option.
  if (o.linearization && o.bits != 32) {
    shot.linearization_table.resize(max_code + 1);
    inverse.assign(max_code + 1, 0);
    for (int s = 0; s <= max_code; ++s) {
      shot.linearization_table[s] = static_cast<uint16_t>(std::lround(max_code * std::pow(double(s) / max_code, 2)));
    }
    for (int v = 0; v <= max_code; ++v) {
      // The square root undoes the table's square to the nearest code. For 12 bits, black 256 goes
      // to code 1024 and back to 256, but 4094 comes back as 4093, so truth must be taken after
      // the round trip.
      inverse[v] = static_cast<int>(std::lround(max_code * std::sqrt(double(v) / max_code)));
    }
  }
  // Takes whole numbers from 0 to max_code only, since the value is used as an index.
  auto linearized = [&](double v) {
    if (inverse.empty()) return v;
    return static_cast<double>(shot.linearization_table[inverse[static_cast<int>(v)]]);
  };

  const cv::Matx33d response = camera.color_matrix1 * SrgbToXyz();
  const int channels = o.linear_raw ? 3 : 1;
  const int depth = StoredDepth(o);
  shot.stored.create(stored_radiance.size(), CV_MAKETYPE(depth, channels));
  cv::Mat stored_linear(stored_radiance.size(), CV_MAKETYPE(CV_64F, channels));  // samples a reader sees
  cv::Mat stored_camera(stored_radiance.size(), CV_16UC3, cv::Scalar::all(0));
  Gaussian noise(o.noise_seed);
  long long low = 0, high = 0, counted = 0;
  for (int y = 0; y < stored_radiance.rows; ++y) {
    const auto* in = stored_radiance.ptr<cv::Vec3f>(y);
    auto* cam = stored_camera.ptr<cv::Vec3w>(y);
    double* lin = stored_linear.ptr<double>(y);
    for (int x = 0; x < stored_radiance.cols; ++x) {
      const bool inside = area.contains(cv::Point(x, y));
      const cv::Vec3d l(in[x][2], in[x][1], in[x][0]);  // R, G, B
      const cv::Vec3d c = response * l;
      double clean[3];
      for (int ch = 0; ch < 3; ++ch) {
        const double v = shot.black + range * std::min(1.0, std::max(0.0, shot.k * c[ch]));
        // The clean value passes through the same rounding and table as the samples, so the truth
        // carries their quantization but no noise.
        clean[ch] = linearized(std::round(v));
        // Dividing by the neutral makes white equal in the three channels. For 12 bits, EV 0 and L
        // = 1, red is 784 and green 1216; less black that is 528 / 0.55 = 960 and 960 / 1 = 960.
        const double balanced = (clean[ch] - shot.black) / camera.neutral[ch] / shot.camera_scale;
        cam[x][2 - ch] = static_cast<uint16_t>(std::min(range / shot.camera_scale, std::max(0.0, std::round(balanced))));
      }
      for (int s = 0; s < channels; ++s) {
        const int ch = o.linear_raw ? s : colours[(y & 1) * 2 + (x & 1)];
        double v = shot.black + range * std::min(1.0, std::max(0.0, shot.k * c[ch]));
        if (o.noise_sigma > 0) v += o.noise_sigma * noise.Next();
        // The lower limit is 0 and not black, so noise may fall below black as on a sensor. The
        // clamp must precede the table lookup, which it keeps in range.
        v = std::min(shot.white, std::max(0.0, std::round(v)));
        // What the file stores and what a reader hands out after the table.
        const double code = inverse.empty() ? v : inverse[static_cast<int>(v)];
        const double seen = inverse.empty() ? v : shot.linearization_table[static_cast<int>(code)];
        lin[x * channels + s] = seen;
        if (depth == CV_8U) shot.stored.ptr<uint8_t>(y)[x * channels + s] = static_cast<uint8_t>(code);
        else if (depth == CV_16U) shot.stored.ptr<uint16_t>(y)[x * channels + s] = static_cast<uint16_t>(code);
        else if (depth == CV_16S) shot.stored.ptr<int16_t>(y)[x * channels + s] = static_cast<int16_t>(code);
        else shot.stored.ptr<int32_t>(y)[x * channels + s] = static_cast<int32_t>(code);
        if (inside) {
          ++counted;
          // Counted on linearized samples, as a reader compares them with the levels; values that
          // noise pushes under black count as well. Linear raw counts three samples per pixel.
          if (seen <= shot.black) ++low;
          if (seen >= shot.white) ++high;
        }
      }
    }
  }
  shot.low_clip = counted ? static_cast<double>(low) / counted : 0;
  shot.high_clip = counted ? static_cast<double>(high) / counted : 0;

  // The reader's view: turned upright for orientation 3; a table's samples
  // are handed out linearized (16 bits wide).
  const cv::Mat reader_samples = ToReader(stored_linear, o.orientation);
  int reader_depth = depth;
  // The linearized samples are handed out 16 bits wide even when the stored codes are 8-bit.
  if (!inverse.empty() && depth == CV_8U) reader_depth = CV_16U;
  reader_samples.convertTo(shot.mosaic, CV_MAKETYPE(reader_depth, channels));
  // A half turn with even sides brings the stored site (rows - 1, cols - 1), odd in both
  // directions, to the origin, so RGGB reads as BGGR.
  shot.raw_type = o.linear_raw ? -1
                  : o.orientation == 3 && shot.stored.rows % 2 == 0 && shot.stored.cols % 2 == 0
                      ? static_cast<int>(RawPatternAt(stored_type, 1, 1))
                      : static_cast<int>(stored_type);
  shot.camera = ToReader(stored_camera, o.orientation);

  cv::Mat upright_radiance;
  // This is still the sensor's view with its margins; ToReader then turns it, so the radiance
  // lines up with the mosaic and the camera picture.
  cv::copyMakeBorder(ToStored(radiance, o.orientation), upright_radiance, o.active_top, o.active_top, o.active_left,
                     o.active_left, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  shot.radiance = ToReader(upright_radiance, o.orientation);
  shot.developed.create(shot.radiance.size(), CV_8UC3);
  for (int y = 0; y < shot.radiance.rows; ++y) {
    const auto* in = shot.radiance.ptr<cv::Vec3f>(y);
    auto* out = shot.developed.ptr<cv::Vec3b>(y);
    for (int x = 0; x < shot.radiance.cols; ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        // Developed straight from the radiance, without camera response, noise or table: L = 1 at
        // k = 0.25 encodes to 0.537 and is written as 137.
        const double v = std::min(1.0, std::max(0.0, shot.k * in[x][ch]));
        out[x][ch] = static_cast<uint8_t>(std::lround(255 * SrgbEncode(v)));
      }
    }
  }
  return shot;
}

}  // namespace korv
