// The quick way to the value parse_strict_json makes: simdjson reads the
// text and the same Json is built from what it found. Anything it refuses,
// or that its reading could tell apart from the strict parser's, answers
// nothing, and the strict parser then reads the text and says what is wrong.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "lf/base/json.h"

namespace lf {

// simdjson's reading takes memory beside the value it becomes; larger
// documents go to the strict parser alone, which needs none.
inline constexpr size_t MAX_FAST_JSON_BYTES = 32u << 20;

// The document in `bytes` (one leading byte order mark skipped), exactly as
// the strict parser builds it, or nothing.
std::optional<Json> parse_json_fast(std::string_view bytes);

}  // namespace lf
