/*
 * Exercises OpenCL session creation, kernel argument setting and execution against a real device,
 * and checks both the results and the diagnostic text. A test creates a session from a map of
 * kernel name to source, binds arguments with AddTaskKernels, runs the kernel through oclExec and
 * reads the buffer back to compare with values computed on the CPU. Failure tests capture standard
 * error or output and look for the runtime's numeric code. Sessions come from the configured
 * device type, an environment variable shared by the whole process, so a test that changes it has
 * to set it again before ending.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "hpc/opencl/oclExec.h"
#include "hpc/opencl/oclMem.h"
#include "hpc/opencl/oclSession.h"
#include "ocl_test_util.h"

namespace zuv {
namespace {

// Pixels are addressed row by row: with width 37, x=2 and y=1 touch element 39. Global dimension 0
// must therefore be the width.
const char* kScaleSource = R"(
__kernel void scale(__global const float* in, __global float* out, int width, float gain, float offset) {
  int x = get_global_id(0);
  int y = get_global_id(1);
  out[y * width + x] = in[y * width + x] * gain + offset;
}
)";

const char* kFillSource = R"(
__kernel void fill(__global int* out, int width, int value) {
  out[get_global_id(1) * width + get_global_id(0)] = value;
}
)";

// A macro rather than a function because GTEST_SKIP returns from the function it is expanded in,
// which has to be the test body itself.
#define REQUIRE_SESSION(session) \
  if (!(session)) GTEST_SKIP() << "no OpenCL device of the configured type"

TEST(OclSession, BuildsKernelsAndRunsThemAgainstCpu) {
  auto session = test::MakeSession({{"scale", kScaleSource}, {"fill", kFillSource}});
  REQUIRE_SESSION(session);
  EXPECT_NE(session->getKernel("scale"), nullptr);
  EXPECT_NE(session->getKernel("fill"), nullptr);
  // Kernel lookup is case-sensitive, and an unknown name gives null.
  EXPECT_EQ(session->getKernel("Scale"), nullptr);
  EXPECT_FALSE(session->deviceName.empty());
  EXPECT_FALSE(session->deviceVersion.empty());
  // The flag is normalised to 0 or 1, although the mask bit itself has the value 2.
  EXPECT_EQ(session->svmFineGrainBuffer, (session->svmCapabilities & CL_DEVICE_SVM_FINE_GRAIN_BUFFER) ? 1 : 0);

  testing::internal::CaptureStdout();
  session->logDeviceInfo();
  const std::string info = testing::internal::GetCapturedStdout();
  EXPECT_NE(info.find("====================Device Info====================="), std::string::npos);
  EXPECT_NE(info.find("[device name]:" + session->deviceName), std::string::npos);
  // The heading has its text between two shorter runs of '=', so only a separate closing rule can
  // supply 52 in a row.
  EXPECT_NE(info.find(std::string(52, '=')), std::string::npos);

  // Each capability bit is shown with its own value.
  const uint64_t reported = session->svmCapabilities;
  // 3 is coarse-grain buffer (1) plus fine-grain buffer (2), so the other two capabilities must
  // print 0 whatever the device really supports.
  session->svmCapabilities = 3;
  testing::internal::CaptureStdout();
  session->logDeviceInfo();
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "[svm capabilities:3]:CL_DEVICE_SVM_COARSE_GRAIN_BUFFER(1) CL_DEVICE_SVM_FINE_GRAIN_SYSTEM(0) "
                "CL_DEVICE_SVM_FINE_GRAIN_BUFFER(2) CL_DEVICE_SVM_ATOMICS(0) "),
            std::string::npos);
  // Put back before any buffer is created, so the rest of the test runs with what the device
  // reported.
  session->svmCapabilities = reported;

  const int width = 37, height = 11;
  std::vector<float> input(width * height);
  // The values are multiples of 0.25, from -7.0 up to 94.5 at index 406. They and their scaled
  // results are exact in float, which is why the comparison below can use equality without a
  // tolerance.
  for (size_t i = 0; i < input.size(); ++i) input[i] = float(i) * 0.25f - 7.0f;
  oclMem in, out;
  // CL_MEM_COPY_HOST_PTR makes the runtime copy the input at creation, so the vector is not tied
  // to the buffer afterwards.
  ASSERT_EQ(in.createBuffer(oclMem::kDeviceBuffer, input.size() * 4, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, session,
                            input.data()),
            0);
  ASSERT_EQ(out.createBuffer(oclMem::kDeviceBuffer, input.size() * 4, CL_MEM_WRITE_ONLY, session), 0);
  int w = width;
  float gain = 3.0f, offset = -1.5f;
  // Each entry is a byte size and the address of the value, in the kernel's parameter order. For a
  // buffer that is the address of the cl_mem handle, 8 bytes on a 64-bit host, not the handle
  // itself.
  ASSERT_EQ(oclExec::AddTaskKernels(session, "scale",
                                    {{8, &in.clBuffer}, {8, &out.clBuffer}, {4, &w}, {4, &gain}, {4, &offset}}),
            0);
  const size_t global[2] = {size_t(width), size_t(height)};
  ASSERT_EQ(oclExec::ExecWithWait(session, "scale", global, nullptr), 0);
  std::vector<float> result(input.size());
  ASSERT_EQ(out.readBuffer(result.data()), 0);
  for (size_t i = 0; i < input.size(); ++i) ASSERT_EQ(result[i], input[i] * gain + offset) << i;

  // The arguments stay set: a second run without AddTaskKernels repeats it.
  std::fill(result.begin(), result.end(), 0.0f);
  // Zeroing the device buffer first proves that the second run wrote it: the last element must
  // come back as 94.5 * 3 - 1.5 = 282, not 0.
  ASSERT_EQ(out.writeBuffer(result.data()), 0);
  ASSERT_EQ(oclExec::ExecWithWait(session, "scale", global, nullptr, {}), 0);
  ASSERT_EQ(out.readBuffer(result.data()), 0);
  EXPECT_EQ(result.back(), input.back() * gain + offset);
}

TEST(OclSession, ExecutionFormsOnAnOutOfOrderQueue) {
  // A list of name and value pairs that has to end with 0.
  const cl_queue_properties properties[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, 0};
  auto session = test::MakeSession({{"fill", kFillSource}}, properties);
  REQUIRE_SESSION(session);
  const int width = 16, height = 4;
  oclMem out;
  ASSERT_EQ(out.createBuffer(oclMem::kDeviceBuffer, width * height * 4, CL_MEM_READ_WRITE, session), 0);
  const size_t global[2] = {size_t(width), size_t(height)};
  // Each local size divides its global size, 16 / 4 and 4 / 2, giving eight work-groups.
  const size_t local[2] = {4, 2};
  int w = width, value = 7;
  ASSERT_EQ(oclExec::AddTaskKernels(session, "fill", {{8, &out.clBuffer}, {4, &w}, {4, &value}}), 0);

  // Receives the event of the first run, which later runs name in their wait lists to be ordered
  // after it.
  cl_event first = nullptr;
  ASSERT_EQ(oclExec::ExecWithoutWait(session, "fill", global, local, {}, &first), 0);
  ASSERT_NE(first, nullptr);
  // Arguments are captured when a kernel is enqueued, so the first run still writes 7. The queue
  // may reorder commands, and only the wait on its event guarantees that a 9 is written last.
  value = 9;
  ASSERT_EQ(oclExec::AddTaskKernels(session, "fill", {{8, &out.clBuffer}, {4, &w}, {4, &value}}), 0);
  ASSERT_EQ(oclExec::ExecWithoutWait(session, "fill", global, local, {first}), 0);
  ASSERT_EQ(oclExec::ExecWithoutWait(session, "fill", global, local), 0);
  // Waits for every command of the queue, not only its own kernel.
  ASSERT_EQ(oclExec::ExecWithWait(session, "fill", global, local, {first}), 0);
  EXPECT_EQ(oclExec::Finish(session), 0);
  // The event returned by an enqueue belongs to the caller, who must release it.
  clReleaseEvent(first);
  std::vector<int> result(width * height);
  ASSERT_EQ(out.readBuffer(result.data()), 0);
  for (int v : result) ASSERT_EQ(v, 9);
}

TEST(OclSession, ArgumentAndKernelFailuresReportTheRuntimeCode) {
  auto session = test::MakeSession({{"scale", kScaleSource}});
  REQUIRE_SESSION(session);
  oclMem in;
  ASSERT_EQ(in.createBuffer(oclMem::kDeviceBuffer, 64, CL_MEM_READ_WRITE, session), 0);
  int w = 4;
  // Two bytes where the kernel expects a buffer handle. Index 0 is accepted, so the error has to
  // name index 1, counted from zero.
  short wrong = 0;
  int32_t result = 0;
  std::string err = test::CaptureErr([&] {
    result = oclExec::AddTaskKernels(session, "scale", {{8, &in.clBuffer}, {2, &wrong}, {4, &w}});
  });
  EXPECT_EQ(result, CL_INVALID_ARG_SIZE);
  EXPECT_NE(err.find("clSetKernelArg[idx:1|size:2|addr:"), std::string::npos) << err;
  EXPECT_NE(err.find(" error:-51"), std::string::npos) << err;

  const size_t global[2] = {4, 4};
  err = test::CaptureErr([&] { result = oclExec::ExecWithWait(session, "missing", global, nullptr); });
  EXPECT_EQ(result, CL_INVALID_KERNEL);
  EXPECT_NE(err.find("kernel missing not found error:-48"), std::string::npos) << err;
  err = test::CaptureErr([&] { result = oclExec::AddTaskKernels(session, "missing", {{4, &w}}); });
  EXPECT_EQ(result, CL_INVALID_KERNEL);
  EXPECT_NE(err.find("kernel missing not found error:-48"), std::string::npos) << err;
  // With no arguments to set the result is 0 even for an unknown kernel, so success here does not
  // show that the kernel exists.
  EXPECT_EQ(oclExec::AddTaskKernels(session, "missing", {}), 0);
}

TEST(OclSession, CreateFailuresLeaveTheirHandlesForTheDestructor) {
  if (!test::MakeSession({{"fill", kFillSource}})) GTEST_SKIP() << "no OpenCL device";
  // Each case stops create at a different stage: compiling, looking up a kernel whose name is
  // absent from valid source, and making a program from zero sources. All three come after the
  // context and queue exist, hence the non-null checks below.
  struct Case {
    const char* name;
    oclSession::SourceMap sources;
    const char* line;
  } cases[] = {
      {"syntax error", {{"broken", "__kernel void broken( {"}}, "clBuildProgram fail:-11"},
      {"unknown kernel name", {{"nothere", kFillSource}}, "clCreateKernel:nothere fail:-46"},
      {"no source", {}, "clCreateProgramWithSource fail:-30"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that each partly created session is destroyed before the next
    // case.
    oclSession session;
    int32_t result = 0;
    std::string err = test::CaptureErr([&] { result = session.create(c.sources); });
    EXPECT_EQ(result, -1) << c.name;
    EXPECT_NE(err.find(c.line), std::string::npos) << c.name << ": " << err;
    EXPECT_NE(session.clContext, nullptr) << c.name;
    EXPECT_NE(session.commandQueue, nullptr) << c.name;
  }

  // A build failure reaches the caller as -1, and the compiler's own log (the
  // device compiler's diagnostics for line 1) sits in the program log between
  // the banners.
  oclSession broken;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(broken.create({{"broken", "__kernel void broken( {"}}), -1);
  std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("clBuildProgram fail:-11"), std::string::npos) << err;
  const std::string banner = "=======================opencl prog build info=======================";
  const size_t begin = out.find(banner);
  ASSERT_NE(begin, std::string::npos) << out;
  // The search starts past the opening banner, so the text between the two positions is the
  // compiler log alone.
  const size_t end = out.find(std::string(68, '='), begin + banner.size());
  ASSERT_NE(end, std::string::npos) << out;
  const std::string log = out.substr(begin + banner.size(), end - begin - banner.size());
  EXPECT_NE(log.find("error"), std::string::npos) << log;
  EXPECT_NE(log.find(":1:"), std::string::npos) << log;  // points at the broken line
  EXPECT_NE(broken.clProgram, nullptr);
}

TEST(OclSession, OpenGlSharingNeedsBothHandlesAndFailsWithoutSupport) {
  auto probe = test::MakeSession({{"fill", kFillSource}});
  REQUIRE_SESSION(probe);
  if (probe->deviceExtensions.find("_gl_sharing") != std::string::npos) GTEST_SKIP() << "device shares with GL";
  // Only the addresses of these serve as handles; there is no real GL context or display behind
  // them.
  int fakeContext = 0, fakeDisplay = 0;
  {
    // One handle alone: an ordinary context.
    oclSession session;
    EXPECT_EQ(session.create({{"fill", kFillSource}}, nullptr, &fakeContext, nullptr), 0);
  }
  oclSession session;
  int32_t result = 0;
  std::string err = test::CaptureErr([&] { result = session.create({{"fill", kFillSource}}, nullptr, &fakeContext, &fakeDisplay); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(err.find("clCreateContext fail:"), std::string::npos) << err;
  // The failure comes at context creation, earlier than in the build failures above, so neither
  // handle is set.
  EXPECT_EQ(session.clContext, nullptr);
  EXPECT_EQ(session.commandQueue, nullptr);
}

TEST(OclSession, DeviceTypeSettingSelectsTheDevice) {
  const char* saved = std::getenv("ZUV_OPENCL_DEVICE_TYPE");
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::string restore = saved ? saved : "";
  struct Case {
    const char* value;
    cl_device_type type;
  } cases[] = {{"gpu", CL_DEVICE_TYPE_GPU}, {"cpu", CL_DEVICE_TYPE_CPU}, {"all", CL_DEVICE_TYPE_ALL},
               {"", CL_DEVICE_TYPE_GPU},    {"GPU", CL_DEVICE_TYPE_GPU}};
  for (const Case& c : cases) {
    setenv("ZUV_OPENCL_DEVICE_TYPE", c.value, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(oclDeviceTypeSetting(), c.type) << c.value;
    testing::internal::GetCapturedStderr();
  }

  // This machine's OpenCL is a CPU device: asking for a GPU fails cleanly.
  setenv("ZUV_OPENCL_DEVICE_TYPE", "gpu", 1);
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  cl_uint count = 0;
  // Probes the first platform directly. The failure check below runs only if a platform exists and
  // it has no GPU; -1 is the runtime's device-not-found code.
  const bool hasGpu = clGetPlatformIDs(1, &platform, &count) == CL_SUCCESS && count > 0 &&
                      clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device, nullptr) == CL_SUCCESS;
  if (!hasGpu && count > 0) {
    oclSession session;
    int32_t result = 0;
    std::string err = test::CaptureErr([&] { result = session.create({{"fill", kFillSource}}); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(err.find("clGetDeviceIDs fail:-1"), std::string::npos) << err;
    EXPECT_EQ(session.clContext, nullptr);
  }
  // The environment outlives this test, so leaving "gpu" here would steer the sessions created by
  // later ones.
  setenv("ZUV_OPENCL_DEVICE_TYPE", restore.c_str(), 1);
}

}  // namespace
}  // namespace zuv
