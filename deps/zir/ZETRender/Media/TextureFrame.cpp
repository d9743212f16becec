/*
 * Holds the GL textures of one picture together with what is needed to draw them as RGB.
 * MakeColorFormat folds pixel format and range into one number; from it the constructor derives a
 * YUV matrix and a chroma offset, and CreateConverterFactory passes both to a converter. RGB
 * frames skip all of that. Each STex owns one GL texture name and deletes it once. With GPU sync
 * on, a fence orders upload and drawing: WaitForConsumer waits for it, and the destructor takes it
 * without waiting.
 */
#include "Media/TextureFrame.h"

#include <glm/gtc/matrix_transform.hpp>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include "ColorConvert/ColorConverter.h"
#include "Media/private/gl.h"
#include "llog/llog.h"

namespace zetrender {

//------------------------------------------------------------------------------
//  STex
//------------------------------------------------------------------------------

STex::STex(STex&& o) noexcept : id_(o.id_), type_(o.type_), reserved_(o.reserved_) {
  // A zero id marks an empty handle, so only the new owner deletes the texture.
  o.id_ = 0;
  o.type_ = 0;
  o.reserved_ = 0;
}

STex& STex::operator=(STex&& o) {
  // Moving onto itself would release the texture and then copy the emptied id, so it is a hard
  // error.
  CHECK(&o != this);
  Release();
  id_ = o.id_;
  type_ = o.type_;
  reserved_ = o.reserved_;
  o.id_ = 0;
  o.type_ = 0;
  o.reserved_ = 0;
  return *this;
}

STex::~STex() { Release(); }

// Deletes the texture at most once, since the id is zeroed afterwards and a zero id returns early.
// A GL context that knows the name must be current on the calling thread.
void STex::Release() {
  if (0 == id_) {
    return;
  }
  CHECK(0 == reserved_) << "TODO: support this api";
  glDeleteTextures(1, &id_);
  id_ = 0;
}

//------------------------------------------------------------------------------
//  colour formats
//------------------------------------------------------------------------------

int MakeColorFormat(int pixelFormat, int colorRange) {
  const bool full = AVCOL_RANGE_JPEG == colorRange;
  switch (pixelFormat) {
    case AV_PIX_FMT_NV12: return full ? NV12_FULL : NV12;
    case AV_PIX_FMT_YUV420P: return full ? YUV420P_FULL : YUV420P;
    // The YUVJ formats are full range by definition, so colorRange does not matter for them.
    case AV_PIX_FMT_YUVJ420P: return YUV420P_FULL;
    case AV_PIX_FMT_P010LE: return full ? P010_FULL : P010;
    case AV_PIX_FMT_YUV420P10LE: return full ? YUV420P10_FULL : YUV420P10;
    case AV_PIX_FMT_YUV422P: return full ? YUV422P_FULL : YUV422P;
    case AV_PIX_FMT_YUVJ422P: return YUV422P_FULL;
    case AV_PIX_FMT_YUV422P10LE: return full ? YUV422P10_FULL : YUV422P10;
    case AV_PIX_FMT_YUV444P: return full ? YUV444P_FULL : YUV444P;
    case AV_PIX_FMT_YUVJ444P: return YUV444P_FULL;
    case AV_PIX_FMT_YUV444P10LE: return full ? YUV444P10_FULL : YUV444P10;
    case AV_PIX_FMT_RGB24: return RGB24;
    case AV_PIX_FMT_RGBA: return RGBA;
    case AV_PIX_FMT_RGB48LE: return RGB48;
    case AV_PIX_FMT_RGBA64LE: return RGBA64;
    default: break;
  }
  // FFmpeg returns null for values it does not know, hence the "none" fallbacks in the message.
  const char* formatName = av_get_pix_fmt_name(AVPixelFormat(pixelFormat));
  const char* rangeName = av_color_range_name(AVColorRange(colorRange));
  LOG(ERROR) << "pixel format: " << (formatName ? formatName : "none") << ", color range: "
             << (rangeName ? rangeName : "none");
  // An unknown format is treated as RGBA after the error is logged, so its frame gets no converter
  // and no YUV matrix.
  return RGBA;
}

// Relies on the RGB formats lying next to each other in the enumeration, from RGB24 to RGBA64; a
// YUV format placed between them would count as RGB.
bool IsRGBColorFormat(int c) { return c >= RGB24 && c <= RGBA64; }

bool IsFullRangeColorFormat(int c) {
  switch (c) {
    case NV12_FULL: case YUV420P_FULL: case P010_FULL: case YUV420P10_FULL:
    case YUV422P_FULL: case YUV444P_FULL: case YUV422P10_FULL: case YUV444P10_FULL:
      return true;
    default:
      return false;
  }
}

// Counts the planes after the first: 1 for interleaved chroma, 2 for separate U and V, 0 for RGB.
// Other methods use the value 1 as their test for a semi-planar frame.
int ColorFormatSubPlaneCount(int c) {
  switch (c) {
    case NV12: case NV12_FULL: case P010: case P010_FULL:
      return 1;
    case YUV420P: case YUV420P_FULL: case YUV420P10: case YUV420P10_FULL: case YUV422P_FULL: case YUV422P10:
    case YUV444P_FULL: case YUV444P10: case YUV422P: case YUV444P: case YUV422P10_FULL: case YUV444P10_FULL:
      return 2;
    default:
      return 0;
  }
}

// True for formats stored in 16-bit words, which includes the 10-bit ones with their value in the
// low bits.
bool Is16BitColorFormat(int c) {
  switch (c) {
    case P010: case P010_FULL: case RGB48: case RGBA64:
      return true;
    default:
      return IsLsbAligned10BitColorFormat(c);
  }
}

bool IsLsbAligned10BitColorFormat(int c) {
  switch (c) {
    case YUV420P10: case YUV420P10_FULL: case YUV422P10: case YUV444P10: case YUV422P10_FULL: case YUV444P10_FULL:
      return true;
    default:
      return false;
  }
}

// For a 1920x1080 picture, 4:2:2 gives 960x1080, 4:4:4 gives 1920x1080 and the default, 4:2:0,
// gives 960x540.
void ColorFormatChromaSize(int c, int width, int height, int* chromaWidth, int* chromaHeight) {
  switch (c) {
    case YUV422P_FULL: case YUV422P10: case YUV422P: case YUV422P10_FULL:
      *chromaWidth = width / 2;
      *chromaHeight = height;
      break;
    case YUV444P_FULL: case YUV444P10: case YUV444P: case YUV444P10_FULL:
      *chromaWidth = width;
      *chromaHeight = height;
      break;
    default:
      *chromaWidth = width / 2;
      *chromaHeight = height / 2;
      break;
  }
}

//------------------------------------------------------------------------------
//  TextureFrame
//------------------------------------------------------------------------------

namespace {

// How 10-bit samples arrive in the shader: the factor that turns a sampled
// value into code / 1023, for 10-bit values in the low bits of 16-bit words
// (sampled as code / 65535) and in the high bits (P010: code * 64 / 65535).
double SampleToCodeFactor(int colorFormat, bool highBitDepth) {
  if (!highBitDepth) {
    return 1.0;
  }
  // About 64.06: code 1023 is sampled as 1023 / 65535, and the factor brings it back to 1.0.
  if (IsLsbAligned10BitColorFormat(colorFormat)) {
    return 65535.0 / 1023.0;
  }
  // About 1.001, since the top code is sampled as 65472 / 65535, just short of 1.0.
  if (P010 == colorFormat || P010_FULL == colorFormat) {
    return 65535.0 / (64.0 * 1023.0);
  }
  return 1.0;
}

// The exact comparison works because SampleToCodeFactor returns the literal 1.0 for the other
// cases, and neither 10-bit factor equals it.
bool IsTenBit(int colorFormat, bool highBitDepth) { return 1.0 != SampleToCodeFactor(colorFormat, highBitDepth); }

// BT.601 YUV to RGB, the same for every colour space: the readers write
// BT.601, so an export gives back the decoded values. Limited range takes
// Y 16..235 and chroma 16..240 (in 8-bit steps) to 0..1.
glm::mat4 ColorMatrix(int colorFormat, bool highBitDepth) {
  // glm takes columns, so the three vectors are the shares of Y, U and V in red, green and blue.
  glm::mat4 m(glm::vec4(1.0f, 1.0f, 1.0f, 0.0f), glm::vec4(0.0f, -0.344f, 1.772f, 0.0f),
              glm::vec4(1.402f, -0.714f, 0.0f, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const bool tenBit = IsTenBit(colorFormat, highBitDepth);
  const double maxCode = tenBit ? 1023.0 : 255.0;
  const double step = tenBit ? 4.0 : 1.0;  // one 8-bit step in codes
  if (!IsFullRangeColorFormat(colorFormat)) {
    // Each glm call multiplies on the right, so the last one applied here acts first on a sample:
    // bring it to code / 1023, shift the black level, scale, then mix. In 8-bit, Y 235 becomes
    // (235 - 16) / 255 * 255 / 219 = 1; in 10-bit, Y 940 becomes (940 - 64) / 1023 * 1023 / 876 =
    // 1.
    m = glm::scale(m, glm::vec3(float(maxCode / (219.0 * step)), float(maxCode / (224.0 * step)),
                                float(maxCode / (224.0 * step))));
    // Only Y is shifted. The chroma midpoint is not part of the matrix and is supplied by
    // ChromaOffset.
    m = glm::translate(m, glm::vec3(float(-16.0 * step / maxCode), 0.0f, 0.0f));
  }
  const double k = SampleToCodeFactor(colorFormat, highBitDepth);
  if (1.0 != k) {
    m = glm::scale(m, glm::vec3(float(k), float(k), float(k)));
  }
  return m;
}

// The chroma midpoint as the shader samples it.
float ChromaOffset(int colorFormat, bool highBitDepth) {
  if (!IsTenBit(colorFormat, highBitDepth)) {
    return 0.50196f;  // 128 / 255 to five places, what the programs expect
  }
  // Divided by the factor because the offset is in sampled units, before the matrix scales them:
  // 512 / 65535, about 0.0078, for low-bit words and about 0.5 for P010.
  return float(512.0 / 1023.0 / SampleToCodeFactor(colorFormat, highBitDepth));
}

}  // namespace

glm::mat4 ConverterColorMatrix(int colorFormat, bool highBitDepth) { return ColorMatrix(colorFormat, highBitDepth); }

float ConverterChromaOffset(int colorFormat, bool highBitDepth) { return ChromaOffset(colorFormat, highBitDepth); }

TextureFrame::TextureFrame(std::vector<std::unique_ptr<STex>> nativeTextures, int width, int height, int colorFormat,
                           int colorSpace, int needGpuSync, bool highBitDepth, bool imageSourceFlag)
    : nativeTexures_(std::move(nativeTextures)),
      width_(width),
      height_(height),
      colorFormat_(colorFormat),
      colorSpace_(colorSpace),
      needGpuSync_(needGpuSync),
      imageSourceFlag_(imageSourceFlag),
      highBitDepth_(highBitDepth) {
  // Later methods read nativeTexures_[0] without a check, so at least one texture is required
  // here.
  CHECK(nativeTexures_.size() > 0);
  if (!IsRGBColorFormat(colorFormat_)) {
    textureMatrix_ = ColorMatrix(colorFormat_, highBitDepth_);
    formatParam_ = ChromaOffset(colorFormat_, highBitDepth_);
  }
}

TextureFrame::~TextureFrame() {
  // Skipped on the thread that signals the event, and for frames made without GPU sync.
  if (1 == needGpuSync_ && !gpuSyncEvent_.IsSignalThread()) {
    // GL keeps a deleted texture alive while another context's pending
    // commands use it: take the fence without waiting for it
    gpuSyncEvent_.ConsumeSignal(0);
  }
  nativeTexures_.clear();
  attachment_.reset();
}

std::shared_ptr<ColorConverterFactory> TextureFrame::CreateConverterFactory() {
  if (IsRGB()) {
    return nullptr;
  }
  const bool semiPlanar = 1 == GetSubPlaneCount();
  // Texture type 5 with a single chroma plane has a converter of its own; other YUV frames share
  // the general one, which is told whether chroma is interleaved.
  if (semiPlanar && 5 == nativeTexures_[0]->GetType()) {
    return std::make_shared<OpenGLTextureRectNV12ToRgbConverterFactory>(textureMatrix_, formatParam_);
  }
  return std::make_shared<YuvToRgbConverterFactory>(0, semiPlanar, textureMatrix_, formatParam_);
}

void TextureFrame::RecordConsumerThread() { consumerThreadId_ = std::this_thread::get_id(); }

bool TextureFrame::WaitForConsumer() {
  if (1 != needGpuSync_) {
    // uploaded and drawn on one thread: GL orders the commands itself
    return true;
  }
  return gpuSyncEvent_.ConsumeSignal(kConsumerWaitMs);
}

// A null converter is accepted, as RGB frames have none, and the result is 0 either way.
int TextureFrame::SetConverterInput(ColorConverter* converter, const std::vector<Oryol::Id>& planeTextures) {
  if (converter) {
    converter->SetInput(planeTextures, width_, height_);
  }
  return 0;
}

// Tells whether a converter made for an earlier frame can serve this one. RGB frames fit only the
// absence of a converter.
bool TextureFrame::IsConverterCompatible(const ColorConverter* converter) const {
  if (IsRGB()) {
    return nullptr == converter;
  }
  if (nullptr == converter) {
    return false;
  }
  // The matrix depends on range and bit depth, so a switch from limited to full range makes the
  // old converter unfit. Exact comparison is enough, as equal inputs give equal matrices.
  return converter->IsSemiPlanar() == (1 == GetSubPlaneCount()) &&
         converter->GetTextureType() == nativeTexures_[0]->GetType() &&
         converter->GetColorMatrix() == textureMatrix_;
}

}  // namespace zetrender
