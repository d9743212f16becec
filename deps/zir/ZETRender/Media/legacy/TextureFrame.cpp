/*
 * Wraps native GL textures as engine textures and controls when both may be released. A frame
 * starts with native names alone; CreateTextureLabel records the calling thread as the render
 * thread and creates the engine textures under one resource label, which ReleaseTextureLabel later
 * destroys in one call. YUV frames also choose a matching colour converter and hand it their
 * planes, which requires the label to exist. Destructors drop the engine side first and delete
 * owned native textures afterwards, waiting for the drawing side when the loader thread flag is 1.
 */
#include "Media/legacy/TextureFrame.h"

#include <cstdio>

#include "ColorConvert/ColorConverter.h"
#include "Gfx/Gfx.h"
#include "Gfx/private/gl/gl_impl.h"
#include "Media/CudaApi.h"
#include "Media/TextureFrame.h"
#include "llog/llog.h"

namespace zetrender {
namespace legacy {

//------------------------------------------------------------------------------
//  TextureFrame
//------------------------------------------------------------------------------
TextureFrame::TextureFrame(int width, int height, int loaderThreadFlag)
    : width_(width), height_(height), loaderThreadFlag_(loaderThreadFlag) {}

TextureFrame::~TextureFrame() = default;

void TextureFrame::SetGfx(Oryol::Gfx* gfx) {
  gfx_ = gfx;
  renderThreadId_ = std::this_thread::get_id();
}

// ReleaseTextureLabel goes through this check whenever a label exists, so a labelled frame has to
// be released, and therefore destroyed, on its render thread.
Oryol::Gfx* TextureFrame::gfx() const {
  CHECK(gfx_ != nullptr);
  CHECK(std::this_thread::get_id() == renderThreadId_) << "can't execute gl operation in current thread";
  return gfx_;
}

void TextureFrame::DeleteNativeTextures(const std::vector<uint32_t>& names) {
  if (names.empty()) {
    return;
  }
  // Only frames flagged 1 wait, and not when this thread is itself the signalling one, which would
  // be waiting for itself. After a timeout of 200 ms the names are deleted all the same, with a
  // warning.
  if (1 == loaderThreadFlag_ && !IsConsumedOnCurrentThread() && !WaitConsumed()) {
    LOG(WARNING) << "failed wait texture consuming";
  }
  glDeleteTextures(GLsizei(names.size()), names.data());
}

//------------------------------------------------------------------------------
//  RgbTextureFrame, OpenGLRgbTextureFrame
//------------------------------------------------------------------------------
RgbTextureFrame::RgbTextureFrame(int width, int height, int loaderThreadFlag, bool hasAlpha)
    : TextureFrame(width, height, loaderThreadFlag), hasAlpha_(hasAlpha) {}

// The frame takes over the label: releasing or destroying the frame destroys the resources created
// under it, including a pass made together with the texture.
RgbTextureFrame::RgbTextureFrame(Oryol::Gfx* gfx, int label, Oryol::Id texture, int width, int height,
                                 int loaderThreadFlag, bool hasAlpha)
    : TextureFrame(width, height, loaderThreadFlag), label_(label), texture_(texture), hasAlpha_(hasAlpha) {
  SetGfx(gfx);
}

// Virtual calls in a destructor do not reach derived classes, and the qualified name makes that
// explicit.
RgbTextureFrame::~RgbTextureFrame() { RgbTextureFrame::ReleaseTextureLabel(); }

// Stores the facade and the thread only. The label stays as it was, so a frame built without a
// texture still reports that it has none.
void RgbTextureFrame::CreateTextureLabel(Oryol::Gfx* gfx) { SetGfx(gfx); }

void RgbTextureFrame::ReleaseTextureLabel() {
  // A label of -1 means there is nothing to destroy. The test also keeps gfx() from being called,
  // so an unlabelled frame can be released without a facade and from another thread.
  if (label_ != -1) {
    gfx()->DestroyResources(Oryol::ResourceLabel(int32_t(label_)));
    label_ = -1;
  }
  texture_ = Oryol::Id();
  pass_ = Oryol::Id();
}

OpenGLRgbTextureFrame::OpenGLRgbTextureFrame(uint32_t nativeTexture, bool owns, int width, int height,
                                             int loaderThreadFlag, bool hasAlpha)
    : RgbTextureFrame(width, height, loaderThreadFlag, hasAlpha), native_(nativeTexture), owns_(owns) {}

OpenGLRgbTextureFrame::~OpenGLRgbTextureFrame() {
  // The engine texture refers to the native name, so it goes first. The base destructor then finds
  // the label at -1 and does nothing more.
  ReleaseTextureLabel();
  if (owns_) {
    DeleteNativeTextures({native_});
  }
}

void OpenGLRgbTextureFrame::CreateTextureLabel(Oryol::Gfx* gfx) {
  // A second call keeps the existing engine texture. Creating another would overwrite the label
  // and lose the means to destroy the first.
  if (IsTextureLabelCreated()) {
    return;
  }
  SetGfx(gfx);
  // Resources created between push and pop belong to the popped label, through which
  // ReleaseTextureLabel destroys them.
  gfx->PushResourceLabel();
  texture_ = gfx->CreateResource(Oryol::TextureSetup::FromNativeTexture(
      GetWidth(), GetHeight(), 1, Oryol::TextureType::Texture2D,
      hasAlpha_ ? Oryol::PixelFormat::RGBA8 : Oryol::PixelFormat::RGB8, Oryol::Usage::Stream, intptr_t(native_)));
  label_ = int(gfx->PopResourceLabel().Value);
}

//------------------------------------------------------------------------------
//  YUV frames
//------------------------------------------------------------------------------
OpenGLYuvTextureFrame::OpenGLYuvTextureFrame(std::vector<uint32_t> natives, bool owns, int width, int height,
                                             int loaderThreadFlag, uint32_t target, bool fullRange,
                                             int colorMatrix, int bitDepth, bool tenBitSource)
    : TextureFrame(width, height, loaderThreadFlag),
      natives_(std::move(natives)),
      owns_(owns),
      target_(target),
      fullRange_(fullRange),
      colorMatrix_(colorMatrix),
      bitDepth_(bitDepth),
      tenBitSource_(tenBitSource) {}

OpenGLYuvTextureFrame::~OpenGLYuvTextureFrame() {
  ReleaseTextureLabel();
  // Names that are not owned stay alive for whoever created them.
  if (owns_) {
    DeleteNativeTextures(natives_);
  }
}

bool OpenGLYuvTextureFrame::IsRectangleTexture() const { return target_ == GL_TEXTURE_RECTANGLE; }

void OpenGLYuvTextureFrame::CreateTextureLabel(Oryol::Gfx* gfx) {
  if (IsTextureLabelCreated()) {
    return;
  }
  SetGfx(gfx);
  const bool deep = bitDepth_ == 10;
  const Oryol::TextureType::Code type =
      IsRectangleTexture() ? Oryol::TextureType::TextureRectangle : Oryol::TextureType::Texture2D;
  gfx->PushResourceLabel();
  planes_.clear();
  // Plane 0 is luma and the rest are chroma. A 10-bit NV12 frame of 3840 x 1920 becomes an L16
  // plane of that size and an RG16 plane of 1920 x 960; an 8-bit planar one becomes three L8
  // planes, two of them 1920 x 960.
  for (size_t i = 0; i < natives_.size(); i++) {
    const bool chroma = i > 0;
    Oryol::PixelFormat::Code format = deep ? Oryol::PixelFormat::L16 : Oryol::PixelFormat::L8;
    if (chroma && IsSemiPlanar()) {
      format = deep ? Oryol::PixelFormat::RG16 : Oryol::PixelFormat::RG8;
    }
    // The halves round down, as they do where the loader allocates the planes: a width of 1921
    // gives 960 chroma columns.
    const int w = chroma ? GetWidth() / 2 : GetWidth();
    const int h = chroma ? GetHeight() / 2 : GetHeight();
    planes_.push_back(gfx->CreateResource(Oryol::TextureSetup::FromNativeTexture(
        w, h, 1, type, format, Oryol::Usage::Stream, intptr_t(natives_[i]))));
  }
  label_ = int(gfx->PopResourceLabel().Value);
}

void OpenGLYuvTextureFrame::ReleaseTextureLabel() {
  if (label_ != -1) {
    gfx()->DestroyResources(Oryol::ResourceLabel(int32_t(label_)));
    label_ = -1;
  }
  // With the list empty, GetTexture returns an invalid id instead of one that was just destroyed.
  planes_.clear();
}

std::shared_ptr<ColorConverterFactory> OpenGLYuvTextureFrame::GetConverterFactory() const {
  // the program's colour formats share the codes 0 to 7
  const int format = GetPixelFormat();
  // NV12 planes of a 10-bit source are 16-bit textures; planar 10-bit
  // samples sit in the low bits and need the ten-bit-source scaling
  const bool highBitDepth = IsSemiPlanar() ? bitDepth_ == 10 : tenBitSource_;
  // A 10-bit CUDA frame carries no ten-bit-source mark, yet it has two planes and a bit depth of
  // 10, so it still gets the high-bit-depth matrix and offset.
  const glm::mat4 matrix = ConverterColorMatrix(format, highBitDepth);
  const float offset = ConverterChromaOffset(format, highBitDepth);
  if (IsRectangleTexture()) {
    return std::make_shared<OpenGLTextureRectNV12ToRgbConverterFactory>(matrix, offset);
  }
  return std::make_shared<YuvToRgbConverterFactory>(0, IsSemiPlanar(), matrix, offset);
}

int OpenGLYuvTextureFrame::ConfigConverter(ColorConverter* converter) {
  // The planes handed over below exist only between CreateTextureLabel and ReleaseTextureLabel, so
  // a call outside that span ends the process.
  CHECK(IsTextureLabelCreated()) << "must create texture label before configure converter";
  bool matches = false;
  // The converter type must fit the texture target and the number of planes. A null converter
  // fails both casts and ends in the -1 below.
  if (IsRectangleTexture()) {
    matches = dynamic_cast<OpenGLTextureRectNV12ToRgbConverter*>(converter) != nullptr;
  }
  else {
    auto* yuv = dynamic_cast<YuvToRgbConverter*>(converter);
    matches = yuv != nullptr && yuv->IsSemiPlanar() == IsSemiPlanar();
  }
  if (!matches) {
    LOG(ERROR) << "converter not match!!";
    return -1;
  }
  converter->SetInput(planes_, GetWidth(), GetHeight());
  return 0;
}

OpenGLNv12TextureFrame::OpenGLNv12TextureFrame(std::vector<uint32_t> natives, bool owns, int width, int height,
                                               int loaderThreadFlag, uint32_t target, bool fullRange,
                                               int colorMatrix, int bitDepth, bool tenBitSource)
    : OpenGLYuvTextureFrame(std::move(natives), owns, width, height, loaderThreadFlag, target, fullRange,
                            colorMatrix, bitDepth, tenBitSource) {
  // IsSemiPlanar is derived from the number of names, so any count but two would make the frame be
  // treated as planar.
  CHECK(GetNativeTextures().size() == 2);
}

CudaGLNv12TextureFrame::CudaGLNv12TextureFrame(std::vector<void*> resources, std::vector<uint32_t> natives, bool owns,
                                               int width, int height, int loaderThreadFlag, bool fullRange,
                                               int colorMatrix, int bitDepth)
    : OpenGLNv12TextureFrame(std::move(natives), owns, width, height, loaderThreadFlag, GL_TEXTURE_2D, fullRange,
                             colorMatrix, bitDepth, false),
      resources_(std::move(resources)) {}

CudaGLNv12TextureFrame::~CudaGLNv12TextureFrame() {
  // This body runs before the base destructor deletes the textures, so CUDA lets go of them while
  // they still exist. Null entries come from failed registrations and are skipped.
  CudaRuntimeApi* runtime = GetCudaRuntimeApi();
  for (void* resource : resources_) {
    if (resource && runtime) runtime->cudaGraphicsUnregisterResource(resource);
  }
}

int OpenGLNv12TextureFrame::GetPixelFormat() const {
  // The codes come in pairs, limited range then full range: 10-bit full range gives 5, 8-bit
  // limited range gives 0.
  if (GetBitDepth() == 10) {
    return IsFullRange() ? kP010Full : kP010;
  }
  return IsFullRange() ? kNv12Full : kNv12;
}

OpenGLYuv420pTextureFrame::OpenGLYuv420pTextureFrame(std::vector<uint32_t> natives, bool owns, int width,
                                                     int height, int loaderThreadFlag, bool fullRange,
                                                     int colorMatrix, int bitDepth, bool tenBitSource)
    : OpenGLYuvTextureFrame(std::move(natives), owns, width, height, loaderThreadFlag, GL_TEXTURE_2D, fullRange,
                            colorMatrix, bitDepth, tenBitSource) {
  // One name each for luma and the two chroma planes; the count also keeps IsSemiPlanar false.
  CHECK(GetNativeTextures().size() == 3);
}

int OpenGLYuv420pTextureFrame::GetPixelFormat() const {
  if (GetBitDepth() == 10) {
    return IsFullRange() ? kYuv420p10Full : kYuv420p10;
  }
  return IsFullRange() ? kYuv420pFull : kYuv420p;
}

//------------------------------------------------------------------------------
//  Free functions
//------------------------------------------------------------------------------
bool CheckGlError(const char* name) {
  bool any = false;
  // GL can hold several error flags, and each glGetError call returns and clears one, so reading
  // goes on until none is left.
  for (GLenum err = glGetError(); err != GL_NO_ERROR; err = glGetError()) {
    char code[16];
    std::snprintf(code, sizeof(code), "%x", unsigned(err));
    LOG(ERROR) << "after " << name << "() glError (0x" << code << ")";
    any = true;
  }
  return any;
}

std::shared_ptr<OpenGLRgbTextureFrame> MakeInvalidRgbaFrame() {
  CheckGlError("before create invalid rgba texture");
  // The current 2-D binding is saved and put back, so the caller's GL state survives the creation.
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // A null pointer reserves storage without filling it, so the texels are undefined.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  CheckGlError("after create invalid rgba texture");
  // The frame owns the name, and flag 0 lets its destructor delete it without waiting for a
  // consumed signal.
  return std::make_shared<OpenGLRgbTextureFrame>(tex, true, 4, 4, 0, true);
}

std::shared_ptr<RgbTextureFrame> MakeEmptyRgbaFrame(Oryol::Gfx* gfx) {
  // 4 x 4 texels of 4 bytes make the 64 bytes.
  static const uint8_t zeros[64] = {};
  gfx->PushResourceLabel();
  Oryol::TextureSetup setup = Oryol::TextureSetup::FromPixelData2D(4, 4, 1, Oryol::PixelFormat::RGBA8);
  setup.ImageData.Sizes[0][0] = sizeof(zeros);
  const Oryol::Id tex = gfx->CreateResource(setup, zeros, sizeof(zeros));
  // The label passes to the frame, which destroys the texture when it is released.
  const int label = int(gfx->PopResourceLabel().Value);
  return std::make_shared<RgbTextureFrame>(gfx, label, tex, 4, 4, 0, true);
}

}  // namespace legacy
}  // namespace zetrender
