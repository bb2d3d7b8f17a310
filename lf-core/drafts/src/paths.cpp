/*
 * Takes paths and file names apart and joins them as text, without touching the disk. Empty and
 * "." pieces are dropped throughout, so different spellings of one path compare equal, while ".."
 * is kept as it stands. The functions that return string views point into their argument, which
 * must outlive the result.
 */
#include "lf/drafts/paths.h"

#include "lf/base/unicode.h"

namespace lf {

namespace {

// Calls `visit` with each piece of `path` between "/" separators that is
// neither empty nor ".".
template <class Visit>
void for_each_piece(std::string_view path, Visit visit) {
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(at, end - at);
    if (!piece.empty() && piece != ".") visit(piece);
    at = end + 1;
  }
}

}  // namespace

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  // The leading "/" is a component of its own, which keeps "/a" and "a" apart.
  if (!path.empty() && path.front() == '/') parts.push_back(path.substr(0, 1));
  for_each_piece(path, [&](std::string_view piece) { parts.push_back(piece); });
  return parts;
}

std::optional<std::string_view> last_component(std::string_view path) {
  // From the end: the last piece that is neither empty nor ".".
  size_t end = path.size();
  // "/a/b/./" is read backwards: an empty piece, then ".", then "b", which is returned. The test
  // for 0 also keeps `end - 1` from wrapping.
  while (end > 0) {
    const size_t slash = path.rfind('/', end - 1);
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view piece = path.substr(start, end - start);
    if (!piece.empty() && piece != ".") {
      // ".." points to a folder without saying its name, so there is none to give.
      if (piece == "..") return std::nullopt;
      return piece;
    }
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  return std::nullopt;
}

std::optional<std::string_view> name_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  // A dot at the front starts a hidden name and not an extension. The last dot counts: "a.tar.gz"
  // has the extension "gz", and "a." has an empty one, which differs from none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view name_stem(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<std::string> lowercase_extension(std::string_view path) {
  auto name = last_component(path);
  if (!name) return std::nullopt;
  auto extension = name_extension(*name);
  if (!extension) return std::nullopt;
  return to_lower(lossy_utf8(*extension));
}

// Compares text only: links are not followed, and "/a/../b" is not the same as "/b".
bool same_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

// With root "/r/", "/r//a/./b.pdf" becomes "a/b.pdf" and "/r" becomes ".". Whole components are
// compared, so "/rest/a" does not count as inside "/r" and is returned in full.
std::string relative_display_path(std::string_view root, std::string_view path) {
  const auto root_parts = path_components(root);
  const auto path_parts = path_components(path);
  auto whole = [&] { return lossy_utf8(path); };
  if (root_parts.empty() || path_parts.size() < root_parts.size()) return whole();
  for (size_t i = 0; i < root_parts.size(); ++i) {
    if (root_parts[i] != path_parts[i]) return whole();
  }
  if (path_parts.size() == root_parts.size()) return ".";
  std::string rest;
  for (size_t i = root_parts.size(); i < path_parts.size(); ++i) {
    if (!rest.empty()) rest += '/';
    rest += lossy_utf8(path_parts[i]);
  }
  return rest;
}

std::filesystem::path join_relative(const std::filesystem::path& base, std::string_view relative) {
  return std::filesystem::path(join_relative_text(base.native(), relative));
}

std::string join_relative_text(std::string_view base, std::string_view relative) {
  // relative_display_path leaves a path outside the root whole, so an absolute one has to come
  // back unchanged here.
  if (!relative.empty() && relative.front() == '/') return std::string(relative);
  // Empty and "." steps name the same file; leaving them out keeps the path
  // plain.
  std::string out(base);
  for_each_piece(relative, [&](std::string_view piece) {
    // Adds a separator only where one is missing: "/r/" and "/r" both give "/r/a", and an empty
    // base does not turn "a" into "/a".
    if (!out.empty() && out.back() != '/') out += '/';
    out += piece;
  });
  return out;
}

}  // namespace lf
