/*
 * Fixes the vocabulary of an import set: which columns each section has, and what kind of value
 * each key holds. A new ImportSet starts with an empty row list and a default label for each name
 * in SECTION_ORDER, so rows can be filed by section name straight away. format_columns works from
 * the section name, while field_kind looks at the key alone, so a key has the same kind in
 * whichever section it appears.
 */
#include "lf/sets/import_set.h"

#include <algorithm>

#include "lf/base/text.h"

namespace lf {

namespace {

const std::vector<std::string> STORE_COLUMNS = {
    "store_key", "store_name", "description", "tagline", "bio", "banner_path", "banner_focal_x",
    "banner_focal_y", "active", "default_for_new_resources"};

const std::vector<std::string> RESOURCE_COLUMNS = {
    "source_id", "name_values", "source_url", "title", "description", "snippet", "price_cents", "on_sale",
    "sale_price_cents", "discount_price_cents", "additional_license_price_cents", "tax_code", "resource_type",
    "subject", "subjects", "topics", "grades", "standards", "keywords", "tags", "formats", "pages",
    "teaching_duration", "answer_key_included", "ai_level", "canva_template_url", "included_files", "file_path",
    "file_sha512", "cover_path", "previews", "preview_pdf_path", "preview_video_path", "draft", "show_on_store",
    "show_on_marketplace", "full_preview_enabled", "store_key", "store_categories", "publish_at",
    "publish_zone"};

const std::vector<std::string> REVIEW_COLUMNS = {
    "source_id", "rating", "body", "title", "met_expectations", "great_value", "standards_aligned",
    "grades_used", "reviewer", "listing_url", "reviewed_on", "review_source_id"};

const std::vector<std::string> QUESTION_COLUMNS = {"source_id", "question", "response"};

bool one_of(std::string_view key, std::initializer_list<std::string_view> keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

std::string SetProblem::to_string() const {
  // Tests whether a row is present, not its value, so row 0 is still printed. With a row the text
  // reads like "reviews.csv row 3 [rating]: ...", without one "reviews.csv [rating]: ...".
  if (row) return fill("{} row {} [{}]: {}", file, *row, field, message);
  return fill("{} [{}]: {}", file, field, message);
}

ImportSet::ImportSet(std::filesystem::path folder_path, bool json)
    : folder(folder_path), source(FileSource::folder(folder_path)), from_json(json) {
  for (auto section : SECTION_ORDER) {
    // The bare subscript is enough to create the empty entry, so the const rows() finds the
    // section even before a row is added.
    sections[std::string(section)];
    labels[std::string(section)] = default_label(section);
  }
}

// An unknown section name is added as an empty section by this lookup; the const overload leaves
// the set unchanged.
std::vector<SetRow>& ImportSet::rows(std::string_view section) { return sections[std::string(section)]; }

const std::vector<SetRow>& ImportSet::rows(std::string_view section) const {
  // Static because the function returns a reference, which must outlive the call.
  static const std::vector<SetRow> NONE;
  auto it = sections.find(std::string(section));
  return it == sections.end() ? NONE : it->second;
}

// Matches are exact and case-sensitive. A key in none of the lists falls through to Text, as
// "publish_at" does, so a new list, yes/no or number column must also be named here.
FieldKind field_kind(std::string_view key) {
  if (one_of(key, {"tags", "topics", "grades", "formats", "subjects", "keywords", "previews", "standards",
                   "categories", "grades_used", "store_categories"})) {
    return FieldKind::TextList;
  }
  if (one_of(key, {"draft", "active", "on_sale", "great_value", "show_on_store", "met_expectations",
                   "standards_aligned", "answer_key_included", "show_on_marketplace", "full_preview_enabled",
                   "default_for_new_resources"})) {
    return FieldKind::YesNo;
  }
  if (one_of(key, {"rating", "price_cents", "banner_focal_x", "banner_focal_y", "sale_price_cents",
                   "discount_price_cents", "additional_license_price_cents"})) {
    return FieldKind::WholeNumber;
  }
  if (key == "pages") return FieldKind::Pages;
  if (key == "name_values") return FieldKind::NameValues;
  if (key == "bundle_items") return FieldKind::BundleItems;
  if (key == "included_files") return FieldKind::IncludedFiles;
  if (key == "reply") return FieldKind::Reply;
  return FieldKind::Text;
}

std::vector<std::string> format_columns(std::string_view section) {
  if (section == "stores") return STORE_COLUMNS;
  if (section == "resources") return RESOURCE_COLUMNS;
  if (section == "reviews") return REVIEW_COLUMNS;
  if (section == "bundles") {
    // Works on a copy, so the three bundle columns follow the resource ones and a column added to
    // RESOURCE_COLUMNS reaches bundles too.
    auto columns = RESOURCE_COLUMNS;
    columns.insert(columns.end(), {"bundle_items", "bonus_title", "bonus_description"});
    return columns;
  }
  if (section == "q-and-a") return QUESTION_COLUMNS;
  // An unknown section yields no columns rather than an error.
  return {};
}

std::string default_label(std::string_view section) { return std::string(section) + ".csv"; }

}  // namespace lf
