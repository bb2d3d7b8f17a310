// A Shopify answer comes from outside: reading its product nodes and
// turning them into a draft must not crash, and keeps the promises the
// draft relies on (an id of digits, at most 10 pictures, one draft product
// per product, include only without a note).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

#include "lf/base/json.h"
#include "lf/sets/strict_json.h"
#include "lf/shops/shopify_draft.h"
#include "lf/shops/shopify_products.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  lf::Result<lf::Json> answer = lf::parse_strict_json(text);
  if (!answer) return 0;
  const lf::Json* nodes = lf::member(*answer, "nodes");
  if (nodes == nullptr || !nodes->is_array()) return 0;
  std::vector<lf::ShopifyProduct> products;
  for (const lf::Json& node : *nodes) {
    std::optional<lf::ShopifyProduct> product = lf::shopify_product_from_json(node);
    if (!product) continue;
    if (product->id.empty() || product->id.find_first_not_of("0123456789") != std::string::npos) std::abort();
    if (product->pictures.size() > lf::MAX_PRODUCT_PICTURES) std::abort();
    products.push_back(std::move(*product));
  }
  // A root that does not exist: no files to match, nothing read from disk.
  lf::FolderDraft draft = lf::product_to_draft("/nonexistent-fuzz-root", "s.myshopify.com", "", products, {});
  if (draft.products.size() != products.size()) std::abort();
  for (const lf::ProductDraft& product : draft.products) {
    if (product.include == product.note.has_value()) std::abort();
    if (product.folder.empty()) std::abort();
  }
  return 0;
}
