#pragma once

// The drawing step of the hub's render thread: it draws a file's picture
// (the frame group of a video request, or the file's current picture for
// an RGBA request) into the request's output sample. Only the render thread
// calls it. A hub draws through its rendering context (rendering_context.h)
// unless a test gives it its own step.

#include <cstdint>
#include <memory>

namespace kor {
class MediaSample;
class VideoSampleGroup;
}  // namespace kor

namespace kormedia {

class FileObject;

// Wall time spent per stage of the frame requests, in seconds, summed.
struct RenderTimings {
  double decodeS = 0;    // the frame group's decode (requesting thread)
  double uploadS = 0;    // planes into textures, YUV to RGB, to the model
  double drawS = 0;      // the model into the offscreen target
  double readBackS = 0;  // the target into the request's picture (and RGBA's copy)
  int64_t frames = 0;    // frames drawn
};

class RenderStep {
 public:
  virtual ~RenderStep() = default;
  // The file rendered next differs from the last one.
  virtual void SwitchTo(FileObject& file) {}
  // Draws into `output` (planar YUV 4:2:0 or RGBA at the file's output
  // size); `input` is null for RGBA requests. True when it drew.
  virtual bool Render(FileObject& file, const std::shared_ptr<kor::VideoSampleGroup>& input,
                      const std::shared_ptr<kor::MediaSample>& output) = 0;
  // The render thread ends: drop everything that belongs to it.
  virtual void Release() {}
  // The step's own stages (upload, draw, read-back).
  virtual RenderTimings Timings() const { return {}; }
  virtual void ResetTimings() {}
  // With timing on, the draw is finished before the read-back starts, so
  // the two stages are told apart.
  virtual void SetStageTiming(bool on) {}
};

}  // namespace kormedia
