#pragma once

// Path helpers. Both "/" and "\" count as separators; results written by
// NormalizePath and AbsolutePath use "/".

#include <cstdint>
#include <string>

namespace knife {

// 0 for "" and relative paths; 1 for "/..." or a single leading "\"; 3 for a
// drive root such as "C:/"; for "\\server\share\..." the position of the
// separator after the share name (the whole length when there is none).
size_t RootLength(const std::string& path);

bool IsSeparator(char c);
// Positions, or std::string::npos.
size_t FindSeparator(const std::string& path, size_t from = 0);
size_t FindLastSeparator(const std::string& path);

// Lexical normal form: drops "." and empty components, resolves ".." (never
// above a root), drops a trailing separator; "" gives ".".
// "a/./b//c/../d" -> "a/b/d", "../x/../.." -> "../..", "/a/.." -> "/".
std::string NormalizePath(const std::string& path);

// The absolute, normalised form against the working directory; "" on failure.
std::string AbsolutePath(const std::string& path);

// `name` alone for an empty directory; else joined with the directory's own
// separator style.
std::string JoinPath(const std::string& directory, const std::string& name);

// The part before the last separator, never shorter than the root; "" when
// the path has no separator.
std::string DirName(const std::string& path);
// The part after the last separator; the whole path when there is none.
std::string BaseName(const std::string& path);

std::string CurrentDirectory();
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
bool GetFileSize(const std::string& path, uint64_t* size);

// Creates the directory and its missing parents; true when all exist as
// directories afterwards.
bool MakeDirectories(const std::string& path);

// Removes a file, an empty directory, or with `recursive` a whole tree.
// Refuses "", ".", a root and paths made only of ".." (false).
bool RemovePath(const std::string& path, bool recursive);

}  // namespace knife
