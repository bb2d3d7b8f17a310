/*
 * Answers relative paths by cutting the root's text off the front when root and path are both
 * plain, and leaves the other cases to relative_display_path. The constructor settles the root's
 * part once, so a call only has to check the path.
 */
#include "relative_to.h"

#include "lf/base/unicode.h"
#include "lf/drafts/paths.h"

namespace lf {

namespace {

// Text whose "/"-separated pieces are all names or "..": no empty piece
// and no ".", so its pieces are its components.
bool plain_pieces(std::string_view text) {
  if (text.empty()) return false;
  size_t at = 0;
  for (;;) {
    const size_t end = std::min(text.find('/', at), text.size());
    const std::string_view piece = text.substr(at, end - at);
    if (piece.empty() || piece == ".") return false;
    if (end == text.size()) return true;
    at = end + 1;
  }
}

}  // namespace

// root_ is a view, so the caller's text must outlive this object.
RelativeTo::RelativeTo(std::string_view root) : root_(root) {
  std::string_view text = root;
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  const bool absolute = text.starts_with('/');
  const std::string_view names = absolute ? text.substr(1) : text;
  // "/a/b/" gives the prefix "/a/b/"; "/" leaves no names, so the prefix stays empty.
  if (plain_pieces(names)) prefix_ = std::string(text) + "/";
}

std::string RelativeTo::operator()(std::string_view path) const {
  if (!prefix_.empty() && path.starts_with(prefix_)) {
    const std::string_view rest = path.substr(prefix_.size());
    if (plain_pieces(rest)) return lossy_utf8(rest);
  }
  return relative_display_path(root_, path);
}

}  // namespace lf
