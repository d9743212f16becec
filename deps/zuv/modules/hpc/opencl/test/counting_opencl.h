#pragma once

// The controls of the counting OpenCL runtime (counting_opencl.cpp) from a
// test process that loads it as ZUV_OPENCL_RUNTIME: reached with dlsym in
// the library the entry table loaded, so both see one set of counters.

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace counting_opencl {

inline void* Library() {
  static void* library = [] {
    const char* path = std::getenv("ZUV_OPENCL_RUNTIME");
    return path ? dlopen(path, RTLD_NOW) : nullptr;
  }();
  return library;
}

template <class F>
F Control(const char* name) {
  void* library = Library();
  return library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
}

// True when the process runs on the counting runtime.
inline bool Present() { return Control<void (*)(const char*, long)>("countingOpenclFail") != nullptr; }
// Fails call `nth` of `entry` from now on (0 disarms).
inline void Fail(const char* entry, long nth) { Control<void (*)(const char*, long)>("countingOpenclFail")(entry, nth); }
inline long Live(const char* kind) { return Control<long (*)(const char*)>("countingOpenclLive")(kind); }
// Device objects made and not released, over every kind.
inline long LiveObjects() {
  long sum = 0;
  for (const char* kind : {"context", "queue", "program", "kernel", "mem", "sampler", "svm", "event"}) {
    sum += Live(kind);
  }
  return sum;
}
inline void Count(const char* entry) { Control<void (*)(const char*)>("countingOpenclCount")(entry); }
inline long Calls() { return Control<long (*)()>("countingOpenclCalls")(); }

}  // namespace counting_opencl
