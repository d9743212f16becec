/*
 * Turns a group of uploaded frames into RGB frames that models can draw. For each YUV frame,
 * Convert borrows a converter from the pool, gives it the frame's planes, draws into a new render
 * target and wraps that target as an RGB frame with the same rotation and flip. Converters go back
 * to the pool after the whole group is done. The planes must already have their engine textures,
 * and the work belongs on the render thread.
 */
#include "Media/legacy/TextureFramePool.h"

#include "ColorConvert/ColorConverter.h"
#include "Core/AppContext.h"
#include "Gfx/Gfx.h"
#include "av_toolbox/video_sample_group.h"
#include "llog/llog.h"

namespace zetrender {
namespace legacy {

ColorConverterPool::Key ColorConverterPool::KeyOf(const TextureFrame& frame) {
  Key key;
  key.format = frame.GetPixelFormat();
  key.colorMatrix = frame.GetColorMatrix();
  key.rectangle = frame.IsRectangleTexture();
  return key;
}

std::shared_ptr<ColorConverter> ColorConverterPool::Acquire(const TextureFrame& frame) {
  const Key key = KeyOf(frame);
  for (auto it = pool_.begin(); it != pool_.end(); ++it) {
    auto found = keys_.find(it->get());
    // Keys are recorded by Acquire, so a converter from elsewhere that was put into the pool is
    // never matched.
    if (found != keys_.end() && found->second == key) {
      std::shared_ptr<ColorConverter> converter = *it;
      // Removing it from the pool keeps the next caller from getting a converter that is still in
      // use.
      pool_.erase(it);
      return converter;
    }
  }
  std::shared_ptr<ColorConverterFactory> factory = frame.GetConverterFactory();
  if (!factory) {
    return nullptr;
  }
  std::shared_ptr<ColorConverter> converter = factory->Create();
  converter->SetAppContext(context_);
  // The key stays on record while the converter is out, which is why Add needs no format.
  keys_[converter.get()] = key;
  return converter;
}

void ColorConverterPool::Add(std::shared_ptr<ColorConverter> converter) {
  if (converter) {
    pool_.push_back(std::move(converter));
  }
}

void ColorConverterPool::Clear() {
  for (const auto& converter : pool_) {
    // Only pooled converters lose their key; one that is still out can be added back and found
    // again.
    keys_.erase(converter.get());
  }
  pool_.clear();
}

void DownsampledSize(int width, int height, int* outWidth, int* outHeight) {
  *outWidth = width;
  *outHeight = height;
  // A zero size is passed through unchanged, which also avoids dividing by zero below.
  if (width == 0 || height == 0) {
    return;
  }
  // The longer side becomes 800 and the other follows in integer arithmetic: 1080 x 1920 gives 450
  // x 800, and 400 x 200 is enlarged to 800 x 400.
  if (width < height) {
    *outWidth = width * 800 / height;
    *outHeight = 800;
  }
  else {
    *outHeight = height * 800 / width;
    *outWidth = 800;
  }
}

TextureFrameConverter::TextureFrameConverter(Oryol::AppContext* context) : context_(context), pool_(context) {}

void TextureFrameConverter::Convert(TextureFrameGroup& group, bool downsample) {
  if (group.IsConverted()) {
    return;
  }
  Oryol::Gfx* gfx = context_->gfx();
  const bool down =
      downsample && group.GetSampleGroup() && !group.GetSampleGroup()->GetCutsceneSamples().empty();
  std::vector<std::shared_ptr<TextureFrame>> result;
  std::vector<std::shared_ptr<ColorConverter>> used;
  for (const auto& frame : group.GetFrames()) {
    if (frame->IsRgbTexture()) {
      result.push_back(frame);
      continue;
    }
    std::shared_ptr<ColorConverter> converter = pool_.Acquire(*frame);
    frame->ConfigConverter(converter.get());
    int w = frame->GetWidth();
    int h = frame->GetHeight();
    if (down) {
      DownsampledSize(frame->GetWidth(), frame->GetHeight(), &w, &h);
      LOG(INFO) << "downsample framebuffer size to: " << w << "x" << h;
    }
    // the target and its pass live under the RGB frame's label
    gfx->PushResourceLabel();
    const Oryol::Id target = gfx->CreateResource(Oryol::TextureSetup::RenderTarget2D(w, h));
    const Oryol::Id pass = gfx->CreateResource(Oryol::PassSetup::WithAttachments(target));
    const int label = int(gfx->PopResourceLabel().Value);
    gfx->BeginPass(pass, Oryol::PassAction::Clear(Oryol::GfxColor(0.0f, 0.0f, 0.0f, 1.0f)));
    // The pass runs even without a converter, which leaves a target cleared to opaque black.
    if (converter) {
      converter->Convert();
    }
    gfx->EndPass();
    // Signalled after the pass has read the planes, so that a loader waiting in WaitConsumed may
    // overwrite them.
    if (1 == frame->GetLoaderThreadFlag()) {
      frame->SignalConsumed();
    }
    frame->ReleaseTextureLabel();
    auto rgb = std::make_shared<RgbTextureFrame>(gfx, label, target, w, h, 0, true);
    rgb->SetPass(pass);
    rgb->SetRotation(frame->GetRotation());
    rgb->SetFlip(frame->GetFlip());
    result.push_back(rgb);
    if (converter) {
      used.push_back(converter);
    }
  }
  // Returned only now, so two frames of the same format in one group use two different converters.
  for (auto& converter : used) {
    pool_.Add(converter);
  }
  group.UpdateWithConvertedTextureFrames(std::move(result));
}

std::vector<std::shared_ptr<RgbTextureFrame>> RgbFramesForModel(const TextureFrameGroup& group, int required) {
  std::vector<std::shared_ptr<RgbTextureFrame>> frames = group.GetRgbFrames();
  if (int(frames.size()) < required) {
    LOG(ERROR) << "require texture count: " << required << ", only: " << frames.size();
    while (int(frames.size()) < required) {
      auto invalid = MakeInvalidRgbaFrame();
      // Without a facade the filler frame keeps its native texture but has no engine texture.
      if (group.GetGfx()) {
        invalid->CreateTextureLabel(group.GetGfx());
      }
      frames.push_back(invalid);
    }
  }
  return frames;
}

}  // namespace legacy
}  // namespace zetrender
