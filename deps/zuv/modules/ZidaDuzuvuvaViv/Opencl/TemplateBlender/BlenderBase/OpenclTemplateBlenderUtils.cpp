/*
 * Builds the device images a template blend needs and then blends the lens images of one output
 * plane, each step being one OpenCL kernel started through launch(). The order follows the data:
 * getSphereMap fills the sphere map, the lens maps and alphas are computed from it, getAlphaIndex
 * reduces the alpha stack to an index, and the blend functions read all of these. Nothing is kept
 * between calls; the results live in the cv::UMat arguments, most of which the caller must have
 * allocated, because their size sets the kernel's work size. The blend functions choose a kernel
 * by output depth, logo and gains, and refuse output types that have no kernel before launching
 * anything.
 */
#include "ZidaDuzuvuvaViv/Opencl/TemplateBlender/BlenderBase/OpenclTemplateBlenderUtils.h"

#include <string>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/Opencl/private/OclKernel.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ZidaDuzuvuvaViv/opencl_programs.h"

namespace kor {
namespace opencl_template {
namespace {

using namespace ocl_detail;

// The helpers come first because OpenCL C, like C, needs a function declared before the family's
// kernels can call it.
std::string blendProgram(const char* family) { return std::string(cl_programs::blend_helpers) + family; }

// Copies into a fresh device image, so the host matrix may be a temporary.
cv::UMat upload(const cv::Mat& m) {
  cv::UMat u;
  m.copyTo(u);
  return u;
}

cv::UMat rotationZ(float degrees) {
  cv::Mat r = cv::Mat::eye(3, 3, CV_32F);
  rotateZ(degrees, r.ptr<float>());
  return upload(r);
}

// The rotation the kernels read: the given one when turning, else a
// placeholder they do not read.
struct Rotation {
  // Stays a valid image even without a rotation, since the kernel argument has to be bound either
  // way.
  cv::UMat image;
  // Goes to the kernels as both rows and columns: 3 for a real rotation, 0 when the image is only
  // the placeholder.
  int size = 0;
};
// A rotation that is not 3 x 3 single-channel float is treated like no rotation, without an error.
// A matching one is shared, not copied.
Rotation viewRotation(const cv::UMat& rotation, bool rotate) {
  Rotation r;
  if (rotate && rotation.rows == 3 && rotation.cols == 3 && rotation.type() == CV_32FC1) {
    r.image = rotation;
    r.size = 3;
  } else {
    r.image = upload(cv::Mat::eye(3, 3, CV_32F));
  }
  return r;
}

// Lens types whose blend zone narrows toward the nadir.
bool narrowsAtNadir(int lensType) {
  // A type not listed here, negative ones included, keeps the same blend width all the way down.
  switch (static_cast<unsigned>(lensType)) {
    case 13: case 17: case 19: case 24: case 27: case 29: case 33: case 38: case 39: case 40: return true;
    default: return false;
  }
}

// Both images must be present and the logo at least two pixels wide; otherwise the callers drop to
// the kernel without a logo instead of failing.
bool usableLogo(const cv::UMat& logo, const cv::UMat& logoAlpha) {
  return !isEmpty(logo) && !isEmpty(logoAlpha) && logo.cols >= 2;
}

// With one image holding both lenses, index 1 falls back to image 0, so both kernel inputs are the
// same image. The list must not be empty, as size() - 1 would wrap around; the blend functions
// check that first.
const cv::UMat& lensImage(const std::vector<cv::UMat>& images, size_t i) {
  return images[i < images.size() ? i : images.size() - 1];
}

int unsupported(const char* what, const cv::UMat& out) {
  LOG(ERROR) << what << out.type();
  return kUnsupported;
}

}  // namespace

// Reads the size from sphereMap itself, so it must already be allocated at the wanted size.
int getSphereMap(cv::UMat& sphereMap) {
  return launch("getSphereMap", cl_programs::template_maps, lowercaseLines("getSphereMap"), sphereMap.cols,
                sphereMap.rows, out(sphereMap), sphereMap.cols, sphereMap.rows);
}

// Scales the lens polynomial to the measured circle. The polynomial is evaluated at half the field
// of view to get the edge distance, and radius / edge converts its units to pixels. For example, a
// field of view of 200 gives t = 100; with coefficients 0, 2, 0, 0, 0 the edge is 200, so a radius
// of 1000 gives a ratio of 5.
int ocl_getMap(cv::UMat& map, const cv::UMat& sphereMap, float cx, float cy, float radius, int lensType, int width,
               int height, int outWidth, int outHeight, const cv::Mat& rotation) {
  const float showFov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(lensType));
  std::vector<double> coefficients;
  ZidaDuzuvuvaViv::GetLensPolynomialCoefficients(coefficients, lensType);
  // Coefficients run from the constant term upwards. Padding with zeros lets a shorter polynomial
  // pass through the fixed loop of five; terms past the fifth are cut off.
  coefficients.resize(5, 0.0);
  cv::Mat c(1, 5, CV_32F);
  for (int k = 0; k < 5; ++k) c.at<float>(k) = static_cast<float>(coefficients[k]);
  const float* f = c.ptr<float>();
  const float t = showFov / 2;
  const float edge = (((f[1] * t + f[0]) + f[2] * t * t) + f[3] * t * t * t) + f[4] * t * t * t * t;
  // A polynomial that is zero or negative at the edge yields ratio 0 rather than a division by
  // zero or a mirrored scale.
  const float ratioRDE = edge > 0 ? radius / edge : 0.0f;
  cv::Mat r;
  // Accepts a rotation of another depth, such as double. The reshape below also lets nine values
  // in a single row or column pass as 3 x 3.
  rotation.convertTo(r, CV_32F);
  const KernelLines lines{"Opencl Kernel Error:getMap Create Kernel  error!", "Opencl Kernel Error:getMap  SetArg  error!",
                          "Opencl Kernel Error :getMap Run error\n"};
  return launch("getMapNorm", cl_programs::template_maps, lines, outWidth, outHeight, out(map), in(sphereMap),
                in(upload(r.reshape(1, 3))), outWidth, outHeight, cx, cy, width, height, ratioRDE, showFov,
                in(upload(c)));
}

// Works in place: the map is both input and output, so it must be filled before this call.
int flipLeftMap(cv::UMat& map) {
  return launch("kernel_flipLeftMap", cl_programs::template_maps, lowercaseLines("kernel_flipLeftMap"), map.cols,
                map.rows, inout(map), map.cols, map.rows);
}

// Also in place. The last argument is half the map's height, which is the height of one band when
// two lens maps are stacked.
int convertFisheye2SphereMap_4KTo57K(cv::UMat& map) {
  return launch("convertFisheye2SphereMap_4KTo57K", cl_programs::template_maps,
                lowercaseLines("convertFisheye2SphereMap_4KTo57K"), map.cols, map.rows, inout(map), map.cols, map.rows,
                map.rows / 2);
}

namespace {

struct AlphaSetup {
  // The first two are half widths, measured to either side of a seam; indexAngle is the lens's own
  // direction in degrees.
  float blendAngle, minBlendAngle, indexAngle;
  cv::UMat rot0, rot1;
};

// Spreads the lenses evenly over 360 degrees and derives the two rotations from the lens's
// direction. With three lenses the step is 120 and the offset 30, so lens 1 has indexAngle 120 and
// rotations of 150 and 90. With two lenses the offset is 0 and both rotations are equal. lensCount
// must be positive.
AlphaSetup alphaSetup(float blendAngle, float minBlendAngle, int lensType, int lensCount, int lensIndex) {
  AlphaSetup s;
  s.blendAngle = blendAngle / 2;
  // minBlendAngle counts only for the narrowing lens types. With 10 and 4, type 13 gets half
  // widths 5 and 2, while type 1 gets 5 and 5.
  s.minBlendAngle = narrowsAtNadir(lensType) ? minBlendAngle / 2 : s.blendAngle;
  const float step = 360.0f / static_cast<float>(lensCount);
  s.indexAngle = static_cast<float>(lensIndex) * step;
  const float offset = (180.0f - step) / 2;
  s.rot0 = rotationZ(offset + s.indexAngle);
  s.rot1 = rotationZ(s.indexAngle - offset);
  return s;
}

}  // namespace

// alpha is bound as input and output, so it must be allocated beforehand, and its size decides how
// many pixels are computed.
int getLeftSphereAlpha(cv::UMat& alpha, const cv::UMat& sphereMap, float blendAngle, float minBlendAngle,
                       int lensType, int lensCount, int lensIndex) {
  const AlphaSetup s = alphaSetup(blendAngle, minBlendAngle, lensType, lensCount, lensIndex);
  return launch("kernel_getLeftSphereAlpha", cl_programs::template_maps, lowercaseLines("kernel_getLeftSphereAlpha"),
                alpha.cols, alpha.rows, inout(alpha), in(sphereMap), in(s.rot0), in(s.rot1), alpha.cols, alpha.rows,
                s.blendAngle, s.minBlendAngle, s.indexAngle);
}

// Same setup as the shorter overload, but runs a different kernel that also takes specificAngle,
// sZ and eZ; these pass through unchanged, without the halving applied to the blend angles.
int getLeftSphereAlpha(cv::UMat& alpha, const cv::UMat& sphereMap, float blendAngle, float minBlendAngle,
                       float specificAngle, float sZ, float eZ, int lensType, int lensCount, int lensIndex) {
  const AlphaSetup s = alphaSetup(blendAngle, minBlendAngle, lensType, lensCount, lensIndex);
  return launch("kernel_getLeftSphereAlpha2", cl_programs::template_maps,
                lowercaseLines("kernel_getLeftSphereAlpha2"), alpha.cols, alpha.rows, inout(alpha), in(sphereMap),
                in(s.rot0), in(s.rot1), alpha.cols, alpha.rows, s.blendAngle, s.minBlendAngle, s.indexAngle,
                specificAngle, sZ, eZ);
}

// An image that already exists is reused and not resized, so it must be outWidth x outHeight and
// 8-bit. It is cleared first, which leaves index 0 everywhere if the kernel does not run.
int getAlphaIndex(const cv::UMat& alphaStack, cv::UMat& alphaIndex, int outWidth, int outHeight, int vectSize) {
  if (isEmpty(alphaIndex)) alphaIndex.create(outHeight, outWidth, CV_8UC1);
  alphaIndex.setTo(cv::Scalar::all(0));
  KernelLines lines = lowercaseLines("kernel_getAlphaIndex");
  // Only the run message differs from the shared set; the other messages stay as lowercaseLines
  // built them.
  lines.run = "Opencl Kernel Error : kernel_getAlphaIndex run error\n";
  return launch("kernel_getAlphaIndex", cl_programs::template_maps, lines, outWidth, outHeight, in(alphaStack),
                out(alphaIndex), outWidth, outHeight, vectSize);
}

// Assigns a new zeroed image, so an image shared with the old mask is not touched. The zeros
// matter because the kernel gets the mask as input and output: pixels it does not write stay 0.
int getVR180MaskAlpha(cv::UMat& mask, const cv::UMat& sphereMap) {
  mask = cv::UMat::zeros(sphereMap.rows, sphereMap.cols, CV_32FC1);
  return launch("kernel_getVR180MaskAlpha", cl_programs::template_maps, capitalLines("kernel_getVR180MaskAlpha"),
                sphereMap.cols, sphereMap.rows, inout(mask), in(sphereMap), sphereMap.cols, sphereMap.rows);
}

namespace {

// The equirectangular and cube blends share their argument lists but for the
// gain stack and the sphere map.
int blend(const char* family, const char* name, const KernelLines& lines, const std::vector<cv::UMat>& images,
          cv::UMat& outImage, const cv::UMat& map, const cv::UMat& alpha, const cv::UMat* gains,
          const cv::UMat& alphaIndex, const cv::UMat* sphereMap, const cv::UMat& rotation, const cv::UMat* logo,
          const cv::UMat* logoAlpha, bool rotate, int mapWidth, int mapHeight, int circleNum, int indexOffset) {
  const cv::UMat& image0 = lensImage(images, 0);
  const cv::UMat& image1 = lensImage(images, 1);
  const Rotation r = viewRotation(rotation, rotate);
  const std::string source = blendProgram(family);
  // Only the first image's size reaches the kernel, so both lens images must have the same size.
  const int inWidth = image0.cols, inHeight = image0.rows;
  const int outWidth = outImage.cols, outHeight = outImage.rows, channels = outImage.channels();
  const size_t gw = outWidth, gh = outHeight;
  // Only the combinations the kernels take exist.
  if (logo && gains && sphereMap)
    return launch(name, source, lines, gw, gh, in(image0), in(image1), out(outImage), in(*logo), in(*logoAlpha),
                  in(map), in(alpha), in(*gains), in(alphaIndex), in(*sphereMap), in(r.image), mapWidth, mapHeight,
                  inWidth, inHeight, outWidth, outHeight, logo->cols, logo->rows, r.size, r.size, channels, circleNum,
                  indexOffset);
  // The test order matters: the case with gains as well has to come first, or it would match here
  // and lose its gains. Each argument list must follow its kernel's parameter order exactly.
  if (logo && sphereMap)
    return launch(name, source, lines, gw, gh, in(image0), in(image1), out(outImage), in(*logo), in(*logoAlpha),
                  in(map), in(alpha), in(alphaIndex), in(*sphereMap), in(r.image), mapWidth, mapHeight, inWidth,
                  inHeight, outWidth, outHeight, logo->cols, logo->rows, r.size, r.size, channels, circleNum,
                  indexOffset);
  if (gains && sphereMap)
    return launch(name, source, lines, gw, gh, in(image0), in(image1), out(outImage), in(map), in(alpha), in(*gains),
                  in(alphaIndex), in(*sphereMap), in(r.image), mapWidth, mapHeight, inWidth, inHeight, outWidth,
                  outHeight, r.size, r.size, channels, circleNum, indexOffset);
  if (sphereMap)
    return launch(name, source, lines, gw, gh, in(image0), in(image1), out(outImage), in(map), in(alpha),
                  in(alphaIndex), in(*sphereMap), in(r.image), mapWidth, mapHeight, inWidth, inHeight, outWidth,
                  outHeight, r.size, r.size, channels, circleNum, indexOffset);
  // From here on there is no sphere map, which is the cube family; gains play no part in it.
  if (logo)
    return launch(name, source, lines, gw, gh, in(image0), in(image1), out(outImage), in(*logo), in(*logoAlpha),
                  in(map), in(alpha), in(alphaIndex), in(r.image), mapWidth, mapHeight, inWidth, inHeight, outWidth,
                  outHeight, logo->cols, logo->rows, r.size, r.size, channels, circleNum, indexOffset);
  return launch(name, source, lines, gw, gh, in(image0), in(image1), out(outImage), in(map), in(alpha),
                in(alphaIndex), in(r.image), mapWidth, mapHeight, inWidth, inHeight, outWidth, outHeight, r.size,
                r.size, channels, circleNum, indexOffset);
}

// Checks depth and channel count only, not the size; allocating the output is up to the caller.
bool blendableType(const cv::UMat& out) {
  return (out.depth() == CV_8U || out.depth() == CV_16U) && out.channels() >= 1 && out.channels() <= 4;
}

}  // namespace

// The blend without gains. An empty image list takes the same exit as a bad type, so the logged
// type may well be a supported one.
int alphaBlendLogo(const std::vector<cv::UMat>& images, cv::UMat& out, const cv::UMat& map, const cv::UMat& alpha,
                   const cv::UMat& alphaIndex, const cv::UMat& sphereMap, const cv::UMat& rotation,
                   const cv::UMat& logo, const cv::UMat& logoAlpha, bool rotate, int mapWidth, int mapHeight,
                   int circleNum, int indexOffset) {
  if (images.empty() || !blendableType(out)) return unsupported("Not Support kernel_alphaBlendLogoTexture type :", out);
  const bool withLogo = usableLogo(logo, logoAlpha);
  const bool wide = out.depth() == CV_16U;
  // A 16-bit output with a logo gives kernel_template_alphaBlend_ushort_logo; an 8-bit one without
  // gives kernel_template_alphaBlend_ucharN. The channel count is not part of the name but passed
  // as an argument.
  const std::string name = std::string(wide ? "kernel_template_alphaBlend_ushort" : "kernel_template_alphaBlend_ucharN") +
                           (withLogo ? "_logo" : "");
  return blend(cl_programs::blend_equirect, name.c_str(), lowercaseLines(name), images, out, map, alpha, nullptr,
               alphaIndex, &sphereMap, rotation, withLogo ? &logo : nullptr, withLogo ? &logoAlpha : nullptr, rotate,
               mapWidth, mapHeight, circleNum, indexOffset);
}

// The blend with gains. Calling this overload is what selects the gain kernels: the address of
// gains is never null, so an empty gain image does not fall back to the plain blend.
int alphaBlendLogo(const std::vector<cv::UMat>& images, cv::UMat& out, const cv::UMat& map, const cv::UMat& alpha,
                   const cv::UMat& gains, const cv::UMat& alphaIndex, const cv::UMat& sphereMap,
                   const cv::UMat& rotation, const cv::UMat& logo, const cv::UMat& logoAlpha, bool rotate,
                   int mapWidth, int mapHeight, int circleNum, int indexOffset) {
  if (images.empty() || !blendableType(out)) return unsupported("Not Support kernel_alphaBlendLogoTexture type :", out);
  const bool withLogo = usableLogo(logo, logoAlpha);
  const bool wide = out.depth() == CV_16U;
  const std::string name =
      std::string(wide ? "kernel_template_alphaBlend_ushortN" : "kernel_template_alphaBlend_ucharN_BGRAlpha") +
      (withLogo ? "_logo" : "");
  return blend(cl_programs::blend_equirect, name.c_str(), lowercaseLines(name), images, out, map, alpha, &gains,
               alphaIndex, &sphereMap, rotation, withLogo ? &logo : nullptr, withLogo ? &logoAlpha : nullptr, rotate,
               mapWidth, mapHeight, circleNum, indexOffset);
}

// Keeps the parameter list of the equirectangular blend without gains, but ignores the sphere map.
// The null passed in its place steers blend() to the cube argument lists.
int alphaCubeBlendLogo(const std::vector<cv::UMat>& images, cv::UMat& out, const cv::UMat& map,
                       const cv::UMat& alpha, const cv::UMat& alphaIndex, const cv::UMat& /*sphereMap*/,
                       const cv::UMat& rotation, const cv::UMat& logo, const cv::UMat& logoAlpha, bool rotate,
                       int mapWidth, int mapHeight, int circleNum, int indexOffset) {
  if (images.empty() || !blendableType(out))
    return unsupported("Not Support kernel_template_alphaBlend_cube_ushort_logo type :", out);
  const bool withLogo = usableLogo(logo, logoAlpha);
  const bool wide = out.depth() == CV_16U;
  const std::string name =
      std::string(wide ? "kernel_template_alphaBlend_cube_ushort" : "kernel_template_alphaBlend_cube_ucharN") +
      (withLogo ? "_logo" : "");
  return blend(cl_programs::blend_cube, name.c_str(), capitalLines(name), images, out, map, alpha, nullptr, alphaIndex,
               nullptr, rotation, withLogo ? &logo : nullptr, withLogo ? &logoAlpha : nullptr, rotate, mapWidth,
               mapHeight, circleNum, indexOffset);
}

// Has neither logo nor gains, and takes the VR180 mask where the other blends take alpha and alpha
// index.
int alphaBlend3d_PanoLeftRight(const std::vector<cv::UMat>& images, cv::UMat& out, const cv::UMat& vr180Mask,
                               const cv::UMat& map, const cv::UMat& sphereMap, const cv::UMat& rotation, bool rotate,
                               int mapWidth, int mapHeight, int circleNum, int blackVal, int panoType) {
  const int channels = out.channels();
  // Here the kernels are specific to a channel count, and the 8-bit set stops at three: CV_8UC4 is
  // refused, while CV_16UC4 runs the kernel ending in ushort4.
  const bool narrow = out.depth() == CV_8U && channels >= 1 && channels <= 3;
  const bool wide = out.depth() == CV_16U && channels >= 1 && channels <= 4;
  if (images.empty() || !(narrow || wide)) return unsupported("Not Support kernel_alphaBlendLogoTexture type :", out);
  const std::string name =
      std::string("kernel_template_alphaBlend3d_PanoLeftRight_") + (wide ? "ushort" : "uchar") + std::to_string(channels);
  const cv::UMat& image0 = lensImage(images, 0);
  const cv::UMat& image1 = lensImage(images, 1);
  const Rotation r = viewRotation(rotation, rotate);
  // The helper is written ocl_detail::out because the parameter named out hides it in this
  // function.
  return launch(name.c_str(), blendProgram(cl_programs::blend_vr180), lowercaseLines(name), out.cols, out.rows,
                in(image0), in(image1), ocl_detail::out(out), in(map), in(vr180Mask), in(sphereMap), in(r.image),
                mapWidth, mapHeight, image0.cols, image0.rows, out.cols, out.rows, r.size, r.size, blackVal, circleNum,
                panoType);
}

}  // namespace opencl_template
}  // namespace kor
