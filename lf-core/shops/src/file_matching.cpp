#include "lf/shops/file_matching.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>

#include <sys/stat.h>

#include "lf/base/unicode.h"
#include "lf/drafts/paths.h"
#include "lf/drafts/sold_files.h"
#include "lf/drafts/text_helpers.h"

namespace lf {

namespace fs = std::filesystem;

Candidate candidate_of(std::string_view root, const std::string& path) {
  Candidate candidate;
  candidate.path = path;
  std::optional<std::string_view> name = last_component(path);
  candidate.lower_name = name ? to_lower(*name) : std::string();
  candidate.stem_slug = name ? slug(lossy_utf8(name_stem(*name))) : std::string();
  candidate.tokens = file_tokens(root, path);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    candidate.size = static_cast<uint64_t>(info.st_size);
    candidate.modified = info.st_mtim.tv_sec < 0 ? 0 : static_cast<int64_t>(info.st_mtim.tv_sec);
  }
  return candidate;
}

std::vector<Candidate> sold_candidates(const std::string& root) {
  std::vector<fs::path> found;
  collect_sold_files(fs::path(root), found, 0);
  std::vector<Candidate> candidates;
  candidates.reserve(found.size());
  for (const fs::path& path : found) candidates.push_back(candidate_of(root, path.string()));
  return candidates;
}

std::vector<Choice> best_choices(const std::vector<Candidate>& candidates, const CandidateScore& score) {
  std::vector<Choice> choices;
  for (size_t i = 0; i < candidates.size(); ++i) {
    double s = score(candidates[i]);
    if (s >= CHOICE_SCORE) choices.emplace_back(i, s);
  }
  std::stable_sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (choices.size() > MAX_CHOICES) choices.resize(MAX_CHOICES);
  return choices;
}

std::vector<std::optional<size_t>> assign_files(const std::vector<std::vector<Choice>>& choices) {
  std::vector<std::tuple<double, size_t, size_t>> pairs;
  for (size_t product = 0; product < choices.size(); ++product) {
    for (const auto& [candidate, s] : choices[product]) {
      if (s >= ASSIGN_SCORE) pairs.emplace_back(s, product, candidate);
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
    return std::make_pair(std::get<1>(a), std::get<2>(a)) < std::make_pair(std::get<1>(b), std::get<2>(b));
  });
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
