#include "lf/drafts/interpret.h"

#include <filesystem>
#include <vector>

namespace lf {
namespace {

// A path's components without the empty and "." pieces that trailing or
// doubled separators and "./" leave, so "/a/" and "/a/./" name "/a".
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

std::string relative_display_path(std::string_view root, std::string_view path) {
  auto root_parts = components(std::filesystem::path(root));
  auto path_parts = components(std::filesystem::path(path));
  if (root_parts.empty() || path_parts.size() < root_parts.size()) return std::string(path);
  for (std::size_t i = 0; i < root_parts.size(); ++i) {
    if (root_parts[i] != path_parts[i]) return std::string(path);
  }
  if (path_parts.size() == root_parts.size()) return ".";
  std::string rest;
  for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i) {
    if (!rest.empty()) rest += '/';
    rest += path_parts[i].string();
  }
  return rest;
}

}  // namespace lf
