// The upload plan of one set: the bulk-import requests its upload would
// send, worked out without any network call, and the builders of every
// request body, shared by the dry run and the real upload so both send
// documents of the same shape. Nothing here fails or performs I/O.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lf/base/json.h"
#include "lf/sets/import_set.h"

namespace lf {

struct PlanItem {
  SetRow row;  // a copy; for "q-and-a", the first row of its group
  Json body;
};

struct PlanStep {
  std::string target;  // "store pages", "resources", "reviews", "bundles" or "q-and-a"
  std::string label;   // the file label of the section the rows come from
  std::vector<PlanItem> items;
};

struct QuestionGroup {
  std::string source_id;
  std::vector<const SetRow*> rows;  // into the rows given to group_questions
};

// Always five steps: "store pages", "resources", "reviews", "bundles",
// "q-and-a"; "reviews" is empty when reviews are not allowed.
std::vector<PlanStep> plan_upload(const ImportSet& set, bool reviews_allowed);

// The plan of a set built one item at a time for a caller that keeps none,
// such as a check: visit(step, row, body) for every item plan_upload would
// list, in its order, `step` naming the item's target and label (its items
// left empty). A resources item's body holds its row's own values rather
// than a copy: the row's values are null during the call and go back into
// the row after it. The set is otherwise only read.
using PlanVisitor = std::function<void(const PlanStep& step, const SetRow& row, const Json& body)>;
void visit_plan(ImportSet& set, bool reviews_allowed, const PlanVisitor& visit);

// Whether a stores row carries anything for the store's page.
bool has_page_content(const Json& values);

// The request document: "format_version" 1, then "stores", "resources"
// (always), "bundles", "reviews" and "q-and-a" as given.
Json request_body(std::vector<Json> resources, std::optional<Json> bundle, std::optional<Json> review,
                  std::optional<Json> store, std::vector<Json> questions);

// The values of the first row of `section` whose "source_id" text equals
// `source_id` (a missing or non-text id counts as the empty text).
std::optional<Json> find_row(const ImportSet& set, std::string_view section, std::string_view source_id);

Json review_body(const ImportSet& set, const SetRow& review);
Json bundle_body(const ImportSet& set, const SetRow& bundle);

// Question rows grouped by "source_id", groups in order of first mention.
std::vector<QuestionGroup> group_questions(const std::vector<SetRow>& rows);
Json question_body(const ImportSet& set, std::string_view source_id, const std::vector<const SetRow*>& rows);

// The set files a request document refers to, each once, in order of first
// mention ("reviews" and "q-and-a" are not searched).
std::vector<std::string> referenced_files(const Json& body);

// Whether a member is text equal to `wanted`.
bool is_text(const Json& object, std::string_view key, std::string_view wanted);

}  // namespace lf
