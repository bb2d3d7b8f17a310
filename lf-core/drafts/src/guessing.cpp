/*
 * Guesses a product's subject and grades from text, and scores how well a file's name fits a
 * title. Grades come from three patterns and a few phrases, gathered into one list without repeats
 * and sorted at the end. For the score, title and file name are cut into lower-case tokens by the
 * same function, so the two sides can be compared directly. The patterns and the lowered subject
 * names are built on first use and kept.
 */
#include "lf/drafts/guessing.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "lf/base/pattern.h"
#include "lf/base/unicode.h"
#include "lf/drafts/paths.h"
#include "lf/drafts/text_helpers.h"
#include "lf/sets/vocabulary.h"

namespace lf {

namespace {

// "3rd grade", "10th-Grade": group 1 the grade.
const Pattern& ordinal_pattern() {
  // The word boundary and the suffix right after the number keep "13th grade" from being read as 1
  // or 3.
  static const Pattern pattern = Pattern::compile(R"((?i)\b(1[0-2]|[1-9])(?:st|nd|rd|th)[\s_-]*grade)").value();
  return pattern;
}

// "Grades 3-5", "grade K to 2", "grade 4": group 1 the first grade, group 2
// the last one when a range is given. "\xE2\x80\x93" is an en dash.
const Pattern& grade_range_pattern() {
  // The boundary after each number makes "grade 45" no match instead of grade 4. The range part is
  // optional, so "grade 4" matches with group 2 unset.
  static const Pattern pattern =
      Pattern::compile(
          "(?i)\\bgrades?[\\s_-]*(k|1[0-2]|[1-9])\\b"
          "(?:[\\s_]*(?:-|\xE2\x80\x93|to|thru|through)[\\s_]*(1[0-2]|[1-9])\\b)?")
          .value();
  return pattern;
}

// "PreK-2", "pre-k – 3", "K-12": group 1 "k" or the Pre-K word, group 2 the
// last grade.
const Pattern& pre_k_pattern() {
  static const Pattern pattern =
      Pattern::compile("(?i)\\b(pre[\\s-]?k|k)[\\s_]*(?:-|\xE2\x80\x93)[\\s_]*(1[0-2]|[1-9])\\b").value();
  return pattern;
}

int grade_number(std::string_view digits) {
  int n = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return n;
}

// A first grade of a range: the "k" branch (case folding also lets the
// Kelvin sign through) is 0, digits their number.
int first_grade(std::string_view group) {
  const bool digits = !group.empty() && group.front() >= '0' && group.front() <= '9';
  return digits ? grade_number(group) : 0;
}

// Several patterns can find the same grade in one text, so each code is added only once.
void add_code(std::string code, std::vector<std::string>& codes) {
  if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(std::move(code));
}

std::string replace_dashes_with_spaces(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  std::replace(text.begin(), text.end(), '-', ' ');
  return text;
}

const std::array<std::string, SUBJECT_NAMES.size()>& lowered_subject_names() {
  static const auto names = [] {
    std::array<std::string, SUBJECT_NAMES.size()> out;
    // Index i here matches index i of SUBJECT_NAMES, which lets a lower-case match return the
    // original spelling.
    for (size_t i = 0; i < SUBJECT_NAMES.size(); ++i) out[i] = to_lower(SUBJECT_NAMES[i]);
    return out;
  }();
  return names;
}

bool is_stop_word(std::string_view token) {
  return std::find(TITLE_STOP_WORDS.begin(), TITLE_STOP_WORDS.end(), token) != TITLE_STOP_WORDS.end();
}

// Adds the tokens of `text` to `set`.
void add_tokens(std::string_view text, std::unordered_set<std::string>& set) {
  for (auto& token : title_tokens(text)) set.insert(std::move(token));
}

}  // namespace

std::optional<std::string_view> subject_from_word(std::string_view word) {
  // Separators become spaces before trimming, so "_Word-Two_" is looked up as "word two". Subject
  // names are tried before aliases.
  const std::string spaced = replace_dashes_with_spaces(to_lower(word));
  const std::string_view key = trim_space(spaced);
  const auto& lowered = lowered_subject_names();
  for (size_t i = 0; i < lowered.size(); ++i) {
    if (lowered[i] == key) return SUBJECT_NAMES[i];
  }
  for (const auto& [alias, subject] : SUBJECT_ALIASES) {
    if (alias == key) return subject;
  }
  return std::nullopt;
}

// "Grades K-2" matches the range pattern as 0 to 2 and gives K, 1 and 2; the Pre-K pattern matches
// its "K-2" too, and add_code drops the repeats.
std::vector<std::string> guess_grades(std::string_view text) {
  const std::string subject = lossy_utf8(text);
  std::vector<std::string> codes;
  for (const Match& match : ordinal_pattern().find_all(subject)) add_code(std::string(*match.groups[1]), codes);
  for (const Match& match : grade_range_pattern().find_all(subject)) {
    const int first = first_grade(*match.groups[1]);
    const bool ranged = match.groups.size() > 2 && match.groups[2].has_value();
    // A single grade is a range from itself to itself.
    add_grade_range(first, ranged ? grade_number(*match.groups[2]) : first, codes);
  }
  for (const Match& match : pre_k_pattern().find_all(subject)) {
    // "PreK-2" gives PREK here and then K, 1 and 2 from the range, which starts at 0 for either
    // word.
    if (to_lower(*match.groups[1]).starts_with("pre")) add_code("PREK", codes);
    add_grade_range(0, grade_number(*match.groups[2]), codes);
  }
  const std::string lower = to_lower(subject);
  // Finds the words anywhere in the lowered text, even inside longer words.
  auto mentions = [&](std::string_view words) { return lower.find(words) != std::string::npos; };
  if (mentions("kindergarten")) add_code("K", codes);
  if (mentions("preschool") || mentions("pre-k") || mentions("prek")) add_code("PREK", codes);
  if (mentions("high school")) {
    for (const char* code : {"9", "10", "11", "12"}) add_code(code, codes);
  }
  if (mentions("middle school")) {
    for (const char* code : {"6", "7", "8"}) add_code(code, codes);
  }
  sort_grades(codes);
  return codes;
}

void add_grade_range(int first, int last, std::vector<std::string>& codes) {
  // K counts as 0, so K to 12 spans exactly 12 and is the widest range accepted. One that runs
  // backwards, such as 5 to 3, adds nothing.
  if (last < first || last - first > 12) return;
  for (int n = first; n <= last; ++n) add_code(n == 0 ? "K" : std::to_string(n), codes);
}

// Cuts text at each character that is not a letter or digit, then drops stop words and repeats.
// Tokens keep the order of their first appearance.
std::vector<std::string> title_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::unordered_set<std::string> seen;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    std::string token = to_lower(piece);
    // Cleared before the stop word test, or a dropped word would run into the next one.
    piece.clear();
    if (is_stop_word(token) || !seen.insert(token).second) return;
    tokens.push_back(std::move(token));
  };
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    // next_char moves `at` past one whole character, so the bytes from `start` to `at` keep a
    // multi-byte letter together.
    const char32_t c = next_char(text, at);
    if (is_alphanumeric(c)) {
      piece.append(text.substr(start, at - start));
    } else {
      flush();
    }
  }
  // The last word has no separator after it to end it.
  flush();
  return tokens;
}

// Collects tokens from the file's stem and from the folder it lies in, since a file may be named
// plainly inside a well-named folder. The root's own name is left out: it would count the same for
// each file directly in it.
FileTokens file_tokens(std::string_view root, std::string_view file) {
  const auto parts = path_components(file);
  const auto name = last_component(file);
  FileTokens tokens;
  add_tokens(name ? lossy_utf8(name_stem(*name)) : std::string(), tokens.found);
  if (parts.size() >= 2) {
    const std::vector<std::string_view> parent(parts.begin(), parts.end() - 1);
    const std::string_view folder = parent.back();
    const bool is_name = folder != "/" && folder != "..";
    if (is_name && parent != path_components(root)) add_tokens(lossy_utf8(folder), tokens.found);
  }
  return tokens;
}

// The share of wanted tokens found, less 0.02 for each other token in the file, up to 0.2. With 3
// of 4 found and 2 others, that is 0.75 - 0.04 = 0.71. The wanted tokens must be distinct, as
// title_tokens makes them: a repeat would count twice in `matched` and could push it past the
// number found, wrapping `extra`.
double title_similarity(const std::vector<std::string>& wanted, const FileTokens& file) {
  if (wanted.empty()) return 0.0;
  size_t matched = 0;
  for (const auto& token : wanted) matched += file.found.count(token);
  const size_t extra = file.found.size() - matched;
  const double share = static_cast<double>(matched) / static_cast<double>(wanted.size());
  return share - std::min(0.02 * static_cast<double>(extra), 0.2);
}

double title_similarity(std::string_view title, std::string_view expected_slug, std::string_view root,
                        std::string_view file) {
  // A stem whose slug equals the expected one scores 1.0 whatever its tokens are. An empty
  // expected slug skips this test.
  if (!expected_slug.empty()) {
    const auto name = last_component(file);
    const std::string stem = name ? lossy_utf8(name_stem(*name)) : std::string();
    if (slug(stem) == expected_slug) return 1.0;
  }
  const auto wanted = title_tokens(title);
  if (wanted.empty()) return 0.0;
  return title_similarity(wanted, file_tokens(root, file));
}

}  // namespace lf
