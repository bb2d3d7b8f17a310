/*
 * Fills "{}" holes in a message pattern and joins lists of texts.
 */
#include "lf/base/text.h"

namespace lf {

std::string fill_texts(std::string_view pattern, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(pattern.size() + 16 * args.size());
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Once the arguments run out, a further "{}" stays as text. Only the pattern is scanned, so a
    // "{}" inside an argument is not filled.
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next < args.size()) {
      out += args[next++];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string join_texts(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

}  // namespace lf
