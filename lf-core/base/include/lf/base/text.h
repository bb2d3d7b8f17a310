// Filling the system's message texts: each "{}" in a pattern takes the next
// argument in turn; every other character, braces included, stays as it is
// (several messages quote JSON such as {"number": count}).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace lf {

std::string fill_texts(std::string_view pattern, const std::vector<std::string>& args);

template <class... Args>
std::string fill(std::string_view pattern, const Args&... args) {
  return fill_texts(pattern, {fmt::to_string(args)...});
}

// The texts joined by `separator` ("a, b, c").
std::string join_texts(const std::vector<std::string>& texts, std::string_view separator);

}  // namespace lf
