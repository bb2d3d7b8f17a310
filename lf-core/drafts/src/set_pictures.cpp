/*
 * Gives pictures and files their names inside the set and makes pictures fit their size limit.
 * prepare_picture links a picture that is small enough and of a linkable type; otherwise
 * smaller_copy decodes it, and encodes and shrinks it until it fits, and the result is written
 * into the set folder. link_set_file only records where a file lives. Both take names from
 * free_name, which checks the builder's links and copies, so one builder must serve a whole set.
 * The remaining functions clean file names, label file types and write the links out as JSON.
 */
#include "lf/drafts/set_pictures.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>
#include <utility>

#include "lf/base/json.h"
#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/drafts/draft_files.h"
#include "lf/drafts/paths.h"
#include "picture_codec.h"
#include "picture_encoders.h"

namespace lf {

namespace fs = std::filesystem;

namespace {

// A picture of another type is re-encoded even when it is within the limit.
constexpr std::array<std::string_view, 4> LINKABLE_PICTURES = {"png", "jpg", "jpeg", "webp"};
constexpr std::array<int, 3> JPEG_QUALITIES = {90, 80, 70};
constexpr int MAX_PASSES = 8;
constexpr int SMALLEST_SIDE_TO_SCALE = 200;
constexpr size_t LONGEST_SAFE_NAME = 200;
constexpr size_t CUT_SAFE_NAME = 190;
constexpr std::string_view TOO_LARGE = "the picture is too large to make small enough";

struct EncodedCopy {
  // The bytes are owned, while the extension is a view of a string literal and stays valid when
  // the copy is moved.
  std::string bytes;
  std::string_view extension;
};

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string file_name_text(const fs::path& file) {
  return lossy_utf8(last_component(file.native()).value_or(""));
}

// Links and copies share one set of names, so both have to be searched.
bool name_taken(const SetBuilder& builder, const std::string& name) {
  return builder.links.contains(name) || builder.copies.contains(name);
}

// "{kind}/{owner}/{name}", or with the first free counter before the name.
std::string free_name(const SetBuilder& builder, std::string_view kind, std::string_view owner, std::string_view name) {
  // The owner is cleaned like a file name, so a "/" in it cannot add a folder level. A second
  // "cover.png" of owner "p1" becomes "images/p1/2-cover.png".
  const std::string segment = safe_file_name(owner);
  std::string candidate = fill("{}/{}/{}", kind, segment, name);
  for (int counter = 2; name_taken(builder, candidate); ++counter) {
    candidate = fill("{}/{}/{}-{}", kind, segment, counter, name);
  }
  return candidate;
}

// Three quarters of the picture's size, proportions kept.
std::pair<int, int> three_quarters(const Pixels& picture) {
  // The integer division rounds each target side down, and the smaller factor is used for both
  // sides. For 1000 by 333 the targets are 750 and 249, the factor is 249/333, and the result is
  // 748 by 249.
  const double factor = std::min(static_cast<double>(3 * picture.width / 4) / picture.width,
                                 static_cast<double>(3 * picture.height / 4) / picture.height);
  auto side = [factor](int size) { return std::max(1, static_cast<int>(std::round(size * factor))); };
  return {side(picture.width), side(picture.height)};
}

// The first encoding of the current picture that fits `limit`, if any:
// PNG while it has alpha, then JPEG at falling qualities.
Result<std::optional<EncodedCopy>> encode_within(const Pixels& picture, uint64_t limit) {
  // PNG comes first because it keeps the alpha that JPEG cannot hold. It is given up only when the
  // PNG is over the limit.
  if (picture.has_alpha()) {
    auto png = encode_png(picture);
    if (!png) return std::move(png).error();
    if (png->size() <= limit) return std::optional<EncodedCopy>(EncodedCopy{std::move(*png), "png"});
  }
  Pixels stripped;
  const Pixels* rgb = &picture;
  if (picture.has_alpha()) {
    stripped = without_alpha(picture);
    rgb = &stripped;
  }
  // Highest quality first, so the first one that fits is the best of the three.
  for (int quality : JPEG_QUALITIES) {
    auto jpeg = encode_jpeg(*rgb, quality);
    if (!jpeg) return std::move(jpeg).error();
    if (jpeg->size() <= limit) return std::optional<EncodedCopy>(EncodedCopy{std::move(*jpeg), "jpg"});
  }
  // An empty optional means nothing fitted at this size, which tells smaller_copy to scale down;
  // an encoder failure is an error instead.
  return std::optional<EncodedCopy>();
}

// The picture decoded once, then encoded pass after pass, each pass on
// the picture the one before scaled down.
Result<EncodedCopy> smaller_copy(const fs::path& picture, uint64_t limit) {
  auto decoded = decode_picture(picture);
  if (!decoded)
    return Error(decoded.error().kind(), fill("could not read the picture ({})", decoded.error().message()));
  Pixels current = std::move(*decoded);
  for (int pass = 1; pass <= MAX_PASSES; ++pass) {
    auto encoded = encode_within(current, limit);
    if (!encoded) return std::move(encoded).error();
    if (*encoded) return std::move(**encoded);
    // Stops before a scaling that no pass would encode, or once either side is under 200. A 4000
    // by 4000 picture that keeps failing gets its eighth and last try at 533 by 533.
    if (pass == MAX_PASSES || current.width < SMALLEST_SIDE_TO_SCALE || current.height < SMALLEST_SIDE_TO_SCALE) break;
    const auto [width, height] = three_quarters(current);
    auto scaled = lanczos3_resize(current, width, height);
    if (!scaled) return std::move(scaled).error();
    current = std::move(*scaled);
  }
  return Error(ErrorKind::InvalidData, std::string(TOO_LARGE));
}

// Writes the copy's bytes at its set-relative name, replacing any file
// there; a copy that fails half-way is not left behind.
Status write_copy(const fs::path& set_folder, const std::string& name, const std::string& bytes) {
  const fs::path path = join_relative(set_folder, name);
  std::error_code made;
  fs::create_directories(path.parent_path(), made);
  if (made) return Error::from_errno(made.value());
  auto written = write_file(path, bytes);
  // The write's own error is what gets returned, whether or not the unlink works.
  if (!written) ::unlink(path.c_str());
  return written;
}

}  // namespace

// Returns the picture's name inside the set, for import.json to use. The file must be a readable
// plain file; on an error no name is recorded in the builder.
Result<std::string> prepare_picture(SetBuilder& builder, std::string_view owner, const fs::path& picture,
                                    uint64_t limit) {
  auto size = plain_file_size(picture);
  if (!size) {
    return Error(size.error().kind(),
                 fill("could not open {} ({})", lossy_utf8(picture.native()), size.error().message()));
  }
  const auto extension = lowercase_extension(picture.native());
  const bool linkable =
      extension && std::find(LINKABLE_PICTURES.begin(), LINKABLE_PICTURES.end(), *extension) != LINKABLE_PICTURES.end();
  if (*size <= limit && linkable) return link_set_file(builder, "images", owner, picture);

  const std::string shown = relative_display_path(builder.root.native(), picture.native());
  auto copy = smaller_copy(picture, limit);
  if (!copy) return Error(copy.error().kind(), fill("{}: {}", shown, copy.error().message()));
  const std::string stem = safe_file_name(name_stem(file_name_text(picture)));
  // The copy's extension comes from the encoder, not the source: "cat.bmp" turned into a JPEG ends
  // in ".jpg".
  const std::string name = free_name(builder, "images", owner, fill("{}-lessonfair.{}", stem, copy->extension));
  LF_RETURN_IF_ERROR(write_copy(builder.set_folder, name, copy->bytes));
  // Recorded only after the write worked, so a failed copy does not keep its name taken.
  builder.copies.insert(name);
  // Lists pictures that were over the limit; one re-encoded only because of its type is not
  // reported as made smaller.
  if (*size > limit) builder.smaller_copies.push_back(shown);
  return name;
}

// Nothing is opened or copied here, so a missing file is not noticed at this point.
std::string link_set_file(SetBuilder& builder, std::string_view kind, std::string_view owner, const fs::path& file) {
  const std::string name = free_name(builder, kind, owner, safe_file_name(file_name_text(file)));
  std::error_code error;
  fs::path full = file.is_absolute() ? file : fs::absolute(file, error);
  // If the absolute path cannot be worked out, the path is recorded as given.
  if (error) full = file;
  builder.links.emplace(name, std::move(full));
  return name;
}

// Turns any text into a single path segment that is not empty and does not start with a dot. "
// ..a/b...pdf" becomes " ..a-b...pdf", then " .a-b.pdf" with runs of dots closed up, then
// "a-b.pdf" after the trim and the leading dot.
std::string safe_file_name(std::string_view name) {
  std::string plain;
  for (size_t at = 0; at < name.size();) {
    const char32_t c = next_char(name, at);
    if (c == '/' || c == '\\' || is_control(c)) {
      plain += '-';
    } else {
      append_utf8(plain, c);
    }
  }
  std::string single_dots;
  for (char c : plain) {
    if (c != '.' || single_dots.empty() || single_dots.back() != '.') single_dots += c;
  }
  // Trimmed before the leading dots go, because a space in front would hide them.
  std::string_view kept = trim_space(single_dots);
  while (!kept.empty() && kept.front() == '.') kept.remove_prefix(1);
  if (kept.empty()) return "file";
  if (char_count(kept) <= LONGEST_SAFE_NAME) return std::string(kept);
  // The cut to 190 characters takes the extension away, so it is put back in lower case: a
  // 250-character name ending in ".PDF" ends up with 194.
  std::string cut(cut_chars(kept, CUT_SAFE_NAME));
  if (auto extension = name_extension(kept)) cut += "." + to_lower(*extension);
  return cut;
}

std::optional<std::string> format_for_file(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> FORMATS = {{
      {"pdf", "pdf"},
      {"doc", "microsoft_word"},
      {"docx", "microsoft_word"},
      {"ppt", "microsoft_powerpoint"},
      {"pptx", "microsoft_powerpoint"},
      {"xls", "microsoft_excel"},
      {"xlsx", "microsoft_excel"},
      {"pub", "microsoft_publisher"},
      {"png", "image"},
      {"jpg", "image"},
      {"jpeg", "image"},
      {"mp3", "audio"},
      {"wav", "audio"},
      {"mp4", "video"},
      {"mov", "video"},
      {"webm", "video"},
      {"epub", "ebook"},
      {"notebook", "smart_notebook"},
      {"flipchart", "activeinspire_flipchart"},
  }};
  auto extension = lowercase_extension(file.native());
  if (!extension) return std::nullopt;
  // The extension must match a whole entry; "zip" is not in this table and gives no format, though
  // included_file_type has a label for it.
  for (const auto& [known, code] : FORMATS) {
    if (*extension == known) return std::string(code);
  }
  return std::nullopt;
}

std::string included_file_type(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> TYPES = {{
      {"pdf", "PDF"},
      {"zip", "ZIP"},
      {"png", "PNG"},
      {"mp3", "MP3"},
      {"mp4", "MP4"},
      {"pptx", "PPTX"},
      {"docx", "DOCX"},
      {"xlsx", "XLSX"},
  }};
  auto extension = lowercase_extension(file.native());
  if (extension) {
    for (const auto& [known, label] : TYPES) {
      if (*extension == known) return std::string(label);
    }
  }
  // Unlike format_for_file, this has an answer for each file, with or without an extension.
  return "other";
}

std::string links_file_text(const std::map<std::string, fs::path>& links) {
  Json object = Json::object();
  for (const auto& [name, file] : links) object[name] = lossy_utf8(file.native());
  return to_pretty(object);
}

}  // namespace lf
