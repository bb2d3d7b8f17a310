// The facts and the record behind the reviews gate: reviews from a Shelfpack
// export are imported only once the user has accepted AGREEMENT_TEXT, which
// the marketplace records with the export tool's notice record when the
// export carries one. The digest and patterns are made once, then shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lf/gateway/client.h"
#include "lf/jobs/job.h"
#include "lf/sets/files.h"
#include "lf/sets/import_set.h"

namespace lf {

// The export tool's record that its user accepted its notice, as read from
// a part's "notice-acceptance.json".
struct NoticeRecord {
  std::string notice_sha256;
  std::string tool_version;
  std::string accepted_at;

  bool is_valid() const;
  friend bool operator==(const NoticeRecord&, const NoticeRecord&) = default;
};

struct ReviewFacts {
  std::optional<NoticeRecord> notice;
  bool needs_notice = false;
  uint64_t reviews = 0;  // reviews rows of the parts still to upload
};

// The terms the user accepts: seven lines, no final line feed.
extern const std::string_view AGREEMENT_TEXT;

// The SHA-256 of AGREEMENT_TEXT as 64 lower-case hex digits; made once.
const std::string& agreement_digest();

// The valid notice record among a part's files, or none.
std::optional<NoticeRecord> read_notice_record(const FileSource& source);

// Whether a part's set comes from an export that must carry a notice record.
bool part_needs_notice(const ImportSet& set);

Result<ReviewFacts, UploadError> reviews_gate_facts(const UploadJob& job, const std::string& address);

// Records the acceptance with the marketplace; `package_id` is the job's
// package_fingerprint.
Result<void, ApiError> record_agreement(const ApiClient& client, const std::optional<NoticeRecord>& notice,
                                        const std::string& package_id);

}  // namespace lf
