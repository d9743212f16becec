#pragma once

// Outcome of an operation of the processing libraries, and the names of
// their small enumerations.

#include <ostream>
#include <string>

namespace zuv {

enum StatusCode : int {
  kOk = 0,
  kNotImplement = -2,
  kUnsupport = -3,
  kException = -4,
  kCanceled = -5,
  kInvalidParam = -10,
  kUninited = -11,
  kEagain = -20,
  kEof = -21,
};

struct Status {
  Status() = default;
  Status(int code, std::string message = {}, std::string category = "zuv")
      : code(code), message(std::move(message)), category(std::move(category)) {}

  bool ok() const { return code == kOk; }
  // "<category> <code>:<name> <message>", e.g. "zuv -40:unknown download line image error".
  std::string ToString() const;

  int code = kOk;
  std::string message;
  std::string category = "zuv";
};

// The name of a status code ("ok", "eof", ...; "unknown" for others).
const char* StatusCodeName(int code);

enum ComputeType : int {
  kComputeAuto = 0,
  kComputeCpu = 1,
  kComputeSimd = 2,
  kComputeMetal = 3,
  kComputeOpencl = 4,
  kComputeCuda = 5,
  kComputeOpengl = 6,
  kComputeVulkan = 7,
};

enum PixelFormat : int {
  kPixelRGB24 = 1,
  kPixelBGR24 = 2,
  kPixelBGRA32 = 3,
  kPixelYUV420 = 4,
};

enum MediaType : int {
  kMediaVideo = 1,
  kMediaImage = 2,
};

enum HdrMode : int {
  kHdrNormal = 0,
  kHdrSoft = 1,
};

const char* ComputeTypeName(int type);
const char* PixelFormatName(int format);
const char* MediaTypeName(int type);
const char* HdrModeName(int mode);

// The compute type named exactly `text`, or -1. "simd" is not accepted.
int ParseComputeType(const std::string& text);

std::ostream& operator<<(std::ostream& out, const Status& status);
std::ostream& operator<<(std::ostream& out, ComputeType type);
std::ostream& operator<<(std::ostream& out, PixelFormat format);
std::ostream& operator<<(std::ostream& out, MediaType type);
std::ostream& operator<<(std::ostream& out, HdrMode mode);

}  // namespace zuv
