#pragma once

// Decoder outputs given back by disconnected frame readers, kept so that a
// reader reconnecting to the same file and stream takes the decoder over
// instead of opening a new one. Unwanted decoders are torn down as jobs on
// the pool's own weaver, off the caller's thread.

#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "jobweaver/JobWeaver.h"

namespace kor {

class MediaAssetReaderFrameOutput;

class DecoderPool : public std::enable_shared_from_this<DecoderPool> {
 public:
  struct DecoderItem {
    std::string url;              // first uri of the clip part
    std::string streamSpecifier;  // "v:0" or "a:0"
    std::shared_ptr<MediaAssetReaderFrameOutput> output;
  };
  using Key = std::pair<std::string, std::string>;  // url, stream specifier

  DecoderPool();
  ~DecoderPool();
  DecoderPool(const DecoderPool&) = delete;
  DecoderPool& operator=(const DecoderPool&) = delete;

  void PutDecoder(const std::string& url, const std::string& streamSpecifier,
                  std::shared_ptr<MediaAssetReaderFrameOutput> output);
  // The oldest pooled output with exactly these keys, or null.
  std::shared_ptr<MediaAssetReaderFrameOutput> TakeDecoder(const std::string& url, const std::string& streamSpecifier);
  // Keeps at most one item per pair of `keep` (the oldest match) and tears
  // the others down; an empty list releases every decoder.
  void ReleaseDecodersExcept(const std::vector<Key>& keep);
  // Until the release jobs scheduled so far have ended.
  void WaitReleaseJobs();
  std::future<void> WaitReleaseJobsAsync();
  bool IsEmpty();

 private:
  std::vector<std::shared_ptr<DecoderItem>> items_;
  std::mutex itemsMutex_;
  std::mutex releaseJobsMutex_;
  std::list<std::shared_ptr<knife::Job>> releaseJobs_;
  knife::JobWeaver weaver_;
};

}  // namespace kor
