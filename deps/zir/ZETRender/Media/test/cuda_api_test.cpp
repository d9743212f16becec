#include "Media/CudaApi.h"
#include "Media/test/log_count.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace zetrender {
namespace {

using test::Count;

std::string CapturedOutput() {
  std::string text = testing::internal::GetCapturedStdout();
  return text + testing::internal::GetCapturedStderr();
}

// No CUDA driver on this machine: both threads get the same failed binding,
// and it is tried and logged once.
TEST(CudaApiTest, BindsOnceAcrossThreadsAndFailsWithoutDriver) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::thread a(LoadCudaOnce), b(LoadCudaOnce);
  a.join();
  b.join();
  LoadCudaOnce();
  const std::string log = CapturedOutput();
  EXPECT_EQ(Count(log, "Cannot load libcuda.so.1"), 1u) << log;
  EXPECT_EQ(Count(log, "load cuda result: -1"), 1u) << log;
  EXPECT_EQ(Count(log, "load cuda runtime result: -1"), 1u) << log;
  EXPECT_EQ(GetCudaDriverApi(), nullptr);
  EXPECT_EQ(GetCudaRuntimeApi(), nullptr);
}

TEST(CudaApiTest, MissingLibraryNamesItAndClearsTheTable) {
  CudaRuntimeApi* runtime = nullptr;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadRuntimeApi(&runtime, "libkor_no_such_cudart.so"), -1);
  EXPECT_EQ(CapturedOutput(), "Cannot load libkor_no_such_cudart.so\n");
  EXPECT_EQ(runtime, nullptr);
}

// Where the toolkit's runtime is installed the runtime table binds in full,
// and a second load replaces the first table.
TEST(CudaApiTest, RuntimeTableBindsFromTheInstalledToolkit) {
  void* probe = dlopen("libcudart.so", RTLD_NOW | RTLD_LOCAL);
  if (!probe) GTEST_SKIP() << "no CUDA runtime installed";
  dlclose(probe);
  CudaRuntimeApi* runtime = nullptr;
  ASSERT_EQ(LoadRuntimeApi(&runtime), 0);
  ASSERT_NE(runtime, nullptr);
  EXPECT_NE(runtime->cudaGraphicsUnregisterResource, nullptr);
  EXPECT_NE(runtime->cudaGetDeviceProperties, nullptr);
  ASSERT_EQ(LoadRuntimeApi(&runtime), 0);
  EXPECT_NE(runtime, nullptr);
  FreeRuntimeApi(&runtime);
  EXPECT_EQ(runtime, nullptr);
  FreeRuntimeApi(&runtime);  // a null table is fine
}

}  // namespace
}  // namespace zetrender
