// Shop pictures fetched once into a pictures folder. A picture's file is
// named by its address, so a later read of the same shop finds it again and
// fetches nothing; an address outside the shop's picture hosts is never
// fetched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lf/base/pattern.h"
#include "lf/base/result.h"
#include "lf/shops/shop_http.h"

namespace lf {

// The most bytes of one picture.
inline constexpr uint64_t MAX_PICTURE_BYTES = 26'214'400;

// The addresses each shop's readers fetch pictures from: "https://", one
// of the shop's picture hosts, "/". Compiled once; case-sensitive.
const Pattern& etsy_picture_hosts();     // i.etsystatic.com
const Pattern& shopify_picture_hosts();  // cdn.shopify.com, a store host on myshopify.com, cdn.shopifycdn.net

// "{24 hex digits of the address's SHA-256}.{extension}", the extension
// being that of the address's last path component (before any "?" or "#",
// lower-cased) when it is jpg, jpeg, png, gif or webp, else "jpg".
std::string picture_name(std::string_view url);

// The picture at `url` as a file in `folder` (created when missing): the
// file already there when it is not empty, else downloaded through `agent`
// and put in place whole (a temporary file of a unique name, renamed).
// Every address of the download, redirects included, must match
// `allow_list` or be plain HTTP to 127.0.0.1 while the agent allows that.
// Fails with "a picture from another website was skipped", "could not
// download a picture (HTTP {status})", "could not download a picture
// ({why})" or the system's description of a file failure.
Result<std::filesystem::path> download_picture(ShopAgent& agent, std::string_view url,
                                               const std::filesystem::path& folder, const Pattern& allow_list);

}  // namespace lf
