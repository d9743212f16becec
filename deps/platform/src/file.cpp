/*
 * Resizes files and deletes directory trees, reporting failure through return values instead of
 * exceptions. Before deleting, RemoveTree checks the path as text, then compares its resolved form
 * with the working directory. Only a path that passes each check reaches remove_all.
 */
#include "platform/file.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace kor {
namespace platform {

int TruncateFile(const std::string& path, uint64_t size) {
  // off_t is signed, so a larger size would turn negative in the cast.
  if (size > static_cast<uint64_t>(INT64_MAX)) return EINVAL;
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) return errno;
  return 0;
}

namespace {

// True when `path` names the working directory or one of its parents.
bool ContainsWorkingDirectory(const fs::path& path) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return false;
  const fs::path target = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto t = target.begin();
  auto c = cwd.begin();
  // The target is the working directory or a parent when its components run out without a
  // mismatch: /a matches /a/b, while /a/c fails at c.
  for (; t != target.end(); ++t, ++c) {
    if (t->empty()) continue;
    if (c == cwd.end() || *t != *c) return false;
  }
  return true;
}

}  // namespace

bool RemoveTree(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (path.empty()) return fail("empty path");
  const fs::path p(path);
  const fs::path normal = p.lexically_normal();
  if (normal == "." || normal == ".." || normal == "./" || normal == "../") return fail("refusing to remove the working directory");
  if (normal.has_root_path() && normal.relative_path().empty()) return fail("refusing to remove a filesystem root");
  if (ContainsWorkingDirectory(p)) return fail("refusing to remove the working directory or a parent of it");
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return fail(ec.message());
  return true;
}

}  // namespace platform
}  // namespace kor
