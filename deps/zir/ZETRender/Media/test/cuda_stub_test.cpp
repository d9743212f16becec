// Runs with the stub driver (every entry point but cuCtxSetLimit) first on
// the library path.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "Media/CudaApi.h"

namespace zetrender {
namespace {

TEST(CudaStubTest, MissingEntryPointFailsTheBindingAndUnloads) {
  // Checks first that the library found is really the stub, with cuInit present and cuCtxSetLimit
  // absent; with another driver the expectations below would mean nothing.
  void* stub = dlopen(kCudaDriverLibrary, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(stub, nullptr) << "the stub driver is not on the library path";
  ASSERT_NE(dlsym(stub, "cuInit"), nullptr);
  ASSERT_EQ(dlsym(stub, "cuCtxSetLimit"), nullptr);
  // Gives back the test's own reference, which would otherwise keep the library loaded and spoil
  // the RTLD_NOLOAD check below.
  dlclose(stub);

  CudaDriverApi* api = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadDriverApi(&api), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot load cuCtxSetLimit\n");
  EXPECT_EQ(api, nullptr);
  // RTLD_NOLOAD returns a handle only for a library already in the process, so null shows that the
  // failed load closed it.
  EXPECT_EQ(dlopen(kCudaDriverLibrary, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the stub stayed loaded";

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  LoadCudaOnce();
  std::string log = testing::internal::GetCapturedStdout();
  log += testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Cannot load cuCtxSetLimit"), std::string::npos) << log;
  EXPECT_NE(log.find("load cuda result: -1"), std::string::npos) << log;
  EXPECT_EQ(GetCudaDriverApi(), nullptr);
}

}  // namespace
}  // namespace zetrender
