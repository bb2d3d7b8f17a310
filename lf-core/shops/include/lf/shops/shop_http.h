// The HTTP agent of the shop readers: picture downloads and the calls to a
// shop's own interface. Each call sends the user agent
// "lessonfair-uploader/0.1.0", allows 30 seconds to connect and 120 for the
// whole exchange, hands every HTTP status back as an answer, and follows at
// most three redirects one by one, each new address checked by the
// caller's rule before anything is sent to it. HTTPS is required, except
// plain HTTP to 127.0.0.1 while the agent allows it (a gateway on loopback:
// a test set-up).
//
// One agent serves one read on one thread: its calls share connections,
// name look-ups and TLS sessions. It is owned by that read, never by the
// process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lf/base/result.h"
#include "lf/gateway/client.h"
#include "lf/shops/url_parts.h"

namespace lf {

inline constexpr int MAX_REDIRECTS = 3;

struct AgentTimeouts {
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds whole{120'000};
};

struct ShopCall {
  std::string method = "GET";  // or "POST" with a body
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;
  // The most bytes of answer body read; a longer body fails the call.
  size_t body_limit = 0;
  // When set, an answer whose body cannot be read whole (longer than
  // `body_limit`, cut off, timed out) comes back with its status and an
  // empty body instead of failing the call.
  bool unreadable_body_empty = false;
  // When set, an answer other than 200 comes back without its body read.
  bool body_of_200_only = false;
  // Texts that never show in a failure (tokens, keys).
  std::vector<std::string> secrets;
};

struct ShopReply {
  uint16_t status = 0;
  std::string body;
  std::string url;  // the address that answered
};

struct ShopCallError {
  enum class Kind {
    Refused,    // an address the rule does not allow; nothing was sent to it
    Transport,  // no usable answer: connection, TLS, time-out, redirects, size
  };
  Kind kind = Kind::Transport;
  std::string text;  // the HTTP client's description, secrets redacted
};

// Whether a call may go to an address: given the address as text and as
// libcurl reads it (null when it cannot), for the first address and for
// every redirect.
using HopRule = std::function<bool(std::string_view address, const UrlParts* parts)>;

// A rule that lets a call go only where it started (same scheme, host and
// port), so that what it carries never reaches another host.
HopRule same_origin_as(const UrlParts& first);

class ShopAgent {
 public:
  explicit ShopAgent(bool loopback_allowed, AgentTimeouts timeouts = {});
  ~ShopAgent();
  ShopAgent(const ShopAgent&) = delete;
  ShopAgent& operator=(const ShopAgent&) = delete;

  // True when `parts` is plain HTTP to exactly 127.0.0.1 without a user
  // part and the agent allows that.
  bool plain_http_to(const UrlParts& parts) const;

  // One call. A redirect (301, 302, 303, 307, 308 with a Location) is
  // followed when `rule` allows its address; 303, and 301 or 302 of a POST,
  // continue as a GET without the body.
  Result<ShopReply, ShopCallError> send(const ShopCall& call, const HopRule& rule);

 private:
  struct Share;
  std::unique_ptr<Share> share_;
  bool loopback_allowed_;
  AgentTimeouts timeouts_;
};

// Whether picture addresses and shop calls may use plain HTTP to 127.0.0.1:
// only while the gateway itself is on loopback, as in a test set-up.
bool loopback_allowed_for(std::string_view gateway);

}  // namespace lf
