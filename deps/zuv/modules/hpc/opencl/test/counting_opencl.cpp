// A stand-in OpenCL runtime for tests (ZUV_OPENCL_RUNTIME names it): every
// call goes on to the system's libOpenCL.so.1, while the objects made and
// released are counted per kind and the n-th call of a chosen entry fails.
// Tests reach the controls below through counting_opencl.h.

#define CL_TARGET_OPENCL_VERSION 300
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#include <CL/cl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Kind indexes both live and kKindNames, so a new kind goes before kKinds, with its name at the
// same position in the table. kKinds itself is no kind: it sizes the arrays and ends the search in
// countingOpenclLive.
enum Kind { kContext, kQueue, kProgram, kKernel, kMem, kSampler, kSvm, kEvent, kKinds };
const char* const kKindNames[kKinds] = {"context", "queue", "program", "kernel", "mem", "sampler", "svm", "event"};
// Starts at zero because of static storage. The wrappers change it without failMutex, so the
// elements are atomic to keep counts right when several threads make and release objects.
std::atomic<long> live[kKinds];
std::atomic<long> calls[kKinds];

// Guards the four variables below. Fails and the exported controls take it, so a test can arm or
// reset them while other threads make OpenCL calls.
std::mutex failMutex;
std::string failEntry;
// Matching calls left up to and including the one that fails; 0 or less means nothing is armed.
long failCountdown = 0;
long callsOf = 0;
// Kept apart from failEntry, so one entry can be counted while another is armed to fail.
std::string countedEntry;

// Finds the system's function through the library's own handle, which keeps the search from
// returning the wrapper of the same name exported here. The handle is opened once, under the
// thread-safe initialisation of a local static, and is never closed, so the pointers that the
// wrappers keep stay valid.
void* Real(const char* name) {
  static void* runtime = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
  void* f = runtime ? dlsym(runtime, name) : nullptr;
  // Reached both when the library did not open and when it lacks the symbol. Aborting matters
  // because the wrappers call the result without checking it.
  if (!f) {
    std::fprintf(stderr, "counting_opencl: no %s in libOpenCL.so.1\n", name);
    std::abort();
  }
  return f;
}

// True when this call of `name` is the one chosen to fail.
bool Fails(const char* name) {
  // One lock spans the count and the countdown, so of several threads calling the armed entry at
  // once exactly one gets the failure.
  std::lock_guard<std::mutex> lock(failMutex);
  // Counted before the failure is decided, so a call that is made to fail counts too.
  if (countedEntry == name) ++callsOf;
  // Calls of other entries leave the countdown alone: only calls of the armed entry use it up.
  if (failCountdown <= 0 || failEntry != name) return false;
  // Armed with 3, the calls leave 2, 1 and 0, and the third one returns true. The countdown then
  // rests at 0, so the check above lets later calls through until a test arms it again.
  return --failCountdown == 0;
}

// Takes the handle after the real call. A null handle means that nothing was made, so failed
// creations leave the counters unchanged.
void Made(Kind kind, const void* handle) {
  if (handle) ++live[kind], ++calls[kind];
}

}  // namespace

extern "C" {

// Fails call `nth` (1 = the next) of `entry` with CL_OUT_OF_RESOURCES (a
// null result and that error code for creating calls); 0 disarms.
__attribute__((visibility("default"))) void countingOpenclFail(const char* entry, long nth) {
  // Entry and countdown change under one lock, so no call sees the new name with the old number.
  // Arming replaces the earlier choice, and only one entry is armed at a time.
  std::lock_guard<std::mutex> lock(failMutex);
  // A std::string cannot be built from a null pointer, so null is turned into an empty name first.
  failEntry = entry ? entry : "";
  failCountdown = nth;
}
// Objects of `kind` ("context", "queue", "program", "kernel", "mem",
// "sampler", "svm", "event") made and not yet released; -1 for another kind.
__attribute__((visibility("default"))) long countingOpenclLive(const char* kind) {
  // The kind is compared by text and must not be null, since it goes straight to strcmp.
  for (int k = 0; k < kKinds; ++k) {
    if (std::strcmp(kind, kKindNames[k]) == 0) return live[k];
  }
  return -1;
}
// Counts the calls of `entry` from now on; the count so far.
__attribute__((visibility("default"))) void countingOpenclCount(const char* entry) {
  // Choosing an entry also restarts the count, so call this before the code under test and
  // countingOpenclCalls after it.
  std::lock_guard<std::mutex> lock(failMutex);
  countedEntry = entry ? entry : "";
  callsOf = 0;
}
// Covers entries whose wrapper goes through Fails, including the calls that were made to fail.
__attribute__((visibility("default"))) long countingOpenclCalls() {
  std::lock_guard<std::mutex> lock(failMutex);
  return callsOf;
}

// Gives each wrapper its own static pointer named real, looked up on the wrapper's first call. The
// type comes from the declaration in cl.h, so the cast cannot drift from the signature, and #name
// supplies the symbol's text.
#define REAL(name) static const auto real = reinterpret_cast<decltype(&::name)>(Real(#name))

// Calls returning cl_int.
#define STATUS_CALL(name, params, args)         \
  cl_int name params {                          \
    REAL(name);                                 \
    if (Fails(#name)) return CL_OUT_OF_RESOURCES; \
    return real args;                           \
  }

// Calls making an object of `kind`, with the error code behind `err`.
#define CREATE_CALL(type, kind, name, params, args, err) \
  type name params {                                     \
    REAL(name);                                          \
    if (Fails(#name)) {                                  \
      if (err) *err = CL_OUT_OF_RESOURCES;               \
      return nullptr;                                    \
    }                                                    \
    type made = real args;                               \
    Made(kind, made);                                    \
    return made;                                         \
  }

// The count drops only on CL_SUCCESS, because a refused release leaves the object alive. Fails is
// not consulted here, so a release can be neither armed to fail nor counted by
// countingOpenclCount.
#define RELEASE_CALL(type, kind, name)           \
  cl_int name(type object) {                     \
    REAL(name);                                  \
    const cl_int result = real(object);          \
    if (result == CL_SUCCESS) --live[kind];      \
    return result;                               \
  }

// Enqueueing calls with an optional event out.
#define EVENT_CALL(name, params, args)                       \
  cl_int name params {                                       \
    REAL(name);                                              \
    if (Fails(#name)) return CL_OUT_OF_RESOURCES;            \
    const cl_int result = real args;                         \
    if (result == CL_SUCCESS && event) Made(kEvent, *event); \
    return result;                                           \
  }

// Each use gives the parameters twice: typed for the definition, then as bare names that are
// pasted after real, so both lists must agree in order. EVENT_CALL also needs its last parameter
// to be called event, because the macro body uses that name.
STATUS_CALL(clGetPlatformIDs, (cl_uint n, cl_platform_id* p, cl_uint* c), (n, p, c))
STATUS_CALL(clGetPlatformInfo, (cl_platform_id p, cl_platform_info i, size_t s, void* v, size_t* r), (p, i, s, v, r))
STATUS_CALL(clGetDeviceIDs, (cl_platform_id p, cl_device_type t, cl_uint n, cl_device_id* d, cl_uint* c),
            (p, t, n, d, c))
STATUS_CALL(clGetDeviceInfo, (cl_device_id d, cl_device_info i, size_t s, void* v, size_t* r), (d, i, s, v, r))
STATUS_CALL(clGetContextInfo, (cl_context c, cl_context_info i, size_t s, void* v, size_t* r), (c, i, s, v, r))
STATUS_CALL(clGetCommandQueueInfo, (cl_command_queue q, cl_command_queue_info i, size_t s, void* v, size_t* r),
            (q, i, s, v, r))
STATUS_CALL(clGetProgramBuildInfo,
            (cl_program p, cl_device_id d, cl_program_build_info i, size_t s, void* v, size_t* r), (p, d, i, s, v, r))
STATUS_CALL(clGetKernelInfo, (cl_kernel k, cl_kernel_info i, size_t s, void* v, size_t* r), (k, i, s, v, r))
STATUS_CALL(clGetMemObjectInfo, (cl_mem m, cl_mem_info i, size_t s, void* v, size_t* r), (m, i, s, v, r))
STATUS_CALL(clGetImageInfo, (cl_mem m, cl_image_info i, size_t s, void* v, size_t* r), (m, i, s, v, r))
STATUS_CALL(clGetSupportedImageFormats,
            (cl_context c, cl_mem_flags f, cl_mem_object_type t, cl_uint n, cl_image_format* o, cl_uint* r),
            (c, f, t, n, o, r))
STATUS_CALL(clBuildProgram,
            (cl_program p, cl_uint n, const cl_device_id* d, const char* o,
             void(CL_CALLBACK* f)(cl_program, void*), void* u),
            (p, n, d, o, f, u))
STATUS_CALL(clSetKernelArg, (cl_kernel k, cl_uint i, size_t s, const void* v), (k, i, s, v))
STATUS_CALL(clFlush, (cl_command_queue q), (q))
STATUS_CALL(clFinish, (cl_command_queue q), (q))
STATUS_CALL(clWaitForEvents, (cl_uint n, const cl_event* e), (n, e))

CREATE_CALL(cl_context, kContext, clCreateContext,
            (const cl_context_properties* p, cl_uint n, const cl_device_id* d,
             void(CL_CALLBACK* f)(const char*, const void*, size_t, void*), void* u, cl_int* e),
            (p, n, d, f, u, e), e)
CREATE_CALL(cl_command_queue, kQueue, clCreateCommandQueueWithProperties,
            (cl_context c, cl_device_id d, const cl_queue_properties* p, cl_int* e), (c, d, p, e), e)
CREATE_CALL(cl_command_queue, kQueue, clCreateCommandQueue,
            (cl_context c, cl_device_id d, cl_command_queue_properties p, cl_int* e), (c, d, p, e), e)
CREATE_CALL(cl_program, kProgram, clCreateProgramWithSource,
            (cl_context c, cl_uint n, const char** s, const size_t* l, cl_int* e), (c, n, s, l, e), e)
CREATE_CALL(cl_kernel, kKernel, clCreateKernel, (cl_program p, const char* n, cl_int* e), (p, n, e), e)
CREATE_CALL(cl_mem, kMem, clCreateBuffer, (cl_context c, cl_mem_flags f, size_t s, void* h, cl_int* e),
            (c, f, s, h, e), e)
CREATE_CALL(cl_mem, kMem, clCreateImage,
            (cl_context c, cl_mem_flags f, const cl_image_format* fmt, const cl_image_desc* d, void* h, cl_int* e),
            (c, f, fmt, d, h, e), e)
CREATE_CALL(cl_sampler, kSampler, clCreateSamplerWithProperties,
            (cl_context c, const cl_sampler_properties* p, cl_int* e), (c, p, e), e)

RELEASE_CALL(cl_context, kContext, clReleaseContext)
RELEASE_CALL(cl_command_queue, kQueue, clReleaseCommandQueue)
RELEASE_CALL(cl_program, kProgram, clReleaseProgram)
RELEASE_CALL(cl_kernel, kKernel, clReleaseKernel)
RELEASE_CALL(cl_mem, kMem, clReleaseMemObject)
RELEASE_CALL(cl_sampler, kSampler, clReleaseSampler)
RELEASE_CALL(cl_event, kEvent, clReleaseEvent)

EVENT_CALL(clEnqueueNDRangeKernel,
           (cl_command_queue q, cl_kernel k, cl_uint d, const size_t* o, const size_t* g, const size_t* l, cl_uint n,
            const cl_event* w, cl_event* event),
           (q, k, d, o, g, l, n, w, event))
EVENT_CALL(clEnqueueWriteImage,
           (cl_command_queue q, cl_mem m, cl_bool b, const size_t* o, const size_t* r, size_t rp, size_t sp,
            const void* p, cl_uint n, const cl_event* w, cl_event* event),
           (q, m, b, o, r, rp, sp, p, n, w, event))
EVENT_CALL(clEnqueueReadImage,
           (cl_command_queue q, cl_mem m, cl_bool b, const size_t* o, const size_t* r, size_t rp, size_t sp, void* p,
            cl_uint n, const cl_event* w, cl_event* event),
           (q, m, b, o, r, rp, sp, p, n, w, event))
EVENT_CALL(clEnqueueWriteBuffer,
           (cl_command_queue q, cl_mem m, cl_bool b, size_t o, size_t s, const void* p, cl_uint n, const cl_event* w,
            cl_event* event),
           (q, m, b, o, s, p, n, w, event))
EVENT_CALL(clEnqueueReadBuffer,
           (cl_command_queue q, cl_mem m, cl_bool b, size_t o, size_t s, void* p, cl_uint n, const cl_event* w,
            cl_event* event),
           (q, m, b, o, s, p, n, w, event))
// The loader's probe for a runtime of OpenCL 1.1 or later.
EVENT_CALL(clEnqueueReadBufferRect,
           (cl_command_queue q, cl_mem m, cl_bool b, const size_t* bo, const size_t* ho, const size_t* r, size_t brp,
            size_t bsp, size_t hrp, size_t hsp, void* p, cl_uint n, const cl_event* w, cl_event* event),
           (q, m, b, bo, ho, r, brp, bsp, hrp, hsp, p, n, w, event))
EVENT_CALL(clEnqueueSVMMap,
           (cl_command_queue q, cl_bool b, cl_map_flags f, void* p, size_t s, cl_uint n, const cl_event* w,
            cl_event* event),
           (q, b, f, p, s, n, w, event))
EVENT_CALL(clEnqueueSVMUnmap, (cl_command_queue q, void* p, cl_uint n, const cl_event* w, cl_event* event),
           (q, p, n, w, event))

void* clSVMAlloc(cl_context c, cl_svm_mem_flags f, size_t s, cl_uint a) {
  // Written out by hand because clSVMAlloc has no error code to set: a null block is its only sign
  // of failure.
  REAL(clSVMAlloc);
  if (Fails("clSVMAlloc")) return nullptr;
  void* block = real(c, f, s, a);
  Made(kSvm, block);
  return block;
}

// No status comes back from this call, so the count drops for each non-null pointer. Freeing null
// does nothing in OpenCL and must not lower it.
void clSVMFree(cl_context c, void* p) {
  REAL(clSVMFree);
  if (p) --live[kSvm];
  real(c, p);
}

// The count drops once the command is accepted, not when the device has carried it out, so it can
// reach zero while the memory is still waiting to be freed.
cl_int clEnqueueSVMFree(cl_command_queue q, cl_uint n, void* pointers[],
                        void(CL_CALLBACK* f)(cl_command_queue, cl_uint, void*[], void*), void* u, cl_uint wn,
                        const cl_event* w, cl_event* event) {
  REAL(clEnqueueSVMFree);
  const cl_int result = real(q, n, pointers, f, u, wn, w, event);
  if (result == CL_SUCCESS) {
    for (cl_uint i = 0; i < n; ++i) {
      // Null entries hold no block: with n = 3 and one null pointer the count falls by 2.
      if (pointers[i]) --live[kSvm];
    }
    // The event of this command is an object of its own, which the caller has to release with
    // clReleaseEvent to balance the count.
    if (event) Made(kEvent, *event);
  }
  return result;
}

// The address comes from the system's runtime, so calls made through it bypass the counters and
// the armed failure.
void* clGetExtensionFunctionAddress(const char* name) {
  REAL(clGetExtensionFunctionAddress);
  return real(name);
}

}  // extern "C"
