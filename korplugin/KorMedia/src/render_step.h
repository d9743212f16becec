#pragma once

// The drawing step of the hub's render thread: it draws a file's picture
// (the frame group of a video request, or the file's current picture for
// an RGBA request) into the request's output sample. Only the render thread
// calls it. Until the offscreen renderer joins the plug-in, a hub has none
// and frame requests draw nothing (answer -1); tests give it their own.

#include <memory>

namespace kor {
class MediaSample;
class VideoSampleGroup;
}  // namespace kor

namespace kormedia {

class FileObject;

class RenderStep {
 public:
  virtual ~RenderStep() = default;
  // The file rendered next differs from the last one.
  virtual void SwitchTo(FileObject& file) {}
  // Draws into `output` (planar YUV 4:2:0 or RGBA at the file's output
  // size); `input` is null for RGBA requests. True when it drew.
  virtual bool Render(FileObject& file, const std::shared_ptr<kor::VideoSampleGroup>& input,
                      const std::shared_ptr<kor::MediaSample>& output) = 0;
};

}  // namespace kormedia
