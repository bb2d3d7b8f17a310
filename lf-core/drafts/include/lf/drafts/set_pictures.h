// How a draft's pictures and files take their place in a built set. The
// teacher's files are not copied: each gets a set-relative name
// ("{kind}/{owner}/{name}", kind "images" or "files") in the set's links
// map, which the set reader resolves to the file on disk. Only a picture
// over its size limit, or in a format the marketplace does not take, is
// re-encoded, as a smaller copy written below "images/" in the set folder.
//
// Every name, linked or written, is reserved once in the builder, so no
// name ever stands for two files: a clash takes the next free counter,
// "{kind}/{owner}/{n}-{name}" from 2 up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lf/base/result.h"

namespace lf {

inline constexpr uint64_t BANNER_LIMIT = 10ull << 20;
inline constexpr uint64_t PICTURE_LIMIT = 4ull << 20;  // a cover or a preview picture
inline constexpr uint64_t PREVIEW_PDF_LIMIT = 30ull << 20;
inline constexpr uint64_t PREVIEW_VIDEO_LIMIT = 1ull << 30;

// The working state of one build.
struct SetBuilder {
  // The pictures copied smaller for being over their limit, as shown
  // relative to the draft's root.
  std::vector<std::string> smaller_copies;
  std::vector<std::string> notes;  // what was left out, in the order it arose
  std::filesystem::path root;      // the draft's root
  std::filesystem::path set_folder;
  // Set-relative name to the teacher's file, in byte order of the names.
  std::map<std::string, std::filesystem::path> links;
  // Names of the smaller copies written into the set folder.
  std::set<std::string> copies;
};

// The set-relative name of `picture` (its full path on disk) in the set:
// linked unchanged when it is at most `limit` bytes and a PNG, JPEG or WebP
// by its extension; otherwise decoded and re-encoded smaller (PNG while it
// has alpha, else JPEG at 90, 80 and 70, scaled to three quarters between
// tries) and written as "images/{owner}/{stem}-lessonfair.{png|jpg}".
// Failures are texts for a note; the picture is then left out.
Result<std::string> prepare_picture(SetBuilder& builder, std::string_view owner, const std::filesystem::path& picture,
                                    uint64_t limit);

// Enters `file` (which need not exist; nothing is read) under a free name
// and answers the name.
std::string link_set_file(SetBuilder& builder, std::string_view kind, std::string_view owner,
                          const std::filesystem::path& file);

// `name` made one plain file name: "/", "\" and control characters become
// "-", runs of dots one dot, white space trimmed and leading dots removed,
// "file" when nothing is left, and a name over 200 characters cut to 190
// with its lower-cased extension put back.
std::string safe_file_name(std::string_view name);

// The import format's code for a sold file's format, by extension.
std::optional<std::string> format_for_file(const std::filesystem::path& file);

// The label of an included file's type ("PDF", "ZIP", ... or "other").
std::string included_file_type(const std::filesystem::path& file);

// The links file's text: an indented JSON object of name to path, "{}"
// when empty, no final line break.
std::string links_file_text(const std::map<std::string, std::filesystem::path>& links);

}  // namespace lf
