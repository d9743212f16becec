/*
 * Reads rendered pictures back from the GPU into FFmpeg frames. Init gives an OryolTextureReader
 * its context, its fixed size and an RGBA8 target; ReadFrame then fetches RGBA pixels, through
 * that target when they need resolving or turning, and converts them with libyuv to the format of
 * the sample's frame. Init must come before ReadFrame, which needs the context and returns false
 * without the target. The pixel-buffer and Android readers keep the context and size but create no
 * target in their Init.
 */
#include "Media/TextureReader.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}
#include <libyuv.h>

#include "Core/AppContext.h"
#include "Core/Assertion.h"
#include "Gfx/Gfx.h"
#include "Media/private/gl.h"
#include "Media/private/readback_target.h"
#include "Media/private/chroma_rows.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "llog/llog.h"

namespace zetrender {

TextureReader::~TextureReader() = default;

// Allocates the texture with raw GL and wraps it as an engine render target. Engine resources
// created between the label's push and pop share that label, so DestroyReadbackTarget can release
// them together. The raw calls bypass the engine's state cache, which the caller has to reset.
void CreateReadbackTarget(Oryol::Gfx* gfx, int width, int height, ReadbackTarget* target) {
  gfx->PushResourceLabel();
  glGenTextures(1, &target->texture);
  glBindTexture(GL_TEXTURE_2D, target->texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);

  Oryol::TextureSetup setup = Oryol::TextureSetup::FromNativeTexture(
      width, height, 1, Oryol::TextureType::Texture2D, Oryol::PixelFormat::RGBA8, Oryol::Usage::Immutable,
      intptr_t(target->texture));
  setup.IsRenderTarget = true;
  setup.DepthFormat = Oryol::PixelFormat::None;
  setup.SampleCount = 1;
  setup.Sampler.MinFilter = Oryol::TextureFilterMode::Nearest;
  setup.Sampler.MagFilter = Oryol::TextureFilterMode::Nearest;
  const Oryol::Id texture = gfx->CreateResource(setup);
  target->pass = gfx->CreateResource(Oryol::PassSetup::WithAttachments(texture));
  target->label = gfx->PopResourceLabel();
}

// The GL texture and the engine resources are released separately, as the texture was generated
// outside the engine. Clearing each handle makes a second call harmless.
void DestroyReadbackTarget(Oryol::Gfx* gfx, ReadbackTarget* target) {
  if (target->texture) {
    glDeleteTextures(1, &target->texture);
    target->texture = 0;
  }
  if (target->label != Oryol::ResourceLabel::Invalid) {
    gfx->DestroyResources(target->label);
    target->label = Oryol::ResourceLabel::Invalid;
  }
}

// A null frame is also refused and logged as 0x0.
bool FrameFitsReader(const AVFrame* frame, int width, int height) {
  if (frame && frame->width == width && frame->height == height) {
    return true;
  }
  LOG(ERROR) << "cannot read a " << width << "x" << height << " image into a frame of "
             << (frame ? frame->width : 0) << "x" << (frame ? frame->height : 0);
  return false;
}

OryolTextureReader::OryolTextureReader() = default;

OryolTextureReader::~OryolTextureReader() { FreeResources(); }

Oryol::Gfx* OryolTextureReader::gfx() const {
  o_assert(this->appContext_);
  return appContext_->gfx();
}

// Does nothing without resources, so the destructor can run on a reader that was never initialised
// and has no context for gfx().
void OryolTextureReader::FreeResources() {
  if (!resources_) {
    return;
  }
  DestroyReadbackTarget(gfx(), resources_.get());
  resources_.reset();
}

int OryolTextureReader::Init(Oryol::AppContext* context, int width, int height) {
  // Stored before FreeResources runs, because releasing an earlier target goes through gfx(),
  // which asserts the context.
  appContext_ = context;
  width_ = width;
  height_ = height;
  FreeResources();
  resources_.reset(new ReadbackTarget());
  Oryol::Gfx* g = gfx();
  CreateReadbackTarget(g, width_, height_, resources_.get());
  g->ResetStateCache();
  return 0;
}

int OryolTextureReader::OutputPixelFormat() { return AV_PIX_FMT_YUV420P; }

std::vector<int> OryolTextureReader::SupportedPixelFormats() {
  return {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_RGBA};
}

bool OryolTextureReader::ReadFrame(const std::shared_ptr<kor::MediaSample>& sample, const Oryol::Id* pass) {
  Oryol::Gfx* g = gfx();
  if (!sample || !resources_) {
    return false;
  }
  std::shared_ptr<AVFrame> frame = sample->GetFrame();
  if (!frame) {
    // A sample without a frame gets a new YUV420P one, which stays attached to it.
    frame = kor::NewVideoAVFrame(width_, height_, AV_PIX_FMT_YUV420P, 0);
    sample->SetFrame(frame);
  } else if (nullptr == frame->buf[0] && nullptr == frame->data[0]) {
    // A frame with no buffers lets the caller choose the output: its format must already be set,
    // while the reader supplies the size. av_frame_get_buffer needs all three, and alignment 0
    // lets FFmpeg pick one.
    frame->width = width_;
    frame->height = height_;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
      LOG(ERROR) << "failed to allocate a " << width_ << "x" << height_ << " frame to read into";
      return false;
    }
  }
  if (!FrameFitsReader(frame.get(), width_, height_)) {
    return false;
  }
  const int format = frame->format;
  if (format != AV_PIX_FMT_RGBA && format != AV_PIX_FMT_NV12 && format != AV_PIX_FMT_YUV420P &&
      format != AV_PIX_FMT_YUV422P && format != AV_PIX_FMT_YUVJ420P) {
    return false;
  }
  // A single-sampled pass is read as it is, its rows bottom up, and the
  // conversion below takes them top down: no pass over the picture on the
  // GPU. A multisampled one (or the display) is resolved and turned upright
  // by a blit into the reader's target first.
  const bool unturned = pass && pass->IsValid() && !g->QueryResourceNativeInfo(*pass).IsMSAA;
  // ReadPixels is given no line size, so it can write into the caller's frame only if the rows are
  // packed: a 1280 pixel wide RGBA frame needs a line size of exactly 5120. Bottom-up pixels
  // always go through staging, since they still have to be turned.
  const bool direct = !unturned && AV_PIX_FMT_RGBA == format && frame->linesize[0] == 4 * width_;
  std::shared_ptr<AVFrame> staging = direct ? frame : kor::NewVideoAVFrame(width_, height_, AV_PIX_FMT_RGBA, 1);

  if (unturned) {
    g->ReadPixels(0, 0, width_, height_, Oryol::PixelFormat::RGBA8, staging->data[0], *pass, 0);
  } else {
    // The destination runs from y = height to y = 0, which flips the picture during the blit.
    g->Blit(0, 0, width_, height_, 0, height_, width_, 0, pass ? *pass : Oryol::Id::InvalidId(), resources_->pass);
    g->ReadPixels(0, 0, width_, height_, Oryol::PixelFormat::RGBA8, staging->data[0], resources_->pass, 0);
  }

  // Bottom-up pixels are walked from the last row with a negative stride. For 640x480 with a line
  // size of 2560, reading starts at byte 479 * 2560 = 1226240 and steps back 2560 per row, so
  // libyuv writes upright output without another copy.
  const uint8_t* rgba =
      unturned ? staging->data[0] + int64_t(height_ - 1) * staging->linesize[0] : staging->data[0];
  const int rgbaStride = unturned ? -staging->linesize[0] : staging->linesize[0];
  const int w = width_, h = height_;
  // libyuv names formats by little-endian word, so its ABGR is R, G, B, A in memory and its ARGB
  // is B, G, R, A. The conversions that accept only ARGB need red and blue swapped first; the
  // result is already upright.
  auto toBgra = [&]() {
    auto bgra = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_BGRA, 32);
    libyuv::ABGRToARGB(rgba, rgbaStride, bgra->data[0], bgra->linesize[0], w, h);
    return bgra;
  };
  // libyuv's video-range rows truncate the chroma sums, so U and V come out
  // about half a level low: their chroma is written again, rounded.
  switch (format) {
    case AV_PIX_FMT_RGBA:
      if (!direct) {
        // Copies four-byte pixels without looking at channel order, so it serves RGBA as well, and
        // the stride turns the rows upright. In the direct case the pixels are already in place.
        libyuv::ARGBCopy(rgba, rgbaStride, frame->data[0], frame->linesize[0], w, h);
      }
      break;
    case AV_PIX_FMT_NV12: {
      // NV12 is built from a temporary planar frame, so that the chroma can be rewritten as
      // separate U and V planes before they are interleaved.
      auto i420 = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_YUV420P, 32);
      if (AVCOL_RANGE_JPEG == frame->color_range) {
        auto bgra = toBgra();
        libyuv::ARGBToJ420(bgra->data[0], bgra->linesize[0], i420->data[0], i420->linesize[0], i420->data[1],
                           i420->linesize[1], i420->data[2], i420->linesize[2], w, h);
      } else {
        libyuv::ABGRToI420(rgba, rgbaStride, i420->data[0], i420->linesize[0], i420->data[1], i420->linesize[1],
                           i420->data[2], i420->linesize[2], w, h);
        // Has to follow the libyuv call, which fills the same planes. The argument 2 goes with
        // chroma at half height; the 4:2:2 case passes 1 because its chroma keeps every row.
        chroma::WriteVideoRangeChroma(rgba, rgbaStride, w, h, 2, i420->data[1], i420->linesize[1], i420->data[2],
                                        i420->linesize[2]);
      }
      libyuv::I420ToNV12(i420->data[0], i420->linesize[0], i420->data[1], i420->linesize[1], i420->data[2],
                         i420->linesize[2], frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], w,
                         h);
      break;
    }
    case AV_PIX_FMT_YUV420P:
      libyuv::ABGRToI420(rgba, rgbaStride, frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                         frame->data[2], frame->linesize[2], w, h);
      chroma::WriteVideoRangeChroma(rgba, rgbaStride, w, h, 2, frame->data[1], frame->linesize[1], frame->data[2],
                                      frame->linesize[2]);
      break;
    case AV_PIX_FMT_YUV422P: {
      auto bgra = toBgra();
      libyuv::ARGBToI422(bgra->data[0], bgra->linesize[0], frame->data[0], frame->linesize[0], frame->data[1],
                         frame->linesize[1], frame->data[2], frame->linesize[2], w, h);
      chroma::WriteVideoRangeChroma(rgba, rgbaStride, w, h, 1, frame->data[1], frame->linesize[1], frame->data[2],
                                      frame->linesize[2]);
      break;
    }
    case AV_PIX_FMT_YUVJ420P: {
      // The J conversion yields full-range values, so the video-range chroma rewrite must not be
      // applied here.
      auto bgra = toBgra();
      libyuv::ARGBToJ420(bgra->data[0], bgra->linesize[0], frame->data[0], frame->linesize[0], frame->data[1],
                         frame->linesize[1], frame->data[2], frame->linesize[2], w, h);
      break;
    }
    default:
      return false;
  }
  return true;
}

//------------------------------------------------------------------------------

int PixelBufferTextureReader::Init(Oryol::AppContext* context, int width, int height) {
  appContext_ = context;
  width_ = width;
  height_ = height;
  // Returns -2 where OryolTextureReader's Init returns 0, with only the context and size stored.
  return -2;
}

int PixelBufferTextureReader::OutputPixelFormat() { return AV_PIX_FMT_VIDEOTOOLBOX; }

std::vector<int> PixelBufferTextureReader::SupportedPixelFormats() {
  return {AV_PIX_FMT_VIDEOTOOLBOX, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_BGRA,
          AV_PIX_FMT_RGBA};
}

AndroidTextureReader::AndroidTextureReader() : platform_(new Platform()) {}

int AndroidTextureReader::Init(Oryol::AppContext* context, int width, int height) {
  appContext_ = context;
  width_ = width;
  height_ = height;
  // As with the pixel-buffer reader, no target is created and the result is -2.
  return -2;
}

int AndroidTextureReader::OutputPixelFormat() { return AV_PIX_FMT_NV12; }

std::vector<int> AndroidTextureReader::SupportedPixelFormats() {
  return {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_RGBA};
}

}  // namespace zetrender
