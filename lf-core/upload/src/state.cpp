/*
 * Keeps the record of what an upload has finished as a JSON file, so that a later run can skip it.
 * Opening starts from fresh, empty sections, takes over those of an existing file once its address
 * fits, and refuses a file that is unreadable or belongs elsewhere. Each new entry changes the
 * data in memory and then rewrites the whole file through save_progress. A second, simpler record
 * with the same checks tracks named parts.
 */
#include "lf/upload/state.h"

#include <system_error>

#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/sets/strict_json.h"

namespace lf {

namespace {

constexpr std::string_view TEMP_PREFIX = ".lfbulk-state-";

Error unreadable(const std::filesystem::path& path) {
  return Error(fill("The progress file {} could not be read. Remove it to start this upload over.", path.string()));
}

Error other_address(const std::filesystem::path& path) {
  return Error(fill("The progress file {} belongs to a different Lessonfair address.", path.string()));
}

bool nothing_there(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  return ec || !std::filesystem::exists(status);
}

// The file's JSON object, or the "could not be read" sentence. The record
// lies in the chosen folder, where a download can put one of its own: its
// nesting is bounded before anything copies or writes it.
Result<Json> read_object(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return unreadable(path);
  Result<Json> value = parse_strict_json(*text);
  if (!value || !value->is_object()) return unreadable(path);
  return std::move(*value);
}

// Every target starts as an empty object. record() relies on this, since it stores an entry only
// in a section that already exists.
Json fresh_progress(std::string_view address) {
  Json data = Json::object();
  data["target"] = std::string(address);
  for (auto target : PROGRESS_TARGETS) data[std::string(target)] = Json::object();
  return data;
}

}  // namespace

Result<ProgressFile> ProgressFile::open(std::filesystem::path path, std::string_view address) {
  ProgressFile file{std::move(path), fresh_progress(address)};
  // A missing file is no error: the upload starts with nothing done.
  if (nothing_there(file.path)) return file;
  auto stored = read_object(file.path);
  if (!stored) return std::move(stored).error();

  // A record may carry more after "|" (written by other tools for the same
  // gateway); the next save writes the plain address back.
  std::string target = text_of(*stored, "target");
  std::string with_suffix = std::string(address) + "|";
  // The bar keeps a longer address from passing as this one: for "a", both "a" and "a|x" are
  // accepted, but "ab" is not.
  if (target != address && target.rfind(with_suffix, 0) != 0) return other_address(file.path);

  // Only the known sections are taken over. Other members of the stored file are gone after the
  // next save, and a section it lacks stays empty.
  for (auto name : PROGRESS_TARGETS) {
    auto it = stored->find(name);
    if (it != stored->end()) file.data[std::string(name)] = std::move(*it);
  }
  return file;
}

// The empty path tells record() to skip the file, so progress lasts only as long as the object.
ProgressFile ProgressFile::in_memory(std::string_view address) { return ProgressFile{{}, fresh_progress(address)}; }

bool ProgressFile::is_done(std::string_view target, std::string_view key) const {
  auto section = data.find(target);
  // Sections are loaded without a look at their type or entries, so both are checked here, and
  // anything unexpected counts as not done.
  if (section == data.end() || !section->is_object()) return false;
  auto entry = section->find(key);
  if (entry == section->end() || !entry->is_object()) return false;
  std::string status = text_of(*entry, "status");
  return status == "done" || status == "already-present";
}

// Saves on every call, so an interrupted run keeps all entries recorded before.
Status ProgressFile::record(std::string_view target, std::string_view key, Json entry) {
  auto section = data.find(target);
  if (section != data.end() && section->is_object()) (*section)[std::string(key)] = std::move(entry);
  if (path.empty()) return {};
  return save_progress(path, data);
}

Result<PartsState> read_parts_state(const std::filesystem::path& path, std::string_view address) {
  PartsState state{path, Json::object()};
  state.data["target"] = std::string(address);
  state.data["parts"] = Json::object();
  if (nothing_there(path)) return state;
  auto stored = read_object(path);
  if (!stored) return std::move(stored).error();
  auto parts = stored->find("parts");
  // Checked before the address, so a file with malformed parts is called unreadable even when it
  // belongs to another address.
  if (parts != stored->end() && !parts->is_object()) return unreadable(path);
  auto target = stored->find("target");
  // Stricter than ProgressFile::open: the address must be equal, and nothing may follow it after a
  // "|".
  if (target == stored->end() || !target->is_string() || target->get<std::string>() != address) {
    return other_address(path);
  }
  if (parts != stored->end()) state.data["parts"] = std::move(*parts);
  return state;
}

bool part_done(const PartsState& state, std::string_view name) {
  auto parts = state.data.find("parts");
  if (parts == state.data.end() || !parts->is_object()) return false;
  auto entry = parts->find(name);
  if (entry == parts->end() || !entry->is_object()) return false;
  // Only "done" counts here; "already-present" is a status of items, not of parts.
  return text_of(*entry, "status") == "done";
}

Status save_progress(const std::filesystem::path& path, const Json& value) {
  // Keys are sorted first, so equal data gives the same text whatever order it was filled in.
  Status saved = replace_file(path, to_pretty(sorted_keys(value)), TEMP_PREFIX);
  if (!saved) {
    return Error(fill("The progress file {} could not be saved ({}). Free some disk space, then try again.",
                      path.string(), saved.error().message()));
  }
  return {};
}

}  // namespace lf
