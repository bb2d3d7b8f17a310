// The draft records: the editable form of one store's products before they
// become an import set, read from a folder of the teacher's files or from a
// shop, edited in the interface and kept in the draft file. Plain values;
// paths are texts relative to the draft's root with "/" separators, or the
// full path of a file outside it.
//
// The JSON form is the same in answers, in the interface's `draft` argument
// and in the draft file: an object with every field under its own name in
// declared order, an absent optional value as null, never left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lf/base/json.h"
#include "lf/base/result.h"

namespace lf {

// One candidate file to sell.
struct FileChoice {
  std::string path;
  uint64_t size = 0;     // bytes
  int64_t modified = 0;  // Unix seconds

  friend bool operator==(const FileChoice&, const FileChoice&) = default;
};

// One review brought along with the products.
struct ReviewDraft {
  std::string source_id;  // of the product it belongs to
  int64_t rating = 0;
  std::string body;
  std::optional<std::string> title;
  std::optional<std::string> reviewer;
  std::optional<std::string> reviewed_on;
  std::optional<std::string> listing_url;
  std::optional<std::string> reply;
  std::optional<std::string> replied_on;
  std::optional<std::string> review_source_id;

  friend bool operator==(const ReviewDraft&, const ReviewDraft&) = default;
};

// One product. `folder` names it within the draft: edits, needs and the
// merge of a saved draft find a product by it.
struct ProductDraft {
  std::string folder;
  std::string source_id;
  bool include = false;
  std::string title;
  std::string description;
  std::optional<int64_t> price_cents;  // none: the draft's default price
  std::string subject;                 // complete only when one of SUBJECT_NAMES
  std::optional<std::string> subject_folder;
  std::vector<std::string> grades;
  std::optional<std::string> resource_type;  // none: "Digital Download"
  std::optional<std::string> cover;
  std::vector<std::string> previews;
  std::vector<std::string> pictures;  // every picture found: the cover's candidates
  std::optional<std::string> sold_file;
  std::vector<FileChoice> sold_choices;  // best candidate first
  std::optional<std::string> preview_pdf;
  std::optional<std::string> preview_video;
  std::optional<std::string> note;

  friend bool operator==(const ProductDraft&, const ProductDraft&) = default;
};

// The whole draft of one source. `source` is empty for a folder of the
// teacher's files, "etsy" or "shopify" for a shop, whose name is `origin`.
struct FolderDraft {
  std::string root;
  std::string store_name;
  std::optional<std::string> banner;
  int64_t default_price_cents = 0;
  std::vector<ProductDraft> products;
  std::vector<std::string> skipped;  // folders that held nothing to sell
  std::string source;
  std::optional<std::string> origin;
  std::vector<ReviewDraft> reviews;

  friend bool operator==(const FolderDraft&, const FolderDraft&) = default;
};

// The draft as its JSON object, with its products, their file choices and
// its reviews nested in it.
Json serialize_folder_draft(const FolderDraft& draft);

// Reads a draft back from JSON. Keys may come in any order and unknown keys
// are ignored; a record may also be an array of its values in declared
// order. The error's message is the reason the interface is given, for
// example "missing field `include`" or "invalid type: floating point
// `250.0`, expected i64".
Result<FolderDraft> deserialize_folder_draft(const Json& value);

}  // namespace lf
