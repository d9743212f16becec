/*
 * Tries the candidate readers in a fixed order and gives the caller ownership of the first whose
 * Init returns 0. A reader that fails is destroyed before the next one is made. Format selection
 * is a separate step on the finished reader.
 */
#include "Renderer/TextureReaderFactory.h"

#include <algorithm>

#include "Media/CudaTextureReader.h"
#include "Media/TextureReader.h"

namespace zetrender {

namespace {

// Keeps the reader when its set-up answers 0.
template <class Reader>
std::unique_ptr<TextureReader> TrySetUp(const TextureReaderRequest& request) {
  std::unique_ptr<Reader> reader(new Reader());
  if (0 != reader->Init(request.appContext, request.width, request.height)) {
    return nullptr;
  }
  return std::unique_ptr<TextureReader>(std::move(reader));
}

}  // namespace

std::unique_ptr<TextureReader> CreateTextureReader(const TextureReaderRequest& request) {
  // Not done through TrySetUp, because this Init also takes the CUDA context.
  if (!request.preferEngineReader && request.cudaContext) {
    std::unique_ptr<CudaTextureReader> reader(new CudaTextureReader());
    if (0 == reader->Init(request.appContext, request.cudaContext, request.width, request.height)) {
      return std::unique_ptr<TextureReader>(std::move(reader));
    }
  }
  if (!request.preferEngineReader) {
    if (auto reader = TrySetUp<PixelBufferTextureReader>(request)) {
      return reader;
    }
    if (auto reader = TrySetUp<AndroidTextureReader>(request)) {
      return reader;
    }
  }
  // Last candidate, returned without looking at Init's result, so the caller never gets null.
  std::unique_ptr<OryolTextureReader> reader(new OryolTextureReader());
  reader->Init(request.appContext, request.width, request.height);
  return std::unique_ptr<TextureReader>(std::move(reader));
}

int SelectPixelFormat(TextureReader& reader, const std::vector<int>& requested) {
  const std::vector<int> supported = reader.SupportedPixelFormats();
  // The caller's order decides: a request of {NV12, YUV420P} gives NV12 even if the reader lists
  // YUV420P first. An empty request gives -1.
  for (int format : requested) {
    if (std::find(supported.begin(), supported.end(), format) != supported.end()) {
      return format;
    }
  }
  return -1;
}

}  // namespace zetrender
