#pragma once

// Byte sources: the small abstraction the demuxers read through.
//
//   kor::AVIOSource       an FFmpeg AVIO context opened lazily on a URL/path
//   kor::BufferedIOSource a read-ahead thread over any other source, with a
//                         reserve of already-read bytes for short back seeks
//
// Results follow FFmpeg conventions: a count or position >= 0 on success,
// a negative AVERROR code on failure.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "av_toolbox/any/any.h"

struct AVIOContext;
struct AVDictionary;

namespace kor {

// Kinds of buffering reports.
enum BufferIOCBType : int {
  kBufferIOStart = 500,     // a source starts buffering (previewer)
  kBufferIOProgress = 501,  // value: fill percentage of the read-ahead buffer
  kBufferIOEnd = 502,       // end of input or an error; value -1
};

using BufferIOCallback = std::function<void(BufferIOCBType type, int value, kor::any data)>;

class IOSource {
 public:
  virtual ~IOSource() {}
  virtual bool IsSeekable() = 0;
  virtual bool IsWritable() = 0;
  // Bytes delivered (> 0), or a negative error (AVERROR_EOF at the end).
  virtual int ReadPartion(uint8_t* buf, int size) = 0;
  virtual int Write(const uint8_t* buf, int size) = 0;
  // whence: SEEK_SET, SEEK_CUR, SEEK_END or AVSEEK_SIZE, maybe | AVSEEK_FORCE.
  virtual int64_t Seek(int64_t offset, int whence) { return -1; }
  // Wakes every wait; later blocking calls fail with AVERROR_EXIT.
  virtual void Interrupt() = 0;
  virtual void ResetBuffer() {}
};

// Protocols a URL may use, and the network options every open gets.
extern const char* const kAllowedProtocols;  // "file,http,https,tcp,tls"
// Adds "protocol_whitelist" and TLS certificate verification to `options`,
// and "timeout" = "8000000" (microseconds) when `with_timeout`.
// `ca_file`, when not empty, is a PEM file of the certificate authorities to
// trust in place of the system's.
void SetNetworkInputOptions(AVDictionary** options, bool with_timeout, const std::string& ca_file = "");

class AVIOSource : public IOSource {
 public:
  AVIOSource(std::string url, bool read_partial, int avio_flags);
  ~AVIOSource() override;
  AVIOSource(const AVIOSource&) = delete;
  AVIOSource& operator=(const AVIOSource&) = delete;

  bool IsSeekable() override;
  bool IsWritable() override;
  int ReadPartion(uint8_t* buf, int size) override;
  // Trusts the authorities of this PEM file for https instead of the
  // system's; before the first read.
  void SetCAFile(const std::string& path) { ca_file_ = path; }
  int Write(const uint8_t* buf, int size) override;
  int64_t Seek(int64_t offset, int whence) override;
  void Interrupt() override;

 private:
  static int InterruptCallback(void* opaque);
  void OpenOnce();

  std::string url_;
  std::string ca_file_;
  bool read_partial_;
  int avio_flags_;
  std::atomic<bool> interrupted_{false};
  AVIOContext* avio_ctx_ = nullptr;
  int error_ = 0;
  bool opened_ = false;
  std::optional<int64_t> cached_size_;
};

// Ring buffer that never overwrites the `read_back_size` bytes just behind
// its read position, so a reader can step back over them.
class CircleBuffer {
 public:
  CircleBuffer(int size, int read_back_size);
  ~CircleBuffer();
  CircleBuffer(const CircleBuffer&) = delete;
  CircleBuffer& operator=(const CircleBuffer&) = delete;

  // `dst` may be null to skip bytes. Returns the count moved.
  int Read(uint8_t* dst, int len);
  int Write(const uint8_t* src, int len);
  int ReadableBytes() const;
  int WritableBytes() const;
  int BackReadableBytes() const;
  // Steps the read position back by `size` (0 < size <= BackReadableBytes).
  void ReadPosBack(int size);
  // Empties the buffer.
  void Clear();
  int size() const { return size_; }

 private:
  int FreeSpace() const;

  uint8_t* data_ = nullptr;
  int size_;
  int read_back_size_;
  int read_pos_ = 0;
  int write_pos_ = 0;
  bool filled_ = false;
};

class BufferedIOSource : public IOSource {
 public:
  // Starts the reader thread at once.
  BufferedIOSource(std::shared_ptr<IOSource> source, int buffer_size, int read_back_size, BufferIOCallback callback,
                   bool read_partial);
  ~BufferedIOSource() override;
  BufferedIOSource(const BufferedIOSource&) = delete;
  BufferedIOSource& operator=(const BufferedIOSource&) = delete;

  bool IsSeekable() override;
  bool IsWritable() override { return false; }
  int ReadPartion(uint8_t* buf, int size) override;
  int Write(const uint8_t* buf, int size) override;
  int64_t Seek(int64_t offset, int whence) override;
  void Interrupt() override;
  // Releases the buffer's memory; reads fail until the next Seek.
  void ResetBuffer() override;

 private:
  void entry();
  // One locked pass: waits for data and reads up to `size` bytes.
  int ReadOnce(std::unique_lock<std::mutex>& lock, uint8_t* buf, int size);
  void Report();  // with mutex_ held

  std::shared_ptr<IOSource> source_;
  int buffer_size_;
  int read_back_size_;
  bool read_partial_;
  std::shared_ptr<CircleBuffer> buffer_;
  bool eof_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::atomic<bool> interrupted_{false};
  int error_ = 0;
  int64_t pos_ = 0;
  int64_t total_size_ = 0;
  bool seekable_ = false;
  bool ready_ = false;
  bool reader_ended_ = false;  // the reader thread has left its loop
  std::optional<int64_t> seek_request_;
  float fill_ratio_ = 0.75f;
  BufferIOCallback callback_;
};

// The FFmpeg side of a byte source: an AVIO context over a 32 KiB buffer
// that reads through `source` and seeks through it only when it is
// seekable now. The caller keeps `source` alive and frees the context with
// FreeCustomAVIOContext.
AVIOContext* NewCustomAVIOContext(IOSource* source);
void FreeCustomAVIOContext(AVIOContext** ctx);

}  // namespace kor
