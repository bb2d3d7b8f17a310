/*
 * Converts a folder draft to JSON and back. Writing has one function per record and puts out every
 * key, with null for an absent optional value. Reading is driven by tables: each record type has a
 * Shape listing its fields, and read_record walks it for an object or an array, calling each
 * field's reader and going down through read_records into nested products, reviews and file
 * choices. The first refused value ends the whole read with an InvalidData error, so the caller
 * gets a complete draft or none. A new field belongs in both the writer and the Shape.
 */
#include "lf/drafts/draft.h"

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>

#include "lf/base/text.h"

namespace lf {

namespace {

// ---- Writing ----

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json choice_json(const FileChoice& choice) {
  Json out = Json::object();
  out["path"] = choice.path;
  out["size"] = choice.size;
  out["modified"] = choice.modified;
  return out;
}

Json review_json(const ReviewDraft& review) {
  Json out = Json::object();
  out["source_id"] = review.source_id;
  out["rating"] = review.rating;
  out["body"] = review.body;
  out["title"] = text_or_null(review.title);
  out["reviewer"] = text_or_null(review.reviewer);
  out["reviewed_on"] = text_or_null(review.reviewed_on);
  out["listing_url"] = text_or_null(review.listing_url);
  out["reply"] = text_or_null(review.reply);
  out["replied_on"] = text_or_null(review.replied_on);
  out["review_source_id"] = text_or_null(review.review_source_id);
  return out;
}

Json product_json(const ProductDraft& product) {
  Json choices = Json::array();
  for (const auto& choice : product.sold_choices) choices.push_back(choice_json(choice));
  Json out = Json::object();
  out["folder"] = product.folder;
  out["source_id"] = product.source_id;
  out["include"] = product.include;
  out["title"] = product.title;
  out["description"] = product.description;
  // Null means no price and stays distinct from a price of 0; read_optional_signed turns it back
  // into an empty optional.
  out["price_cents"] = product.price_cents ? Json(*product.price_cents) : Json(nullptr);
  out["subject"] = product.subject;
  out["subject_folder"] = text_or_null(product.subject_folder);
  out["grades"] = product.grades;
  out["resource_type"] = text_or_null(product.resource_type);
  out["cover"] = text_or_null(product.cover);
  out["previews"] = product.previews;
  out["pictures"] = product.pictures;
  out["sold_file"] = text_or_null(product.sold_file);
  out["sold_choices"] = std::move(choices);
  out["preview_pdf"] = text_or_null(product.preview_pdf);
  out["preview_video"] = text_or_null(product.preview_video);
  out["note"] = text_or_null(product.note);
  return out;
}

// ---- Reading ----
//
// The reasons are worded as the interface's JSON reader words them: the
// record is "struct ProductDraft", a text "a string", a list "a sequence".

Error refusal(std::string reason) { return Error(ErrorKind::InvalidData, std::move(reason)); }

Error wrong_type(const Json& value, std::string_view expected) { return refusal(type_mismatch(value, expected)); }

// For whole numbers that do not fit the field: -1 given for `size` answers "invalid value: integer
// `-1`, expected u64".
Error out_of_range(const Json& value, std::string_view expected) {
  return refusal(fill("invalid value: integer `{}`, expected {}", value.dump(), expected));
}

Status read_text(const Json& value, std::string& out) {
  if (!value.is_string()) return wrong_type(value, "a string");
  out = value.get_ref<const std::string&>();
  return {};
}

Status read_optional_text(const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  // Read into a local first, so a refused value leaves `out` as it was.
  std::string text;
  LF_RETURN_IF_ERROR(read_text(value, text));
  out = std::move(text);
  return {};
}

Status read_bool(const Json& value, bool& out) {
  // Only true and false pass; 0, 1 and "true" are refused as the wrong type.
  if (!value.is_boolean()) return wrong_type(value, "a boolean");
  out = value.get<bool>();
  return {};
}

// Whole numbers only: 250.0 and 1e2 are floating point, "5" a string.
Status read_signed(const Json& value, int64_t& out) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<uint64_t>();
    // The cast below would wrap a larger number to a negative one: 9223372036854775808, one past
    // the maximum, would turn into the lowest int64_t.
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return out_of_range(value, "i64");
    out = static_cast<int64_t>(n);
    return {};
  }
  // Floating point numbers stop here along with texts and nulls, since is_number_integer is false
  // for them. What passes has the signed kind and fits int64_t already.
  if (!value.is_number_integer()) return wrong_type(value, "i64");
  out = value.get<int64_t>();
  return {};
}

Status read_optional_signed(const Json& value, std::optional<int64_t>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  int64_t n = 0;
  LF_RETURN_IF_ERROR(read_signed(value, n));
  out = n;
  return {};
}

Status read_unsigned(const Json& value, uint64_t& out) {
  if (value.is_number_unsigned()) {
    out = value.get<uint64_t>();
    return {};
  }
  if (!value.is_number_integer()) return wrong_type(value, "u64");
  // The signed kind does not mean negative: a Json value made in memory from an int64_t of 5 has
  // it too, so the sign is tested here instead of refusing the kind outright.
  const auto n = value.get<int64_t>();
  if (n < 0) return out_of_range(value, "u64");
  out = static_cast<uint64_t>(n);
  return {};
}

Status read_texts(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return wrong_type(value, "a sequence");
  // Starts from an empty list, so the values replace what the field held before and are not added
  // to it.
  out.clear();
  out.reserve(value.size());
  for (const Json& item : value) {
    std::string text;
    LF_RETURN_IF_ERROR(read_text(item, text));
    out.push_back(std::move(text));
  }
  return {};
}

// One field of a record: its key, how its value is read into the record,
// whether an object must hold the key, and whether the record's array form
// may end before it (the field then keeps its default).
template <class Record>
struct Field {
  std::string_view key;
  Status (*read)(const Json& value, Record& record);
  // Concerns the object form only. In the array form a field that is not required still takes up
  // its place, with null when it has no value, unless it is left off the end.
  bool required;
  // Useful only on an unbroken run of fields at the end of the table: a short array is refused as
  // soon as one field past its end lacks this flag.
  bool may_end_array = false;
};

constexpr bool REQUIRED = true;
constexpr bool MAY_BE_MISSING = false;

// Each record's name and fields in declared order.
template <class Record>
struct Shape;

// Declared ahead because the two functions call each other: read_records reads each item with
// read_record, which comes back to read_records through the shapes that hold lists, from draft to
// product to file choice.
template <class Record>
Result<Record> read_record(const Json& value);

template <class Record>
Status read_records(const Json& value, std::vector<Record>& out) {
  if (!value.is_array()) return wrong_type(value, "a sequence");
  out.clear();
  out.reserve(value.size());
  for (const Json& item : value) {
    auto record = read_record<Record>(item);
    // A nested error goes up unchanged, with no index or field name added, so its text says what
    // was wrong but not in which item.
    if (!record) return std::move(record).error();
    out.push_back(std::move(*record));
  }
  return {};
}

// Nothing may be left out in either form, so an array must hold exactly 3 values, such as
// ["unit.pdf", 2048, 1700000000].
template <>
struct Shape<FileChoice> {
  static constexpr std::string_view NAME = "FileChoice";
  static constexpr std::array<Field<FileChoice>, 3> FIELDS = {{
      {"path", [](const Json& v, FileChoice& r) { return read_text(v, r.path); }, REQUIRED},
      {"size", [](const Json& v, FileChoice& r) { return read_unsigned(v, r.size); }, REQUIRED},
      {"modified", [](const Json& v, FileChoice& r) { return read_signed(v, r.modified); }, REQUIRED},
  }};
};

// An object needs only `source_id`, `rating` and `body`. An array needs 9 or 10 values, as just
// the last field may be left off. The rating is checked to be a whole number here, not to lie in a
// range.
template <>
struct Shape<ReviewDraft> {
  static constexpr std::string_view NAME = "ReviewDraft";
  static constexpr std::array<Field<ReviewDraft>, 10> FIELDS = {{
      {"source_id", [](const Json& v, ReviewDraft& r) { return read_text(v, r.source_id); }, REQUIRED},
      {"rating", [](const Json& v, ReviewDraft& r) { return read_signed(v, r.rating); }, REQUIRED},
      {"body", [](const Json& v, ReviewDraft& r) { return read_text(v, r.body); }, REQUIRED},
      {"title", [](const Json& v, ReviewDraft& r) { return read_optional_text(v, r.title); }, MAY_BE_MISSING},
      {"reviewer", [](const Json& v, ReviewDraft& r) { return read_optional_text(v, r.reviewer); }, MAY_BE_MISSING},
      {"reviewed_on", [](const Json& v, ReviewDraft& r) { return read_optional_text(v, r.reviewed_on); },
       MAY_BE_MISSING},
      {"listing_url", [](const Json& v, ReviewDraft& r) { return read_optional_text(v, r.listing_url); },
       MAY_BE_MISSING},
      {"reply", [](const Json& v, ReviewDraft& r) { return read_optional_text(v, r.reply); }, MAY_BE_MISSING},
      {"replied_on", [](const Json& v, ReviewDraft& r) { return read_optional_text(v, r.replied_on); },
       MAY_BE_MISSING},
      {"review_source_id", [](const Json& v, ReviewDraft& r) { return read_optional_text(v, r.review_source_id); },
       MAY_BE_MISSING, true},
  }};
};

// An array holds 17 or 18 values, as just `note` may be left off. The order of the table is the
// order of the array form: a field put in the middle shifts the meaning of each value after it,
// while the object form goes by key and does not notice.
template <>
struct Shape<ProductDraft> {
  static constexpr std::string_view NAME = "ProductDraft";
  static constexpr std::array<Field<ProductDraft>, 18> FIELDS = {{
      {"folder", [](const Json& v, ProductDraft& r) { return read_text(v, r.folder); }, REQUIRED},
      {"source_id", [](const Json& v, ProductDraft& r) { return read_text(v, r.source_id); }, REQUIRED},
      {"include", [](const Json& v, ProductDraft& r) { return read_bool(v, r.include); }, REQUIRED},
      {"title", [](const Json& v, ProductDraft& r) { return read_text(v, r.title); }, REQUIRED},
      {"description", [](const Json& v, ProductDraft& r) { return read_text(v, r.description); }, REQUIRED},
      {"price_cents", [](const Json& v, ProductDraft& r) { return read_optional_signed(v, r.price_cents); },
       MAY_BE_MISSING},
      {"subject", [](const Json& v, ProductDraft& r) { return read_text(v, r.subject); }, REQUIRED},
      {"subject_folder", [](const Json& v, ProductDraft& r) { return read_optional_text(v, r.subject_folder); },
       MAY_BE_MISSING},
      {"grades", [](const Json& v, ProductDraft& r) { return read_texts(v, r.grades); }, REQUIRED},
      {"resource_type", [](const Json& v, ProductDraft& r) { return read_optional_text(v, r.resource_type); },
       MAY_BE_MISSING},
      {"cover", [](const Json& v, ProductDraft& r) { return read_optional_text(v, r.cover); }, MAY_BE_MISSING},
      {"previews", [](const Json& v, ProductDraft& r) { return read_texts(v, r.previews); }, REQUIRED},
      {"pictures", [](const Json& v, ProductDraft& r) { return read_texts(v, r.pictures); }, REQUIRED},
      {"sold_file", [](const Json& v, ProductDraft& r) { return read_optional_text(v, r.sold_file); },
       MAY_BE_MISSING},
      {"sold_choices", [](const Json& v, ProductDraft& r) { return read_records(v, r.sold_choices); }, REQUIRED},
      {"preview_pdf", [](const Json& v, ProductDraft& r) { return read_optional_text(v, r.preview_pdf); },
       MAY_BE_MISSING},
      {"preview_video", [](const Json& v, ProductDraft& r) { return read_optional_text(v, r.preview_video); },
       MAY_BE_MISSING},
      {"note", [](const Json& v, ProductDraft& r) { return read_optional_text(v, r.note); }, MAY_BE_MISSING, true},
  }};
};

// An array holds 6 to 9 values, since each of the last three fields may be left off the end.
template <>
struct Shape<FolderDraft> {
  static constexpr std::string_view NAME = "FolderDraft";
  // `source` and `reviews` may be missing but are no optional values: a
  // null for either is refused.
  static constexpr std::array<Field<FolderDraft>, 9> FIELDS = {{
      {"root", [](const Json& v, FolderDraft& r) { return read_text(v, r.root); }, REQUIRED},
      {"store_name", [](const Json& v, FolderDraft& r) { return read_text(v, r.store_name); }, REQUIRED},
      {"banner", [](const Json& v, FolderDraft& r) { return read_optional_text(v, r.banner); }, MAY_BE_MISSING},
      {"default_price_cents", [](const Json& v, FolderDraft& r) { return read_signed(v, r.default_price_cents); },
       REQUIRED},
      {"products", [](const Json& v, FolderDraft& r) { return read_records(v, r.products); }, REQUIRED},
      {"skipped", [](const Json& v, FolderDraft& r) { return read_texts(v, r.skipped); }, REQUIRED},
      {"source", [](const Json& v, FolderDraft& r) { return read_text(v, r.source); }, MAY_BE_MISSING, true},
      {"origin", [](const Json& v, FolderDraft& r) { return read_optional_text(v, r.origin); }, MAY_BE_MISSING,
       true},
      {"reviews", [](const Json& v, FolderDraft& r) { return read_records(v, r.reviews); }, MAY_BE_MISSING, true},
  }};
};

// An object: members in their own order, each known key read into its
// field; then the first required key that was missing, in declared order.
template <class Record>
Status read_members(const Json& object, Record& record) {
  const auto& fields = Shape<Record>::FIELDS;
  // Kept apart from the record because a field at its default looks the same whether it was read
  // or missing.
  std::array<bool, Shape<Record>::FIELDS.size()> seen{};
  for (auto member = object.begin(); member != object.end(); ++member) {
    const std::string& key = member.key();
    // A key that matches no field runs through this loop without effect, so unknown members are
    // ignored and not refused.
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != key) continue;
      // Marked whatever the value is: a null under a required key counts as present, and the
      // field's reader then refuses it as the wrong type, not as a missing field.
      seen[i] = true;
      LF_RETURN_IF_ERROR(fields[i].read(*member, record));
      break;
    }
  }
  // Comes after all members were read, so a wrong type anywhere in the object is reported ahead of
  // a missing key.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i].required) return refusal(fill("missing field `{}`", fields[i].key));
  }
  return {};
}

// An array of the field values in declared order, which may stop only
// before a field that may end it.
template <class Record>
Status read_values(const Json& array, Record& record) {
  const auto& fields = Shape<Record>::FIELDS;
  const size_t length = array.size();
  // For a FolderDraft, 7 values fill `root` to `source`, and `origin` and `reviews` keep their
  // defaults. With 5 values the loop stops at `skipped`, which may not end the array: "invalid
  // length 5, expected struct FolderDraft with 9 elements".
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i < length) {
      LF_RETURN_IF_ERROR(fields[i].read(array[i], record));
    } else if (!fields[i].may_end_array) {
      return refusal(fill("invalid length {}, expected struct {} with {} elements", length, Shape<Record>::NAME,
                          fields.size()));
    }
  }
  // Unlike unknown keys in an object, surplus values are refused. The test comes last, so a bad
  // value within the known fields is reported first.
  if (length > fields.size()) return refusal(fill("invalid length {}, expected fewer elements in array", length));
  return {};
}

// Takes a record in either form, at each level on its own: an object may hold products written as
// arrays and the other way round. Fields left out keep what the default-made record holds.
template <class Record>
Result<Record> read_record(const Json& value) {
  Record record;
  if (value.is_object()) {
    LF_RETURN_IF_ERROR(read_members(value, record));
  } else if (value.is_array()) {
    LF_RETURN_IF_ERROR(read_values(value, record));
  } else {
    return wrong_type(value, fill("struct {}", Shape<Record>::NAME));
  }
  return record;
}

}  // namespace

// The result reads back through deserialize_folder_draft: `source` and `reviews`, which may not be
// null there, are written as a text and a list even when empty.
Json serialize_folder_draft(const FolderDraft& draft) {
  Json products = Json::array();
  for (const auto& product : draft.products) products.push_back(product_json(product));
  Json reviews = Json::array();
  for (const auto& review : draft.reviews) reviews.push_back(review_json(review));
  Json out = Json::object();
  out["root"] = draft.root;
  out["store_name"] = draft.store_name;
  out["banner"] = text_or_null(draft.banner);
  out["default_price_cents"] = draft.default_price_cents;
  out["products"] = std::move(products);
  out["skipped"] = draft.skipped;
  out["source"] = draft.source;
  out["origin"] = text_or_null(draft.origin);
  out["reviews"] = std::move(reviews);
  return out;
}

Result<FolderDraft> deserialize_folder_draft(const Json& value) { return read_record<FolderDraft>(value); }

}  // namespace lf
