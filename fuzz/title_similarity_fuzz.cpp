// title_similarity on any bytes, cut at NUL bytes into the title, the
// expected slug, the root and the file: the score lies in [-0.2, 1.0], and
// title_tokens gives lower-cased tokens without repeats or stop words.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "lf/drafts/guessing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view parts[4];
  for (auto& part : parts) {
    size_t end = std::min(rest.find('\0'), rest.size());
    part = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  const double score = lf::title_similarity(parts[0], parts[1], parts[2], parts[3]);
  if (!(score >= -0.2 - 1e-12 && score <= 1.0 + 1e-12)) std::abort();

  const auto tokens = lf::title_tokens(parts[0]);
  std::set<std::string> seen;
  for (const auto& token : tokens) {
    if (token.empty() || !seen.insert(token).second) std::abort();
    if (std::find(lf::TITLE_STOP_WORDS.begin(), lf::TITLE_STOP_WORDS.end(), token) != lf::TITLE_STOP_WORDS.end()) {
      std::abort();
    }
  }
  return 0;
}
