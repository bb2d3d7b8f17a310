// The canonical form of a Shopify store's name: the store's host on
// Shopify's own domain, which is where its Admin interface answers and what
// the sign-in records keep.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lf {

// Shopify's store domain with its leading dot (14 characters).
inline constexpr std::string_view SHOPIFY_STORE_SUFFIX = ".myshopify.com";

// What the user typed as the store name ("My-Store", "my-store.myshopify.com",
// "https://my-store.myshopify.com/admin") as the host "my-store.myshopify.com",
// or none: a store's own domain, a name with characters other than a-z, 0-9
// and "-" (or beginning with "-"), an empty name, a host over 255 bytes.
std::optional<std::string> normalize_shop(std::string_view typed);

}  // namespace lf
