// The front's diagnostic device queries: the CUDA runtime bound by name,
// OpenCL through the compute back end's loader.

#include <dlfcn.h>

#include <vector>

#include "ZidaDuzuvuvaViv/TemplateBlender/TemplateBlender.h"
#include "hpc/opencl/runtime/opencl_stub/opencl_core.h"
#include "llog/llog.h"

namespace kor {

namespace {

// The CUDA runtime's calls used here (0 is cudaSuccess).
struct CudaRuntime {
  // A null pointer means the symbol is not bound yet; once load() has returned true, all four can
  // be called.
  int (*getDeviceCount)(int*) = nullptr;
  int (*deviceGetAttribute)(int*, int, int) = nullptr;
  int (*setDevice)(int) = nullptr;
  int (*getDeviceProperties)(void*, int) = nullptr;
  // Tries the plain library name first, then the versioned ones, and accepts the first library
  // that exports all four symbols. A library lacking one is passed over and the next overwrites
  // its pointers. The accepted handle stays open, because the pointers lead into it.
  bool load() {
    for (const char* name : {"libcudart.so", "libcudart.so.13", "libcudart.so.12", "libcudart.so.11.0"}) {
      void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (!lib) continue;
      getDeviceCount = reinterpret_cast<int (*)(int*)>(dlsym(lib, "cudaGetDeviceCount"));
      deviceGetAttribute = reinterpret_cast<int (*)(int*, int, int)>(dlsym(lib, "cudaDeviceGetAttribute"));
      setDevice = reinterpret_cast<int (*)(int)>(dlsym(lib, "cudaSetDevice"));
      getDeviceProperties = reinterpret_cast<int (*)(void*, int)>(dlsym(lib, "cudaGetDeviceProperties"));
      if (getDeviceCount && deviceGetAttribute && setDevice && getDeviceProperties) return true;
    }
    return false;
  }
};

// No CUDA header is included, so these numbers must equal the runtime's own device attribute
// values.
constexpr int kAttrMaxThreadsPerBlock = 1;
constexpr int kAttrMaxSharedMemoryPerBlock = 8;
constexpr int kAttrComputeCapabilityMajor = 75;

// The head of the runtime's device properties, the same in every runtime
// version: the name, then (after the UUID, LUID and node mask) the total
// global memory. The rest of the record is room the runtime may fill.
struct DevicePropertiesHead {
  // Field order and types fix the offsets: 256 + 16 + 8 + 4 = 284, which 8-byte alignment pads to
  // 288 for totalGlobalMem on a 64-bit build.
  char name[256];
  unsigned char uuid[16];
  char luid[8];
  unsigned int luidDeviceNodeMask;
  size_t totalGlobalMem;
};
// The runtime writes its whole record through a void pointer, so the object passed must be larger
// than the head that is read back.
union DeviceProperties {
  DevicePropertiesHead head;
  unsigned char room[4096];
};

}  // namespace

// Settles on the first device that answers both the properties and the capability query. The
// result is then that of setDevice() alone: if it fails, later devices are not tried.
bool TemplateBlender::isCudaAvailable() {
  CudaRuntime cuda;
  if (!cuda.load()) {
    LOG(INFO) << "no CUDA runtime";
    return false;
  }
  int count = 0;
  if (cuda.getDeviceCount(&count) != 0 || count < 1) return false;
  for (int d = 0; d < count; ++d) {
    DeviceProperties props{};
    if (cuda.getDeviceProperties(&props, d) != 0) continue;
    int major = 0;
    if (cuda.deviceGetAttribute(&major, kAttrComputeCapabilityMajor, d) != 0 || major < 1) continue;
    int threads = 0, shared = 0;
    // These two results are unchecked: a failed query does not rule the device out.
    cuda.deviceGetAttribute(&threads, kAttrMaxThreadsPerBlock, d);
    cuda.deviceGetAttribute(&shared, kAttrMaxSharedMemoryPerBlock, d);
    // Ends the name inside its array even if all 256 bytes were filled.
    props.head.name[sizeof(props.head.name) - 1] = 0;
    // The shift turns bytes into MiB: 8589934592 >> 20 is 8192.
    LOG(INFO) << "\n CUDA Device Info:" << "\n device name:             " << props.head.name
              << "\n total global memory:     " << (props.head.totalGlobalMem >> 20) << " MiB"
              << "\n shared memory per block: " << shared << "\n max threads per block:   " << threads;
    // On success the device also stays selected for the calling thread.
    return cuda.setDevice(d) == 0;
  }
  return false;
}

// Only the first platform is examined. True needs a GPU context there that lists at least one
// device.
bool TemplateBlender::isOpenclAvailable() {
  try {
    cl_uint platforms = 0;
    const bool have = zuv::clGetPlatformIDs(0, nullptr, &platforms) == CL_SUCCESS && platforms > 0;
    LOG(INFO) << " have OpenCL ? :" << (have ? 1 : 0);
    if (!have) return false;
    std::vector<cl_platform_id> ids(platforms);
    zuv::clGetPlatformIDs(platforms, ids.data(), nullptr);
    // The property list is name and value pairs closed by a zero.
    cl_context_properties props[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(ids[0]), 0};
    // Without a GPU device no context is tried (some runtimes leak on the
    // failing call).
    cl_uint gpus = 0;
    cl_int err = zuv::clGetDeviceIDs(ids[0], CL_DEVICE_TYPE_GPU, 0, nullptr, &gpus);
    cl_context context = nullptr;
    if (err == CL_SUCCESS && gpus > 0)
      context = zuv::clCreateContextFromType(props, CL_DEVICE_TYPE_GPU, nullptr, nullptr, &err);
    // This also catches the skipped creation, where context is still null.
    if (!context || err != CL_SUCCESS) {
      if (context) zuv::clReleaseContext(context);
      LOG(ERROR) << "Failed creating the context...\n";
      return false;
    }
    size_t bytes = 0;
    // Asks for the size first, then the data: 16 bytes with 8-byte handles make two devices. If no
    // size comes back, the list is empty and the result false.
    zuv::clGetContextInfo(context, CL_CONTEXT_DEVICES, 0, nullptr, &bytes);
    std::vector<cl_device_id> devices(bytes / sizeof(cl_device_id));
    if (!devices.empty()) zuv::clGetContextInfo(context, CL_CONTEXT_DEVICES, bytes, devices.data(), nullptr);
    LOG(INFO) << devices.size() << " GPU devices are detected.\n";
    for (cl_device_id d : devices) {
      // Zero filling, with one byte held back from each query, keeps both texts terminated.
      char name[256] = {}, version[256] = {};
      cl_bool available = CL_FALSE, images = CL_FALSE;
      size_t group = 0;
      cl_ulong mem = 0;
      zuv::clGetDeviceInfo(d, CL_DEVICE_NAME, sizeof(name) - 1, name, nullptr);
      zuv::clGetDeviceInfo(d, CL_DEVICE_AVAILABLE, sizeof(available), &available, nullptr);
      zuv::clGetDeviceInfo(d, CL_DEVICE_IMAGE_SUPPORT, sizeof(images), &images, nullptr);
      zuv::clGetDeviceInfo(d, CL_DEVICE_OPENCL_C_VERSION, sizeof(version) - 1, version, nullptr);
      zuv::clGetDeviceInfo(d, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(group), &group, nullptr);
      zuv::clGetDeviceInfo(d, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof(mem), &mem, nullptr);
      LOG(INFO) << "\nGPU name:         " << name << "\navailable:        " << (available ? "true" : "false")
                << "\nimageSupport:     " << (images ? "true" : "false") << "\nOpenCL_C_Version: " << version
                << "\nmaxWorkGroupSize: " << group << "\nglobalMemSize:    " << (mem >> 20) << "M";
    }
    zuv::clReleaseContext(context);
    return !devices.empty();
  } catch (const zuv::CLException&) {
    LOG(INFO) << " have OpenCL ? :" << 0;
    return false;
  }
}

}  // namespace kor
