/*
 * Splits the text an asset is opened from into scheme, host, port, path and query in one pass in
 * the constructor. The file name, stem and extension are derived from the path on each call, using
 * the separator chosen there.
 */
#include "Source/AssetLocation.h"

#include <cctype>
#include <sstream>

namespace zetrender {

AssetLocation::AssetLocation(const std::string& text) : text_(text) {
  // Windows drive and network paths are recognised first and kept whole; they are the only ones
  // split at backslashes.
  if (text.find(":\\") != std::string::npos || text.rfind("\\\\", 0) == 0) {
    path_ = text;
    separator_ = '\\';
    return;
  }
  const size_t mark = text.find("://");
  if (mark == std::string::npos) {
    path_ = text;
    return;
  }
  scheme_ = text.substr(0, mark);
  for (char& c : scheme_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t authorityStart = mark + 3;
  if (authorityStart >= text.size()) return;

  const size_t slash = text.find('/', authorityStart);
  const std::string authority =
      text.substr(authorityStart, slash == std::string::npos ? std::string::npos : slash - authorityStart);
  const size_t colon = authority.find(':');
  if (colon != std::string::npos) {
    host_ = authority.substr(0, colon);
    std::istringstream number(authority.substr(colon + 1));
    short port = 0;
    // Text that does not read as a number, as in "host:abc", leaves the port at 0.
    if (number >> port) port_ = port;
  } else {
    host_ = authority;
  }
  if (slash == std::string::npos) return;
  // The search starts at the slash, so path and query are cut only behind the host.
  const size_t question = text.find('?', slash);
  if (question == std::string::npos) {
    path_ = text.substr(slash);
  } else {
    path_ = text.substr(slash, question - slash);
    query_ = text.substr(question + 1);
  }
}

bool AssetLocation::IsHttp() const { return scheme_ == "http" || scheme_ == "https"; }

std::string AssetLocation::GetFileName() const {
  // Splitting keeps empty pieces between separators but none after a
  // trailing one, so "/a/b/" names "b".
  std::string last;
  std::istringstream pieces(path_);
  std::string piece;
  while (std::getline(pieces, piece, separator_)) last = piece;
  return last;
}

// Only the last dot counts: "a.b.korv" has the stem "a.b" and the extension "korv".
std::string AssetLocation::GetFileStem() const {
  const std::string name = GetFileName();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string AssetLocation::GetFileExtension() const {
  const std::string name = GetFileName();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace zetrender
