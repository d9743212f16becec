/*
 * Keeps the blender's maps, flows and alphas in device memory and runs frames against them. init
 * uploads what the base class computed on the host and then sets the ready flag; until that is
 * set, frames and new maps are refused. A frame goes through frameEntry (kind check, grey copy) to
 * stitchFrame, which warps it into two belts, reads them back for the host stitcher, uploads two
 * flow fields and refines the panorama map with them. That map persists between frames, and the
 * getters return views into it rather than copies. Internal steps pass a status up, 0 for success,
 * and the frame calls turn a failure into -1.
 */
#include "ZidaDuzuvuvaViv/Cuda/SeamlessBlender/BlenderBase/CudaSeamlessBlenderImpl.h"

#include "ZidaDuzuvuvaViv/Cuda/kernels/DeviceImage.h"
#include "ZidaDuzuvuvaViv/Cuda/kernels/cuda_kor.h"
#include "ZidaDuzuvuvaViv/Cuda/kernels/cuda_kor_seamless.h"
#include "cumat/cumat.h"
#include "cumat/private/util_cuda.h"
#include "llog/llog.h"

namespace kor {

namespace rt = zuv::rt;
using cuda::DeviceImage;

// Device state behind a pointer, so init can drop all of it at once by replacing the object. Views
// handed out earlier must not be used after that.
struct CudaSeamlessBlenderImpl::Device {
  DeviceImage ownMap;
  // The map the frames refine: ownMap's memory, or the caller's map.
  cv::cuda::GpuMat fisheye2SphereMap;
  // Read by the refinement of both lenses, so the two streams share it.
  DeviceImage line2SphereMap;
  // Where a belt pixel samples its fisheye image. updateBeltMaps rebuilds this pair from the
  // sphere-to-line maps and the current panorama map, so it must follow a change of map.
  DeviceImage leftFisheye2LineMap, rightFisheye2LineMap;
  DeviceImage leftSphere2LineMap, rightSphere2LineMap;
  // Named after the belt being displaced: the right flow goes with the right belt map and weight,
  // the left flow with the left ones.
  DeviceImage rightBeltFlow, leftBeltFlow;
  DeviceImage leftBeltWeight, rightBeltWeight;
  DeviceImage leftBeltImage, rightBeltImage;
  // Larger intermediate belts, allocated when beltAccuracyLevel_ is 1 and shrunk into the belt
  // images.
  DeviceImage leftBeltImageFull, rightBeltImageFull;
  // Grey copies of BGR frames.
  DeviceImage grey[2];
  std::vector<DeviceImage> templateAlphaLevels;
  // Host side of the round trip to the dynamic stitcher: belts come down, flows go up.
  cv::Mat leftBeltImageHost, rightBeltImageHost;
  cv::Mat rightBeltFlowHost, leftBeltFlowHost;
  // Set as the last step of a successful init; frameEntry and acceptMap test it before touching
  // the maps.
  bool ready = false;
  // Limits the refusal message to one per init, so a video loop does not log it for each frame.
  bool refusalLogged = false;
};

namespace {

// The image of a frame argument: a GPU matrix, or the first of a list of
// them (empty for an empty list). False for any other kind.
bool gpuImage(cv::InputArray in, cv::cuda::GpuMat& out) {
  // The kind is tested first because the accessor for a single matrix and the one for a list each
  // fit one kind of argument.
  if (in.kind() == cv::_InputArray::CUDA_GPU_MAT) {
    out = cuda::gpuMatOf(in);
    return true;
  }
  if (in.kind() == cv::_InputArray::STD_VECTOR_CUDA_GPU_MAT) {
    const std::vector<cv::cuda::GpuMat>& list = cuda::gpuMatListOf(in);
    out = list.empty() ? cv::cuda::GpuMat() : list[0];
    return true;
  }
  return false;
}

// The rectangle of `stack`, or an empty image when it does not lie inside.
cv::cuda::GpuMat regionOf(const cv::cuda::GpuMat& stack, const std::vector<cv::Rect>& regions, int lens) {
  // An index past the list gives an empty image too. The index must not be negative, as it is cast
  // to size_t below; the callers here pass 0 or 1.
  if (stack.empty() || lens >= static_cast<int>(regions.size())) return cv::cuda::GpuMat();
  const cv::Rect& r = regions[static_cast<size_t>(lens)];
  // The far edges are exclusive: a rectangle with y 960 and height 960 fits a stack of 1920 rows,
  // because 1920 > 1920 is false, but not one of 1919 rows.
  if (r.x < 0 || r.y < 0 || r.x + r.width > stack.cols || r.y + r.height > stack.rows) return cv::cuda::GpuMat();
  return stack(r);
}

// The two lens streams of one frame, released (without waiting) at the end.
struct LensStreams {
  void* left = nullptr;
  void* right = nullptr;
  int create() {
    int status = rt::StreamCreate(&left);
    if (status == rt::kSuccess) status = rt::StreamCreate(&right);
    return status;
  }
  // Runs on each return path of stitchFrame once the streams object exists, including the early
  // error returns.
  ~LensStreams() {
    rt::StreamDestroy(left);
    rt::StreamDestroy(right);
  }
};

// Size of a belt image matching the wanted size.
bool hasSize(const DeviceImage& m, int rows, int cols) {
  // An image that was never created counts as a mismatch, so callers use this one test for both
  // first allocation and a changed size.
  const cv::cuda::GpuMat g = m.gpu();
  return !g.empty() && g.rows == rows && g.cols == cols;
}

}  // namespace

// device_ is never null from here on, since init replaces it with another new object; the getters
// can therefore dereference it before the first init.
CudaSeamlessBlenderImpl::CudaSeamlessBlenderImpl() : device_(std::make_unique<Device>()) {}

// Defined here rather than in the header because unique_ptr needs the complete Device type to
// delete it.
CudaSeamlessBlenderImpl::~CudaSeamlessBlenderImpl() = default;

// The old device state goes first, so a failure in the base set-up also leaves the blender not
// ready. The base init must precede the rest: it supplies the belt sizes and host maps used below.
int CudaSeamlessBlenderImpl::init(const std::string& offset) {
  const char* who = "kor::CudaSeamlessBlenderImpl::init";
  device_ = std::make_unique<Device>();
  const int rc = SeamlessBlenderImpl::init(offset);
  if (rc != 0) return rc;
  device_->rightBeltFlowHost = cv::Mat::zeros(beltHeight_, beltWidth_, CV_32FC2);
  device_->leftBeltFlowHost = cv::Mat::zeros(beltHeight_, beltWidth_, CV_32FC2);
  const int status = uploadMaps();
  if (status != 0) {
    // Some uploads may have succeeded; a new Device frees them and leaves the ready flag false.
    device_ = std::make_unique<Device>();
    LOG(ERROR) << who << " could not put the maps on the device (" << rt::GetErrorString(status)
               << "); frames are refused until the next init";
    return -1;
  }
  device_->ready = true;
  return 0;
}

// Copies the host maps to the device and returns the first non-zero status. A failure leaves a
// partial set, which init throws away.
int CudaSeamlessBlenderImpl::uploadMaps() {
  Device& d = *device_;
  int status = d.ownMap.upload(mapStack_);
  // Taken after the upload so that the header refers to the memory just filled. This also drops a
  // map shared by the caller before this init.
  d.fisheye2SphereMap = d.ownMap.gpu();
  // The flows are paired by the belt they move: left-to-right goes to the right belt,
  // right-to-left to the left belt.
  const std::pair<DeviceImage*, const cv::Mat*> uploads[] = {
      {&d.line2SphereMap, &line2Sphere_},          {&d.leftFisheye2LineMap, &leftFisheye2Line_},
      {&d.rightFisheye2LineMap, &rightFisheye2Line_}, {&d.leftSphere2LineMap, &leftSphere2Line_},
      {&d.rightSphere2LineMap, &rightSphere2Line_}, {&d.rightBeltFlow, &leftToRightFlow_},
      {&d.leftBeltFlow, &rightToLeftFlow_},         {&d.leftBeltWeight, &leftAlpha_},
      {&d.rightBeltWeight, &rightAlpha_}};
  for (const auto& u : uploads) {
    if (status != 0) break;
    status = u.first->upload(*u.second);
  }
  d.templateAlphaLevels.resize(alphaTemplates_.size());
  for (size_t k = 0; status == 0 && k < alphaTemplates_.size(); ++k)
    status = d.templateAlphaLevels[k].upload(alphaTemplates_[k]);
  return status;
}

// Checks a caller's map and, if it fits, makes it the current one; a refused map changes nothing.
// Storing the header shares the pixels, so later refinements write into the caller's memory.
bool CudaSeamlessBlenderImpl::acceptMap(cv::InputArray map, const char* who) {
  if (map.kind() != cv::_InputArray::CUDA_GPU_MAT) {
    LOG(ERROR) << who << " needs a cv::cuda::GpuMat map; the old map is kept";
    return false;
  }
  if (!device_->ready) {
    LOG(INFO) << who << " called before a successful init; ignored";
    return false;
  }
  const cv::cuda::GpuMat g = cuda::gpuMatOf(map);
  // The width must match exactly, while extra rows are allowed: two lenses with an output height
  // of 960 need at least 1920 rows.
  if (g.type() != CV_32FC2 || g.cols != outputWidth_ || g.rows < lensCount_ * outputHeight_) {
    LOG(ERROR) << who << " needs a " << outputWidth_ << " x " << lensCount_ * outputHeight_
               << " CV_32FC2 map; the old map is kept";
    return false;
  }
  device_->fisheye2SphereMap = g;
  return true;
}

void CudaSeamlessBlenderImpl::setFisheye2SphereMap(cv::InputArray map) {
  if (acceptMap(map, "kor::CudaSeamlessBlenderImpl::setFisheye2SphereMap")) updateBeltMaps();
}

void CudaSeamlessBlenderImpl::setFisheye2SphereMapForSteadix(cv::InputArray map) {
  if (!acceptMap(map, "kor::CudaSeamlessBlenderImpl::setFisheye2SphereMapForSteadix")) return;
  // With a single input image the map is converted before the belt maps are derived from it. If
  // the conversion fails, the belt maps are not rebuilt.
  if (inputLayout_ == 1 && cuda_kor_seamless::convertFisheye2SphereMap_57KTo4K(device_->fisheye2SphereMap) != 0)
    return;
  updateBeltMaps();
}

// Chains each lens's sphere-to-line map with its rectangle of the panorama map to get the
// belt-to-fisheye map. The filter takes both results, so it waits until both merges have
// succeeded.
int CudaSeamlessBlenderImpl::updateBeltMaps() {
  Device& d = *device_;
  const int W = outputWidth_, H = outputHeight_;
  cv::cuda::GpuMat left = d.leftFisheye2LineMap.gpu();
  cv::cuda::GpuMat right = d.rightFisheye2LineMap.gpu();
  int status = cuda_kor_seamless::mapMerge(d.leftSphere2LineMap.gpu(), regionOf(d.fisheye2SphereMap, lensRegions_, 0),
                                           left, beltWidth_, beltHeight_, W, H);
  if (status == 0)
    status = cuda_kor_seamless::mapMerge(d.rightSphere2LineMap.gpu(),
                                         regionOf(d.fisheye2SphereMap, lensRegions_, 1), right, beltWidth_,
                                         beltHeight_, W, H);
  if (status == 0) status = cuda_kor_seamless::filterFisheye2LineMap(left, right);
  return status;
}

int CudaSeamlessBlenderImpl::setImage(cv::InputArray image) {
  return frameEntry(image, cv::noArray(), false, false, "kor::CudaSeamlessBlenderImpl::setImage");
}

int CudaSeamlessBlenderImpl::setFrame(cv::InputArray frame) {
  return frameEntry(frame, cv::noArray(), false, true, "kor::CudaSeamlessBlenderImpl::setFrame");
}

int CudaSeamlessBlenderImpl::setFrame(cv::InputArray left, cv::InputArray right) {
  return frameEntry(left, right, true, true, "kor::CudaSeamlessBlenderImpl::setFrame");
}

// Common path of the image and frame calls. The kind check comes before the ready check, so a
// wrong argument is reported as such even before init. The video flag is passed on unchanged to
// the dynamic stitcher.
int CudaSeamlessBlenderImpl::frameEntry(cv::InputArray first, cv::InputArray second, bool pair, bool video,
                                        const char* who) {
  std::vector<cv::cuda::GpuMat> images(pair ? 2 : 1);
  if (!gpuImage(first, images[0]) || (pair && !gpuImage(second, images[1]))) {
    LOG(INFO) << who << "wrong input!";
    return -1;
  }
  if (!device_->ready) {
    if (!device_->refusalLogged)
      LOG(ERROR) << who << " refused: init did not put the maps on the device";
    device_->refusalLogged = true;
    return -1;
  }
  // The first image decides whether conversion is considered at all; within a pair, an image that
  // is not 3-channel is passed on as it is and judged by stitchFrame.
  if (images[0].channels() == 3) {
    // Grey copies; the caller's images stay as they are.
    for (size_t k = 0; k < images.size(); ++k) {
      if (images[k].channels() != 3) continue;
      DeviceImage& grey = device_->grey[k];
      // The grey buffer is kept between frames and reallocated when size or depth changes, for
      // example when 8-bit frames are followed by 16-bit ones.
      if (!hasSize(grey, images[k].rows, images[k].cols) || grey.gpu().depth() != images[k].depth()) {
        const int status = grey.create(images[k].rows, images[k].cols, CV_MAKETYPE(images[k].depth(), 1));
        if (status != 0) {
          LOG(ERROR) << who << " no device memory for the grey frame (" << rt::GetErrorString(status) << ")";
          return -1;
        }
      }
      const zuv::CUMat bgr(images[k]);
      zuv::CUMat out(grey.gpu());
      bgr.cvtColorTo(out, 2);
      images[k] = grey.gpu();
    }
  }
  return stitchFrame(images, video);
}

// Turns one frame into a refined panorama map. Every check and allocation comes before the first
// GPU work, so a refused frame leaves the map untouched.
int CudaSeamlessBlenderImpl::stitchFrame(const std::vector<cv::cuda::GpuMat>& images, bool video) {
  const char* who = "kor::CudaSeamlessBlenderImpl::stitchFrame";
  Device& d = *device_;
  // Layout 1 holds both lenses in one image; other layouts need one image per lens, so the
  // two-image setFrame is refused in layout 1 and the single-image calls in the others.
  const size_t wanted = inputLayout_ == 1 ? 1 : 2;
  if (images.size() != wanted) {
    LOG(ERROR) << who << " map mode " << inputLayout_ << " takes " << wanted << " image(s), got " << images.size();
    return -1;
  }
  for (const cv::cuda::GpuMat& m : images) {
    if (m.empty() || m.channels() != 1 || (m.depth() != CV_8U && m.depth() != CV_16U)) {
      LOG(ERROR) << who << " needs 8-bit grey or BGR frames (or 16-bit grey), got type " << m.type();
      return -1;
    }
  }
  // Without its set-up the stitcher could not supply flows, so the frame is refused before any
  // work is queued.
  if (stitchMode_ == 4 && !dynamicStitcherReady_) {
    LOG(ERROR) << who << " stitch mode 4 needs initDynamicStitcher first";
    return -1;
  }
  const int Wb = beltWidth_, Hb = beltHeight_;
  int status = 0;
  // Both belts are recreated together if either is missing or has the wrong size.
  if (!hasSize(d.leftBeltImage, Hb, Wb) || !hasSize(d.rightBeltImage, Hb, Wb)) {
    status = d.leftBeltImage.create(Hb, Wb, CV_8UC1);
    if (status == 0) status = d.rightBeltImage.create(Hb, Wb, CV_8UC1);
  }
  if (status == 0 && beltAccuracyLevel_ == 1 &&
      (!hasSize(d.leftBeltImageFull, fullBeltHeight_, fullBeltWidth_) ||
       !hasSize(d.rightBeltImageFull, fullBeltHeight_, fullBeltWidth_))) {
    status = d.leftBeltImageFull.create(fullBeltHeight_, fullBeltWidth_, CV_8UC1);
    if (status == 0) status = d.rightBeltImageFull.create(fullBeltHeight_, fullBeltWidth_, CV_8UC1);
  }
  // Declared at function scope because the same two streams serve the warp and, further down, the
  // refinement.
  LensStreams streams;
  if (status == 0) status = streams.create();
  if (status == 0) status = warpIntoBelts(images, streams.left, streams.right);
  if (status != 0) {
    LOG(ERROR) << who << " the belt images could not be made (" << rt::GetErrorString(status) << ")";
    return -1;
  }

  // Cleared for each frame: in stitch modes other than 4 nothing fills them, and the refinement
  // then runs with zero displacement instead of an old flow.
  d.rightBeltFlowHost.setTo(cv::Scalar::all(0));
  d.leftBeltFlowHost.setTo(cv::Scalar::all(0));
  status = cuda::downloadFrom(d.leftBeltImage.gpu(), d.leftBeltImageHost);
  if (status == 0) status = cuda::downloadFrom(d.rightBeltImage.gpu(), d.rightBeltImageHost);
  if (status != 0) {
    LOG(ERROR) << who << " the belt images could not be read back (" << rt::GetErrorString(status) << ")";
    return -1;
  }
  if (stitchMode_ == 4) {
    dynamicStitcher_.process(d.leftBeltImageHost, d.rightBeltImageHost, d.rightBeltFlowHost, d.leftBeltFlowHost,
                             video ? 1 : 0);
    // Read after process, so the index reflects the state this frame left behind.
    alphaIndex_ = dynamicStitcher_.getState();
  }
  // Both flows must be on the device before the refinement below, which reads them from there.
  status = cuda::uploadInto(d.rightBeltFlowHost, d.rightBeltFlow.gpu());
  if (status == 0) status = cuda::uploadInto(d.leftBeltFlowHost, d.leftBeltFlow.gpu());

  const int W = outputWidth_, H = outputHeight_;
  // Views, not copies: what the refinement writes through them lands in the panorama map. A lens
  // rectangle outside the map gives an empty view.
  cv::cuda::GpuMat leftRegion = regionOf(d.fisheye2SphereMap, lensRegions_, 0);
  cv::cuda::GpuMat rightRegion = regionOf(d.fisheye2SphereMap, lensRegions_, 1);
  if (status == 0)
    status = cuda_kor_seamless::gpu_getLineSphereMap(d.leftFisheye2LineMap.gpu(), d.leftBeltFlow.gpu(),
                                                     d.leftBeltWeight.gpu(), d.line2SphereMap.gpu(), leftRegion,
                                                     Wb, Hb, W, H, streams.left);
  if (status == 0)
    status = cuda_kor_seamless::gpu_getLineSphereMap(d.rightFisheye2LineMap.gpu(), d.rightBeltFlow.gpu(),
                                                     d.rightBeltWeight.gpu(), d.line2SphereMap.gpu(), rightRegion,
                                                     Wb, Hb, W, H, streams.right);
  if (status != 0) {
    LOG(ERROR) << who << " the panorama map was not refined (" << rt::GetErrorString(status) << ")";
    return -1;
  }
  return 0;
}

// Samples each lens image through its belt map, the left on one stream and the right on the other.
// Returns the first failing status.
int CudaSeamlessBlenderImpl::warpIntoBelts(const std::vector<cv::cuda::GpuMat>& images, void* leftStream,
                                           void* rightStream) {
  Device& d = *device_;
  const cv::cuda::GpuMat& left = images[0];
  // A single image holds both lenses, so both warps read it and the belt maps pick the right part.
  const cv::cuda::GpuMat& right = images.size() > 1 ? images[1] : images[0];
  // When the full belt has the same size as the belt, the intermediate image would gain nothing,
  // so even level 1 warps directly.
  const bool full = fullBeltWidth_ == beltWidth_ && fullBeltHeight_ == beltHeight_;
  if (full || beltAccuracyLevel_ == 0) {
    cv::cuda::GpuMat lb = d.leftBeltImage.gpu(), rb = d.rightBeltImage.gpu();
    int status = cuda_kor::mapImageNorm(left, lb, d.leftFisheye2LineMap.gpu(), 1.0f, leftStream);
    if (status == 0) status = cuda_kor::mapImageNorm(right, rb, d.rightFisheye2LineMap.gpu(), 1.0f, rightStream);
    return status;
  }
  if (beltAccuracyLevel_ != 1) return 0;  // the belt images keep their content
  cv::cuda::GpuMat lf = d.leftBeltImageFull.gpu(), rf = d.rightBeltImageFull.gpu();
  int status = cuda_kor::mapImageNorm(left, lf, d.leftFisheye2LineMap.gpu(), 1.0f, leftStream);
  if (status == 0) status = cuda_kor::mapImageNorm(right, rf, d.rightFisheye2LineMap.gpu(), 1.0f, rightStream);
  if (status != 0) return status;
  // The resize runs on the default stream, after both lens streams.
  const zuv::CUMat leftFull(lf), rightFull(rf);
  zuv::CUMat leftBelt(d.leftBeltImage.gpu()), rightBelt(d.rightBeltImage.gpu());
  zuv::resize(leftFull, leftBelt, 0);
  zuv::resize(rightFull, rightBelt, 0);
  // The resize calls give no status here, so the runtime's last error is what tells the caller
  // whether they failed.
  return rt::GetLastError();
}

cv::cuda::GpuMat CudaSeamlessBlenderImpl::fisheye2SphereMap() const { return device_->fisheye2SphereMap; }
cv::cuda::GpuMat CudaSeamlessBlenderImpl::leftBeltImage() const { return device_->leftBeltImage.gpu(); }
cv::cuda::GpuMat CudaSeamlessBlenderImpl::rightBeltImage() const { return device_->rightBeltImage.gpu(); }
bool CudaSeamlessBlenderImpl::deviceReady() const { return device_->ready; }

// Gives a view that later frames keep refining; a caller who needs a fixed result must copy it.
// Before a successful init the map is empty, and so is the view.
void CudaSeamlessBlenderImpl::handOutMap(cv::OutputArray out, int flag, int lens, const char* who) {
  if (flag != 0) return;
  if (out.kind() != cv::_InputArray::CUDA_GPU_MAT) {
    LOG(ERROR) << who << " needs a cv::cuda::GpuMat output; left as it is";
    return;
  }
  out.getGpuMatRef() = regionOf(device_->fisheye2SphereMap, lensRegions_, lens);
}

void CudaSeamlessBlenderImpl::getLeftMap(cv::OutputArray out, int flag) {
  handOutMap(out, flag, 0, "kor::CudaSeamlessBlenderImpl::getLeftMap");
}

void CudaSeamlessBlenderImpl::getRightMap(cv::OutputArray out, int flag) {
  handOutMap(out, flag, 1, "kor::CudaSeamlessBlenderImpl::getRightMap");
}

// Unlike handOutMap, an output of another kind is passed over without a log line.
void CudaSeamlessBlenderImpl::handOutAlpha(cv::OutputArray out, int flag, int lens) {
  if (flag != 0) return;
  const std::vector<DeviceImage>& levels = device_->templateAlphaLevels;
  if (out.kind() == cv::_InputArray::CUDA_GPU_MAT) {
    out.getGpuMatRef() = levels.empty() ? cv::cuda::GpuMat() : regionOf(levels[0].gpu(), lensRegions_, lens);
  } else if (out.kind() == cv::_InputArray::STD_VECTOR_CUDA_GPU_MAT) {
    // The kind check above is what makes this cast valid. The list is resized to the number of
    // levels, so old entries beyond it disappear and no levels means an empty list.
    auto& list = *static_cast<std::vector<cv::cuda::GpuMat>*>(out.getObj());
    list.resize(levels.size());
    for (size_t k = 0; k < levels.size(); ++k) list[k] = regionOf(levels[k].gpu(), lensRegions_, lens);
  }
}

void CudaSeamlessBlenderImpl::getLeftTemplateAlpha(cv::OutputArray out, int flag) { handOutAlpha(out, flag, 0); }

void CudaSeamlessBlenderImpl::getRightTemplateAlpha(cv::OutputArray out, int flag) { handOutAlpha(out, flag, 1); }

}  // namespace kor
