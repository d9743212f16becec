// The build writes the raw kernels' PTX beside the device code; every
// kernel must have its entry there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(RawPtx, EveryKernelHasAnEntry) {
  const char* list = std::getenv("KOR_CUDA_PTX_LIST");
  ASSERT_NE(list, nullptr);
  std::istringstream files(ReadAll(list));
  std::string ptx, path;
  while (std::getline(files, path))
    if (!path.empty()) ptx += ReadAll(path);
  ASSERT_FALSE(ptx.empty()) << ReadAll(list);
  std::istringstream lines(ptx);
  std::string line, entries;
  while (std::getline(lines, line))
    if (line.find(".entry ") != std::string::npos) entries += line + "\n";
  // Mangled names carry each name's length, so no name matches a longer one.
  for (const std::string k : {"kernel_WhiteBalance", "kernel_InvWhiteBalance", "kernel_mosaic", "kernel_normalise",
                              "kernel_prepare", "kernel_computeGatRB", "kernel_computeBRatRB", "kernel_computeRBatG",
                              "kernel_borderInterpolate", "kernel_swapRedBlue", "kernel_store"}) {
    EXPECT_NE(entries.find(std::to_string(k.size()) + k), std::string::npos) << k << "\n" << entries;
  }
  EXPECT_NE(ptx.find(".target sm_75"), std::string::npos);
}
