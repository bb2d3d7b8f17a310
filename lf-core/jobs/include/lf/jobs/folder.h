// What a folder chosen by the user holds, decided from one listing and a few
// cheap tests before anything is loaded: the parts of a Shelfpack export, an
// import set, or neither. Never fails and writes nothing.
#pragma once

#include <filesystem>

namespace lf {

enum class FolderKind { Set, Parts, Nothing };

FolderKind classify_folder(const std::filesystem::path& path);

}  // namespace lf
