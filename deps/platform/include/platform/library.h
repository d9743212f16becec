#pragma once

#include <memory>
#include <string>

namespace kor {
namespace platform {

// A shared library loaded at run time (dlopen/dlsym).
class SharedLibrary {
 public:
  // Loads `name` (a file name searched the usual way, or a path).
  // Returns null and the loader's error text in `error` when it fails.
  static std::unique_ptr<SharedLibrary> Open(const std::string& name, std::string* error);
  ~SharedLibrary();

  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The address of `symbol`, or null when the library has none.
  void* Symbol(const char* symbol) const;
  const std::string& name() const { return name_; }

 private:
  SharedLibrary(void* handle, std::string name);
  void* handle_;
  std::string name_;
};

}  // namespace platform
}  // namespace kor
