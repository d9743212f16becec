/*
 * Defines the reader base class's destructor and the log domain its readers share.
 */
#include "video/video_reader.h"

#include "llog/llog.h"

namespace kor {

const char* const kSingleVideoReaderDomain = "SingleVideoReader";

VideoReader::~VideoReader() {
  LOG(INFO) << "video reader release~~~~";
  outputSettingCallback_ = nullptr;
}

}  // namespace kor
