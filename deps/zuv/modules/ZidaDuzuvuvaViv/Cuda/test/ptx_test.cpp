// The build writes the kernels' PTX beside the device code; every kernel of
// the blenders must have its entry there.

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

TEST(CudaPtx, EveryKernelHasAnEntry) {
  const char* list = std::getenv("KOR_CUDA_PTX_LIST");
  ASSERT_NE(list, nullptr);
  std::istringstream files(readAll(list));
  std::string ptx, path;
  int count = 0;
  while (std::getline(files, path)) {
    if (path.empty()) continue;
    ptx += readAll(path);
    ++count;
  }
  ASSERT_EQ(count, 2) << readAll(list);
  // Mangled names carry the length of each name, so no name matches a longer one.
  const char* kernels[] = {"kernel_mapImageNorm_uchar",
                           "kernel_mapImageNorm_uchar2",
                           "kernel_mapImageNorm_uchar3",
                           "kernel_mapImageNorm_ushort_uchar",
                           "kernel_mapImageNorm_ushort2_uchar2",
                           "kernel_mapImageNorm_ushort3_uchar3",
                           "kernel_mapMerge",
                           "kernel_filterLeftFisheye2LineMap",
                           "kernel_filterRightFisheye2LineMap",
                           "kernel_gpu_getLineSphereMap",
                           "kernel_convertFisheye2SphereMap_57KTo4K"};
  std::vector<std::string> entries;
  std::istringstream lines(ptx);
  std::string line;
  while (std::getline(lines, line))
    if (line.find(".entry ") != std::string::npos) entries.push_back(line);
  EXPECT_EQ(entries.size(), 11u);
  for (const char* k : kernels) {
    const std::string mangled = std::to_string(std::string(k).size()) + k;
    size_t found = 0;
    for (const std::string& e : entries) found += e.find(mangled) != std::string::npos;
    EXPECT_EQ(found, 1u) << k;
  }
  EXPECT_NE(ptx.find(".target sm_75"), std::string::npos);
}
