/*
 * Maps a GPU type code to a new blender object by the code alone, without probing for a device.
 */
#include "ZidaDuzuvuvaViv/SeamlessBlender/private/GpuSeamlessBlenders.h"

#include "ZidaDuzuvuvaViv/Opencl/SeamlessBlender/BlenderBase/OpenclSeamlessBlenderImpl.h"
#include "ZidaDuzuvuvaViv/opencl2_svm/seamless_blender/seamless_blender_cl2_svm.h"
#include "llog/llog.h"

namespace kor {

std::shared_ptr<SeamlessBlenderBase> makeGpuSeamlessBlender(int type) {
  switch (type) {
    // Three codes share one class; the front's setBlenderType call afterwards tells the object
    // which of them it serves.
    case 1:
    case 5:
    case 10:
      return std::make_shared<CudaSeamlessBlenderImpl>();
    case 2:
      return std::make_shared<OpenclSeamlessBlenderBGR>();
    case 7:
      return std::make_shared<OpenclSeamlessBlenderNV12>();
    case 11:
      return std::make_shared<OpenclSeamlessBlenderYUV420P>();
    case 15:
      return std::make_shared<OpenclSeamlessBlenderRaw>();
    case 17:
      return std::make_shared<SeamlessBlenderCl2Svm>();
    default:
      // The front's constructor takes null as an unsupported code and logs it.
      return nullptr;
  }
}

}  // namespace kor
