#pragma once

// Random-access byte sources under the trailer code: a local file, a file
// behind an HTTP URL (read-only, one range request per read) and a memory
// block. Every operation returns 0 on success.

#include <cstdint>
#include <string>
#include <vector>

namespace extra_info {

class IOSource {
 public:
  virtual ~IOSource() = default;
  virtual int GetSize(int64_t* size) = 0;
  // Fills `buffer` with exactly `size` bytes from `offset`.
  virtual int Read(uint8_t* buffer, int32_t size, int64_t offset) = 0;
  // Stores `size` bytes at `offset`; a negative offset appends at the end.
  virtual int Write(const uint8_t* data, int32_t size, int64_t offset) = 0;
  // Cuts the source to `size` bytes.
  virtual int Truncate(int64_t size) = 0;
};

// A local file; opened and closed by every call. Failures of the stream
// give 1 (kStreamError), of truncation -1.
class FileSource : public IOSource {
 public:
  static constexpr int kStreamError = 1;

  explicit FileSource(std::string path) : path_(std::move(path)) {}
  int GetSize(int64_t* size) override;
  int Read(uint8_t* buffer, int32_t size, int64_t offset) override;
  int Write(const uint8_t* data, int32_t size, int64_t offset) override;
  int Truncate(int64_t size) override;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file behind an http or https URL. Failed transfers give the libcurl
// code, answers other than the expected status the HTTP status code.
class HttpSource : public IOSource {
 public:
  // Time-outs of every request.
  static constexpr long kConnectTimeoutSeconds = 10;
  static constexpr long kTransferTimeoutSeconds = 120;

  explicit HttpSource(std::string url) : url_(std::move(url)) {}
  int GetSize(int64_t* size) override;
  int Read(uint8_t* buffer, int32_t size, int64_t offset) override;
  int Write(const uint8_t* data, int32_t size, int64_t offset) override { return -1; }
  int Truncate(int64_t size) override { return -1; }

  const std::string& url() const { return url_; }

 private:
  std::string url_;
};

// A memory block owned by the source.
class MemorySource : public IOSource {
 public:
  MemorySource() = default;
  MemorySource(const uint8_t* data, int32_t size);
  int GetSize(int64_t* size) override;
  int Read(uint8_t* buffer, int32_t size, int64_t offset) override;
  int Write(const uint8_t* data, int32_t size, int64_t offset) override;
  int Truncate(int64_t size) override;

  // A new array (freed by the caller with delete[]) holding a copy of the
  // bytes; leaves `*out` alone and stores 0 when the source is empty.
  void CopyData(uint8_t** out, int32_t* out_size) const;
  const uint8_t* data() const { return block_.data(); }
  int32_t size() const { return size_; }

 private:
  std::vector<uint8_t> block_;  // capacity; the first size_ bytes are the content
  int32_t size_ = 0;
};

}  // namespace extra_info
