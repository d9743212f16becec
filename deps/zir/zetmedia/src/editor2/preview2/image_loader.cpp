/*
 * Turns an image address or an in-memory frame into a video sample. LoadImage fetches the bytes by
 * HTTP or from disk, tries the JPEG decoder and then stb_image, and reads the rotation from the
 * same bytes; NewSampleFromImageFile converts its RGBA rows to YUV. Errors are returned up the
 * chain unchanged, and the outputs are written only on success. The one piece of shared state is
 * the certificate file path, guarded by its own mutex.
 */
#include "editor2/preview2/image_loader.h"

#include <cstdlib>
#include <mutex>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <exiv2/exiv2.hpp>
#include <httplib.h>
#include <libyuv/convert.h>
#include <stb/stb_image.h>

#include "av_toolbox/frame_utils.h"
#include "editor2/preview2/file_clip_frame_reader.h"
#include "editor2/preview2/turbo_jpeg_decoder.h"
#include "knifebase/File.h"
#include "knifebase/StringUtil.h"
#include "knifebase/Url.h"
#include "llog/llog.h"
#include "llog/string_printf.h"

namespace kor {
namespace {

constexpr int kHttpTimeoutSeconds = 300;

// The mutex and the path are function statics, so they are constructed on first use, whatever the
// order of static initialisation elsewhere. Touch CaFile() only with this mutex held.
std::mutex& CaMutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& CaFile() {
  static std::string path;
  return path;
}

std::shared_ptr<Error> Fail(const std::string& desc) { return MakeError(-1, kPreviewErrorDomain, desc); }

std::shared_ptr<Error> TooLarge(const std::string& uri) {
  return Fail("Failed decoding image: " + uri + ". image data larger than " + std::to_string(kMaxImageBytes) +
              " bytes");
}

bool IsHttpUrl(const std::string& uri) {
  return knife::StartsWithIgnoreCase(uri, "http://") || knife::StartsWithIgnoreCase(uri, "https://");
}

// One GET; the body is refused once it passes kMaxImageBytes.
std::shared_ptr<Error> FetchHttp(const std::string& uri, std::string* bytes) {
  const knife::Url url = knife::ParseUrl(uri);
  if (!url.valid) return Fail("Invalid image http url: " + uri);
  std::unique_ptr<httplib::ClientImpl> client;
  if (knife::StartsWithIgnoreCase(url.scheme, "https")) {
    auto tls = std::make_unique<httplib::SSLClient>(url.host, url.port);
    tls->enable_server_certificate_verification(true);
    std::string ca;
    {
      std::lock_guard<std::mutex> lock(CaMutex());
      ca = CaFile();
    }
    if (!ca.empty()) tls->set_ca_cert_path(ca);
    // SSLClient derives from ClientImpl, so the timeouts and the request below are shared by both
    // schemes.
    client = std::move(tls);
  } else {
    client = std::make_unique<httplib::ClientImpl>(url.host, url.port);
  }
  client->set_connection_timeout(kHttpTimeoutSeconds, 0);
  client->set_read_timeout(kHttpTimeoutSeconds, 0);
  client->set_write_timeout(kHttpTimeoutSeconds, 0);

  // Stays 0 until response headers arrive, which tells a failed connection from a refused status.
  int status = 0;
  bool tooLarge = false;
  auto onResponse = [&](const httplib::Response& response) {
    status = response.status;
    if (status < 200 || status > 299) return false;  // the body is not needed
    const auto length = response.get_header_value("Content-Length");
    // An announced size over the limit is refused before any of the body is read. A response
    // without the header passes here and is bounded by onContent instead.
    if (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > static_cast<uint64_t>(kMaxImageBytes)) {
      tooLarge = true;
      return false;
    }
    return true;
  };
  auto onContent = [&](const char* data, size_t size) {
    // Tested before appending, so the buffer never grows past the limit; a body of exactly
    // kMaxImageBytes is accepted.
    if (bytes->size() + size > static_cast<size_t>(kMaxImageBytes)) {
      tooLarge = true;
      return false;
    }
    bytes->append(data, size);
    return true;
  };
  const auto result = client->Get(url.target, onResponse, onContent);
  // A callback that returns false also makes the result an error, so the size and status causes
  // must be looked at first. Otherwise a 404 would be reported as a failed send instead of "http
  // status : 404".
  if (tooLarge) return TooLarge(uri);
  if (status != 0 && (status < 200 || status > 299)) return Fail(StringPrintf("http status : %d", status));
  if (!result) {
    LOG(INFO) << "image http request failed: " << httplib::to_string(result.error());
    return Fail("Send http request failed");
  }
  return nullptr;
}

std::shared_ptr<Error> ReadLocal(const std::string& uri, int64_t readLimitBytes, std::string* bytes) {
  const std::string path = knife::StartsWith(uri, "file://") ? uri.substr(7) : uri;
  // Without a usable caller limit, one byte more than the maximum is asked for: a file that is too
  // big then comes back as 268435457 bytes and is refused below, rather than being cut off at the
  // maximum unnoticed. A positive caller limit up to the maximum does cut the file, and that is
  // not an error.
  const size_t limit = readLimitBytes > 0 && readLimitBytes <= kMaxImageBytes
                           ? static_cast<size_t>(readLimitBytes)
                           : static_cast<size_t>(kMaxImageBytes) + 1;
  if (!knife::ReadFile(path, limit, bytes)) return Fail("Failed open image: " + uri);
  if (bytes->size() > static_cast<size_t>(kMaxImageBytes)) return TooLarge(uri);
  return nullptr;
}

}  // namespace

void SetImageClipCaFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(CaMutex());
  CaFile() = path;
}

std::shared_ptr<Error> LoadImage(const std::string& uri, int64_t readLimitBytes, std::shared_ptr<uint8_t>* pixels,
                                 int* width, int* height, int* stride, int* channels, double* rotation) {
  std::string bytes;
  auto error = IsHttpUrl(uri) ? FetchHttp(uri, &bytes) : ReadLocal(uri, readLimitBytes, &bytes);
  if (error) return error;

  PerformanceTrackingObj timer("decode image to rgb");
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // The cast cannot overflow, as both loaders refuse more than 256 MiB.
  const int size = static_cast<int>(bytes.size());
  LOG(INFO) << "use jpeg decoder";
  std::shared_ptr<AVFrame> frame;
  // Every image goes through the JPEG decoder first, whatever its name or type; a failure here is
  // not reported but leads to stb_image.
  error = TurboJpegDecoder().DecodeToRgba(data, size, &frame, true);
  if (!error) {
    // The returned pointer's deleter frees nothing itself: it captures the frame, so the pixels
    // live until the last copy of the pointer is gone.
    uint8_t* first = frame->data[0];
    *pixels = std::shared_ptr<uint8_t>(first, [frame](uint8_t*) {});
    *width = frame->width;
    *height = frame->height;
    *stride = frame->linesize[0];
  } else {
    LOG(INFO) << "use stbi decoder";
    int w = 0, h = 0, components = 0;
    // The header is examined first so that a huge picture is turned down before its pixels are
    // allocated. The product is taken in 64 bits because 65536 x 65536 would overflow an int. If
    // the header can't be read, the load below supplies the error.
    if (stbi_info_from_memory(data, size, &w, &h, &components) && int64_t(w) * h > TurboJpegDecoder::kMaxPixels) {
      return Fail("Failed decoding image: " + uri + ". picture of " + std::to_string(w) + " x " +
                  std::to_string(h) + " is too large");
    }
    // Asking for 4 components forces RGBA whatever the file holds, in rows without padding: a
    // width of 1920 gives a stride of 7680. The variable components receives the file's own count
    // and is not used further.
    stbi_uc* decoded = stbi_load_from_memory(data, size, &w, &h, &components, 4);
    if (!decoded) {
      const char* reason = stbi_failure_reason();
      return Fail("Failed decoding image: " + uri + ". " + (reason ? reason : "unknown reason"));
    }
    *pixels = std::shared_ptr<uint8_t>(decoded, [](uint8_t* p) { stbi_image_free(p); });
    *width = w;
    *height = h;
    *stride = w * 4;
  }
  *channels = 4;
  *rotation = GetRotateValue(bytes);
  return nullptr;
}

std::shared_ptr<Error> NewSampleFromImageFile(const std::string& uri, int64_t readLimitBytes,
                                              std::shared_ptr<MediaSample>* sample) {
  PerformanceTrackingObj timer("LoadImageToSample");
  std::shared_ptr<uint8_t> pixels;
  int width = 0, height = 0, stride = 0, channels = 0;
  double rotation = 0;
  if (auto error = LoadImage(uri, readLimitBytes, &pixels, &width, &height, &stride, &channels, &rotation)) {
    return error;
  }
  LOG(INFO) << "image rotate: " << rotation;
  auto frame = NewVideoAVFrame(width, height, AV_PIX_FMT_YUV420P, 32);
  frame->color_range = AVCOL_RANGE_MPEG;
  // libyuv names formats by little-endian word, so its ABGR is R, G, B, A in memory, which is what
  // LoadImage delivers. The conversion yields limited range, matching the color_range set above,
  // and drops alpha.
  libyuv::ABGRToI420(pixels.get(), stride, frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                     frame->data[2], frame->linesize[2], width, height);
  auto out = std::make_shared<MediaSample>(frame);
  // Width and height stay those of the stored picture; whoever draws the sample has to apply the
  // rotation.
  out->GetMeta()->rotation = rotation;
  *sample = std::move(out);
  return nullptr;
}

std::shared_ptr<Error> NewSampleFromImageObject(const std::shared_ptr<AVFrame>& image,
                                                std::shared_ptr<MediaSample>* sample) {
  // Cloning shares reference-counted buffers, so a frame without buf[0] has nothing to share.
  if (!image || !image->buf[0]) return Fail("Failed decoding image: the clip's image object is empty");
  *sample = std::make_shared<MediaSample>(CloneAVFrame(image));
  return nullptr;
}

double GetRotateValue(const std::string& bytes) {
  try {
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                           static_cast<long>(bytes.size()));
    if (!image.get()) return 0;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    if (exif.empty()) return 0;
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end()) return 0;
    const long value = it->toLong();
    switch (value) {
      case 1: return 0;
      case 3: return 180;
      case 6: return 90;
      case 8: return 270;
      // These four orientations include mirroring, which a rotation angle alone can't express.
      case 2:
      case 4:
      case 5:
      case 7:
        LOG(VERBOSE) << "Image has orientation type: " << value << " value, this orientation is not support yet";
        return 0;
      default: LOG(VERBOSE) << "unknown image rotation type: " << value; return 0;
    }
  } catch (const Exiv2::AnyError& error) {
    // Exiv2 throws on data it doesn't recognise, so a picture without usable metadata ends here
    // and still loads, unrotated.
    LOG(INFO) << "failed read exif: " << error.what();
    return 0;
  }
}

}  // namespace kor
