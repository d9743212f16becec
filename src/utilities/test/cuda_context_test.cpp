// The CUDA holder against stand-in driver and runtime libraries, each case
// in its own process with its stand-ins first on the library path.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "utilities/test/app_test_support.h"

namespace atelier {
namespace {

// The messages of the log lines of one stream, without their prefixes.
std::vector<std::string> Messages(const std::string& stream) {
  std::vector<std::string> messages;
  const std::regex prefix(R"(^\[[^\]]*\]\s+\d+\s+\d+ ([VIWE]) [^:]+:\d+:\s+(.*)$)");
  std::istringstream lines(stream);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    // A line without the prefix is kept whole, so plain output such as "context: 0" is compared
    // too and an unexpected line makes the vectors differ.
    messages.push_back(std::regex_match(line, m, prefix) ? m[1].str() + " " + m[2].str() : line);
  }
  return messages;
}

TEST(CudaContextTest, EachFailureIsReportedOnceAndLeavesNoContext) {
  const std::string stubs = ATELIER_CUDA_STUBS;
  struct Case {
    const char* name;
    std::string library_path;
    const char* driver;
    const char* runtime;
    std::vector<std::string> out;  // standard output
    std::vector<std::string> err;  // standard error
  };
  const Case cases[] = {
      {"no driver", stubs + "/runtime", "libcuda_absent.so.1", "default",
       {"I Load CUDA result: -1", "I Load CUDA runtime result: 0", "context: 0"},
       {"Cannot load libcuda_absent.so.1"}},
      {"no runtime", stubs + "/works", "default", "libcudart_absent.so",
       {"I Load CUDA result: 0", "I Load CUDA runtime result: -1", "context: 0", "destroyed: 0"},
       {"Cannot load libcudart_absent.so"}},
      {"driver lacks two entry points", stubs + "/missing:" + stubs + "/runtime", "default", "default",
       {"I Load CUDA result: -1", "I Load CUDA runtime result: 0", "context: 0"},
       {"Cannot load cuCtxGetDevice"}},
      {"cuInit fails", stubs + "/init_fails:" + stubs + "/runtime", "default", "default",
       {"I Load CUDA result: 0", "I Load CUDA runtime result: 0", "context: 0", "destroyed: 0"},
       {"E Could not initialize the CUDA driver API"}},
      {"context refused", stubs + "/create_fails:" + stubs + "/runtime", "default", "default",
       {"I Load CUDA result: 0", "I Load CUDA runtime result: 0", "context: 0", "destroyed: 0"},
       {"E create CUDA context failed: 2"}},
      {"works", stubs + "/works:" + stubs + "/runtime", "default", "default",
       {"I Load CUDA result: 0", "I Load CUDA runtime result: 0", "context: 1", "current: 0", "destroyed: 1"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ChildResult child =
        test::RunChild(ATELIER_CHILD, {"cuda", c.driver, c.runtime}, {{"LD_LIBRARY_PATH", c.library_path}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(Messages(child.out), c.out) << child.out;
    // Vector equality checks count and order as well as text, so a failure reported twice is
    // caught here.
    EXPECT_EQ(Messages(child.err), c.err) << child.err;
  }
}

}  // namespace
}  // namespace atelier
