/*
 * Reads a Shopify store into a saved draft and answers the view of it. The order is sign-in,
 * tokens, products, pictures, merge and save, and each step needs the results of those before it.
 * Nothing is written before products have arrived, so a failed or empty read leaves an earlier
 * draft as it was. A failed picture is only counted and ends up as a note on the view.
 */
#include "shopify_read.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "credentials.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/drafts/answers.h"
#include "lf/drafts/draft_file.h"
#include "lf/drafts/merge.h"
#include "lf/drafts/needs.h"
#include "lf/drafts/set_folders.h"
#include "lf/drafts/text_helpers.h"
#include "lf/shops/pictures.h"
#include "lf/shops/shopify_draft.h"
#include "lf/shops/url_parts.h"
#include "read_progress.h"
#include "token_renewal.h"

namespace lf::app {

namespace {

namespace fs = std::filesystem;

using Pictures = std::map<std::string, std::vector<std::string>>;

// The error code keeps a path that cannot be read from throwing; it counts as no folder.
bool is_folder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error) && !error;
}

void send_progress(AppHandle& app, std::string_view step, uint64_t done, uint64_t total) {
  (void)emit_read_progress(app, SHOPIFY_PROGRESS, ReadProgress{std::string(step), done, total});
}

// The products, the token renewed with force and the read repeated once
// when Shopify rejects it.
Result<ShopifyStore> read_products(AppHandle& app, const ApiClient& client, const ShopifyTokens& tokens,
                                   const ThrottleWait& wait, const WallClock& now) {
  const std::string address = shopify_store_address(tokens.shop);
  // The total is sent as 0 because the number of products is not known until the read ends.
  auto progress = [&app](uint64_t products) { send_progress(app, "products", products, 0); };
  // The read hides the key as it hides the token, before Shopify's own
  // message is cut short.
  const std::vector<std::string> key = {client.key()};
  auto first = read_shopify_products(address, tokens.access_token, progress, wait, key);
  if (first) return std::move(*first);
  // A message is final. Only the other kind of error, a rejected token, goes on to the renewal.
  if (first.error().kind == ShopifyReadError::Kind::Message) return Error(first.error().message);

  // `true` forces a renewal even if the stored token still looks fresh, since Shopify has just
  // refused it.
  Result<ShopifyTokens> renewed = fresh_shopify_tokens(client, true, app.credentials(), now);
  if (!renewed) return std::move(renewed).error();
  auto second = read_shopify_products(address, renewed->access_token, progress, wait, key);
  if (second) return std::move(*second);
  if (second.error().kind == ShopifyReadError::Kind::Message) return Error(second.error().message);
  // A renewed token was rejected as well, so the user is told to reconnect instead of the read
  // trying again.
  return Error(shopify_error_text("reconnect_shopify"));
}

// Every picture address in order into `folder`, one "pictures" event after
// each; answers the files per product id and counts the failures.
Pictures download_pictures(AppHandle& app, ShopAgent& agent, const std::vector<ShopifyProduct>& products,
                           const fs::path& folder, uint64_t& failed) {
  // Counted before the first download so that each event carries the same total. Products with 3
  // and 2 pictures give 5, and the last event says 5 of 5.
  uint64_t total = 0;
  for (const ShopifyProduct& product : products) total += product.pictures.size();
  Pictures pictures;
  uint64_t done = 0;
  for (const ShopifyProduct& product : products) {
    for (const std::string& url : product.pictures) {
      Result<fs::path> file = download_picture(agent, url, folder, shopify_picture_hosts());
      // A product whose pictures all fail gets no entry in the map.
      if (file) pictures[product.id].push_back(file->string());
      else ++failed;
      // Failures advance `done` too, so the progress still reaches the total.
      send_progress(app, "pictures", ++done, total);
    }
  }
  return pictures;
}

std::string picture_note(uint64_t failed) {
  return fill("{} {} couldn't be downloaded from Shopify. Choose another picture where a cover is missing.", failed,
              failed == 1 ? "picture" : "pictures");
}

}  // namespace

std::string shopify_store_address(std::string_view shop) {
  const char* seam = std::getenv(SHOPIFY_STORE_URL_VARIABLE);
  if (seam != nullptr) {
    std::optional<UrlParts> parts = parse_url(seam);
    if (parts && parts->scheme == "http" && parts->host == "127.0.0.1" && !parts->has_user) return seam;
  }
  return fill("https://{}", shop);
}

Result<Json> shopify_read(AppHandle& app, const std::string& files, const std::optional<std::string>& store,
                          const ThrottleWait& wait, const WallClock& now) {
  if (!is_folder(files)) return Error("That folder could not be opened.");
  Result<ApiClient> client = signed_in_client(app.credentials());
  if (!client) return std::move(client).error();
  Result<ShopifyTokens> tokens = fresh_shopify_tokens(*client, false, app.credentials(), now);
  if (!tokens) return std::move(tokens).error();

  Result<ShopifyStore> read = read_products(app, *client, *tokens, wait, now);
  if (!read) return std::move(read).error();
  if (read->products.empty()) return Error(std::string(NO_SHOPIFY_PRODUCTS));
  Result<fs::path> data = app.app_data_folder();
  if (!data) return Error(fill("This computer has no folder for app data: {}", data.error().message()));

  // The folder comes from the shop's name, so reading the same shop again uses the same one.
  fs::path pictures_folder = *data / "shopify-sets" / slug(tokens->shop) / "pictures";
  ShopAgent agent(loopback_allowed_for(client->base()));
  uint64_t failed = 0;
  Pictures pictures = download_pictures(app, agent, read->products, pictures_folder, failed);

  FolderDraft fresh = product_to_draft(files, tokens->shop, read->name, read->products, pictures);
  // Worked out before the next line moves `fresh` away.
  fs::path set_folder = set_folder_for(*data, fresh);
  FolderDraft draft = merge_saved_draft(std::move(fresh), load_folder_draft(set_folder));
  // The name the teacher typed counts only for a store read for the first time.
  if (store && !trim_space(*store).empty() && !load_folder_draft(set_folder)) draft.store_name = *store;
  // Must come after the saved draft is looked up for the typed name, since from here on one
  // exists. A failed save ends the command.
  LF_RETURN_IF_ERROR(save_folder_draft(set_folder, draft));

  FolderView view = folder_view(std::move(draft));
  // The note and the currency go on the view after the save, so they are not part of the draft
  // file.
  if (failed > 0) view.notes.push_back(picture_note(failed));
  // Set only when the store names a currency other than USD.
  if (!read->currency.empty() && read->currency != "USD") view.currency = read->currency;
  return serialize_folder_view(view);
}

}  // namespace lf::app
