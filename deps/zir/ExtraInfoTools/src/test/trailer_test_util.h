#pragma once

// Hand-made trailers and temporary files for the trailer tests.

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extra_info/trailer_format.h"

namespace extra_info {
namespace testing {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes* out, const Bytes& more) { out->insert(out->end(), more.begin(), more.end()); }

inline Bytes I32(int32_t v) {
  Bytes b(4);
  StoreI32(b.data(), v);
  return b;
}

// Recognisable media bytes: i * 7 + seed.
inline Bytes Media(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed);
  return b;
}

inline Bytes Payload(size_t n, uint8_t seed) { return Media(n, seed); }

inline Bytes Signature(const char* text = kTailSignature) { return Bytes(text, text + kSignatureSize); }

// A version-3 record: payload then footer.
constexpr int32_t kActualSize = INT32_MIN;
inline Bytes V3Record(const Bytes& payload, uint8_t version, uint8_t type, int32_t stated_size = kActualSize) {
  Bytes b = payload;
  b.push_back(version);
  b.push_back(type);
  Append(&b, I32(stated_size == kActualSize ? static_cast<int32_t>(payload.size()) : stated_size));
  return b;
}

inline Bytes V3Tail(uint32_t trailer_size, int32_t version = 3) {
  Bytes b(32, 0);
  Append(&b, I32(static_cast<int32_t>(trailer_size)));
  Append(&b, I32(version));
  Append(&b, Signature());
  return b;
}

// Records followed by a tail that counts them.
inline Bytes V3Trailer(const std::vector<Bytes>& records) {
  Bytes b;
  for (const Bytes& r : records) Append(&b, r);
  Append(&b, V3Tail(static_cast<uint32_t>(b.size() + kV3TailSize)));
  return b;
}

inline Bytes V2Tail(int32_t metadata_size) {
  Bytes b = I32(metadata_size);
  Append(&b, I32(2));
  Append(&b, Signature());
  return b;
}

inline Bytes V2GyroHeader(int32_t gyro_size) {
  Bytes b = I32(gyro_size);
  Append(&b, Bytes(8, 0));
  Append(&b, Signature(kV2GyroSignature));
  return b;
}

inline Bytes V2Trailer(const Bytes& metadata, const Bytes* gyro = nullptr) {
  Bytes b;
  if (gyro) {
    Append(&b, *gyro);
    Append(&b, V2GyroHeader(static_cast<int32_t>(gyro->size())));
  }
  Append(&b, metadata);
  Append(&b, V2Tail(static_cast<int32_t>(metadata.size())));
  return b;
}

// A file under the system's temporary folder, removed at the end.
class TempFile {
 public:
  explicit TempFile(const Bytes& content = {}) {
    char name[] = "/tmp/kor_trailer_XXXXXX";
    const int fd = ::mkstemp(name);
    ::close(fd);
    path_ = name;
    Write(content);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  void Write(const Bytes& content) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  Bytes Read() const {
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

// The program log's console lines written while it lives (information on
// standard output, warnings and errors on standard error).
class LogCapture {
 public:
  LogCapture() {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
  }
  ~LogCapture() { Text(); }
  const std::string& Text() {
    if (!done_) {
      text_ = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
      done_ = true;
    }
    return text_;
  }
  // The severity letter of the line whose message is exactly `message`
  // ("<prefix> E file.cpp:0042:  <message>"), or '-' when there is none.
  char SeverityOf(const std::string& message) {
    const std::string& text = Text();
    const std::string tail = ":  " + message + "\n";
    for (size_t at = text.find(tail); at != std::string::npos; at = text.find(tail, at + 1)) {
      const size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
      const std::string line = text.substr(start, at - start);
      // "... <pid> <tid> <L> <file>:<line>"
      const size_t file = line.rfind(' ');
      if (file != std::string::npos && file >= 2 && line[file - 2] == ' ') return line[file - 1];
    }
    return '-';
  }

 private:
  std::string text_;
  bool done_ = false;
};

}  // namespace testing
}  // namespace extra_info
