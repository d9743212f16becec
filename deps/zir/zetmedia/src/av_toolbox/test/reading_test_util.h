#pragma once

// Helpers of the reading-side tests: fixture files made with FFmpeg's own
// tools, ffprobe packet lists, and in-memory byte sources.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "av_toolbox/io_source.h"
#include "media_fixture.h"

namespace kor {
namespace test {

// Polls `done` until it holds or `limit` has passed; false on the time-out,
// so that a regression fails the test instead of hanging it.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline std::vector<std::string>& ScratchPaths() {
  static std::vector<std::string> paths;
  return paths;
}
inline void RemoveScratchPaths() {
  for (const std::string& path : ScratchPaths()) std::remove(path.c_str());
}
// A fresh temporary path, removed when the test program ends.
inline std::string ScratchPath(const std::string& name) {
  // The list exists before the exit handler is registered, so it outlives it.
  static const bool registered = (ScratchPaths(), std::atexit(&RemoveScratchPaths), true);
  (void)registered;
  std::string path = TempPath(name);
  ScratchPaths().push_back(path);
  return path;
}

// An H.264 (+ AAC when `audio`) file of `seconds` made by ffmpeg from
// testsrc2; "ok" is false when the tool failed.
inline bool MakeClip(const std::string& path, const std::string& container_args, double seconds, bool audio) {
  std::ostringstream cmd;
  cmd << "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=30:duration=" << seconds;
  if (audio) cmd << " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" << seconds;
  cmd << " -c:v libx264 -preset ultrafast -g 10 -bf 0 -pix_fmt yuv420p";
  if (audio) cmd << " -c:a aac -b:a 64k";
  cmd << " " << container_args << " '" << path << "' 2>&1 && echo ok";
  return RunCommand(cmd.str()).find("ok") != std::string::npos;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, bool append) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> TrailerBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + 3) & 0xff);
  // A JPEG start marker inside, which a frame scan must not take for a frame.
  if (size > 8) bytes[4] = 0xff, bytes[5] = 0xd8;
  return bytes;
}

struct ProbePacket {
  int stream = -1;
  std::string pts, dts;
  int size = 0;
  int64_t pos = -1;
  bool key = false;
};

// `ffprobe -show_packets` of a file (plus `extra` arguments).
inline std::vector<ProbePacket> FfprobePackets(const std::string& path, const std::string& extra = "") {
  const std::string out = RunCommand("ffprobe -v error " + extra +
                                     " -show_entries packet=stream_index,pts,dts,size,pos,flags -of csv=p=0 '" +
                                     path + "'");
  std::vector<ProbePacket> packets;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) f.push_back(cell);
    if (f.size() < 6) continue;
    ProbePacket p;
    p.stream = std::stoi(f[0]);
    p.pts = f[1];
    p.dts = f[2];
    p.size = std::stoi(f[3]);
    p.pos = f[4] == "N/A" ? -1 : std::stoll(f[4]);
    p.key = f[5].find('K') != std::string::npos;
    packets.push_back(p);
  }
  return packets;
}

// Best-effort timestamps of the key frames of stream 0
// (`ffprobe -skip_frame nokey`).
inline std::vector<int64_t> FfprobeKeyFrames(const std::string& path) {
  const std::string out = RunCommand("ffprobe -v error -select_streams v:0 -skip_frame nokey -show_entries "
                                     "frame=pts -of csv=p=0 '" + path + "'");
  std::vector<int64_t> pts;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line != "N/A") pts.push_back(std::stoll(line));
  }
  return pts;
}

// A byte source over memory that counts seeks. With `block_after` >= 0 a
// read at or past that offset blocks until Interrupt (a stalled network).
class MemorySource : public IOSource {
 public:
  explicit MemorySource(std::vector<uint8_t> data, bool seekable = true, int64_t block_after = -1)
      : data_(std::move(data)), seekable_(seekable), block_after_(block_after) {}

  bool IsSeekable() override { return seekable_; }
  bool IsWritable() override { return false; }
  int ReadPartion(uint8_t* buf, int size) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (block_after_ >= 0 && pos_ >= block_after_) {
      ++blocked_reads_;
      cond_.wait(lock, [&] { return interrupted_; });
      return AVERROR_EXIT;
    }
    if (fail_at_ >= 0 && pos_ >= fail_at_) return AVERROR(EIO);
    if (pos_ >= static_cast<int64_t>(data_.size())) return AVERROR_EOF;
    int64_t end = std::min<int64_t>(data_.size(), pos_ + size);
    if (block_after_ >= 0) end = std::min(end, block_after_);
    if (fail_at_ >= 0) end = std::min(end, fail_at_);
    const int n = static_cast<int>(end - pos_);
    std::copy(data_.begin() + pos_, data_.begin() + end, buf);
    pos_ = end;
    return n;
  }
  int Write(const uint8_t*, int) override { return AVERROR(EINVAL); }
  int64_t Seek(int64_t offset, int whence) override {
    std::lock_guard<std::mutex> lock(mutex_);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return static_cast<int64_t>(data_.size());
    if (!seekable_) return AVERROR(ENOSYS);
    ++seeks_;
    if (whence == SEEK_CUR) offset += pos_;
    if (whence == SEEK_END) offset += data_.size();
    if (offset < 0) return AVERROR(EINVAL);
    pos_ = offset;
    return offset;
  }
  void Interrupt() override {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    cond_.notify_all();
  }

  int seeks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seeks_;
  }
  int blocked_reads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocked_reads_;
  }
  void FailAt(int64_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_at_ = offset;
  }

 private:
  std::vector<uint8_t> data_;
  bool seekable_;
  int64_t block_after_;
  int64_t fail_at_ = -1;
  int64_t pos_ = 0;
  int seeks_ = 0;
  int blocked_reads_ = 0;
  bool interrupted_ = false;
  std::mutex mutex_;
  std::condition_variable cond_;
};

inline std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + i / 256);
  return bytes;
}

}  // namespace test
}  // namespace kor
