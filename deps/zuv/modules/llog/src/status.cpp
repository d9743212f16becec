/*
 * Turns status codes and small enumerations into text for logs, and compute type names back into
 * numbers. The name functions take plain ints and answer "unknown" for values they don't list, so
 * a number from outside can be passed unchecked. The stream operators go through the same
 * functions, which keeps streamed and returned names alike.
 */
#include "llog/status.h"

namespace zuv {

const char* StatusCodeName(int code) {
  switch (code) {
    case kOk: return "ok";
    case kNotImplement: return "not implement";
    case kUnsupport: return "unspport";
    case kException: return "exception";
    case kCanceled: return "canceled";
    case kInvalidParam: return "invalid param";
    case kUninited: return "uninited";
    case kEagain: return "eagain";
    case kEof: return "eof";
    default: return "unknown";
  }
}

std::string Status::ToString() const {
  return category + " " + std::to_string(code) + ":" + StatusCodeName(code) + " " + message;
}

namespace {
// Indexed by ComputeType, so the order must follow the enum values. The bound 8 in ComputeTypeName
// and ParseComputeType has to change along with this table.
const char* const kComputeNames[] = {"auto", "cpu", "simd", "metal", "opencl", "cuda", "opengl", "vulkan"};
}

const char* ComputeTypeName(int type) {
  return type >= 0 && type < 8 ? kComputeNames[type] : "unknown";
}

const char* PixelFormatName(int format) {
  switch (format) {
    case kPixelRGB24: return "RGB24";
    case kPixelBGR24: return "BGR24";
    case kPixelBGRA32: return "BGRA32";
    case kPixelYUV420: return "YUV420";
    default: return "unknown";
  }
}

const char* MediaTypeName(int type) {
  switch (type) {
    case kMediaVideo: return "video";
    case kMediaImage: return "image";
    default: return "unknown";
  }
}

const char* HdrModeName(int mode) {
  switch (mode) {
    case kHdrNormal: return "normal";
    case kHdrSoft: return "soft";
    default: return "unknown";
  }
}

// The match is exact: "cuda" gives 5, while "CUDA", "cuda " and an empty text give -1.
int ParseComputeType(const std::string& text) {
  for (int type = 0; type < 8; ++type) {
    if (type == kComputeSimd) continue;
    if (text == kComputeNames[type]) return type;
  }
  return -1;
}

std::ostream& operator<<(std::ostream& out, const Status& status) { return out << status.ToString(); }
// Without these overloads an unscoped enum would convert to int and print as its number.
std::ostream& operator<<(std::ostream& out, ComputeType type) { return out << ComputeTypeName(type); }
std::ostream& operator<<(std::ostream& out, PixelFormat format) { return out << PixelFormatName(format); }
std::ostream& operator<<(std::ostream& out, MediaType type) { return out << MediaTypeName(type); }
std::ostream& operator<<(std::ostream& out, HdrMode mode) { return out << HdrModeName(mode); }

}  // namespace zuv
