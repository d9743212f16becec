#pragma once

// Picks the texture reader of a renderer: the first of the CUDA reader
// (with a CUDA context), the pixel-buffer and Android readers (unless the
// engine reader is preferred) whose set-up succeeds, else the engine
// read-back reader, which always works.
//
//   auto reader = CreateTextureReader({context, 1920, 960, nullptr, false});
//   int format = SelectPixelFormat(*reader, {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P});

#include <cstdint>
#include <memory>
#include <vector>

namespace Oryol {
class AppContext;
}

namespace zetrender {

class TextureReader;

struct TextureReaderRequest {
  Oryol::AppContext* appContext = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  void* cudaContext = nullptr;
  bool preferEngineReader = false;
};

std::unique_ptr<TextureReader> CreateTextureReader(const TextureReaderRequest& request);

// The first requested FFmpeg pixel format the reader can fill, or -1.
int SelectPixelFormat(TextureReader& reader, const std::vector<int>& requested);

}  // namespace zetrender
