/*
 * Classifies and rewrites camera file names with regular expressions matched against the whole
 * string. The tests keep no state and build on each other: the dual-lens test combines the video
 * and lens tests, and the lens-0 rewrite uses the same pattern as the lens-1 test. Only
 * IsExistingFile touches the disk.
 */
#include "models/file_name_rules.h"

#include <regex>

#include <QFileInfo>
#include <QString>

namespace atelier {
namespace FileNameRules {
namespace {

bool FullMatch(const std::string& text, const char* pattern,
               std::regex::flag_type flags = std::regex::ECMAScript) {
  // The pattern is compiled anew on each call, and regex_match demands the whole text.
  return std::regex_match(text, std::regex(pattern, flags));
}

// The first group is greedy, so it takes in all but the last "_10_": "a_10_b_10_c" becomes
// "a_10_b_00_c".
const char kLens1Pattern[] = "(.+)_10_(.+)";

}  // namespace

bool IsVideoFileName(const std::string& name) {
  return FullMatch(name, R"(.*\.(MP4|mp4|KORV|korv|MOV|mov)$)");
}

bool IsLens0Name(const std::string& name) { return FullMatch(name, "(.+)_00_(.+)"); }

bool IsLens1Name(const std::string& name) { return FullMatch(name, kLens1Pattern); }

bool IsDualLensVideo(const std::string& name) {
  return IsVideoFileName(name) && (IsLens0Name(name) || IsLens1Name(name));
}

std::string GetLens0Name(const std::string& name) {
  if (!IsLens1Name(name)) return name;
  return std::regex_replace(name, std::regex(kLens1Pattern), "$1_00_$2");
}

bool IsDngName(const std::string& name) {
  if (name.empty()) return false;
  // A regex_error, from compiling or from matching, counts as "not a DNG".
  try {
    return FullMatch(name, R"(.*\.(dng)$)", std::regex::ECMAScript | std::regex::icase);
  } catch (const std::regex_error&) {
    return false;
  }
}

bool IsExistingFile(const std::string& path) {
  if (path.empty()) return false;
  const QFileInfo info(QString::fromLocal8Bit(path.data(), static_cast<int>(path.size())));
  return info.exists() && info.isFile();
}

std::string ReplaceExtension(const std::string& name, const std::string& extension) {
  // Only the last dot counts: "a.b.mp4" with "jpg" gives "a.b.jpg".
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return extension;
  return name.substr(0, dot + 1) + extension;
}

}  // namespace FileNameRules
}  // namespace atelier
