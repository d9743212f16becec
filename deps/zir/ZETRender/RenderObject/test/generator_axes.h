#pragma once

// The camera generator's panorama frame against the render objects' sphere
// frame, for tests that score an object against the generator's truth, and
// its BGR pictures to and from GL frames.
//
// The generator's panorama is z up: column x looks along azimuth
// -2 pi x / W about +z (from +x), row y at polar angle pi y / H from +z, and
// pixel indices are sample positions (pixel 0 sits at angle 0). The objects'
// sphere is y up with the panorama centre along -z: texture coordinate u
// runs along azimuth 2 pi u (from +z, towards -x), v = 0 is the +y pole, and
// texels are centred at (i + 0.5) / W as GL samples them.
//
// The same look direction is d_generator = (d.z, d.x, d.y) of the objects'
// d, a proper rotation C (a cyclic swap of the axes), so an object's
// look-up turn L (its direction -> the direction it samples) is the
// generator's camera-to-world turn C L C^T. The generator samples its
// pictures at pixel indices, GL at texel centres: the helpers below move
// the generator's sample positions (or a lens model) by the half pixel.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <glm/glm.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "CameraModel/FisheyeModel.h"
#include "av_toolbox/frame_utils.h"

namespace zetrender {
namespace test {

// d_generator = GeneratorFromSphere() * d_sphere.
inline cv::Matx33d GeneratorFromSphere() { return cv::Matx33d(0, 0, 1, 1, 0, 0, 0, 1, 0); }

// The two-lens objects put the first lens's axis (-z) at the panorama's
// centre; the generator's rig looks with lens 0 along +x, at its
// panorama's left and right edges. Camera directions of a two-lens frame
// differ by a further half turn about the vertical: d_generator =
// GeneratorFromLensFrame() * d_sphere.
inline cv::Matx33d GeneratorFromLensFrame() { return cv::Matx33d(-1, 0, 0, 0, -1, 0, 0, 0, 1) * GeneratorFromSphere(); }

inline cv::Vec3d ToGenerator(const glm::dvec3& d, const cv::Matx33d& axes = GeneratorFromSphere()) {
  return axes * cv::Vec3d(d.x, d.y, d.z);
}

// The generator's orientation that turns its panorama as the object's
// look-up `lookup` (sphere frame) turns the object's.
inline cv::Matx33d GeneratorTurn(const glm::dmat3& lookup) {
  cv::Matx33d l;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) l(r, c) = lookup[c][r];
  const cv::Matx33d g = GeneratorFromSphere();
  return g * l * g.t();
}

// The sphere direction the panorama objects give texture coordinate (u, v):
// azimuth 2 pi u, polar angle pi v from +y.
inline glm::dvec3 SphereDirectionOfUv(double u, double v) {
  const double pi = 3.14159265358979323846;
  const double phi = v * pi, theta = u * 2 * pi;
  return {-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta)};
}

// Generator-frame directions (CV_32FC3, row 0 the top) of the pixel centres
// of a w x h panorama drawn by an object, for korv::RenderDirections /
// korv::ExpectedAtDirections: the picture the object should draw, sampled
// exactly where the object samples.
inline cv::Mat GeneratorDirectionsOfPanorama(int w, int h, const cv::Matx33d& axes = GeneratorFromSphere()) {
  cv::Mat dirs(h, w, CV_32FC3);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const cv::Vec3d d = ToGenerator(SphereDirectionOfUv((x + 0.5) / w, (y + 0.5) / h), axes);
      dirs.at<cv::Vec3f>(y, x) = cv::Vec3f(float(d[0]), float(d[1]), float(d[2]));
    }
  }
  return dirs;
}

// What a two-lens panorama drawn by an object shows, for scoring it against
// the generator's truth: the generator-frame directions (CV_32FC3) its w x h
// pixel centres sample through the object's look-up `lookup` (identity for
// an unturned, unstabilized model), and the mask (CV_8U) of the pixels more
// than `seamDegrees` from the lens seam (90 degrees from the first lens's
// axis, -z, after the look-up) and off `poleRows` rows at the top and the
// bottom.
struct PanoramaDirections {
  cv::Mat generator;
  cv::Mat mask;
};
inline PanoramaDirections OffSeamDirections(int w, int h, const glm::dmat3& lookup, int poleRows,
                                            double seamDegrees = 2.0) {
  const double pi = 3.14159265358979323846;
  PanoramaDirections out{cv::Mat(h, w, CV_32FC3), cv::Mat(h, w, CV_8U, cv::Scalar(0))};
  const cv::Matx33d axes = GeneratorFromLensFrame();
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const glm::dvec3 d = lookup * SphereDirectionOfUv((x + 0.5) / w, (y + 0.5) / h);
      out.generator.at<cv::Vec3f>(y, x) = cv::Vec3f(axes * cv::Vec3d(d.x, d.y, d.z));
      const double fromSeam = std::fabs(std::acos(std::max(-1.0, std::min(1.0, -d.z))) * 180 / pi - 90);
      const bool poleRow = y < poleRows || y >= h - poleRows;
      if (fromSeam > seamDegrees && !poleRow) out.mask.at<uint8_t>(y, x) = 255;
    }
  }
  return out;
}

// A generator-frame direction moved so that the generator, which samples a
// w x h panorama at pixel index (azimuth w / 2 pi, polar h / pi), reads the
// position GL reads for `d` from the same picture as a texture: half a
// texel lower in both the column and the row index.
inline cv::Vec3f ToGlTexelCentre(const cv::Vec3f& d, int w, int h) {
  const double pi = 3.14159265358979323846;
  const double azimuth = std::atan2(d[1], d[0]) + pi / w;
  const double polar = std::acos(std::max(-1.0, std::min(1.0, double(d[2])))) - 0.5 * pi / h;
  return cv::Vec3f(float(std::cos(azimuth) * std::sin(polar)), float(std::sin(azimuth) * std::sin(polar)),
                   float(std::cos(polar)));
}

// A generator picture (BGR) as an RGBA frame for the loaders.
inline std::shared_ptr<AVFrame> RgbaFrameOf(const cv::Mat& bgr) {
  auto f = kor::NewVideoAVFrame(bgr.cols, bgr.rows, AV_PIX_FMT_RGBA, 32);
  cv::Mat rgba(bgr.rows, bgr.cols, CV_8UC4, f->data[0], size_t(f->linesize[0]));
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  return f;
}

// A w x h read-back (RGBA, GL's bottom row first) as a BGR picture, top
// row first, as the generator's pictures are.
inline cv::Mat BgrOfReadBack(const std::vector<uint8_t>& rgba, int w, int h) {
  cv::Mat up(h, w, CV_8UC4, const_cast<uint8_t*>(rgba.data()));
  cv::Mat flipped, bgr;
  cv::flip(up, flipped, 0);
  cv::cvtColor(flipped, bgr, cv::COLOR_RGBA2BGR);
  return bgr;
}

}  // namespace test
}  // namespace zetrender
