#include "lf/drafts/draft_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "lf/base/json.h"
#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/drafts/set_folder_lock.h"
#include "lf/sets/strict_json.h"
#include "save_note.h"

namespace lf {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view TEMP_PREFIX = ".lessonfair-uploader-folder.json.tmp-";

Error could_not_save(const Error& why) { return Error(why.kind(), fill("could not save your changes ({})", why.message())); }

bool is_plain_file(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Moves a draft file that is there but does not load out of the way of the
// next save, over any older copy; other entries (nothing, a folder, a link)
// are left for the save itself to meet. The file the last save wrote, still
// unchanged, loads: it is not read again.
Status keep_unreadable_draft(const fs::path& set_folder, const SaveNote& landed) {
  const fs::path file = set_folder / std::string(DRAFT_FILE_NAME);
  if (!is_plain_file(file)) return {};
  if (!landed.file.empty() && file_identity(file) == landed.file) return {};
  if (load_folder_draft(set_folder)) return {};
  const fs::path kept = set_folder / std::string(UNREADABLE_DRAFT_FILE_NAME);
  if (std::rename(file.c_str(), kept.c_str()) != 0) return Error::from_errno(errno);
  return {};
}

}  // namespace

std::string draft_file_text(const FolderDraft& draft) { return to_pretty(serialize_folder_draft(draft)); }

std::optional<FolderDraft> read_draft_file_text(std::string_view text) {
  if (text.starts_with(BYTE_ORDER_MARK) || !is_valid_utf8(text)) return std::nullopt;
  auto value = parse_strict_json_unique_keys(text);
  if (!value) return std::nullopt;
  auto draft = deserialize_folder_draft(*value);
  if (!draft) return std::nullopt;
  return std::move(*draft);
}

std::optional<FolderDraft> load_folder_draft(const fs::path& set_folder) {
  auto text = read_file(set_folder / std::string(DRAFT_FILE_NAME), ReadLimits{.plain_only = true});
  if (!text) return std::nullopt;
  return read_draft_file_text(*text);
}

Status save_folder_draft(const fs::path& set_folder, const FolderDraft& draft) {
  SaveNote ours = note_of_new_save();
  std::error_code made;
  fs::create_directories(set_folder, made);
  if (made) return Error::from_errno(made.value());
  const std::string text = draft_file_text(draft);

  auto lock = SetFolderLock::acquire(set_folder);
  if (!lock) return could_not_save(lock.error());
  const SaveNote landed = read_note(lock->note());
  if (began_later(landed, ours)) return {};  // the file holds a newer draft already
  if (auto kept = keep_unreadable_draft(set_folder, landed); !kept) return could_not_save(kept.error());
  const fs::path file = set_folder / std::string(DRAFT_FILE_NAME);
  auto saved = replace_file(file, text, TEMP_PREFIX);
  if (!saved) return could_not_save(saved.error());
  ours.file = file_identity(file);
  lock->set_note(note_text(ours));
  return {};
}

}  // namespace lf
