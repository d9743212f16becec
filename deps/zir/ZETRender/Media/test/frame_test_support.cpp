/*
 * Builds synthetic video frames, sends them through the texture loaders and the GPU colour
 * converter, and provides CPU conversions and difference measures to judge the result. The YUV and
 * RGBA pattern frames have vertical colour bars with a brightness ramp from top to bottom. A frame
 * becomes a sample, a loader turns that into a texture frame, and a converter pass is read back as
 * tightly packed RGBA; swscale or OpenCV produces the same layout from the frame directly. The
 * comparisons skip a margin around bar edges, where chroma filtering may differ, so pattern and
 * comparison must share one bar width.
 */
#include "Media/test/frame_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#include <opencv2/imgproc.hpp>

#include "Base/MediaTexture.h"
#include "ColorConvert/ColorConverter.h"
#include "Core/AppContext.h"
#include "Gfx/Gfx.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"

namespace zetrender {
namespace test {

namespace {

// U and V for each bar on the 8-bit scale. The values stay within 16 to 240, so they are legal in
// video range as well as full range; the first pair is neutral grey.
const int kChroma[8][2] = {{128, 128}, {44, 21}, {212, 235}, {90, 180}, {160, 60}, {200, 100}, {60, 200}, {128, 40}};
const uint8_t kColors[8][3] = {{255, 0, 0},   {0, 255, 0},    {0, 0, 255},    {255, 255, 255},
                               {10, 10, 10},  {128, 64, 200}, {30, 200, 120}, {240, 240, 20}};

// Frame with buffers whose lines are `padding` bytes longer than needed.
std::shared_ptr<AVFrame> NewPaddedFrame(int width, int height, int format, int padding) {
  auto frame = kor::NewAVFrame();
  frame->width = width;
  frame->height = height;
  frame->format = format;
  // Alignment 1 asks for lines without extra alignment bytes, so the padding added below is
  // measured from the tight line size.
  if (av_frame_get_buffer(frame.get(), 1) < 0) {
    return nullptr;
  }
  if (padding <= 0) {
    return frame;
  }
  // rebuild with longer lines: one buffer per plane
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(format));
  auto padded = kor::NewAVFrame();
  padded->width = width;
  padded->height = height;
  padded->format = format;
  const int planes = av_pix_fmt_count_planes(AVPixelFormat(format));
  for (int p = 0; p < planes; p++) {
    // Chroma rows round up: height 361 with vertical subsampling by two needs 181 rows. Plane 0
    // and the planes of RGB formats keep the full height.
    const int rows = (p == 0 || (desc->flags & AV_PIX_FMT_FLAG_RGB)) ? height : AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
    padded->linesize[p] = frame->linesize[p] + padding;
    // Zeroed memory gives the padding bytes a known value. The buffer is owned by the new frame;
    // the first frame served only for its line sizes and is released on return.
    padded->buf[p] = av_buffer_allocz(size_t(padded->linesize[p]) * rows);
    padded->data[p] = padded->buf[p]->data;
  }
  return padded;
}

// How samples of a format are stored: chroma subsampling as shifts, bytes per sample, and the
// depth and left shift of the value in its word. P010 has subsampling shifts 1 and 1, two bytes,
// depth 10 and shift 6.
struct Layout {
  int log2w = 0, log2h = 0, bytes = 1, shift = 0, depth = 8;
  bool semiPlanar = false;
};

Layout LayoutOf(int format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(format));
  Layout l;
  l.log2w = desc->log2_chroma_w;
  l.log2h = desc->log2_chroma_h;
  l.depth = desc->comp[0].depth;
  l.shift = desc->comp[0].shift;
  // P010 has 10 + 6 = 16 bits and planar 10-bit has 10 + 0, so both take two bytes; 8-bit formats
  // take one.
  l.bytes = (l.depth + l.shift) > 8 ? 2 : 1;
  // Two planes mean that U and V are interleaved in the second.
  l.semiPlanar = av_pix_fmt_count_planes(AVPixelFormat(format)) == 2;
  return l;
}

// Writes an 8-bit value scaled to the format's depth: 128 in P010 becomes 128 << 2 = 512, then 512
// << 6 = 32768. x counts samples, not bytes or pixels, so callers double it for interleaved
// chroma. The depth must be at least 8.
void Put(AVFrame* f, const Layout& l, int plane, int x, int y, int value8) {
  int v = value8 << (l.depth - 8);
  v <<= l.shift;
  uint8_t* row = f->data[plane] + int64_t(y) * f->linesize[plane];
  if (2 == l.bytes) {
    reinterpret_cast<uint16_t*>(row)[x] = uint16_t(v);
  } else {
    row[x] = uint8_t(v);
  }
}

// With bars of 8 and a margin of 2, offsets 0, 1, 6 and 7 count as near and 2 to 5 are compared. A
// bar has to be wider than twice the margin for any column to remain.
bool NearBarEdge(int x, int width, int margin) {
  const int bar = BarWidth(width);
  const int offset = x % bar;
  return offset < margin || bar - offset <= margin;
}

}  // namespace

// Even, so that bar edges fall between chroma samples when chroma is halved: width 60 gives 7,
// rounded to 6. The minimum of 2 keeps the divisions by it valid for tiny widths. Columns left
// over after eight bars start the colours again.
int BarWidth(int width) { return std::max(2, (width / 8) & ~1); }

std::shared_ptr<AVFrame> MakeBarsFrame(int width, int height, int format, int colorRange, int padding) {
  auto f = NewPaddedFrame(width, height, format, padding);
  f->color_range = AVColorRange(colorRange);
  // The YUVJ formats are full range by definition, whatever colorRange says.
  const bool full = AVCOL_RANGE_JPEG == colorRange || AV_PIX_FMT_YUVJ420P == format || AV_PIX_FMT_YUVJ422P == format ||
                    AV_PIX_FMT_YUVJ444P == format;
  const Layout l = LayoutOf(format);
  const int ylo = full ? 0 : 16, yhi = full ? 255 : 235;
  for (int y = 0; y < height; y++) {
    // Runs from ylo in the first row to yhi in the last: for 32 rows in video range, row 15 gets
    // 16 + 219 * 15 / 31 = 121. The max avoids dividing by zero for a single row.
    const int luma = ylo + (yhi - ylo) * y / std::max(1, height - 1);
    for (int x = 0; x < width; x++) Put(f.get(), l, 0, x, y, luma);
  }
  const int cw = AV_CEIL_RSHIFT(width, l.log2w), ch = AV_CEIL_RSHIFT(height, l.log2h);
  for (int y = 0; y < ch; y++) {
    for (int x = 0; x < cw; x++) {
      // The chroma column is scaled back to luma pixels before choosing the bar. In a 64-wide
      // 4:2:0 frame, column 5 is pixel 10, which lies in bar 1.
      const int* uv = kChroma[((x << l.log2w) / BarWidth(width)) % 8];
      if (l.semiPlanar) {
        Put(f.get(), l, 1, 2 * x, y, uv[0]);
        Put(f.get(), l, 1, 2 * x + 1, y, uv[1]);
      } else {
        Put(f.get(), l, 1, x, y, uv[0]);
        Put(f.get(), l, 2, x, y, uv[1]);
      }
    }
  }
  return f;
}

std::shared_ptr<AVFrame> MakeRgbaBarsFrame(int width, int height, int padding) {
  auto f = NewPaddedFrame(width, height, AV_PIX_FMT_RGBA, padding);
  for (int y = 0; y < height; y++) {
    // Brightness goes from 128/255 in the top row to full in the bottom one, so a component of 200
    // starts at 100. Alpha stays opaque.
    const int scale = 128 + 127 * y / std::max(1, height - 1);
    uint8_t* row = f->data[0] + int64_t(y) * f->linesize[0];
    for (int x = 0; x < width; x++) {
      const uint8_t* c = kColors[(x / BarWidth(width)) % 8];
      for (int i = 0; i < 3; i++) row[4 * x + i] = uint8_t(c[i] * scale / 255);
      row[4 * x + 3] = 255;
    }
  }
  return f;
}

// Chroma of 128 is neutral, so the picture is plain grey. luma is given on the 8-bit scale and
// stored as it is; no colour range is set on the frame.
std::shared_ptr<AVFrame> MakeFlatFrame(int width, int height, int format, int luma) {
  auto f = NewPaddedFrame(width, height, format, 0);
  const Layout l = LayoutOf(format);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) Put(f.get(), l, 0, x, y, luma);
  const int cw = AV_CEIL_RSHIFT(width, l.log2w), ch = AV_CEIL_RSHIFT(height, l.log2h);
  for (int y = 0; y < ch; y++) {
    for (int x = 0; x < cw; x++) {
      if (l.semiPlanar) {
        Put(f.get(), l, 1, 2 * x, y, 128);
        Put(f.get(), l, 1, 2 * x + 1, y, 128);
      } else {
        Put(f.get(), l, 1, x, y, 128);
        Put(f.get(), l, 2, x, y, 128);
      }
    }
  }
  return f;
}

std::shared_ptr<kor::MediaSample> SampleOf(const std::shared_ptr<AVFrame>& frame) {
  return std::make_shared<kor::MediaSample>(frame);
}

std::shared_ptr<TextureLoader> LoaderFor(const std::vector<std::shared_ptr<TextureLoader>>& loaders,
                                         const std::shared_ptr<kor::MediaSample>& sample) {
  // The first loader that accepts the sample wins, so the order of the list is the order of
  // preference.
  for (const auto& loader : loaders) {
    if (loader->CanLoad(sample)) return loader;
  }
  return nullptr;
}

// Null means either that no loader takes the sample or that the load failed.
std::shared_ptr<TextureFrame> LoadOnce(Oryol::AppContext* context, const std::shared_ptr<kor::MediaSample>& sample) {
  const auto loader = LoaderFor(CreateGLTextureLoaders(context, false), sample);
  if (!loader) return nullptr;
  auto frame = loader->CreateTextureFrame(sample);
  if (!loader->LoadFrame(sample, frame, 0)) return nullptr;
  // The upload has to finish before the caller draws from the textures. The state cache is reset
  // afterwards so that later drawing does not rely on state recorded before the loader ran.
  loader->WaitUploadDone();
  context->gfx()->ResetStateCache();
  return frame;
}

std::vector<uint8_t> ReadPass(Oryol::Gfx* gfx, const Oryol::Id& pass, int width, int height) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4, 0);
  gfx->ReadPixels(0, 0, width, height, Oryol::PixelFormat::RGBA8, rgba.data(), pass);
  return rgba;
}

std::vector<uint8_t> ConvertOnGpu(RenderContext& rc, const std::shared_ptr<TextureFrame>& frame) {
  Oryol::Gfx* gfx = rc.gfx();
  const int w = frame->GetWidth(), h = frame->GetHeight();
  std::vector<uint8_t> rgba;
  {
    auto texture = std::make_shared<MediaTexture>(gfx, w, h, frame, Oryol::Id::InvalidId());
    auto converter = texture->CreateConverterFactory()->Create();
    converter->SetAppContext(rc.context());
    texture->SetConverterInput(converter.get());
    // Resources created between push and pop carry this label, so the single DestroyResources call
    // below frees both the target and the pass.
    const Oryol::ResourceLabel label = gfx->PushResourceLabel();
    const Oryol::Id target = gfx->CreateResource(Oryol::TextureSetup::RenderTarget2D(w, h));
    const Oryol::Id pass = gfx->CreateResource(Oryol::PassSetup::WithAttachments(target));
    gfx->PopResourceLabel();
    // Magenta makes pixels the converter failed to cover stand out in the comparison.
    gfx->BeginPass(pass, Oryol::PassAction::Clear(Oryol::GfxColor(1, 0, 1, 1)));
    converter->Convert();
    gfx->EndPass();
    // Signalled after the pass that samples the frame's textures has ended.
    texture->SignalGpuSync();
    // the quad puts texture row 0 at the bottom: GL's read order is the
    // frame's row order
    rgba = ReadPass(gfx, pass, w, h);
    gfx->DestroyResources(label);
  }
  // Comes after the inner scope, so the converter and the texture are already gone when the frame
  // is committed.
  gfx->CommitFrame();
  return rgba;
}

std::vector<uint8_t> SwsToRgba(const AVFrame* frame) {
  const int w = frame->width, h = frame->height;
  SwsContext* sws = sws_getContext(w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_RGBA,
                                   SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  // BT.601 is used whatever colour space the frame is tagged with, so this is a reference only for
  // conversions that use BT.601 too.
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  const AVPixelFormat f = AVPixelFormat(frame->format);
  const int srcFull = AVCOL_RANGE_JPEG == frame->color_range || AV_PIX_FMT_YUVJ420P == f ||
                      AV_PIX_FMT_YUVJ422P == f || AV_PIX_FMT_YUVJ444P == f;
  // The output is full-range RGB. Brightness 0 and contrast and saturation of 1 << 16, which is
  // 1.0 in 16.16 fixed point, leave the colours unadjusted.
  sws_setColorspaceDetails(sws, coefficients, srcFull, coefficients, 1, 0, 1 << 16, 1 << 16);
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {4 * w, 0, 0, 0};
  sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride);
  sws_freeContext(sws);
  return rgba;
}

std::shared_ptr<AVFrame> SwsFromRgba(const uint8_t* rgba, int width, int height, int format, int colorRange) {
  auto frame = kor::NewVideoAVFrame(width, height, format, 32);
  frame->color_range = AVColorRange(colorRange);
  SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AVPixelFormat(format),
                                   SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  const AVPixelFormat f = AVPixelFormat(format);
  const int dstFull = AVCOL_RANGE_JPEG == colorRange || AV_PIX_FMT_YUVJ420P == f;
  // The mirror of SwsToRgba: the source is full-range RGB, and dstFull decides whether luma is
  // written as 0 to 255 or 16 to 235.
  sws_setColorspaceDetails(sws, coefficients, 1, coefficients, dstFull, 0, 1 << 16, 1 << 16);
  const uint8_t* src[4] = {rgba, nullptr, nullptr, nullptr};
  int srcStride[4] = {4 * width, 0, 0, 0};
  sws_scale(sws, src, srcStride, 0, height, frame->data, frame->linesize);
  sws_freeContext(sws);
  return frame;
}

std::vector<uint8_t> CvToRgba(const AVFrame* frame) {
  const int w = frame->width, h = frame->height;
  // OpenCV takes 4:2:0 as one single-channel image with chroma below luma: a 64 x 32 frame gives
  // 48 rows, with chroma from row 32. Width and height must be even. A format other than NV12 is
  // read as planar YUV 4:2:0.
  cv::Mat yuv(h * 3 / 2, w, CV_8UC1);
  for (int y = 0; y < h; y++) std::memcpy(yuv.ptr(y), frame->data[0] + int64_t(y) * frame->linesize[0], w);
  int code = 0;
  if (AV_PIX_FMT_NV12 == frame->format) {
    for (int y = 0; y < h / 2; y++) std::memcpy(yuv.ptr(h + y), frame->data[1] + int64_t(y) * frame->linesize[1], w);
    code = cv::COLOR_YUV2RGBA_NV12;
  } else {
    // Half-width rows are packed without gaps, all of U and then all of V, so two of them fill one
    // matrix row. This is why a running pointer is used instead of ptr(row).
    uint8_t* out = yuv.ptr(h);
    for (int p = 1; p <= 2; p++) {
      for (int y = 0; y < h / 2; y++) {
        std::memcpy(out, frame->data[p] + int64_t(y) * frame->linesize[p], w / 2);
        out += w / 2;
      }
    }
    code = cv::COLOR_YUV2RGBA_I420;
  }
  cv::Mat rgba;
  cv::cvtColor(yuv, rgba, code);
  return std::vector<uint8_t>(rgba.data, rgba.data + size_t(w) * h * 4);
}

// The largest difference in any of the four channels, alpha included. Both images must be width *
// height * 4 bytes without row padding.
int MaxDiffAwayFromBarEdges(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height,
                            int margin) {
  int worst = 0;
  for (int y = margin; y < height - margin; y++) {
    for (int x = margin; x < width - margin; x++) {
      if (NearBarEdge(x, width, margin)) continue;
      for (int c = 0; c < 4; c++) {
        const size_t i = (size_t(y) * width + x) * 4 + c;
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
      }
    }
  }
  return worst;
}

int MaxPlaneDiffAwayFromBarEdges(const AVFrame* a, const AVFrame* b, int plane, int margin) {
  // The layout is taken from `a` alone, so `b` must have the same format and size. Samples are
  // read as single bytes, which fits 8-bit planes.
  const Layout l = LayoutOf(a->format);
  const bool chroma = plane > 0;
  int w = chroma ? AV_CEIL_RSHIFT(a->width, l.log2w) : a->width;
  const int h = chroma ? AV_CEIL_RSHIFT(a->height, l.log2h) : a->height;
  const int samples = (chroma && l.semiPlanar) ? 2 : 1;
  int worst = 0;
  for (int y = margin; y < h - margin; y++) {
    for (int x = margin; x < w - margin; x++) {
      // Bar edges are measured in luma pixels, while the loop margins count samples of this plane.
      // With bars of 8 and a margin of 2, chroma column 3 is pixel 6 and is skipped.
      if (NearBarEdge(chroma ? (x << l.log2w) : x, a->width, margin)) continue;
      for (int s = 0; s < samples; s++) {
        const int va = a->data[plane][int64_t(y) * a->linesize[plane] + x * samples + s];
        const int vb = b->data[plane][int64_t(y) * b->linesize[plane] + x * samples + s];
        worst = std::max(worst, std::abs(va - vb));
      }
    }
  }
  return worst;
}

std::shared_ptr<AVFrame> DecodeFirstVideoFrame(const char* path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path, nullptr, nullptr) < 0) return nullptr;
  // The owner closes the input on every return below; avformat_close_input also frees the context.
  std::shared_ptr<AVFormatContext> formatOwner(format, [](AVFormatContext* f) { avformat_close_input(&f); });
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return nullptr;
  const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
  std::shared_ptr<AVCodecContext> decoder(avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
  avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar);
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
  auto frame = kor::NewAVFrame();
  AVPacket* packet = av_packet_alloc();
  bool got = false;
  while (!got && av_read_frame(format, packet) >= 0) {
    // A packet may be accepted without yielding a picture yet, as decoders can hold frames back
    // for reordering; receive then fails and the loop reads on.
    if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet) >= 0) {
      got = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
    }
    // av_read_frame hands out a new reference each time, so packets of other streams are released
    // here too.
    av_packet_unref(packet);
  }
  if (!got) {
    // A null packet starts draining. A very short clip may give up its first picture only now,
    // after the input has ended.
    avcodec_send_packet(decoder.get(), nullptr);
    got = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
  }
  av_packet_free(&packet);
  return got ? frame : nullptr;
}

}  // namespace test
}  // namespace zetrender
