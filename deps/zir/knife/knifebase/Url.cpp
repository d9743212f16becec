/*
 * Splits a URL from left to right: scheme, authority, then path, query and fragment, and last the
 * authority into user info, host and port. Failure is reported through `valid` alone, and the
 * parts found up to that point stay filled in, so callers must test `valid` before using them.
 */
#include "knifebase/Url.h"

#include "knifebase/StringUtil.h"

namespace knife {
namespace {

// A port of digits only, 1 to 65535.
bool ParsePort(const std::string& text, uint16_t* port) {
  // Five digits at most keep the value at 99999 or below, so it cannot overflow before the range
  // test. Leading zeros count as digits: "00080" is 80.
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

Url ParseUrl(const std::string& text) {
  Url result;
  result.url = text;
  result.valid = true;

  const size_t colon = text.find(':');
  if (colon == std::string::npos || text.compare(colon + 1, 2, "//") != 0) {
    result.valid = false;
    return result;
  }
  const std::string scheme = text.substr(0, colon);
  // The lower-case copy serves the comparisons and the default port, while the result keeps the
  // spelling of the input.
  const std::string lowerScheme = ToLower(scheme);
  if (lowerScheme != "http" && lowerScheme != "https") {
    result.valid = false;
    return result;
  }
  result.scheme = scheme;

  // The authority ends at the first "/", "?" or "#".
  const size_t authorityStart = colon + 3;
  const size_t authorityEnd = text.find_first_of("/?#", authorityStart);
  // Without an end the count is still huge, and substr stops at the end of the text.
  const std::string authority = text.substr(authorityStart, authorityEnd - authorityStart);

  if (authorityEnd == std::string::npos) {
    result.path = "/";
    result.target = "/";
  } else {
    const std::string rest = text.substr(authorityEnd);
    result.target = rest[0] == '/' ? rest : "/" + rest;
    const size_t pathEnd = rest.find_first_of("?#");
    result.path = rest.substr(0, pathEnd);
    if (result.path.empty()) result.path = "/";
    if (pathEnd != std::string::npos) {
      // Whichever mark comes first decides: in "/a#frag?not" the "?" belongs to the fragment, and
      // the query stays empty.
      if (rest[pathEnd] == '?') {
        const size_t hash = rest.find('#', pathEnd + 1);
        result.query = rest.substr(pathEnd + 1, hash == std::string::npos ? std::string::npos : hash - pathEnd - 1);
        if (hash != std::string::npos) result.fragment = rest.substr(hash + 1);
      } else {
        result.fragment = rest.substr(pathEnd + 1);
      }
    }
  }

  std::string hostPort = authority;
  const size_t at = authority.find('@');
  if (at != std::string::npos) {
    result.userInfo = authority.substr(0, at);
    hostPort = authority.substr(at + 1);
  }

  std::string portText;
  bool hasPort = false;
  // Brackets are handled first because the address itself contains colons, which would otherwise
  // be taken for the start of the port.
  if (!hostPort.empty() && hostPort[0] == '[') {
    // IPv6 literal: "[addr]" or "[addr]:port".
    const size_t close = hostPort.find(']');
    if (close == std::string::npos) {
      result.valid = false;
      return result;
    }
    result.host = hostPort.substr(1, close - 1);
    const std::string after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        result.valid = false;
        return result;
      }
      hasPort = true;
      portText = after.substr(1);
    }
  } else {
    const size_t portColon = hostPort.find(':');
    result.host = hostPort.substr(0, portColon);
    if (portColon != std::string::npos) {
      hasPort = true;
      portText = hostPort.substr(portColon + 1);
    }
  }

  // An empty port text ("h:") means the default port.
  if (hasPort && !portText.empty()) {
    // ParsePort writes only on success, so a bad port leaves the field at 0.
    if (!ParsePort(portText, &result.port)) result.valid = false;
  } else {
    result.port = lowerScheme == "http" ? 80 : 443;
  }
  if (result.host.empty()) result.valid = false;
  return result;
}

}  // namespace knife
