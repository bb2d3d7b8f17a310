// The page's files, built into the executable and found by request path.
// Nothing is ever read from the disk for a request.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace lf::app {

struct EmbeddedFile {
  std::string_view path;  // absolute, e.g. "/index.html", "/assets/index-x.js"
  const unsigned char* data;
  std::size_t size;
};

// The files of the interface's build, generated at build time.
std::span<const EmbeddedFile> embedded_files();

// The file for a request path, first match wins: the path itself, the path
// with ".html", the path with "/index.html", then "/index.html". Null only
// when there is no "/index.html" either.
const EmbeddedFile* find_asset(std::span<const EmbeddedFile> files, std::string_view path);

// The content type a file is served with, from its name.
std::string_view content_type(std::string_view path);

}  // namespace lf::app
