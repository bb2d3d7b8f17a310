/*
 * Turns a folder draft into an import set on disk: import.json, which describes the store,
 * products and reviews, and a links file, which maps names used in it to files elsewhere.
 * build_import_set takes the folder's lock, clears what an earlier build left, then fills one
 * SetBuilder that the store and product steps share. That builder gathers links, notes and smaller
 * copies as pictures and files are prepared. Trouble with a picture or preview becomes a note and
 * the build goes on, while trouble with a sold file ends it.
 */
#include "lf/drafts/set_builder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>

#include "lf/base/json.h"
#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/drafts/answers.h"
#include "lf/drafts/draft_files.h"
#include "lf/drafts/paths.h"
#include "lf/drafts/set_folder_lock.h"
#include "lf/drafts/set_pictures.h"
#include "lf/drafts/text_helpers.h"
#include "lf/sets/loader.h"
#include "lf/sets/vocabulary.h"

namespace lf {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view IMPORT_JSON = "import.json";
constexpr size_t MAX_PREVIEW_PICTURES = 5;
constexpr size_t STORE_KEY_CHARS = 64;
constexpr size_t INCLUDED_NAME_CHARS = 256;

std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

// Used to let through only codes that are in the vocabulary's fixed lists.
template <size_t N>
bool holds(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// ---- The tidy step -------------------------------------------------------

// Removes a folder an earlier build made, with everything below it. A link
// in its place goes (not what it points to); a plain file there is refused.
Status remove_built_folder(const fs::path& folder) {
  std::error_code error;
  // symlink_status looks at the link itself; following it would make a linked folder look like a
  // real one and empty the place it points to.
  const fs::file_status status = fs::symlink_status(folder, error);
  // Tested before the error, because a missing path may set the error code too, and here it counts
  // as already tidy.
  if (status.type() == fs::file_type::not_found) return {};
  if (!error) {
    if (status.type() == fs::file_type::directory) {
      fs::remove_all(folder, error);
    } else if (status.type() == fs::file_type::symlink) {
      fs::remove(folder, error);
    } else {
      error = std::make_error_code(std::errc::not_a_directory);
    }
  }
  if (!error) return {};
  return Error(fill("could not tidy {} ({})", path_text(folder), Error::from_errno(error.value()).message()));
}

Status remove_built_file(const fs::path& file) {
  // A file that is already gone counts as removed. unlink takes away a link, not its target.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return Error::from_errno(errno);
  return {};
}

// Must run under the set folder's lock and before any picture is prepared, since copies are
// written into "images". It stops at the first failure.
Status tidy(const fs::path& set_folder) {
  LF_RETURN_IF_ERROR(remove_built_folder(set_folder / "images"));
  LF_RETURN_IF_ERROR(remove_built_folder(set_folder / "files"));
  LF_RETURN_IF_ERROR(remove_built_file(set_folder / IMPORT_JSON));
  return remove_built_file(set_folder / LINKS_FILE_NAME);
}

// ---- The store -------------------------------------------------------------

std::string store_key_of(std::string_view store_name) {
  // Dashes are trimmed after the cut, because cutting at 64 characters can leave a dash at the
  // end. A name with nothing left to slug gets the fixed key.
  const std::string made(trim_dashes(cut_chars(slug(store_name), STORE_KEY_CHARS)));
  return made.empty() ? "my-store" : made;
}

// The key is passed in rather than made here, so that the store and each product's store_key are
// the same text.
Json store_object(SetBuilder& builder, const FolderDraft& draft, const std::string& store_key) {
  std::string name(trim_space(draft.store_name));
  if (name.empty()) name = "My Store";
  Json store = Json::object();
  store["store_key"] = store_key;
  store["store_name"] = name;
  store["description"] = fill("<p>{}</p>", html_escape(name));
  if (draft.banner) {
    // "store" stands where a product's source_id otherwise goes, so a copied or linked banner is
    // named under images/store/.
    auto banner = prepare_picture(builder, "store", join_draft_path(builder.root, *draft.banner), BANNER_LIMIT);
    if (banner) {
      store["banner_path"] = *banner;
    } else {
      builder.notes.push_back(fill("Your store banner was left out: {}.", banner.error().message()));
    }
  }
  store["default_for_new_resources"] = true;
  return store;
}

// ---- A product -------------------------------------------------------------

// The size of a file, or none when it cannot be read.
std::optional<uint64_t> size_on_disk(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

// A file whose size cannot be read counts as not over the limit.
bool over(const fs::path& file, uint64_t limit) {
  auto size = size_on_disk(file);
  return size && *size > limit;
}

// A picture that fails leaves its key or list entry out and adds a note; the product itself stays.
void add_pictures(SetBuilder& builder, const ProductDraft& product, Json& resource) {
  if (product.cover) {
    auto cover =
        prepare_picture(builder, product.source_id, join_draft_path(builder.root, *product.cover), PICTURE_LIMIT);
    if (cover) {
      resource["cover_path"] = *cover;
    } else {
      builder.notes.push_back(
          fill("{}: the cover picture could not be used ({}).", product.title, cover.error().message()));
    }
  }
  Json previews = Json::array();
  size_t tried = 0;
  for (const std::string& preview : product.previews) {
    // The cover is skipped before the count goes up, so listing it among the previews does not use
    // up a place.
    if (product.cover && preview == *product.cover) continue;
    // Counts tries, not successes: with seven previews besides the cover, the first five are
    // prepared and the sixth ends the loop, even if one of the five failed.
    if (tried++ == MAX_PREVIEW_PICTURES) break;
    auto name = prepare_picture(builder, product.source_id, join_draft_path(builder.root, preview), PICTURE_LIMIT);
    if (name) {
      previews.push_back(*name);
    } else {
      builder.notes.push_back(fill("{}: a preview picture was left out ({}).", product.title, name.error().message()));
    }
  }
  // The key is set only when at least one preview worked, so an empty list is not written.
  if (!previews.empty()) resource["previews"] = std::move(previews);
}

// A product without a sold file is fine and gets none of these keys. One whose file cannot be read
// returns an error, which ends the whole build.
Status add_sold_file(SetBuilder& builder, const ProductDraft& product, Json& resource) {
  if (!product.sold_file) return {};
  const fs::path file = join_draft_path(builder.root, *product.sold_file);
  // This records a name for the file and copies nothing; the digest on the next line is what reads
  // the contents.
  const std::string name = link_set_file(builder, "files", product.source_id, file);
  auto digest = plain_file_sha512(file);
  if (!digest) return Error(fill("could not read {} ({})", path_text(file), digest.error().message()));
  resource["file_path"] = name;
  resource["file_sha512"] = *digest;
  // An extension without a known format leaves "formats" out, while "included_files" is still
  // written with the type "other" if need be.
  if (auto format = format_for_file(file)) resource["formats"] = Json::array({*format});
  const std::string file_name = lossy_utf8(last_component(file.native()).value_or(""));
  resource["included_files"] = Json::array({Json{{"file_name", std::string(cut_chars(file_name, INCLUDED_NAME_CHARS))},
                                                 {"file_type", included_file_type(file)}}});
  return {};
}

void add_preview_files(SetBuilder& builder, const ProductDraft& product, Json& resource) {
  if (product.preview_pdf) {
    const fs::path file = join_draft_path(builder.root, *product.preview_pdf);
    // A file with no extension also differs from "pdf" and is left out. The test goes by name
    // alone; the contents are not looked at.
    if (lowercase_extension(file.native()) != "pdf") {
      builder.notes.push_back(fill("{}: the preview file must be a PDF, so it was left out.", product.title));
    } else if (over(file, PREVIEW_PDF_LIMIT)) {
      builder.notes.push_back(fill("{}: the preview PDF is over 30 MB, so it was left out.", product.title));
    } else {
      resource["preview_pdf_path"] = link_set_file(builder, "files", product.source_id, file);
    }
  }
  if (product.preview_video) {
    const fs::path file = join_draft_path(builder.root, *product.preview_video);
    if (over(file, PREVIEW_VIDEO_LIMIT)) {
      builder.notes.push_back(fill("{}: the preview video is over 1 GB, so it was left out.", product.title));
    } else {
      resource["preview_video_path"] = link_set_file(builder, "files", product.source_id, file);
    }
  }
}

// Builds one product's entry. Only add_sold_file can make it fail; the other fields fall back to a
// default, are left out, or leave a note.
Result<Json> resource_object(SetBuilder& builder, const FolderDraft& draft, const ProductDraft& product,
                             const std::string& store_key) {
  const std::string title(trim_space(product.title));
  Json resource = Json::object();
  resource["source_id"] = product.source_id;
  resource["name_values"] =
      Json::array({Json{{"name", "source"}, {"value", draft.source.empty() ? std::string("folder") : draft.source}}});
  resource["title"] = title;
  // The fallback is made from plain title text and so is escaped and wrapped; a description that
  // holds more than white space is taken as it stands.
  resource["description"] =
      trim_space(product.description).empty() ? fill("<p>{}</p>", html_escape(title)) : product.description;
  // The product's own price wins over the draft's default, even when it is 0, and the result is
  // raised to at least 0: -50 becomes 0.
  resource["price_cents"] = std::max<int64_t>(product.price_cents.value_or(draft.default_price_cents), 0);
  resource["subject"] = product.subject.empty() ? std::string("Unknown") : product.subject;
  Json grades = Json::array();
  for (const std::string& grade : product.grades) {
    // Unknown grades are dropped one by one without a note; if none is left, the key is not
    // written.
    if (holds(GRADE_CODES, grade)) grades.push_back(grade);
  }
  if (!grades.empty()) resource["grades"] = std::move(grades);
  if (product.resource_type && holds(RESOURCE_TYPES, *product.resource_type)) {
    resource["resource_type"] = *product.resource_type;
  }
  resource["store_key"] = store_key;
  resource["draft"] = true;
  add_pictures(builder, product, resource);
  LF_RETURN_IF_ERROR(add_sold_file(builder, product, resource));
  add_preview_files(builder, product, resource);
  return resource;
}

// ---- Reviews ---------------------------------------------------------------

// Sets `key` to `value` when it holds more than white space.
void add_text(Json& object, const char* key, const std::optional<std::string>& value) {
  // Trimming only decides whether there is text; the value is stored with its white space.
  if (value && !trim_space(*value).empty()) object[key] = *value;
}

Json review_object(const ReviewDraft& review) {
  Json object = Json::object();
  object["source_id"] = review.source_id;
  object["rating"] = review.rating;
  object["body"] = review.body;
  add_text(object, "title", review.title);
  add_text(object, "reviewer", review.reviewer);
  add_text(object, "listing_url", review.listing_url);
  add_text(object, "reviewed_on", review.reviewed_on);
  add_text(object, "review_source_id", review.review_source_id);
  // The reply's date goes inside the reply, so a date without a reply body is dropped.
  if (review.reply && !trim_space(*review.reply).empty()) {
    Json reply = Json::object();
    reply["body"] = *review.reply;
    add_text(reply, "replied_on", review.replied_on);
    object["reply"] = std::move(reply);
  }
  return object;
}

Json reviews_of_included(const FolderDraft& draft) {
  // Holds views into the draft's own strings, which stay put while this function runs.
  std::set<std::string_view> included;
  for (const ProductDraft& product : draft.products) {
    if (product.include) included.insert(product.source_id);
  }
  Json reviews = Json::array();
  for (const ReviewDraft& review : draft.reviews) {
    // A review of a product left out of the set would name a source_id that import.json does not
    // list.
    if (included.contains(review.source_id)) reviews.push_back(review_object(review));
  }
  return reviews;
}

}  // namespace

// Makes the set from start to end. After the tidy step the old import.json is gone, so a build
// that fails on a product leaves the folder without one.
Result<BuiltSet> build_import_set(const fs::path& set_folder, const FolderDraft& draft) {
  std::error_code made;
  // The folder has to exist first, since the lock file is made inside it. A folder that is already
  // there is no error.
  fs::create_directories(set_folder, made);
  if (made) {
    return Error(fill("could not make {} ({})", path_text(set_folder), Error::from_errno(made.value()).message()));
  }
  // Held by this local until the function returns, so it covers the tidy step and both files
  // written at the end.
  auto lock = SetFolderLock::acquire(set_folder);
  if (!lock) return std::move(lock).error();
  LF_RETURN_IF_ERROR(tidy(set_folder));

  // One builder serves the whole set: it knows which names are taken, so two products cannot be
  // given the same one.
  SetBuilder builder;
  builder.root = draft.root;
  builder.set_folder = set_folder;
  const std::string store_key = store_key_of(draft.store_name);
  Json document = Json::object();
  document["format_version"] = 1;
  document["stores"] = Json::array({store_object(builder, draft, store_key)});
  Json resources = Json::array();
  for (const ProductDraft& product : draft.products) {
    if (!product.include) continue;
    auto resource = resource_object(builder, draft, product, store_key);
    if (!resource) return std::move(resource).error();
    resources.push_back(std::move(*resource));
  }
  document["resources"] = std::move(resources);
  // "reviews" is left out when there are none, whereas "resources" is written even as an empty
  // list.
  if (Json reviews = reviews_of_included(draft); !reviews.empty()) document["reviews"] = std::move(reviews);

  auto written = write_file(set_folder / IMPORT_JSON, to_pretty(document) + "\n");
  if (!written)
    return Error(written.error().kind(), fill("could not write the product list ({})", written.error().message()));
  // Written last, because builder.links is complete only after the store and all included products
  // have been handled.
  LF_RETURN_IF_ERROR(write_file(set_folder / LINKS_FILE_NAME, links_file_text(builder.links)));
  return BuiltSet{std::move(builder.smaller_copies), std::move(builder.notes)};
}

}  // namespace lf
