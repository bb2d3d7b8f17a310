/*
 * Reads the request with which the browser comes back from a sign-in and builds the pages it gets
 * in return. callback_query checks the request line and cuts out the query; callback_result parses
 * that into a grant or a problem word. The answers are plain strings, so the sending is left to
 * the caller, and nothing here keeps state.
 */
#include "lf/shops/callback_request.h"

#include <vector>

#include "lf/base/text.h"
#include "lf/base/unicode.h"

namespace lf {
namespace {

constexpr std::string_view PAGE_STYLE =
    "body{font-family:system-ui,sans-serif;max-width:32rem;margin:4rem auto;padding:0 1rem;color:#1f2937}";

// The style is filled in as an argument, since its braces would otherwise read as placeholders.
// Heading and paragraph go in unescaped and must already be valid HTML text.
std::string page(std::string_view heading, std::string_view paragraph) {
  return fill(
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Lessonfair Uploader</title>"
      "<style>{}</style></head><body><h1>{}</h1><p>{}</p></body></html>",
      PAGE_STYLE, heading, paragraph);
}

// The first two words of `line`, split at Unicode white space.
std::vector<std::string_view> first_two_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  size_t word_start = std::string_view::npos;
  while (pos < line.size() && words.size() < 2) {
    size_t here = pos;
    bool space = is_white_space(next_char(line, pos));
    if (!space && word_start == std::string_view::npos) word_start = here;
    if (space && word_start != std::string_view::npos) {
      words.push_back(line.substr(word_start, here - word_start));
      word_start = std::string_view::npos;
    }
  }
  if (word_start != std::string_view::npos && words.size() < 2) words.push_back(line.substr(word_start));
  return words;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view return_path(Shop shop) { return shop == Shop::Etsy ? "/etsy/done" : "/shopify/done"; }

std::optional<std::string> callback_query(std::string_view line, std::string_view path) {
  if (!is_valid_utf8(line)) return std::nullopt;
  std::vector<std::string_view> words = first_two_words(line);
  if (words.size() < 2 || words[0] != "GET") return std::nullopt;
  std::string_view target = words[1];
  size_t question = target.find('?');
  // The path must match whole: for GET /etsy/done?grant=abc the query is grant=abc, while the bare
  // path gives an empty query rather than none.
  if (target.substr(0, question) != path) return std::nullopt;
  if (question == std::string_view::npos) return std::string();
  return std::string(target.substr(question + 1));
}

CallbackResult callback_result(std::string_view query) {
  auto parameters = parse_query(query);
  CallbackResult result;
  // An empty grant counts as missing, and a real grant wins over an error sent with it.
  if (auto grant = parameters.find("grant"); grant != parameters.end() && !grant->second.empty()) {
    result.grant = grant->second;
    return result;
  }
  auto error = parameters.find("error");
  result.problem = error != parameters.end() ? error->second : "unknown";
  return result;
}

std::unordered_map<std::string, std::string> parse_query(std::string_view query) {
  std::unordered_map<std::string, std::string> parameters;
  while (true) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (size_t equals = piece.find('='); equals != std::string_view::npos) {
      // Splitting comes before decoding, so an escaped ampersand stays in its value. A repeated
      // name keeps the last value: a=1&b&a=2 gives just a with 2, as a piece without an equals
      // sign is skipped.
      parameters[percent_decode(piece.substr(0, equals))] = percent_decode(piece.substr(equals + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return parameters;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A percent sign without two hex digits after it stays as it is, so 100% is kept whole, while
    // %2B gives a plus sign that is not turned into a space.
    if (c == '%' && i + 2 < text.size()) {
      int high = hex_digit(text[i + 1]);
      int low = hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    bytes += c == '+' ? ' ' : c;
  }
  // Repaired once all bytes are joined, since one character may span several escapes, as in
  // %C3%A9.
  return lossy_utf8(bytes);
}

std::string callback_response(std::string_view status, std::string_view body) {
  return fill(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
      "Connection: close\r\n\r\n{}",
      status, body.size(), body);
}

std::string success_page() {
  return page("You're Connected", "Go back to the Lessonfair Uploader. You can close this tab.");
}

std::string failure_page(Shop shop) {
  return page(fill("{} Didn't Connect", shop_name(shop)),
              "Go back to the Lessonfair Uploader to see what to do next. You can close this tab.");
}

}  // namespace lf
