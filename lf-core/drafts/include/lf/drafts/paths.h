// Paths as the drafts keep, show and compare them. A path is POSIX text:
// "/" is the only separator, repeated "/" count as one, "." components are
// passed over, and "\" is an ordinary character of a name. std::filesystem
// tells "a/./b" from "a/b" and gives "/a/b/" no file name, so these small
// helpers decide instead. Names that are not valid UTF-8 become text with
// U+FFFD in place of each invalid byte wherever a path turns into text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lf {

// The components of `path`: "/" first when it is absolute, then its names
// and ".." pieces in order, without empty and "." pieces. Views into `path`.
std::vector<std::string_view> path_components(std::string_view path);

// The last component when it is a name; none for the empty path, "/", a
// path of "." pieces only, and a path whose last component is "..".
std::optional<std::string_view> last_component(std::string_view path);

// The text after the last "." of a file name, unless that "." is the name's
// first character (".pdf" has none, "notes.tar.zip" has "zip", "a." has "").
std::optional<std::string_view> name_extension(std::string_view name);

// The name without its extension: the whole name when it has none.
std::string_view name_stem(std::string_view name);

// The extension of the path's last component, lower-cased (full Unicode
// mapping); none when the path has no file name or the name no extension.
std::optional<std::string> lowercase_extension(std::string_view path);

// True when both paths have the same components, byte for byte.
bool same_path(std::string_view a, std::string_view b);

// `path` relative to `root`, compared whole component by whole component
// ("/a/bc" is not inside "/a/b"): the remaining components joined by "/",
// "." for the root itself. A path outside the root, or any path when the
// root has no components, comes back whole as text. Never fails.
std::string relative_display_path(std::string_view root, std::string_view path);

// The file on disk that a draft's path names: an absolute `relative` as it
// is, `base` for ".", else `base` with each "/"-separated piece added as one
// more step. The result is not confined to `base`: drafts name files
// outside their root (a shop's pictures) by their full path anyway.
std::filesystem::path join_relative(const std::filesystem::path& base, std::string_view relative);

// join_relative as text, for callers that look at many paths: a
// std::filesystem::path splits itself into components when made.
std::string join_relative_text(std::string_view base, std::string_view relative);

}  // namespace lf
