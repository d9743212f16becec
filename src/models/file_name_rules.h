#pragma once

// Tests and rewrites on the names of camera files, on byte strings in the
// local 8-bit encoding (the form the render library takes). Each rule
// matches the whole string it is given, a bare name or a full path.
//
//   if (FileNameRules::IsDualLensVideo(name)) partner = FileNameRules::GetLens0Name(name);

#include <string>

namespace atelier {
namespace FileNameRules {

// Ends in .MP4/.mp4/.KORV/.korv/.MOV/.mov (those six spellings only).
bool IsVideoFileName(const std::string& name);
// "_00_" (lens 0) or "_10_" (lens 1) with at least one character on each side.
bool IsLens0Name(const std::string& name);
bool IsLens1Name(const std::string& name);
bool IsDualLensVideo(const std::string& name);
// The lens-0 partner of a lens-1 name (its last "_10_" made "_00_"); any
// other name unchanged.
std::string GetLens0Name(const std::string& name);
// Ends in ".dng", any case.
bool IsDngName(const std::string& name);
// Names an existing regular file (not a folder).
bool IsExistingFile(const std::string& path);
// The name up to and including its last "." followed by `extension`
// (without its dot); a name without a dot gives the extension alone.
std::string ReplaceExtension(const std::string& name, const std::string& extension);

}  // namespace FileNameRules
}  // namespace atelier
