#include "hpc/opencl/runtime/opencl_stub/opencl_core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/library.h"

namespace zuv {
namespace opencl_runtime {
namespace {

// The runtime stays loaded until the process ends, so it is never closed.
kor::platform::SharedLibrary* g_runtime = nullptr;
std::once_flag g_loadOnce;

// Linux names of the OpenCL ICD loader, tried in order.
const char* const kCandidates[] = {"libOpenCL.so.1", "libOpenCL.so"};

// A runtime without this function predates OpenCL 1.1.
const char* const kVersionProbe = "clEnqueueReadBufferRect";

void PrintOut(const char* format, const char* text) {
  std::fprintf(stdout, format, text);
  std::fflush(stdout);
}

void PrintErr(const char* format, const char* text, const char* detail = nullptr) {
  std::fprintf(stderr, format, text, detail);
  std::fflush(stderr);
}

void LoadRuntime() {
  const char* value = std::getenv("ZUV_OPENCL_RUNTIME");
  if (value && !*value) value = nullptr;  // an empty value counts as unset
  if (value && std::strcmp(value, "disabled") == 0) {
    PrintErr("Failed to load opencl lib, opencl is forbidden\n", nullptr);
    return;
  }

  std::unique_ptr<kor::platform::SharedLibrary> library;
  if (value) {
    std::string error;
    library = kor::platform::SharedLibrary::Open(value, &error);
    if (library) {
      PrintOut("load user set [%s] success!\n", value);
    } else {
      PrintErr("Failed to load ZUV_OPENCL_RUNTIME\n", nullptr);
    }
  }
  if (!library) {
    for (const char* candidate : kCandidates) {
      std::string error;
      library = kor::platform::SharedLibrary::Open(candidate, &error);
      if (library) {
        PrintOut("load [%s] success!\n", candidate);
        break;
      }
      PrintErr("load [%s] error! %s\n", candidate, error.c_str());
    }
  }
  if (!library) {
    if (value) PrintErr("Failed to load OpenCL runtime\n", nullptr);
    return;
  }
  if (!library->Symbol(kVersionProbe)) {
    PrintErr("Failed to load OpenCL runtime (expected version 1.1+)\n", nullptr);
    return;  // unloaded here; no other candidate is tried
  }
  g_runtime = library.release();
}

struct Descriptor {
  const char* name;
  void (*store)(void* address);
};

const Descriptor* FindDescriptor(int index) {
  switch (index) {
#define ZUV_CL_FUNCTION(i, n)                                                                         \
  case i: {                                                                                           \
    static const Descriptor descriptor{#n, [](void* p) { ::zuv::n = reinterpret_cast<decltype(::zuv::n)>(p); }}; \
    return &descriptor;                                                                               \
  }
#include "hpc/opencl/runtime/opencl_stub/opencl_functions.inc"
#undef ZUV_CL_FUNCTION
    default:
      return nullptr;
  }
}

// Forwarder of the function of `Index`: binds the entry, then calls it.
template <int Index, typename Fn>
struct Forwarder;

template <int Index, typename R, typename... Args>
struct Forwarder<Index, R(CL_API_CALL*)(Args...)> {
  static R CL_API_CALL Call(Args... args) {
    auto function = reinterpret_cast<R(CL_API_CALL*)(Args...)>(Resolve(Index));
    return function(args...);
  }
};

}  // namespace

void* GetProcAddress(const char* name) {
  std::call_once(g_loadOnce, LoadRuntime);
  if (!g_runtime) return nullptr;
  return g_runtime->Symbol(name);
}

const char* FunctionName(int index) {
  const Descriptor* descriptor = FindDescriptor(index);
  return descriptor ? descriptor->name : "";
}

void* Resolve(int index) {
  const Descriptor* descriptor = FindDescriptor(index);
  void* address = descriptor ? GetProcAddress(descriptor->name) : nullptr;
  if (!address && descriptor && index >= 2000) {
    // Extension functions are often reached only through the ICD loader.
    using ExtensionLookup = void*(CL_API_CALL*)(const char*);
    if (auto lookup = reinterpret_cast<ExtensionLookup>(GetProcAddress("clGetExtensionFunctionAddress"))) {
      address = lookup(descriptor->name);
    }
  }
  if (!address) {
    throw CLException("OpenCL function is not available", __FILE__, __LINE__, descriptor ? descriptor->name : "");
  }
  descriptor->store(address);
  return address;
}

}  // namespace opencl_runtime

#define ZUV_CL_FUNCTION(index, name) \
  decltype(&::name) name = &opencl_runtime::Forwarder<index, decltype(&::name)>::Call;
#include "hpc/opencl/runtime/opencl_stub/opencl_functions.inc"
#undef ZUV_CL_FUNCTION

}  // namespace zuv
