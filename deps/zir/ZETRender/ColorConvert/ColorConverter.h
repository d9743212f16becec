#pragma once

// GPU colour converters: draw the planes of one YUV texture frame through a
// conversion program into the pass the caller has begun, giving RGBA.
//
//   auto converter = factory->Create();
//   converter->SetAppContext(ctx);              // once, creates the resources
//   converter->SetInput({y, uv}, width, height);
//   gfx->BeginPass(pass); converter->Convert(); gfx->EndPass();

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>

#include "Gfx/Gfx.h"

namespace Oryol {
class AppContext;
}

namespace zetrender {

class ColorConverter {
 public:
  virtual ~ColorConverter();
  // Binds the converter to a render context (the base only stores it).
  virtual void SetAppContext(Oryol::AppContext* context);
  // Engine texture ids of the planes: Y, UV (semi-planar) or Y, U, V.
  virtual void SetInput(const std::vector<Oryol::Id>& planes, int width, int height) = 0;
  // One full-screen draw into the current pass.
  virtual void Convert() = 0;

  Oryol::Gfx* gfx() const;
  int GetOutputFormat() const { return outputFormat_; }
  int GetTextureType() const { return textureType_; }
  bool IsSemiPlanar() const { return semiPlanar_; }
  const glm::mat4& GetColorMatrix() const { return colorMatrix_; }
  float GetFormatParam() const { return formatParam_; }

 protected:
  ColorConverter(int textureType, bool semiPlanar, const glm::mat4& colorMatrix, float formatParam);

  Oryol::AppContext* appContext_ = nullptr;
  int32_t outputFormat_ = 13;  // RGBA
  int32_t reserved_ = 0;
  int32_t textureType_ = 0;
  bool semiPlanar_ = true;
  glm::mat4 colorMatrix_;
  float formatParam_ = 0.0f;
};

class ColorConverterFactory {
 public:
  virtual std::shared_ptr<ColorConverter> Create() = 0;
  virtual ~ColorConverterFactory();
};

// The shared program of the two-dimensional converters: "NV12ToRGBProgram"
// (semi-planar) or "YUV420PToRGBProgram", with their samplers.
Oryol::ShaderSetup ConverterProgramSetup(bool semiPlanar);

// Two-dimensional planes, semi-planar (Y, UV) or planar (Y, U, V).
class YuvToRgbConverter : public ColorConverter {
 public:
  YuvToRgbConverter(int textureType, bool semiPlanar, const glm::mat4& colorMatrix, float formatParam);
  ~YuvToRgbConverter() override;

  void SetAppContext(Oryol::AppContext* context) override;
  void SetInput(const std::vector<Oryol::Id>& planes, int width, int height) override;
  void Convert() override;

  // The parameter set of one program: VSParam then FSParam.
  struct ParamSet {
    float vsParam[16];
    float fsParam[20];
  };

 private:
  std::unique_ptr<ParamSet[]> uniformData_;  // [0] semi-planar, [1] planar
  Oryol::DrawState drawState_;
  Oryol::ResourceLabel resourceLabel_;
};

// Semi-planar planes in rectangle textures, sampled in pixel coordinates.
class OpenGLTextureRectNV12ToRgbConverter : public ColorConverter {
 public:
  OpenGLTextureRectNV12ToRgbConverter(const glm::mat4& colorMatrix, float formatParam);
  ~OpenGLTextureRectNV12ToRgbConverter() override;

  void SetAppContext(Oryol::AppContext* context) override;
  void SetInput(const std::vector<Oryol::Id>& planes, int width, int height) override;
  void Convert() override;

  // How often the quad's vertices were rewritten for a new input size.
  int VertexRewrites() const { return vertexRewrites_; }

 private:
  int32_t lastWidth_ = 1;
  int32_t lastHeight_ = 1;
  std::unique_ptr<float[]> uniformData_;  // VSParam, FSParam: 32 floats
  Oryol::DrawState drawState_;
  Oryol::ResourceLabel resourceLabel_;
  int vertexRewrites_ = 0;
};

class YuvToRgbConverterFactory : public ColorConverterFactory {
 public:
  YuvToRgbConverterFactory(int textureType, bool semiPlanar, const glm::mat4& colorMatrix, float formatParam)
      : textureType_(textureType), semiPlanar_(semiPlanar), colorMatrix_(colorMatrix), formatParam_(formatParam) {}
  std::shared_ptr<ColorConverter> Create() override;

 private:
  int32_t textureType_;
  int32_t semiPlanar_;
  glm::mat4 colorMatrix_;
  float formatParam_;
};

class OpenGLTextureRectNV12ToRgbConverterFactory : public ColorConverterFactory {
 public:
  OpenGLTextureRectNV12ToRgbConverterFactory(const glm::mat4& colorMatrix, float formatParam)
      : colorMatrix_(colorMatrix), formatParam_(formatParam) {}
  std::shared_ptr<ColorConverter> Create() override;

 private:
  glm::mat4 colorMatrix_;
  float formatParam_;
};

}  // namespace zetrender
