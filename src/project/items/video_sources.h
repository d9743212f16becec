#pragma once

// Several media files end to end on one timeline of milliseconds. The
// timeline is a gapless list of fragments, each showing a range of one
// file through its media item; fragments split, move, go and come, and
// every edit shifts the fragments after it. Decoded video frames stay in a
// least-recently-used cache of 100, keyed by file and media time.
//
//   atelier::VideoSources sources({"a.mp4", "b.mp4"});
//   if (sources.Prepare() == 0) {
//     std::shared_ptr<AVFrame> frame;
//     sources.GetVideoFrame(12000, frame);   // 2000 ms into b.mp4 when a.mp4 lasts 10 s
//   }
//
// No lock: one thread at a time.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "project/items/media_item.h"

namespace atelier {

// One fragment: timeline [start, end) shows file time [media_start, media_end).
struct TimeInterval {
  TimeInterval() = default;
  TimeInterval(int64_t start, int64_t media_start, int64_t end, int64_t media_end, std::shared_ptr<MediaItem> item)
      : start(start), media_start(media_start), end(end), media_end(media_end), item(std::move(item)) {}
  // Closes the item's decoders unless another fragment still shares it.
  ~TimeInterval();
  TimeInterval(const TimeInterval&) = delete;
  TimeInterval& operator=(const TimeInterval&) = delete;

  int64_t start = 0;
  int64_t media_start = 0;
  int64_t end = 0;
  int64_t media_end = 0;
  std::shared_ptr<MediaItem> item;  // shared by the parts of a split
};

class VideoSources {
 public:
  using FramePtr = MediaItem::FramePtr;
  using Fragment = std::shared_ptr<TimeInterval>;
  static constexpr int kCacheCapacity = 100;
  // The frame getters' answer for a time no fragment holds.
  static constexpr int kNoFragment = 3;

  explicit VideoSources(std::vector<std::string> files);
  explicit VideoSources(const std::string& file);
  ~VideoSources();

  // Copied into every media item made afterwards.
  void SetHardwareDecoding(bool on) { hardware_decoding_ = on; }
  void SetAudioOff(bool off) { audio_off_ = off; }
  void SetByteSource(std::shared_ptr<kor::IOSource> source) { byte_source_ = std::move(source); }

  // One fragment per file, in order: 0, or 1 when a file cannot be opened
  // (the fragments made before it stay).
  int Prepare();
  // A new fragment of the whole file, inserted at t: 0 or 1.
  int InsertNewFragment(int64_t t, const std::string& path);
  void SplitFragment(int64_t t);
  void MoveFragment(int64_t from, int64_t to);
  // Takes the fragment out, takes its share off the totals and drops the
  // cached frames of its file.
  void RemoveFragment(int64_t t);

  // 0 with the (cached) frame, which may be empty; kNoFragment.
  int GetVideoFrame(int64_t t, FramePtr& out);
  int GetAudioFrame(int64_t t, FramePtr& out);
  // The first file's facts with the timeline's total durations.
  MediaItemInfo GetMediaInfo() const;

  // The fragment holding t (a single fragment also past its end) and its
  // index; empty and the fragment count when none.
  std::pair<Fragment, size_t> FindFragment(int64_t t) const;
  Fragment TakeFragment(int64_t t);
  void InsertFragment(int64_t t, const Fragment& fragment);

  const std::vector<Fragment>& GetFragments() const { return fragments_; }
  int64_t GetTotalVideoDuration() const { return total_video_duration_; }
  int64_t GetTotalAudioDuration() const { return total_audio_duration_; }
  size_t GetCachedFrameCount() const { return cache_.size(); }
  bool IsCached(const std::string& path, int64_t media_time) const { return cache_.count(CacheKey(path, media_time)) > 0; }
  // Least recently used first.
  const std::list<std::string>& GetRecency() const { return recency_; }

  static std::string CacheKey(const std::string& path, int64_t media_time);

 private:
  // A new opened media item, or null (logged) with *rc set.
  std::shared_ptr<MediaItem> OpenItem(const std::string& path);
  void PurgeCache(const std::string& path);
  bool ItemShared(const std::shared_ptr<MediaItem>& item) const;

  std::vector<std::string> files_;
  bool hardware_decoding_ = false;
  bool audio_off_ = false;
  std::shared_ptr<kor::IOSource> byte_source_;
  std::list<std::string> recency_;
  std::unordered_map<std::string, FramePtr> cache_;
  std::vector<Fragment> fragments_;
  Fragment current_;
  int64_t total_video_duration_ = 0;
  int64_t total_audio_duration_ = 0;
};

}  // namespace atelier
