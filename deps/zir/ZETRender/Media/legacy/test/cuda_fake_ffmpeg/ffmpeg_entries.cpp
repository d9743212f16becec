/* The rest of what FFmpeg's CUDA device binds, beside the fake driver's own
   entry points, so that FFmpeg's device starts over the fake driver. Device
   memory is host memory here: the 2-D copies FFmpeg uses to bring a frame
   to system memory really copy; every other call answers an error. */
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Passed by pointer from FFmpeg, so the field order and widths have to match the driver API's own
// 2-D copy descriptor. Moving or resizing a field makes the copy below read pitches and addresses
// from the wrong offsets, with no compile error.
struct Memcpy2D {
  size_t srcXInBytes, srcY;
  unsigned srcMemoryType;
  const void* srcHost;
  uintptr_t srcDevice;
  void* srcArray;
  size_t srcPitch;
  size_t dstXInBytes, dstY;
  unsigned dstMemoryType;
  void* dstHost;
  uintptr_t dstDevice;
  void* dstArray;
  size_t dstPitch;
  size_t WidthInBytes, Height;
};

// The memory type that selects the host pointer of a descriptor. Any other value makes the copy
// use the device address, which here is an ordinary address in this process.
const unsigned kHost = 1;

}  // namespace

// Defines an entry point that takes any arguments, ignores them and returns a nonzero code, which
// CUDA callers read as failure. It has to be expanded inside the extern "C" block so that the
// exported symbol keeps its plain name.
#define KOR_FAKE_UNSUPPORTED(name) \
  int name(...) { return 801; /* not supported */ }

extern "C" {
// Despite the name, the copy has finished when this returns, and the stream argument is ignored.
// Source and destination are resolved separately, so either side can be host or "device" memory.
int cuMemcpy2DAsync_v2(const Memcpy2D* c, void*) {
  const auto* src = static_cast<const uint8_t*>(c->srcMemoryType == kHost ? c->srcHost
                                                                          : reinterpret_cast<void*>(c->srcDevice));
  auto* dst = static_cast<uint8_t*>(c->dstMemoryType == kHost ? c->dstHost : reinterpret_cast<void*>(c->dstDevice));
  // Arrays have no plain address to copy from, so they are refused along with null pointers before
  // any byte is written.
  if (!src || !dst || c->srcArray || c->dstArray) return 1;
  // Rows are copied one at a time because the two pitches may differ and only WidthInBytes of each
  // row is picture. With a source pitch of 160, a width of 64 and no offsets, row 2 is read from
  // byte 320 and 64 bytes are taken.
  for (size_t y = 0; y < c->Height; y++) {
    std::memcpy(dst + (c->dstY + y) * c->dstPitch + c->dstXInBytes, src + (c->srcY + y) * c->srcPitch + c->srcXInBytes,
                c->WidthInBytes);
  }
  return 0;
}
// There is never anything to wait for, since the copy above completes before it returns.
int cuStreamSynchronize(void*) { return 0; }
// Reports success and writes zero for whichever attribute and device is asked, so the caller never
// reads an uninitialised value.
int cuDeviceGetAttribute(int* value, int, int) { *value = 0; return 0; }

// These are looked up by exact exported name, including the _v2 suffix where there is one, so an
// entry is needed even for a call that can only fail.
KOR_FAKE_UNSUPPORTED(cuArray3DCreate_v2)
KOR_FAKE_UNSUPPORTED(cuArrayDestroy)
KOR_FAKE_UNSUPPORTED(cuDestroyExternalMemory)
KOR_FAKE_UNSUPPORTED(cuDestroyExternalSemaphore)
KOR_FAKE_UNSUPPORTED(cuDeviceGetUuid)
KOR_FAKE_UNSUPPORTED(cuDevicePrimaryCtxGetState)
KOR_FAKE_UNSUPPORTED(cuDevicePrimaryCtxRelease)
KOR_FAKE_UNSUPPORTED(cuDevicePrimaryCtxReset)
KOR_FAKE_UNSUPPORTED(cuDevicePrimaryCtxRetain)
KOR_FAKE_UNSUPPORTED(cuDevicePrimaryCtxSetFlags)
KOR_FAKE_UNSUPPORTED(cuEGLStreamConsumerDisconnect)
KOR_FAKE_UNSUPPORTED(cuEGLStreamProducerConnect)
KOR_FAKE_UNSUPPORTED(cuEGLStreamProducerDisconnect)
KOR_FAKE_UNSUPPORTED(cuEGLStreamProducerPresentFrame)
KOR_FAKE_UNSUPPORTED(cuEGLStreamProducerReturnFrame)
KOR_FAKE_UNSUPPORTED(cuEventCreate)
KOR_FAKE_UNSUPPORTED(cuEventDestroy_v2)
KOR_FAKE_UNSUPPORTED(cuEventQuery)
KOR_FAKE_UNSUPPORTED(cuEventRecord)
KOR_FAKE_UNSUPPORTED(cuEventSynchronize)
KOR_FAKE_UNSUPPORTED(cuExternalMemoryGetMappedBuffer)
KOR_FAKE_UNSUPPORTED(cuExternalMemoryGetMappedMipmappedArray)
KOR_FAKE_UNSUPPORTED(cuGLGetDevices_v2)
KOR_FAKE_UNSUPPORTED(cuGraphicsGLRegisterImage)
KOR_FAKE_UNSUPPORTED(cuGraphicsMapResources)
KOR_FAKE_UNSUPPORTED(cuGraphicsResourceGetMappedPointer_v2)
KOR_FAKE_UNSUPPORTED(cuGraphicsSubResourceGetMappedArray)
KOR_FAKE_UNSUPPORTED(cuGraphicsUnmapResources)
KOR_FAKE_UNSUPPORTED(cuGraphicsUnregisterResource)
KOR_FAKE_UNSUPPORTED(cuImportExternalMemory)
KOR_FAKE_UNSUPPORTED(cuImportExternalSemaphore)
KOR_FAKE_UNSUPPORTED(cuLaunchKernel)
KOR_FAKE_UNSUPPORTED(cuLinkAddData)
KOR_FAKE_UNSUPPORTED(cuLinkComplete)
KOR_FAKE_UNSUPPORTED(cuLinkCreate)
KOR_FAKE_UNSUPPORTED(cuLinkDestroy)
KOR_FAKE_UNSUPPORTED(cuMemAllocManaged)
KOR_FAKE_UNSUPPORTED(cuMemAllocPitch_v2)
KOR_FAKE_UNSUPPORTED(cuMemcpy)
KOR_FAKE_UNSUPPORTED(cuMemcpyAsync)
KOR_FAKE_UNSUPPORTED(cuMemcpyDtoDAsync_v2)
KOR_FAKE_UNSUPPORTED(cuMemcpyDtoD_v2)
KOR_FAKE_UNSUPPORTED(cuMemcpyDtoHAsync_v2)
KOR_FAKE_UNSUPPORTED(cuMemcpyDtoH_v2)
KOR_FAKE_UNSUPPORTED(cuMemcpyHtoDAsync_v2)
KOR_FAKE_UNSUPPORTED(cuMemcpyHtoD_v2)
KOR_FAKE_UNSUPPORTED(cuMemsetD8Async)
KOR_FAKE_UNSUPPORTED(cuMipmappedArrayDestroy)
KOR_FAKE_UNSUPPORTED(cuMipmappedArrayGetLevel)
KOR_FAKE_UNSUPPORTED(cuModuleGetFunction)
KOR_FAKE_UNSUPPORTED(cuModuleGetGlobal)
KOR_FAKE_UNSUPPORTED(cuModuleLoadData)
KOR_FAKE_UNSUPPORTED(cuModuleUnload)
KOR_FAKE_UNSUPPORTED(cuSignalExternalSemaphoresAsync)
KOR_FAKE_UNSUPPORTED(cuStreamAddCallback)
KOR_FAKE_UNSUPPORTED(cuStreamCreate)
KOR_FAKE_UNSUPPORTED(cuStreamDestroy_v2)
KOR_FAKE_UNSUPPORTED(cuStreamQuery)
KOR_FAKE_UNSUPPORTED(cuTexObjectCreate)
KOR_FAKE_UNSUPPORTED(cuTexObjectDestroy)
KOR_FAKE_UNSUPPORTED(cuWaitExternalSemaphoresAsync)
}
