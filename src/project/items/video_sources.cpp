/*
 * Answers a timeline time by finding its fragment and asking that fragment's media item for
 * media_start + (t - start). The constructors only store paths; Prepare opens the files and fills
 * the list. Edits build on two steps: TakeFragment closes the gap a fragment leaves, and
 * InsertFragment opens room for one. current_ remembers the fragment of the last video request and
 * shares its object with the list, so shifted times show there too. recency_ and cache_ hold the
 * same keys and must change together.
 */
#include "project/items/video_sources.h"

#include <algorithm>

#include "av_toolbox/ffmpeg_setup.h"
#include "llog/llog.h"

namespace atelier {

TimeInterval::~TimeInterval() {
  // The last holder of the item is this fragment: its decoders go with it.
  if (item && item.use_count() == 1) item->CloseDecoder();
}

VideoSources::VideoSources(std::vector<std::string> files) : files_(std::move(files)) {}

VideoSources::VideoSources(const std::string& file) : files_{file} {}

VideoSources::~VideoSources() {
  current_.reset();
  fragments_.clear();
}

// For a.mp4 at 2000 the key is a.mp4_2000. A number holds no underscore, so the last one is the
// separator, which PurgeCache depends on.
std::string VideoSources::CacheKey(const std::string& path, int64_t media_time) {
  return path + "_" + std::to_string(media_time);
}

// Settings go in before the demuxer opens. A later setter call does not reach items made earlier,
// while the byte source is one object shared by them. On failure the half-opened item is released
// on return.
std::shared_ptr<MediaItem> VideoSources::OpenItem(const std::string& path) {
  auto item = std::make_shared<MediaItem>(path);
  item->SetHardwareDecoding(hardware_decoding_);
  item->SetAudioOff(audio_off_);
  item->SetByteSource(byte_source_);
  int rc = item->OpenDemuxer();
  if (rc != 0) {
    LOG(ERROR) << "open demuxer failed : " << kor::AVErrorToString(rc);
    return nullptr;
  }
  rc = item->OpenDecoder();
  if (rc != 0) {
    LOG(ERROR) << "open decoder failed : " << kor::AVErrorToString(rc);
    return nullptr;
  }
  return item;
}

int VideoSources::Prepare() {
  kor::InitFFmpeg();
  int64_t sum = 0;
  for (const std::string& path : files_) {
    auto item = OpenItem(path);
    if (!item) return 1;
    const int64_t length = item->GetVideoDurationMs();
    total_audio_duration_ += item->GetAudioDurationMs();
    fragments_.push_back(std::make_shared<TimeInterval>(sum, 0, sum + length, length, item));
    sum += length;
  }
  // Written only after the last file has opened; an early return leaves the video total as it was.
  total_video_duration_ = sum;
  return 0;
}

int VideoSources::InsertNewFragment(int64_t t, const std::string& path) {
  auto item = OpenItem(path);
  if (!item) return 1;
  const int64_t length = item->GetVideoDurationMs();
  total_video_duration_ += length;
  total_audio_duration_ += item->GetAudioDurationMs();
  // Start and end are placeholders: InsertFragment sets both and takes the length from the media
  // range.
  InsertFragment(t, std::make_shared<TimeInterval>(0, 0, 0, length, item));
  return 0;
}

std::pair<VideoSources::Fragment, size_t> VideoSources::FindFragment(int64_t t) const {
  for (size_t i = 0; i < fragments_.size(); ++i) {
    const Fragment& f = fragments_[i];
    // The end is exclusive, so with files of 10 s and 5 s, time 10000 belongs to the second.
    if (f->start <= t && t < f->end) return {f, i};
  }
  if (fragments_.size() == 1) return {fragments_.front(), 0};
  return {nullptr, fragments_.size()};
}

void VideoSources::SplitFragment(int64_t t) {
  const auto [f, index] = FindFragment(t);
  if (!f) return;
  // Built before the first part is cut, because it takes over the old end and media_end. Splitting
  // 0 to 10000 at 4000 gives 0 to 4000 and 4000 to 10000, both on the same item, so no file is
  // opened again and the totals stay as they are.
  auto second = std::make_shared<TimeInterval>(t, f->media_start + (t - f->start), f->end, f->media_end, f->item);
  f->end = t;
  f->media_end = second->media_start;
  fragments_.insert(fragments_.begin() + static_cast<std::ptrdiff_t>(index) + 1, second);
}

VideoSources::Fragment VideoSources::TakeFragment(int64_t t) {
  const auto [f, index] = FindFragment(t);
  if (!f) return nullptr;
  const int64_t length = f->end - f->start;
  for (size_t i = index + 1; i < fragments_.size(); ++i) {
    fragments_[i]->start -= length;
    fragments_[i]->end -= length;
  }
  fragments_.erase(fragments_.begin() + static_cast<std::ptrdiff_t>(index));
  // Otherwise GetVideoFrame would go on answering from a fragment that has left the list.
  if (current_ == f) current_.reset();
  return f;
}

void VideoSources::MoveFragment(int64_t from, int64_t to) {
  if (from == to || !FindFragment(from).first) return;
  // The fragment is taken out first, so the target time is read on the shortened timeline. With 10
  // s and 5 s, moving 0 to 14000 leaves the 5 s fragment alone at 0 to 5000, and the other goes
  // behind it at 5000 to 15000.
  InsertFragment(to, TakeFragment(from));
}

bool VideoSources::ItemShared(const std::shared_ptr<MediaItem>& item) const {
  return std::any_of(fragments_.begin(), fragments_.end(), [&](const Fragment& f) { return f->item == item; });
}

void VideoSources::RemoveFragment(int64_t t) {
  Fragment f = TakeFragment(t);
  if (!f) return;
  // Only this fragment's share: a split item's other parts stay counted.
  total_video_duration_ -= f->end - f->start;
  // The fragment has already left the list, so ItemShared sees only the other parts. The audio
  // length goes off once, with the last part of the item.
  if (f->item && !ItemShared(f->item)) total_audio_duration_ -= f->item->GetAudioDurationMs();
  // Drops the file's frames even if another part of a split still shows it; these are decoded
  // again when asked for.
  if (f->item) PurgeCache(f->item->GetPath());
}

void VideoSources::PurgeCache(const std::string& path) {
  for (auto it = recency_.begin(); it != recency_.end();) {
    // The file part ends at the last "_": paths may hold underscores.
    if (it->substr(0, it->rfind('_')) == path) {
      cache_.erase(*it);
      it = recency_.erase(it);
    } else {
      ++it;
    }
  }
}

int VideoSources::GetVideoFrame(int64_t t, FramePtr& out) {
  // Playback mostly stays within one fragment, so the search runs only when t leaves the current
  // one.
  if (!current_ || t < current_->start || t >= current_->end) {
    const Fragment found = FindFragment(t).first;
    if (!found) return kNoFragment;
    current_ = found;
  }
  const int64_t media_time = current_->media_start + (t - current_->start);
  const std::string key = CacheKey(current_->item->GetPath(), media_time);
  if (const auto hit = cache_.find(key); hit != cache_.end()) {
    out = hit->second;
    // Moves the key to the back, as the front is the next to be evicted.
    recency_.remove(key);
    recency_.push_back(key);
    return 0;
  }
  if (current_->item->GetVideoFrame(media_time, out) != 0) return 0;  // no video stream
  // Makes room before adding, so the cache does not grow past its capacity.
  while (recency_.size() >= kCacheCapacity) {
    cache_.erase(recency_.front());
    recency_.pop_front();
  }
  recency_.push_back(key);
  cache_[key] = out;
  return 0;
}

int VideoSources::GetAudioFrame(int64_t t, FramePtr& out) {
  const Fragment f = FindFragment(t).first;
  if (!f) return kNoFragment;
  // Sound bypasses both current_ and the frame cache, and the item's own return code is passed on.
  return f->item->GetAudioFrame(f->media_start + (t - f->start), out);
}

MediaItemInfo VideoSources::GetMediaInfo() const {
  if (fragments_.empty()) return {};
  MediaItemInfo info = fragments_.front()->item->GetInfo();
  info.video_duration = total_video_duration_;
  info.audio_duration = total_audio_duration_;
  return info;
}

void VideoSources::InsertFragment(int64_t t, const Fragment& fragment) {
  if (!fragment) return;
  const int64_t length = fragment->media_end - fragment->media_start;
  if (fragments_.empty()) {
    fragment->start = 0;
    fragment->end = length;
    fragments_.push_back(fragment);
    return;
  }
  size_t target = 0;
  if (t > 0) {
    const auto found = FindFragment(t);
    target = found.first ? found.second : fragments_.size() - 1;
  }
  const Fragment& T = fragments_[target];
  // Compares t with the midpoint without dividing. In a fragment of 0 to 10000, t = 6000 gives
  // 12000 > 10000 and goes after it; 4000 gives 8000 and goes before. The exact midpoint also goes
  // before.
  const size_t at = 2 * t > T->start + T->end ? target + 1 : target;
  if (at == fragments_.size()) {
    fragment->start = T->end;
    fragment->end = fragment->start + length;
    fragments_.push_back(fragment);
    return;
  }
  // Reads the old start before the loop below moves it; the new fragment takes that place and the
  // rest shift by its length.
  fragment->start = fragments_[at]->start;
  fragment->end = fragment->start + length;
  for (size_t i = at; i < fragments_.size(); ++i) {
    fragments_[i]->start += length;
    fragments_[i]->end += length;
  }
  fragments_.insert(fragments_.begin() + static_cast<std::ptrdiff_t>(at), fragment);
}

}  // namespace atelier
