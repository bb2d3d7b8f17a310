/*
 * Connects a shop by a PKCE sign-in in the user's browser. Both commands reset the cancel flag and
 * call `sign_in_in_browser`, which goes from the stored API key through an open listener to the
 * grant the browser brings back. They then redeem that grant with the verifier kept here and save
 * the tokens. A step that fails ends the command with its error, and nothing is saved before
 * redeeming has succeeded.
 */
#include "connect_commands.h"

#include <functional>
#include <optional>

#include "credentials.h"
#include "lf/base/text.h"
#include "lf/shops/shop_names.h"

namespace lf::app {
namespace {

// What the browser brought back, with what redeems it. The listener stays
// open until the command's work ends.
struct BrowserReturn {
  ApiClient client;
  PkcePair pkce;
  CallbackListener listener;
  std::string grant;
};

using ConnectAddress = std::function<std::string(std::string_view gateway, std::string_view challenge, uint16_t port)>;

Error browser_failed(std::string_view why) { return Error(fill("Your web browser could not be opened ({}).", why)); }

// From the signed-in client to the grant the browser came back with.
Result<BrowserReturn> sign_in_in_browser(AppHandle& app, Shop shop, const ConnectAddress& connect_address,
                                         const WaitClock& clock) {
  Result<ApiClient> client = signed_in_client(app.credentials());
  if (!client) return std::move(client).error();
  PkcePair pkce = pkce_pair();
  // Bound before the address is built, because the address carries the port, and before the
  // browser opens, so that its return finds a listener.
  Result<CallbackListener> listener = bind_callback_listener(shop);
  if (!listener) return std::move(listener).error();

  std::string address = connect_address(client->base(), pkce.challenge, listener->port());
  // The browser is sent only to the gateway over https, or to a gateway on
  // this machine over plain HTTP (a test set-up).
  if (!may_open_in_browser(address)) return browser_failed("the sign-in address is not a secure web address");
  if (Status opened = app.open_in_browser(address); !opened) return browser_failed(opened.error().message());

  Result<std::string> grant = wait_for_callback(*listener, shop, *app.state().sign_in_cancel, clock);
  if (!grant) return std::move(grant).error();
  return BrowserReturn{std::move(*client), std::move(pkce), std::move(*listener), std::move(*grant)};
}

}  // namespace

Result<Json> etsy_connect(AppHandle& app, const WaitClock& clock) {
  // A flag left set by an earlier cancel would end the new wait. Clearing it before the other
  // steps keeps a cancel that arrives during them.
  app.state().sign_in_cancel->store(false);
  Result<BrowserReturn> back = sign_in_in_browser(app, Shop::Etsy, etsy_connect_address, clock);
  if (!back) return std::move(back).error();
  // Only the challenge went out with the address; the verifier shows the gateway that the same
  // program now asks for the tokens.
  Result<EtsyTokens> tokens = redeem_etsy(back->client, back->grant, back->pkce.verifier);
  if (!tokens) return std::move(tokens).error();
  LF_RETURN_IF_ERROR(save_etsy_tokens(*tokens, app.credentials()));
  return Json(nullptr);
}

Result<Json> shopify_connect(AppHandle& app, const std::string& typed, const WaitClock& clock) {
  std::optional<std::string> host = normalize_shop(typed);
  if (!host) return Error(fill("Type your Shopify store name, the part before {}.", SHOPIFY_STORE_SUFFIX));
  app.state().sign_in_cancel->store(false);
  // Holds `host` by reference, which works because the address is built within the call below; a
  // copy kept longer would dangle.
  ConnectAddress address = [&host](std::string_view gateway, std::string_view challenge, uint16_t port) {
    return shopify_connect_address(gateway, *host, challenge, port);
  };
  Result<BrowserReturn> back = sign_in_in_browser(app, Shop::Shopify, address, clock);
  if (!back) return std::move(back).error();
  Result<ShopifyTokens> tokens = redeem_shopify(back->client, back->grant, back->pkce.verifier);
  if (!tokens) return std::move(tokens).error();
  LF_RETURN_IF_ERROR(save_shopify_tokens(*tokens, app.credentials()));
  return Json(tokens->shop);
}

}  // namespace lf::app
