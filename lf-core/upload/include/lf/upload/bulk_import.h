// The bulk-import step: one request sent, then the files the gateway asks
// for streamed to it.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "lf/base/json.h"
#include "lf/gateway/api_error.h"
#include "lf/upload/upload_run.h"

namespace lf {

// The result of one bulk import.
struct Answered {
  Json answer;
};
struct RequestFailed {
  std::string sentence;
};
struct RunEnded {
  UploadError error;
};
using BulkOutcome = std::variant<Answered, RequestFailed, RunEnded>;

// POSTs `body` to the store's bulk imports, then sends each file the answer
// asks for that the body names and the set holds. The answer comes back
// with "slot_failures" replaced by the files that failed, per source id.
BulkOutcome bulk_import(UploadRun& run, const Json& body, std::string_view store_id);

}  // namespace lf
