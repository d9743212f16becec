/*
 * Hands out one track's packets in order, pulling batches from the reader when its own list runs
 * dry or does not yet reach a wanted time. Discontinuity markers travel in the same list:
 * NextSample reports one as an error, while FeedAndDropPacketsForSample uses it to find where
 * decoding may restart. Both hold mutex_ while calling FeedPacket, which locks it again, so the
 * mutex has to be recursive. The reader is held weakly and must be alive whenever packets or the
 * track's end are asked for.
 */
#include "editor2/reader/media_asset_reader_output.h"

#include <algorithm>

extern "C" {
#include <libavcodec/packet.h>
}

#include "editor2/reader/media_asset_reader.h"
#include "llog/llog.h"

namespace kor {

MediaAssetReaderOutput::MediaAssetReaderOutput(std::shared_ptr<MediaAssetTrack> track) : track_(std::move(track)) {}

MediaAssetReaderOutput::~MediaAssetReaderOutput() = default;

void MediaAssetReaderOutput::SetReader(std::weak_ptr<IMediaAssetReader> reader) { reader_ = std::move(reader); }

void MediaAssetReaderOutput::DetachReader() { reader_.reset(); }

int MediaAssetReaderOutput::GetFormat() { return track_->GetFormat(); }

bool MediaAssetReaderOutput::IsReaderEnd() {
  std::shared_ptr<IMediaAssetReader> reader = reader_.lock();
  CHECK(reader != nullptr);
  return reader->IsTrackEOF(track_->GetStreamIndex());
}

bool MediaAssetReaderOutput::IsEnd() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Looks at packets only: a frame output may still have decoded frames to give when this turns
  // true.
  return packets_.empty() && IsReaderEnd();
}

void MediaAssetReaderOutput::Reset() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  packets_.clear();
  // The next batch counts as the first again, so a marker at its head is dropped instead of
  // reported.
  leadingMarkersDropped_ = false;
}

std::shared_ptr<Error> MediaAssetReaderOutput::FeedPacket(std::vector<std::shared_ptr<MediaSample>>& samples) {
  std::shared_ptr<IMediaAssetReader> reader = reader_.lock();
  CHECK(reader != nullptr);
  std::shared_ptr<Error> err = reader->AppendOutputSample(track_->GetStreamIndex(), samples);
  if (err) return err;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!leadingMarkersDropped_) {
    // Nothing was read before: a seek marker means nothing to this output.
    auto first = std::find_if(samples.begin(), samples.end(),
                              [](const std::shared_ptr<MediaSample>& s) { return s != kDiscontinuitySample; });
    samples.erase(samples.begin(), first);
    leadingMarkersDropped_ = true;
  }
  return nullptr;
}

// The caller holds mutex_. A marker is removed as it is reported, so the next call goes on with
// the packet behind it.
std::shared_ptr<Error> MediaAssetReaderOutput::NextPacketLocked(std::shared_ptr<MediaSample>& sample) {
  while (true) {
    if (!packets_.empty()) {
      std::shared_ptr<MediaSample> front = packets_.front();
      packets_.pop_front();
      if (front == kDiscontinuitySample) return kDiscontinuousPacketError;
      sample = front;
      return nullptr;
    }
    // Asked only once the list is empty, as the reader can be at its end while packets still wait
    // here.
    if (IsReaderEnd()) {
      sample.reset();
      return nullptr;
    }
    std::vector<std::shared_ptr<MediaSample>> fed;
    std::shared_ptr<Error> err = FeedPacket(fed);
    if (err) return err;
    packets_.insert(packets_.end(), fed.begin(), fed.end());
  }
}

std::shared_ptr<Error> MediaAssetReaderOutput::NextSample(std::shared_ptr<MediaSample>& sample) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return NextPacketLocked(sample);
}

std::shared_ptr<Error> MediaAssetReaderOutput::FeedAndDropPacketsForSample(int64_t target, bool allow_later,
                                                                            bool& found_out, bool& dropped_out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  bool found = false;
  bool dropped = false;
  bool key_seen = false;
  bool before_target = false;
  bool nothing_after_target = true;

  auto drop_front = [&](int count) {
    for (int i = 0; i < count && !packets_.empty(); ++i) packets_.pop_front();
    dropped = true;
  };

  // Each pass rescans the list: n is the position, k the latest key packet to start from, m the
  // latest marker. With key packets at positions 0, 10 and 20 and the target at 25, k ends as 20
  // and the 20 packets before it are dropped.
  while (true) {
    int n = 0;
    int k = -1;
    int m = -1;
    for (const auto& sample : packets_) {
      if (sample == kDiscontinuitySample) {
        LOG(INFO) << "NextSampleToTime: met discontinous packet";
        m = n;
        // Key packets before a marker belong to another position and cannot start decoding behind
        // it.
        k = -1;
      } else {
        const AVPacket* packet = sample->GetPacket().get();
        const int64_t p = packet->pts;
        const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        // With allow_later, key packets at pts 0 and 5120 and target 5000, the one at 5120 becomes
        // k if it is the first packet past the target, which spares decoding the whole group
        // before it.
        if (key && (p <= target || (allow_later && nothing_after_target && before_target))) k = n;
        if (p >= target) {
          // Without a key packet the target is still reachable if no marker or drop broke the
          // sequence, since the decoder just continues.
          if (k != -1 || (m == -1 && !dropped)) {
            found = true;
            break;
          }
          nothing_after_target = false;
        }
        if (p < target) before_target = true;
      }
      ++n;
    }
    if (k != -1) key_seen = true;
    if (found) {
      if (k > 0) drop_front(k);
      break;
    }
    if (k == -1 && m >= 0) drop_front(m + 1);
    if (k > 0) drop_front(k);
    if (IsReaderEnd()) {
      // No packet reaches the target, but the last frames can still be decoded, unless packets
      // were dropped and no key packet was found to restart from.
      found = !dropped || key_seen;
      break;
    }
    std::vector<std::shared_ptr<MediaSample>> fed;
    std::shared_ptr<Error> err = FeedPacket(fed);
    if (err) return err;
    packets_.insert(packets_.end(), fed.begin(), fed.end());
  }
  found_out = found;
  dropped_out = dropped;
  return nullptr;
}

}  // namespace kor
