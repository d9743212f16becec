/*
 * Handles paths as text and adds a few file-system calls on top. RootLength is the base:
 * NormalizePath, DirName and IsProtectedPath use it so that a root is never cut or climbed over.
 * The text functions work without looking at the disk, so symbolic links play no part in how ".."
 * is resolved. RemovePath normalises first, then checks for protected forms, and deletes last.
 */
#include "knifebase/Path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "llog/llog.h"
#include "platform/file.h"

namespace knife {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

size_t FindSeparator(const std::string& path, size_t from) { return path.find_first_of("/\\", from); }

size_t FindLastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

size_t RootLength(const std::string& path) {
  if (path.empty()) return 0;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    // \\server\share: the root runs up to the separator after the share.
    const size_t afterServer = path.find('\\', 2);
    // A server without a share is root as a whole, so nothing of it can be split off.
    if (afterServer == std::string::npos) return path.size();
    const size_t afterShare = path.find('\\', afterServer + 1);
    return afterShare == std::string::npos ? path.size() : afterShare;
  }
  if (IsSeparator(path[0])) return 1;
  // The separator after the colon is required: "C:/x" has a root of 3, but "C:" alone counts as a
  // relative name.
  if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':' && IsSeparator(path[2])) {
    return 3;
  }
  return 0;
}

std::string NormalizePath(const std::string& path) {
  if (path.empty()) return ".";
  const size_t rootLength = RootLength(path);
  const std::string root = path.substr(0, rootLength);
  std::vector<std::string> kept;
  size_t pos = rootLength;
  // The bound is inclusive so that an empty path after the root still makes one pass; its empty
  // component is dropped, and pos then moves past the size and ends the loop.
  while (pos <= path.size()) {
    size_t end = FindSeparator(path, pos);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(pos, end - pos);
    if (component.empty() || component == ".") {
      // dropped
    } else if (component == "..") {
      // A kept ".." cannot be cancelled by another one: "../x/../.." removes x, then keeps a
      // second ".." and gives "../..".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (root.empty()) {
        kept.push_back("..");  // nothing to remove in a relative path
      }
      // above a root: dropped
    } else {
      kept.push_back(component);
    }
    pos = end + 1;
  }
  std::string result = root;
  for (size_t i = 0; i < kept.size(); ++i) {
    // The root "/" or "C:/" already ends in a separator, but a network root does not, so its first
    // component needs one: "\\srv\share" and "d" give "\\srv\share/d".
    if (i > 0 || (!root.empty() && !IsSeparator(root.back()))) result += '/';
    result += kept[i];
  }
  if (result.empty()) return ".";
  // Linux keeps "/": backslashes become forward slashes, except inside a
  // network root, which must not turn into a local absolute path.
  const bool networkRoot = rootLength >= 2 && path[0] == '\\' && path[1] == '\\';
  for (size_t i = networkRoot ? rootLength : 0; i < result.size(); ++i) {
    if (result[i] == '\\') result[i] = '/';
  }
  return result;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path.empty() ? "." : path, error);
  if (error) return std::string();
  return NormalizePath(absolute.string());
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (IsSeparator(directory.back())) return directory + name;
  // One backslash anywhere in the directory selects the backslash style, even if it also holds
  // forward slashes.
  if (directory.find('\\') != std::string::npos) return directory + "\\" + name;
  return directory + "/" + name;
}

std::string DirName(const std::string& path) {
  const size_t last = FindLastSeparator(path);
  if (last == std::string::npos) return std::string();
  const size_t rootLength = RootLength(path);
  // When the last separator lies inside the root, the whole root is returned: "/f" gives "/"
  // rather than "".
  return path.substr(0, last < rootLength ? rootLength : last);
}

std::string BaseName(const std::string& path) {
  const size_t last = FindLastSeparator(path);
  return last == std::string::npos ? path : path.substr(last + 1);
}

std::string CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::string() : current.string();
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool GetFileSize(const std::string& path, uint64_t* size) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) return false;
  // A null `size` is allowed and turns the call into a plain existence test.
  if (size) *size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool MakeDirectories(const std::string& path) {
  std::vector<std::string> chain;
  std::string entry = path;
  for (;;) {
    // Collects the path and its parents, deepest first: "/tmp/a/b", "/tmp/a", "/tmp", "/". A root
    // is its own parent and a bare name has the parent "", which are the two ways the loop ends.
    chain.push_back(entry);
    const std::string parent = DirName(entry);
    if (parent == entry || parent.empty()) break;
    entry = parent;
  }
  // Runs in reverse because a parent must exist before mkdir can create its child.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (IsDirectory(*it)) continue;
    // The second IsDirectory check accepts a directory that someone else created between the first
    // check and mkdir. A regular file of that name still fails.
    if (mkdir(it->c_str(), 0755) != 0 && !IsDirectory(*it)) return false;
  }
  return true;
}

namespace {

// "", ".", a root, or only ".." components: never removed.
bool IsProtectedPath(const std::string& normalized) {
  if (normalized.empty() || normalized == ".") return true;
  if (RootLength(normalized) == normalized.size()) return true;
  size_t pos = 0;
  while (pos <= normalized.size()) {
    size_t end = FindSeparator(normalized, pos);
    if (end == std::string::npos) end = normalized.size();
    // The first component other than ".." makes the path removable: "../a" passes, "../.." stays
    // protected.
    if (normalized.compare(pos, end - pos, "..") != 0) return false;
    pos = end + 1;
  }
  return true;
}

}  // namespace

bool RemovePath(const std::string& path, bool recursive) {
  // The check and the removal both use the normal form, so "keep/.." is seen as "." and refused,
  // while "a/./b/.." removes "a".
  const std::string normalized = NormalizePath(path);
  if (path.empty() || IsProtectedPath(normalized)) {
    LOG(WARNING) << "refusing to remove \"" << path << "\"";
    return false;
  }
  struct stat info {};
  // lstat does not follow links, so a symbolic link to a directory goes to unlink and its target
  // is left alone.
  if (lstat(normalized.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) return unlink(normalized.c_str()) == 0;
  if (!recursive) return rmdir(normalized.c_str()) == 0;
  std::string error;
  if (!kor::platform::RemoveTree(normalized, &error)) {
    LOG(WARNING) << "remove \"" << normalized << "\" failed: " << error;
    return false;
  }
  return true;
}

}  // namespace knife
