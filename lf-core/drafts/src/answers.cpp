/*
 * Builds the JSON for a list of needs and for a whole folder view. The view's object nests the
 * serialized draft and the needs, and carries the fixed grade and resource type lists so its
 * receiver has the choices at hand.
 */
#include "lf/drafts/answers.h"

#include "lf/sets/vocabulary.h"

namespace lf {

namespace {

template <size_t N>
Json text_array(const std::array<std::string_view, N>& texts) {
  Json out = Json::array();
  for (const auto& text : texts) out.push_back(std::string(text));
  return out;
}

// Null stands for a missing, empty or "USD" currency; the match is exact, so "EUR" passes through,
// and so would "usd".
Json answered_currency(const std::optional<std::string>& currency) {
  if (!currency || currency->empty() || *currency == "USD") return nullptr;
  return *currency;
}

}  // namespace

Json serialize_needs(const std::vector<Need>& needs) {
  Json out = Json::array();
  for (const auto& need : needs) {
    Json one = Json::object();
    one["folder"] = need.folder;
    one["title"] = need.title;
    one["what"] = need.what;
    one["message"] = need.message;
    out.push_back(std::move(one));
  }
  return out;
}

Json serialize_folder_view(const FolderView& view) {
  Json out = Json::object();
  out["draft"] = serialize_folder_draft(view.draft);
  out["needs"] = serialize_needs(view.needs);
  out["grades"] = text_array(GRADE_CODES);
  out["types"] = text_array(RESOURCE_TYPES);
  out["currency"] = answered_currency(view.currency);
  out["notes"] = view.notes;
  return out;
}

}  // namespace lf
