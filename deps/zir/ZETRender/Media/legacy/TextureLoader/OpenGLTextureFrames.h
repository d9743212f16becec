#pragma once

// The plug-in's texture loaders: a decoded sample becomes a legacy texture
// frame (NV12 and P010 as two planes, 4:2:0 planar as three, RGB as one)
// filled on the calling thread, which must have a current GL context.

#include <memory>

#include "Base/legacy/RenderFrame.h"

struct AVFrame;

namespace kor {
class MediaSample;
class VideoSampleGroup;
}  // namespace kor

namespace zetrender {
namespace legacy {

class OpenGLTextureFrameLoader {
 public:
  // loaderThreadFlag: 1 when frames are filled off the render thread.
  // cudaFrames: hardware (CUDA) frames go to CUDA-registered planes while
  // the interop works; otherwise, and whenever it fails, they are copied to
  // system memory and load as the host frames they become.
  explicit OpenGLTextureFrameLoader(int loaderThreadFlag = 0, bool cudaFrames = false)
      : loaderThreadFlag_(loaderThreadFlag), cudaFrames_(cudaFrames) {}

  // Whether a decoded FFmpeg pixel format is taken (AV_PIX_FMT_CUDA always:
  // through system memory when the interop cannot take it).
  static bool Accepts(int pixelFormat);
  // The frame for the sample, reusing `reuse` when it has the class, size,
  // format and colour matrix the sample needs; null (with an error line)
  // for a sample without a frame or of a format this loader does not take.
  std::shared_ptr<TextureFrame> Load(const kor::MediaSample& sample, const std::shared_ptr<TextureFrame>& reuse);

 private:
  std::shared_ptr<TextureFrame> LoadHost(const AVFrame& av, const std::shared_ptr<TextureFrame>& reuse);
  // Null when the CUDA planes cannot take the frame (logged).
  std::shared_ptr<TextureFrame> LoadCuda(const AVFrame& av, const std::shared_ptr<TextureFrame>& reuse);

  int loaderThreadFlag_ = 0;
  bool cudaFrames_ = false;
};

// The frames of a sample group (first list, then second), reusing the
// previous group's frames by position; null when a sample cannot be loaded.
std::shared_ptr<TextureFrameGroup> LoadTextureFrameGroup(OpenGLTextureFrameLoader& loader,
                                                         const std::shared_ptr<kor::VideoSampleGroup>& samples,
                                                         const TextureFrameGroup* previous);

// Whether hardware frames can reach CUDA-registered planes: the CUDA driver
// and runtime are bound and no texture registration was refused in this
// process (a driver without GL interop refuses every one).
bool CudaTextureFramesAvailable();
// Marks the interop refused (or, for tests, usable again).
void SetCudaTextureFramesRefused(bool refused);

// A hardware frame copied to system memory (av_hwframe_transfer_data) with
// its properties; null (logged) when the copy fails.
std::shared_ptr<AVFrame> HostCopyOfFrame(const AVFrame& hardware);
// The sample as the loaders take it: a hardware frame that the CUDA planes
// cannot take as a copy in system memory with the same metadata, any other
// sample itself; null when the copy failed.
std::shared_ptr<kor::MediaSample> SampleForTextureFrames(const std::shared_ptr<kor::MediaSample>& sample);

}  // namespace legacy
}  // namespace zetrender
