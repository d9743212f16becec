#pragma once

#include <memory>
#include <string>

#include "hpc/opencl/oclSession.h"

namespace zuv {
namespace test {

// A session on the configured device with the kernels of `source`, or null
// (the test is then skipped: no OpenCL device here).
std::shared_ptr<oclSession> MakeSession(const oclSession::SourceMap& sources,
                                        const cl_queue_properties* properties = nullptr);

// Runs `action` with standard error captured; returns what it printed.
template <typename Action>
std::string CaptureErr(Action action);

}  // namespace test
}  // namespace zuv

#include <gtest/gtest.h>

template <typename Action>
std::string zuv::test::CaptureErr(Action action) {
  testing::internal::CaptureStderr();
  action();
  return testing::internal::GetCapturedStderr();
}
