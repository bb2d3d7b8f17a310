/*
 * Looks up built-in page files by request path and picks the content type from a name's ending. A
 * lookup tries the candidate paths in turn and falls back to the index page, so an unknown path
 * still gets a page. The result points into the caller's span and lives as long as that does. Take
 * the type from the found file's path, not the request: "/about" has no known ending, though its
 * file may be HTML.
 */
#include "assets.h"

#include <string>

namespace lf::app {
namespace {

const EmbeddedFile* exact(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const EmbeddedFile& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

const EmbeddedFile* find_asset(std::span<const EmbeddedFile> files, std::string_view path) {
  std::string wanted(path);
  if (wanted.empty() || wanted.front() != '/') wanted.insert(wanted.begin(), '/');
  std::string trimmed = wanted;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // "about/" becomes "/about/", then tries "/about.html" and "/about/index.html"; the root stays
  // "/" and reaches "/index.html" without a double slash.
  for (const std::string& candidate : {wanted, trimmed + ".html", (trimmed == "/" ? "" : trimmed) + "/index.html"}) {
    if (const EmbeddedFile* file = exact(files, candidate)) return file;
  }
  return exact(files, "/index.html");
}

std::string_view content_type(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view type;
  };
  // Module scripts are refused unless served as JavaScript.
  static constexpr Type TYPES[] = {
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain"},
      {".map", "application/json"},
  };
  // Matching is case-sensitive and covers just the end: "a.js.map" gets the JSON type, "A.PNG" the
  // binary fallback.
  for (const Type& t : TYPES) {
    if (ends_with(path, t.extension)) return t.type;
  }
  return "application/octet-stream";
}

}  // namespace lf::app
