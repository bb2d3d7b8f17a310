// The loopback listener's side of HTTP during a browser sign-in: which
// request lines it takes, the query they carry, percent coding, and the
// byte-exact answers it sends back. Pure functions on text; the listener
// itself is in browser_sign_in.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lf/gateway/client.h"  // percent_encode
#include "lf/shops/tokens.h"

namespace lf {

// The most bytes of a request line that are looked at.
inline constexpr size_t MAX_REQUEST_LINE = 8192;

// The path the gateway sends the browser back to: "/etsy/done" or
// "/shopify/done".
std::string_view return_path(Shop shop);

// The query of a request line (the bytes up to its first line feed) when it
// asks "GET" for exactly `path`: valid UTF-8, split at white space, the
// first word "GET" and the target the next; the target's part before its
// first "?" must equal `path` byte for byte. The query is empty when the
// target has no "?". None for every other line.
std::optional<std::string> callback_query(std::string_view line, std::string_view path);

// How a query on the return path ends the wait: the grant when `grant` is
// present and not empty, else the problem code in `error` ("unknown" when
// there is none; an empty code stays empty).
struct CallbackResult {
  std::optional<std::string> grant;
  std::string problem;
};
CallbackResult callback_result(std::string_view query);

// Query parameters: split at "&", each piece at its first "=" (a piece
// without one is skipped), names and values percent-decoded; a later name
// replaces an earlier one.
std::unordered_map<std::string, std::string> parse_query(std::string_view query);

// "%" and two hex digits become their byte, "+" a space, any other byte
// stays; the result is read as UTF-8 with U+FFFD for each invalid sequence.
std::string percent_decode(std::string_view text);

// One HTTP/1.1 answer that closes the connection: `status` is "200 OK" or
// "404 Not Found", `body` an HTML page (or empty).
std::string callback_response(std::string_view status, std::string_view body);

// The page the browser shows once the sign-in came back with a grant, and
// the one for a problem; neither repeats anything of the request.
std::string success_page();
std::string failure_page(Shop shop);

}  // namespace lf
