#pragma once

// What the processing facades (denoise, night mode, single-image HDR) share
// around their implementations: the compute type an open() settles on, the
// status of a call before open(), the picture height of a frame, and a call
// whose exceptions come back as a status.

#include <algorithm>
#include <exception>
#include <vector>

#include "llog/llog.h"
#include "llog/status.h"

namespace zuv {

// Settles `computeType`: kComputeAuto becomes the first of `supported`. Logs
// "<what> compute type:<name>"; kUnsupport when the result is not in `supported`.
inline Status ResolveComputeType(int& computeType, const std::vector<int>& supported, const char* what) {
  if (computeType == kComputeAuto && !supported.empty()) computeType = supported.front();
  LOG(INFO) << what << " compute type:" << ComputeTypeName(computeType);
  if (std::find(supported.begin(), supported.end(), computeType) == supported.end()) return Status(kUnsupport);
  return Status();
}

// The status of a processing call on a facade that was never opened (logged).
inline Status NotOpenStatus() {
  LOG(ERROR) << "please open first";
  return Status(kUninited, "not open");
}

// Rows of the picture in a frame of `rows` rows: a YUV 4:2:0 frame stacks its
// chroma planes under the luma, in half as many rows again.
inline int PictureHeight(int rows, int pixelFormat) { return pixelFormat == kPixelYUV420 ? rows * 2 / 3 : rows; }

// Runs `body` (returning a Status), turning whatever it throws into kException.
template <class Body>
Status CatchAsStatus(const Body& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    LOG(ERROR) << "exception:" << e.what();
    return Status(kException, e.what());
  } catch (...) {
    LOG(ERROR) << "exception:unknown";
    return Status(kException, "unknown");
  }
}

}  // namespace zuv
