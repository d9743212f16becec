#pragma once

// The fixture of tests that run OpenCL 2 code on the counting runtime: the
// process must run on it (ZUV_OPENCL_RUNTIME), a machine without an OpenCL 2
// platform skips the test, and every armed failure and forced SVM image path
// is undone after it.

#include <gtest/gtest.h>

#include "counting_opencl.h"
#include "hpc/opencl/oclPlanes.h"
#include "hpc/opencl/oclUtils.h"

namespace counting_opencl {

class Opencl2Test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Present()) << "ZUV_OPENCL_RUNTIME must name the counting runtime";
    if (!zuv::isOpencl2Avaliable()) GTEST_SKIP() << "no OpenCL 2 platform on this machine";
  }
  void TearDown() override {
    Fail("", 0);
    zuv::oclUtils::forceSvmImagesForTesting(false);
  }
};

}  // namespace counting_opencl
