// Guesses that turn names and free text into draft values: a subject from a
// folder name or tag, grade codes from a title or path, and how well a file
// fits a product's title. Only proposals: the teacher corrects them in the
// editor. Each answers a value for every input, invalid UTF-8 included, in
// time linear in its length; the text patterns are compiled once, on first
// use, and only read after that.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_set>
#include <vector>

namespace lf {

// Alias (lower-case, without "_" or "-") and the subject name it stands
// for, grouped by subject.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 69> SUBJECT_ALIASES = {{
    {"math", "Math"},
    {"maths", "Math"},
    {"mathematics", "Math"},
    {"algebra", "Math"},
    {"geometry", "Math"},
    {"ela", "English Language Arts"},
    {"english", "English Language Arts"},
    {"language arts", "English Language Arts"},
    {"writing", "English Language Arts"},
    {"grammar", "English Language Arts"},
    {"reading", "Reading & Literacy"},
    {"literacy", "Reading & Literacy"},
    {"phonics", "Reading & Literacy"},
    {"science", "Science"},
    {"biology", "Science"},
    {"chemistry", "Science"},
    {"physics", "Science"},
    {"stem", "Science"},
    {"social studies", "Social Studies"},
    {"geography", "Social Studies"},
    {"civics", "Social Studies"},
    {"history", "History"},
    {"art", "Art"},
    {"arts", "Art"},
    {"music", "Music"},
    {"drama", "Drama & Stage Arts"},
    {"theater", "Drama & Stage Arts"},
    {"theatre", "Drama & Stage Arts"},
    {"dance", "Dance"},
    {"pe", "Physical Education"},
    {"p.e.", "Physical Education"},
    {"gym", "Physical Education"},
    {"physical education", "Physical Education"},
    {"health", "Health & Wellness"},
    {"spanish", "World Languages"},
    {"french", "World Languages"},
    {"german", "World Languages"},
    {"world languages", "World Languages"},
    {"foreign language", "World Languages"},
    {"esl", "English Language Learners (ELL/ESL)"},
    {"ell", "English Language Learners (ELL/ESL)"},
    {"efl", "English Language Learners (ELL/ESL)"},
    {"sped", "Special Education"},
    {"special ed", "Special Education"},
    {"special education", "Special Education"},
    {"preschool", "Early Childhood"},
    {"pre k", "Early Childhood"},
    {"prek", "Early Childhood"},
    {"early childhood", "Early Childhood"},
    {"sel", "Social-Emotional Learning"},
    {"social emotional", "Social-Emotional Learning"},
    {"social emotional learning", "Social-Emotional Learning"},
    {"character education", "Character Education"},
    {"bible", "Bible & Religious Studies"},
    {"religion", "Bible & Religious Studies"},
    {"homeschool", "Homeschool"},
    {"computer science", "Technology & Computer Science"},
    {"technology", "Technology & Computer Science"},
    {"coding", "Technology & Computer Science"},
    {"test prep", "Test Prep"},
    {"counseling", "School Counseling"},
    {"classroom management", "Classroom Management"},
    {"teacher tools", "Teacher Tools"},
    {"holidays", "Holidays & Seasonal"},
    {"holiday", "Holidays & Seasonal"},
    {"seasonal", "Holidays & Seasonal"},
    {"business", "Business Education"},
    {"career", "Career Education"},
    {"study skills", "Thinking & Study Skills"},
}};

// Tokens too common in titles and file names to tell products apart.
inline constexpr std::array<std::string_view, 17> TITLE_STOP_WORDS = {
    "a", "v", "an", "of", "to", "in", "on", "by", "or", "and", "the", "for", "pdf", "with", "copy", "final", "version"};

// One of SUBJECT_NAMES, spelled as there, for a folder name, tag or word:
// the word lower-cased, "_" and "-" made spaces and trimmed, compared with
// each subject name lower-cased, then looked up among SUBJECT_ALIASES.
std::optional<std::string_view> subject_from_word(std::string_view word);

// Grade codes ("PREK", "K", "1" to "12") named in a title, tags or a path
// ("3rd grade", "Grades 3-5", "PreK-2", "high school", ...), without
// repeats, in grade order.
std::vector<std::string> guess_grades(std::string_view text);

// Appends the codes from `first` to `last` (0 meaning "K") that `codes`
// does not hold yet; nothing when the range runs backwards or spans more
// than K to 12.
void add_grade_range(int first, int last, std::vector<std::string>& codes);

// The lower-cased words and numbers of `text` (split at every character
// that is neither a letter nor a digit), without TITLE_STOP_WORDS and
// repeats, in order of first occurrence.
std::vector<std::string> title_tokens(std::string_view text);

// How well `file` fits a product titled `title`, from -0.2 to 1.0: 1.0 at
// once when `expected_slug` is not empty and the slug of the file's stem
// equals it; otherwise the share of the title's tokens found in the stem
// and the file's folder (unless that folder is `root`), less 0.02 for each
// token found there that the title lacks (at most 0.2 off).
double title_similarity(std::string_view title, std::string_view expected_slug, std::string_view root,
                        std::string_view file);

// The tokens title_similarity finds for `file` (its stem and folder), read
// once for scoring many titles against one file.
struct FileTokens {
  std::unordered_set<std::string> found;
};
FileTokens file_tokens(std::string_view root, std::string_view file);

// title_similarity without the slug check, from the title's title_tokens
// and the file's tokens.
double title_similarity(const std::vector<std::string>& wanted, const FileTokens& file);

}  // namespace lf
