#include "ZidaDuzuvuvaViv/Cuda/kernels/private/wrapper_util.h"

#include "cumat/private/util_cuda.h"
#include "llog/llog.h"

namespace kor {
namespace detail {

int report(int status, const char* who) {
  if (status != 0) {
    LOG(ERROR) << who << " failed: " << zuv::rt::GetErrorString(status) << " (" << status << ")";
    zuv::rt::GetLastError();  // reported: clear it for the next call
  }
  return status;
}

}  // namespace detail
}  // namespace kor
