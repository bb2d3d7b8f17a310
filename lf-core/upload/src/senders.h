// The senders upload_set drives, one concern each, and the progress lookups
// they share.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lf/base/json.h"
#include "lf/upload/state.h"
#include "lf/upload/upload_run.h"

namespace lf {

using StoreIds = std::map<std::string, std::string>;
UploadStatus upload_listings(UploadRun& run, std::string_view section, size_t position, const StoreIds& store_ids);
UploadStatus upload_reviews(UploadRun& run, std::string_view pass);
UploadStatus upload_questions(UploadRun& run, std::string_view pass);

// The progress entry of an item known only by its source id.
std::optional<Json> item_entry(const ProgressFile& progress, std::string_view target, std::string_view source_id);

// "{source_id}#" and the first 32 hex digits of the SHA-256 of the trimmed
// question.
std::string question_key(std::string_view source_id, std::string_view question);

}  // namespace lf
