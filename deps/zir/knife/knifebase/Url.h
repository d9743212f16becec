#pragma once

// Splits an http or https URL into its parts.

#include <cstdint>
#include <string>

namespace knife {

struct Url {
  std::string host;      // an IPv6 address is given without its brackets
  uint16_t port = 0;     // from the URL, else 80 for http and 443 otherwise
  std::string scheme;    // as written
  std::string userInfo;  // before "@" in the authority
  std::string path;      // "/" when the URL has none
  std::string query;     // after "?", up to "#"
  std::string fragment;  // after "#"
  std::string target;    // path, query and fragment as written; "/" when none
  std::string url;       // the input
  bool valid = false;
};

// Invalid (valid false) for another scheme, a missing "://", an empty host,
// an unclosed IPv6 bracket, or a port that is not 1 to 65535 in digits.
Url ParseUrl(const std::string& text);

}  // namespace knife
