#pragma once

// The plug-in loaded the way a host loads it (dlopen of KORMEDIA_PLUGIN and
// its two exported functions), and the counts of this process's threads and
// open descriptors, for the plug-in's in-process tests.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "source_hub.h"

namespace kormedia_test {

inline const char* PluginPath() {
  const char* path = std::getenv("KORMEDIA_PLUGIN");
  EXPECT_NE(nullptr, path);
  return path ? path : "";
}

struct Plug {
  void* library = nullptr;
  SourceHub* (*allocate)() = nullptr;
  void (*release)(SourceHub*) = nullptr;
  bool Load() {
    library = dlopen(PluginPath(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    allocate = reinterpret_cast<SourceHub* (*)()>(dlsym(library, "mediaSourceAllocator"));
    release = reinterpret_cast<void (*)(SourceHub*)>(dlsym(library, "mediaSourceDeleter"));
    return allocate && release;
  }
  void Unload() {
    if (library) dlclose(library);
    library = nullptr;
  }
};

// Entries of a folder, e.g. /proc/self/task (threads) or /proc/self/fd.
inline size_t Entries(const char* dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

}  // namespace kormedia_test
