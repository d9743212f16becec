#pragma once

// The PTX a build wrote for a module's CUDA kernels, for the tests that check
// every kernel has its entry: the files are listed one a line in the file
// named by KOR_CUDA_PTX_LIST.
//
//   const kor_test::PtxListing ptx = kor_test::ReadPtxListing();
//   ASSERT_FALSE(ptx.text.empty()) << ptx.list;
//   EXPECT_EQ(1, ptx.EntriesWith("13cudaImageProc17kernel_saturation"));

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kor_test {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct PtxListing {
  std::string list;                  // the listing itself
  int files = 0;                     // PTX files it names
  std::string text;                  // their contents, in order
  std::vector<std::string> entries;  // their ".entry" lines

  // Entries whose line holds `mangled`. Mangled names carry the length of
  // each name, so no name matches a longer one.
  int EntriesWith(const std::string& mangled) const {
    int found = 0;
    for (const std::string& e : entries) found += e.find(mangled) != std::string::npos;
    return found;
  }
};

// Empty when KOR_CUDA_PTX_LIST is not set.
inline PtxListing ReadPtxListing() {
  PtxListing ptx;
  const char* list = std::getenv("KOR_CUDA_PTX_LIST");
  if (!list) return ptx;
  ptx.list = ReadAll(list);
  std::istringstream files(ptx.list);
  std::string path;
  while (std::getline(files, path)) {
    if (path.empty()) continue;
    ptx.text += ReadAll(path);
    ++ptx.files;
  }
  std::istringstream lines(ptx.text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(".entry ") != std::string::npos) ptx.entries.push_back(line);
  }
  return ptx;
}

}  // namespace kor_test
