/*
 * Settles the subject of items marked "Unknown", from saved answers where possible and otherwise
 * by building questions. subject_questions reads the choices files, writes known answers straight
 * into the job's rows and returns what is still open. save_subject_choices merges new answers into
 * the file, where a later subject_questions call on that folder finds them. Both sides meet in the
 * question key, and a subject outside SUBJECT_NAMES is ignored on loading and on saving.
 */
#include "lf/jobs/subjects.h"

#include <algorithm>
#include <optional>
#include <set>

#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/sets/strict_json.h"
#include "lf/sets/vocabulary.h"

namespace lf {

namespace fs = std::filesystem;

namespace {

bool is_subject_name(std::string_view text) {
  return std::find(SUBJECT_NAMES.begin(), SUBJECT_NAMES.end(), text) != SUBJECT_NAMES.end();
}

// This text is also the key stored in the choices file, so changing its form would orphan saved
// answers. The section keeps a resource and a bundle with equal item keys apart.
std::string question_key(const std::string& section, const SetRow& row) {
  return section + "\n" + item_key(row.values);
}

std::optional<std::string> suggestion_of(const Json& values) {
  for (const auto& subject : strings_in(member(values, "subjects"))) {
    if (is_subject_name(subject)) return subject;
  }
  // Topics are tried when no listed subject is a known name. "A > B" is cut to "A"; a topic
  // without " > " is tested whole, since substr then runs to the end.
  for (const auto& topic : strings_in(member(values, "topics"))) {
    std::string head = topic.substr(0, topic.find(" > "));
    if (is_subject_name(head)) return head;
  }
  return std::nullopt;
}

std::string title_of(const Json& values) {
  const Json* title = member(values, "title");
  return title != nullptr && title->is_string() ? title->get<std::string>() : "(no title)";
}

}  // namespace

SubjectChoices load_subject_choices(const fs::path& path) {
  SubjectChoices loaded{path, {}};
  auto bytes = read_file(path);
  // A file that is missing, unreadable or not of the expected shape gives no choices and no error,
  // so the questions are simply asked.
  if (!bytes) return loaded;
  Result<Json> value = parse_strict_json(*bytes);
  if (!value || !value->is_object()) return loaded;
  auto subjects = value->find("subjects");
  if (subjects == value->end() || !subjects->is_object()) return loaded;
  for (const auto& [key, subject] : subjects->items()) {
    if (subject.is_string() && is_subject_name(subject.get<std::string>())) {
      loaded.choices[key] = subject.get<std::string>();
    }
  }
  return loaded;
}

std::vector<SubjectQuestion> subject_questions(UploadJob& job) {
  // Order is precedence: the job folder's answer beats one found in a part's folder, because the
  // search below stops at the first match.
  std::vector<SubjectChoices> sources = {load_subject_choices(job.folder / SUBJECT_CHOICES_FILE)};
  if (job.multi_part) {
    for (const auto& part : job.parts) {
      if (!part.is_zip) sources.push_back(load_subject_choices(part.path / SUBJECT_CHOICES_FILE));
    }
  }
  std::vector<SubjectQuestion> questions;
  std::set<std::string> asked;
  for (auto& part : job.parts) {
    if (!part.set) continue;
    for (const char* section : {"resources", "bundles"}) {
      for (auto& row : part.set->rows(section)) {
        const Json* subject = member(row.values, "subject");
        if (subject == nullptr || !subject->is_string()) continue;
        if (subject->get_ref<const std::string&>() != "Unknown") continue;
        std::string key = question_key(section, row);
        auto answer = std::find_if(sources.begin(), sources.end(),
                                   [&](const SubjectChoices& s) { return s.choices.count(key) > 0; });
        if (answer != sources.end()) {
          row.values["subject"] = answer->choices.at(key);
          continue;
        }
        // Rows sharing a key lead to one question. They stay "Unknown" until the answer is saved
        // and this function runs again.
        if (!asked.insert(key).second) continue;
        questions.push_back(SubjectQuestion{key, title_of(row.values), suggestion_of(row.values)});
      }
    }
  }
  return questions;
}

Result<void> save_subject_choices(const fs::path& folder, const std::map<std::string, std::string>& chosen) {
  fs::path path = folder / SUBJECT_CHOICES_FILE;
  // Starts from the saved choices so that answers to other questions survive; a new answer
  // replaces the old one under the same key.
  SubjectChoices current = load_subject_choices(path);
  for (const auto& [key, subject] : chosen) {
    if (is_subject_name(subject)) current.choices[key] = subject;
  }
  Json subjects = Json::object();
  for (const auto& [key, subject] : current.choices) subjects[key] = subject;
  Json file = Json::object();
  file["subjects"] = std::move(subjects);
  ReplaceTrace trace;
  Status saved = replace_file(path, to_pretty(file), ".lfbulk-subjects-", &trace);
  if (!saved) {
    std::string why = saved.error().message();
    // A file that could not be made or written is named, as a quoted text.
    if (trace.before_move) why += " at path " + to_compact(Json(trace.temp_file.string()));
    return Error(fill("Could not save your subject choices ({}).", why));
  }
  return {};
}

}  // namespace lf
