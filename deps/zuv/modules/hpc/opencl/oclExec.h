#pragma once

// Running a session's kernels over a two-dimensional range. Every function
// looks the kernel up by name; results are 0 or the failing OpenCL code.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hpc/opencl/oclSession.h"

namespace zuv {
namespace oclExec {

// (byte size, address of the value); the position is the argument index.
using KernelArg = std::pair<int32_t, void*>;

int32_t AddTaskKernels(std::shared_ptr<oclSession> session, std::string kernelName,
                       const std::vector<KernelArg>& args);

// Enqueue only; batching is left to the runtime.
int32_t ExecWithoutWait(std::shared_ptr<oclSession> session, std::string kernelName, const size_t* globalSize,
                        const size_t* localSize);
// Enqueue after `waitList`, then flush.
int32_t ExecWithoutWait(std::shared_ptr<oclSession> session, std::string kernelName, const size_t* globalSize,
                        const size_t* localSize, const std::vector<cl_event>& waitList);
// As above, and hand back the kernel's event in `event`.
int32_t ExecWithoutWait(std::shared_ptr<oclSession> session, std::string kernelName, const size_t* globalSize,
                        const size_t* localSize, const std::vector<cl_event>& waitList, cl_event* event);
// Enqueue, then wait for everything queued so far.
int32_t ExecWithWait(std::shared_ptr<oclSession> session, std::string kernelName, const size_t* globalSize,
                     const size_t* localSize);
int32_t ExecWithWait(std::shared_ptr<oclSession> session, std::string kernelName, const size_t* globalSize,
                     const size_t* localSize, const std::vector<cl_event>& waitList);

int32_t Finish(std::shared_ptr<oclSession> session);

}  // namespace oclExec
}  // namespace zuv
