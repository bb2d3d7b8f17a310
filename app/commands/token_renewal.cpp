/*
 * Gives a caller usable shop tokens through one shared path, `fresh_tokens`, which loads the
 * record, decides, renews and saves. The two public functions differ only in the shop and the
 * function pointers they hand to it, so both shops keep the same order of steps. The locks are
 * separate, so an Etsy renewal does not hold up a Shopify one.
 */
#include "token_renewal.h"

#include <mutex>

#include "lf/base/text.h"

namespace lf::app {
namespace {

// One lock per shop for the whole process: renewals of one shop may come
// from any command's thread.
std::mutex& renewal_lock(Shop shop) {
  static std::mutex etsy;
  static std::mutex shopify;
  return shop == Shop::Etsy ? etsy : shopify;
}

template <class Tokens>
struct Renewal {
  Shop shop;
  std::optional<Tokens> (*load)(CredentialStore&);
  Result<Tokens> (*renew)(const ApiClient&, const Tokens&, const WallClock&);
  Status (*save)(const Tokens&, CredentialStore&);
};

template <class Tokens>
Result<Tokens> fresh_tokens(const Renewal<Tokens>& renewal, const ApiClient& client, bool force,
                            CredentialStore& store, const WallClock& now) {
  // Taken before the load, so a caller that had to wait reads the record just saved and its new
  // refresh token. It stays held during the gateway call.
  std::lock_guard<std::mutex> lock(renewal_lock(renewal.shop));
  std::optional<Tokens> stored = renewal.load(store);
  if (!stored) return Error(fill("Connect {} first.", shop_name(renewal.shop)));
  if (!renewal_due(stored->expires_at, now(), force)) return std::move(*stored);
  Result<Tokens> renewed = renewal.renew(client, *stored, now);
  // Leaving before the save is what keeps the stored record unchanged when the gateway refuses.
  if (!renewed) return renewed;
  LF_RETURN_IF_ERROR(renewal.save(*renewed, store));
  return renewed;
}

}  // namespace

Result<EtsyTokens> fresh_etsy_tokens(const ApiClient& client, bool force, CredentialStore& store,
                                     const WallClock& now) {
  static const Renewal<EtsyTokens> ETSY{Shop::Etsy, load_etsy_tokens, renew_etsy_tokens, save_etsy_tokens};
  return fresh_tokens(ETSY, client, force, store, now);
}

Result<ShopifyTokens> fresh_shopify_tokens(const ApiClient& client, bool force, CredentialStore& store,
                                           const WallClock& now) {
  static const Renewal<ShopifyTokens> SHOPIFY{Shop::Shopify, load_shopify_tokens, renew_shopify_tokens,
                                              save_shopify_tokens};
  return fresh_tokens(SHOPIFY, client, force, store, now);
}

}  // namespace lf::app
