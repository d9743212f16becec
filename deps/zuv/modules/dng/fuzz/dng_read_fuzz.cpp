// Fuzz target: zuv::Dng::Read on any bytes, then the getters and a write of
// what was read.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "dng/dng/Dng.h"
#include "fuzz_check.h"
#include "llog/llog.h"

// Each run puts the input into a file, reads it as a DNG and, when that succeeds, checks what the
// getters answer, then writes the image and reads it back. LLVMFuzzerInitialize sets the log level
// once before the runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogSettings::Get().Set(0, "ERROR");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made on the first input and reused by the later ones; both files in it are removed at the end
  // of a run.
  static const std::string dir = [] {
    char name[] = "/tmp/zuv_dng_fuzz_XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  const std::string in = dir + "/in.dng", out = dir + "/out.dng";
  FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  zuv::Dng dng;
  const int rc = dng.Read(in);
  KOR_FUZZ_CHECK(rc == 0 || rc == 100006 || rc == 100009, "Read answers 0, 100006 or 100009");
  if (rc == 0) {
    const cv::Mat image = dng.GetImage();
    KOR_FUZZ_CHECK(!image.empty(), "a read file has an image");
    KOR_FUZZ_CHECK(dng.GetOrientation() == 0, "a read image is upright");
    const zuv::DngParams p = dng.GetRawParams();
    KOR_FUZZ_CHECK(p.rawType >= 0 && p.rawType <= 4, "raw types are 0 to 4");
    // Write may refuse with a DngException, but what it writes must read again.
    try {
      dng.Write(out);
      zuv::Dng again;
      KOR_FUZZ_CHECK(again.Read(out) == 0, "a written file reads again");
    } catch (const zuv::DngException&) {
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  return 0;
}
