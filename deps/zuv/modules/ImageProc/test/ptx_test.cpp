// The build writes the adjustment kernels' PTX beside the device code; each
// of the eleven kernels must have exactly one entry there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(ImageProcPtx, EveryKernelHasOneEntry) {
  const char* list = std::getenv("KOR_CUDA_PTX_LIST");
  ASSERT_NE(list, nullptr);
  std::istringstream files(readAll(list));
  std::string ptx, path;
  while (std::getline(files, path))
    if (!path.empty()) ptx += readAll(path);
  ASSERT_FALSE(ptx.empty()) << readAll(list);
  std::vector<std::string> entries;
  std::istringstream lines(ptx);
  std::string line;
  while (std::getline(lines, line))
    if (line.find(".entry ") != std::string::npos) entries.push_back(line);
  EXPECT_EQ(entries.size(), 11u);
  // Mangled names carry each name's length, so no name matches a longer one.
  for (const std::string k :
       {"kernel_brightnessConstrast_8uc3", "kernel_brightnessConstrast_16uc3", "kernel_colortTintAndTemperature",
        "kernel_highlightAndShadow", "kernel_saturation", "kernel_gausssianBlurX_uchar3",
        "kernel_gausssianBlurY_uchar3", "kernel_dilateErode", "kernel_clarity_8uc3", "kernel_clarity_16uc3",
        "kernel_clarity"}) {
    const std::string mangled = "13cudaImageProc" + std::to_string(k.size()) + k;
    size_t found = 0;
    for (const std::string& e : entries) found += e.find(mangled) != std::string::npos;
    EXPECT_EQ(found, 1u) << k;
  }
  EXPECT_NE(ptx.find(".target sm_75"), std::string::npos);
}
