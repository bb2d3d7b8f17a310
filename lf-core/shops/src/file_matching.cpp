/*
 * Matches product titles to files in a folder by the words they share. Files become candidates
 * whose words are held as sorted numbers, titles are translated with the same TokenIds, and the
 * scores then lead to a short list per product and at most one file for each. The candidates have
 * to be built before the titles are translated, because only they add words to TokenIds; a title
 * merely looks words up.
 */
#include "lf/shops/file_matching.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>

#include <sys/stat.h>

#include "lf/base/unicode.h"
#include "lf/drafts/guessing.h"
#include "lf/drafts/paths.h"
#include "lf/drafts/sold_files.h"
#include "lf/drafts/text_helpers.h"

namespace lf {

namespace fs = std::filesystem;

// A new token gets the number of tokens known so far, and a known one keeps its number: adding
// "a", "b", "a" gives 0, 1, 0.
uint32_t TokenIds::add(const std::string& token) {
  return ids_.try_emplace(token, static_cast<uint32_t>(ids_.size())).first->second;
}

std::optional<uint32_t> TokenIds::find(const std::string& token) const {
  auto found = ids_.find(token);
  if (found == ids_.end()) return std::nullopt;
  return found->second;
}

Candidate candidate_of(std::string_view root, const SoldFile& file, TokenIds& ids) {
  Candidate candidate;
  candidate.path = file.path.string();
  std::optional<std::string_view> name = last_component(candidate.path);
  candidate.lower_name = name ? to_lower(*name) : std::string();
  candidate.stem_slug = name ? slug(lossy_utf8(name_stem(*name))) : std::string();
  candidate.size = file.size;
  candidate.modified = file.modified;
  for (const std::string& token : file_tokens(root, candidate.path).found) candidate.tokens.push_back(ids.add(token));
  // title_score searches these numbers with binary_search, which needs them sorted.
  std::sort(candidate.tokens.begin(), candidate.tokens.end());
  return candidate;
}

// When stat fails, size and time stay at their defaults and the file is still returned. Times
// before 1970 are raised to 0.
SoldFile looked_at(const fs::path& path) {
  SoldFile file{path};
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    file.size = static_cast<uint64_t>(info.st_size);
    file.modified = info.st_mtim.tv_sec < 0 ? 0 : static_cast<int64_t>(info.st_mtim.tv_sec);
  }
  return file;
}

std::vector<Candidate> sold_candidates(const std::string& root, TokenIds& ids) {
  std::vector<SoldFile> found;
  collect_sold_files(fs::path(root), found, 0);
  std::vector<Candidate> candidates;
  candidates.reserve(found.size());
  for (const SoldFile& file : found) candidates.push_back(candidate_of(root, file, ids));
  return candidates;
}

// The count covers the title's whole token list, also words that no candidate has. Those words
// cannot match, but they still lower the share in title_score.
WantedTitle wanted_title(std::string_view title, const TokenIds& ids) {
  const std::vector<std::string> tokens = title_tokens(title);
  WantedTitle wanted{tokens.size(), {}};
  for (const std::string& token : tokens) {
    if (std::optional<uint32_t> id = ids.find(token)) wanted.known.push_back(*id);
  }
  return wanted;
}

// The share of title words found in the file, less 0.02 for each further word of the file, up to
// 0.2. With 3 of 4 title words found in a file of 5 words, the score is 0.75 - 0.04 = 0.71. A
// title without words scores 0, which also avoids dividing by zero.
double title_score(const WantedTitle& wanted, const Candidate& candidate) {
  if (wanted.count == 0) return 0.0;
  size_t matched = 0;
  for (uint32_t id : wanted.known) {
    matched += std::binary_search(candidate.tokens.begin(), candidate.tokens.end(), id) ? 1 : 0;
  }
  const size_t extra = candidate.tokens.size() - matched;
  const double share = static_cast<double>(matched) / static_cast<double>(wanted.count);
  return share - std::min(0.02 * static_cast<double>(extra), 0.2);
}

// Each choice pairs an index into candidates with its score, so the indexes hold only as long as
// that vector keeps its order.
std::vector<Choice> best_choices(const std::vector<Candidate>& candidates, const CandidateScore& score) {
  std::vector<Choice> choices;
  for (size_t i = 0; i < candidates.size(); ++i) {
    double s = score(candidates[i]);
    if (s >= CHOICE_SCORE) choices.emplace_back(i, s);
  }
  std::stable_sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  // Cut only after sorting, so the best scores remain.
  if (choices.size() > MAX_CHOICES) choices.resize(MAX_CHOICES);
  return choices;
}

// Hands out files greedily, strongest pair first across all products. If product 0 scores 0.9 on
// file A and 0.8 on file B, and product 1 scores 0.95 on A, then product 1 gets A and product 0
// gets B, provided these scores reach ASSIGN_SCORE.
std::vector<std::optional<size_t>> assign_files(const std::vector<std::vector<Choice>>& choices) {
  std::vector<std::tuple<double, size_t, size_t>> pairs;
  for (size_t product = 0; product < choices.size(); ++product) {
    for (const auto& [candidate, s] : choices[product]) {
      if (s >= ASSIGN_SCORE) pairs.emplace_back(s, product, candidate);
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
    // Equal scores fall back to product and then candidate, so the outcome does not depend on how
    // std::sort treats ties.
    return std::make_pair(std::get<1>(a), std::get<2>(a)) < std::make_pair(std::get<1>(b), std::get<2>(b));
  });
  // One entry per product, in the order of choices; it stays empty when no file was left or good
  // enough.
  std::vector<std::optional<size_t>> given(choices.size());
  std::set<size_t> taken;
  for (const auto& [s, product, candidate] : pairs) {
    if (given[product] || taken.count(candidate)) continue;
    given[product] = candidate;
    taken.insert(candidate);
  }
  return given;
}

FileChoice file_choice(std::string_view root, const Candidate& candidate) {
  return {relative_display_path(root, candidate.path), candidate.size, candidate.modified};
}

}  // namespace lf
