/*
 * Opens a regular file, maps the whole of it privately for reading in the constructor, and undoes
 * both steps in the destructor. Failure shows only through ok(), so callers check that before they
 * use data().
 */
#pragma once

// A file mapped read-only for the time of one read.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zuv {
namespace dng_detail {

class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
    size_ = static_cast<size_t>(st.st_size);
    // mmap rejects a length of zero, so an empty file counts as success with a null data() and
    // size() 0.
    if (size_ == 0) {
      ok_ = true;
      return;
    }
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<const uint8_t*>(p);
    ok_ = true;
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
    if (fd_ >= 0) ::close(fd_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  bool ok() const { return ok_; }
  const uint8_t* data() const { return data_; }
  // Stays 0 after a failed mmap, although size_ is already set by then.
  size_t size() const { return data_ ? size_ : 0; }

 private:
  int fd_ = -1;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool ok_ = false;
};

}  // namespace dng_detail
}  // namespace zuv
