// Matching a shop's products to the teacher's own files, shared by the
// shop drafts: every candidate file's facts are read once per read, each
// product keeps its best candidates, and the best pairs across the whole
// shop decide, so that no file is given to two products.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lf/drafts/draft.h"
#include "lf/drafts/guessing.h"

namespace lf {

inline constexpr double CHOICE_SCORE = 0.25;  // the least score of a candidate
inline constexpr double ASSIGN_SCORE = 0.5;   // the least score of a matched file
inline constexpr size_t MAX_CHOICES = 6;

// A file of the folder with what scoring and offering it need.
struct Candidate {
  std::string path;
  std::string lower_name;  // the file name lower-cased
  std::string stem_slug;   // slug of the name without its extension
  uint64_t size = 0;       // 0 when it cannot be read
  int64_t modified = 0;    // Unix seconds; 0 when it cannot be read or lies before 1970
  FileTokens tokens;
};

// One stat per file (links followed).
Candidate candidate_of(std::string_view root, const std::string& path);

// The sold files under `root` (collect_sold_files), in its order: a
// candidate's index is its file number.
std::vector<Candidate> sold_candidates(const std::string& root);

using Choice = std::pair<size_t, double>;  // candidate index, score
using CandidateScore = std::function<double(const Candidate&)>;

// The candidates scoring at least CHOICE_SCORE (a score that is not a
// number never does), best first, equal scores by file number; at most
// MAX_CHOICES.
std::vector<Choice> best_choices(const std::vector<Candidate>& candidates, const CandidateScore& score);

// The file of each product: the pairs scoring at least ASSIGN_SCORE, best
// first (equal scores by product, then by file number), each giving its
// file to its product while both are still free.
std::vector<std::optional<size_t>> assign_files(const std::vector<std::vector<Choice>>& choices);

// A candidate as the draft offers it, its path relative to `root`.
FileChoice file_choice(std::string_view root, const Candidate& candidate);

}  // namespace lf
