/*
 * Supplies bytes to FFmpeg from a URL, optionally read ahead by a thread. AVIOSource opens its URL
 * at first use; BufferedIOSource wraps another source, whose bytes its reader thread moves through
 * a staging vector into a CircleBuffer, from which the consumer reads. One mutex and one condition
 * variable guard the state both sides share, and slow calls on the inner source are made without
 * the lock. NewCustomAVIOContext finally presents a source to FFmpeg as an AVIOContext.
 */
#include "av_toolbox/io_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "llog/llog.h"

namespace kor {

// FFmpeg refuses protocols outside this list, nested ones included: https runs over tls and tcp,
// so these must be named too.
const char* const kAllowedProtocols = "file,http,https,tcp,tls";

void SetNetworkInputOptions(AVDictionary** options, bool with_timeout, const std::string& ca_file) {
  // FFmpeg's network protocols count this in microseconds: 8 seconds.
  if (with_timeout) av_dict_set(options, "timeout", "8000000", 0);
  av_dict_set(options, "protocol_whitelist", kAllowedProtocols, 0);
  // Check the peer's certificate against the system trust store, or the
  // caller's authorities.
  av_dict_set(options, "tls_verify", "1", 0);
  if (!ca_file.empty()) av_dict_set(options, "ca_file", ca_file.c_str(), 0);
}

// ---------------------------------------------------------------------------
// AVIOSource

AVIOSource::AVIOSource(std::string url, bool read_partial, int avio_flags)
    : url_(std::move(url)), read_partial_(read_partial), avio_flags_(avio_flags) {}

AVIOSource::~AVIOSource() {
  if (avio_ctx_) avio_closep(&avio_ctx_);
}

// FFmpeg polls this during blocking calls and aborts them on a non-zero result. The flag is set
// from another thread.
int AVIOSource::InterruptCallback(void* opaque) {
  return static_cast<AVIOSource*>(opaque)->interrupted_.load() ? 1 : 0;
}

void AVIOSource::OpenOnce() {
  if (opened_) return;
  // Set before the attempt, so a failed open is not retried: error_ keeps its code and later calls
  // return it.
  opened_ = true;
  AVDictionary* options = nullptr;
  SetNetworkInputOptions(&options, true, ca_file_);
  // Handed over at open time, so that Interrupt can also end a connection attempt that hangs.
  AVIOInterruptCB interrupt_cb{&AVIOSource::InterruptCallback, this};
  error_ = avio_open2(&avio_ctx_, url_.c_str(), avio_flags_, &interrupt_cb, &options);
  // The other methods take any non-zero error_ as failure, so a positive success value is
  // flattened to 0.
  if (error_ > 0) error_ = 0;
  // avio_open2 leaves the options it did not use in the dictionary, which stays ours to free on
  // success and failure alike.
  av_dict_free(&options);
}

bool AVIOSource::IsSeekable() {
  OpenOnce();
  if (error_ != 0) return false;
  return avio_ctx_->seekable != 0;
}

bool AVIOSource::IsWritable() { return (avio_flags_ & AVIO_FLAG_WRITE) != 0; }

int AVIOSource::ReadPartion(uint8_t* buf, int size) {
  OpenOnce();
  if (error_ != 0) return error_;
  const int r = read_partial_ ? avio_read_partial(avio_ctx_, buf, size) : avio_read(avio_ctx_, buf, size);
  // End of file is not kept, so a seek back can be followed by more reads; any other error sticks
  // and fails all later calls.
  if (r < 0 && r != AVERROR_EOF) error_ = r;
  return r;
}

int AVIOSource::Write(const uint8_t* buf, int size) {
  OpenOnce();
  if (error_ != 0) return error_;
  avio_write(avio_ctx_, buf, size);
  // avio_write reports nothing itself; a failed flush leaves its code here.
  if (avio_ctx_->error < 0) {
    error_ = avio_ctx_->error;
    return error_;
  }
  return size;
}

int64_t AVIOSource::Seek(int64_t offset, int whence) {
  OpenOnce();
  if (error_ != 0) return error_;
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE || whence == SEEK_END) {
    // Asked once and kept, a negative "unknown" included.
    if (!cached_size_) cached_size_ = avio_size(avio_ctx_);
    if (whence == AVSEEK_SIZE) return *cached_size_;
    if (*cached_size_ < 0) return AVERROR(EINVAL);
    // avio_seek knows no SEEK_END, so it becomes absolute: offset -10 in 1000 bytes turns into
    // SEEK_SET 990.
    offset += *cached_size_;
    whence = SEEK_SET;
  }
  return avio_seek(avio_ctx_, offset, whence);
}

void AVIOSource::Interrupt() { interrupted_ = true; }

// ---------------------------------------------------------------------------
// CircleBuffer

CircleBuffer::CircleBuffer(int size, int read_back_size) : size_(size), read_back_size_(read_back_size) {
  CHECK_OP(read_back_size_, size_, <);
  data_ = static_cast<uint8_t*>(malloc(size_));
  CHECK(data_ != nullptr) << "malloc circle buffer of " << size_ << " bytes failed";
}

CircleBuffer::~CircleBuffer() {
  memset(data_, 0, size_);
  free(data_);
}

int CircleBuffer::ReadableBytes() const {
  // Equal positions mean empty. With size 10, read 7 and write 2, the difference -5 wraps to 5
  // readable bytes.
  int n = write_pos_ - read_pos_;
  return n < 0 ? n + size_ : n;
}

int CircleBuffer::FreeSpace() const {
  // One byte stays unused, or a full ring would look empty. Size 10, read 3, write 7: 4 readable,
  // 5 free, 1 unused.
  int n = read_pos_ - write_pos_ - 1;
  return write_pos_ >= read_pos_ ? n + size_ : n;
}

// Holds back read_back_size_ bytes behind the reader, so that what was just read survives for
// ReadPosBack. An empty ring of 10 with 2 held back takes 7 bytes.
int CircleBuffer::WritableBytes() const { return std::max(0, FreeSpace() - read_back_size_); }

// Before the writer first wraps, only the bytes from index 0 up to the reader were ever written;
// afterwards the whole free region holds older data.
int CircleBuffer::BackReadableBytes() const { return filled_ ? FreeSpace() : read_pos_; }

int CircleBuffer::Read(uint8_t* dst, int len) {
  const int n = std::min(len, ReadableBytes());
  if (n <= 0) return 0;
  // Copies in up to two pieces: size 10, read position 7 and 5 bytes take 3 from the end and 2
  // from the start, leaving the position at 2. A null `dst` just skips the bytes.
  const int first = std::min(n, size_ - read_pos_);
  if (dst) {
    memcpy(dst, data_ + read_pos_, first);
    memcpy(dst + first, data_, n - first);
  }
  read_pos_ += n;
  if (read_pos_ >= size_) read_pos_ -= size_;
  return n;
}

int CircleBuffer::Write(const uint8_t* src, int len) {
  // May store less than `len`; the caller has to keep the rest and offer it again.
  const int n = std::min(len, WritableBytes());
  if (n <= 0) return 0;
  const int first = std::min(n, size_ - write_pos_);
  memcpy(data_ + write_pos_, src, first);
  memcpy(data_, src + first, n - first);
  write_pos_ += n;
  if (write_pos_ >= size_) {
    write_pos_ -= size_;
    filled_ = true;
  }
  return n;
}

void CircleBuffer::ReadPosBack(int size) {
  CHECK_OP(size, 0, >);
  // Going back further would reach bytes that were overwritten or never written.
  CHECK_OP(size, BackReadableBytes(), <=);
  const int old_readable = ReadableBytes();
  read_pos_ -= size;
  // Size 10, position 3, back by 5: -2 wraps to 8.
  if (read_pos_ < 0) read_pos_ += size_;
  const int new_readable = ReadableBytes();
  CHECK(new_readable == old_readable + size)
      << "new_readable: " << new_readable << ", old_readable: " << old_readable << "size: " << size
      << ", read pos: " << read_pos_ << ", write pos: " << write_pos_ << ", back read size: " << BackReadableBytes()
      << ", filled: " << filled_ << ", read back size: " << read_back_size_;
}

void CircleBuffer::Clear() {
  read_pos_ = write_pos_ = 0;
  // The old bytes belong to another file position, so they must no longer count as readable
  // backwards.
  filled_ = false;
}

// ---------------------------------------------------------------------------
// BufferedIOSource

BufferedIOSource::BufferedIOSource(std::shared_ptr<IOSource> source, int buffer_size, int read_back_size,
                                   BufferIOCallback callback, bool read_partial)
    : source_(std::move(source)),
      buffer_size_(buffer_size),
      read_back_size_(read_back_size),
      read_partial_(read_partial),
      buffer_(std::make_shared<CircleBuffer>(buffer_size, read_back_size)),
      callback_(std::move(callback)) {
  // Started last, because entry() uses the members above at once.
  thread_ = std::thread([this] { entry(); });
}

BufferedIOSource::~BufferedIOSource() {
  // Wakes the thread wherever it waits; it must be joined before the callback, buffer and source
  // it uses are dropped.
  Interrupt();
  if (thread_.joinable()) thread_.join();
  callback_ = nullptr;
  buffer_.reset();
  source_.reset();
}

// Runs with mutex_ held, so the callback must not call back into methods of this object that lock
// it.
void BufferedIOSource::Report() {
  if (!callback_ || !buffer_) return;
  if (error_ != 0 || (eof_ && !seek_request_)) {
    callback_(kBufferIOEnd, -1, kor::any(0));
    return;
  }
  // Relative to the fill target, not the whole ring: with buffer_size_ 1000 and fill_ratio_ 0.5,
  // 250 bytes report 50 and 750 report 150.
  const float percent = static_cast<float>(buffer_->ReadableBytes()) / (buffer_size_ * fill_ratio_) * 100.0f;
  callback_(kBufferIOProgress, static_cast<int>(percent), kor::any(0));
}

void BufferedIOSource::entry() {
  // These calls may block on the network, so they come before the lock is taken. IsSeekable and
  // Seek wait for ready_, set once both answers are stored.
  const int64_t total = source_->Seek(0, AVSEEK_SIZE);
  const bool seekable = source_->IsSeekable();
  std::unique_lock<std::mutex> lock(mutex_);
  total_size_ = total;
  seekable_ = seekable;
  ready_ = true;
  cond_.notify_all();

  const int stage_size = std::min(buffer_size_, 16384);
  std::vector<uint8_t> stage(stage_size);
  // The stage bytes between iobuf_rpos and iobuf_wpos have been read from the source but not yet
  // moved into the ring.
  int iobuf_wpos = 0;
  int iobuf_rpos = 0;
  while (true) {
    // End of input puts the thread to sleep instead of ending it, since a later seek can make it
    // read again.
    cond_.wait(lock, [&] {
      return interrupted_ || seek_request_ || (buffer_ && buffer_->WritableBytes() > 0 && !eof_ && error_ == 0);
    });
    if (interrupted_) {
      error_ = AVERROR_EXIT;
      cond_.notify_all();
      break;
    }
    if (!seek_request_) {
      if (iobuf_rpos < iobuf_wpos) {
        if (!buffer_) {
          iobuf_rpos = iobuf_wpos = 0;
          continue;
        }
        // The ring may take only part: of 16384 staged bytes it might accept 10000, and the other
        // 6384 wait for the consumer to make room.
        iobuf_rpos += buffer_->Write(stage.data() + iobuf_rpos, iobuf_wpos - iobuf_rpos);
        Report();
        cond_.notify_all();
        if (iobuf_rpos == iobuf_wpos) iobuf_rpos = iobuf_wpos = 0;
        // Past this line the ring has room left, which means the stage was emptied; the two checks
        // below rely on that.
        if (buffer_->WritableBytes() < 1) continue;
      }
      CHECK_EQ(iobuf_wpos, 0);
      CHECK_EQ(iobuf_rpos, 0);
      // Unlocked during the read, so the consumer can drain the ring, request a seek or interrupt
      // meanwhile. The bytes enter the ring in the next round, unless a seek discards them first.
      lock.unlock();
      const int r = source_->ReadPartion(stage.data(), stage_size);
      lock.lock();
      if (r == AVERROR_EOF || r == 0) {
        eof_ = true;
        Report();
        cond_.notify_all();
      } else if (r < 0) {
        error_ = r;
        Report();
        cond_.notify_all();
        break;
      } else {
        iobuf_wpos = r;
      }
      continue;
    }

    // A seek the buffered window could not serve.
    const int64_t target = *seek_request_;
    // Staged and buffered bytes stem from the old position and must not be delivered after the
    // seek.
    iobuf_rpos = iobuf_wpos = 0;
    if (buffer_) buffer_->Clear();
    eof_ = false;
    error_ = 0;
    const int64_t total_size = total_size_;
    lock.unlock();
    int64_t r = target;
    // A seek to the exact end never touches the source; setting eof_ below is enough to answer
    // reads there.
    if (target != total_size) r = source_->Seek(target, SEEK_SET);
    lock.lock();
    if (r != target) {
      LOG(ERROR) << "seek fail, pos: " << target << ", ret: " << r;
      error_ = r < 0 ? static_cast<int>(r) : AVERROR(EIO);
    } else if (target == total_size) {
      eof_ = true;
    }
    // Cleared under the lock together with the outcome in error_ and eof_, which the waiting Seek
    // then examines.
    seek_request_.reset();
    cond_.notify_all();
  }
  // Lets a Seek that is still waiting give up instead of sleeping forever.
  reader_ended_ = true;
  cond_.notify_all();
}

int BufferedIOSource::ReadOnce(std::unique_lock<std::mutex>& lock, uint8_t* buf, int size) {
  if (!buffer_) {
    LOG(ERROR) << "Seek is required after buffer is destroyed";
    return AVERROR_EXIT;
  }
  // The caller holds the lock; the wait releases it so that the reader thread can fill the ring.
  while (buffer_ && buffer_->ReadableBytes() == 0 && !interrupted_ && error_ == 0 && !eof_) {
    Report();
    cond_.wait(lock);
  }
  if (interrupted_ || !buffer_) return AVERROR_EXIT;
  // Reached only with the ring empty, so buffered bytes are delivered before the end or an error
  // is reported.
  if (buffer_->ReadableBytes() == 0) return eof_ ? AVERROR_EOF : error_;
  const int n = buffer_->Read(buf, size);
  // pos_ is the consumer's position; the inner source is usually further ahead by what is buffered
  // and staged.
  pos_ += n;
  Report();
  // The freed space may be what the reader thread is waiting for.
  cond_.notify_all();
  return n;
}

int BufferedIOSource::ReadPartion(uint8_t* buf, int size) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (read_partial_) return ReadOnce(lock, buf, size);
  if (size <= 0) return 0;
  int done = 0;
  while (done < size) {
    const int r = ReadOnce(lock, buf + done, size - done);
    if (r > 0) {
      done += r;
      continue;
    }
    // An interrupt takes precedence over the bytes already copied by this call.
    if (r == AVERROR_EXIT) return r;
    // End of input or an inner error: hand out what was delivered first;
    // an error stays and is returned by the next call.
    return done > 0 ? done : r;
  }
  return size;
}

int BufferedIOSource::Write(const uint8_t*, int) { return AVERROR(EINVAL); }

bool BufferedIOSource::IsSeekable() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [&] { return ready_ || interrupted_; });
  if (interrupted_) return false;
  return seekable_;
}

int64_t BufferedIOSource::Seek(int64_t offset, int whence) {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [&] { return ready_ || interrupted_; });
  if (interrupted_) return AVERROR_EXIT;
  const int64_t total = total_size_;

  whence &= ~AVSEEK_FORCE;
  int64_t target = 0;
  switch (whence) {
    case AVSEEK_SIZE:
      return total;
    case SEEK_END:
      if (total < 0) return AVERROR(ENOSYS);
      target = offset + total;
      break;
    case SEEK_CUR:
      target = offset + pos_;
      break;
    case SEEK_SET:
      target = offset;
      break;
    default:
      return -1;
  }
  if (target < 0) return AVERROR(EINVAL);

  if (!buffer_) {
    // After ResetBuffer the new ring is empty, so the window test fails and a request is posted.
    // The lock is held until then, so the reader thread cannot fill the ring from the old position
    // first.
    buffer_ = std::make_shared<CircleBuffer>(buffer_size_, read_back_size_);
    cond_.notify_all();
  }
  const int64_t back = buffer_->BackReadableBytes();
  const int64_t ahead = buffer_->ReadableBytes();
  // With pos_ 1000, 200 bytes behind and 500 ahead, targets 800 to 1499 are served by moving the
  // read position; 1500 goes to the reader thread.
  if (target >= pos_ - back && target < pos_ + ahead) {
    if (target < pos_) {
      buffer_->ReadPosBack(static_cast<int>(pos_ - target));
    } else if (target > pos_) {
      buffer_->Read(nullptr, static_cast<int>(target - pos_));
    }
    pos_ = target;
    return target;
  }

  seek_request_ = target;
  cond_.notify_all();
  cond_.wait(lock, [&] { return !seek_request_ || interrupted_ || reader_ended_; });
  if (interrupted_) return AVERROR_EXIT;
  if (seek_request_) {
    // The reader thread ended after an inner error; nobody will serve it.
    seek_request_.reset();
    return error_ != 0 ? error_ : AVERROR_EXIT;
  }
  if (error_ != 0) return error_;
  // Moved only after success; a failed seek leaves the old position.
  pos_ = target;
  return target;
}

void BufferedIOSource::Interrupt() {
  // Called before locking, to break off a read the thread may be blocked in. The flag is set under
  // the lock so that a waiter cannot miss it between its test and its sleep.
  if (source_) source_->Interrupt();
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = true;
  cond_.notify_all();
}

void BufferedIOSource::ResetBuffer() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Gives the memory back; reads fail from now on until a Seek builds a new ring.
  buffer_.reset();
  cond_.notify_all();
}

// ---------------------------------------------------------------------------
// Custom AVIO context

namespace {

constexpr int kAVIOBufferSize = 32768;

int ReadCallback(void* opaque, uint8_t* buf, int size) {
  const int r = static_cast<IOSource*>(opaque)->ReadPartion(buf, size);
  // FFmpeg expects AVERROR_EOF from a read callback at the end, not 0.
  return r == 0 ? AVERROR_EOF : r;
}

int64_t SeekCallback(void* opaque, int64_t offset, int whence) {
  return static_cast<IOSource*>(opaque)->Seek(offset, whence);
}

}  // namespace

AVIOContext* NewCustomAVIOContext(IOSource* source) {
  // Must come from av_malloc, as FFmpeg may free or replace the buffer itself.
  auto* buffer = static_cast<uint8_t*>(av_malloc(kAVIOBufferSize));
  CHECK(buffer != nullptr) << "av_malloc avio buffer failed";
  // The context borrows `source`, which has to outlive it. Without a seek callback FFmpeg treats
  // the input as a stream; for a BufferedIOSource, asking IsSeekable waits until its thread has
  // probed the source.
  AVIOContext* ctx = avio_alloc_context(buffer, kAVIOBufferSize, 0, source, &ReadCallback, nullptr,
                                        source->IsSeekable() ? &SeekCallback : nullptr);
  CHECK(ctx != nullptr) << "avio_alloc_context failed";
  return ctx;
}

void FreeCustomAVIOContext(AVIOContext** ctx) {
  if (!ctx || !*ctx) return;
  // avio_context_free does not release the buffer. It is taken from the context because FFmpeg may
  // have replaced the one first allocated.
  av_freep(&(*ctx)->buffer);
  avio_context_free(ctx);
}

}  // namespace kor
