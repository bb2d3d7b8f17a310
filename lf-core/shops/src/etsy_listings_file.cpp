/*
 * Turns the text of an Etsy CSV export into EtsyListing records and wraps such records as a shop.
 * Data runs from the file's text through read_csv_records to the header row, which fixes the
 * position of each wanted column, and then row by row through those positions. A header without a
 * title column, or a record that is not valid UTF-8, fails the whole file, while a row with an
 * empty title is passed over. The set of ids already given out is shared by all rows of one file.
 */
#include "lf/shops/etsy_listings_file.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/sets/csv.h"
#include "lf/shops/shop_text.h"

namespace lf {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view NO_TITLE_COLUMN =
    "That file has no TITLE column. Download \"Currently for Sale Listings\" from Etsy's Shop Manager (Settings, "
    "then Options, then Download Data).";

// Headers are compared in upper case and without a leading byte order mark, which a UTF-8 export
// can carry in front of its first cell. Left in place, the mark would hide that column from
// find_columns.
std::string header_name(std::string_view cell) {
  std::string_view name = trim_space(cell);
  while (name.starts_with(BYTE_ORDER_MARK)) name.remove_prefix(BYTE_ORDER_MARK.size());
  return to_upper(name);
}

// The number of a picture column's header ("IMAGE3" gives 3).
std::optional<uint32_t> picture_number(std::string_view name) {
  if (!name.starts_with("IMAGE")) return std::nullopt;
  std::string_view rest = name.substr(5);
  // One plus sign is accepted, so "IMAGE+3" also gives 3. "IMAGE" and "IMAGE+" have no digits left
  // and are no picture columns.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so the value is at most UINT32_MAX before the next multiplication
    // and the 64-bit number cannot wrap.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Positions within a record. An unset one means that the header lacks the column; only the title
// is required.
struct Columns {
  std::optional<size_t> title, description, price, currency, tags, sku;
  std::vector<size_t> pictures;  // in picture order
};

Columns find_columns(const CsvRecord& header) {
  Columns columns;
  std::vector<std::pair<uint32_t, size_t>> pictures;
  for (size_t i = 0; i < header.size(); ++i) {
    std::string name = header_name(header[i]);
    auto take = [&](std::string_view wanted, std::optional<size_t>& column) {
      // When a header name occurs twice, the first column keeps it.
      if (name == wanted && !column) column = i;
    };
    take("TITLE", columns.title);
    take("DESCRIPTION", columns.description);
    take("PRICE", columns.price);
    take("CURRENCY_CODE", columns.currency);
    take("TAGS", columns.tags);
    take("SKU", columns.sku);
    if (std::optional<uint32_t> number = picture_number(name)) pictures.emplace_back(*number, i);
  }
  // Sorted by number and not by name, so IMAGE2 comes before IMAGE10. The header TITLE, IMAGE2,
  // IMAGE1 gives the positions 2, 1. Equal numbers, as in IMAGE1 and IMAGE01, stay in file order.
  std::stable_sort(pictures.begin(), pictures.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [number, column] : pictures) columns.pictures.push_back(column);
  return columns;
}

// A column the header lacks and a row too short to reach it both read as empty text, so callers
// need no bounds checks.
std::string cell(const CsvRecord& record, std::optional<size_t> column) {
  if (!column || *column >= record.size()) return {};
  return std::string(trim_space(record[*column]));
}

// Etsy writes the spaces of multi-word tags as "_" ("task_cards").
std::vector<std::string> tags_of(std::string_view text) {
  std::vector<std::string> tags;
  size_t start = 0;
  // After a trailing comma start equals the size, which substr still accepts and answers with an
  // empty piece. "a,,b_c," gives "a" and "b c".
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string piece(trim_space(text.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    std::replace(piece.begin(), piece.end(), '_', ' ');
    // Trimmed again because an underscore at either end has just become a space: "_cards_" ends as
    // "cards".
    piece = std::string(trim_space(piece));
    if (!piece.empty()) tags.push_back(std::move(piece));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return tags;
}

bool valid_record(const CsvRecord& record) {
  return std::all_of(record.begin(), record.end(), [](const std::string& c) { return is_valid_utf8(c); });
}

// The row's SKU when it is still free, else the first free "row-N",
// "row-N-2", ...: no two listings of one file share an id.
std::string listing_id_for(const std::string& sku, size_t row, std::set<std::string>& used) {
  // The insert is both the test and the reservation. If rows 1 and 2 share the SKU "A", row 1 gets
  // "A" and row 2 gets "row-2", or "row-2-2" when an earlier row had "row-2" as its SKU.
  if (!sku.empty() && used.insert(sku).second) return sku;
  std::string base = fill("row-{}", row);
  std::string id = base;
  for (int n = 2; !used.insert(id).second; ++n) id = fill("{}-{}", base, n);
  return id;
}

}  // namespace

Result<std::vector<EtsyListing>> etsy_listings_from_csv(std::string_view text) {
  std::vector<CsvRecord> records = read_csv_records(text);
  if (records.empty()) return Error("That Etsy listings file has no listings in it.");
  if (!valid_record(records[0])) {
    return Error("That Etsy listings file could not be read (the header row is not valid UTF-8).");
  }
  Columns columns = find_columns(records[0]);
  if (!columns.title) return Error(std::string(NO_TITLE_COLUMN));

  std::vector<EtsyListing> listings;
  std::set<std::string> used;
  for (size_t row = 1; row < records.size(); ++row) {
    const CsvRecord& record = records[row];
    if (!valid_record(record)) {
      // Record 0 is the header, so the message counts it as row 1: the first listing is row 2
      // here, though its made-up id would be "row-1".
      return Error(fill("Row {} of that Etsy listings file could not be read (it is not valid UTF-8).", row + 1));
    }
    std::string title = cell(record, columns.title);
    // Skipped before an id is chosen, so an untitled row does not use up its SKU.
    if (title.empty()) continue;
    EtsyListing listing;
    listing.listing_id = listing_id_for(cell(record, columns.sku), row, used);
    listing.title = std::move(title);
    listing.description = cell(record, columns.description);
    // State and kind are fixed, as find_columns looks up no column for them.
    listing.state = "active";
    listing.kind = "download";
    listing.tags = tags_of(cell(record, columns.tags));
    std::string price = cell(record, columns.price);
    // Commas go before the conversion, so "1,234.50" is passed on as "1234.50".
    price.erase(std::remove(price.begin(), price.end(), ','), price.end());
    listing.price_cents = price_to_cents(price);
    listing.currency = cell(record, columns.currency);
    for (size_t column : columns.pictures) {
      std::string address = cell(record, column);
      if (address.starts_with("https://")) listing.images.push_back(std::move(address));
    }
    listings.push_back(std::move(listing));
  }
  // Reached with an empty list when the file holds only a header or when no row has a title.
  if (listings.empty()) return Error("That Etsy listings file has no listings in it.");
  return listings;
}

Result<std::vector<EtsyListing>> read_etsy_listings_file(const std::string& path) {
  Result<std::string> text = read_file(path, ReadLimits{.plain_only = true});
  if (!text) return Error(fill("That Etsy listings file could not be opened ({}).", text.error().message()));
  return etsy_listings_from_csv(*text);
}

EtsyShop listings_file_shop(std::vector<EtsyListing> listings, const std::optional<std::string>& store) {
  EtsyShop shop;
  shop.shop_id = std::string(LISTINGS_FILE_ORIGIN);
  shop.shop_name = store && !trim_space(*store).empty() ? *store : std::string(DEFAULT_ETSY_SHOP_NAME);
  // The shop takes the currency of the first listing that names one, else USD. This has to happen
  // before the listings are moved into the shop, because the iterator points into them.
  auto priced = std::find_if(listings.begin(), listings.end(), [](const EtsyListing& l) { return !l.currency.empty(); });
  shop.currency = priced != listings.end() ? priced->currency : "USD";
  shop.listings = std::move(listings);
  return shop;
}

}  // namespace lf
