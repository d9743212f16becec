/*
 * Parses, checks, paints and records coloured circular caps that move over the sphere, and makes
 * the plain grey backdrop. A cap starts as text in ParseSphereCap and is checked against the clip
 * by CheckSphereCaps. PaintSphereCaps and SphereCapsTruth then both take its centre from
 * WorldDirection and turn it into the camera's frame with the transposed orientation, so painted
 * pixels and recorded positions follow the same geometry. LoadCapTruth reads part of that record
 * back. A change to the longitude or column convention must be made in PixelRay, WorldDirection
 * and SphereCapsTruth together.
 */
#include "generator/objects.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include <nlohmann/json.hpp>

#include "generator/scene.h"

namespace korv {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Accepts text only if strtod consumes it to the end and the value is finite, so "12x", "nan" and
// "1e999" fail. `out` is written even on failure, so callers should pass a scratch value.
bool Number(const std::string& text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && std::isfinite(*out);
}

// Takes 0 to 65535. Overlong numbers saturate in strtol and fail the range test, and "-1" is
// refused, so an open-ended last frame cannot be typed.
bool Integer(const std::string& text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 65535) return false;
  *out = static_cast<int>(v);
  return true;
}

// The camera-frame ray of pixel (x, y) of an equirectangular frame, as the
// generator renders them: column x at azimuth 2 pi - 2 pi x / W, row y at
// pi y / H from +Z.
cv::Vec3d PixelRay(double x, double y, int width, int height) {
  // In a 1920 x 960 frame, pixel (480, 480) has theta = pi / 2 and phi = 3 pi / 2, which gives the
  // ray (0, -1, 0). Coordinates are used as they are, without a half-pixel shift.
  const double theta = y * kPi / height, phi = 2 * kPi - x * 2 * kPi / width;
  return cv::Vec3d(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
}

}  // namespace

// Leaves `out` untouched when the text is unknown.
bool ParseBackdrop(const std::string& text, Backdrop* out) {
  if (text == "scene") *out = Backdrop::kScene;
  else if (text == "grey") *out = Backdrop::kGrey;
  else return false;
  return true;
}

const char* BackdropName(Backdrop backdrop) { return backdrop == Backdrop::kGrey ? "grey" : "scene"; }

cv::Mat MakeGreyBackdrop(int width, int height) {
  cv::Mat backdrop(height, width, CV_8UC3, cv::Scalar::all(128));
  DrawSceneGrid(&backdrop);
  return backdrop;
}

// Returns a unit vector for time t in seconds. A cap at longitude 80 moving 10 degrees per second
// is at 90 when t = 1, so at latitude 0 it points to (0, -1, 0), the ray of column W / 4 for an
// unrotated camera.
cv::Vec3d SphereCap::WorldDirection(double t) const {
  const double lon = (lon_deg + vlon_deg_per_s * t) * kDeg, lat = (lat_deg + vlat_deg_per_s * t) * kDeg;
  // Column W lon / 360 is azimuth -lon.
  return cv::Vec3d(std::cos(lon) * std::cos(lat), -std::sin(lon) * std::cos(lat), std::sin(lat));
}

cv::Scalar SphereCap::Bgr() const {
  switch (colour) {
    case CapColour::kRed: return cv::Scalar(0, 0, 255);
    case CapColour::kGreen: return cv::Scalar(0, 255, 0);
    case CapColour::kBlue: return cv::Scalar(255, 0, 0);
  }
  return cv::Scalar();
}

const char* SphereCap::ColourName() const {
  switch (colour) {
    case CapColour::kRed: return "red";
    case CapColour::kGreen: return "green";
    case CapColour::kBlue: return "blue";
  }
  return "";
}

// The text is colour, longitude, latitude, radius and the two speeds, optionally followed by first
// and last frame; giving just one of these two is refused. Parsing fills a local cap, so `out`
// changes only on success. Ranges are left to CheckSphereCaps.
bool ParseSphereCap(const std::string& text, SphereCap* out) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  if (parts.size() != 6 && parts.size() != 8) return false;
  SphereCap cap;
  if (parts[0] == "red") cap.colour = CapColour::kRed;
  else if (parts[0] == "green") cap.colour = CapColour::kGreen;
  else if (parts[0] == "blue") cap.colour = CapColour::kBlue;
  else return false;
  // The order of these pointers is the order of the fields in the text.
  double* values[5] = {&cap.lon_deg, &cap.lat_deg, &cap.radius_deg, &cap.vlon_deg_per_s, &cap.vlat_deg_per_s};
  for (int i = 0; i < 5; ++i) {
    if (!Number(parts[1 + i], values[i])) return false;
  }
  if (parts.size() == 8 && !(Integer(parts[6], &cap.first_frame) && Integer(parts[7], &cap.last_frame))) return false;
  *out = cap;
  return true;
}

// Returns the first problem found, with objects counted from 1, or an empty string when all caps
// fit the clip.
std::string CheckSphereCaps(const std::vector<SphereCap>& caps, int frames, double fps) {
  for (size_t i = 0; i < caps.size(); ++i) {
    const SphereCap& c = caps[i];
    const std::string which = "object " + std::to_string(i + 1) + ": ";
    // Written as a negated range so that a NaN radius is refused too.
    if (!(c.radius_deg > 0 && c.radius_deg <= 90)) return which + "radius must be in (0, 90] degrees";
    if (c.first_frame < 0 || (c.last_frame >= 0 && c.last_frame < c.first_frame)) return which + "bad frame range";
    if (c.first_frame >= frames) return which + "first frame past the clip";
    // The latitude moves linearly: its ends over the frames shown bound it.
    const int last = c.last_frame < 0 ? frames - 1 : std::min(c.last_frame, frames - 1);
    for (int f : {c.first_frame, last}) {
      // With 90 frames at 30 fps and a start latitude of 60, a speed of 10 ends at 60 + 10 * 89 /
      // 30 = 89.7 and passes, while 20 ends at 119.3 and is refused. Longitude needs no such test
      // because it wraps.
      const double lat = c.lat_deg + c.vlat_deg_per_s * f / fps;
      if (lat < -90 || lat > 90) return which + "the path goes past a pole";
    }
  }
  return "";
}

// Expects an equirectangular frame of 8-bit BGR pixels. Caps are painted in list order, so a later
// one covers an earlier one where they overlap.
void PaintSphereCaps(const std::vector<SphereCap>& caps, int index, double t, const cv::Matx33d& orientation,
                     cv::Mat* frame) {
  const int width = frame->cols, height = frame->rows;
  for (const SphereCap& cap : caps) {
    if (!cap.VisibleIn(index)) continue;
    // In the camera's frame the test is one dot product a pixel.
    const cv::Vec3d centre = orientation.t() * cap.WorldDirection(t);
    // Both vectors have unit length and the cosine falls from 0 to 180 degrees, so a dot product
    // at or above this limit means an angle within the radius. For a radius of 60 degrees the
    // limit is 0.5.
    const double limit = std::cos(cap.radius_deg * kDeg);
    const cv::Vec3b colour(static_cast<uint8_t>(cap.Bgr()[0]), static_cast<uint8_t>(cap.Bgr()[1]),
                           static_cast<uint8_t>(cap.Bgr()[2]));
    // Each worker writes only its own rows and the captured values are just read, so no locking is
    // needed.
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
      for (int y = rows.start; y < rows.end; ++y) {
        auto* row = frame->ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x) {
          if (PixelRay(x, y, width, height).dot(centre) >= limit) row[x] = colour;
        }
      }
    });
  }
}

// `orientations` and `times` run in parallel by frame index, so there must be an orientation for
// each time. Frames in which the cap is hidden get an entry as well, which keeps the list index
// equal to the frame index.
nlohmann::json SphereCapsTruth(const std::vector<SphereCap>& caps, const std::vector<cv::Matx33d>& orientations,
                               const std::vector<double>& times, int width, int height) {
  nlohmann::json all = nlohmann::json::array();
  for (const SphereCap& cap : caps) {
    nlohmann::json frames = nlohmann::json::array();
    for (size_t i = 0; i < times.size(); ++i) {
      const cv::Vec3d world = cap.WorldDirection(times[i]);
      const cv::Vec3d d = orientations[i].t() * world;
      // Inverts PixelRay for the cap's centre. At width 1920 the direction (0, -1, 0) gives column
      // 480; (0, 1, 0) gives -480, which the next step wraps to 1440.
      double column = std::fmod(-std::atan2(d[1], d[0]) / (2 * kPi) * width, static_cast<double>(width));
      if (column < 0) column += width;
      // Rounding can push d[2] slightly past 1, where acos would return NaN, hence the clamp.
      const double row = std::acos(std::max(-1.0, std::min(1.0, d[2]))) / kPi * height;
      frames.push_back({{"visible", cap.VisibleIn(static_cast<int>(i))},
                        {"column", column},
                        {"row", row},
                        {"world", {world[0], world[1], world[2]}}});
    }
    all.push_back({{"colour", cap.ColourName()},
                   {"radius_deg", cap.radius_deg},
                   {"lon_deg", cap.lon_deg},
                   {"lat_deg", cap.lat_deg},
                   {"vlon_deg_per_s", cap.vlon_deg_per_s},
                   {"vlat_deg_per_s", cap.vlat_deg_per_s},
                   {"first_frame", cap.first_frame},
                   {"last_frame", cap.last_frame},
                   {"frames", frames}});
  }
  return all;
}

// Collects the caps in a local list and assigns `out` at the end, so a failure leaves it
// unchanged. A missing key, a wrong type or malformed JSON throws, and the catch turns that into
// `error`.
bool LoadCapTruth(const std::string& truth_path, std::vector<CapTruth>* out, std::string* error) {
  std::ifstream in(truth_path);
  if (!in) {
    *error = "cannot open " + truth_path;
    return false;
  }
  try {
    const nlohmann::json j = nlohmann::json::parse(in);
    std::vector<CapTruth> caps;
    for (const auto& o : j.at("objects")) {
      CapTruth cap;
      cap.colour = o.at("colour").get<std::string>();
      cap.radius_deg = o.at("radius_deg").get<double>();
      for (const auto& f : o.at("frames")) {
        CapFrameTruth t;
        t.visible = f.at("visible").get<bool>();
        t.column = f.at("column").get<double>();
        t.row = f.at("row").get<double>();
        for (int k = 0; k < 3; ++k) t.world[k] = f.at("world").at(k).get<double>();
        cap.frames.push_back(t);
      }
      caps.push_back(cap);
    }
    *out = caps;
    return true;
  } catch (const std::exception& e) {
    *error = "bad object truth in " + truth_path + ": " + e.what();
    return false;
  }
}

}  // namespace korv
