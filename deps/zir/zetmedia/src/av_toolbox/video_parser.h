#pragma once

// Screenshots of a video file: the first frame that decodes after seeking
// to a time in milliseconds.

#include <cstdint>
#include <memory>
#include <string>

struct AVFrame;

namespace kor {

class Demuxer;

class VideoParser {
 public:
  explicit VideoParser(const std::string& path);
  ~VideoParser();
  VideoParser(const VideoParser&) = delete;
  VideoParser& operator=(const VideoParser&) = delete;

  bool Open();
  // 0 with the frame (pts in milliseconds) in `out`; -1 no video stream,
  // -2 the seek failed, -3 no frame could be decoded.
  int ScreenshotAt(int64_t ms, std::shared_ptr<AVFrame>& out);

 private:
  std::string path_;
  std::shared_ptr<Demuxer> demuxer_;
};

}  // namespace kor
