/*
 * Sets up one OpenCL device for use and keeps the handles everything else runs on. create() goes
 * from platform to device, context, queue, program and kernels, each step needing the handle
 * before it; when a step fails it returns -1 and leaves what was already made to the destructor.
 * The source map pairs a kernel name with its source text, and all texts are built into a single
 * program. Device facts gathered on the way later decide how memory is allocated and whether it
 * must be mapped.
 */
#include "hpc/opencl/oclSession.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "hpc/opencl/private/device_query.h"
#include "llog/llog.h"

namespace zuv {

// The environment is read on each call, and an unset or empty variable means gpu. The comparison
// is case-sensitive, so "CPU" triggers the warning and selects the GPU.
cl_device_type oclDeviceTypeSetting() {
  const char* value = std::getenv("ZUV_OPENCL_DEVICE_TYPE");
  if (!value || !*value || std::strcmp(value, "gpu") == 0) return CL_DEVICE_TYPE_GPU;
  if (std::strcmp(value, "cpu") == 0) return CL_DEVICE_TYPE_CPU;
  if (std::strcmp(value, "all") == 0) return CL_DEVICE_TYPE_ALL;
  LOG(WARNING) << "ZUV_OPENCL_DEVICE_TYPE [" << value << "] is not gpu, cpu or all; using gpu";
  return CL_DEVICE_TYPE_GPU;
}

namespace {

// Number query of exact width. A query the device does not answer
// (CL_INVALID_VALUE, e.g. SVM facts of an OpenCL 1.2 device) counts as 0.
template <typename T>
cl_int QueryNumber(cl_device_id device, cl_device_info what, T* value) {
  *value = 0;
  // T must have the width OpenCL defines for the query. A type too narrow also yields
  // CL_INVALID_VALUE and would be taken for an unanswered query, giving 0.
  cl_int result = clGetDeviceInfo(device, what, sizeof(T), value, nullptr);
  if (result == CL_INVALID_VALUE) {
    LOG(INFO) << "clGetDeviceInfo unanswered, counted as 0: 0x" << std::hex << what;
    *value = 0;
    return CL_SUCCESS;
  }
  return result;
}

template <typename Release, typename Handle>
void ReleaseQuietly(Release release, Handle* handle) {
  // Handles are still null when create() stopped early, so those are skipped.
  if (!*handle) return;
  // This runs inside a destructor, where an escaping exception would end the program.
  try {
    release(*handle);
  } catch (const CLException&) {
  }
  *handle = nullptr;
}

}  // namespace

// Releases in the reverse order of creation: kernels, program, queue, context. Kernel handles
// given out by getKernel must not be used after this.
oclSession::~oclSession() {
  for (auto& entry : kernelMap) ReleaseQuietly(clReleaseKernel, &entry.second);
  kernelMap.clear();
  ReleaseQuietly(clReleaseProgram, &clProgram);
  ReleaseQuietly(clReleaseCommandQueue, &commandQueue);
  ReleaseQuietly(clReleaseContext, &clContext);
}

int32_t oclSession::create(const SourceMap& sources, const cl_queue_properties* queueProperties, void* glContext,
                           void* glDisplay) {
  cl_uint platformCount = 0;
  // Asks for the first platform only. If the call fails, the count stays 0 and the check below
  // catches it.
  clGetPlatformIDs(1, &platformId, &platformCount);
  if (platformCount == 0) {
    LOG(ERROR) << "no opencl platform found";
    return -1;
  }

  // Takes the first device of the wanted type on that platform; if there is none, the call fails
  // and so does create().
  cl_int result = clGetDeviceIDs(platformId, oclDeviceTypeSetting(), 1, &deviceId, nullptr);
  if (result != CL_SUCCESS) {
    LOG(ERROR) << "clGetDeviceIDs fail:" << result;
    return -1;
  }

  // Comes before the context, because the OpenGL branch looks at the extension string filled in
  // here.
  if (getDeviceInfo() != 0) return -1;

  cl_int error = CL_SUCCESS;
  // Sharing needs both handles; with just one of them a plain context is created.
  if (glContext && glDisplay) {
    // Without the extension the runtime would hand back a context that
    // cannot import OpenGL objects.
    if (deviceExtensions.find("_gl_sharing") == std::string::npos) {
      LOG(ERROR) << "clCreateContext fail:" << CL_INVALID_OPERATION << " (device has no OpenGL sharing)";
      return -1;
    }
    // OpenCL reads this as name and value pairs up to the closing 0.
    const cl_context_properties properties[] = {
        CL_GL_CONTEXT_KHR,   reinterpret_cast<cl_context_properties>(glContext),
        CL_EGL_DISPLAY_KHR,  reinterpret_cast<cl_context_properties>(glDisplay),
        CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platformId),
        0};
    clContext = clCreateContext(properties, 1, &deviceId, nullptr, nullptr, &error);
  } else {
    clContext = clCreateContext(nullptr, 1, &deviceId, nullptr, nullptr, &error);
  }
  if (!clContext || error != CL_SUCCESS) {
    LOG(ERROR) << "clCreateContext fail:" << error;
    return -1;
  }

  // Null queueProperties give OpenCL's default queue, which runs commands in order and without
  // profiling.
  commandQueue = clCreateCommandQueueWithProperties(clContext, deviceId, queueProperties, &error);
  if (!commandQueue || error != CL_SUCCESS) {
    LOG(ERROR) << "clCreateCommandQueue fail:" << error;
    return -1;
  }

  std::vector<const char*> texts;
  texts.reserve(sources.size());
  // The pointers borrow from sources, which outlives the call below; OpenCL copies the text into
  // the program. Passing no lengths means each text ends at its null character.
  for (const auto& entry : sources) texts.push_back(entry.second.c_str());
  clProgram = clCreateProgramWithSource(clContext, static_cast<cl_uint>(texts.size()),
                                        texts.empty() ? nullptr : texts.data(), nullptr, &error);
  if (!clProgram || error != CL_SUCCESS) {
    LOG(ERROR) << "clCreateProgramWithSource fail:" << error;
    return -1;
  }

  // Without a callback the build is synchronous, so its result and log are ready on return.
  result = clBuildProgram(clProgram, 1, &deviceId, nullptr, nullptr, nullptr);
  if (result != CL_SUCCESS) {
    LOG(ERROR) << "clBuildProgram fail:" << result;
    logBuildInfo();
    return -1;
  }

  // Every key must name a kernel function in the built program; a single missing one makes
  // create() fail.
  for (const auto& entry : sources) {
    cl_kernel kernel = clCreateKernel(clProgram, entry.first.c_str(), &error);
    if (!kernel || error != CL_SUCCESS) {
      LOG(ERROR) << "clCreateKernel:" << entry.first << " fail:" << error;
      return -1;
    }
    // If the name is already in the table, the earlier kernel stays and the new one is released,
    // so no handle is left without an owner.
    if (!kernelMap.emplace(entry.first, kernel).second) clReleaseKernel(kernel);
  }
  return 0;
}

int32_t oclSession::getDeviceInfo() {
  const std::pair<cl_device_info, std::string*> texts[] = {
      {CL_DEVICE_NAME, &deviceName},
      {CL_DEVICE_VENDOR, &deviceVendor},
      {CL_DEVICE_EXTENSIONS, &deviceExtensions},
      {CL_DEVICE_VERSION, &deviceVersion},
      {CL_DRIVER_VERSION, &driverVersion},
  };
  // Unlike the number queries below, a text query that fails for whatever reason aborts the setup.
  for (const auto& text : texts) {
    cl_int result = ocl_internal::QueryDeviceText(deviceId, text.first, text.second);
    if (result != CL_SUCCESS) {
      LOG(ERROR) << "clGetDeviceInfo fail: " << result;
      return -1;
    }
  }

  // Locals carry the exact OpenCL types for the queries, and the members are assigned only once
  // all queries have succeeded.
  cl_ulong cacheSize = 0;
  cl_uint cacheLine = 0;
  size_t preferred = 0;
  cl_uint pitch = 0;
  cl_uint baseAlign = 0;
  cl_device_svm_capabilities svm = 0;
  cl_int results[] = {
      QueryNumber(deviceId, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE, &cacheSize),
      QueryNumber(deviceId, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE, &cacheLine),
      QueryNumber(deviceId, CL_DEVICE_GLOBAL_VARIABLE_PREFERRED_TOTAL_SIZE, &preferred),
      QueryNumber(deviceId, CL_DEVICE_IMAGE_PITCH_ALIGNMENT, &pitch),
      QueryNumber(deviceId, CL_DEVICE_IMAGE_BASE_ADDRESS_ALIGNMENT, &baseAlign),
      QueryNumber(deviceId, CL_DEVICE_SVM_CAPABILITIES, &svm),
  };
  for (cl_int result : results) {
    if (result != CL_SUCCESS) {
      LOG(ERROR) << "clGetDeviceInfo fail:" << result;
      return -1;
    }
  }
  globalMemCacheSize = cacheSize;
  globalMemCacheLineSize = cacheLine;
  globalVarPreferredSize = preferred;
  imagePitchAlignment = pitch;
  imageBaseAddressAlignment = baseAlign;
  svmCapabilities = svm;

  // Together with the Arm flag below, this decides whether oclMem and PlaneAccess map SVM memory
  // before the host touches it. Both flags are only ever raised here, not cleared.
  if (svmCapabilities & CL_DEVICE_SVM_FINE_GRAIN_BUFFER) {
    LOG(INFO) << "CL_DEVICE_SVM_FINE_GRAIN_BUFFER is enabled![deviceCap:" << svmCapabilities
              << " CL_DEVICE_SVM_FINE_GRAIN_BUFFER:" << CL_DEVICE_SVM_FINE_GRAIN_BUFFER << "]";
    svmFineGrainBuffer = 1;
  }
  if (deviceExtensions.find("cl_arm_import_memory_host") != std::string::npos) armImportMemoryHost = 1;
  return 0;
}

void oclSession::logDeviceInfo() const {
  LOG(INFO) << "====================Device Info=====================";
  LOG(INFO) << "[device name]:" << deviceName;
  LOG(INFO) << "[device vendor]:" << deviceVendor;
  LOG(INFO) << "[device extensions]:" << deviceExtensions;
  LOG(INFO) << "[device version]:" << deviceVersion;
  LOG(INFO) << "[driver version]:" << driverVersion;
  LOG(INFO) << "[cache size]:" << globalMemCacheSize;
  LOG(INFO) << "[cache line size]:" << globalMemCacheLineSize;
  LOG(INFO) << "[preferred size]:" << globalVarPreferredSize;
  LOG(INFO) << "[pitch alignment]:" << imagePitchAlignment;
  LOG(INFO) << "[addr alignment]:" << imageBaseAddressAlignment;
  // Each bracket shows the masked bit, not 0 or 1: capabilities of 3 print 1 for the coarse-grain
  // buffer and 2 for the fine-grain buffer.
  LOG(INFO) << "[svm capabilities:" << svmCapabilities << "]:"
            << "CL_DEVICE_SVM_COARSE_GRAIN_BUFFER(" << (svmCapabilities & CL_DEVICE_SVM_COARSE_GRAIN_BUFFER) << ") "
            << "CL_DEVICE_SVM_FINE_GRAIN_SYSTEM(" << (svmCapabilities & CL_DEVICE_SVM_FINE_GRAIN_SYSTEM) << ") "
            << "CL_DEVICE_SVM_FINE_GRAIN_BUFFER(" << (svmCapabilities & CL_DEVICE_SVM_FINE_GRAIN_BUFFER) << ") "
            << "CL_DEVICE_SVM_ATOMICS(" << (svmCapabilities & CL_DEVICE_SVM_ATOMICS) << ") ";
  LOG(INFO) << std::string(52, '=');
}

// Asks for the length first, then for the text. The extra byte guarantees a terminator, and if the
// first call fails the size stays 0 and an empty log is printed.
int32_t oclSession::logBuildInfo() const {
  size_t size = 0;
  clGetProgramBuildInfo(clProgram, deviceId, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
  std::vector<char> text(size + 1, '\0');
  clGetProgramBuildInfo(clProgram, deviceId, CL_PROGRAM_BUILD_LOG, size, text.data(), nullptr);
  text[size] = '\0';
  LOG(INFO) << "\n" << std::string(23, '=') << "opencl prog build info" << std::string(23, '=') << "\n"
            << text.data() << "\n" << std::string(68, '=');
  return 0;
}

// Returns null for an unknown name. The handle is borrowed: the session keeps ownership, and every
// caller asking for this name gets the same kernel with the same bound arguments.
cl_kernel oclSession::getKernel(std::string name) const {
  auto found = kernelMap.find(name);
  return found == kernelMap.end() ? nullptr : found->second;
}

}  // namespace zuv
