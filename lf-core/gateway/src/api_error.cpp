/*
 * Turns gateway failures into sentences for the user and draws a short message out of an error
 * answer's body. The factories fix which fields each kind of error carries, and message() relies
 * on that when it picks its wording. A body passes through error_message, which tries JSON first,
 * then plain text, and sends what it finds through shorten_message. Texts are stored as handed
 * over, so the API key must already be redacted by then.
 */
#include "lf/gateway/api_error.h"

#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/sets/strict_json.h"

namespace lf {

namespace {

constexpr size_t MAX_MESSAGE_CHARS = 200;

// Covers both control ranges and DEL, which lies between them at 127.
bool is_control(char32_t c) { return c <= 31 || (c >= 127 && c <= 159); }

bool is_blank(std::string_view text) { return trim_space(text).empty(); }

// The first line of `text`, without its line feed and a carriage return
// just before it.
std::string_view first_line(std::string_view text) {
  // Without a line feed, find gives npos and substr takes the whole text.
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

ApiError ApiError::key_rejected(uint16_t status) { return ApiError(ApiErrorKind::KeyRejected, status, {}); }

ApiError ApiError::http(uint16_t status, std::string message) {
  return ApiError(ApiErrorKind::Http, status, std::move(message));
}

ApiError ApiError::switched_off(std::string message) {
  return ApiError(ApiErrorKind::SwitchedOff, 0, std::move(message));
}

ApiError ApiError::unreachable(std::string transport_text) {
  return ApiError(ApiErrorKind::Unreachable, 0, std::move(transport_text));
}

ApiError ApiError::unreadable(std::string phrase) {
  return ApiError(ApiErrorKind::Unreadable, 0, std::move(phrase));
}

// Http and SwitchedOff may have an empty text, because error_message returns nothing for a blank
// or HTML body. Their shorter wording avoids a sentence ending in a bare colon.
std::string ApiError::message() const {
  switch (kind_) {
    case ApiErrorKind::KeyRejected:
      // KeyRejected stores the status just for this choice; any value but 401 gets the sentence
      // about the plan.
      if (status_ == 401) return "Lessonfair did not recognise that API key.";
      return "That API key is not allowed to upload. Uploading needs a Paid plan.";
    case ApiErrorKind::Http:
      if (text_.empty()) return fill("HTTP {}", status_);
      return fill("HTTP {}: {}", status_, text_);
    case ApiErrorKind::SwitchedOff:
      if (text_.empty()) return "Lessonfair has switched this off for now.";
      return fill("Lessonfair has switched this off for now: {}", text_);
    case ApiErrorKind::Unreachable:
      return fill("Could not reach Lessonfair: {}", text_);
    case ApiErrorKind::Unreadable:
      return fill("Lessonfair sent an answer this app cannot read ({}).", text_);
  }
  return {};
}

UploadError UploadError::paused() { return UploadError(UploadErrorKind::Paused, std::nullopt, {}); }

UploadError UploadError::api(ApiError error) {
  return UploadError(UploadErrorKind::Api, std::move(error), {});
}

UploadError UploadError::other(std::string sentence) {
  return UploadError(UploadErrorKind::Other, std::nullopt, std::move(sentence));
}

std::string UploadError::message() const {
  switch (kind_) {
    case UploadErrorKind::Paused: return "Paused.";
    // The dereference relies on api() being the one factory that makes this kind, and it always
    // fills api_.
    case UploadErrorKind::Api: return api_->message();
    case UploadErrorKind::Other: return sentence_;
  }
  return {};
}

std::string error_message(std::string_view body) {
  std::string_view trimmed = trim_space(body);
  if (trimmed.empty()) return {};
  // Parsed with the depth bound, since json_message may print the value.
  if (Result<Json> value = parse_strict_json(body)) return shorten_message(json_message(*value));
  if (trimmed.front() == '<') return {};
  return shorten_message(first_line(trimmed));
}

std::string json_message(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) {
    // The order of this list decides, not the order in the body: {"error":"a","message":"b"} gives
    // "b". A blank or non-string member is passed over, so a later name can still supply the text.
    for (const char* name : {"message", "error", "detail", "reason"}) {
      auto member = value.find(name);
      if (member != value.end() && member->is_string() && !is_blank(member->get_ref<const std::string&>())) {
        return member->get<std::string>();
      }
    }
    auto listings = value.find("listings");
    if (listings != value.end() && listings->is_array()) {
      for (const Json& listing : *listings) {
        if (!listing.is_object()) continue;
        auto reason = listing.find("reason");
        if (reason != listing.end() && reason->is_string() && !is_blank(reason->get_ref<const std::string&>())) {
          return reason->get<std::string>();
        }
      }
    }
  }
  return to_compact(value);
}

std::string shorten_message(std::string_view text) {
  // Control characters become spaces, then runs of white space one space.
  std::string line;
  line.reserve(text.size());
  bool pending_space = false;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = next_char(text, pos);
    if (is_control(c) || is_white_space(c)) {
      // A space is only noted here and written once another visible character follows. Leading and
      // trailing white space therefore vanish, and "\n busy\t\tnow " becomes "busy now".
      pending_space = !line.empty();
      continue;
    }
    if (pending_space) line += ' ';
    pending_space = false;
    append_utf8(line, c);
  }
  // Lengths are counted in characters, not bytes. 200 characters pass unchanged; 201 are cut to
  // 197 and three dots, 200 again. If the cut falls just after a space, trimming makes the result
  // one shorter.
  if (char_count(line) <= MAX_MESSAGE_CHARS) return line;
  std::string_view head = cut_chars(line, MAX_MESSAGE_CHARS - 3);
  std::string_view kept = trim_space(head);
  return std::string(kept) + "...";
}

}  // namespace lf
