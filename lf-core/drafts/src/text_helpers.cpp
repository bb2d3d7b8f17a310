#include "lf/drafts/text_helpers.h"

#include "lf/base/unicode.h"

namespace lf {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string slug(std::string_view text) {
  const std::string lower = to_lower(text);
  // Every byte of a character outside ASCII (and every invalid byte) is 0x80
  // or above, so a scan of bytes finds the same runs of [^a-z0-9] as a
  // scan of characters would.
  std::string out;
  out.reserve(lower.size());
  bool in_run = false;
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (in_run && !out.empty()) out += '-';
      out += c;
      in_run = false;
      if (out.size() > MAX_SLUG_CHARS) break;  // the rest would be cut anyway
    } else {
      in_run = true;
    }
  }
  // The text holds only ASCII now: characters are bytes.
  std::string_view kept = std::string_view(out).substr(0, MAX_SLUG_CHARS);
  return std::string(trim_dashes(kept));
}

std::string_view trim_dashes(std::string_view text) {
  while (!text.empty() && text.front() == '-') text.remove_prefix(1);
  while (!text.empty() && text.back() == '-') text.remove_suffix(1);
  return text;
}

}  // namespace lf
