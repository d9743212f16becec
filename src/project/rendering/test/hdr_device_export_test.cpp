// The HDR video export when the OpenCL device fails mid-export. The process
// runs on the counting OpenCL runtime (ZUV_OPENCL_RUNTIME), which forwards to
// the system's and fails a chosen call: the single-image HDR of the export
// runs on the device, and a kernel launch of a frame after the first fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "counting_opencl.h"
#include "export_task_run.h"
#include "exporter/exporter.h"
#include "models/persistent_export_param.h"

namespace {

namespace fs = std::filesystem;
using atelier_export_test::OutDir;
using atelier_export_test::RunTaskEnds;

// Half a second of the 30 fps equirectangular clip with the HDR on (clips of
// ten frames or fewer get no enhancement), written as `name`.
std::shared_ptr<PersistentExportParam> HdrTask(const std::string& name) {
  const char* source = std::getenv("KOR_EXPORT_EQUIRECT_30");
  auto task = atelier_export_test::TaskRecord(source ? source : "", (OutDir() / name).string(), 3, 960, 480);
  task->bitrate = 8000000;
  task->frame_rate = 30.0;
  task->start_time = 0.5;
  task->end_time = 1.0;
  task->hdr = true;
  return task;
}

// Files of the output folder whose names hold `name` (the output or a
// temporary of it).
int FilesNamed(const std::string& name) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(OutDir()))
    if (entry.path().filename().string().find(name) != std::string::npos) ++n;
  return n;
}

// The frames' HDR runs on the device, three launches a frame (one per
// plane); with the seventh launch (the third frame's) failing, the task
// ends in error with the step named, and no file is left with frames that
// lack their enhancement. The task row shows "Error: " and this text.
TEST(HdrDeviceExport, AFailedDeviceStepEndsTheTaskInErrorWithNoFileLeft) {
  ASSERT_TRUE(counting_opencl::Present()) << "ZUV_OPENCL_RUNTIME must name the counting runtime";
  ASSERT_NE(std::getenv("KOR_EXPORT_EQUIRECT_30"), nullptr);

  // The healthy device: every frame enhanced there.
  auto healthy = HdrTask("hdr_device_ok.mp4");
  counting_opencl::Count("clEnqueueNDRangeKernel");
  auto done = RunTaskEnds(healthy);
  const long launches = counting_opencl::Calls();
  ASSERT_EQ(1, done->count);
  ASSERT_EQ(kor::Exporter::kStateComplete, done->state) << done->desc;
  EXPECT_TRUE(fs::exists(healthy->GetOutputPath().toStdString()));
  if (launches == 0) GTEST_SKIP() << "the HDR did not run on an OpenCL device here";
  EXPECT_EQ(0, launches % 3) << launches;
  EXPECT_GE(launches, 3 * 11);

  auto task = HdrTask("hdr_device_fails.mp4");
  counting_opencl::Fail("clEnqueueNDRangeKernel", 7);
  auto ends = RunTaskEnds(task);
  counting_opencl::Fail("", 0);
  ASSERT_EQ(1, ends->count);
  EXPECT_EQ(kor::Exporter::kStateError, ends->state);
  EXPECT_EQ(-1, ends->code);
  EXPECT_EQ("zuv:HDR on the OpenCL device failed at calcReflectAndEnhance (error -5)", ends->desc);
  EXPECT_EQ(task->GetOutputPath().toStdString(), ends->destFile);
  EXPECT_EQ(0, FilesNamed("hdr_device_fails")) << "the output or its temporary was left behind";
}

}  // namespace
