// A Shopify store as read turned into one editable draft of source
// "shopify": one product per store product, each matched to the teacher's
// own file under the chosen folder. Products that cannot be sold as a
// download (gift cards, shipped goods, archived ones) and products without
// a matched file start left out, with a note that says why. Reads the
// folder (the walk and each candidate's size and time, once per call) and
// writes nothing; never fails.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "lf/drafts/draft.h"
#include "lf/shops/shopify_products.h"

namespace lf {

inline constexpr std::string_view GIFT_CARD_NOTE = "This is a gift card on Shopify, so it starts left out.";
inline constexpr std::string_view SHIPPED_NOTE =
    "Shopify ships this as a physical item, so it starts left out. Lessonfair sells downloads only.";
inline constexpr std::string_view ARCHIVED_NOTE = "This product is archived on Shopify, so it starts left out.";
inline constexpr std::string_view NO_FILE_NOTE =
    "We couldn't find a file named like this product. Choose the file you sell.";

// `pictures` maps a product's id to its downloaded pictures, in the order
// of its picture addresses (products without any may be absent).
FolderDraft product_to_draft(const std::string& root, const std::string& shop, const std::string& store_name,
                             const std::vector<ShopifyProduct>& products,
                             const std::map<std::string, std::vector<std::string>>& pictures);

}  // namespace lf
