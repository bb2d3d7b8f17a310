/*
 * Converts parsed Etsy JSON into listing, file and review records. The small readers at the top
 * answer a missing member and one of the wrong type alike, with no value, and the record builders
 * decide what that means. Without a usable id a listing or review is refused, and without a name a
 * file is left out; other fields fall back to empty or stay unset. Pictures and files are put in
 * order of their rank.
 */
#include "lf/shops/etsy_records.h"

#include <algorithm>
#include <limits>

#include "lf/shops/shop_text.h"

namespace lf {

namespace {

// The rank of an element that has no usable integer rank: it sorts after ranks up to 98.
constexpr int64_t UNRANKED = 99;

std::optional<std::string> text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

int64_t rank_of(const Json& element) { return json_integer(member(element, "rank")).value_or(UNRANKED); }

}  // namespace

// Fractional numbers, such as 3.0, give no value.
std::optional<int64_t> json_integer(const Json* value) {
  if (value == nullptr) return std::nullopt;
  // Unsigned has to be tested first, because is_number_integer is true for unsigned numbers too. A
  // value above the int64_t maximum would otherwise come out changed instead of being refused.
  if (value->is_number_unsigned()) {
    uint64_t n = value->get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  return std::nullopt;
}

// Brings ids to one form, so that the number 123 and the string "123" give equal text. Negative
// numbers, empty strings and strings with anything but digits give no value; leading zeros of a
// string are kept.
std::optional<std::string> etsy_id_text(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return std::to_string(value->get<uint64_t>());
  if (value->is_number_integer() && value->get<int64_t>() >= 0) return std::to_string(value->get<int64_t>());
  if (!value->is_string()) return std::nullopt;
  const std::string& text = value->get_ref<const std::string&>();
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return text;
}

// Works out amount * 100 / divisor, rounded to the nearest cent for amounts of zero or more by
// adding half the divisor first. 1999 with divisor 1000 gives (199900 + 500) / 1000 = 200. A
// divisor of zero or less, or an overflow, gives no price.
std::optional<int64_t> etsy_price_cents(int64_t amount, int64_t divisor) {
  if (divisor <= 0) return std::nullopt;
  int64_t scaled = 0;
  int64_t sum = 0;
  if (__builtin_mul_overflow(amount, int64_t{100}, &scaled)) return std::nullopt;
  if (__builtin_add_overflow(scaled, divisor / 2, &sum)) return std::nullopt;
  return sum / divisor;
}

std::optional<EtsyListing> etsy_listing_from_json(const Json& element) {
  std::optional<std::string> id = etsy_id_text(member(element, "listing_id"));
  if (!id) return std::nullopt;
  EtsyListing listing;
  listing.listing_id = std::move(*id);

  const Json* images = member(element, "images");
  if (images != nullptr && images->is_array()) {
    std::vector<std::pair<int64_t, std::string>> ranked;
    for (const Json& image : *images) {
      if (auto url = text_member(image, "url_fullxfull")) ranked.emplace_back(rank_of(image), std::move(*url));
    }
    // Sorted before the cut below, so the pictures dropped beyond MAX_LISTING_IMAGES are those
    // ranked last, not those that came last in the answer. Equal ranks keep the answer's order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [rank, url] : ranked) {
      if (listing.images.size() == MAX_LISTING_IMAGES) break;
      listing.images.push_back(std::move(url));
    }
  }

  std::optional<std::string> type = text_member(element, "listing_type");
  // An empty "listing_type" counts as missing, so "type" is tried then as well.
  if (!type || type->empty()) type = text_member(element, "type");
  listing.kind = type.value_or("");
  // Only the title goes through html_to_text; the description is stored as it came.
  listing.title = html_to_text(text_member(element, "title").value_or(""));
  listing.description = text_member(element, "description").value_or("");
  listing.state = text_member(element, "state").value_or("");
  listing.url = text_member(element, "url");

  const Json* tags = member(element, "tags");
  if (tags != nullptr && tags->is_array()) {
    for (const Json& tag : *tags) {
      if (tag.is_string()) listing.tags.push_back(tag.get<std::string>());
    }
  }

  const Json* price = member(element, "price");
  if (price != nullptr && price->is_object()) {
    std::optional<int64_t> amount = json_integer(member(*price, "amount"));
    std::optional<int64_t> divisor = json_integer(member(*price, "divisor"));
    // Set only when both parts are integers. The currency is read either way, so a listing can
    // have a currency and no price.
    if (amount && divisor) listing.price_cents = etsy_price_cents(*amount, *divisor);
    listing.currency = text_member(*price, "currency_code").value_or("");
  }
  return listing;
}

// An answer without a "results" array gives an empty list, the same as an answer with no files.
std::vector<EtsyFile> listing_files_from_json(const Json& answer) {
  const Json* results = member(answer, "results");
  if (results == nullptr || !results->is_array()) return {};
  std::vector<std::pair<int64_t, EtsyFile>> ranked;
  for (const Json& element : *results) {
    std::optional<std::string> name = text_member(element, "filename");
    if (!name) continue;
    EtsyFile file;
    file.name = std::move(*name);
    const Json* size = member(element, "size_bytes");
    // A size that is missing, negative or fractional leaves the field at its default.
    if (size != nullptr && size->is_number_unsigned()) file.size = size->get<uint64_t>();
    ranked.emplace_back(rank_of(element), std::move(file));
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<EtsyFile> files;
  for (auto& [rank, file] : ranked) files.push_back(std::move(file));
  return files;
}

// Both the listing id and an integer rating are required. The rating is passed on without a range
// check.
std::optional<EtsyReview> etsy_review_from_json(const Json& element) {
  std::optional<std::string> listing_id = etsy_id_text(member(element, "listing_id"));
  std::optional<int64_t> rating = json_integer(member(element, "rating"));
  if (!listing_id || !rating) return std::nullopt;
  EtsyReview review;
  review.listing_id = std::move(*listing_id);
  review.rating = *rating;
  review.transaction_id = etsy_id_text(member(element, "transaction_id"));
  review.review = text_member(element, "review").value_or("");
  review.created = json_integer(member(element, "create_timestamp"));
  // The second name is tried only when the first holds no usable integer.
  if (!review.created) review.created = json_integer(member(element, "created_timestamp"));
  return review;
}

}  // namespace lf
