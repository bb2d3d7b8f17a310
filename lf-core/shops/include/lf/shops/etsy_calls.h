// Etsy calls forwarded by the marketplace gateway ("/etsy/api{path}" with
// the shop's token in X-Etsy-Token): one paced, retried call, the paging of
// Etsy lists, and the read of a whole shop. Everything blocks the calling
// thread; the pauses go through an EtsyPacing that tests replace.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lf/base/json.h"
#include "lf/base/result.h"
#include "lf/gateway/client.h"
#include "lf/shops/etsy_records.h"

namespace lf {

inline constexpr std::string_view ETSY_TOKEN_HEADER = "X-Etsy-Token";
// The pause before every attempt, the first included.
inline constexpr std::chrono::milliseconds ETSY_PAUSE{250};
inline constexpr int ETSY_MAX_RETRIES = 6;
inline constexpr uint64_t ETSY_MAX_WAIT_SECONDS = 60;
// A longer answer body counts as empty.
inline constexpr size_t ETSY_MAX_BODY_BYTES = 16u << 20;
inline constexpr int ETSY_PAGE_SIZE = 100;

// Why an Etsy call failed: the token was refused (the caller may renew it)
// or a finished sentence for the user, with the key and token redacted.
class EtsyError {
 public:
  static EtsyError token_rejected() { return EtsyError(true, {}); }
  static EtsyError message(std::string sentence) { return EtsyError(false, std::move(sentence)); }

  bool is_token_rejected() const { return token_rejected_; }
  const std::string& text() const { return text_; }

  friend bool operator==(const EtsyError&, const EtsyError&) = default;

 private:
  EtsyError(bool token_rejected, std::string text) : token_rejected_(token_rejected), text_(std::move(text)) {}
  bool token_rejected_;
  std::string text_;
};

template <class T>
using EtsyResult = Result<T, EtsyError>;

// How an Etsy read waits: the system's sleep, or a test's recorder.
struct EtsyPacing {
  std::function<void(std::chrono::milliseconds)> sleep;
  static EtsyPacing system();
};

// The wait before retry `n` (1 to 6): a whole number of seconds in
// `retry_after` (trimmed, optional "+"), else 2 × n; at most 60 s.
std::chrono::seconds etsy_retry_wait(const std::optional<std::string>& retry_after, int n);

// One GET of `path` (e.g. "/v3/application/users/me") through the gateway.
EtsyResult<Json> etsy_get(const ApiClient& client, std::string_view token, std::string_view path,
                          const EtsyPacing& pacing = EtsyPacing::system());

// Every element of every page's "results", in order, pages of 100 fetched
// while `count` says more are left and the last page was not empty.
EtsyResult<void> etsy_get_all(const ApiClient& client, std::string_view token, std::string_view path,
                              std::string_view query, const std::function<void(const Json&)>& each,
                              const EtsyPacing& pacing = EtsyPacing::system());

// The account's shop, its listings ("active", "draft", "inactive",
// "expired"), their files and the shop's reviews. `progress` gets
// ("listings", gathered so far) after each state, ("files", thousandths
// done) after each files call and ("reviews", count) at the end.
using EtsyProgress = std::function<void(std::string_view step, uint64_t count)>;
EtsyResult<EtsyShop> read_etsy_shop(const ApiClient& client, std::string_view token, const EtsyProgress& progress,
                                    const EtsyPacing& pacing = EtsyPacing::system());

}  // namespace lf
