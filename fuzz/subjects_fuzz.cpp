// The subject choices file as found in the chosen folder: whatever the
// bytes, only answers that are subject names are read, they reach the rows
// whose question they answer, and a new answer merges with them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lf/base/safe_file.h"
#include "lf/jobs/subjects.h"
#include "lf/sets/vocabulary.h"

namespace {

namespace fs = std::filesystem;

const std::string ASKED = "resources\ntpt\nr1";

bool is_subject(const std::string& name) {
  for (auto subject : lf::SUBJECT_NAMES) {
    if (subject == name) return true;
  }
  return false;
}

// A job of one part whose product r1 has no subject yet.
lf::UploadJob job_in(const fs::path& folder) {
  lf::ImportSet set(folder, true);
  set.rows("resources").push_back(lf::SetRow{
      "resources",
      lf::Json{{"source_id", "r1"},
               {"name_values", lf::Json::array({lf::Json{{"name", "source"}, {"value", "tpt"}}})},
               {"subject", "Unknown"}},
      1});
  lf::JobPart part;
  part.name = "set";
  part.path = folder;
  part.set = std::move(set);
  lf::UploadJob job;
  job.folder = folder;
  job.parts.push_back(std::move(part));
  return job;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& folder = lf::fuzz::work_folder("lf-subjects-fuzz-XXXXXX");
  const fs::path path = folder / lf::SUBJECT_CHOICES_FILE;
  if (!lf::write_file(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  lf::SubjectChoices loaded = lf::load_subject_choices(path);
  for (const auto& [key, subject] : loaded.choices) {
    if (!is_subject(subject)) std::abort();
  }

  lf::UploadJob job = job_in(folder);
  auto questions = lf::subject_questions(job);
  auto answered = loaded.choices.find(ASKED);
  if ((answered == loaded.choices.end()) != (questions.size() == 1)) std::abort();
  if (answered != loaded.choices.end() &&
      lf::text_of(job.parts[0].set->rows("resources")[0].values, "subject") != answered->second) {
    std::abort();
  }

  if (!lf::save_subject_choices(folder, {{"new\nkey", "Math"}})) std::abort();
  lf::SubjectChoices merged = lf::load_subject_choices(path);
  loaded.choices["new\nkey"] = "Math";
  if (merged.choices != loaded.choices) std::abort();
  return 0;
}
