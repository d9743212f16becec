/*
 * Maps directions on a sphere to positions in a fisheye lens image, either to sample pixels or to
 * record the positions. Each window pixel becomes a polar angle and an azimuth, then a direction,
 * which the optional rotation carries into the lens frame; its angle off the z axis gives the
 * distance from the circle's centre. Rendering takes that distance from a caller's table and
 * splits the rows among threads, while the map builders evaluate the lens polynomial. Offset,
 * ranges and rotation are kept in the renderer, so they must be set before a render or an
 * equirectangular map. The seam band function sets up a fresh renderer on each call.
 */
#include "ZidaDuzuvuvaViv/Stitcher/SeamBand.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "llog/llog.h"

namespace kor {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Takes the angle in degrees and needs at least five coefficients, the constant term first.
float polynomial(const std::vector<double>& c, float x) {
  const float x2 = x * x;
  return static_cast<float>(c[0]) + static_cast<float>(c[1]) * x + static_cast<float>(c[2]) * x2 +
         static_cast<float>(c[3]) * x2 * x + static_cast<float>(c[4]) * x2 * x2;
}

// C must equal the channel count of src, because it sets the pixel stride. Clamping the position
// and the second neighbour keeps all four reads inside the image. The blend is truncated, not
// rounded: at X = 2.25 on a whole row, neighbours 100 and 200 give 0.75 * 100 + 0.25 * 200 = 125.
template <int C>
void sampleBilinear(const cv::Mat& src, float X, float Y, uint8_t* out) {
  X = std::min(std::max(X, 0.0f), static_cast<float>(src.cols - 1));
  Y = std::min(std::max(Y, 0.0f), static_cast<float>(src.rows - 1));
  const int x0 = static_cast<int>(X), y0 = static_cast<int>(Y);
  const int x1 = std::min(x0 + 1, src.cols - 1), y1 = std::min(y0 + 1, src.rows - 1);
  const float fx = X - x0, fy = Y - y0;
  const uint8_t* p00 = src.ptr<uint8_t>(y0) + C * x0;
  const uint8_t* p01 = src.ptr<uint8_t>(y0) + C * x1;
  const uint8_t* p10 = src.ptr<uint8_t>(y1) + C * x0;
  const uint8_t* p11 = src.ptr<uint8_t>(y1) + C * x1;
  for (int k = 0; k < C; ++k) {
    out[k] = static_cast<uint8_t>((1 - fx) * (1 - fy) * p00[k] + fx * (1 - fy) * p01[k] + (1 - fx) * fy * p10[k] +
                                  fx * fy * p11[k]);
  }
}

}  // namespace

void SphereWindowRenderer::setOffsetParams(const OffsetParams& offset) {
  offset_ = offset;
  offset_.toString(text_);
}

void SphereWindowRenderer::setOffsetString(const std::string& text) {
  text_ = text;
  offset_.setOffset(text);
}

void SphereWindowRenderer::setLatitudeRange(float a, float b) {
  polarMin_ = std::min(a, b);
  polarMax_ = std::max(a, b);
}

void SphereWindowRenderer::setLongitudeRange(float a, float b) {
  azimuthMin_ = std::min(a, b);
  azimuthMax_ = std::max(a, b);
}

bool SphereWindowRenderer::render(const cv::Mat& source, cv::Mat& window, int lens, const std::vector<float>& table,
                                  float tableStep) {
  if (source.depth() != CV_8U || (source.channels() != 1 && source.channels() != 3) || source.empty()) return false;
  float cx = 0, cy = 0, radius = 0;
  offset_.getLensCircle(cx, cy, radius, lens);
  int width = 0, height = 0, type = 0, version = 0;
  offset_.getImageSize(width, height, lens);
  offset_.getLensType(type, lens);
  offset_.getVersion(version);
  if (azimuthMax_ == 0.0f) azimuthMax_ = 360.0f;
  // W and H are the size of the full sphere at the window's resolution: 300 columns over 90
  // degrees give W = 1200 and H = 600.
  const int W = static_cast<int>(window.cols / ((azimuthMax_ - azimuthMin_) / 360.0f));
  const int H = W / 2;
  window.setTo(cv::Scalar::all(0));
  if (W <= 0 || H <= 1 || width <= 0 || height <= 0 || table.empty()) return true;
  std::vector<double> c;
  ZidaDuzuvuvaViv::GetLensPolynomialCoefficients(c, type);
  const float halfFov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(type) * 0.5);
  // Scales polynomial values to pixels so that half the field of view lands exactly on the
  // circle's radius. The table is multiplied by the same factor, so it must hold unscaled
  // polynomial values.
  const float k = radius / polynomial(c, halfFov);
  const int colOffset = static_cast<int>(W * azimuthMin_ / 360.0f);
  const int rowOffset = static_cast<int>(H * polarMin_ / 180.0f);
  const bool mirror = mirrorVersion5_ && version == 5 && lens == 0;
  float M[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const bool rotate = !rotation_.empty();
  if (rotate) {
    cv::Mat r;
    rotation_.convertTo(r, CV_32F);
    for (int i = 0; i < 9; ++i) M[i] = r.at<float>(i / 3, i % 3);
  }
  const int channels = source.channels();
  auto rows = [&](int begin, int end) {
    for (int r = begin; r < end; ++r) {
      uint8_t* out = window.ptr<uint8_t>(r);
      // Rows divide by H - 1 so that the last row of the sphere falls on the pole at 180 degrees.
      // Columns divide by W because they wrap: column W would repeat column 0.
      const double theta = (rowOffset + r) * kPi / (H - 1);
      for (int col = 0; col < window.cols; ++col) {
        const double phi = 2 * kPi - (colOffset + col) * 2 * kPi / W;
        float d[3] = {static_cast<float>(std::sin(theta) * std::cos(phi)),
                      static_cast<float>(std::sin(theta) * std::sin(phi)), static_cast<float>(std::cos(theta))};
        if (rotate) {
          const float e[3] = {d[0], d[1], d[2]};
          for (int i = 0; i < 3; ++i) d[i] = M[3 * i] * e[0] + M[3 * i + 1] * e[1] + M[3 * i + 2] * e[2];
        }
        const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const float alpha = std::acos(d[2] / n) / 0.017453292f;
        // Written as a negated test so that a NaN angle is skipped too; skipped pixels stay black.
        // Directions up to 10 degrees beyond half the field of view are still accepted.
        if (!(alpha >= 0.0f && alpha < halfFov + 10.0f)) continue;
        // Nearest table entry, without interpolation: at a step of 0.1 degrees, 45.03 degrees
        // reads entry 450. Angles past the table's end are skipped.
        const size_t index = static_cast<size_t>(alpha / tableStep + 0.5f);
        if (index >= table.size()) continue;
        const float rho = table[index] * k;
        const float dx = d[0] / n, dy = d[1] / n;
        const float planar = std::sqrt(dx * dx + dy * dy);
        float cosPsi, sinPsi;
        // Close to the axis the planar length is too small to divide by, whereas atan2 is defined
        // even for (0, 0).
        if (planar >= 1e-6f) {
          cosPsi = dx / planar;
          sinPsi = dy / planar;
        } else {
          const float psi = std::atan2(dy, dx);
          cosPsi = std::cos(psi);
          sinPsi = std::sin(psi);
        }
        // Dividing by the offset's image size makes the position independent of the source's
        // resolution: u = 0.25 is column 240 in a source 960 wide. The mirror flip, 0.25 to 0.75,
        // therefore has to happen on the normalised value.
        float u = (rho * cosPsi + cx) / width;
        const float v = (rho * sinPsi + cy) / height;
        if (mirror) u = 1.0f - u;
        if (!(u > 0.0f && u < 1.0f && v > 0.0f && v < 1.0f)) continue;
        const float X = u * source.cols, Y = v * source.rows;
        if (channels == 1) {
          sampleBilinear<1>(source, X, Y, out + col);
        } else {
          sampleBilinear<3>(source, X, Y, out + 3 * col);
        }
      }
    }
  };
  const int threads = std::max(1, threads_);
  // Rounded up so that no row is left over: 66 rows on 8 threads give seven bands of 9 and a last
  // one of 3. Each worker writes only its own rows, so no locking is needed.
  const int band = (window.rows + threads - 1) / threads;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    const int begin = t * band, end = std::min(window.rows, begin + band);
    if (begin >= end) break;
    workers.emplace_back(rows, begin, end);
  }
  // The workers use this call's locals by reference, so they must all finish before it returns.
  for (std::thread& w : workers) w.join();
  return true;
}

// Collects what project needs for one lens. Fails on an index out of range, an empty image size,
// or a polynomial that is not positive at the edge of the field of view, which could not give a
// usable scale.
bool SphereWindowRenderer::lensOf(int lens, Lens& out) const {
  int count = 0;
  offset_.getLensCount(count);
  if (lens < 0 || lens >= count) return false;
  offset_.getLensCircle(out.cx, out.cy, out.radius, lens);
  int type = 0, version = 0;
  offset_.getImageSize(out.width, out.height, lens);
  offset_.getLensType(type, lens);
  offset_.getVersion(version);
  if (out.width <= 0 || out.height <= 0) return false;
  ZidaDuzuvuvaViv::GetLensPolynomialCoefficients(out.poly, type);
  out.halfFov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(type) * 0.5);
  const float edge = polynomial(out.poly, out.halfFov);
  if (!(edge > 0.0f)) return false;
  out.scale = out.radius / edge;
  out.mirror = mirrorVersion5_ && version == 5 && lens == 0;
  return true;
}

bool SphereWindowRenderer::project(const Lens& lens, const float* d, float& u, float& v) {
  const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(n > 0.0f)) return false;
  // Rounding can push the ratio just past 1, where acos would return NaN, hence the clamp.
  const float alpha = std::acos(std::max(-1.0f, std::min(1.0f, d[2] / n))) / 0.017453292f;
  if (!(alpha >= 0.0f && alpha < lens.halfFov + 10.0f)) return false;
  const float rho = polynomial(lens.poly, alpha) * lens.scale;
  const float dx = d[0] / n, dy = d[1] / n;
  const float planar = std::sqrt(dx * dx + dy * dy);
  const float cosPsi = planar >= 1e-6f ? dx / planar : 1.0f, sinPsi = planar >= 1e-6f ? dy / planar : 0.0f;
  u = (rho * cosPsi + lens.cx) / lens.width;
  v = (rho * sinPsi + lens.cy) / lens.height;
  if (lens.mirror) u = 1.0f - u;
  return u > 0.0f && u < 1.0f && v > 0.0f && v < 1.0f;
}

bool SphereWindowRenderer::buildEquirectMap(cv::Mat& map, int lens) {
  Lens l;
  if (map.type() != CV_32FC2 || !lensOf(lens, l)) return false;
  if (azimuthMax_ == 0.0f) azimuthMax_ = 360.0f;
  // Same grid as in render, so a map entry belongs to the window pixel at the same row and column.
  // Keep the two in step.
  const int W = static_cast<int>(map.cols / ((azimuthMax_ - azimuthMin_) / 360.0f));
  const int H = W / 2;
  map.setTo(cv::Scalar::all(0));
  if (W <= 0 || H <= 1) return true;
  const int colOffset = static_cast<int>(W * azimuthMin_ / 360.0f);
  const int rowOffset = static_cast<int>(H * polarMin_ / 180.0f);
  cv::Mat M;
  if (!rotation_.empty()) rotation_.convertTo(M, CV_32F);
  for (int r = 0; r < map.rows; ++r) {
    const double theta = (rowOffset + r) * kPi / (H - 1);
    cv::Vec2f* out = map.ptr<cv::Vec2f>(r);
    for (int c = 0; c < map.cols; ++c) {
      const double phi = 2 * kPi - (colOffset + c) * 2 * kPi / W;
      float d[3] = {static_cast<float>(std::sin(theta) * std::cos(phi)),
                    static_cast<float>(std::sin(theta) * std::sin(phi)), static_cast<float>(std::cos(theta))};
      if (!M.empty()) {
        const float e[3] = {d[0], d[1], d[2]};
        for (int i = 0; i < 3; ++i)
          d[i] = M.at<float>(i, 0) * e[0] + M.at<float>(i, 1) * e[1] + M.at<float>(i, 2) * e[2];
      }
      float u = 0, v = 0;
      // project accepts only positions strictly between 0 and 1, so a stored (0, 0) cannot be
      // mistaken for a real one.
      if (project(l, d, u, v)) out[c] = cv::Vec2f(u, v);
    }
  }
  return true;
}

// Works directly in the lens's own frame: the renderer's rotation and its latitude and longitude
// ranges play no part here.
bool SphereWindowRenderer::buildEquidistantMap(cv::Mat& map, int lens) {
  Lens l;
  if (map.type() != CV_32FC2 || !lensOf(lens, l)) return false;
  map.setTo(cv::Scalar::all(0));
  const float cx = map.cols / 2.0f, cy = map.rows / 2.0f;
  const float circle = std::min(map.cols, map.rows) / 2.0f;
  if (!(circle > 0.0f)) return true;
  for (int r = 0; r < map.rows; ++r) {
    cv::Vec2f* out = map.ptr<cv::Vec2f>(r);
    for (int c = 0; c < map.cols; ++c) {
      // Measured from pixel centres. In a 100 x 100 map the circle is 50, so with half a field of
      // view of 100 degrees a pixel 25 from the centre looks 50 degrees off the axis. The middle
      // pixel of an odd-sized map has distance 0, which the direction below handles separately.
      const float dx = c + 0.5f - cx, dy = r + 0.5f - cy;
      const float dist = std::sqrt(dx * dx + dy * dy);
      if (dist > circle) continue;
      // Equidistant: the angle off the axis grows linearly with the radius.
      const float alpha = l.halfFov * dist / circle * 0.017453292f;
      const float s = std::sin(alpha);
      const float d[3] = {dist > 0 ? s * dx / dist : 0.0f, dist > 0 ? s * dy / dist : 0.0f, std::cos(alpha)};
      float u = 0, v = 0;
      if (project(l, d, u, v)) out[c] = cv::Vec2f(u, v);
    }
  }
  return true;
}

void warpSeamBand(const OffsetParams& offset, const cv::Mat& source, cv::Mat& band, int lens,
                  const std::vector<float>& table, float tableStep, int width, float angle, bool mirrorVersion5) {
  if (source.empty() || source.depth() != CV_8U || (source.channels() != 1 && source.channels() != 3)) {
    LOG(ERROR) << "seam band: the lens image must be 8-bit with 1 or 3 channels";
    band.release();
    return;
  }
  std::vector<float> rx, ry, rz;
  offset.getRotations(rx, ry, rz);
  // The rotation list decides which lens indexes are valid, and width must be positive because it
  // divides below.
  if (lens < 0 || static_cast<size_t>(lens) >= rx.size() || width <= 0) {
    band.release();
    return;
  }
  SphereWindowRenderer renderer;
  renderer.setOffsetParams(offset);
  // Snaps the start to a whole row: width 1200 and angle 80 give row 266, or 79.8 degrees.
  const float polarMin = static_cast<float>(static_cast<int>(width * angle / 360.0f)) * 360.0f / width;
  renderer.setLatitudeRange(polarMin, 180.0f);
  renderer.setLongitudeRange(0.0f, 360.0f);
  // A row spans 360 / width degrees, so this covers twice the distance from angle to 90 and the
  // seam lies mid-band: (90 - 80) * 1200 / 180 gives 66 rows of 0.3 degrees. An angle of 90 or
  // more gives no rows, and nothing is rendered.
  const int rows = static_cast<int>((90.0f - angle) * width / 180.0f);
  band = cv::Mat::zeros(std::max(rows, 0), width, source.type());
  cv::Mat M = cv::Mat::eye(3, 3, CV_32F);
  float* m = M.ptr<float>();
  // Rotations do not commute, so the order of these calls matters. Lens 0 gets an extra half turn
  // about z that lens 1 does not.
  rotateY(ry[lens] + 90.0f, m);
  rotateZ(rz[lens], m);
  rotateX(rx[lens], m);
  if (lens == 0) rotateZ(180.0f, m);
  rotateY(90.0f, m);
  renderer.setThreadCount(2);
  renderer.setRotation(M);
  renderer.setMirrorVersion5(mirrorVersion5);
  if (rows > 0) renderer.render(source, band, lens, table, tableStep);
}

}  // namespace kor
