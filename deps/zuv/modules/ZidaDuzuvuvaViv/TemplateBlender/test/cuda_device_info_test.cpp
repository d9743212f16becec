// The CUDA device query against a fake runtime found first on the test's
// library path: the first device of compute capability 1 or more is made
// current and described in the log.
#include <gtest/gtest.h>

#include <string>

#include "ZidaDuzuvuvaViv/TemplateBlender/TemplateBlender.h"

TEST(CudaDeviceInfo, FirstCapableDeviceIsDescribedAndMadeCurrent) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool available = kor::TemplateBlender::isCudaAvailable();
  const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_TRUE(available);
  const size_t info = log.find("\n CUDA Device Info:");
  ASSERT_NE(info, std::string::npos) << log;
  const std::string block = log.substr(info);
  EXPECT_NE(block.find("Fake Seven"), std::string::npos) << block;
  EXPECT_EQ(block.find("Fake Zero"), std::string::npos) << block;
  EXPECT_NE(block.find("6144 MiB"), std::string::npos) << block;
  EXPECT_NE(block.find("49152"), std::string::npos) << block;
  EXPECT_NE(block.find("1024"), std::string::npos) << block;
}
