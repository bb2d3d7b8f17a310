/*
 * Builds a product draft from one folder on disk. read_product_folder wraps the folder's own files
 * in OwnFiles, which works out their names and the sold-file group once, then asks it for the
 * cover, the sold file and the previews. Files below sub-folders only add to the pictures, the
 * previews and the sold choices. Files are passed around as pointers to listing entries, so those
 * entries must stay in place until the draft is filled. The paths in the draft are made relative
 * to the root.
 */
#include "lf/drafts/product_folder.h"

#include <algorithm>

#include "lf/base/safe_file.h"
#include "lf/base/unicode.h"
#include "lf/drafts/guessing.h"
#include "lf/drafts/paths.h"
#include "lf/drafts/sold_files.h"
#include "lf/drafts/text_helpers.h"
#include "name_case.h"
#include "relative_to.h"

namespace lf {

namespace {

// Limits only the draft's previews; its list of pictures stays complete.
constexpr size_t MAX_PREVIEWS = 5;
constexpr std::array<std::string_view, 6> PICTURE_EXTENSIONS = {"png", "jpg", "jpeg", "gif", "bmp", "webp"};
constexpr std::array<std::string_view, 2> VIDEO_EXTENSIONS = {"mp4", "webm"};

template <size_t N>
bool holds(const std::array<std::string_view, N>& list, std::string_view value) {
  // The match is exact, so callers pass values that are already lower-cased.
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool preview_stem(std::string_view lower_stem) {
  // A match anywhere in the stem counts, so "resampled" is taken for a preview as well.
  return lower_stem.find("preview") != std::string_view::npos || lower_stem.find("sample") != std::string_view::npos;
}

// A file of the product folder with the facts of its name worked out once.
struct NamedFile {
  // Not owned. The address also serves as the file's identity, as when preview_pdf leaves out the
  // sold file.
  const DiskEntry* entry;
  // Must stay declared before `extension` and `lower_stem`: members are initialised in declaration
  // order, and both are worked out from it.
  std::string_view name;
  std::string extension;  // lower-cased; empty when there is none
  std::string lower_stem;

  explicit NamedFile(const DiskEntry& file)
      : entry(&file), name(file.name()), extension(lower_extension(name)), lower_stem(lower_name(name_stem(name))) {}

  bool picture() const { return holds(PICTURE_EXTENSIONS, extension); }
};

using Files = std::vector<const DiskEntry*>;

// The first of `tiers` that holds any file gives the newest of its files.
const DiskEntry* newest_of_first(std::initializer_list<const Files*> tiers) {
  // Tiers are not merged: an old file in an earlier tier wins over a newer one in a later tier.
  // The result is null when all are empty.
  for (const Files* tier : tiers) {
    if (!tier->empty()) return newest_file(*tier);
  }
  return nullptr;
}

// Makes "\r\n" and a lone "\r" into one "\n", so "a\r\n\r\nb" becomes "a\n\nb" and paragraphs_html
// can find the blank line.
std::string with_line_feeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

std::string line_breaks_as_br(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += "<br>";
    } else {
      out += c;
    }
  }
  return out;
}

// Plain text as paragraphs: a blank line ends one, a single line break
// stays inside it.
std::string paragraphs_html(std::string_view text) {
  const std::string plain = with_line_feeds(text);
  const std::string_view all = plain;
  std::string out;
  // "a\nb\n\n\nc" is cut at 3, giving "a\nb"; the search goes on at 5, where "\nc" is trimmed to
  // "c". The result is "<p>a<br>b</p><p>c</p>". The last piece ends at the text's size, so `at`
  // then passes it and the loop stops.
  for (size_t at = 0; at <= all.size();) {
    size_t end = all.find("\n\n", at);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view piece = trim_space(all.substr(at, end - at));
    // Escaping comes first; done after the line breaks, it would turn the <br> tags into visible
    // text.
    if (!piece.empty()) out += "<p>" + line_breaks_as_br(html_escape(piece)) + "</p>";
    at = end + 2;
  }
  return out;
}

// The description the folder's description file gives, or empty. The first
// of DESCRIPTION_FILE_NAMES present decides, even when it gives nothing.
std::string description_from_files(const std::vector<NamedFile>& files) {
  // The outer loop runs over the wanted names, so their order decides and not the order of the
  // files in the folder.
  for (std::string_view wanted : DESCRIPTION_FILE_NAMES) {
    auto found = std::find_if(files.begin(), files.end(),
                              [&](const NamedFile& file) { return equals_ignoring_ascii_case(file.name, wanted); });
    if (found == files.end()) continue;
    auto text = read_file(found->entry->path, ReadLimits{.plain_only = true});
    // The empty result makes read_product_folder fall back to the title.
    if (!text || !is_valid_utf8(*text)) return {};
    if (found->extension == "html" || found->extension == "htm") return std::string(trim_space(*text));
    return paragraphs_html(*text);
  }
  return {};
}

// The files below the picture folders among the sub-folders (or below the
// others), walked one after the other without entering any folder twice.
Files files_below(FolderListings& listings, const FolderEntries& entries, const FolderWalk& above,
                  bool picture_folders) {
  Files out;
  // A copy, so the caller's walk stays as it was, while the sub-folders handled in this call share
  // one record of the folders entered.
  FolderWalk walk = above;
  for (const DiskEntry& sub : entries.folders) {
    // Only the direct sub-folder's name is tested; whatever lies deeper goes with it.
    if (is_picture_folder(sub.name()) == picture_folders) list_files_recursive(listings, sub, out, walk);
  }
  return out;
}

// The product folder's own files and the choices made among them alone.
class OwnFiles {
 public:
  // `files` keeps pointers into `entries`, which must outlive this object. The group is set in the
  // body because any_in reads the finished list.
  OwnFiles(const std::pmr::vector<DiskEntry>& entries, std::string_view folder_name)
      : files(entries.begin(), entries.end()), lower_folder_name_(lower_name(folder_name)) {
    // The other group only when the folder holds files of it and none of
    // the preferred one.
    other_group_ = !any_in(PREFERRED_SOLD_EXTENSIONS) && any_in(OTHER_SOLD_EXTENSIONS);
  }

  const std::vector<NamedFile> files;

  // The extensions of the sold-file group this product uses.
  bool in_group(std::string_view extension) const {
    // Also asked about files from sub-folders, so the group settled by the folder's own files
    // holds for those too.
    return other_group_ ? holds(OTHER_SOLD_EXTENSIONS, extension) : holds(PREFERRED_SOLD_EXTENSIONS, extension);
  }
  Files candidates() const {
    return where([this](const NamedFile& f) { return in_group(f.extension); });
  }
  Files pictures() const {
    return where([](const NamedFile& f) { return f.picture(); });
  }

  // A picture named after the folder, else one named "cover", else the first.
  const DiskEntry* cover() const {
    const Files named = where([this](const NamedFile& f) { return f.picture() && named_after_folder(f); });
    const Files cover =
        where([](const NamedFile& f) { return f.picture() && f.lower_stem.find("cover") != std::string::npos; });
    if (const DiskEntry* found = newest_of_first({&named, &cover})) return found;
    const Files all = pictures();
    // The first in listing order, not the newest as in the two tiers before.
    return all.empty() ? nullptr : all.front();
  }

  // A candidate named after the folder, else one that is no preview, else any.
  const DiskEntry* sold_file(const Files& candidates) const {
    // Both lists repeat the group test, which keeps them subsets of `candidates`. In a folder
    // "Fractions" with fractions.pdf and a newer fractions-preview.pdf, both in the group, the
    // first is sold because its whole stem matches.
    const Files named = where([this](const NamedFile& f) { return in_group(f.extension) && named_after_folder(f); });
    const Files plain =
        where([this](const NamedFile& f) { return in_group(f.extension) && !preview_stem(f.lower_stem); });
    return newest_of_first({&named, &plain, &candidates});
  }

  // A preview-named PDF other than the one sold, else any other PDF.
  const DiskEntry* preview_pdf(const DiskEntry* sold) const {
    // Compares addresses, which works because `sold` comes from the same entries; a null `sold`
    // leaves nothing out.
    const Files pdfs = where([sold](const NamedFile& f) { return f.extension == "pdf" && f.entry != sold; });
    const Files previews = where(
        [sold](const NamedFile& f) { return f.extension == "pdf" && f.entry != sold && preview_stem(f.lower_stem); });
    return newest_of_first({&previews, &pdfs});
  }

  const DiskEntry* preview_video() const {
    return newest_file(where([](const NamedFile& f) { return holds(VIDEO_EXTENSIONS, f.extension); }));
  }

 private:
  template <class Keep>
  Files where(Keep keep) const {
    // Keeps the order of the listing, which cover() relies on when it takes the first picture.
    Files out;
    for (const NamedFile& file : files) {
      if (keep(file)) out.push_back(file.entry);
    }
    return out;
  }
  template <size_t N>
  bool any_in(const std::array<std::string_view, N>& group) const {
    return std::any_of(files.begin(), files.end(), [&](const NamedFile& f) { return holds(group, f.extension); });
  }
  bool named_after_folder(const NamedFile& file) const { return file.lower_stem == lower_folder_name_; }

  std::string lower_folder_name_;
  bool other_group_ = false;
};

std::vector<FileChoice> newest_first(const RelativeTo& rel, const Files& files) {
  std::vector<FileChoice> choices;
  choices.reserve(files.size());
  for (const DiskEntry* file : files) {
    choices.push_back({rel(file->path), file->size, file->modified});
  }
  std::stable_sort(choices.begin(), choices.end(), [](const FileChoice& a, const FileChoice& b) {
    // Equal times are ordered by path, so the result does not hang on the listing order: b (time
    // 20), c (10), a (20) become a, b, c.
    return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
  });
  return choices;
}

}  // namespace

bool is_picture_name(std::string_view path) {
  // Only the last component counts, here and in the two functions below; a path without one gives
  // false.
  auto name = last_component(path);
  return name && holds(PICTURE_EXTENSIONS, lower_extension(*name));
}

bool is_picture_folder(std::string_view path) {
  auto name = last_component(path);
  return name && holds(PICTURE_FOLDER_NAMES, lower_name(*name));
}

bool is_preview_name(std::string_view path) {
  auto name = last_component(path);
  return name && preview_stem(lower_name(name_stem(*name)));
}

std::string title_from_folder_name(std::string_view name) {
  std::string text = lossy_utf8(name);
  std::replace(text.begin(), text.end(), '_', ' ');
  // Hyphens separate words only when nothing else does: "well-known-words" becomes "Well Known
  // Words", while "well-known_words" keeps its hyphen and becomes "Well-known Words".
  if (text.find(' ') == std::string::npos) std::replace(text.begin(), text.end(), '-', ' ');

  std::vector<std::string_view> words;
  bool has_upper = false;
  const std::string_view all = text;
  size_t word_start = std::string_view::npos;
  for (size_t pos = 0; pos < all.size();) {
    const size_t at = pos;
    // next_char moves `pos` past one whole character, so `at` marks its start and words are never
    // cut inside a multi-byte character. A run of white space adds no empty words.
    const char32_t c = next_char(all, pos);
    if (is_white_space(c)) {
      if (word_start != std::string_view::npos) words.push_back(all.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
      continue;
    }
    has_upper = has_upper || is_uppercase(c);
    if (word_start == std::string_view::npos) word_start = at;
  }
  // The last word has no white space after it to close it in the loop.
  if (word_start != std::string_view::npos) words.push_back(all.substr(word_start));

  std::string title;
  for (std::string_view word : words) {
    if (!title.empty()) title += ' ';
    size_t first_end = 0;
    // One capital anywhere in the name leaves all its words as written, so "PDF games" stays as it
    // is.
    if (!has_upper && is_alphabetic(next_char(word, first_end))) {
      title += to_upper(word.substr(0, first_end));
      title += word.substr(first_end);
    } else {
      title += word;
    }
  }
  return title;
}

std::optional<ProductDraft> read_product_folder(FolderListings& listings, std::string_view root,
                                                const DiskEntry& folder,
                                                const std::optional<std::string>& subject_folder,
                                                const FolderWalk& above) {
  const FolderEntries& entries = listings.entries(folder.path);
  const std::string name = lossy_utf8(last_component(folder.path).value_or(""));
  const OwnFiles own(entries.files, name);
  const Files candidates = own.candidates();
  const Files own_pictures = own.pictures();
  // Files in sub-folders do not count here: a folder that has sold files or pictures only below it
  // is no product.
  if (candidates.empty() && own_pictures.empty()) return std::nullopt;
  const RelativeTo relative(root);
  auto rel = [&relative](const DiskEntry& entry) { return relative(entry.path); };

  ProductDraft product;
  product.folder = rel(folder);
  product.title = title_from_folder_name(name);

  const DiskEntry* cover = own.cover();
  if (cover != nullptr) product.cover = rel(*cover);
  // The folder's own pictures come first and so fill the previews first. With 3 of them, one being
  // the cover, and 7 below, the draft lists 10 pictures, and its 5 previews are 2 own and 3 from
  // below.
  Files pictures = own_pictures;
  for (const DiskEntry* file : files_below(listings, entries, above, true)) {
    if (holds(PICTURE_EXTENSIONS, lower_extension(file->name()))) pictures.push_back(file);
  }
  for (const DiskEntry* picture : pictures) {
    product.pictures.push_back(rel(*picture));
    if (picture != cover && product.previews.size() < MAX_PREVIEWS) product.previews.push_back(product.pictures.back());
  }

  const DiskEntry* sold = own.sold_file(candidates);
  if (sold != nullptr) product.sold_file = rel(*sold);
  // A folder with pictures alone still gives a draft, but one that is not included. Files below it
  // are offered as choices and not picked.
  product.include = sold != nullptr;
  Files choices = candidates;
  for (const DiskEntry* file : files_below(listings, entries, above, false)) {
    if (own.in_group(lower_extension(file->name()))) choices.push_back(file);
  }
  product.sold_choices = newest_first(relative, choices);
  // Needs `sold` settled first, so that the sold PDF is not shown as its own preview.
  if (const DiskEntry* pdf = own.preview_pdf(sold)) product.preview_pdf = rel(*pdf);
  if (const DiskEntry* video = own.preview_video()) product.preview_video = rel(*video);

  product.description = description_from_files(own.files);
  // Uses the title, which has to be set by now; it is escaped because the description is HTML.
  if (product.description.empty()) product.description = "<p>" + html_escape(product.title) + "</p>";
  if (subject_folder) {
    // An unknown word leaves the subject empty, but the folder's name is kept in subject_folder
    // either way.
    product.subject = std::string(subject_from_word(*subject_folder).value_or(""));
    product.subject_folder = subject_folder;
  }
  // The space keeps the end of the subject folder's name from running into the start of the path.
  product.grades = guess_grades(subject_folder.value_or("") + " " + product.folder);
  return product;
}

}  // namespace lf
