// An address taken apart by libcurl's URL parser, the same parser that later
// sends the request, so that what is checked is what is reached.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lf {

struct UrlParts {
  std::string url;     // the whole address as libcurl writes it back
  std::string scheme;  // lower case
  std::string host;    // as libcurl normalises it ("[::1]" for IPv6)
  std::string port;    // the scheme's default when none is written
  bool has_user = false;  // a user or password part

  // Scheme, host and port: where a request goes.
  std::string origin() const { return scheme + "://" + host + ":" + port; }
};

// None when libcurl cannot parse `address` as an absolute URL.
std::optional<UrlParts> parse_url(std::string_view address);

}  // namespace lf
