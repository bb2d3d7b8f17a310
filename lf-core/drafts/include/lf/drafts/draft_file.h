// The draft file: one source's FolderDraft kept in its set folder between
// reads and edits, as indented JSON (two spaces a level, keys in declared
// order, no final line break).
//
// A save never leaves a torn file: the text goes to a temporary file in the
// set folder that is flushed to disk and renamed over the old one, under
// the set folder's lock, so overlapping saves land one after the other,
// and a save that began before the one that landed last is not written
// over that newer draft (it answers success: the file is newer still). A
// draft file that is there but cannot be loaded is kept beside the new one
// as UNREADABLE_DRAFT_FILE_NAME rather than silently replaced.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lf/base/result.h"
#include "lf/drafts/draft.h"

namespace lf {

inline constexpr std::string_view DRAFT_FILE_NAME = ".lessonfair-uploader-folder.json";
inline constexpr std::string_view UNREADABLE_DRAFT_FILE_NAME = ".lessonfair-uploader-folder.json.unreadable";

// The file's text for `draft`.
std::string draft_file_text(const FolderDraft& draft);

// The draft a file's text holds, or none: text that is not UTF-8, begins
// with a byte-order mark, repeats a key in any object, has anything but
// space, tab, line feed and carriage return after the draft, or breaks a
// reading rule anywhere (there is no partial draft).
std::optional<FolderDraft> read_draft_file_text(std::string_view text);

// The draft saved in `set_folder`, or none when there is no usable draft
// file there. Never fails and reports nothing.
std::optional<FolderDraft> load_folder_draft(const std::filesystem::path& set_folder);

// Makes `set_folder` with every missing folder above it (a failure answers
// the system's text alone) and saves `draft` there ("could not save your
// changes ({})" with the system's text when the file cannot be written;
// the previous file then stays whole).
Status save_folder_draft(const std::filesystem::path& set_folder, const FolderDraft& draft);

}  // namespace lf
