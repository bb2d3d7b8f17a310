/*
 * Reads a whole Etsy shop through the gateway, one GET at a time. read_etsy_shop first finds the
 * shop's id from the signed-in user, then walks the listings of each state, the files of the
 * listings that are not physical, and the reviews; later steps build their paths from the ids
 * found earlier. Every call goes through etsy_get, which paces, retries and turns failures into
 * errors, and etsy_get_all does the paging on top of it. The first failure ends the read, with no
 * partial shop returned.
 */
#include "lf/shops/etsy_calls.h"

#include <algorithm>
#include <set>
#include <thread>

#include "lf/base/text.h"
#include "lf/shops/redaction.h"
#include "lf/shops/tokens.h"

namespace lf {

namespace {

constexpr std::string_view UNREADABLE = "Etsy sent an answer this app cannot read.";
constexpr std::string_view NO_SHOP = "This Etsy account has no shop. Sign in with the account that owns your shop.";

bool printable_header_value(const std::string& value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

// Takes the seconds form of Retry-After, with blanks around it or a leading plus, so +5 gives 5. A
// date, a minus sign or a number beyond 64 bits gives none.
std::optional<uint64_t> whole_seconds(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, uint64_t{10}, &value)) return std::nullopt;
    if (__builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value)) return std::nullopt;
  }
  return value;
}

// The sentence for an answer that is neither a result nor retried.
EtsyError other_status(uint16_t status, const std::string& body, const std::vector<std::string_view>& secrets) {
  // Etsy's text might echo the key or the token, so both are cut out before it is shown.
  std::string message = redact_secrets(error_message(body), secrets);
  if (message.empty()) return EtsyError::message(fill("Etsy answered HTTP {}.", status));
  return EtsyError::message(fill("Etsy answered HTTP {}: {}", status, message));
}

}  // namespace

EtsyPacing EtsyPacing::system() {
  return EtsyPacing{[](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }};
}

// Without a usable header the wait grows with the try: 2 seconds for n = 1, 4 for n = 2. Both
// kinds are capped at ETSY_MAX_WAIT_SECONDS, so a huge value from the server cannot stall the
// read.
std::chrono::seconds etsy_retry_wait(const std::optional<std::string>& retry_after, int n) {
  std::optional<uint64_t> given = retry_after ? whole_seconds(*retry_after) : std::nullopt;
  uint64_t wait = given.value_or(2 * static_cast<uint64_t>(n));
  return std::chrono::seconds(std::min(wait, ETSY_MAX_WAIT_SECONDS));
}

EtsyResult<Json> etsy_get(const ApiClient& client, std::string_view token, std::string_view path,
                          const EtsyPacing& pacing) {
  std::vector<Header> headers = {{std::string(KEY_HEADER), client.key()},
                                 {"Accept", "application/json"},
                                 {std::string(ETSY_TOKEN_HEADER), std::string(token)}};
  std::vector<std::string_view> secrets = {client.key(), token};
  std::string address = fill("/etsy/api{}", path);
  // Counts retries, not tries, so at most ETSY_MAX_RETRIES + 1 requests go out, each after its own
  // pause.
  for (int retries = 0;; ++retries) {
    pacing.sleep(ETSY_PAUSE);
    ApiResult<RawAnswer> sent = client.raw_call("GET", address, headers, std::nullopt, ETSY_MAX_BODY_BYTES);
    if (!sent) {
      ApiError unreachable = ApiError::unreachable(redact_secrets(sent.error().text(), secrets));
      return EtsyError::message(etsy_broker_error(unreachable));
    }
    const RawAnswer& answer = *sent;
    std::optional<std::string> retry_after = answer.header("retry-after");
    if (retry_after && !printable_header_value(*retry_after)) retry_after.reset();
    // A 401 can be about the app's key or about the user's token. The key case has to be told
    // apart before the later 401 check, which reports the token as rejected; a 403 is put down to
    // the key in any case.
    bool key_refused = (answer.status == 401 && answer.body.find("invalid_api_key") != std::string::npos) ||
                       answer.status == 403;
    if (key_refused) return EtsyError::message(etsy_broker_error(ApiError::key_rejected(answer.status)));
    if (answer.status == 200) {
      Json value = Json::parse(answer.body, nullptr, /*allow_exceptions=*/false);
      if (value.is_discarded()) return EtsyError::message(std::string(UNREADABLE));
      return value;
    }
    if (answer.status == 401) return EtsyError::token_rejected();
    bool retried = answer.status == 429 || answer.status == 503;
    if (retried && retries < ETSY_MAX_RETRIES) {
      pacing.sleep(etsy_retry_wait(retry_after, retries + 1));
      continue;
    }
    // A 503 that outlasts the retries gets a text of its own; a 429 falls through to the general
    // sentence.
    if (answer.status == 503) return EtsyError::message(etsy_error_text("etsy_connect_not_configured"));
    return other_status(answer.status, answer.body, secrets);
  }
}

// Calls `each` for the elements in page order. Those of earlier pages have already been handed
// over when a later page fails.
EtsyResult<void> etsy_get_all(const ApiClient& client, std::string_view token, std::string_view path,
                              std::string_view query, const std::function<void(const Json&)>& each,
                              const EtsyPacing& pacing) {
  uint64_t offset = 0;
  for (;;) {
    std::string page_path =
        fill("{}?{}{}limit={}&offset={}", path, query, query.empty() ? "" : "&", ETSY_PAGE_SIZE, offset);
    EtsyResult<Json> page = etsy_get(client, token, page_path, pacing);
    if (!page) return page.error();
    const Json* results = member(*page, "results");
    bool non_empty = false;
    if (results != nullptr && results->is_array()) {
      for (const Json& element : *results) each(element);
      // Moves on by what really came, not by the page size, so a short page leaves no gap.
      offset += results->size();
      non_empty = !results->empty();
    }
    const Json* count = member(*page, "count");
    // An empty page ends the walk even if the count promises more, else the same offset would be
    // asked for forever. With a count of 250 and pages of 100, offsets 0, 100 and 200 are asked
    // for; then 250 is not below 250 and the walk stops.
    bool more = count != nullptr && count->is_number_unsigned() && offset < count->get<uint64_t>() && non_empty;
    if (!more) return {};
  }
}

EtsyResult<EtsyShop> read_etsy_shop(const ApiClient& client, std::string_view token, const EtsyProgress& progress,
                                    const EtsyPacing& pacing) {
  EtsyResult<Json> me = etsy_get(client, token, "/v3/application/users/me", pacing);
  if (!me) return me.error();
  std::optional<std::string> shop_id = etsy_id_text(member(*me, "shop_id"));
  if (!shop_id) return EtsyError::message(std::string(NO_SHOP));

  EtsyShop shop;
  shop.shop_id = *shop_id;
  EtsyResult<Json> about = etsy_get(client, token, fill("/v3/application/shops/{}", shop.shop_id), pacing);
  if (!about) return about.error();
  shop.shop_name = text_of(*about, "shop_name");
  shop.currency = text_of(*about, "currency_code");

  std::vector<EtsyListing> gathered;
  std::string listings_path = fill("/v3/application/shops/{}/listings", shop.shop_id);
  for (std::string_view state : {"active", "draft", "inactive", "expired"}) {
    EtsyResult<void> walked = etsy_get_all(
        client, token, listings_path, fill("state={}&includes=Images", state),
        [&](const Json& element) {
          if (auto listing = etsy_listing_from_json(element)) gathered.push_back(std::move(*listing));
        },
        pacing);
    if (!walked) return walked.error();
    progress("listings", gathered.size());
  }
  std::set<std::string> seen;
  for (EtsyListing& listing : gathered) {
    // A listing that changes state between two walks can turn up in both; insert reports true for
    // the first copy, which is the one kept.
    if (seen.insert(listing.listing_id).second) shop.listings.push_back(std::move(listing));
  }

  // Any kind other than physical is asked for its files, an empty or unknown one included.
  auto digital = [](const EtsyListing& listing) { return listing.kind != "physical"; };
  uint64_t total = std::max<uint64_t>(1, std::count_if(shop.listings.begin(), shop.listings.end(), digital));
  uint64_t done = 0;
  for (EtsyListing& listing : shop.listings) {
    if (!digital(listing)) continue;
    EtsyResult<Json> files = etsy_get(
        client, token, fill("/v3/application/shops/{}/listings/{}/files", shop.shop_id, listing.listing_id), pacing);
    if (!files) return files.error();
    listing.files = listing_files_from_json(*files);
    // Reported in thousandths, unlike the counts given for listings and reviews: with 3 such
    // listings, 333, 666 and 1000.
    progress("files", ++done * 1000 / total);
  }

  EtsyResult<void> walked = etsy_get_all(
      client, token, fill("/v3/application/shops/{}/reviews", shop.shop_id), "",
      [&](const Json& element) {
        if (auto review = etsy_review_from_json(element)) shop.reviews.push_back(std::move(*review));
      },
      pacing);
  if (!walked) return walked.error();
  progress("reviews", shop.reviews.size());
  return shop;
}

}  // namespace lf
