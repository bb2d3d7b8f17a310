// Keeping secrets out of the texts a shop call hands back: the API key and a
// shop's tokens become "[redacted]" in every server message and transport
// text before a sentence is made of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lf/gateway/api_error.h"

namespace lf {

// `text` with every occurrence of each non-empty secret replaced by
// "[redacted]"; longer secrets first, so one that holds another is hidden
// whole.
std::string redact_secrets(std::string_view text, std::vector<std::string_view> secrets);

// The same error with its server message or transport text redacted.
ApiError redact_secrets(const ApiError& error, const std::vector<std::string_view>& secrets);

}  // namespace lf
