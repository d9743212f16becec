/*
 * Carries frames to and from MJPEG cache files by forwarding to the preview cache's encoder and
 * decoder, which are both built with one codec name so that what the writer stores the reader can
 * decode. The writer must be closed before its files are read. The decoder gets its picture size,
 * range and extradata with every packet, from the sample's attributes.
 */
#include "cutscene/cutscene_io.h"

#include "editor2/preview2/cutscenes/cutscenes_codec.h"
#include "llog/llog.h"

namespace kor {

const std::string& CutsceneCodecName() {
  static const std::string name = "mjpeg";
  return name;
}

namespace {
// The encoder's tag of the export engine's files.
constexpr int kExportTag = 1;
// The round-trip test beside this code asks at least 40 dB PSNR of frames written with this
// setting.
constexpr int kCutsceneQualityScale = 2;
}  // namespace

CutsceneWriter::CutsceneWriter() : encoder_(std::make_shared<CutscenesEncoder>(CutsceneCodecName(), kExportTag)) {
  encoder_->SetQualityScale(kCutsceneQualityScale);
}

CutsceneWriter::~CutsceneWriter() {
  LOG(INFO) << "CutsceneWriter release ~~~~";
  encoder_.reset();
  lastError_.reset();
}

// A successful write resets the last error to null, so it describes the latest Write only; the
// result of Close is returned but not recorded.
std::shared_ptr<Error> CutsceneWriter::Write(const std::shared_ptr<MediaSample>& sample, const std::string& path) {
  lastError_ = encoder_->Encode(sample, path);
  return lastError_;
}

std::shared_ptr<Error> CutsceneWriter::Close() {
  if (!encoder_) return nullptr;
  return encoder_->CloseEncoder();
}

CutsceneReader::CutsceneReader() : decoder_(std::make_shared<CutscenesDecoder>(CutsceneCodecName(), std::string())) {}

CutsceneReader::~CutsceneReader() {
  LOG(INFO) << "CutsceneReader release ~~~~";
  decoder_.reset();
}

std::shared_ptr<Error> CutsceneReader::Read(const std::shared_ptr<MediaSample>& sample,
                                            std::vector<std::shared_ptr<MediaSample>>& frames) {
  // All four attributes are fetched before Decode runs, so a throw leaves `frames` as it was.
  const auto& attributes = sample->GetMeta()->attributes;
  const int width = any_cast<int>(attributes.at("width"));
  const int height = any_cast<int>(attributes.at("height"));
  const bool fullRange = any_cast<bool>(attributes.at("isFullRange"));
  const auto extradata = any_cast<std::shared_ptr<std::vector<uint8_t>>>(attributes.at("extradata"));
  // A null pointer and an empty vector reach the decoder alike, as a null pointer with size 0.
  const uint8_t* bytes = extradata && !extradata->empty() ? extradata->data() : nullptr;
  const int size = extradata ? static_cast<int>(extradata->size()) : 0;
  return decoder_->Decode(sample, width, height, fullRange, bytes, size, frames);
}

std::shared_ptr<Error> CutsceneReader::Flush(std::vector<std::shared_ptr<MediaSample>>& frames) {
  return decoder_->Flush(frames);
}

}  // namespace kor
