/*
 * Wraps a dlopen handle in an object that owns it and closes it on destruction.
 */
#include "platform/library.h"

#include <dlfcn.h>

namespace kor {
namespace platform {

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& name, std::string* error) {
  // Clears any older error, so the text read below belongs to this load.
  dlerror();
  // RTLD_NOW makes unresolved symbols fail here instead of at a first call.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) {
      const char* text = dlerror();
      *error = text ? text : "unknown loader error";
    }
    return nullptr;
  }
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle, name));
}

SharedLibrary::SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}

SharedLibrary::~SharedLibrary() {
  if (handle_) dlclose(handle_);
}

void* SharedLibrary::Symbol(const char* symbol) const { return handle_ ? dlsym(handle_, symbol) : nullptr; }

}  // namespace platform
}  // namespace kor
