/*
 * Checks how the OpenCL entry table binds itself: the first call through an entry loads the system
 * runtime and points the entry at the real function, and later calls go there directly. The load
 * message on stdout is the evidence that a load took place. It comes only with the first load in a
 * process, so the first two tests each need a process of their own. The last test checks the
 * table's indices.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "hpc/opencl/runtime/opencl_stub/opencl_core.h"

namespace zuv {
namespace {

// The variable is unset: the first call loads the system's ICD loader.
TEST(OpenclLoader, UnsetLoadsTheSystemRuntimeOnFirstCall) {
  auto initial = zuv::clGetPlatformIDs;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  cl_uint count = 99;
  const cl_int result = zuv::clGetPlatformIDs(0, nullptr, &count);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // A machine without any platform passes as well, since only the loading is under test.
  EXPECT_TRUE(result == CL_SUCCESS || result == CL_PLATFORM_NOT_FOUND_KHR) << result;
  EXPECT_EQ(out, "load [libOpenCL.so.1] success!\n");
  EXPECT_EQ(err, "");
  // The entry now points at the runtime itself.
  EXPECT_NE(zuv::clGetPlatformIDs, initial);
  EXPECT_EQ(reinterpret_cast<void*>(zuv::clGetPlatformIDs), opencl_runtime::GetProcAddress("clGetPlatformIDs"));

  // Later calls print nothing.
  testing::internal::CaptureStdout();
  zuv::clGetPlatformIDs(0, nullptr, &count);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Concurrent first calls load one library and all see it.
TEST(OpenclLoader, ConcurrentFirstCallsLoadOnce) {
  testing::internal::CaptureStdout();
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      ++ready;
      // Each thread spins until all eight have started, so that their first calls overlap instead
      // of following a finished load.
      while (ready.load() < 8) {
      }
      cl_uint count = 0;
      const cl_int result = zuv::clGetPlatformIDs(0, nullptr, &count);
      if (result != CL_SUCCESS && result != CL_PLATFORM_NOT_FOUND_KHR) ++failures;
    });
  }
  for (auto& thread : threads) thread.join();
  // The whole output is compared, so a second load would show as a second line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "load [libOpenCL.so.1] success!\n");
  EXPECT_EQ(failures.load(), 0);
}

TEST(OpenclLoader, IndicesNameTheirFunctions) {
  struct Case {
    int index;
    const char* name;
  } cases[] = {{0, "clBuildProgram"},     {58, "clGetPlatformIDs"},       {89, "clCreateSamplerWithProperties"},
               {90, ""},                  {1000, "clSVMAlloc"},           {1003, ""},
               {1008, "clEnqueueSVMUnmap"}, {1009, ""},                  {1500, ""},
               {2000, "clImportMemoryARM"}, {2001, ""},                  {3000, "clCreateFromGLBuffer"},
               {3009, "clGetGLTextureInfo"}, {3010, ""},                 {4000, ""},
               {-1, ""}};
  // The cases sit on both sides of range edges, such as 89 and 90 or 1008 and 1009.
  for (const Case& c : cases) EXPECT_STREQ(opencl_runtime::FunctionName(c.index), c.name) << c.index;

  for (int index : {90, 1003, 1500, 4000, -1}) {
    try {
      // Resolve has to throw here; returning at all is the failure.
      opencl_runtime::Resolve(index);
      ADD_FAILURE() << "index " << index << " resolved";
    } catch (const CLException& e) {
      EXPECT_EQ(e.message, "OpenCL function is not available");
      EXPECT_EQ(e.function, "");
      EXPECT_GT(e.line, 0);
    }
  }
}

}  // namespace
}  // namespace zuv
