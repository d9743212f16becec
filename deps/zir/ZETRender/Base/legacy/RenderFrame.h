#pragma once

// The plug-in's frame group: the texture frames of one frame time with
// their sample group; converted once into RGB frames before drawing.

#include <memory>
#include <vector>

#include "Media/legacy/TextureFrame.h"

namespace kor {
class VideoSampleGroup;
}

namespace zetrender {
namespace legacy {

class TextureFrameGroup {
 public:
  TextureFrameGroup(std::shared_ptr<kor::VideoSampleGroup> samples, std::vector<std::shared_ptr<TextureFrame>> frames);

  void CreateTextureLabels(Oryol::Gfx* gfx);
  void ReleaseTextureLabels();

  const std::shared_ptr<kor::VideoSampleGroup>& GetSampleGroup() const { return samples_; }
  const std::vector<std::shared_ptr<TextureFrame>>& GetFrames() const { return frames_; }
  bool IsConverted() const { return converted_; }
  Oryol::Gfx* GetGfx() const { return gfx_; }

  // The sample time of the index-th sample, the first list then the second;
  // 0 without a sample group or past both lists.
  double GetSampleTime(size_t index) const;
  // Takes the converted frames; every one must have its label.
  void UpdateWithConvertedTextureFrames(std::vector<std::shared_ptr<TextureFrame>> frames);
  // The frames as RGB frames (after conversion).
  std::vector<std::shared_ptr<RgbTextureFrame>> GetRgbFrames() const;

 private:
  Oryol::Gfx* gfx_ = nullptr;
  std::shared_ptr<kor::VideoSampleGroup> samples_;
  std::vector<std::shared_ptr<TextureFrame>> frames_;
  bool converted_ = false;
};

}  // namespace legacy
}  // namespace zetrender
