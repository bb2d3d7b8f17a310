// What an Etsy shop read yields (the shop, its listings, their files, its
// reviews) and the readers that draw these records from Etsy's JSON.
// Malformed elements give nothing; they are skipped without a message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lf/base/json.h"

namespace lf {

struct EtsyFile {
  std::string name;
  uint64_t size = 0;  // 0 when Etsy gives none
};

struct EtsyListing {
  std::string listing_id;  // decimal digits, never empty
  std::string title;       // through html_to_text, untrimmed
  std::string description;
  std::string state;  // "active", "draft", ...
  std::string kind;   // "physical" for shipped goods
  std::vector<std::string> tags;
  std::optional<int64_t> price_cents;
  std::string currency;
  std::vector<std::string> images;  // at most 10, in rank order
  std::vector<EtsyFile> files;
  std::optional<std::string> url;
};

struct EtsyReview {
  std::string listing_id;
  std::optional<std::string> transaction_id;
  int64_t rating = 0;
  std::string review;
  std::optional<int64_t> created;
};

struct EtsyShop {
  std::string shop_id;
  std::string shop_name;
  std::string currency;
  std::vector<EtsyListing> listings;  // each listing_id once, in read order
  std::vector<EtsyReview> reviews;
};

inline constexpr size_t MAX_LISTING_IMAGES = 10;

// A JSON number written as a whole number that fits signed 64 bits.
std::optional<int64_t> json_integer(const Json* value);

// An id as decimal text: a non-negative whole number, or a text of digits
// only (kept as written, leading zeros included).
std::optional<std::string> etsy_id_text(const Json* value);

// (amount × 100 + divisor ÷ 2) ÷ divisor; none for a divisor below 1 or
// when the arithmetic would leave 64 bits.
std::optional<int64_t> etsy_price_cents(int64_t amount, int64_t divisor);

std::optional<EtsyListing> etsy_listing_from_json(const Json& element);
std::vector<EtsyFile> listing_files_from_json(const Json& answer);
std::optional<EtsyReview> etsy_review_from_json(const Json& element);

}  // namespace lf
