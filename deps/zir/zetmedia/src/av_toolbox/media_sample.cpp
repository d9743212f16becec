/*
 * Builds the samples that carry packets and frames, defines the markers for a break in the stream
 * and manages the bytes of Extradata. The two factories choose a constructor by argument type, and
 * both constructors attach new metadata, so GetMeta is not null on a new sample. Extradata copies
 * go through Assign, while moves hand the buffer over.
 */
#include "av_toolbox/media_sample.h"

#include <cstring>
#include <utility>

#include "av_toolbox/sample_fence.h"
#include "llog/llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace kor {

MediaSample::MediaSample(std::shared_ptr<AVPacket> packet)
    : packet_(std::move(packet)), meta_(std::make_shared<MediaSampleMeta>()) {}

MediaSample::MediaSample(std::shared_ptr<AVFrame> frame) : meta_(std::make_shared<MediaSampleMeta>()) {
  SetFrame(std::move(frame));
}

// Setting the same frame again does nothing. The surface check runs only when both the old and the
// new frame exist, so the first frame of a sample is accepted as it is.
void MediaSample::SetFrame(std::shared_ptr<AVFrame> frame) {
  if (frame == frame_) return;
  if (frame_ && frame && frame_->data[4] != frame->data[4]) {
    llog_internal::CheckFailed(StringPrintf("CHECK_EQ(%s, %s) failed<%p, %p>(%s:%s:%d)", "frame_->data[4]",
                                            "frame->data[4]", static_cast<void*>(frame_->data[4]),
                                            static_cast<void*>(frame->data[4]), LLOG_FILE, __func__, __LINE__));
  }
  frame_ = std::move(frame);
}

// Without a fence the picture counts as complete and the result is null, which means success.
std::shared_ptr<Error> MediaSample::WaitReady() const { return fence_ ? fence_->Wait() : nullptr; }

std::shared_ptr<MediaSample> MakePacketSample(std::shared_ptr<AVPacket> packet) {
  return std::make_shared<MediaSample>(std::move(packet));
}

std::shared_ptr<MediaSample> MakeFrameSample(std::shared_ptr<AVFrame> frame) {
  return std::make_shared<MediaSample>(std::move(frame));
}

// Holds neither packet nor frame. The typed null selects the frame constructor, since a bare
// nullptr would fit both. Compare the pointer, not the content.
const std::shared_ptr<MediaSample> kDiscontinuitySample =
    std::make_shared<MediaSample>(std::shared_ptr<AVFrame>());

const std::shared_ptr<Error> kDiscontinuousPacketError =
    MakeError(-1, "com.korvani.zir.MediaAssetReaderOutput", "received discontinuous packet, maybe asset seeked");

Extradata::Extradata(const uint8_t* data, int size) { Assign(data, size); }

Extradata::Extradata(const Extradata& other) { Assign(other.data_, other.size_); }

Extradata& Extradata::operator=(const Extradata& other) {
  if (this != &other) {
    // The members are cleared before Assign because Assign returns early on empty input. Copying
    // an empty value over 40 bytes therefore ends with null and size 0.
    uint8_t* old = data_;
    data_ = nullptr;
    size_ = 0;
    Assign(other.data_, other.size_);
    delete[] old;
  }
  return *this;
}

// The source is left null and empty, so its destructor deletes nothing and the buffer has one
// owner.
Extradata::Extradata(Extradata&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Extradata& Extradata::operator=(Extradata&& other) noexcept {
  if (this != &other) {
    delete[] data_;
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Extradata::~Extradata() { delete[] data_; }

// Does not free a buffer already held, so callers must have cleared data_ first. Null data or a
// size of 0 or less leaves the members as they are.
void Extradata::Assign(const uint8_t* data, int size) {
  if (!data || size <= 0) return;
  data_ = new uint8_t[size];
  std::memcpy(data_, data, size);
  size_ = size;
}

}  // namespace kor
