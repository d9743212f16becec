#pragma once

// Whether a hardware codec can exist on this machine at all: its driver's
// libraries load and, for Quick Sync, a DRM render node exists. A codec that
// cannot exist is not tried (its failure would be certain and logged as an
// error); one that exists and fails is a real failure, handled by the
// caller's fallback.
//
// Each kind is probed once per process; an absent kind is said once, as an
// information line.

#include <string>
#include <vector>

namespace kor {

// NVDEC (h264_cuvid, hevc_cuvid): libcuda.so.1 and libnvcuvid.so.1.
bool NvidiaDecoderPresent();
// NVENC (h264_nvenc, hevc_nvenc): libcuda.so.1 and libnvidia-encode.so.1.
bool NvidiaEncoderPresent();
// Quick Sync (h264_qsv, hevc_qsv): a render node under /dev/dri.
bool QuickSyncPresent();
// The decoder of a hwaccel kind (kHwaccelCuvid, kHwaccelQsv); false for others.
bool HwaccelDecoderPresent(int hwaccel_type);

namespace hardware_presence_internal {
// The first of `libraries` that does not load, or "" when all load.
std::string FirstMissingLibrary(const std::vector<std::string>& libraries);
// Whether `directory` holds an entry whose name starts with "renderD".
bool HasRenderNode(const std::string& directory);
}  // namespace hardware_presence_internal

}  // namespace kor
