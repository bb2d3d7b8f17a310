// Paths relative to the chosen folder, for the many entries of one scan.
// An entry's path is the folder's text, "/" and the names below it, so when
// the root's own text is plain (no empty or "." pieces, as a folder the
// teacher picks always is) the rest of the text is the relative path and
// the component by component walk of relative_display_path can be skipped.
// Every answer is exactly relative_display_path's.
#pragma once

#include <string>
#include <string_view>

namespace lf {

class RelativeTo {
 public:
  explicit RelativeTo(std::string_view root);

  // relative_display_path(root, path).
  std::string operator()(std::string_view path) const;

 private:
  std::string_view root_;
  std::string prefix_;  // the root's text and "/", or empty when the root is not plain
};

}  // namespace lf
