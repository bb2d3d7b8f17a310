/*
 * Turns an Etsy shop, read online or from a listings file, into a saved draft and the view the
 * editor shows. Both commands follow the same path: check the files folder, obtain an EtsyShop,
 * download its pictures, match listings to files, merge with the saved draft, save, then answer
 * with notes. The online path also needs a gateway client and sign-in tokens, which read_shop
 * renews when they are refused. Pictures that fail to arrive become a note, while a failed save
 * ends the command.
 */
#include "etsy_read_commands.h"

#include <filesystem>
#include <map>
#include <system_error>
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
#include "lf/shops/etsy_listing.h"
#include "lf/shops/etsy_listings_file.h"
#include "lf/shops/pictures.h"
#include "lf/shops/shop_http.h"
#include "read_progress.h"
#include "set_folder.h"
#include "token_renewal.h"

namespace lf::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view ETSY_SETS = "etsy-sets";
constexpr std::string_view PICTURES = "pictures";
constexpr std::string_view NO_LISTINGS_IN_SHOP = "We didn't find any listings in your Etsy shop.";
constexpr std::string_view MATCHED_BY_TITLE =
    "Etsy's listings file doesn't include reviews or your file names, so we matched each listing by its title. "
    "Check each file below.";

// Links followed; a path that cannot be examined is no folder.
Status check_folder_of_files(const std::string& files) {
  std::error_code error;
  if (!fs::is_directory(fs::path(files), error)) return Error(ErrorKind::NotFound, "That folder could not be opened.");
  return {};
}

void send_progress(AppHandle& app, std::string_view step, uint64_t done, uint64_t total) {
  // Progress is best effort: a failed send never stops a read.
  (void)emit_read_progress(app, ETSY_PROGRESS, ReadProgress{std::string(step), done, total});
}

// Keyed by listing_id. A listing without a single downloaded picture has no entry at all, not an
// empty one.
struct ListingPictures {
  std::map<std::string, std::vector<std::string>> by_listing;  // in download order
  uint64_t failed = 0;
};

// Every address of every listing, in order, with a "pictures" event after
// each. A picture that does not arrive is only counted.
ListingPictures download_listing_pictures(AppHandle& app, ShopAgent& agent, const std::vector<EtsyListing>& listings,
                                          const fs::path& folder) {
  // Counted up front so that each event carries the same total. Listings with 3 and 2 pictures
  // give 1 of 5 up to 5 of 5, failed downloads included.
  uint64_t total = 0;
  for (const EtsyListing& listing : listings) total += listing.images.size();
  ListingPictures pictures;
  uint64_t done = 0;
  for (const EtsyListing& listing : listings) {
    for (const std::string& address : listing.images) {
      auto picture = download_picture(agent, address, folder, etsy_picture_hosts());
      if (picture) {
        pictures.by_listing[listing.listing_id].push_back(picture->string());
      } else {
        ++pictures.failed;
      }
      send_progress(app, "pictures", ++done, total);
    }
  }
  return pictures;
}

// The draft saved for the new draft's source laid over it, and whether
// there was one.
struct Merged {
  FolderDraft draft;
  bool had_saved = false;
  fs::path set_folder;
};

// The set folder is worked out from the fresh draft before that draft is moved into the merge; the
// caller saves the merged draft to the same folder.
Merged merge_with_saved(const fs::path& app_data, FolderDraft fresh) {
  Merged merged;
  merged.set_folder = set_folder_for(app_data, fresh);
  std::optional<FolderDraft> saved = load_folder_draft(merged.set_folder);
  merged.had_saved = saved.has_value();
  merged.draft = merge_saved_draft(std::move(fresh), std::move(saved));
  return merged;
}

std::string failed_pictures_note(uint64_t failed) {
  return fill("{} {} couldn't be downloaded from Etsy. Choose another picture where a cover is missing.", failed,
              failed == 1 ? "picture" : "pictures");
}

// The view of the saved draft with the shop's currency (none for US
// dollars, written exactly "USD").
Json answer_of(FolderDraft draft, const std::string& currency, std::vector<std::string> notes) {
  FolderView view = folder_view(std::move(draft));
  if (!currency.empty() && currency != "USD") view.currency = currency;
  view.notes = std::move(notes);
  return serialize_folder_view(view);
}

// The tokens travel with the shop so that the caller can store them again together with the shop's
// name.
struct ShopRead {
  EtsyShop shop;
  EtsyTokens tokens;  // the ones the read succeeded with
};

// The shop read with fresh tokens; a refused token is renewed once, by
// force, and the whole shop read again.
Result<ShopRead> read_shop(AppHandle& app, const ApiClient& client, const EtsyPacing& pacing) {
  auto tokens = fresh_etsy_tokens(client, false, app.credentials());
  if (!tokens) return std::move(tokens).error();
  // The number of items is not known while the shop is being read, so these events carry a total
  // of 0, unlike the picture events.
  const EtsyProgress progress = [&app](std::string_view step, uint64_t count) { send_progress(app, step, count, 0); };
  auto shop = read_etsy_shop(client, tokens->access_token, progress, pacing);
  // Only a rejected token leads to a second read; any other failure falls through to the error
  // return below.
  if (!shop && shop.error().is_token_rejected()) {
    tokens = fresh_etsy_tokens(client, true, app.credentials());
    if (!tokens) return std::move(tokens).error();
    shop = read_etsy_shop(client, tokens->access_token, progress, pacing);
    // A renewed token that is refused as well ends the attempts, and the user is asked to
    // reconnect instead of looping.
    if (!shop && shop.error().is_token_rejected()) return Error(etsy_error_text("reconnect_etsy"));
  }
  if (!shop) return Error(shop.error().text());
  return ShopRead{std::move(*shop), std::move(*tokens)};
}

}  // namespace

Result<Json> etsy_read(AppHandle& app, const std::string& files, const std::optional<std::string>& store,
                       const EtsyPacing& pacing) {
  // The local check comes first, so a bad folder fails before any sign-in or network work.
  LF_RETURN_IF_ERROR(check_folder_of_files(files));
  auto client = signed_in_client(app.credentials());
  if (!client) return std::move(client).error();
  auto read = read_shop(app, *client, pacing);
  if (!read) return std::move(read).error();
  // A reference into `read`, used down to the last line, so `read->shop` must not be moved from
  // before then.
  const EtsyShop& shop = read->shop;

  // The sign-in learns the shop's name, even when the read goes no further.
  read->tokens.shop = shop.shop_name.empty() ? std::nullopt : std::optional<std::string>(shop.shop_name);
  (void)save_etsy_tokens(read->tokens, app.credentials());
  if (shop.listings.empty()) return Error(std::string(NO_LISTINGS_IN_SHOP));

  auto data = app_data(app);
  if (!data) return std::move(data).error();
  // A shop whose name gives the slug "my-shop" gets etsy-sets/my-shop/pictures; an empty slug
  // drops that level and gives etsy-sets/pictures.
  fs::path pictures_folder = *data / ETSY_SETS;
  if (std::string name = slug(shop.shop_name); !name.empty()) pictures_folder /= name;
  pictures_folder /= PICTURES;
  // Whether pictures may come from a loopback address depends on the gateway's own address.
  ShopAgent agent(loopback_allowed_for(client->base()));
  ListingPictures pictures = download_listing_pictures(app, agent, shop.listings, pictures_folder);

  EtsyDraft fresh = listing_to_draft(files, shop, pictures.by_listing);
  Merged merged = merge_with_saved(*data, std::move(fresh.draft));
  // A store of nothing but spaces counts as not given. Other text is kept as typed, with its outer
  // spaces.
  if (!merged.had_saved && store && !trim_space(*store).empty()) merged.draft.store_name = *store;
  LF_RETURN_IF_ERROR(save_folder_draft(merged.set_folder, merged.draft));

  std::vector<std::string> notes;
  // Counted after the merge, so the number matches the reviews in the draft that is saved and
  // shown.
  if (size_t reviews = merged.draft.reviews.size(); reviews > 0) {
    notes.push_back(fill("We found {} {} from your Etsy shop. They come with your products.", reviews,
                         reviews == 1 ? "review" : "reviews"));
  }
  // The skips belong to the fresh match; only fresh.draft was moved away above, so they are still
  // intact.
  for (std::string& note : review_skip_notes(fresh.skips)) notes.push_back(std::move(note));
  if (pictures.failed > 0) notes.push_back(failed_pictures_note(pictures.failed));
  return answer_of(std::move(merged.draft), shop.currency, std::move(notes));
}

Result<Json> etsy_read_csv(AppHandle& app, const std::string& csv, const std::string& files,
                           const std::optional<std::string>& store) {
  LF_RETURN_IF_ERROR(check_folder_of_files(files));
  // The file is parsed before anything is downloaded or saved, so an unreadable one leaves the
  // earlier draft as it was.
  auto listings = read_etsy_listings_file(csv);
  if (!listings) return std::move(listings).error();
  // The typed store name enters through the shop here, before the draft is made from it; no later
  // step in this function sets it.
  const EtsyShop shop = listings_file_shop(std::move(*listings), store);

  auto data = app_data(app);
  if (!data) return std::move(data).error();
  // The file keeps only "https://" addresses: no picture comes from loopback.
  ShopAgent agent(false);
  ListingPictures pictures = download_listing_pictures(
      app, agent, shop.listings, *data / ETSY_SETS / LISTINGS_FILE_ORIGIN / PICTURES);

  EtsyDraft fresh = listing_to_draft(files, shop, pictures.by_listing);
  // Set before merge_with_saved, which chooses the set folder from the draft it is handed.
  fresh.draft.origin = std::string(LISTINGS_FILE_ORIGIN);
  Merged merged = merge_with_saved(*data, std::move(fresh.draft));
  LF_RETURN_IF_ERROR(save_folder_draft(merged.set_folder, merged.draft));

  std::vector<std::string> notes = {std::string(MATCHED_BY_TITLE)};
  if (pictures.failed > 0) notes.push_back(failed_pictures_note(pictures.failed));
  return answer_of(std::move(merged.draft), shop.currency, std::move(notes));
}

}  // namespace lf::app
