// Etsy's listings download ("Currently for Sale Listings", a CSV file) read
// into listings and a shop, for a teacher who does not sign in. Rows give
// digital listings without files or reviews; each listing id is unique
// within the file (its SKU, or "row-N").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lf/base/result.h"
#include "lf/shops/etsy_records.h"

namespace lf {

inline constexpr std::string_view LISTINGS_FILE_ORIGIN = "listings-file";
inline constexpr std::string_view DEFAULT_ETSY_SHOP_NAME = "My Etsy shop";

// The listings of a listings file's text, in file order, or the sentence
// for why it cannot be used (no TITLE column, a record that is not UTF-8,
// no listing at all).
Result<std::vector<EtsyListing>> etsy_listings_from_csv(std::string_view text);

// The same, read from the file at `path` (an unreadable file has its own
// sentence).
Result<std::vector<EtsyListing>> read_etsy_listings_file(const std::string& path);

// The shop the listings belong to: `store` when it holds more than white
// space (kept as typed), else DEFAULT_ETSY_SHOP_NAME; the first listing
// currency, else "USD".
EtsyShop listings_file_shop(std::vector<EtsyListing> listings, const std::optional<std::string>& store);

}  // namespace lf
