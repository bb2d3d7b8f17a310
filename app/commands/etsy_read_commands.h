// The two Etsy sources of a draft: `etsy_read` reads the connected shop
// through the gateway, `etsy_read_csv` reads Etsy's listings download
// without a sign-in. Both download the listings' pictures into the source's
// set folder ("etsy-progress" events of step "pictures" as they go), match
// each listing to the teacher's files, lay the draft saved before over the
// new one, save it and answer the editor's view. They block on the network
// and the disk: run them as tasks.
#pragma once

#include <optional>
#include <string>

#include "app_handle.h"
#include "lf/base/json.h"
#include "lf/base/result.h"
#include "lf/shops/etsy_calls.h"

namespace lf::app {

inline constexpr std::string_view ETSY_PROGRESS = "etsy-progress";

// `files` is the folder of the teacher's files, `store` the store name
// typed (it names the draft only when none was saved before). A refused
// access token is renewed once and the shop read again from the start.
// `pacing` is how the Etsy calls wait (tests pass one that does not sleep).
Result<Json> etsy_read(AppHandle& app, const std::string& files, const std::optional<std::string>& store,
                       const EtsyPacing& pacing = EtsyPacing::system());

// `csv` is the listings file. Every listings file shares one set folder and
// its saved draft, whichever shop it comes from.
Result<Json> etsy_read_csv(AppHandle& app, const std::string& csv, const std::string& files,
                           const std::optional<std::string>& store);

}  // namespace lf::app
