/*
 * Builds a folder draft from a shop's products and the files found under a local root folder. Each
 * product is scored against the candidate files, then one call assigns files over the whole
 * product list, and only after that are the product drafts filled in. Products, choices and
 * matches run in parallel by index, and a match is itself an index into the candidate list. A
 * product draft that carries a note has include set to false.
 */
#include "lf/shops/shopify_draft.h"

#include <optional>

#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/drafts/guessing.h"
#include "lf/drafts/paths.h"
#include "lf/drafts/text_helpers.h"
#include "lf/shops/file_matching.h"
#include "lf/shops/shop_text.h"

namespace lf {

namespace {

constexpr size_t MAX_PREVIEWS = 5;

bool is_archived(std::string_view status) { return same_ascii_caseless(status, "archived"); }

// The handle names the file exactly when the file's stem has it as slug;
// otherwise the share of the title's words the file's name holds.
std::vector<Choice> choices_of(const ShopifyProduct& product, const std::vector<Candidate>& candidates,
                               const TokenIds& ids) {
  const WantedTitle wanted = wanted_title(product.title, ids);
  return best_choices(candidates, [&](const Candidate& candidate) {
    // An empty handle is kept out of this test, as it would equal an empty stem slug and give that
    // file the full score of 1.0.
    if (!product.handle.empty() && candidate.stem_slug == product.handle) return 1.0;
    return title_score(wanted, candidate);
  });
}

// The order decides which note wins: an archived gift card gets GIFT_CARD_NOTE, and NO_FILE_NOTE
// shows only when no other reason applies.
std::optional<std::string> note_of(const ShopifyProduct& product, bool matched) {
  if (product.is_gift_card) return std::string(GIFT_CARD_NOTE);
  if (product.requires_shipping) return std::string(SHIPPED_NOTE);
  if (is_archived(product.status)) return std::string(ARCHIVED_NOTE);
  if (!matched) return std::string(NO_FILE_NOTE);
  return std::nullopt;
}

// The product type goes before the tags, and the first tag that names a subject ends the search.
// Empty when none does.
std::string subject_of(const ShopifyProduct& product) {
  if (auto subject = subject_from_word(product.product_type)) return std::string(*subject);
  for (const std::string& tag : product.tags) {
    if (auto subject = subject_from_word(tag)) return std::string(*subject);
  }
  return {};
}

// The order of these words does not matter: resource_type_in tries RESOURCE_TYPES from the front,
// so the earliest listed type found in any word wins, even when a tag holds it and the product
// type names a later one.
std::optional<std::string> resource_type_of(const ShopifyProduct& product) {
  std::vector<std::string> words{std::string(trim_space(product.product_type))};
  words.insert(words.end(), product.tags.begin(), product.tags.end());
  return resource_type_in(words);
}

ProductDraft product_of(const std::string& root, const ShopifyProduct& product, const std::vector<Choice>& choices,
                        std::optional<size_t> matched, const std::vector<Candidate>& candidates,
                        const std::map<std::string, std::vector<std::string>>& pictures) {
  ProductDraft draft;
  draft.folder = product.handle.empty() ? product.id : product.handle;
  draft.source_id = product.id;
  draft.title = std::string(trim_space(product.title));
  draft.description = std::string(trim_space(product.description_html));
  // The title is plain text, so it is escaped before it stands inside markup.
  if (draft.description.empty()) draft.description = "<p>" + html_escape(draft.title) + "</p>";
  draft.price_cents = product.price ? price_to_cents(*product.price) : std::nullopt;
  draft.subject = subject_of(product);
  std::string_view type = trim_space(product.product_type);
  if (!type.empty()) draft.subject_folder = std::string(type);
  draft.grades = guess_grades(fill("{} {} {}", product.title, product.product_type, join_texts(product.tags, " ")));
  draft.resource_type = resource_type_of(product);
  if (auto found = pictures.find(product.id); found != pictures.end()) {
    for (const std::string& picture : found->second) draft.pictures.push_back(relative_display_path(root, picture));
  }
  if (!draft.pictures.empty()) draft.cover = draft.pictures.front();
  // Starts at 1 because picture 0 is the cover: of eight pictures, 1 to 5 become previews and 6
  // and 7 stay in pictures only.
  for (size_t i = 1; i < draft.pictures.size() && i <= MAX_PREVIEWS; ++i) draft.previews.push_back(draft.pictures[i]);
  if (matched) draft.sold_file = relative_display_path(root, candidates[*matched].path);
  for (const auto& [index, score] : choices) draft.sold_choices.push_back(file_choice(root, candidates[index]));
  draft.note = note_of(product, matched.has_value());
  draft.include = !draft.note.has_value();
  return draft;
}

}  // namespace

FolderDraft product_to_draft(const std::string& root, const std::string& shop, const std::string& store_name,
                             const std::vector<ShopifyProduct>& products,
                             const std::map<std::string, std::vector<std::string>>& pictures) {
  TokenIds ids;
  // Comes before the scoring below, which needs both the candidates and the ids passed in here.
  std::vector<Candidate> candidates = sold_candidates(root, ids);
  std::vector<std::vector<Choice>> choices;
  choices.reserve(products.size());
  for (const ShopifyProduct& product : products) choices.push_back(choices_of(product, candidates, ids));
  std::vector<std::optional<size_t>> matched = assign_files(choices);

  FolderDraft draft;
  draft.root = root;
  draft.store_name = store_name;
  draft.source = "shopify";
  draft.origin = shop;
  for (size_t i = 0; i < products.size(); ++i) {
    draft.products.push_back(product_of(root, products[i], choices[i], matched[i], candidates, pictures));
  }
  return draft;
}

}  // namespace lf
