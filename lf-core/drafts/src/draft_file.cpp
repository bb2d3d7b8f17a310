#include "lf/drafts/draft_file.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "lf/base/json.h"
#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/drafts/set_folder_lock.h"
#include "lf/sets/strict_json.h"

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

// When a save began: the boot it began in and the monotonic clock then.
// Saves that overlap get the set folder's lock in no set order, so each
// notes its start in the lock file, and one that began before the save
// that landed last does not go over that newer draft.
struct SaveStart {
  std::string boot;  // empty when the system does not say
  int64_t nanos = 0;
};

const std::string& boot_id() {
  static const std::string id = [] {
    auto text = read_file("/proc/sys/kernel/random/boot_id");
    return text ? std::string(trim_space(*text)) : std::string();
  }();
  return id;
}

SaveStart save_start() {
  timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return SaveStart{boot_id(), static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec};
}

std::string note_of(const SaveStart& start) { return fill("{} {}", start.boot, start.nanos); }

// True when the note names a save of this boot that began after `ours`.
bool later_save_landed(std::string_view note, const SaveStart& ours) {
  const size_t space = note.find(' ');
  if (ours.boot.empty() || space == std::string_view::npos || note.substr(0, space) != ours.boot) return false;
  const std::string_view digits = note.substr(space + 1);
  int64_t nanos = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), nanos);
  return error == std::errc() && nanos > ours.nanos;
}

// Moves a draft file that is there but does not load out of the way of the
// next save, over any older copy; other entries (nothing, a folder, a link)
// are left for the save itself to meet.
Status keep_unreadable_draft(const fs::path& set_folder) {
  const fs::path file = set_folder / std::string(DRAFT_FILE_NAME);
  if (!is_plain_file(file) || load_folder_draft(set_folder)) return {};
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
  const SaveStart began = save_start();
  std::error_code made;
  fs::create_directories(set_folder, made);
  if (made) return Error::from_errno(made.value());
  const std::string text = draft_file_text(draft);

  auto lock = SetFolderLock::acquire(set_folder);
  if (!lock) return could_not_save(lock.error());
  if (later_save_landed(lock->note(), began)) return {};  // the file holds a newer draft already
  if (auto kept = keep_unreadable_draft(set_folder); !kept) return could_not_save(kept.error());
  auto saved = replace_file(set_folder / std::string(DRAFT_FILE_NAME), text, TEMP_PREFIX);
  if (!saved) return could_not_save(saved.error());
  lock->set_note(note_of(began));
  return {};
}

}  // namespace lf
