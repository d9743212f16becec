/*
 * Connects media frames to shader samplers and draws them, with one pipeline for each texture
 * format a subclass supports. SetupPipelineGroup must run first; UpdateMediaTextures then picks
 * the pipeline by the frame's format, turns sampler names into bind slots and fills the draw
 * state. OnRender uses what was bound, passing on whether the frame is new. The object holds its
 * textures weakly, so their owner must keep them alive until the draw.
 */
#include "RenderObject/TextureRenderObject.h"

#include <cstring>

#include <glm/gtc/type_ptr.hpp>

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "llog/llog.h"

namespace zetrender {

TextureRenderObject::TextureRenderObject(const std::string& name)
    : Oryol::RenderObjectGroup(name, glm::vec3(0.0f, 1.0f, 0.0f)) {}

TextureRenderObject::~TextureRenderObject() {
  pipelineGroup_.clear();
  mediaTextures_.clear();
  textureFormat_.clear();
}

// Builds a shader and a pipeline for each entry of ShaderSetups, keyed by format name. It stops at
// the first failure and leaves the earlier pipelines in the group, so the return value has to be
// checked.
bool TextureRenderObject::SetupPipelineGroup(const Oryol::PipelineSetup& base) {
  const std::map<std::string, Oryol::ShaderSetup> setups = ShaderSetups();
  for (const auto& entry : setups) {
    const std::string program = entry.second.Locator.Location().CStr();
    const Oryol::Id shader = gfx()->CreateResource(Oryol::ShaderSetup(entry.second));
    if (!shader.IsValid() || gfx()->QueryResourceInfo(shader).State != Oryol::ResourceState::Valid) {
      LOG(ERROR) << "failed create shader, " << program;
      return false;
    }
    // Each format starts from a fresh copy of the base, so the pipelines differ only in their
    // shader.
    Oryol::PipelineSetup setup = base;
    setup.Shader = shader;
    const Oryol::Id pipeline = gfx()->CreateResource(setup);
    if (!pipeline.IsValid() || gfx()->QueryResourceInfo(pipeline).State != Oryol::ResourceState::Valid) {
      LOG(ERROR) << "failed create pipeline, " << program;
      return false;
    }
    pipelineGroup_[entry.first] = pipeline;
  }
  return true;
}

// Finds the sampler names by probing the RGB shader for known ones. Indices looks the same names
// up in the other formats, so those shaders must use matching base names.
std::vector<std::string> TextureRenderObject::TextureNames() {
  const std::map<std::string, Oryol::ShaderSetup> shaderSetups = ShaderSetups();
  CHECK(!shaderSetups.empty());
  const auto rgb = shaderSetups.find("RGB");
  // Without an RGB entry the empty setup declares no sampler, so a class that needs textures ends
  // at the check below.
  const Oryol::ShaderSetup setup = rgb != shaderSetups.end() ? rgb->second : Oryol::ShaderSetup();
  const int n = RequiredTextureCount();
  if (n <= 0) {
    return {};
  }
  auto declared = [&](const std::string& name) {
    return setup.TextureIndexByStageAndName(Oryol::ShaderStage::FS, name.c_str()) >= 0;
  };
  std::vector<std::string> names;
  if (1 == n) {
    for (const char* candidate : {"samplerImage", "tex"}) {
      if (declared(candidate)) return {candidate};
    }
  } else if (2 == n) {
    // Left is probed before right, which makes texture 0 the left one. The inner break takes one
    // name per side, preferring samplerImageLeft to texLeft.
    for (const char* side : {"Left", "Right"}) {
      for (const char* candidate : {"samplerImage", "tex"}) {
        if (declared(std::string(candidate) + side)) {
          names.push_back(std::string(candidate) + side);
          break;
        }
      }
    }
    if (2 == names.size()) return names;
  }
  // Also reached when three or more textures are required; such a class has to override this
  // method.
  CHECK(false) << "texture render object: " << GetName() << " no pre-defined texture name, require override TextureNames()";
  return {};
}

// Returns bind slots in the order of TextureNames, so position i belongs to texture i. One missing
// sampler empties the whole list, because a shortened list would shift the later textures to wrong
// positions.
std::vector<int> TextureRenderObject::Indices(const std::string& format, const std::string& suffix) {
  const std::map<std::string, Oryol::ShaderSetup> setups = ShaderSetups();
  const auto it = setups.find(format);
  if (it == setups.end()) {
    LOG(ERROR) << "texture render object: " << GetName() << " not support texture format: " << format;
    return {};
  }
  std::vector<int> slots;
  for (const std::string& name : TextureNames()) {
    const std::string sampler = name + suffix;
    const int index = it->second.TextureIndexByStageAndName(Oryol::ShaderStage::FS, sampler.c_str());
    if (index < 0) {
      LOG(ERROR) << GetName() << ": texture " << sampler << " not found in " << format << " shader";
      return {};
    }
    // The index only locates the texture in the shader's description; the draw state arrays are
    // addressed by bind slot.
    slots.push_back(it->second.TexBindSlot(index));
  }
  return slots;
}

std::vector<int> TextureRenderObject::TextureIndices(const std::string& format) { return Indices(format, ""); }

std::vector<int> TextureRenderObject::TextureIndicesSubPlane(const std::string& format, int subPlane) {
  // For example, samplerImage with sub-plane 1 is looked up as samplerImage_sub1.
  return Indices(format, "_sub" + std::to_string(subPlane));
}

// Looks the sampler up in the shader of the current format, so a frame must have been accepted
// first. Fragment textures bound here last until the next accepted frame, which clears those
// slots; vertex textures are not cleared. Stage 1 is fragment and 0 is vertex.
bool TextureRenderObject::BindTexture(int stage, const std::string& sampler, const Oryol::Id& texture) {
  const std::map<std::string, Oryol::ShaderSetup> setups = ShaderSetups();
  const auto it = setups.find(textureFormat_);
  if (it == setups.end()) {
    LOG(ERROR) << "can't bind texture: " << sampler << ", texture render object: " << GetName()
               << " not support texture format: " << textureFormat_;
    return false;
  }
  if (0 != stage && 1 != stage) {
    return false;
  }
  const Oryol::ShaderStage::Code code = 1 == stage ? Oryol::ShaderStage::FS : Oryol::ShaderStage::VS;
  const int index = it->second.TextureIndexByStageAndName(code, sampler.c_str());
  if (index < 0) {
    LOG(ERROR) << "can't bind texture: " << sampler << ", texture symbol not found";
    return false;
  }
  const int slot = it->second.TexBindSlot(index);
  if (1 == stage) {
    drawState_.FSTexture[slot] = texture;
  } else {
    drawState_.VSTexture[slot] = texture;
  }
  return true;
}

// Takes over a new frame and its time, which the stabilizer code later reads. A format mismatch or
// an unsupported format returns false, whereas a missing texture counts as a programming error and
// fails a check.
bool TextureRenderObject::UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame, double time) {
  CHECK(!pipelineGroup_.empty()) << "Must call SetupPipelineGroup before render";
  const int count = frame->ImageTextureCount();
  const std::shared_ptr<ImageTextureData> imageTexture0 = frame->GetTextureByIndex(0);
  CHECK(nullptr != imageTexture0);
  // One pipeline serves the whole frame, so the other textures must be compatible with texture 0.
  for (int i = 1; i < count; i++) {
    const std::shared_ptr<ImageTextureData> imageTexture = frame->GetTextureByIndex(i);
    CHECK(nullptr != imageTexture);
    if (!MediaTexture::IsCompatible(imageTexture->mediaTexture_, imageTexture0->mediaTexture_)) {
      LOG(ERROR) << "texture frames has different format";
      return false;
    }
  }
  CHECK(nullptr != imageTexture0->mediaTexture_);
  // the pipeline first: a refused frame changes nothing
  const std::string format = imageTexture0->mediaTexture_->GetFormatName();
  const auto pipeline = pipelineGroup_.find(format);
  if (pipeline == pipelineGroup_.end()) {
    LOG(ERROR) << "current render object " << GetName() << " not support texture frame format: " << format;
    return false;
  }
  textureFormat_ = format;
  // Clears slots the new format may not use; after a change from a multi-plane format to a
  // single-plane one, old sub-plane textures would otherwise stay bound.
  for (auto& id : drawState_.FSTexture) id = Oryol::Id::InvalidId();
  mediaTextures_.assign(count, std::weak_ptr<MediaTexture>());
  for (int i = 0; i < count; i++) {
    const std::shared_ptr<ImageTextureData> imageTexture = frame->GetTextureByIndex(i);
    CHECK(imageTexture->mediaTexture_ && imageTexture->mediaTexture_->GetTexture().IsValid())
        << "imageTexture->mediaTexture_->GetTexture().IsValid()";
    mediaTextures_[i] = imageTexture->mediaTexture_;
  }
  frameTime_ = time;
  frameUpdated_ = 1;
  // Source flag and rotation come from texture 0 and stand for the whole frame.
  imageSourceFlag_ = imageTexture0->mediaTexture_->GetImageSourceFlag() ? 1 : 0;
  textureRotation_ = imageTexture0->mediaTexture_->GetRotation();
  drawState_.Pipeline = pipeline->second;

  const std::vector<int> textureIndices = TextureIndices(textureFormat_);
  // An empty list from a missing sampler is caught here, before the loop indexes it.
  CHECK(size_t(frame->ImageTextureCount()) == textureIndices.size())
      << "mediaTextures->ImageTextureCount() == textureIndices.size()";
  // Unlike the main list, these may come back empty when the shader has no sub-plane samplers; the
  // size tests in the loop then skip them.
  const std::vector<int> sub0 = TextureIndicesSubPlane(textureFormat_, 0);
  const std::vector<int> sub1 = TextureIndicesSubPlane(textureFormat_, 1);
  for (int i = 0; i < count; i++) {
    const std::shared_ptr<ImageTextureData> imageTexture = frame->GetTextureByIndex(i);
    CHECK(nullptr != imageTexture);
    const MediaTexture& texture = *imageTexture->mediaTexture_;
    drawState_.FSTexture[textureIndices[i]] = texture.GetTexture();
    // A texture with two planes fills three slots: its main sampler, _sub0 and _sub1.
    if (texture.GetPlaneCount() >= 1 && size_t(i) < sub0.size()) {
      drawState_.FSTexture[sub0[i]] = texture.GetSubTexture(0);
    }
    if (texture.GetPlaneCount() >= 2 && size_t(i) < sub1.size()) {
      drawState_.FSTexture[sub1[i]] = texture.GetSubTexture(1);
    }
  }
  return true;
}

void TextureRenderObject::Draw() { gfx()->Draw(0, 1); }

// Locks the bound textures before anything else, so they stay alive through the draw and the sync
// signal. If their number differs from the required count, the draw is skipped, but the signals
// and the group's own rendering still happen.
int TextureRenderObject::OnRender(Oryol::Camera* camera) {
  const int required = RequiredTextureCount();
  std::vector<std::shared_ptr<MediaTexture>> locked;
  for (const auto& weak : mediaTextures_) {
    std::shared_ptr<MediaTexture> frame = weak.lock();
    // An expired pointer means the owner released the texture between binding and drawing.
    CHECK(nullptr != frame);
    CHECK(frame->GetTexture().IsValid()) << "mediaTexture->GetTexture().IsValid()";
    locked.push_back(std::move(frame));
  }
  if (required == int(mediaTextures_.size())) {
    UpdateParams(camera, frameUpdated_);
    if (!locked.empty()) {
      UpdateTextureParams(locked[0].get());
    }
    // Cleared only after the parameters were updated, so a frame that was skipped still counts as
    // new at the next draw.
    frameUpdated_ = 0;
    Draw();
  }
  for (const auto& texture : locked) {
    CHECK(nullptr != texture);
    // Signalled after the draw call has been issued, since the draw reads these textures.
    texture->SignalGpuSync();
  }
  return Oryol::RenderObjectGroup::OnRender(camera);
}

void TextureRenderObject::UploadTexFormatParam(MediaTexture* mediaTexture, int slot) {
  // The block is 80 bytes: the matrix takes floats 0 to 15 in column order, the format value is
  // float 16, and the last three stay zero to fill the final group of four.
  float block[20] = {};
  const glm::mat4 m = mediaTexture->GetTextureMatrix();
  std::memcpy(block, glm::value_ptr(m), 64);
  block[16] = mediaTexture->GetFormatParam();
  gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, slot, 0xde8ce8a4, block, sizeof(block));
}

}  // namespace zetrender
