#pragma once

// The plug-in's texture loaders: a decoded sample becomes a legacy texture
// frame (NV12 and P010 as two planes, 4:2:0 planar as three, RGB as one)
// filled on the calling thread, which must have a current GL context.

#include <memory>

#include "Base/legacy/RenderFrame.h"

namespace kor {
class MediaSample;
class VideoSampleGroup;
}  // namespace kor

namespace zetrender {
namespace legacy {

class OpenGLTextureFrameLoader {
 public:
  // loaderThreadFlag: 1 when frames are filled off the render thread.
  explicit OpenGLTextureFrameLoader(int loaderThreadFlag = 0) : loaderThreadFlag_(loaderThreadFlag) {}

  // Whether a decoded FFmpeg pixel format is taken.
  static bool Accepts(int pixelFormat);
  // The frame for the sample, reusing `reuse` when it has the class, size,
  // format and colour matrix the sample needs; null (with an error line)
  // for a sample without a frame or of a format this loader does not take.
  std::shared_ptr<TextureFrame> Load(const kor::MediaSample& sample, const std::shared_ptr<TextureFrame>& reuse);

 private:
  int loaderThreadFlag_ = 0;
};

// The frames of a sample group (first list, then second), reusing the
// previous group's frames by position; null when a sample cannot be loaded.
std::shared_ptr<TextureFrameGroup> LoadTextureFrameGroup(OpenGLTextureFrameLoader& loader,
                                                         const std::shared_ptr<kor::VideoSampleGroup>& samples,
                                                         const TextureFrameGroup* previous);

// The CUDA interop loader needs the driver and runtime; without them it
// declines every sample (false).
bool CudaTextureFramesAvailable();

}  // namespace legacy
}  // namespace zetrender
