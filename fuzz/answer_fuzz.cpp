// Gateway answers are outside input: whatever the body, reading it must not
// crash, the message drawn from it is one short clean line, and the API key
// never survives into an error text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lf/base/unicode.h"
#include "lf/gateway/api_error.h"
#include "lf/gateway/client.h"

namespace {

constexpr std::string_view KEY = "K3Y";

void check(bool condition) {
  if (!condition) std::abort();
}

void check_message(const std::string& message) {
  check(lf::char_count(message) <= 200);
  size_t pos = 0;
  while (pos < message.size()) {
    char32_t c = lf::next_char(message, pos);
    check(c > 31 && !(c >= 127 && c <= 159));
  }
  check(message.empty() || (message.front() != ' ' && message.back() != ' '));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint16_t status = static_cast<uint16_t>(100 + (data[0] << 8 | data[1]) % 500);
  std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  // The client hands on only valid UTF-8; anything else counts as empty.
  if (!lf::is_valid_utf8(body)) body = {};

  check_message(lf::error_message(body));
  lf::ApiResult<lf::ApiAnswer> answer = lf::read_answer(KEY, status, body, {200, 201, 422});
  if (!answer) {
    check(answer.error().text().find(KEY) == std::string::npos);
  } else {
    (void)lf::expect_object(answer->body);
  }
  check(lf::redact_key(KEY, body).find(KEY) == std::string::npos);
  return 0;
}
