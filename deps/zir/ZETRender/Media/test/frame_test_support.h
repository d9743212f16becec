#pragma once

// Test helpers for frame textures: an offscreen render context on the test
// thread, decoded frames made from CPU planes (coloured bars, padded line
// sizes), the GPU conversion of a texture frame read back through the
// engine, and CPU references through swscale and OpenCV.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Render/OffscreenEnv.h"
#include "Media/TextureFrame.h"
#include "Media/TextureLoader.h"

struct AVFrame;

namespace kor {
class MediaSample;
}

namespace zetrender {
namespace test {

// The render context of a test: an offscreen environment on this thread.
class RenderContext {
 public:
  RenderContext() : env_(new Oryol::OffscreenEnv()) {}
  bool IsValid() const { return env_->IsValid(); }
  Oryol::AppContext* context() const { return env_->GetAppContext(); }
  Oryol::Gfx* gfx() const { return env_->gfx(); }
  Oryol::OffscreenEnv& env() { return *env_; }

 private:
  std::unique_ptr<Oryol::OffscreenEnv> env_;
};

// A w x h frame of `format` whose rows are `padding` bytes longer than
// needed, filled with eight vertical bars of flat chroma over a vertical
// luma ramp in the range the colour range allows (10-bit formats in their
// own bit positions).
std::shared_ptr<AVFrame> MakeBarsFrame(int width, int height, int format, int colorRange, int padding = 0);
// A packed RGBA frame of flat coloured bars; `padding` extra bytes a row.
std::shared_ptr<AVFrame> MakeRgbaBarsFrame(int width, int height, int padding = 0);
// A frame whose every luma sample is `luma` (8-bit units) and whose chroma
// is neutral.
std::shared_ptr<AVFrame> MakeFlatFrame(int width, int height, int format, int luma);
std::shared_ptr<kor::MediaSample> SampleOf(const std::shared_ptr<AVFrame>& frame);

// The first of the GL loaders that takes the sample.
std::shared_ptr<TextureLoader> LoaderFor(const std::vector<std::shared_ptr<TextureLoader>>& loaders,
                                         const std::shared_ptr<kor::MediaSample>& sample);
// Creates a texture frame for the sample and uploads it.
std::shared_ptr<TextureFrame> LoadOnce(Oryol::AppContext* context, const std::shared_ptr<kor::MediaSample>& sample);

// Converts the frame on the GPU (media texture over its planes, the
// frame's converter, a pass of the frame's size) and reads it back as
// RGBA, row 0 on top.
std::vector<uint8_t> ConvertOnGpu(RenderContext& rc, const std::shared_ptr<TextureFrame>& frame);
// Reads back a w x h pass, bottom row first as GL stores it.
std::vector<uint8_t> ReadPass(Oryol::Gfx* gfx, const Oryol::Id& pass, int width, int height);

// swscale: the frame to packed RGBA with BT.601 at the frame's range.
std::vector<uint8_t> SwsToRgba(const AVFrame* frame);
// swscale: packed RGBA to a new frame of `format` (BT.601, the range given).
std::shared_ptr<AVFrame> SwsFromRgba(const uint8_t* rgba, int width, int height, int format, int colorRange);
// OpenCV: limited-range NV12 or I420 (even sizes) to packed RGBA.
std::vector<uint8_t> CvToRgba(const AVFrame* frame);

// Largest channel difference of two RGBA images over the pixels that lie
// at least `margin` pixels away from the frame's border and from the bar
// edges of MakeBarsFrame (chroma is flat there).
int MaxDiffAwayFromBarEdges(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height,
                            int margin = 3);
// Largest difference of one plane of two frames, same rule.
int MaxPlaneDiffAwayFromBarEdges(const AVFrame* a, const AVFrame* b, int plane, int margin = 3);

int BarWidth(int width);

// The first video frame of a camera file, decoded by FFmpeg; null when
// it cannot be opened or decoded.
std::shared_ptr<AVFrame> DecodeFirstVideoFrame(const char* path);

}  // namespace test
}  // namespace zetrender
