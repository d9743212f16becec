/*
 * Creates GL textures for the planes of decoded frames and copies the pixels into them. A plane
 * list describes each pixel layout; the same helpers build it for CreateTextureFrame, which
 * allocates from it, and for LoadFrame, which uploads by it, so both agree on plane order and
 * size. CanLoad has to accept a sample before CreateTextureFrame sees it, because creation reads
 * the AVFrame without a null check. The GL calls need a current context, and the uploads change
 * unpack state and the 2-D binding of the active unit.
 */
#include "Media/TextureLoader.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Gfx/Gfx.h"
#include "Media/private/gl.h"
#include "Media/private/plane_texture.h"
#include "av_toolbox/media_sample.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

// One plane's GL storage and transfer format.
struct PlaneSpec {
  GLenum internalFormat;
  GLenum format;
  GLenum type;
  int width;
  int height;
  // Size of one texel in the decoder's memory, used to turn line sizes in bytes into GL row
  // lengths in texels.
  int bytesPerTexel;
};

// Bytes per texel are channels times the word size: interleaved 16-bit UV gives 2 * 2 = 4, 8-bit
// RGB gives 3 * 1 = 3.
PlaneSpec Plane(GLenum internalFormat, GLenum format, bool sixteenBit, int channels, int width, int height) {
  return PlaneSpec{internalFormat, format, GLenum(sixteenBit ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE), width, height,
                   channels * (sixteenBit ? 2 : 1)};
}

std::unique_ptr<STex> CreatePlaneTexture(const PlaneSpec& plane) {
  const GLuint name =
      CreatePlaneGLTexture(plane.internalFormat, plane.format, plane.type, plane.width, plane.height);
  // The handle takes ownership of the GL name and deletes it on destruction. Type 0 marks a plain
  // 2-D texture.
  return std::unique_ptr<STex>(new STex(name, 0, 0));
}

std::vector<std::unique_ptr<STex>> CreatePlaneTextures(const std::vector<PlaneSpec>& planes) {
  std::vector<std::unique_ptr<STex>> textures;
  for (const PlaneSpec& plane : planes) {
    textures.push_back(CreatePlaneTexture(plane));
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return textures;
}

// Uploads rows `lineSize` bytes apart straight from the decoder's buffer.
bool UploadPlane(const STex& texture, const PlaneSpec& plane, const uint8_t* data, int lineSize, int index) {
  // The line size must cover a full row, or GL would read past the row's data. A negative line
  // size, which FFmpeg uses for bottom-up pictures, fails this test too.
  if (nullptr == data || lineSize < plane.width * plane.bytesPerTexel) {
    LOG(ERROR) << "plane " << index << " of the frame cannot fill a " << plane.width << "x" << plane.height
               << " texture, line size: " << lineSize;
    return false;
  }
  glBindTexture(GL_TEXTURE_2D, texture.GetId());
  // GL counts the row length in texels, so padding can be skipped only if the line size divides
  // evenly. For RGB24 100 texels wide, a line size of 384 gives a row length of 128 and one
  // upload, while 320 leaves a remainder of 2 and takes the loop.
  if (0 == lineSize % plane.bytesPerTexel) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, lineSize / plane.bytesPerTexel);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, plane.width, plane.height, plane.format, plane.type, data);
  } else {
    // a line size that is no whole number of texels: row by row
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Each call sends a single row, so the gap between rows never matters to GL. The offset is
    // widened to 64 bits before multiplying, as y times the line size could overflow an int on
    // large frames.
    for (int y = 0; y < plane.height; y++) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, plane.width, 1, plane.format, plane.type, data + int64_t(y) * lineSize);
    }
  }
  return true;
}

// Uploads every plane of the sample's frame into the frame's textures.
bool UploadPlanes(const AVFrame* avFrame, const TextureFrame& frame, const std::vector<PlaneSpec>& planes) {
  const auto& textures = frame.GetNativeTextures();
  // Checked before any GL state is touched. The plane sizes were derived from the texture frame,
  // so a differently sized sample could be read out of bounds or leave part of a texture stale.
  if (avFrame->width != frame.GetWidth() || avFrame->height != frame.GetHeight() || textures.size() != planes.size()) {
    LOG(ERROR) << "frame of " << avFrame->width << "x" << avFrame->height << " does not fit a texture frame of "
               << frame.GetWidth() << "x" << frame.GetHeight();
    return false;
  }
  // GL's default alignment of 4 would round each row up: an RGB24 line of 321 bytes would be
  // stepped as 324 and the picture would shear. The skip values are cleared because they would
  // offset the source pointer.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  // While an unpack buffer is bound, GL treats the data pointer as an offset into that buffer
  // instead of a client address.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  bool ok = true;
  // Stops at the first plane that fails. Planes uploaded before it keep the new picture, so a
  // false result can leave the frame with mixed content. The row length and binding are reset
  // either way.
  for (size_t i = 0; i < planes.size() && ok; i++) {
    ok = UploadPlane(*textures[i], planes[i], avFrame->data[i], avFrame->linesize[i], int(i));
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  return ok;
}

const AVFrame* FrameOf(const std::shared_ptr<kor::MediaSample>& sample) {
  return (sample && sample->GetFrame()) ? sample->GetFrame().get() : nullptr;
}

// BT.709 gives 1 and everything else 2, including frames whose colour space is unspecified. RGB
// frames do not come through here and carry 0.
int ColorSpaceOf(const AVFrame* frame) { return AVCOL_SPC_BT709 == frame->colorspace ? 1 : 2; }

// Wraps finished textures in a frame with the sample's size and rotation. The sample must hold an
// AVFrame and metadata, as both are dereferenced unchecked. A loader working on a load thread
// marks its frames as needing GPU sync.
std::shared_ptr<TextureFrame> MakeFrame(std::vector<std::unique_ptr<STex>> textures,
                                        const std::shared_ptr<kor::MediaSample>& sample, int colorFormat,
                                        int colorSpace, bool useLoadThread, bool highBitDepth) {
  const AVFrame* avFrame = FrameOf(sample);
  auto frame = std::make_shared<TextureFrame>(std::move(textures), avFrame->width, avFrame->height, colorFormat,
                                              colorSpace, useLoadThread ? 1 : 0, highBitDepth, true);
  frame->SetRotation(float(sample->GetMeta()->rotation));
  return frame;
}

// Size, colour space and colour format must all match, because the storage and the conversion
// parameters are fixed when the frame is created. A change of range alone can therefore force a
// new frame.
bool YuvFrameFits(const TextureFrame& frame, const AVFrame* avFrame) {
  return frame.GetWidth() == avFrame->width && frame.GetHeight() == avFrame->height &&
         frame.GetColorSpace() == ColorSpaceOf(avFrame) &&
         frame.GetColorFormat() == MakeColorFormat(avFrame->format, avFrame->color_range);
}

// NV12 / P010 planes of a w x h frame.
std::vector<PlaneSpec> Nv12Planes(int w, int h, bool p010) {
  // For 1920x1080 NV12 this gives a 1920x1080 one-byte plane and a 960x540 two-byte plane, so both
  // need rows of at least 1920 bytes. P010 doubles that to 3840.
  return {Plane(p010 ? GL_R16 : GL_R8, GL_RED, p010, 1, w, h), Plane(p010 ? GL_RG16 : GL_RG8, GL_RG, p010, 2, w / 2, h / 2)};
}

std::vector<PlaneSpec> PlanarPlanes(int layout, int w, int h, bool sixteenBit) {
  // Only layout 2 keeps the full chroma width and only layout 0 halves the height. A 1920x1080
  // frame gets chroma planes of 960x540, 960x1080 or 1920x1080 for layouts 0, 1 and 2.
  const int cw = (2 == layout) ? w : w / 2;
  const int ch = (0 == layout) ? h / 2 : h;
  const GLenum internal = sixteenBit ? GL_R16 : GL_R8;
  return {Plane(internal, GL_RED, sixteenBit, 1, w, h), Plane(internal, GL_RED, sixteenBit, 1, cw, ch),
          Plane(internal, GL_RED, sixteenBit, 1, cw, ch)};
}

// Transfer format of a packed RGB pixel format; false for others.
bool RgbTransfer(int pixelFormat, GLenum* internalFormat, GLenum* format, bool* sixteenBit, int* channels) {
  // On false the outputs are left unwritten, so callers must either test the result or preset
  // them.
  switch (pixelFormat) {
    case AV_PIX_FMT_RGB24: *internalFormat = GL_RGB8; *format = GL_RGB; *sixteenBit = false; *channels = 3; return true;
    case AV_PIX_FMT_RGBA: *internalFormat = GL_RGBA8; *format = GL_RGBA; *sixteenBit = false; *channels = 4; return true;
    case AV_PIX_FMT_RGB48LE: *internalFormat = GL_RGB16; *format = GL_RGB; *sixteenBit = true; *channels = 3; return true;
    case AV_PIX_FMT_RGBA64LE: *internalFormat = GL_RGBA16; *format = GL_RGBA; *sixteenBit = true; *channels = 4; return true;
    default: return false;
  }
}

}  // namespace

TextureLoader::~TextureLoader() = default;

//------------------------------------------------------------------------------

bool Nv12TextureLoader::CanLoad(const std::shared_ptr<kor::MediaSample>& sample) {
  const AVFrame* f = FrameOf(sample);
  return f && (AV_PIX_FMT_NV12 == f->format || AV_PIX_FMT_P010LE == f->format);
}

std::shared_ptr<TextureFrame> Nv12TextureLoader::CreateTextureFrame(const std::shared_ptr<kor::MediaSample>& sample) {
  const AVFrame* f = FrameOf(sample);
  const bool p010 = AV_PIX_FMT_P010LE == f->format;
  // Texture binding acts on the active unit, so unit 0 is selected before the planes are created
  // and unbound there.
  glActiveTexture(GL_TEXTURE0);
  return MakeFrame(CreatePlaneTextures(Nv12Planes(f->width, f->height, p010)), sample,
                   MakeColorFormat(f->format, f->color_range), ColorSpaceOf(f), useLoadThread_, p010);
}

bool Nv12TextureLoader::IsTextureFrameReusable(const std::shared_ptr<TextureFrame>& frame,
                                               const std::shared_ptr<kor::MediaSample>& sample) {
  const AVFrame* f = FrameOf(sample);
  return frame && f && YuvFrameFits(*frame, f);
}

// Blocks the calling thread until the GPU has completed all commands issued so far on this
// context, uploads included.
void Nv12TextureLoader::WaitUploadDone() { glFinish(); }

bool Nv12TextureLoader::LoadFrame(const std::shared_ptr<kor::MediaSample>& sample,
                                  const std::shared_ptr<TextureFrame>& frame, int index) {
  const AVFrame* f = FrameOf(sample);
  if (!f || !frame) {
    return false;
  }
  // The sample decides between 8-bit and 16-bit transfer while the texture frame gives the size;
  // UploadPlanes then rejects a sample of another size.
  return UploadPlanes(f, *frame, Nv12Planes(frame->GetWidth(), frame->GetHeight(), AV_PIX_FMT_P010LE == f->format));
}

//------------------------------------------------------------------------------

bool Yuv420pTextureLoader::CanLoad(const std::shared_ptr<kor::MediaSample>& sample) {
  const AVFrame* f = FrameOf(sample);
  if (!f) {
    return false;
  }
  // Each layout accepts its 8-bit format, the deprecated full-range J variant and the
  // little-endian 10-bit one.
  switch (layout_) {
    case 0: return AV_PIX_FMT_YUV420P == f->format || AV_PIX_FMT_YUVJ420P == f->format || AV_PIX_FMT_YUV420P10LE == f->format;
    case 1: return AV_PIX_FMT_YUV422P == f->format || AV_PIX_FMT_YUVJ422P == f->format || AV_PIX_FMT_YUV422P10LE == f->format;
    case 2: return AV_PIX_FMT_YUV444P == f->format || AV_PIX_FMT_YUVJ444P == f->format || AV_PIX_FMT_YUV444P10LE == f->format;
    default: return false;
  }
}

std::shared_ptr<TextureFrame> Yuv420pTextureLoader::CreateTextureFrame(const std::shared_ptr<kor::MediaSample>& sample) {
  const AVFrame* f = FrameOf(sample);
  const int colorFormat = MakeColorFormat(f->format, f->color_range);
  // The word size sets the texture storage, whereas the flag passed on below tells whether the 10
  // bits sit at the low end of the word, which changes how sampled values scale.
  const bool sixteenBit = Is16BitColorFormat(colorFormat);
  return MakeFrame(CreatePlaneTextures(PlanarPlanes(layout_, f->width, f->height, sixteenBit)), sample, colorFormat,
                   ColorSpaceOf(f), useLoadThread_, IsLsbAligned10BitColorFormat(colorFormat));
}

bool Yuv420pTextureLoader::IsTextureFrameReusable(const std::shared_ptr<TextureFrame>& frame,
                                                  const std::shared_ptr<kor::MediaSample>& sample) {
  const AVFrame* f = FrameOf(sample);
  return frame && f && YuvFrameFits(*frame, f);
}

void Yuv420pTextureLoader::WaitUploadDone() { glFinish(); }

bool Yuv420pTextureLoader::LoadFrame(const std::shared_ptr<kor::MediaSample>& sample,
                                     const std::shared_ptr<TextureFrame>& frame, int index) {
  const AVFrame* f = FrameOf(sample);
  if (!f || !frame) {
    return false;
  }
  // The word size comes from the frame's stored colour format, so the transfer matches the storage
  // chosen at creation.
  return UploadPlanes(f, *frame, PlanarPlanes(layout_, frame->GetWidth(), frame->GetHeight(),
                                              Is16BitColorFormat(frame->GetColorFormat())));
}

//------------------------------------------------------------------------------

bool RgbTextureLoader::CanLoad(const std::shared_ptr<kor::MediaSample>& sample) {
  const AVFrame* f = FrameOf(sample);
  GLenum internalFormat, format;
  bool sixteenBit;
  int channels;
  // Only the return value matters here; the transfer parameters are discarded.
  return f && RgbTransfer(f->format, &internalFormat, &format, &sixteenBit, &channels);
}

std::shared_ptr<TextureFrame> RgbTextureLoader::CreateTextureFrame(const std::shared_ptr<kor::MediaSample>& sample) {
  const AVFrame* f = FrameOf(sample);
  GLenum internalFormat = GL_RGBA8, format = GL_RGBA;
  bool sixteenBit = false;
  int channels = 4;
  // The result is not tested: a sample accepted by CanLoad always succeeds, and the presets above
  // describe 8-bit RGBA.
  RgbTransfer(f->format, &internalFormat, &format, &sixteenBit, &channels);
  auto textures = CreatePlaneTextures({Plane(internalFormat, format, sixteenBit, channels, f->width, f->height)});
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // RGB needs no YUV matrix, so the colour space is 0 and the bit-depth flag stays false even for
  // 16-bit channels.
  return MakeFrame(std::move(textures), sample, MakeColorFormat(f->format, f->color_range), 0, useLoadThread_, false);
}

bool RgbTextureLoader::IsTextureFrameReusable(const std::shared_ptr<TextureFrame>& frame,
                                              const std::shared_ptr<kor::MediaSample>& sample) {
  const AVFrame* f = FrameOf(sample);
  return frame && f && frame->GetWidth() == f->width && frame->GetHeight() == f->height;
}

void RgbTextureLoader::WaitUploadDone() { glFinish(); }

bool RgbTextureLoader::LoadFrame(const std::shared_ptr<kor::MediaSample>& sample,
                                 const std::shared_ptr<TextureFrame>& frame, int index) {
  const AVFrame* f = FrameOf(sample);
  GLenum internalFormat, format;
  bool sixteenBit;
  int channels;
  if (!f || !frame || !RgbTransfer(f->format, &internalFormat, &format, &sixteenBit, &channels)) {
    return false;
  }
  // a reused frame may hold another RGB layout: the transfer follows the
  // sample, GL converts into the texture's storage
  return UploadPlanes(f, *frame, {Plane(internalFormat, format, sixteenBit, channels, frame->GetWidth(), frame->GetHeight())});
}

//------------------------------------------------------------------------------

std::vector<std::shared_ptr<TextureLoader>> CreateGLTextureLoaders(Oryol::AppContext* context, bool useLoadThread) {
  std::vector<std::shared_ptr<TextureLoader>> loaders;
  // The five loaders accept disjoint pixel formats, so at most one takes a given sample and the
  // order affects only how soon it is found.
  loaders.push_back(std::make_shared<Nv12TextureLoader>(context, useLoadThread));
  for (int layout = 0; layout < 3; layout++) {
    loaders.push_back(std::make_shared<Yuv420pTextureLoader>(context, useLoadThread, layout));
  }
  loaders.push_back(std::make_shared<RgbTextureLoader>(context, useLoadThread));
  return loaders;
}

void ResetTextureBindings(Oryol::Gfx* gfx) {
  // The loop leaves unit 15 active, hence the switch back to unit 0. The engine's cache is reset
  // last, since these raw calls change bindings it does not know about.
  for (int unit = 0; unit < 16; unit++) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  gfx->ResetStateCache();
}

}  // namespace zetrender
