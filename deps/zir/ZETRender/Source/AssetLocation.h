#pragma once

// The path or URL an asset is opened from, split into its parts:
//   "HTTP://host:8080/dir/clip.korv?x=1" -> scheme "http", host, port 8080,
//   path "/dir/clip.korv", query "x=1"; "C:\clips\a.korv" -> path = the text.
// Parsing never fails: at worst only the full text and the path are set.

#include <cstdint>
#include <string>

namespace zetrender {

class AssetLocation {
 public:
  AssetLocation() = default;
  explicit AssetLocation(const std::string& text);

  // The scheme is exactly "http" or "https".
  bool IsHttp() const;
  std::string GetPath() const { return path_; }
  // The last piece of the path split at the separator.
  std::string GetFileName() const;
  // The file name without the text from its last dot on.
  std::string GetFileStem() const;
  // The text after the file name's last dot, empty without one.
  std::string GetFileExtension() const;

  const std::string& text() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  int16_t port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::string& query() const { return query_; }
  char separator() const { return separator_; }

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;
  int16_t port_ = 0;
  std::string path_;
  std::string query_;
  char separator_ = '/';
};

}  // namespace zetrender
