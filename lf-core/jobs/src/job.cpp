/*
 * Opens a chosen folder as an UploadJob and turns the job into a check report, sending nothing.
 * open_job follows classify_folder: a set becomes one part, loaded and validated here, while an
 * export's parts come from read_export_parts and are given their progress paths. plan_job collects
 * the problems the parts carry, asks the subject questions if there are none, and runs plan_part
 * over each part for the totals. It changes the job, so no other thread may use the job meanwhile.
 * Parts state and fingerprint are worked out from the job without changing it.
 */
#include "lf/jobs/job.h"

#include <algorithm>
#include <unordered_set>

#include "lf/base/digest.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/jobs/folder.h"
#include "lf/jobs/parts.h"
#include "lf/jobs/subjects.h"
#include "lf/sets/loader.h"
#include "lf/sets/schema.h"
#include "lf/sets/validate.h"

namespace lf {

namespace fs = std::filesystem;

namespace {

// ---- Opening ----

// The last component of a path ("/a/b/" gives b), with bytes that are not
// UTF-8 replaced; empty for a root.
std::string lossy_name(const fs::path& path) {
  fs::path named = path;
  if (named.filename().empty() && named.has_relative_path()) named = named.parent_path();
  return lossy_utf8(named.filename().native());
}

std::string missing_text(const MissingNumbers& missing) {
  const auto& runs = missing.runs;
  // The singular sentence is for exactly one missing number. Runs 2-2 and 5-7 give "Parts 2, 5-7
  // are missing".
  if (runs.size() == 1 && runs[0].first == runs[0].last) {
    return fill("Part {} is missing. Find it in your Downloads and put it in this folder.", runs[0].first);
  }
  std::vector<std::string> pieces;
  for (const auto& run : runs) {
    pieces.push_back(run.first == run.last ? std::to_string(run.first) : fill("{}-{}", run.first, run.last));
  }
  return fill("Parts {} are missing. Find them in your Downloads and put them in this folder.",
              join_texts(pieces, ", "));
}

std::string refusal_text(const PartsError& error) {
  // One overload for each alternative and no catch-all, so a new kind of PartsError does not
  // compile until it has its sentence.
  struct Words {
    std::string operator()(const NoParts&) const {
      return "This folder has no Shelfpack parts (files named like lessonfair-export-my-store-part-01.zip).";
    }
    std::string operator()(const MoreThanOneExport& e) const {
      return fill("This folder holds parts of more than one export ({}). Put each export's parts in a folder of "
                  "their own.",
                  join_texts(e.exports, ", "));
    }
    std::string operator()(const RepeatedNumber& e) const {
      return fill("Part {} is here more than once ({}). Keep one of them.", e.number, join_texts(e.names, ", "));
    }
    std::string operator()(const NumberedZero& e) const {
      return fill("{} is numbered 0; part numbers start at 01.", e.name);
    }
    std::string operator()(const MissingNumbers& e) const { return missing_text(e); }
  };
  return std::visit(Words{}, error);
}

UploadJob open_set_job(const fs::path& path, const fs::path& data_folder) {
  auto loaded = load_set(path, data_folder);
  JobPart part;
  part.name = lossy_name(path);
  part.path = path;
  part.problems = std::move(loaded.problems);
  // A plain set has no sibling parts, so an empty OtherParts is passed. These findings go after
  // the loader's, which keeps the problems in the order found.
  auto found = validate_set(loaded.set, {}, OtherParts());
  part.problems.insert(part.problems.end(), found.begin(), found.end());
  part.progress_path = path / ".lfbulk-state.json";
  part.number = 1;
  part.is_zip = false;
  UploadJob job;
  job.folder = path;
  // The notes are copied before the set is moved into the part on the next line; the other way
  // round they would be read from a moved-from set.
  job.notes = loaded.set.notes;
  part.set = std::move(loaded.set);
  job.parts.push_back(std::move(part));
  job.multi_part = false;
  return job;
}

// ---- Planning ----

std::vector<SetProblem> all_problems(const UploadJob& job) {
  std::vector<SetProblem> problems;
  for (const auto& part : job.parts) problems.insert(problems.end(), part.problems.begin(), part.problems.end());
  return problems;
}

// The part's own share of the totals, gathered item by item from its plan;
// stores are the most of any one part.
class PartTotals {
 public:
  // Row counts are taken from the set at once; files and bytes grow as add_files sees each planned
  // body. The set is held by reference and must outlive this object.
  explicit PartTotals(const ImportSet& set) : set_(set) {
    totals_.stores = set.rows("stores").size();
    totals_.products = set.rows("resources").size();
    totals_.bundles = set.rows("bundles").size();
    totals_.reviews = set.rows("reviews").size();
    totals_.questions = set.rows("q-and-a").size();
  }

  void add_files(const Json& body) {
    for (auto& path : referenced_files(body)) {
      // `path` is moved into the set, so from here on the name is read through `kept`. A 3 MB
      // picture named by two products of a part adds one file and 3 MB.
      auto [kept, fresh] = seen_.insert(std::move(path));
      if (!fresh) continue;
      ++totals_.files;
      // A file whose size cannot be told still counts as a file, with 0 bytes.
      totals_.bytes += set_.source.file_size(*kept).value_or(0);
    }
  }

  const CheckTotals& totals() const { return totals_; }

 private:
  const ImportSet& set_;
  CheckTotals totals_;
  std::unordered_set<std::string> seen_;  // a path counts once per part
};

void add_totals(CheckTotals& totals, const CheckTotals& part) {
  // Stores are not summed: parts with 1 store each and 40 and 25 products give 1 store and 65
  // products. Files are summed, so a path used in two parts counts twice.
  totals.stores = std::max(totals.stores, part.stores);
  totals.products += part.products;
  totals.bundles += part.bundles;
  totals.reviews += part.reviews;
  totals.questions += part.questions;
  totals.files += part.files;
  totals.bytes += part.bytes;
}

// Plans one part as a dry run and gives its totals: nothing is sent and no
// progress record is read or written. The plan is looked at one item at a
// time and none is kept, so one pass serves both the totals and, when asked
// for, the schema check, whose findings join the part's problems, each
// naming the item's own row.
CheckTotals plan_part(JobPart& part, bool check_schema) {
  // A part that was refused has no rows to plan and adds nothing to the totals; its problems still
  // reach the report.
  if (!part.set) return CheckTotals();
  PartTotals totals(*part.set);
  visit_plan(*part.set, true, [&](const PlanStep& step, const SetRow& row, const Json& body) {
    if (check_schema) {
      SchemaErrors errors = IMPORT_SCHEMA.validate(body);
      // Each call gives the next finding until none is left, so one item can add several problems.
      // The row comes from the visited row, not from the finding.
      while (auto problem = schema_error_place(errors, step.label)) {
        part.problems.emplace_back(problem->file, row.row, problem->field, problem->message);
      }
    }
    totals.add_files(body);
  });
  return totals.totals();
}

// The part a problem label names ("x-part-02/import.json resources" is
// part 2), if any.
std::optional<uint32_t> part_of_label(std::string_view label) {
  size_t slash = label.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view head = label.substr(0, slash);
  // The last marker counts, as an export's own name may contain one: "a-part-1-part-02/stores.csv"
  // is part 2.
  size_t marker = head.rfind("-part-");
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view digits = head.substr(marker + 6);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so `number` is at most UINT32_MAX before it is multiplied and
    // cannot overflow 64 bits. 4294967296 gives none.
    if (number > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(number);
}

// The section a label names: its last word without ".csv" endings. The
// part's name in front of a CSV file of an extracted part
// ("x-part-02/resources.csv") is not part of the word, so that file's rows
// are placed like those of any other.
std::string section_word(std::string_view label) {
  // "x-part-02/import.json resources" gives "resources" by its last word. "my
  // shop-part-02/resources.csv" is first cut to "shop-part-02/resources.csv", then loses what
  // stands before the slash and the ending, and gives "resources" as well.
  size_t space = label.rfind(' ');
  std::string_view word = space == std::string_view::npos ? label : label.substr(space + 1);
  if (size_t slash = word.rfind('/'); slash != std::string_view::npos) word.remove_prefix(slash + 1);
  while (word.ends_with(".csv")) word.remove_suffix(4);
  return std::string(word);
}

std::string place_of(const std::string& section, std::optional<uint64_t> row) {
  // A row in a section not listed here falls through to "The whole export", as does a missing row
  // anywhere but in stores.
  if (row) {
    if (section == "resources") return fill("Product {}", *row);
    if (section == "bundles") return fill("Bundle {}", *row);
    if (section == "reviews") return fill("Review {}", *row);
    if (section == "q-and-a") return fill("Question {}", *row);
    if (section == "stores") return fill("Store {}", *row);
  } else if (section == "stores") {
    return "Your store";
  }
  return "The whole export";
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty, since an empty text is found at every position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

Json question_json(const SubjectQuestion& question) {
  Json out = Json::object();
  out["key"] = question.key;
  out["title"] = question.title;
  // Without a suggestion the member is still written, as null, so each question has the same three
  // members.
  out["suggestion"] = question.suggestion ? Json(*question.suggestion) : Json(nullptr);
  return out;
}

}  // namespace

Result<UploadJob> open_job(const fs::path& path, const fs::path& data_folder) {
  // Set and Nothing return from inside the switch; only Parts goes on to the code below.
  switch (classify_folder(path)) {
    case FolderKind::Set:
      return open_set_job(path, data_folder);
    case FolderKind::Nothing:
      return Error("This folder has no Shelfpack parts and no Lessonfair set in it.");
    case FolderKind::Parts:
      break;
  }
  auto read = read_export_parts(path);
  if (auto* error = std::get_if<PartsError>(&read)) return Error(refusal_text(*error));
  auto& parts = std::get<ExportParts>(read);
  UploadJob job;
  job.folder = path;
  job.notes = std::move(parts.notes);
  job.multi_part = true;
  for (auto& part : parts.parts) {
    // A ZIP part's record lies beside it in the chosen folder, with the part's name in the file
    // name to keep the parts' records apart; an extracted part keeps its record inside its own
    // folder. The path is built before the part is moved into the job, as it needs the part's
    // name.
    part.progress_path =
        part.is_zip ? path / fill(".lfbulk-state-{}.json", part.name) : part.path / ".lfbulk-state.json";
    job.parts.push_back(std::move(part));
  }
  return job;
}

CheckIssue issue_of(const SetProblem& problem) {
  std::string place = place_of(section_word(problem.file), problem.row);
  if (auto number = part_of_label(problem.file)) {
    // "x-part-02/resources.csv" with row 14 goes from "Product 14" to "Part 2, product 14".
    // Without a row it becomes "Part 2, the whole part", because the problem concerns that part
    // and not the export.
    place = fill("Part {}, {}", *number, replace_all(to_lower(place), "the whole export", "the whole part"));
  }
  return CheckIssue{std::move(place), problem.message, problem.to_string()};
}

Json report_json(const CheckReport& report) {
  Json totals = Json::object();
  totals["stores"] = report.totals.stores;
  totals["products"] = report.totals.products;
  totals["bundles"] = report.totals.bundles;
  totals["reviews"] = report.totals.reviews;
  totals["questions"] = report.totals.questions;
  totals["files"] = report.totals.files;
  totals["bytes"] = report.totals.bytes;
  Json issues = Json::array();
  for (const auto& issue : report.issues) {
    Json one = Json::object();
    one["place"] = issue.place;
    one["message"] = issue.message;
    one["detail"] = issue.detail;
    issues.push_back(std::move(one));
  }
  Json subjects = Json::array();
  for (const auto& question : report.subjects) subjects.push_back(question_json(question));
  Json out = Json::object();
  out["kind"] = report.kind;
  out["parts"] = report.parts;
  out["totals"] = std::move(totals);
  out["issues"] = std::move(issues);
  out["notes"] = report.notes;
  out["subjects"] = std::move(subjects);
  return out;
}

CheckReport plain_report() {
  CheckReport report;
  report.kind = "plain";
  return report;
}

std::string report_text(const CheckReport& report) { return to_compact(report_json(report)); }

void SilentReporter::log_line(const std::string&) {}
void SilentReporter::file_done(const std::string&, FileOutcome, const std::optional<std::string>&) {}
void SilentReporter::bytes_sent(const std::string&, uint64_t, uint64_t) {}
bool SilentReporter::should_stop() { return false; }

CheckReport plan_job(UploadJob& job) {
  auto problems = all_problems(job);
  std::vector<SubjectQuestion> questions;
  // This must come before plan_part: it writes saved choices into the rows, and the bodies planned
  // below are built from those rows. With problems present no questions are asked, and the report
  // lists the problems alone.
  if (problems.empty()) questions = subject_questions(job);
  // The schema check waits until nothing else is open. Totals are worked out either way, so a
  // report with issues still shows the job's size.
  const bool check_schema = problems.empty() && questions.empty();
  CheckReport report;
  for (auto& part : job.parts) add_totals(report.totals, plan_part(part, check_schema));
  // plan_part may have added findings to the parts, and `problems` is a copy taken before that, so
  // it is collected again.
  if (check_schema) problems = all_problems(job);
  report.kind = job.multi_part ? "parts" : "set";
  report.parts = job.parts.size();
  for (const auto& problem : problems) report.issues.push_back(issue_of(problem));
  report.notes = job.notes;
  report.subjects = std::move(questions);
  return report;
}

Result<std::optional<PartsState>, UploadError> load_parts_state(const UploadJob& job,
                                                                const std::string& address) {
  // An empty optional is a success, not an error: reviews_gate_facts reads it as no part being
  // done yet.
  if (!job.multi_part) return std::optional<PartsState>();
  auto state = read_parts_state(job.folder / ".lfbulk-parts-state.json", address);
  if (!state) return UploadError::other(state.error().message());
  return std::optional<PartsState>(std::move(*state));
}

std::string package_fingerprint(const UploadJob& job) {
  Digest digest(Digest::Algorithm::Sha256);
  for (const auto& part : job.parts) {
    if (!part.set) continue;
    // The zero byte marks where the name ends, so name "a" with content "bc" and name "ab" with
    // content "c" hash differently. Its length is given because a plain "\0" literal would make an
    // empty view. A plain set's name is left out, so renaming its folder keeps the fingerprint.
    if (job.multi_part) {
      digest.update(part.name);
      digest.update(std::string_view("\0", 1));
    }
    // The order of the names is part of the result, and changing it would change the fingerprint
    // of existing folders. A file that cannot be read adds nothing, and other files, such as
    // pictures, have no effect on it.
    for (const char* name : {"import.json", "stores.csv", "resources.csv"}) {
      if (auto bytes = part.set->source.read_all(name)) digest.update(*bytes);
    }
  }
  return "sha256:" + digest.finish_hex();
}

}  // namespace lf
