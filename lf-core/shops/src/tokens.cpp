/*
 * Moves shop sign-ins between three forms: the gateway's JSON answers, the token structs and the
 * compact JSON record kept as text. The parse functions turn an answer into a struct, changing
 * lifetimes in seconds into absolute Unix times. The write functions make the record, and the read
 * functions take it back strictly, giving none if a field does not fit. The renew functions post
 * the stored refresh token, parse the answer with the same parse functions and carry over what it
 * leaves out. Failures leave as sentences for the user, picked by shop and problem code.
 */
#include "lf/shops/tokens.h"

#include <chrono>
#include <limits>
#include <map>
#include <set>

#include "lf/base/text.h"
#include "lf/shops/redaction.h"
#include "lf/shops/shop_names.h"

namespace lf {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

using Members = std::map<std::string, Json, std::less<>>;

// Collects the top-level members of one JSON object from the parser's
// events: scalars as they are, a nested object or list as an empty one of
// its kind (its contents are never looked at). Anything but an object, and
// a key given twice, stops the parse.
class MemberReader {
 public:
  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(Json::number_integer_t value) { return scalar(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return scalar(value); }
  bool string(std::string& value) { return scalar(std::move(value)); }
  bool binary(Json::binary_t&) { return scalar(nullptr); }
  bool start_object(size_t) { return open(Json::object()); }
  // A list is refused at depth 0, where start_object is let through, so `[1]` stops the parse
  // while `{"a":[1]}` reads as a member holding an empty list.
  bool start_array(size_t) { return depth_ > 0 && open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    // Keys inside nested objects skip the duplicate check: `{"a":{"x":1,"x":2}}` passes,
    // `{"a":1,"a":2}` does not.
    if (depth_ != 1) return true;
    if (!seen_.insert(name).second) return false;
    key_ = std::move(name);
    return true;
  }
  // Returning false makes sax_parse report failure, so malformed text ends as none from
  // read_members and not as an exception.
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Members take() { return std::move(members_); }

 private:
  bool scalar(Json value) {
    // Depth 0 means no object has been opened yet, so a bare `5` or `null` as the whole text is
    // refused here.
    if (depth_ == 0) return false;
    if (depth_ == 1) members_[key_] = std::move(value);
    return true;
  }
  bool open(Json kind) {
    // Store before going deeper: the value belongs to the level it opens in. For `{"a":{"b":1}}`
    // the outer brace takes depth 0 to 1, the inner one stores an empty object under a and goes to
    // 2, and b is then ignored.
    if (depth_ == 1) members_[key_] = std::move(kind);
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  // The latest top-level key. A JSON object gives the key before its value, so at depth 1 this
  // names the member that the next value event fills.
  std::string key_;
  std::set<std::string> seen_;
  Members members_;
};

// Gives none unless the whole text is one JSON object. Text after the closing brace fails too,
// because sax_parse is strict by default.
std::optional<Members> read_members(std::string_view text) {
  if (text.starts_with(BYTE_ORDER_MARK)) return std::nullopt;  // the parser would skip it
  MemberReader reader;
  if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  return reader.take();
}

// A JSON integer that fits a signed 64-bit value; none for any other value
// (3600.0 and 1e3 included).
std::optional<int64_t> json_integer(const Json& value) {
  // The unsigned test must come first: is_number_integer is also true for unsigned values, and
  // reading a large one directly as int64_t would wrap. 9223372036854775807 passes, one more gives
  // none.
  if (value.is_number_unsigned()) {
    auto n = value.get<Json::number_unsigned_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

// Gives a pointer into the map, so it lasts no longer than the Members it came from. The map's
// std::less<> allows the lookup without building a std::string.
const Json* find(const Members& members, std::string_view key) {
  auto found = members.find(key);
  return found == members.end() ? nullptr : &found->second;
}

// A required field: missing, null or another type fails and leaves `out` as it was. An empty
// string passes.
bool read_text(const Members& members, std::string_view key, std::string& out) {
  const Json* value = find(members, key);
  if (value == nullptr || !value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

// An optional field: missing and null read as none; another type fails.
bool read_optional_text(const Members& members, std::string_view key, std::optional<std::string>& out) {
  const Json* value = find(members, key);
  // Success without touching `out`, so the caller must hand in an empty optional; the read
  // functions do so by filling a fresh struct.
  if (value == nullptr || value->is_null()) return true;
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

bool read_optional_time(const Members& members, std::string_view key, std::optional<int64_t>& out) {
  const Json* value = find(members, key);
  if (value == nullptr || value->is_null()) return true;
  // A present value that is no fitting integer, such as 3600.5 or "3600", fails the whole record
  // instead of reading as an unknown time.
  out = json_integer(*value);
  return out.has_value();
}

// Writes none as JSON null, so the key stays in the record. The optional readers take null back as
// none, which makes writing and reading agree.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A token answer's text that is a non-empty JSON string.
std::optional<std::string> answer_text(const Json& answer, std::string_view key) {
  const Json* value = member(answer, key);
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
  return value->get<std::string>();
}

// `now` plus the answer's number of seconds, when it is a JSON integer.
std::optional<int64_t> answer_time(const Json& answer, std::string_view key, int64_t now) {
  const Json* value = member(answer, key);
  if (value == nullptr) return std::nullopt;
  std::optional<int64_t> seconds = json_integer(*value);
  if (!seconds) return std::nullopt;
  // With now at 1000 and 3600 seconds the result is 4600. A huge count stops at the largest
  // int64_t, and a negative one gives a time already past.
  return saturating_add(now, *seconds);
}

// An empty text counts as no refresh token, since read_optional_text lets one through from a
// stored record.
bool usable(const std::optional<std::string>& refresh_token) { return refresh_token && !refresh_token->empty(); }

// Calls one refresh path with the stored tokens kept out of every text.
ApiResult<Json> refresh_call(const ApiClient& client, std::string_view path, Json body,
                             const std::vector<std::string_view>& secrets) {
  // Both failure paths below pass through redact_secrets, because an error can quote the answer
  // and the answer can repeat a token. The secrets are views, so the strings behind them must
  // outlive this call.
  ApiResult<ApiAnswer> answer = client.request("POST", path, body, {200});
  if (!answer) return redact_secrets(answer.error(), secrets);
  ApiResult<Json> object = expect_object(answer->body);
  if (!object) return redact_secrets(object.error(), secrets);
  return object;
}

}  // namespace

std::string_view shop_name(Shop shop) { return shop == Shop::Etsy ? "Etsy" : "Shopify"; }

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum can overflow only when both numbers have the same sign, so the sign of b alone tells
  // which end was passed.
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  // The signs are reversed here: taking away a negative b overflows upwards, taking away a
  // positive one downwards. The smallest int64_t minus 1 stays the smallest.
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t unix_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A system clock set before 1970 reads as 0, so callers never see a negative time.
  return seconds < 0 ? 0 : seconds;
}

std::string write_tokens(const EtsyTokens& tokens) {
  Json record = Json::object();
  record["access_token"] = tokens.access_token;
  record["refresh_token"] = or_null(tokens.refresh_token);
  record["expires_at"] = or_null(tokens.expires_at);
  record["shop"] = or_null(tokens.shop);
  return to_compact(record);
}

std::string write_tokens(const ShopifyTokens& tokens) {
  Json record = Json::object();
  record["shop"] = tokens.shop;
  record["access_token"] = tokens.access_token;
  record["refresh_token"] = or_null(tokens.refresh_token);
  record["expires_at"] = or_null(tokens.expires_at);
  record["refresh_expires_at"] = or_null(tokens.refresh_expires_at);
  return to_compact(record);
}

// The checks stop at the first field that does not fit, and the half-filled struct is dropped.
// Members with other names are ignored.
std::optional<EtsyTokens> read_etsy_tokens(std::string_view text) {
  std::optional<Members> members = read_members(text);
  if (!members) return std::nullopt;
  EtsyTokens tokens;
  bool fits = read_text(*members, "access_token", tokens.access_token) &&
              read_optional_text(*members, "refresh_token", tokens.refresh_token) &&
              read_optional_time(*members, "expires_at", tokens.expires_at) &&
              read_optional_text(*members, "shop", tokens.shop);
  if (!fits) return std::nullopt;
  return tokens;
}

std::optional<ShopifyTokens> read_shopify_tokens(std::string_view text) {
  std::optional<Members> members = read_members(text);
  if (!members) return std::nullopt;
  ShopifyTokens tokens;
  bool fits = read_text(*members, "shop", tokens.shop) &&
              read_text(*members, "access_token", tokens.access_token) &&
              read_optional_text(*members, "refresh_token", tokens.refresh_token) &&
              read_optional_time(*members, "expires_at", tokens.expires_at) &&
              read_optional_time(*members, "refresh_expires_at", tokens.refresh_expires_at);
  if (!fits) return std::nullopt;
  // The host decides where the access token is sent: a stored one is
  // trusted no more than a typed one.
  std::optional<std::string> host = normalize_shop(tokens.shop);
  if (!host) return std::nullopt;
  // Keep the normalized host, not the stored spelling, so later requests and records use one form.
  tokens.shop = std::move(*host);
  return tokens;
}

// Only the access token is required. Unlike in a stored record, a refresh token or lifetime of the
// wrong type reads as none here and does not fail the answer. The shop stays none, as the answer
// is not asked for it.
Result<EtsyTokens> parse_etsy_tokens(const Json& answer, int64_t now) {
  std::optional<std::string> access = answer_text(answer, "access_token");
  if (!access) return Error("Lessonfair sent back no Etsy sign-in.");
  EtsyTokens tokens;
  tokens.access_token = std::move(*access);
  tokens.refresh_token = answer_text(answer, "refresh_token");
  tokens.expires_at = answer_time(answer, "expires_in", now);
  return tokens;
}

Result<ShopifyTokens> parse_shopify_tokens(const Json& answer, int64_t now) {
  const Json* shop = member(answer, "shop");
  std::optional<std::string> host = shop != nullptr && shop->is_string() ? normalize_shop(shop->get<std::string>())
                                                                        : std::nullopt;
  // The store is checked first, so an answer that lacks both the store and the access token
  // reports the store name.
  if (!host) return Error("Lessonfair sent back no Shopify store name.");
  std::optional<std::string> access = answer_text(answer, "access_token");
  if (!access) return Error("Lessonfair sent back no Shopify sign-in.");
  ShopifyTokens tokens;
  tokens.shop = std::move(*host);
  tokens.access_token = std::move(*access);
  tokens.refresh_token = answer_text(answer, "refresh_token");
  tokens.expires_at = answer_time(answer, "expires_in", now);
  tokens.refresh_expires_at = answer_time(answer, "refresh_token_expires_in", now);
  return tokens;
}

// Takes a problem code, not a sentence. A code not listed, the empty one included, gets the
// general sentence at the end, so this always has something to show.
std::string shopify_error_text(std::string_view code) {
  if (code == "refused" || code == "grant_refused") return "Shopify didn't accept this sign-in. Try Connect Shopify again.";
  if (code == "timeout") return "We stopped waiting for Shopify. Try Connect Shopify again.";
  if (code == "stopped") return "Connecting to Shopify was stopped.";
  if (code == "declined") {
    return "Shopify didn't connect because the store owner didn't approve it. Try again and choose Install.";
  }
  if (code == "unavailable" || code == "shopify_unavailable") {
    return "Shopify couldn't be reached just now. Try again in a few minutes.";
  }
  if (code == "reconnect_shopify") return "Your Shopify sign-in has run out. Connect Shopify again.";
  return "Shopify didn't connect. Try Connect Shopify again.";
}

std::string etsy_error_text(std::string_view code) {
  if (code == "refused" || code == "grant_refused") return "Etsy didn't accept this sign-in. Try Connect Etsy again.";
  if (code == "declined") {
    return "Etsy didn't connect because the request wasn't approved. Try again and choose Allow Access.";
  }
  if (code == "unavailable" || code == "etsy_unavailable") {
    return "Etsy couldn't be reached just now. Try again in a few minutes.";
  }
  if (code == "reconnect_etsy") return "Your Etsy sign-in has run out. Connect Etsy again.";
  if (code == "etsy_connect_not_configured") return "Lessonfair can't connect to Etsy right now. Try again later.";
  // Every other code reads as Shopify's sentence, about Etsy.
  std::string text = shopify_error_text(code);
  // Searching on from the same position is enough, as "Etsy" does not contain "Shopify" and the
  // loop cannot find its own replacement. The 7 is the length of "Shopify". For "stopped" this
  // gives "Connecting to Etsy was stopped."
  for (size_t at = text.find("Shopify"); at != std::string::npos; at = text.find("Shopify", at)) {
    text.replace(at, 7, "Etsy");
  }
  return text;
}

std::string problem_text(Shop shop, std::string_view code) {
  return shop == Shop::Etsy ? etsy_error_text(code) : shopify_error_text(code);
}

std::string broker_error(Shop shop, const ApiError& error) {
  if (error.kind() == ApiErrorKind::Http) {
    const std::string& message = error.text();
    // A text without a space is taken as a problem code, so "etsy_unavailable" becomes its
    // sentence, while "grant is bad" goes on to the checks below.
    if (!message.empty() && message.find(' ') == std::string::npos) return problem_text(shop, message);
    // Reached only when the answer named no code, so a 503 that carries "shopify_unavailable"
    // keeps that code's own sentence.
    if (error.status() == 503) {
      return shop == Shop::Etsy ? etsy_error_text("etsy_connect_not_configured")
                                : "Lessonfair can't connect to Shopify right now. Try again later.";
    }
  }
  return error.message();
}

std::string etsy_broker_error(const ApiError& error) { return broker_error(Shop::Etsy, error); }
std::string shopify_broker_error(const ApiError& error) { return broker_error(Shop::Shopify, error); }

bool renewal_due(std::optional<int64_t> expires_at, int64_t now, bool force) {
  if (force) return true;
  // With no known expiry there is nothing to count towards, so such tokens are renewed only when
  // forced.
  if (!expires_at) return false;
  // The margin makes renewal due before the token runs out, from the exact second expires_at minus
  // the margin. The expiry may be any integer a record held, hence the saturating subtraction.
  return now >= saturating_sub(*expires_at, RENEWAL_MARGIN_SECONDS);
}

Result<EtsyTokens> renew_etsy_tokens(const ApiClient& client, const EtsyTokens& stored, const WallClock& now) {
  // Without a refresh token no request is sent; the user has to connect again.
  if (!usable(stored.refresh_token)) return Error(etsy_error_text("reconnect_etsy"));
  Json body = Json::object();
  body["refresh_token"] = *stored.refresh_token;
  ApiResult<Json> answer = refresh_call(client, "/etsy/refresh", std::move(body),
                                        {stored.access_token, *stored.refresh_token});
  if (!answer) return Error(etsy_broker_error(answer.error()));
  // The time is read after the answer has come, so the new lifetime does not count from before the
  // request.
  Result<EtsyTokens> renewed = parse_etsy_tokens(*answer, now());
  if (!renewed) return renewed;
  // An answer may leave out the refresh token. Without this line the next renewal would have
  // nothing to send and would ask the user to reconnect.
  if (!renewed->refresh_token) renewed->refresh_token = stored.refresh_token;
  // parse_etsy_tokens leaves the shop none, so the stored one must be copied or the renewal would
  // lose it.
  renewed->shop = stored.shop;
  return renewed;
}

Result<ShopifyTokens> renew_shopify_tokens(const ApiClient& client, const ShopifyTokens& stored,
                                           const WallClock& now) {
  // The refresh token has run out from the very second of its expiry. An unknown expiry does not
  // count as run out, and the request is tried.
  bool refresh_ran_out = stored.refresh_expires_at && now() >= *stored.refresh_expires_at;
  if (!usable(stored.refresh_token) || refresh_ran_out) return Error(shopify_error_text("reconnect_shopify"));
  Json body = Json::object();
  body["shop"] = stored.shop;
  body["refresh_token"] = *stored.refresh_token;
  ApiResult<Json> answer = refresh_call(client, "/shopify/refresh", std::move(body),
                                        {stored.access_token, *stored.refresh_token});
  if (!answer) return Error(shopify_broker_error(answer.error()));
  // Here the store comes from the answer and not from `stored`, so an answer without a valid store
  // name fails the renewal.
  Result<ShopifyTokens> renewed = parse_shopify_tokens(*answer, now());
  if (!renewed) return renewed;
  if (!renewed->refresh_token) renewed->refresh_token = stored.refresh_token;
  return renewed;
}

}  // namespace lf
