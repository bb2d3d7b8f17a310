/*
 * Replaces secrets in texts and in API errors with a fixed mark, scanning the text once from left
 * to right.
 */
#include "lf/shops/redaction.h"

#include <algorithm>

namespace lf {

std::string redact_secrets(std::string_view text, std::vector<std::string_view> secrets) {
  // An empty secret would match at each position without moving forward, and the loop would not
  // end.
  std::erase_if(secrets, [](std::string_view secret) { return secret.empty(); });
  // Longest first: with the secrets "abc" and "abcdef", the text "abcdef" is replaced whole
  // instead of leaving "def" behind.
  std::sort(secrets.begin(), secrets.end(),
            [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  // One pass, so that "[redacted]" itself is never searched again.
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    auto found = std::find_if(secrets.begin(), secrets.end(),
                              [&](std::string_view secret) { return text.substr(pos).starts_with(secret); });
    if (found == secrets.end()) {
      out += text[pos++];
    } else {
      out += "[redacted]";
      pos += found->size();
    }
  }
  return out;
}

// Rebuilds the error with the same kind, and for Http the same status. KeyRejected is returned as
// it is.
ApiError redact_secrets(const ApiError& error, const std::vector<std::string_view>& secrets) {
  std::string text = redact_secrets(error.text(), secrets);
  switch (error.kind()) {
    case ApiErrorKind::KeyRejected: return error;
    case ApiErrorKind::Http: return ApiError::http(error.status(), std::move(text));
    case ApiErrorKind::SwitchedOff: return ApiError::switched_off(std::move(text));
    case ApiErrorKind::Unreachable: return ApiError::unreachable(std::move(text));
    case ApiErrorKind::Unreadable: return ApiError::unreadable(std::move(text));
  }
  return error;
}

}  // namespace lf
