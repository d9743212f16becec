#pragma once

// One lens of a frame dewarped into a small RGBA panorama, as the dynamic
// stitch's fusion reads it. The GPU dewarp draws a render object, which in
// turn owns a stitcher; the stitcher therefore makes its dewarps through a
// creation function given by whoever links both.

#include <functional>
#include <memory>

namespace Oryol {
class AppContext;
}

namespace zetrender {

class FrameTextureData;
class ImageCPUData;

class LensDewarp {
 public:
  virtual ~LensDewarp() = default;
  virtual bool Init(Oryol::AppContext* context, int stitchMode) = 0;
  // The lens's RGBA bytes (format 13) at the output size; `uvMap` is the
  // frame's four-float UV map, `leftLens` picks the lens.
  virtual std::shared_ptr<ImageCPUData> Process(const std::shared_ptr<FrameTextureData>& frame,
                                                const std::shared_ptr<ImageCPUData>& uvMap, bool leftLens) = 0;
  virtual bool Deinit() = 0;
};

// (output width, output height, panorama width, panorama height, map width,
// map height) -> a dewarp.
using LensDewarpCreator = std::function<std::unique_ptr<LensDewarp>(int, int, int, int, int, int)>;

}  // namespace zetrender
