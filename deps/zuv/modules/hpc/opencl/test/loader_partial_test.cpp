/*
 * Drives the loader, oclSession::create and isOpencl2Avaliable on a runtime with few functions,
 * whose answers are chosen through FAKE_OPENCL_* variables. A case sets its variables, makes the
 * call and checks the result and the captured log. The variables belong to the whole process, so
 * one left set carries over into the next case. The first test expects the load message, so it
 * must make the first OpenCL call of the process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "hpc/opencl/oclSession.h"
#include "hpc/opencl/oclUtils.h"

namespace zuv {
namespace {

// ZUV_OPENCL_RUNTIME names a runtime that lacks the SVM functions.
TEST(OpenclLoader, MissingFunctionRaisesOnlyForItself) {
  // The variable must be set, since a std::string cannot be built from null.
  const std::string value = std::getenv("ZUV_OPENCL_RUNTIME");
  testing::internal::CaptureStdout();
  // Starts at 5 so that the 0 checked below must have been written by the runtime.
  cl_uint count = 5;
  const cl_int result = zuv::clGetPlatformIDs(1, nullptr, &count);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "load user set [" + value + "] success!\n");
  EXPECT_EQ(result, CL_PLATFORM_NOT_FOUND_KHR);
  EXPECT_EQ(count, 0u);

  const auto unresolved = zuv::clSVMAlloc;
  // The second attempt shows that a failed lookup leaves the entry as it was and raises the same
  // error again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      zuv::clSVMAlloc(nullptr, 0, 64, 0);
      ADD_FAILURE() << "no exception";
    } catch (const CLException& e) {
      EXPECT_EQ(e.message, "OpenCL function is not available");
      EXPECT_EQ(e.function, "clSVMAlloc");
    }
    EXPECT_EQ(zuv::clSVMAlloc, unresolved);  // looked up again next time
  }
  // The platform count is reported, not guessed: no platform, no session.
  oclSession session;
  testing::internal::CaptureStderr();
  EXPECT_EQ(session.create({{"k", "__kernel void k() {}"}}), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no opencl platform found"), std::string::npos);

  // A runtime that fails without writing the count: still no platform.
  setenv("FAKE_OPENCL_PLATFORMS", "silent", 1);
  oclSession silent;
  testing::internal::CaptureStderr();
  EXPECT_EQ(silent.create({{"k", "__kernel void k() {}"}}), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no opencl platform found"), std::string::npos) << err;
  // No device query may follow a failed platform query, so its name must not appear in the log.
  EXPECT_EQ(err.find("clGetDeviceIDs"), std::string::npos) << err;
  unsetenv("FAKE_OPENCL_PLATFORMS");
}

}  // namespace
}  // namespace zuv

namespace zuv {
namespace {

// The stand-in device: the probe reads its version number, and number
// queries it leaves unanswered count as 0.
TEST(OpenclLoader, ProbeAndSessionOnARuntimeWithFewFunctions) {
  setenv("FAKE_OPENCL_PLATFORMS", "1", 1);
  // In these cases a 2.x device passes whatever it says about SVM, while a 3.0 device passes only
  // with nonzero SVM capabilities.
  struct Case {
    const char* version;
    const char* svm;  // null: not answered
    bool available;
  } cases[] = {
      {"OpenCL 1.2 fake 2.1.0", "1", false},  // "2." in the vendor text only
      {"OpenCL 1.1", nullptr, false},
      {"OpenCL 2.0 fake", nullptr, true},
      {"OpenCL 2.2 fake", "0", true},
      {"OpenCL 3.0 fake", "0", false},  // 3.0 without shared virtual memory
      {"OpenCL 3.0 fake", nullptr, false},
      {"OpenCL 3.0 fake", "1", true},
      {"garbage", "3", false},
  };
  for (const Case& c : cases) {
    setenv("FAKE_OPENCL_DEVICE_VERSION", c.version, 1);
    if (c.svm) {
      setenv("FAKE_OPENCL_SVM", c.svm, 1);
    } else {
      // Unset rather than skipped, or the value of the case before would still be answered.
      unsetenv("FAKE_OPENCL_SVM");
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(isOpencl2Avaliable(), c.available) << c.version << " svm " << (c.svm ? c.svm : "-");
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 is a prefix test: the version message is looked for only when the
    // refused device is not a 3.x one, whose refusal rests on SVM instead.
    if (!c.available && std::string(c.version).rfind("OpenCL 3", 0) != 0) {
      EXPECT_NE(err.find("driver version[2.0.fake] device version[" + std::string(c.version) +
                         "] openCL is unspported, both must be 2.0 or higher!"),
                std::string::npos)
          << err;
    }
  }

  setenv("FAKE_OPENCL_DEVICE_VERSION", "OpenCL 1.2 fake", 1);
  unsetenv("FAKE_OPENCL_SVM");
  oclSession session;
  testing::internal::CaptureStdout();
  try {
    // The device queries succeed and fill the session's fields before clCreateContext throws,
    // which is why they can be checked afterwards.
    session.create({{"k", "__kernel void k() {}"}});
    ADD_FAILURE() << "no exception";
  } catch (const CLException& e) {
    EXPECT_EQ(e.function, "clCreateContext");  // the stand-in has none
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(session.deviceName, "fake device");
  EXPECT_EQ(session.deviceVersion, "OpenCL 1.2 fake");
  EXPECT_EQ(session.svmCapabilities, 0u);
  EXPECT_EQ(session.imagePitchAlignment, 0u);
  EXPECT_EQ(session.svmFineGrainBuffer, 0);

  // Failed device queries end the session before any context.
  struct Failure {
    const char* variable;
    const char* value;
    const char* line;
  } failures[] = {
      {"FAKE_OPENCL_NO_VENDOR", "1", "clGetDeviceInfo fail: -5"},
      {"FAKE_OPENCL_SVM", "fail", "clGetDeviceInfo fail:-5"},
  };
  for (const Failure& f : failures) {
    setenv(f.variable, f.value, 1);
    // A fresh session for each failure, so the null context checked below cannot come from an
    // earlier attempt.
    oclSession failing;
    testing::internal::CaptureStderr();
    EXPECT_EQ(failing.create({{"k", "__kernel void k() {}"}}), -1) << f.variable;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(f.line), std::string::npos) << err;
    EXPECT_EQ(failing.clContext, nullptr);
    // Cleared so that the next case fails by its own variable alone.
    unsetenv(f.variable);
  }
  unsetenv("FAKE_OPENCL_PLATFORMS");
}

}  // namespace
}  // namespace zuv
