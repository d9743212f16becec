/*
 * Keeps the frames of one stretch of a video as MJPEG files on disk and plays them back.
 * PrepareCache looks for a matching item in the shared CutscenesCacher; on a miss, MakeCache
 * decodes the stretch through a SampleGroupDecoder, encodes each frame to its own file and
 * registers the item. NextSample then reads those files in order and decodes them. PrepareCache
 * has to succeed before the getters for rate, rotation and first or last pts are called. A null
 * mjpegDecoder_ means playback has ended, failed or been closed, until Reset or SeekTo starts it
 * again.
 */
#include "editor2/preview2/clipcacher/clip_frame_cacher.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <iomanip>
#include <sstream>

#include "av_toolbox/media_asset.h"
#include "av_toolbox/setting_keys.h"
#include "editor2/preview2/cutscenes/cutscenes_cacher.h"
#include "editor2/preview2/cutscenes/cutscenes_codec.h"
#include "editor2/preview2/cutscenes/cutscenes_errors.h"
#include "editor2/preview2/cutscenes/cutscenes_sample_file.h"
#include "editor2/preview2/source_manager.h"
#include "editor2/reader/media_asset_reader.h"
#include "editor2/reader/media_asset_reader_frame_output.h"
#include "knifebase/AutoQueue.h"
#include "knifebase/Path.h"
#include "knifebase/Uuid.h"
#include "llog/llog.h"

namespace kor {
namespace {

constexpr AVRational kNanoseconds{1, 1000000000};
constexpr AVRational kMicroseconds{1, 1000000};

// Fractions below a nanosecond are cut off: 1.5 ms gives 1500000.
int64_t MsToNs(double ms) { return static_cast<int64_t>(ms * 1000 * 1000); }

int64_t Rescale(int64_t pts, AVRational from, AVRational to) {
  // AV_NOPTS_VALUE is a marker, not a time, so it has to pass through unscaled to stay
  // recognisable. As an ordinary example, 40 ms is 40000000 ns, which becomes 3600 in a 1/90000
  // time base.
  if (pts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  return av_rescale_q(pts, from, to);
}

std::string Fixed(double value) {
  std::ostringstream out;
  out << std::fixed << value;
  return out.str();
}

// "..., to key frame, end sampe time: <ms> ms(pts:<pts>)" or
// "..., to  sampe time: <ms> ms".
std::string RunText(const std::string& verb, const std::string& url, double startTimeMs, double endTimeMs,
                    const CacheItem& item) {
  std::string text = verb + " disk cache for url: " + url + ", start time: " + Fixed(startTimeMs) + " ms, ";
  if (item.cacheToKeyframe) {
    // The item's end is in its own time base, so it goes through microseconds to print as
    // milliseconds. This end may lie after the requested endTimeMs, hence the separate wording.
    const int64_t endUs = Rescale(item.srcEndTime, AVRational{item.timebaseNum, item.timebaseDen}, kMicroseconds);
    return text + "to key frame, end sampe time: " + Fixed(endUs / 1000.0) + " ms(pts:" +
           std::to_string(item.srcEndTime) + ")";
  }
  return text + "to  sampe time: " + Fixed(endTimeMs) + " ms";
}

}  // namespace

// ---------------------------------------------------------------- sample groups

SampleGroupDecoder::SampleGroupDecoder(const std::vector<std::string>& urls, double startTimeMs,
                                       std::shared_ptr<Interrupter> interrupter, const std::string& name)
    : interrupter_(std::move(interrupter)) {
  // A constructor cannot return an error, so the first failure is kept in error_ and the remaining
  // urls are skipped. Callers check GetError; NextSamplegGroup returns the same error as well.
  for (const auto& url : urls) {
    error_ = AddSource(url, startTimeMs, name);
    if (error_) break;
  }
}

std::shared_ptr<Error> SampleGroupDecoder::AddSource(const std::string& url, double startTimeMs,
                                                     const std::string& name) {
  TrackState state;
  state.asset = std::make_shared<MediaAsset>(url);
  state.asset->SetEnableFastParse(true);
  state.asset->SetEnableMjpegDemuxer(true);
  if (interrupter_) {
    // The callback holds only a weak reference, so a registration with the interrupter does not
    // keep the asset alive, and a late call finds nothing to interrupt.
    std::weak_ptr<MediaAsset> weak = state.asset;
    state.interruptCallbackId = interrupter_->AddInterruptCallback([weak] {
      if (auto asset = weak.lock()) asset->Interrupt();
    });
  }
  // Registered at once, so that the destructor unregisters it on failure.
  tracks_.push_back(state);
  TrackState& track = tracks_.back();
  if (auto error = track.asset->Load()) return error;
  const auto videos = track.asset->GetTracks(AVMEDIA_TYPE_VIDEO);
  if (videos.empty()) return MakeError(-1, kCutscenesErrorDomain, "no video track, url: " + url);
  const auto& video = videos.front();
  track.reader = std::make_shared<MediaAssetReader>(track.asset);
  track.timeBase = video->GetTimeBase();
  const AVRational rate = video->GetAvgFrameRate();
  // A stream may report no average rate as 0 in either part. Falling back to 1/1 keeps later
  // divisions by the rate defined.
  track.frameRate = (rate.num == 0 || rate.den == 0) ? AVRational{1, 1} : rate;
  track.rotation = video->GetRotation();
  track.startPts = Rescale(MsToNs(startTimeMs), kNanoseconds, track.timeBase);
  // A backward seek lands on a key frame at or before the start, because decoding can't begin in
  // the middle of a group of pictures. The surplus frames before startPts are dealt with by the
  // first read in ReadTrackSample.
  track.reader->Seek(video->GetStreamIndex(), track.startPts, AVSEEK_FLAG_BACKWARD);
  const OutputSettings settings = {
      {OutputSettingKey::kCopyVideoHwaccel, true},
      {OutputSettingKey::kEnableHighFpsMode, true},
      {OutputSettingKey::kOutputKeyFrameFlagAccordingPacket, true},
      {OutputSettingKey::kDecodeThreads, 0},
      {OutputSettingKey::kName, name},
  };
  track.output = std::make_shared<MediaAssetReaderFrameOutput>(video, settings);
  track.reader->AddOutput(track.output);
  if (auto error = track.reader->StartReading()) return error;
  const size_t i = tracks_.size() - 1;
  // One reading queue per source, created only once its reader has started. An early return above
  // therefore leaves the source in tracks_ without a queue.
  queues_.push_back(std::make_shared<knife::AutoQueue<Data>>(1, [this, i](bool& last) { return ReadTrackSample(i, last); }));
  return nullptr;
}

SampleGroupDecoder::~SampleGroupDecoder() {
  // The queues go first because their callbacks use tracks_ through this object; clearing the
  // tracks while one still runs would pull the reader from under it.
  queues_.clear();  // joins the reading threads
  for (auto& track : tracks_) {
    if (track.asset) track.asset->Interrupt();
    if (interrupter_) interrupter_->RemoveInterruptCallback(track.interruptCallbackId);
  }
  tracks_.clear();
}

SampleGroupDecoder::Data SampleGroupDecoder::ReadTrackSample(size_t i, bool& last) {
  TrackState& track = tracks_[i];
  Data data;
  // Only the first read is given startPts, to get past frames that the backward seek brought in.
  // Later reads simply take the next frame.
  if (!track.started) {
    track.started = true;
    data.error = track.output->NextSampleToTime(data.sample, track.startPts, 0);
  } else {
    data.error = track.output->NextSample(data.sample);
  }
  if (data.error) last = true;
  return data;
}

// Returns one frame per source, all with the same pts. An empty group without an error means the
// end, reached as soon as one source runs out. An error is remembered and returned by later calls
// too. The raw pts are compared, so the sources need a common time base.
std::shared_ptr<Error> SampleGroupDecoder::NextSamplegGroup(std::vector<std::shared_ptr<MediaSample>>& group) {
  if (error_) return error_;
  group.assign(queues_.size(), nullptr);
  if (queues_.empty()) {
    group.clear();
    return nullptr;
  }
  bool haveExpected = false;
  int64_t expected = 0;
  auto pts = [](const std::shared_ptr<MediaSample>& s) { return s->GetFrame()->pts; };
  // Expected is the highest pts seen so far, and each pass rereads the sources that are not on it.
  // If A gives 100 and B gives 120, expected rises to 120, A is read again, and the group is
  // complete once A also gives 120. With a single source the first frame completes the group.
  for (;;) {
    bool complete = haveExpected;
    for (const auto& slot : group) complete = complete && slot && pts(slot) == expected;
    if (complete) return nullptr;
    for (size_t k = 0; k < group.size(); ++k) {
      if (group[k] && haveExpected && pts(group[k]) == expected) continue;
      Data data = queues_[k]->Next();
      if (data.error) {
        error_ = data.error;
        return error_;
      }
      if (!data.sample || !data.sample->GetFrame()) {
        group.clear();
        return nullptr;
      }
      group[k] = data.sample;
      const int64_t p = pts(data.sample);
      if (!haveExpected) {
        haveExpected = true;
        expected = p;
      } else if (p > expected) {
        LOG(WARNING) << "sample group, sample may lost, expect: " << expected << ", got: " << p;
        expected = p;
      }
    }
  }
}

AVRational SampleGroupDecoder::GetTimeBase(size_t i) const {
  CHECK(i < tracks_.size()) << "source index";
  return tracks_[i].timeBase;
}

AVRational SampleGroupDecoder::GetFramerate(size_t i) const {
  CHECK(i < tracks_.size()) << "source index";
  return tracks_[i].frameRate;
}

double SampleGroupDecoder::GetRotate(size_t i) const {
  CHECK(i < tracks_.size()) << "source index";
  return tracks_[i].rotation;
}

// ---------------------------------------------------------------- cacher

ClipFrameCacher::ClipFrameCacher(const std::string& url, double startTimeMs, double endTimeMs, bool toKeyFrame,
                                 const std::string& cacheDirectory, std::shared_ptr<Interrupter> interrupter,
                                 const std::string& name)
    : url_(url),
      startTimeMs_(startTimeMs),
      endTimeMs_(endTimeMs),
      toKeyFrame_(toKeyFrame),
      cacheDirectory_(cacheDirectory),
      interrupter_(std::move(interrupter)),
      mjpegDecoder_(std::make_shared<CutscenesDecoder>("mjpeg", name)),
      name_(name) {}

ClipFrameCacher::~ClipFrameCacher() = default;

// Gets the item from the cache or makes it, and leaves cacheItem_ and timeBase_ set on success. On
// failure the error is returned before timeBase_ is touched.
std::shared_ptr<Error> ClipFrameCacher::PrepareCache() {
  auto cacher = CutscenesCacher::Instance(cacheDirectory_);
  auto request = std::make_shared<CacheItem>();
  request->uriGroup = {url_};
  // The request is in nanoseconds because the file's own time base is not known until it is
  // opened, which a cache hit avoids. Stored items use the stream's time base.
  request->srcStartTime = MsToNs(startTimeMs_);
  request->srcEndTime = MsToNs(endTimeMs_);
  request->cacheToKeyframe = toKeyFrame_;
  request->timebaseNum = kNanoseconds.num;
  request->timebaseDen = kNanoseconds.den;
  std::shared_ptr<CacheItem> found;
  if (cacher->FindItem(request, &found)) {
    LOG(INFO) << RunText("load", url_, startTimeMs_, endTimeMs_, *found);
    cacheItem_ = found;
  } else if (auto error = MakeCache()) {
    return error;
  }
  CHECK(cacheItem_ != nullptr) << "cacheItem_ != nullptr";
  // Pts handed out and accepted by this class start out in the item's own time base.
  timeBase_ = ItemTimeBase();
  return nullptr;
}

// Decodes from the start time and writes one file per frame, then publishes the item. Nothing
// reaches the cacher unless all frames are written and the encoder has closed without error;
// otherwise the files are removed again.
std::shared_ptr<Error> ClipFrameCacher::MakeCache() {
  auto decoder = std::make_unique<SampleGroupDecoder>(std::vector<std::string>{url_}, startTimeMs_, interrupter_, name_);
  if (auto error = decoder->GetError()) {
    LOG(VERBOSE) << "failed make cache: " << error;
    return error;
  }
  CutscenesEncoder encoder("mjpeg", 0);
  auto cacher = CutscenesCacher::Instance(cacheDirectory_);
  const std::string folder = cacher->GetCacheDirectory();

  auto item = std::make_shared<CacheItem>();
  item->uriGroup = {url_};
  const AVRational timeBase = decoder->GetTimeBase(0);
  const AVRational frameRate = decoder->GetFramerate(0);
  item->timebaseNum = timeBase.num;
  item->timebaseDen = timeBase.den;
  item->framerateNum = frameRate.num;
  item->framerateDen = frameRate.den;
  item->rotate = decoder->GetRotate(0);
  const int64_t endPts = Rescale(MsToNs(endTimeMs_), kNanoseconds, timeBase);
  const int64_t startPts = Rescale(MsToNs(startTimeMs_), kNanoseconds, timeBase);
  bool keyFrameSeen = false;

  std::shared_ptr<Error> error;
  for (;;) {
    // Tested before each frame, so an interruption is treated as a failure and takes the same
    // clean-up path below. The interrupter may be null.
    if (interrupter_ && interrupter_->IsInterrupted()) {
      error = MakeError(AVERROR_EXIT, kCutscenesErrorDomain, "make cache interrupted: " + url_);
      break;
    }
    std::vector<std::shared_ptr<MediaSample>> group;
    error = decoder->NextSamplegGroup(group);
    if (error) break;
    // The decoder was given a single url, so a group holds one frame, or none at the end of the
    // file.
    CHECK_OP(group.size(), 1u, <=);
    if (group.empty()) break;
    const auto& frame = group.front()->GetFrame();
    const int64_t pts = frame->pts;
    const bool key = frame->key_frame != 0;
    // A frame exactly at endPts is still stored. In key frame mode storing goes on through the
    // first key frame after the end: with end 100 and frames 100, 110, 120 (key), 130, it keeps
    // 110 and 120 and stops at 130. Without that mode it stops at 110.
    if (pts > endPts && (!toKeyFrame_ || keyFrameSeen)) break;
    if (pts > endPts && key) keyFrameSeen = true;
    const std::string path = knife::JoinPath(folder, knife::GenerateUuid());
    // Listed before encoding, so that the clean-up also covers the file of a frame whose encoding
    // fails.
    item->sampleGroupList.push_back({pts, key, {path}});
    error = encoder.Encode(group.front(), path);
    if (error) break;
  }
  decoder.reset();
  // Closed on failure too: the encoder holds frames back, and closing it
  // later would write their files after the clean-up below.
  auto closeError = encoder.CloseEncoder();
  // The earlier error wins, as it is the cause; the closing error counts only when all went well
  // until then.
  if (!error) error = closeError;

  if (error) {
    LOG(VERBOSE) << "failed make cache: " << error;
    for (const auto& group : item->sampleGroupList) {
      for (const auto& path : group.pathList) knife::RemovePath(path, false);
    }
    return error;
  }
  item->cacheToKeyframe = toKeyFrame_;
  item->srcStartTime = startPts;
  // In key frame mode the true end is known only after decoding, so the last stored pts is
  // recorded, or AV_NOPTS_VALUE if no frame came. Otherwise the requested end is kept, even when
  // the last frame lies before it.
  if (toKeyFrame_) {
    item->srcEndTime = item->sampleGroupList.empty() ? AV_NOPTS_VALUE : item->sampleGroupList.back().srcTime;
  } else {
    item->srcEndTime = endPts;
  }
  // The item is added before the database is saved, so that the saved state includes it.
  cacher->AddItem(item);
  LOG(INFO) << RunText("make", url_, startTimeMs_, endTimeMs_, *item);
  cacher->SaveDatabase();
  cacheItem_ = item;
  return nullptr;
}

AVRational ClipFrameCacher::ItemTimeBase() const {
  CHECK(cacheItem_ != nullptr) << "cacheItem_ != nullptr";
  return AVRational{cacheItem_->timebaseNum, cacheItem_->timebaseDen};
}

AVRational ClipFrameCacher::GetFramerate() const {
  CHECK(cacheItem_ != nullptr) << "cacheItem_ != nullptr";
  return AVRational{cacheItem_->framerateNum, cacheItem_->framerateDen};
}

double ClipFrameCacher::GetRotate() const {
  CHECK(cacheItem_ != nullptr) << "cacheItem_ != nullptr";
  return cacheItem_->rotate;
}

int64_t ClipFrameCacher::GetStartFramePts() const {
  CHECK(cacheItem_ != nullptr) << "cacheItem_ != nullptr";
  // An item may hold no frames, for instance when the file ends before the start time. Callers
  // then get AV_NOPTS_VALUE and have to test for it.
  if (cacheItem_->sampleGroupList.empty()) return AV_NOPTS_VALUE;
  return Rescale(cacheItem_->sampleGroupList.front().srcTime, ItemTimeBase(), timeBase_);
}

int64_t ClipFrameCacher::GetEndFramePts() const {
  CHECK(cacheItem_ != nullptr) << "cacheItem_ != nullptr";
  if (cacheItem_->sampleGroupList.empty()) return AV_NOPTS_VALUE;
  return Rescale(cacheItem_->sampleGroupList.back().srcTime, ItemTimeBase(), timeBase_);
}

// Unlike the getters above, this may be called before PrepareCache and then gives 0.
size_t ClipFrameCacher::GetFrameCount() const { return cacheItem_ ? cacheItem_->sampleGroupList.size() : 0; }

// Builds a fresh decoder, so no frame held back from the old position can come out after the jump.
// This also revives playback after the end, an error or Close, all of which drop the decoder.
void ClipFrameCacher::Restart(size_t readIndex) {
  mjpegDecoder_ = std::make_shared<CutscenesDecoder>("mjpeg", name_);
  decodedSamples_.clear();
  flushed_ = false;
  readIndex_ = readIndex;
}

void ClipFrameCacher::SeekTo(int64_t pts) {
  size_t index = readIndex_;
  if (cacheItem_) {
    const int64_t target = Rescale(pts, timeBase_, ItemTimeBase());
    const auto& groups = cacheItem_->sampleGroupList;
    for (size_t i = 0; i < groups.size(); ++i) {
      // Picks the first frame at or after the target: with frames at 0, 40 and 80, a seek to 50
      // continues at 80. If no frame is that late, the read position stays where it was. Any frame
      // will do as a starting point, since each MJPEG picture decodes on its own.
      if (groups[i].srcTime >= target) {
        index = i;
        break;
      }
    }
  }
  Restart(index);
}

void ClipFrameCacher::Reset() { Restart(0); }

void ClipFrameCacher::Close() {
  mjpegDecoder_.reset();
  decodedSamples_.clear();
}

// The outputs for size and range are written only on success; on error they keep the caller's
// values.
std::shared_ptr<Error> ClipFrameCacher::ReadSampleFile(const std::string& path, int64_t pts,
                                                       std::shared_ptr<MediaSample>& sample, int* width, int* height,
                                                       bool* fullRange) {
  CutscenesSampleHeader header;
  auto error = ReadCutscenesSampleFile(path, pts, &sample, &header);
  if (error) return error;
  *width = header.width;
  *height = header.height;
  *fullRange = header.fullRange;
  return nullptr;
}

// Hands out one frame per call, from three sources in turn: frames already decoded, the next
// files, and finally what the decoder still holds. A null sample without an error means the end.
// An error is reported once; the decoder is dropped with it, so later calls report the end.
std::shared_ptr<Error> ClipFrameCacher::NextSample(std::shared_ptr<MediaSample>& sample) {
  sample.reset();
  if (!mjpegDecoder_) return nullptr;
  auto handOut = [&] {
    sample = decodedSamples_.front();
    decodedSamples_.pop_front();
  };
  if (!decodedSamples_.empty()) {
    handOut();
    return nullptr;
  }
  if (!cacheItem_) {
    mjpegDecoder_.reset();
    return nullptr;
  }
  std::vector<std::shared_ptr<MediaSample>> decoded;
  const auto& groups = cacheItem_->sampleGroupList;
  // A decoder may take several pictures before it returns the first, so files are fed in until a
  // frame comes out. One call may therefore read more than one file.
  while (readIndex_ < groups.size()) {
    const auto& group = groups[readIndex_++];
    std::shared_ptr<MediaSample> packet;
    int width = 0;
    int height = 0;
    bool fullRange = false;
    const std::string path = group.pathList.empty() ? std::string() : group.pathList.front();
    auto error = ReadSampleFile(path, Rescale(group.srcTime, ItemTimeBase(), timeBase_), packet, &width, &height,
                                &fullRange);
    if (!error) error = mjpegDecoder_->Decode(packet, width, height, fullRange, nullptr, 0, decoded);
    if (error) {
      mjpegDecoder_.reset();
      return error;
    }
    // Decoding may give several frames at once; the surplus waits here for the next calls, in
    // order.
    decodedSamples_.insert(decodedSamples_.end(), decoded.begin(), decoded.end());
    decoded.clear();
    if (!decodedSamples_.empty()) {
      handOut();
      return nullptr;
    }
  }
  // With all files read, the decoder is flushed a single time to release its delayed frames. The
  // flag keeps later calls, which come here again while those frames are handed out, from flushing
  // twice.
  if (!flushed_) {
    flushed_ = true;
    auto error = mjpegDecoder_->Flush(decoded);
    if (error) {
      mjpegDecoder_.reset();
      return error;
    }
    decodedSamples_.insert(decodedSamples_.end(), decoded.begin(), decoded.end());
  }
  if (!decodedSamples_.empty()) {
    handOut();
    return nullptr;
  }
  // Everything has been delivered. Dropping the decoder makes further calls return at the top
  // until Restart makes a new one.
  mjpegDecoder_.reset();
  return nullptr;
}

}  // namespace kor
