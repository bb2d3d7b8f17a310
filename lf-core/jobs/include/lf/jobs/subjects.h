// The user's answers to the subject questions: products and bundles whose
// subject is "Unknown" are asked about, the answers are kept in
// ".lfbulk-subjects.json" in the job folder, and saved answers are written
// into the job's rows before planning.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lf/base/result.h"
#include "lf/jobs/upload_job.h"

namespace lf {

inline constexpr const char* SUBJECT_CHOICES_FILE = ".lfbulk-subjects.json";

struct SubjectQuestion {
  std::string key;
  std::string title;
  std::optional<std::string> suggestion;
};

struct SubjectChoices {
  std::filesystem::path path;
  std::map<std::string, std::string> choices;  // question key -> subject name
};

// The answers kept at `path`; a missing or malformed file has none, and
// answers that are not subject names are dropped.
SubjectChoices load_subject_choices(const std::filesystem::path& path);

// Writes the saved answers into the job's rows and answers the questions
// still open, one per question key, in row order.
std::vector<SubjectQuestion> subject_questions(UploadJob& job);

// Merges `chosen` into the folder's choices file (flushed, then moved over
// the old one). The error is a sentence for the user.
Result<void> save_subject_choices(const std::filesystem::path& folder,
                                  const std::map<std::string, std::string>& chosen);

}  // namespace lf
