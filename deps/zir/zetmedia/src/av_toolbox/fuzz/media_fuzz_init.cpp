// libFuzzer's set-up hook of the media fuzz targets: quiet logs.

#include "memory_source.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kor::fuzz::QuietLogs();
  return 0;
}
