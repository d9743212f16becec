/*
 * Binds arguments to a session's kernels and runs them on its command queue. AddTaskKernels stores
 * the arguments in the cl_kernel held by the session's table, and a later Exec call looks up the
 * same name and launches that same object, so binding must come first and bindings last until they
 * are replaced. The Exec overloads share Enqueue and differ in what follows it: nothing, a flush,
 * or a wait for the queue. Results are OpenCL codes, with 0 for success.
 */
#include "hpc/opencl/oclExec.h"

#include "llog/llog.h"

namespace zuv {
namespace oclExec {
namespace {

// A name missing from the session's table: refused here, since the ICD
// loader does not survive a null kernel.
cl_kernel FindKernel(const oclSession& session, const std::string& kernelName) {
  cl_kernel kernel = session.getKernel(kernelName);
  if (!kernel) LOG(ERROR) << "kernel " << kernelName << " not found" << " error:" << CL_INVALID_KERNEL;
  return kernel;
}

// The range is two-dimensional, so globalSize must point to two values, and localSize too unless
// it is null, which lets the OpenCL runtime pick the work-group size. A non-null event receives a
// reference that the caller must release.
int32_t Enqueue(const oclSession& session, const std::string& kernelName, const size_t* globalSize,
                const size_t* localSize, const std::vector<cl_event>* waitList, cl_event* event) {
  cl_kernel kernel = FindKernel(session, kernelName);
  if (!kernel) return CL_INVALID_KERNEL;
  const cl_uint waitCount = waitList ? static_cast<cl_uint>(waitList->size()) : 0;
  // OpenCL rejects a non-null list with a count of 0, so an empty vector is passed as null.
  const cl_event* waitEvents = waitCount ? waitList->data() : nullptr;
  cl_int result = clEnqueueNDRangeKernel(session.commandQueue, kernel, 2, nullptr, globalSize, localSize, waitCount,
                                         waitEvents, event);
  if (result != CL_SUCCESS) {
    LOG(ERROR) << "clEnqueueNDRangeKernel error!" << " error:" << result;
  }
  return result;
}

int32_t Flush(const oclSession& session) {
  cl_int result = clFlush(session.commandQueue);
  if (result != CL_SUCCESS) LOG(ERROR) << "clFlush error!" << " error:" << result;
  return result;
}

int32_t Wait(const oclSession& session) {
  cl_int result = clFinish(session.commandQueue);
  if (result != CL_SUCCESS) LOG(ERROR) << "clFlush error!" << " error:" << result;
  return result;
}

}  // namespace

// The position in args is the kernel argument index; each pair gives the size in bytes and the
// address of the value. A failure at index 2 leaves arguments 0 and 1 already replaced.
int32_t AddTaskKernels(std::shared_ptr<oclSession> session, std::string kernelName,
                       const std::vector<KernelArg>& args) {
  // An empty list succeeds before the name is looked up, so an unknown kernel goes unreported
  // here.
  if (args.empty()) return 0;
  cl_kernel kernel = FindKernel(*session, kernelName);
  if (!kernel) return CL_INVALID_KERNEL;
  for (size_t i = 0; i < args.size(); ++i) {
    cl_int result = clSetKernelArg(kernel, static_cast<cl_uint>(i), static_cast<size_t>(args[i].first), args[i].second);
    if (result != CL_SUCCESS) {
      LOG(ERROR) << StringPrintf("clSetKernelArg[idx:%d|size:%d|addr:%p]", static_cast<int>(i), args[i].first,
                                 args[i].second)
                        .substr(0, 255)
                 << " error:" << result;
      return result;
    }
  }
  return 0;
}

// Leaves the command unflushed, so it may not start until something later flushes or blocks on the
// queue.
int32_t ExecWithoutWait(std::shared_ptr<oclSession> session, std::string kernelName, const size_t* globalSize,
                        const size_t* localSize) {
  return Enqueue(*session, kernelName, globalSize, localSize, nullptr, nullptr);
}

int32_t ExecWithoutWait(std::shared_ptr<oclSession> session, std::string kernelName, const size_t* globalSize,
                        const size_t* localSize, const std::vector<cl_event>& waitList) {
  int32_t result = Enqueue(*session, kernelName, globalSize, localSize, &waitList, nullptr);
  return result != 0 ? result : Flush(*session);
}

// The flush matters to a caller that waits on the event from another queue, since OpenCL requires
// the producing queue to be flushed first.
int32_t ExecWithoutWait(std::shared_ptr<oclSession> session, std::string kernelName, const size_t* globalSize,
                        const size_t* localSize, const std::vector<cl_event>& waitList, cl_event* event) {
  int32_t result = Enqueue(*session, kernelName, globalSize, localSize, &waitList, event);
  return result != 0 ? result : Flush(*session);
}

// Blocks until everything queued so far has finished, not just this kernel.
int32_t ExecWithWait(std::shared_ptr<oclSession> session, std::string kernelName, const size_t* globalSize,
                     const size_t* localSize) {
  int32_t result = Enqueue(*session, kernelName, globalSize, localSize, nullptr, nullptr);
  return result != 0 ? result : Wait(*session);
}

int32_t ExecWithWait(std::shared_ptr<oclSession> session, std::string kernelName, const size_t* globalSize,
                     const size_t* localSize, const std::vector<cl_event>& waitList) {
  int32_t result = Enqueue(*session, kernelName, globalSize, localSize, &waitList, nullptr);
  return result != 0 ? result : Wait(*session);
}

int32_t Finish(std::shared_ptr<oclSession> session) { return clFinish(session->commandQueue); }

}  // namespace oclExec
}  // namespace zuv
