#pragma once

// The CUDA seamless blender (type codes 1, 5 and 10) for dynamic stitching.
// init() builds the CPU set-up of the seamless blender and uploads it; then
// every frame (GPU images, grey or BGR) is warped into the two belt images
// on the GPU, the belts go to the dynamic stitcher on the host, and its two
// displacement fields refine the blend zone of the panorama map on the GPU,
// one CUDA stream per lens. The results are read back through the getters:
// views of the refined panorama map and of the template alphas.
//
//   kor::CudaSeamlessBlenderImpl b;     // usually through kor::SeamlessBlender(5)
//   b.setStitchMode(4);
//   if (b.init(offsetText) != 0) return;            // -1 without a device
//   b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
//   b.setFrame(gpuFrame);                           // 0, or -1 (logged)
//   cv::cuda::GpuMat left;
//   b.getLeftMap(left);
//
// The refinement of a frame is left queued on its lens's stream; later
// default-stream work on the panorama map runs after it. Device images are
// handed out as cv::cuda::GpuMat headers, valid until the next init or the
// blender's destruction. The inherited blends (blendImage, blendFrame) run
// the inner CPU template blender on host images.

#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderImpl.h"

namespace kor {

class CudaSeamlessBlenderImpl : public SeamlessBlenderImpl {
 public:
  CudaSeamlessBlenderImpl();
  ~CudaSeamlessBlenderImpl() override;

  // 0 when the CPU set-up and every upload succeeded; -1 (logged) otherwise,
  // after which frames are refused until the next init.
  int init(const std::string& offset) override;
  // A GPU map (CV_32FC2, both lens rectangles) shared from now on: frames
  // refine it in place. The belt maps are rebuilt from it.
  void setFisheye2SphereMap(cv::InputArray map) override;
  // The same, converting the map first for one side-by-side image.
  void setFisheye2SphereMapForSteadix(cv::InputArray map) override;
  // One GPU image (or the first of a list of them); 0, or -1 when the input
  // is of another kind or nothing could run.
  int setImage(cv::InputArray image) override;
  int setFrame(cv::InputArray frame) override;
  int setFrame(cv::InputArray left, cv::InputArray right) override;
  using SeamlessBlenderImpl::setFrame;
  // Views of a lens rectangle of the panorama map into a GPU matrix; a
  // non-zero flag leaves the output as it is.
  void getLeftMap(cv::OutputArray out, int flag) override;
  void getLeftMap(cv::OutputArray out) override { getLeftMap(out, 0); }
  void getRightMap(cv::OutputArray out, int flag) override;
  void getRightMap(cv::OutputArray out) override { getRightMap(out, 0); }
  // A GPU matrix gets the lens rectangle of the first alpha level, a list
  // of GPU matrices one view per level; other outputs, or a non-zero flag,
  // leave the output as it is.
  void getLeftTemplateAlpha(cv::OutputArray out, int flag) override;
  void getRightTemplateAlpha(cv::OutputArray out, int flag) override;

  // The panorama map the frames refine (the blender's own copy or the
  // caller's) and the belt images of the last frame.
  cv::cuda::GpuMat fisheye2SphereMap() const;
  cv::cuda::GpuMat leftBeltImage() const;
  cv::cuda::GpuMat rightBeltImage() const;
  bool deviceReady() const;

 private:
  struct Device;
  int uploadMaps();
  int updateBeltMaps();
  bool acceptMap(cv::InputArray map, const char* who);
  int frameEntry(cv::InputArray first, cv::InputArray second, bool pair, bool video, const char* who);
  int stitchFrame(const std::vector<cv::cuda::GpuMat>& images, bool video);
  int warpIntoBelts(const std::vector<cv::cuda::GpuMat>& images, void* leftStream, void* rightStream);
  void handOutMap(cv::OutputArray out, int flag, int lens, const char* who);
  void handOutAlpha(cv::OutputArray out, int flag, int lens);

  std::unique_ptr<Device> device_;
};

}  // namespace kor
