// Matching a shop's products to the teacher's own files, shared by the
// shop drafts: every candidate file's facts are read once per read, each
// product keeps its best candidates, and the best pairs across the whole
// shop decide, so that no file is given to two products.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lf/drafts/draft.h"
#include "lf/drafts/sold_files.h"

namespace lf {

inline constexpr double CHOICE_SCORE = 0.25;  // the least score of a candidate
inline constexpr double ASSIGN_SCORE = 0.5;   // the least score of a matched file
inline constexpr size_t MAX_CHOICES = 6;

// Token texts as small numbers, given out once per read: scoring a pair
// then compares numbers instead of hashing texts.
class TokenIds {
 public:
  uint32_t add(const std::string& token);
  std::optional<uint32_t> find(const std::string& token) const;

 private:
  std::unordered_map<std::string, uint32_t> ids_;
};

// A file of the folder with what scoring and offering it need, read once.
struct Candidate {
  std::string path;
  std::string lower_name;  // the file name lower-cased
  std::string stem_slug;   // slug of the name without its extension
  uint64_t size = 0;       // 0 when it cannot be read
  int64_t modified = 0;    // Unix seconds; 0 when it cannot be read or lies before 1970
  std::vector<uint32_t> tokens;  // sorted ids of its file_tokens
};

// A candidate of a file the walk found, with the size and time of the
// walk's one look at it.
Candidate candidate_of(std::string_view root, const SoldFile& file, TokenIds& ids);

// A file named by the caller, looked at here (links followed); what cannot
// be read counts as 0.
SoldFile looked_at(const std::filesystem::path& path);

// The sold files under `root` (collect_sold_files), in its order: a
// candidate's index is its file number.
std::vector<Candidate> sold_candidates(const std::string& root, TokenIds& ids);

// A title's tokens as the candidates know them; made after every candidate,
// so that a token no candidate has matches none.
struct WantedTitle {
  size_t count = 0;             // every token of the title
  std::vector<uint32_t> known;  // those some candidate has
};
WantedTitle wanted_title(std::string_view title, const TokenIds& ids);

// title_similarity without the slug check, on token ids: the same
// arithmetic on the same counts, so the same score.
double title_score(const WantedTitle& wanted, const Candidate& candidate);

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
