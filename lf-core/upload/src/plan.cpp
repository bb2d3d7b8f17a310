/*
 * Turns the rows of an import set into bulk-import request documents, for a single row or for a
 * whole plan in upload order. Both ways share the templates that build review, bundle and question
 * bodies, and these take their row lookups as callables: a single request walks the set, while a
 * plan uses indexes built once. walk_plan announces a step before handing over its items;
 * plan_upload collects what it gets, visit_plan passes each body on and keeps nothing. Lookups
 * answer with pointers into the set, so its rows must stay in place while they are in use.
 */
#include "lf/upload/plan.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "lf/sets/vocabulary.h"

namespace lf {

namespace {

// Starts from an explicit array because a default Json is null: with no values the result is then
// [], not null.
Json list_of(std::vector<Json> values) {
  Json list = Json::array();
  for (auto& value : values) list.push_back(std::move(value));
  return list;
}

// The value is pushed into an array, so it becomes the single element whatever its own type; an
// array passed in ends up nested.
Json one_item_list(Json value) {
  Json list = Json::array();
  list.push_back(std::move(value));
  return list;
}

// A list of one copy of `value`; a braced list would copy it twice.
std::vector<Json> just(const Json& value) {
  std::vector<Json> one;
  one.push_back(value);
  return one;
}

// Zero, false and even an empty object count, since such a value was given; null, "" and [] do
// not. A focal point of 0 is therefore enough to give a store a page item.
bool counts_as_content(const Json& value) {
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array()) return !value.empty();
  return value.is_boolean() || value.is_number() || value.is_object();
}

}  // namespace

bool is_text(const Json& object, std::string_view key, std::string_view wanted) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == wanted;
}

bool has_page_content(const Json& values) {
  for (auto key : {"tagline", "bio", "banner_path", "banner_focal_x", "banner_focal_y", "categories", "logo_path"}) {
    const Json* value = member(values, key);
    if (value != nullptr && counts_as_content(*value)) return true;
  }
  return false;
}

// An absent optional leaves its key out instead of writing null, and an empty question list leaves
// out "q-and-a". "resources" differs: it is written even when empty, and walk_plan relies on that
// key when it takes a borrowed row back.
Json request_body(std::vector<Json> resources, std::optional<Json> bundle, std::optional<Json> review,
                  std::optional<Json> store, std::vector<Json> questions) {
  Json body = Json::object();
  body["format_version"] = 1;
  if (store) body["stores"] = one_item_list(std::move(*store));
  body["resources"] = list_of(std::move(resources));
  if (bundle) body["bundles"] = one_item_list(std::move(*bundle));
  if (review) body["reviews"] = one_item_list(std::move(*review));
  if (!questions.empty()) body["q-and-a"] = list_of(std::move(questions));
  return body;
}

namespace {

// The values of the first row of `section` whose source_id text equals
// `source_id`, found by a walk through the rows.
const Json* first_row(const ImportSet& set, std::string_view section, std::string_view source_id) {
  auto it = set.sections.find(std::string(section));
  if (it == set.sections.end()) return nullptr;
  for (const auto& row : it->second) {
    if (text_of(row.values, "source_id") == source_id) return &row.values;
  }
  return nullptr;
}

// The bodies are built the same whichever way their rows are found: `first`
// answers first_row's question, `resource_of` the resource row a bundle
// item names (the later of two rows with one key), or null.
template <class First>
Json review_body_of(const First& first, const SetRow& review) {
  std::string id = text_of(review.values, "source_id");
  if (const Json* resource = first("resources", id)) {
    return request_body(just(*resource), std::nullopt, review.values, std::nullopt, {});
  }
  if (const Json* bundle = first("bundles", id)) return request_body({}, *bundle, review.values, std::nullopt, {});
  return request_body({}, std::nullopt, review.values, std::nullopt, {});
}

template <class ResourceOf>
Json bundle_body_of(const ResourceOf& resource_of, const SetRow& bundle) {
  std::vector<Json> items;
  const Json* bundle_items = member(bundle.values, "bundle_items");
  if (bundle_items != nullptr && bundle_items->is_array()) {
    for (const auto& entry : *bundle_items) {
      // The key joins source and source_id with a newline and has to match what item_key gives for
      // a resources row. An item that matches no row is skipped, so a bundle naming three items of
      // which the set holds two sends two resources and its own row unchanged. An item named twice
      // is sent twice.
      if (const Json* found = resource_of(text_of(entry, "source") + "\n" + text_of(entry, "source_id"))) {
        items.push_back(*found);
      }
    }
  }
  return request_body(std::move(items), bundle.values, std::nullopt, std::nullopt, {});
}

template <class First>
Json question_body_of(const First& first, std::string_view source_id, const std::vector<const SetRow*>& rows) {
  std::vector<Json> questions;
  for (const SetRow* row : rows) questions.push_back(row->values);
  std::vector<Json> resources;
  std::optional<Json> bundle;
  if (const Json* resource = first("resources", source_id)) {
    // Resources take precedence over bundles, as for reviews. When neither has the id, the
    // questions go out alone beside an empty "resources" list.
    resources.push_back(*resource);
  } else if (const Json* found = first("bundles", source_id)) {
    bundle = *found;
  }
  return request_body(std::move(resources), std::move(bundle), std::nullopt, std::nullopt, std::move(questions));
}

// The resources rows by item key; the later of two rows with one key wins.
std::unordered_map<std::string, const Json*> resources_by_key(const ImportSet& set) {
  std::unordered_map<std::string, const Json*> by_key;
  auto resources = set.sections.find("resources");
  if (resources != set.sections.end()) {
    for (const auto& row : resources->second) by_key[item_key(row.values)] = &row.values;
  }
  return by_key;
}

// What the bodies of a whole plan look up, gathered once instead of once a
// row: for a set of many reviews or bundles that is the difference between
// a walk through the set per row and one walk in all.
class PlanLookup {
 public:
  // Both indexes point at the values inside the set's rows, so a lookup must not outlive the set
  // or a change that moves its rows.
  explicit PlanLookup(const ImportSet& set) : by_key_(resources_by_key(set)) {
    for (auto section : {"resources", "bundles"}) {
      auto& first = firsts_[section];
      auto rows = set.sections.find(section);
      if (rows == set.sections.end()) continue;
      // try_emplace keeps the row met first, which gives the same answer as first_row. The
      // item-key index assigns instead and keeps the last, so the two must not be swapped when ids
      // repeat.
      for (const auto& row : rows->second) first.try_emplace(text_of(row.values, "source_id"), &row.values);
    }
  }

  const Json* first(std::string_view section, std::string_view source_id) const {
    auto rows = firsts_.find(std::string(section));
    if (rows == firsts_.end()) return nullptr;
    auto found = rows->second.find(std::string(source_id));
    return found == rows->second.end() ? nullptr : found->second;
  }

  const Json* resource_of(const std::string& key) const {
    auto found = by_key_.find(key);
    return found == by_key_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<std::string, const Json*> by_key_;
  std::map<std::string, std::unordered_map<std::string, const Json*>> firsts_;
};

}  // namespace

std::optional<Json> find_row(const ImportSet& set, std::string_view section, std::string_view source_id) {
  if (const Json* values = first_row(set, section, source_id)) return *values;
  return std::nullopt;
}

Json review_body(const ImportSet& set, const SetRow& review) {
  return review_body_of([&](std::string_view section, std::string_view id) { return first_row(set, section, id); },
                        review);
}

Json bundle_body(const ImportSet& set, const SetRow& bundle) {
  // Indexes all resources rows on each call, which suits one bundle; a whole plan shares one
  // PlanLookup instead.
  const auto by_key = resources_by_key(set);
  return bundle_body_of(
      [&](const std::string& key) {
        auto found = by_key.find(key);
        return found == by_key.end() ? nullptr : found->second;
      },
      bundle);
}

std::vector<QuestionGroup> group_questions(const std::vector<SetRow>& rows) {
  std::vector<QuestionGroup> groups;
  std::map<std::string, size_t> position;
  for (const auto& row : rows) {
    std::string id = text_of(row.values, "source_id");
    // The candidate position is the current group count, used only if the id is new. Ids a, b, a
    // give a position 0 and b position 1, and the third row joins group 0, so the groups hold rows
    // {1, 3} and {2}. A group is created together with its first row and is thus not empty.
    auto [it, added] = position.try_emplace(id, groups.size());
    if (added) groups.push_back(QuestionGroup{id, {}});
    groups[it->second].rows.push_back(&row);
  }
  return groups;
}

Json question_body(const ImportSet& set, std::string_view source_id, const std::vector<const SetRow*>& rows) {
  return question_body_of([&](std::string_view section, std::string_view id) { return first_row(set, section, id); },
                          source_id, rows);
}

// bulk_import refuses a file the gateway asks for unless its path is in this list, so a new path
// field in the request documents has to be added here too.
std::vector<std::string> referenced_files(const Json& body) {
  std::vector<std::string> paths;
  auto add = [&paths](const Json& value) {
    if (!value.is_string()) return;
    const auto& path = value.get_ref<const std::string&>();
    // A linear search keeps the order of first mention. An entry with banner a.png, cover b.png
    // and previews b.png, c.png gives a.png, b.png, c.png.
    if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  };
  for (auto list_name : {"stores", "resources", "bundles"}) {
    const Json* list = member(body, list_name);
    if (list == nullptr || !list->is_array()) continue;
    for (const auto& entry : *list) {
      if (!entry.is_object()) continue;
      for (auto key : {"banner_path", "cover_path", "file_path", "logo_path", "preview_pdf_path", "preview_video_path"}) {
        if (const Json* value = member(entry, key)) add(*value);
      }
      const Json* previews = member(entry, "previews");
      if (previews != nullptr && previews->is_array()) {
        for (const auto& preview : *previews) add(preview);
      }
    }
  }
  return paths;
}

namespace {

const std::vector<SetRow>& rows_of(const ImportSet& set, std::string_view section, bool reviews_allowed) {
  // Static because the function returns a reference: the empty list must still exist after the
  // call.
  static const std::vector<SetRow> NONE;
  if (section == "reviews" && !reviews_allowed) return NONE;
  auto it = set.sections.find(std::string(section));
  return it == set.sections.end() ? NONE : it->second;
}

// Puts a resources row's values back from the body that borrowed them, on
// every way out of the visit.
class Lent {
 public:
  Lent(SetRow& row, Json& body) : row_(row), body_(body) {}
  // Relies on "resources" still holding the borrowed values as its first element, so a visitor
  // given a lent body must not move from it or change that list.
  ~Lent() { row_.values = std::move(body_["resources"].front()); }
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;

 private:
  SetRow& row_;
  Json& body_;
};

// The plan, built one item after the other in plan order: `begin(step)`
// for each of the five steps (its target and label, no items), then
// `visit(step, row, body)` for each of its items. With `own_resources` (the
// set's own resources rows, which the caller may change), a resources
// item's body borrows its row's values for the call instead of copying them.
template <class Begin, class Visit>
void walk_plan(const ImportSet& set, bool reviews_allowed, std::vector<SetRow>* own_resources, Begin&& begin,
               Visit&& visit) {
  auto rows = [&](std::string_view section) -> const std::vector<SetRow>& {
    return rows_of(set, section, reviews_allowed);
  };

  PlanStep pages{"store pages", section_label(set.labels, "stores"), {}};
  begin(pages);
  for (const auto& row : rows("stores")) {
    if (!has_page_content(row.values)) continue;
    Json body = request_body({}, std::nullopt, std::nullopt, row.values, {});
    // The body is built afresh for this item and owns its values, so the visitor may move from it.
    visit(pages, row, body);
  }

  PlanStep resources{"resources", section_label(set.labels, "resources"), {}};
  begin(resources);
  if (own_resources != nullptr) {
    for (auto& row : *own_resources) {
      std::vector<Json> values;
      values.push_back(std::move(row.values));
      Json body = request_body(std::move(values), std::nullopt, std::nullopt, std::nullopt, {});
      // Declared after the body, so it is destroyed first and can still take the values out of it.
      // The row is whole again before the next one is lent and before the lookup below reads its
      // keys.
      Lent lent(row, body);
      visit(resources, row, body);
    }
  } else {
    for (const auto& row : rows("resources")) {
      Json body = request_body(just(row.values), std::nullopt, std::nullopt, std::nullopt, {});
      visit(resources, row, body);
    }
  }

  // Only reviews, bundles and questions look rows up.
  const auto& review_rows = rows("reviews");
  const auto& bundle_rows = rows("bundles");
  const auto& question_rows = rows("q-and-a");
  std::optional<PlanLookup> lookup;
  // A set with none of these rows skips the indexing. The lambdas below dereference the lookup
  // unchecked, which holds because they are called just from loops over these three lists.
  if (!review_rows.empty() || !bundle_rows.empty() || !question_rows.empty()) lookup.emplace(set);
  auto first = [&](std::string_view section, std::string_view id) { return lookup->first(section, id); };
  auto resource_of = [&](const std::string& key) { return lookup->resource_of(key); };

  PlanStep reviews{"reviews", section_label(set.labels, "reviews"), {}};
  begin(reviews);
  for (const auto& row : review_rows) {
    Json body = review_body_of(first, row);
    visit(reviews, row, body);
  }

  PlanStep bundles{"bundles", section_label(set.labels, "bundles"), {}};
  begin(bundles);
  for (const auto& row : bundle_rows) {
    Json body = bundle_body_of(resource_of, row);
    visit(bundles, row, body);
  }

  PlanStep questions{"q-and-a", section_label(set.labels, "q-and-a"), {}};
  begin(questions);
  // Each group gives one item, with its first row standing for all its questions.
  for (const auto& group : group_questions(question_rows)) {
    Json body = question_body_of(first, group.source_id, group.rows);
    visit(questions, *group.rows.front(), body);
  }
}

}  // namespace

std::vector<PlanStep> plan_upload(const ImportSet& set, bool reviews_allowed) {
  std::vector<PlanStep> steps;
  auto begin = [&](const PlanStep& step) { steps.push_back(step); };
  auto visit = [&](const PlanStep&, const SetRow& row, Json& body) {
    // Adds to the step that begin pushed last, so begin has to run before the items of its step.
    steps.back().items.push_back(PlanItem{row, std::move(body)});
  };
  // Passing no own rows makes resources bodies hold copies. Lending would fail here, because the
  // visitor above moves the body away before the row could get its values back.
  walk_plan(set, reviews_allowed, nullptr, begin, visit);
  return steps;
}

void visit_plan(ImportSet& set, bool reviews_allowed, const PlanVisitor& visit) {
  // Without a resources section there is nothing to lend, and the copying branch then finds no
  // rows either.
  auto own = set.sections.find("resources");
  walk_plan(
      set, reviews_allowed, own == set.sections.end() ? nullptr : &own->second, [](const PlanStep&) {},
      [&](const PlanStep& step, const SetRow& row, const Json& body) { visit(step, row, body); });
}

}  // namespace lf
