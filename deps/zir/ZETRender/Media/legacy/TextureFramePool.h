#pragma once

// Colour converters pooled by frame format, colour matrix and texture
// target, and the conversion of a frame group into RGB frames on the
// render thread.

#include <map>
#include <memory>
#include <vector>

#include "Base/legacy/RenderFrame.h"

namespace Oryol {
class AppContext;
}

namespace zetrender {

class ColorConverter;

namespace legacy {

class ColorConverterPool {
 public:
  explicit ColorConverterPool(Oryol::AppContext* context) : context_(context) {}

  // A pooled converter for the frame (taken out of the pool), a new one
  // from the frame's factory, or null for frames without one.
  std::shared_ptr<ColorConverter> Acquire(const TextureFrame& frame);
  // Puts a converter made by Acquire (back) into the pool.
  void Add(std::shared_ptr<ColorConverter> converter);
  void Clear();
  size_t Size() const { return pool_.size(); }

 private:
  struct Key {
    int format = -1;
    int colorMatrix = -1;
    bool rectangle = false;
    bool operator==(const Key& o) const {
      return format == o.format && colorMatrix == o.colorMatrix && rectangle == o.rectangle;
    }
  };
  static Key KeyOf(const TextureFrame& frame);

  Oryol::AppContext* context_ = nullptr;
  std::vector<std::shared_ptr<ColorConverter>> pool_;
  std::map<const ColorConverter*, Key> keys_;
};

// Turns YUV frames into RGBA frames, one GPU pass each.
class TextureFrameConverter {
 public:
  explicit TextureFrameConverter(Oryol::AppContext* context);

  // Converts the group's frames (RGB frames pass unchanged); with
  // downsample and a second sample list, the longer side becomes 800.
  void Convert(TextureFrameGroup& group, bool downsample);
  ColorConverterPool& Pool() { return pool_; }

 private:
  Oryol::AppContext* context_ = nullptr;
  ColorConverterPool pool_;
};

// The target size of a frame: its own, or with the longer side at 800.
void DownsampledSize(int width, int height, int* outWidth, int* outHeight);

// The RGB frames a model that draws `required` textures gets: the group's,
// then 4 x 4 invalid frames for the missing ones (with an error line).
std::vector<std::shared_ptr<RgbTextureFrame>> RgbFramesForModel(const TextureFrameGroup& group, int required);

}  // namespace legacy
}  // namespace zetrender
