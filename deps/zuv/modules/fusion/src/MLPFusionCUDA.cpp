/*
 * Computes two gain maps that bring a pair of equally sized images toward a common fused image.
 * init builds the rotation maps, the Poisson denominator and the device buffers for one size, and
 * must succeed before fuse. fuse rotates and widens both inputs, forms a right-hand side, solves
 * it on the host through solvePoisson, derives the ratios to the fused result, smooths and fades
 * them, and rotates them back. The kernels run on the device chosen in the constructor, and the
 * first failing Status skips the remaining steps.
 */
#include "fusion/MLPFusionCUDA.h"

#include <vector>

#include "fusion/MLP.h"
#include "fusion/RotationMaps.h"
#include "fusion/private/fusion_device.h"

namespace zuv {

using detail::DeviceBuffer;

// Device memory whose sizes depend on init. It is kept between calls, so fuse overwrites the same
// working buffers each time.
struct MLPFusionCUDA::Buffers {
  DeviceBuffer rotMapX, rotMapY, backMapX, backMapY;
  DeviceBuffer rot1, rot2, ext1, ext2, laplacian, fusedExt, fused, ratio1, ratio2;
  // Inputs of the blur, the edge values of each gain row, and the gain
  // buffers handed out to device outputs that had none.
  DeviceBuffer ratioIn1, ratioIn2, edges1, edges2, gainOwn1, gainOwn2;
  bool initialised = false;
};

namespace {

constexpr float kHalfPi = 1.5707964f;

Status inputError(const char* message) { return Status(kInvalidParam, message); }

// Blocks needed to cover the area, rounded up: 100 x 50 pixels in blocks of 32 give 4 x 2. The
// last blocks can therefore reach past the image.
seam::Dim gridOver(int cols, int rows, int block) { return {(cols + block - 1) / block, (rows + block - 1) / block}; }

}  // namespace

MLPFusionCUDA::MLPFusionCUDA(Device device)
    : m_device(device == Device::kHost ? detail::makeHostDevice() : detail::makeCudaDevice()),
      m_buffers(std::make_unique<Buffers>()) {}

MLPFusionCUDA::~MLPFusionCUDA() = default;

Status MLPFusionCUDA::init(int width, int height) {
  if (width < 2 || height < 2) return inputError("input image size invalid");
  m_width = width;
  m_height = height;
  Buffers& b = *m_buffers;
  // Cleared before anything can fail and set again only at the very end, so a partly completed
  // init makes fuse return kUninited instead of using buffers of mixed sizes.
  b.initialised = false;
  const Status ready = m_device->ready();
  if (!ready.ok()) return ready;

  cv::Mat rotX, rotY, backX, backY;
  buildRotationMaps(0.f, kHalfPi, 0.f, cv::Size(width, height), rotX, rotY);
  // The opposite angle about the same axis undoes the first rotation, so these maps return the
  // gains to the layout of the inputs.
  buildRotationMaps(0.f, -kHalfPi, 0.f, cv::Size(width, height), backX, backY);
  m_extWidth = width + 2 * seam::extendPad(width);
  // Sized for the widened image, because solvePoisson divides spectra of that size by it. Its
  // lambda is the default one of MLP, while fuse passes m_lambda to the kLaplacian pass; a change
  // to one does not reach the other.
  MLP().prepareDenominator(m_extWidth, height, m_denominatorHost);

  b = Buffers();
  for (auto [host, buffer] : {std::pair{&rotX, &b.rotMapX}, std::pair{&rotY, &b.rotMapY},
                              std::pair{&backX, &b.backMapX}, std::pair{&backY, &b.backMapY}}) {
    const Status s = m_device->upload(*host, *buffer);
    if (!s.ok()) return s;
  }
  const int w = width, h = height, we = m_extWidth;
  const struct {
    DeviceBuffer* buffer;
    int rows, cols, type;
  } plan[] = {
      {&b.rot1, h, w, CV_8UC3},      {&b.rot2, h, w, CV_8UC3},       {&b.ext1, h, we, CV_8UC3},
      {&b.ext2, h, we, CV_8UC3},     {&b.laplacian, h, we, CV_32FC3}, {&b.fusedExt, h, we, CV_8UC3},
      {&b.fused, h, w, CV_8UC3},     {&b.ratio1, h, w, CV_32FC3},    {&b.ratio2, h, w, CV_32FC3},
      {&b.ratioIn1, h, w, CV_32FC3}, {&b.ratioIn2, h, w, CV_32FC3},  {&b.edges1, h, 2, CV_32FC3},
      {&b.edges2, h, 2, CV_32FC3},
  };
  for (const auto& p : plan) {
    const Status s = m_device->allocate(*p.buffer, p.rows, p.cols, p.type);
    if (!s.ok()) return s;
  }
  b.initialised = true;
  return Status();
}

Status MLPFusionCUDA::fuse(cv::InputArray src1, cv::InputArray src2, cv::OutputArray gain1, cv::OutputArray gain2) {
  const detail::InputShape in1 = detail::describeInput(src1), in2 = detail::describeInput(src2);
  if (in1.empty || in2.empty) return inputError("input image empty");
  if (in1.cols != m_width || in1.rows != m_height || in2.cols != m_width || in2.rows != m_height) {
    return inputError("input image size invalid");
  }
  if (CV_MAT_CN(in1.type) != 3 || CV_MAT_CN(in2.type) != 3) return inputError("input image channel invalid");
  if (CV_MAT_DEPTH(in1.type) != CV_8U || CV_MAT_DEPTH(in2.type) != CV_8U) {
    return inputError("input image depth invalid");
  }
  Buffers& b = *m_buffers;
  if (!b.initialised) return Status(kUninited, "not initialised");

  DeviceBuffer s1, s2;
  Status s = m_device->takeInput(src1, s1);
  if (s.ok()) s = m_device->takeInput(src2, s2);
  if (!s.ok()) return s;

  const int w = m_width, h = m_height, we = m_extWidth;
  auto v = [&](const DeviceBuffer& buffer) { return m_device->view(buffer); };
  // Views are stored in args.v in list order, so the order at each call is part of the contract
  // with the kernel. The block size must match the one given to gridOver, or the grid would not
  // cover the image.
  auto run = [&](seam::Kernel k, seam::Dim grid, int block, std::initializer_list<const DeviceBuffer*> views,
                 float f = 0.f, int i0 = 0, int i1 = 0) {
    seam::Args args;
    int i = 0;
    for (const DeviceBuffer* view : views) args.v[i++] = v(*view);
    args.f = f;
    args.i0 = i0;
    args.i1 = i1;
    return m_device->launch(k, grid, {block, block}, args);
  };

  // Rotated layout with wrap margins, right-hand side, DCT solve on the host.
  s = run(seam::kRemapExtend, gridOver(w, h, 16), 16,
          {&s1, &s2, &b.rotMapX, &b.rotMapY, &b.rot1, &b.rot2, &b.ext1, &b.ext2});
  if (s.ok()) s = run(seam::kLaplacian, gridOver(we, h, 16), 16, {&b.ext1, &b.ext2, &b.laplacian}, m_lambda);
  if (s.ok()) s = solvePoisson();
  if (s.ok()) s = run(seam::kFusionSide, gridOver(w, h, 32), 32, {&b.fusedExt, &b.fused});
  // Gains, smoothed and faded toward the poles.
  if (s.ok()) s = run(seam::kCalRatio, gridOver(w, h, 32), 32, {&b.rot1, &b.rot2, &b.fused, &b.ratio1, &b.ratio2});
  // The blur reads these copies while ratio1 and ratio2 receive the result; working in place would
  // mix blurred values into later neighbourhoods.
  if (s.ok()) s = m_device->copy(b.ratio1, b.ratioIn1);
  if (s.ok()) s = m_device->copy(b.ratio2, b.ratioIn2);
  if (s.ok()) s = run(seam::kBlur, gridOver(w, h, 32), 32, {&b.ratioIn1, &b.ratioIn2, &b.ratio1, &b.ratio2}, 0, 3, 11);
  // A quarter of the height; for heights 2 and 3 it is 0, and the pass is skipped rather than
  // launched with an empty grid.
  const int fade = h / 4;
  if (s.ok() && fade > 0) {
    s = run(seam::kControlRatioMap, gridOver(w, fade, 32), 32, {&b.ratio1, &b.ratio2}, 0, fade);
  }
  if (!s.ok()) return s;

  // Back to the input layout, then join each map across its left and right edges.
  DeviceBuffer g1, g2;
  // The caller's outputs are bound only now, so a failure in the steps above leaves them
  // untouched.
  s = m_device->bindOutput(gain1, b.gainOwn1, g1, h, w, CV_32FC3);
  if (s.ok()) s = m_device->bindOutput(gain2, b.gainOwn2, g2, h, w, CV_32FC3);
  if (s.ok()) s = run(seam::kRemap, gridOver(w, h, 32), 32, {&b.ratio1, &b.backMapX, &b.backMapY, &g1});
  if (s.ok()) s = run(seam::kRemap, gridOver(w, h, 32), 32, {&b.ratio2, &b.backMapX, &b.backMapY, &g2});
  const int side = this->side();
  if (s.ok() && side > 0) {
    for (auto [gain, edges] : {std::pair{&g1, &b.edges1}, std::pair{&g2, &b.edges2}}) {
      // Two values per row are saved before the next pass receives the same gain buffer, so they
      // stay available while its side columns change.
      s = run(seam::kCopyEdges, gridOver(1, h, 32), 32, {gain, edges});
      if (s.ok()) s = run(seam::kControlLeftAndRight, gridOver(side, h, 32), 32, {gain, edges}, 0, side);
      if (!s.ok()) break;
    }
  }
  return s;
}

// Solves each colour channel on its own: a DCT turns the linear system into one division per
// coefficient, and the inverse DCT gives the pixels. The downloaded planes must have the size of
// m_denominatorHost.
Status MLPFusionCUDA::solvePoisson() {
  Buffers& b = *m_buffers;
  cv::Mat rhs;
  Status s = m_device->download(b.laplacian, rhs);
  if (!s.ok()) return s;
  std::vector<cv::Mat> planes;
  cv::split(rhs, planes);
  cv::Mat scratch;
  for (cv::Mat& plane : planes) {
    cv::dct(plane, scratch, 0);
    cv::divide(scratch, m_denominatorHost, scratch, 1);
    cv::idct(scratch, plane, 0);
  }
  cv::Mat solution, solution8;
  cv::merge(planes, solution);
  // Rounds and saturates to 0..255, since fusedExt holds 8-bit pixels: a solved value of 260.3
  // becomes 255.
  solution.convertTo(solution8, CV_8UC3, 1, 0);
  return m_device->upload(solution8, b.fusedExt);
}

}  // namespace zuv
