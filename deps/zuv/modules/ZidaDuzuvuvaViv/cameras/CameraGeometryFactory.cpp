/*
 * Turns a model name or a numeric model type into a ready camera geometry. Both public entry
 * points end in the same two helpers, one per lens model, which check the coefficients and then
 * build distortion, projection and geometry in that order. The route by name also checks its
 * packed intrinsics before unpacking them.
 */
#include "ZidaDuzuvuvaViv/cameras/CameraGeometryFactory.h"

namespace kor {
namespace cameras {
namespace {

// Only a minimum is enforced: 8 coefficients pass for n = 4 and the last four are ignored. The
// check precedes indexing because Eigen's own bounds assertions vanish in NDEBUG builds.
void requireEntries(const Eigen::VectorXd& v, Eigen::Index n, const char* what) {
  if (v.size() < n) throw std::invalid_argument(std::string("too few ") + what);
}

// The first coefficient multiplies theta, so a lens without distortion is (1, 0, 0, 0) here,
// whereas the omnidirectional helper needs (0, 0, 0, 0).
std::shared_ptr<CameraGeometryBase> pinhole(double fu, double fv, double cu, double cv, int width, int height,
                                             const Eigen::VectorXd& k) {
  requireEntries(k, 4, "distortion coefficients");
  const PolynomialDistortion distortion(k(0), k(1), k(2), k(3));
  const fisheye::PinholeProjection<PolynomialDistortion> projection(fu, fv, cu, cv, width, height, distortion);
  return std::make_shared<FisheyePinholeGeometry>(projection);
}

std::shared_ptr<CameraGeometryBase> omni(double xi, double fu, double fv, double cu, double cv, int width, int height,
                                         const Eigen::VectorXd& k) {
  requireEntries(k, 4, "distortion coefficients");
  const RadialTangentialDistortion distortion(k(0), k(1), k(2), k(3));
  const OmniProjection<RadialTangentialDistortion> projection(xi, fu, fv, cu, cv, width, height, distortion);
  return std::make_shared<OmniGeometry>(projection);
}

}  // namespace

std::shared_ptr<CameraGeometryBase> createCameraGeometry(const std::string& name, const Eigen::VectorXd& in,
                                                         const Eigen::VectorXd& coefficients,
                                                         const Eigen::Vector2i& imageSize) {
  if (name == "pinhole-poly" || name == "pinhole-polynomial") {
    requireEntries(in, 4, "intrinsics");
    return pinhole(in(0), in(1), in(2), in(3), imageSize(0), imageSize(1), coefficients);
  }
  // Here xi leads the packed vector, which moves the focal lengths to entries 1 and 2 and the
  // principal point to 3 and 4.
  if (name == "omni-radtan") {
    requireEntries(in, 5, "intrinsics");
    return omni(in(0), in(1), in(2), in(3), in(4), imageSize(0), imageSize(1), coefficients);
  }
  throw std::runtime_error("not implement type");
}

std::shared_ptr<CameraGeometryBase> createCameraGeometryFromValues(int modelType, double xi, double fu, double fv,
                                                                   double cu, double cv, int width, int height,
                                                                   const Eigen::VectorXd& coefficients) {
  switch (modelType) {
    // The fisheye model has no xi, so that argument is ignored for this type.
    case 0: return pinhole(fu, fv, cu, cv, width, height, coefficients);
    case 3: return omni(xi, fu, fv, cu, cv, width, height, coefficients);
    default: throw std::runtime_error("not implement type");
  }
}

}  // namespace cameras
}  // namespace kor
