/*
 * Moves the belt sampling of a seamless blender onto an OpenCL device and leaves flow matching and
 * map merging on the CPU. A frame arrives as host images or as OpenGL textures; either way
 * leftSource_ and rightSource_ end up pointing at device images. The kernel then samples these
 * through the fish-line maps into two line images, which are downloaded for the stitcher. init
 * must come first, since it builds the session, maps and line images, and initDynamicStitcher must
 * precede device frames. If the device set-up fails, host frames go to the base class instead.
 */
#include "ZidaDuzuvuvaViv/opencl2_svm/seamless_blender/seamless_blender_cl2_svm.h"

#include <future>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"
#include "hpc/opencl/oclExec.h"
#include "llog/llog.h"

namespace kor {

namespace {

// This name is both the key of the source map given to the session and the kernel looked up at run
// time, so it must match the function name inside the source text below.
constexpr const char* kKernel = "ocl_kernel_map_line_image";

// Every work item samples both lens images at its fish-line positions.
// The lens images are normalised 8-bit images, so the linear filter is
// defined; the line images take the filtered value rounded back to 8 bits.
constexpr const char* kKernelSource = R"CLC(
__kernel void ocl_kernel_map_line_image(__read_only image2d_t left_src_image, __read_only image2d_t right_src_image,
                                        __read_only image2d_t left_fish_line_map,
                                        __read_only image2d_t right_fish_line_map,
                                        __write_only image2d_t left_line_image,
                                        __write_only image2d_t right_line_image) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  if (x >= get_image_width(left_line_image) || y >= get_image_height(left_line_image)) return;
  const sampler_t texel = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
  const sampler_t lens = CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_LINEAR;
  const float2 l = read_imagef(left_fish_line_map, texel, (int2)(x, y)).xy;
  const float2 r = read_imagef(right_fish_line_map, texel, (int2)(x, y)).xy;
  write_imagef(left_line_image, (int2)(x, y), read_imagef(left_src_image, lens, l));
  write_imagef(right_line_image, (int2)(x, y), read_imagef(right_src_image, lens, r));
}
)CLC";

// Folds device errors into one status of -40; the OpenCL code itself survives only in the log
// line.
zuv::Status failure(const char* what, int code) {
  LOG(ERROR) << what << " error:" << code;
  return zuv::Status(-40, what, "zuv");
}

// A matrix, or the first of a list of matrices.
bool hostImage(cv::InputArray in, cv::Mat& out) {
  // Only a matrix header is taken here: out shares its pixels with the caller, so later steps must
  // not write into it.
  if (in.kind() == cv::_InputArray::MAT) {
    out = in.getMat();
    return true;
  }
  // The total check keeps an empty list away from getMat(0); such a list falls through to false.
  if (in.kind() == cv::_InputArray::STD_VECTOR_MAT && in.total() > 0) {
    out = in.getMat(0);
    return true;
  }
  return false;
}

// Grey 8-bit working copies; false (logged) for other channel counts.
bool toGrey(std::vector<cv::Mat>& images) {
  // The first image sets the channel count that the others must match, so the list must hold at
  // least one image. Both setFrame callers pass one or two non-empty ones.
  const int channels = images[0].channels();
  if (channels != 1 && channels != 3) {
    LOG(ERROR) << "invalid input image channel:" << channels;
    return false;
  }
  for (cv::Mat& m : images) {
    if (m.depth() != CV_8U || m.channels() != channels) {
      LOG(ERROR) << "kor::SeamlessBlenderCl2Svm::setFrame the lens images must be 8-bit and alike";
      return false;
    }
    if (channels == 3) {
      // A fresh matrix per image takes the conversion, and m is then pointed at it. Converting in
      // place could touch the caller's pixels, which m still shares. One-channel images stay
      // shared and are only read.
      cv::Mat grey;
      cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
      m = grey;
    }
  }
  return true;
}

// A two-channel map into a map image of two or four channels.
int32_t uploadMap(zuv::oclMem& image, const cv::Mat& map) {
  // The padded form works with the same kernel because it reads only the first two components: a
  // position (0.25, 0.5) is stored as (0.25, 0.5, 0, 0). The map must be of 32-bit floats, since
  // merge needs the same depth as the zero planes.
  if (image.channels == 2) return image.uploadImg(map);
  cv::Mat wide;
  cv::Mat zero(map.size(), CV_32FC1, cv::Scalar(0));
  std::vector<cv::Mat> parts;
  cv::split(map, parts);
  parts.push_back(zero);
  parts.push_back(zero);
  cv::merge(parts, wide);
  return image.uploadImg(wide);
}

}  // namespace

SeamlessBlenderCl2Svm::SeamlessBlenderCl2Svm() = default;

// The members then go in reverse order: source images, line images,
// fish-line maps, the session.
SeamlessBlenderCl2Svm::~SeamlessBlenderCl2Svm() { releaseTextureImages(); }

// Only stores the handles. The session takes them when InitOcl runs, so they must be set before
// init; a later change does not reach a session already made.
void SeamlessBlenderCl2Svm::setGlContext(uint64_t context, uint64_t display) {
  glContext_ = context;
  glDisplay_ = display;
}

// A failure of the base init is returned as it is, before any device state is touched. A failure
// of the device set-up is only logged and still gives 0, because host frames can be sampled
// without the device.
int SeamlessBlenderCl2Svm::init(const std::string& offset) {
  const int result = SeamlessBlenderImpl::init(offset);
  if (result != 0) return result;
  // Line buffers that already have the belt's size and type are kept over a repeated init.
  if (leftLine_.rows != beltHeight_ || leftLine_.cols != beltWidth_ || leftLine_.type() != CV_8UC1)
    leftLine_ = cv::Mat::zeros(beltHeight_, beltWidth_, CV_8UC1);
  if (rightLine_.rows != beltHeight_ || rightLine_.cols != beltWidth_ || rightLine_.type() != CV_8UC1)
    rightLine_ = cv::Mat::zeros(beltHeight_, beltWidth_, CV_8UC1);
  const zuv::Status s = InitOcl(leftFisheye2Line_, rightFisheye2Line_);
  if (!s.ok()) LOG(INFO) << "kor::SeamlessBlenderCl2Svm::init the device is not set up; frames are sampled on the CPU";
  return 0;
}

// Builds the device side from scratch: session, two map images with their contents, then two line
// images. Source images are not made here, since their size is known only from the first host
// frame.
zuv::Status SeamlessBlenderCl2Svm::InitOcl(const cv::Mat& leftFishLineMap, const cv::Mat& rightFishLineMap) {
  // Lowered first and raised only on the last step, so every early return leaves the device path
  // off.
  deviceReady_ = false;
  // Images of the previous session go before the session is replaced. The two source handles are
  // plain copies that own nothing, so they are cleared along with their owners.
  releaseTextureImages();
  sourceImages_.clear();
  leftSource_ = rightSource_ = nullptr;
  const zuv::oclSession::SourceMap sources = {{kKernel, kKernelSource}};
  LOG(INFO) << "gl context:" << reinterpret_cast<void*>(glContext_) << " display:"
            << reinterpret_cast<void*>(glDisplay_);
  session_ = std::make_shared<zuv::oclSession>();
  int code = 0;
  try {
    code = session_->create(sources, nullptr, reinterpret_cast<void*>(glContext_), reinterpret_cast<void*>(glDisplay_));
  } catch (const zuv::CLException& e) {
    LOG(ERROR) << "kor::SeamlessBlenderCl2Svm::InitOcl " << e.message << " " << e.function;
    // An exception becomes a plain code, so both kinds of failure leave through the same check
    // below.
    code = -1;
  }
  if (code != 0) return failure("session create error!", code);
  session_->logDeviceInfo();
  const cv::Mat* maps[2] = {&leftFishLineMap, &rightFishLineMap};
  // Index 0 is the left lens and 1 the right; MapLineImage and refreshMapImages rely on the same
  // order.
  for (int i = 0; i < 2; ++i) {
    code = fishLineMaps_[i].create(imageKind_, beltWidth_, beltHeight_, 2, CL_MEM_READ_ONLY, CL_FLOAT, session_);
    // Some devices (PoCL) have no two-channel images: the map then takes four.
    if (code == CL_INVALID_OPERATION || code == CL_IMAGE_FORMAT_NOT_SUPPORTED)
      code = fishLineMaps_[i].create(imageKind_, beltWidth_, beltHeight_, 4, CL_MEM_READ_ONLY, CL_FLOAT, session_);
    if (code != 0) return failure("fish_line_map initMem error!", code);
    uploadMap(fishLineMaps_[i], *maps[i]);
  }
  for (zuv::oclMem& line : lineImages_) {
    // With this format the kernel's float output from 0 to 1 is stored as a byte: 0.2 becomes 51.
    code = line.create(imageKind_, beltWidth_, beltHeight_, 1, CL_MEM_WRITE_ONLY, CL_UNORM_INT8, session_);
    if (code != 0) return failure("line_image_tex initMem error!", code);
  }
  deviceReady_ = true;
  return zuv::Status(0, "", "zuv");
}

// Appends to sourceImages_, so the list must be empty on entry. A failure on the second image
// leaves the first in the list, and hostFrame then clears it.
zuv::Status SeamlessBlenderCl2Svm::InitSrcImageTex(int width, int height, int count) {
  if (count != 1 && count != 2) return zuv::Status(-10, "", "zuv");
  for (int i = 0; i < count; ++i) {
    auto image = std::make_shared<zuv::oclMem>();
    const int code = image->create(imageKind_, width, height, 1, CL_MEM_READ_ONLY, CL_UNORM_INT8, session_);
    if (code != 0) return failure("src_image_tex initMem error!", code);
    sourceImages_.push_back(image);
    (i == 0 ? leftSource_ : rightSource_) = image->clImage;
  }
  // One image holds both lenses, so both kernel arguments name it and the two maps pick different
  // positions inside it.
  if (count == 1) rightSource_ = leftSource_;
  LOG(INFO) << "init src image count:" << count;
  return zuv::Status(0, "", "zuv");
}

// Runs the kernel on whatever leftSource_ and rightSource_ currently name, host upload or texture
// alike, then reads both line images back. The sources must therefore be set, and textures
// acquired, before the call.
zuv::Status SeamlessBlenderCl2Svm::MapLineImage(cv::Mat& leftLine, cv::Mat& rightLine) {
  // Arguments are bound by position, so this order must follow the kernel's parameter list. Each
  // entry is the address of a handle, not the handle itself.
  std::vector<zuv::oclExec::KernelArg> args = {
      {sizeof(cl_mem), &leftSource_},
      {sizeof(cl_mem), &rightSource_},
      {sizeof(cl_mem), &fishLineMaps_[0].clImage},
      {sizeof(cl_mem), &fishLineMaps_[1].clImage},
      {sizeof(cl_mem), &lineImages_[0].clImage},
      {sizeof(cl_mem), &lineImages_[1].clImage},
  };
  int code = zuv::oclExec::AddTaskKernels(session_, kKernel, args);
  if (code != 0) return failure("AddTaskKernels error", code);
  // One work item per line pixel, width first, matching the x and y the kernel takes from its
  // global ids.
  const size_t global[2] = {static_cast<size_t>(beltWidth_), static_cast<size_t>(beltHeight_)};
  // Waiting here means the downloads below read finished images.
  code = zuv::oclExec::ExecWithWait(session_, kKernel, global, nullptr);
  if (code != 0) return failure("ExecWithWait error", code);
  code = lineImages_[0].downloadImg(leftLine);
  if (code == 0) code = lineImages_[1].downloadImg(rightLine);
  if (code != 0) return failure("download line image error", code);
  return zuv::Status(0, "", "zuv");
}

void SeamlessBlenderCl2Svm::mergeLens(int lens) {
  // The band is a view into mapStack_, not a copy, so what is merged into it lands in the shared
  // map. The two lenses run at the same time, each on its own region.
  cv::Mat band = mapStack_(lensRegions_[static_cast<size_t>(lens)]);
  if (lens == 0) {
    // Each lens takes the flow that leads towards it: right to left for the left lens, left to
    // right for the right.
    refineLensMap(leftFisheye2Line_, rightToLeftFlow_, leftAlpha_, line2Sphere_, band, 6);
  } else {
    refineLensMap(rightFisheye2Line_, leftToRightFlow_, rightAlpha_, line2Sphere_, band, 6);
  }
}

int SeamlessBlenderCl2Svm::processFrame(bool sequence) {
  // Without this frame's line images there is nothing to match.
  if (!MapLineImage(leftLine_, rightLine_).ok()) return -1;
  dynamicStitcher_.process(leftLine_, rightLine_, leftToRightFlow_, rightToLeftFlow_, sequence ? 1 : 0);
  alphaIndex_ = dynamicStitcher_.getState();
  // The level is chosen before the merges are queued, and only when there is more than one alpha
  // template to choose from.
  if (alphaTemplates_.size() > 1) templateBlender_->selectLevel(alphaIndex_);
  std::future<void> left = pool_->enqueue([this] { mergeLens(0); });
  std::future<void> right = pool_->enqueue([this] { mergeLens(1); });
  // Both merges end before an exception of either leaves here.
  left.wait();
  right.wait();
  // Placed between the waits and the get calls so that it also happens when a merge threw, as the
  // map may already be partly rewritten by then. If both merges threw, the left one's exception is
  // the one passed on.
  templateBlender_->invalidateGather();
  left.get();
  right.get();
  return 0;
}

// Only checks; the callers record the form and size later. Until a form is recorded everything
// passes. After a 1920 x 960 frame, one of 960 x 480 is refused. Textures skip the size test, as
// their descriptions carry no size.
bool SeamlessBlenderCl2Svm::acceptForm(Form form, cv::Size size) {
  if (form_ != Form::kNone && form_ != form) {
    LOG(ERROR) << "kor::SeamlessBlenderCl2Svm::setFrame this blender takes one frame form; got another";
    return false;
  }
  if (form != Form::kTextures && form_ == form && size != frameSize_) {
    LOG(ERROR) << "kor::SeamlessBlenderCl2Svm::setFrame a frame of " << size.width << " x " << size.height
               << " after frames of " << frameSize_.width << " x " << frameSize_.height;
    return false;
  }
  return true;
}

// Takes the one or two 8-bit grey images prepared by setFrame and either hands them to the base
// class or uploads them and runs the device step.
int SeamlessBlenderCl2Svm::hostFrame(const std::vector<cv::Mat>& images) {
  const Form form = images.size() == 1 ? Form::kOne : Form::kTwo;
  if (!acceptForm(form, images[0].size())) return -1;
  if (images.size() == 2 && images[1].size() != images[0].size()) {
    LOG(ERROR) << "kor::SeamlessBlenderCl2Svm::setFrame the right image differs from the left in size";
    return -1;
  }
  if (leftFisheye2Line_.empty() || !templateBlender_) {
    LOG(ERROR) << "kor::SeamlessBlenderCl2Svm::setFrame called before a successful init";
    return -1;
  }
  if (!deviceReady_) {
    // The device could not be set up: the CPU samples the belts.
    form_ = form;
    frameSize_ = images[0].size();
    // The qualified call is needed: an unqualified setFrame would dispatch back to this class and
    // recurse without end.
    return images.size() == 1 ? SeamlessBlenderImpl::setFrame(cv::InputArray(images[0]))
                              : SeamlessBlenderImpl::setFrame(cv::InputArray(images[0]), cv::InputArray(images[1]));
  }
  if (!dynamicStitcherReady_) {
    LOG(ERROR) << "kor::SeamlessBlenderCl2Svm::setFrame needs initDynamicStitcher first";
    return -1;
  }
  // Device images are made on the first frame and reused afterwards. This works because acceptForm
  // holds later frames to the same count and size.
  if (sourceImages_.empty()) {
    const zuv::Status s = InitSrcImageTex(images[0].cols, images[0].rows, static_cast<int>(images.size()));
    if (!s.ok()) {
      // A partly built list is dropped, so the next frame starts the creation again instead of
      // uploading into half a set.
      sourceImages_.clear();
      leftSource_ = rightSource_ = nullptr;
      return -1;
    }
  }
  for (size_t i = 0; i < images.size(); ++i) {
    if (sourceImages_[i]->uploadImg(images[i]) != 0) return -1;
  }
  form_ = form;
  frameSize_ = images[0].size();
  return processFrame(true);
}

int SeamlessBlenderCl2Svm::setFrame(cv::InputArray frame) {
  std::vector<cv::Mat> images(1);
  if (!hostImage(frame, images[0]) || images[0].empty()) {
    LOG(ERROR) << "setFrame invalid input";
    return -1;
  }
  if (!toGrey(images)) return -1;
  return hostFrame(images);
}

int SeamlessBlenderCl2Svm::setFrame(cv::InputArray left, cv::InputArray right) {
  std::vector<cv::Mat> images(2);
  if (!hostImage(left, images[0]) || !hostImage(right, images[1]) || images[0].empty() || images[1].empty()) {
    LOG(ERROR) << "setFrame invalid input";
    return -1;
  }
  if (!toGrey(images)) return -1;
  return hostFrame(images);
}

// Gives up the handles of the last texture frame; a second call does nothing. The source handles
// are cleared only if textures were held, since otherwise they may belong to sourceImages_.
void SeamlessBlenderCl2Svm::releaseTextureImages() {
  for (cl_mem m : textureImages_) {
    if (m) zuv::clReleaseMemObject(m);
  }
  if (!textureImages_.empty()) leftSource_ = rightSource_ = nullptr;
  textureImages_.clear();
}

// Wraps each texture in an OpenCL image for this one frame, runs the frame step, and hands the
// textures back on success and on exception alike.
int SeamlessBlenderCl2Svm::setFrame(const std::vector<GLTextureDesc>& textures) {
  if (textures.empty()) return -1;
  if (textures.size() > 2) {
    LOG(ERROR) << "kor::SeamlessBlenderCl2Svm::setFrame takes one or two textures, got " << textures.size();
    return -1;
  }
  if (!acceptForm(Form::kTextures, cv::Size())) return -1;
  if (!deviceReady_ || glContext_ == 0 || glDisplay_ == 0) {
    LOG(ERROR) << "clCreateFromGLTexture" << " error:" << CL_INVALID_CONTEXT
               << " (no OpenCL context shared with OpenGL)";
    return -1;
  }
  if (!dynamicStitcherReady_) {
    LOG(ERROR) << "kor::SeamlessBlenderCl2Svm::setFrame needs initDynamicStitcher first";
    return -1;
  }
  // New handles collect in a local list, so a failure on the second texture releases the first and
  // leaves the members as they were.
  std::vector<cl_mem> made;
  for (const GLTextureDesc& t : textures) {
    cl_int code = CL_SUCCESS;
    cl_mem image = nullptr;
    try {
      image = zuv::clCreateFromGLTexture(session_->clContext, CL_MEM_READ_ONLY, static_cast<cl_GLenum>(t.target), 0,
                                         static_cast<cl_GLuint>(t.name), &code);
    } catch (const zuv::CLException&) {
      code = CL_INVALID_OPERATION;
    }
    if (code != CL_SUCCESS || !image) {
      LOG(ERROR) << "clCreateFromGLTexture" << " error:" << code;
      for (cl_mem m : made) zuv::clReleaseMemObject(m);
      return -1;
    }
    made.push_back(image);
  }
  releaseTextureImages();
  // From here the member list owns the handles; if acquiring fails, the next texture frame or the
  // destructor releases them.
  textureImages_ = made;
  leftSource_ = made[0];
  rightSource_ = made.size() == 2 ? made[1] : made[0];
  form_ = Form::kTextures;
  // The textures belong to OpenGL while the kernel does not read them.
  const cl_int acquired = zuv::clEnqueueAcquireGLObjects(session_->commandQueue, static_cast<cl_uint>(made.size()),
                                                         made.data(), 0, nullptr, nullptr);
  if (acquired != CL_SUCCESS) {
    LOG(ERROR) << "clEnqueueAcquireGLObjects" << " error:" << acquired;
    return -1;
  }
  // The order matters: queue the return to OpenGL, wait for the queue to finish so the caller may
  // use the textures at once, and only then drop the handles.
  auto giveBack = [&]() {
    zuv::clEnqueueReleaseGLObjects(session_->commandQueue, static_cast<cl_uint>(made.size()), made.data(), 0,
                                   nullptr, nullptr);
    zuv::clFinish(session_->commandQueue);
    releaseTextureImages();
  };
  int result = -1;
  try {
    result = processFrame(true);
  } catch (...) {
    giveBack();
    throw;
  }
  giveBack();
  return result;
}

// The device holds copies of the fish-line maps, so a changed host map must be uploaded again or
// the kernel would go on sampling at the old positions.
void SeamlessBlenderCl2Svm::refreshMapImages() {
  if (!deviceReady_) return;
  uploadMap(fishLineMaps_[0], leftFisheye2Line_);
  uploadMap(fishLineMaps_[1], rightFisheye2Line_);
}

void SeamlessBlenderCl2Svm::setFisheye2SphereMap(cv::InputArray map) {
  // The base call goes first because the refresh uploads the line maps as that call leaves them.
  SeamlessBlenderImpl::setFisheye2SphereMap(map);
  refreshMapImages();
}

void SeamlessBlenderCl2Svm::setFisheye2SphereMapForSteadix(cv::InputArray map) {
  SeamlessBlenderImpl::setFisheye2SphereMapForSteadix(map);
  refreshMapImages();
}

}  // namespace kor
