/*
 * Saves an editor draft into its set folder and, for a build, turns that folder into the prepared
 * job. Both commands start with saved_in_set_folder, so a later refusal still leaves the draft on
 * disk. A build then passes two gates, the running upload and the open needs, before it writes the
 * set and hands the folder to prepare_job.
 */
#include "draft_commands.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "folder_commands.h"
#include "lf/base/text.h"
#include "lf/drafts/answers.h"
#include "lf/drafts/draft_file.h"
#include "lf/drafts/needs.h"
#include "lf/drafts/set_builder.h"
#include "set_folder.h"

namespace lf::app {

namespace fs = std::filesystem;

namespace {

// fs::equivalent sees through links but reports an error, and so false, for a folder that does not
// exist. The text comparison then decides, so "a/./b" still matches "a/b".
bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) || a.lexically_normal() == b.lexically_normal();
}

// True while an upload runs on the job whose folder is `set_folder`: the
// upload holds the slot for its whole run, so the slot's job is the one
// being uploaded.
bool being_uploaded(AppState& state, const fs::path& set_folder) {
  if (!state.upload_running->load()) return false;
  const fs::path uploading = prepared_folder(*state.prepared_job);
  // An empty path means there is no prepared folder to compare with.
  return !uploading.empty() && same_folder(uploading, set_folder);
}

std::vector<std::string> report_notes(const BuiltSet& built) {
  std::vector<std::string> notes;
  if (!built.smaller_copies.empty()) {
    notes.push_back(fill("We made {} smaller copies of pictures that were over the size limit. Your own pictures are "
                         "unchanged.",
                         built.smaller_copies.size()));
  }
  notes.insert(notes.end(), built.notes.begin(), built.notes.end());
  return notes;
}

Result<fs::path> saved_in_set_folder(AppHandle& app, const FolderDraft& draft) {
  auto set_folder = app_set_folder(app, draft);
  if (!set_folder) return set_folder;
  LF_RETURN_IF_ERROR(save_folder_draft(*set_folder, draft));
  return set_folder;
}

}  // namespace

Result<Json> save_folder(AppHandle& app, const FolderDraft& draft) {
  auto set_folder = saved_in_set_folder(app, draft);
  if (!set_folder) return std::move(set_folder).error();
  return serialize_needs(draft_needs(draft.products));
}

Result<Json> build_folder(AppHandle& app, const FolderDraft& draft) {
  auto set_folder = saved_in_set_folder(app, draft);
  if (!set_folder) return std::move(set_folder).error();
  // Must come before build_import_set, which works in the very folder the upload is using.
  if (being_uploaded(app.state(), *set_folder)) return Error(std::string(BEING_UPLOADED));
  const std::vector<Need> needs = draft_needs(draft.products);
  // Only the first need is reported, so a draft with several is refused again until the last one
  // is met.
  if (!needs.empty()) return Error(fill("{}: {}", needs.front().title, needs.front().message));
  auto built = build_import_set(*set_folder, draft);
  if (!built) return std::move(built).error();
  return prepare_job(app, *set_folder, report_notes(*built));
}

}  // namespace lf::app
