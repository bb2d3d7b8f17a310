/*
 * Works out whether a job's unfinished parts need a notice record and sends the user's agreement
 * to the marketplace. reviews_gate_facts drops the parts already recorded as done, tests the rest
 * with part_needs_notice and looks for one notice record that fits them; record_agreement then
 * posts the agreement's digest, with that record when the caller passes one. Records read from a
 * part go through read_notice_record, which hands on nothing that NoticeRecord::is_valid turns
 * down.
 */
#include "lf/jobs/agreement.h"

#include "lf/base/digest.h"
#include "lf/base/pattern.h"
#include "lf/base/unicode.h"
#include "lf/sets/strict_json.h"
#include "lf/sets/vocabulary.h"
#include "lf/upload/state.h"

namespace lf {

namespace {

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Whether the text's first ten characters are a real date, YYYY-MM-DD.
bool begins_with_calendar_date(std::string_view text) {
  // The length test comes first because the two dash tests and the digit reads below index up to
  // text[9].
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  auto digits = [&](size_t from, size_t count) -> std::optional<int> {
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1) return false;
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024-02-29 passes with 28 + 1 days; 1900-02-29 is refused, as 1900 divides by 100 but not by
  // 400 and February keeps 28.
  int days = DAYS[*month - 1] + (*month == 2 && is_leap_year(*year) ? 1 : 0);
  return *day <= days;
}

const Pattern& sha256_pattern() {
  static const Pattern pattern = Pattern::compile("^[0-9a-f]{64}$").value();
  return pattern;
}

const Pattern& accepted_at_pattern() {
  // Seconds and their fraction may be left out but the zone may not: "2024-05-01T10:30Z" matches,
  // "2024-05-01T10:30" does not. Whether the day exists is left to begins_with_calendar_date.
  static const Pattern pattern =
      Pattern::compile(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2}(?:\.\d{1,9})?)?(?:Z|[+-]\d{2}:\d{2})$)").value();
  return pattern;
}

bool row_is_seller_run(const SetRow& row, bool is_review) {
  if (text_of(row.values, "source") == "seller-run import") return true;
  if (name_values_source(row.values) == "seller-run import") return true;
  // The presence of the member is enough, whatever its value; on resources and bundles it is not
  // looked at.
  return is_review && row.values.contains("signature");
}

Json notice_json(const NoticeRecord& notice) {
  Json out = Json::object();
  out["notice_sha256"] = notice.notice_sha256;
  out["tool_version"] = notice.tool_version;
  out["accepted_at"] = notice.accepted_at;
  return out;
}

}  // namespace

const std::string_view AGREEMENT_TEXT =
    "Before you upload this Shelfpack export, you agree that:\n"
    "(a) the store and the product files in this export are yours, or you have the right to upload them to "
    "Lessonfair;\n"
    "(b) this export holds all of your reviews or none of them, and you have changed none of them;\n"
    "(c) you answer for your use of the Shelfpack on TpT, including following TpT's terms, and you will defend, "
    "indemnify and hold harmless the company that runs Lessonfair against any claim arising from that use;\n"
    "(d) Lessonfair may remove any imported resource or review, and may switch the Shelfpack off, at any time; "
    "and\n"
    "(e) the Lessonfair terms of use apply to everything you upload.\n"
    "Type I agree to continue.";

const std::string& agreement_digest() {
  static const std::string digest = sha256_hex(AGREEMENT_TEXT);
  return digest;
}

bool NoticeRecord::is_valid() const {
  if (!sha256_pattern().matches(notice_sha256)) return false;
  size_t tool_chars = char_count(tool_version);
  if (tool_chars < 1 || tool_chars > 64) return false;
  // Both tests are needed: "2023-02-30T10:00Z" has the right shape and is turned down by the
  // calendar.
  return char_count(accepted_at) <= 64 && accepted_at_pattern().matches(accepted_at) &&
         begins_with_calendar_date(accepted_at);
}

std::optional<NoticeRecord> read_notice_record(const FileSource& source) {
  auto bytes = source.read_all("notice-acceptance.json");
  // An unreadable file, malformed JSON and an invalid record all give the same empty answer, so
  // callers cannot tell a bad record from an absent one.
  if (!bytes) return std::nullopt;
  Result<Json> value = parse_strict_json(*bytes);
  if (!value || !value->is_object()) return std::nullopt;
  NoticeRecord record{text_of(*value, "notice_sha256"), text_of(*value, "tool_version"),
                      text_of(*value, "accepted_at")};
  if (!record.is_valid()) return std::nullopt;
  return record;
}

bool part_needs_notice(const ImportSet& set) {
  // The file's presence decides, not its content: a part with an invalid record still needs a
  // notice, though read_notice_record gives none for it.
  if (set.source.has_file("notice-acceptance.json")) return true;
  for (const char* section : {"resources", "bundles", "reviews"}) {
    bool is_review = std::string_view(section) == "reviews";
    for (const auto& row : set.rows(section)) {
      if (row_is_seller_run(row, is_review)) return true;
    }
  }
  return false;
}

Result<ReviewFacts, UploadError> reviews_gate_facts(const UploadJob& job, const std::string& address) {
  auto state = load_parts_state(job, address);
  if (!state) return state.error();
  std::vector<const JobPart*> remaining;
  for (const auto& part : job.parts) {
    // For a plain set `*state` is empty, so its part counts as remaining. Parts without a set are
    // passed over, since there are no rows to look at.
    if (part.set && !(*state && part_done(**state, part.name))) remaining.push_back(&part);
  }
  std::vector<const JobPart*> needing;
  for (const auto* part : remaining) {
    if (part_needs_notice(*part->set)) needing.push_back(part);
  }

  ReviewFacts facts;
  facts.needs_notice = !needing.empty();
  // Reviews are counted over all remaining parts, not just those that need a notice.
  for (const auto* part : remaining) facts.reviews += part->set->rows("reviews").size();
  if (job.parts.empty() || needing.empty() || !job.parts.front().set) return facts;

  auto first = read_notice_record(job.parts.front().set->source);
  // A plain set takes whatever its one part gives, even nothing. An export whose first part has no
  // valid record ends here too, with the notice empty and needs_notice true.
  if (!job.multi_part || !first) {
    facts.notice = first;
    return facts;
  }
  // Each part that needs a notice must carry the same record as the first part, even if the first
  // is uploaded already. If parts 1 and 2 agree and part 3 has another accepted_at, the notice
  // stays empty while needs_notice stays true.
  for (const auto* part : needing) {
    if (read_notice_record(part->set->source) != first) return facts;
  }
  facts.notice = first;
  return facts;
}

Result<void, ApiError> record_agreement(const ApiClient& client, const std::optional<NoticeRecord>& notice,
                                        const std::string& package_id) {
  Json record = Json::object();
  record["agreement_sha256"] = agreement_digest();
  record["agreement_version"] = "1";
  record["lfbulk_version"] = "uploader-app 0.1.0";
  record["package_id"] = package_id;
  if (notice) record["notice"] = notice_json(*notice);

  // 409 is listed with the successes so that its body comes back as an answer and the
  // marketplace's own message can be read below.
  auto answer = client.request("POST", "/v1/lfbulk/agreements", record, {200, 201, 409});
  if (!answer) return answer.error();
  auto object = expect_object(answer->body);
  if (!object) return object.error();
  if (answer->status == 409) {
    std::string message = text_of(*object, "error");
    auto error = object->find("error");
    if (error == object->end() || !error->is_string()) {
      message = "Lessonfair did not accept this agreement or Shelfpack notice record.";
    }
    // The message comes from outside, so the client's key is taken out of it before it goes into
    // an error.
    return ApiError::http(409, redact_key(client.key(), message));
  }
  auto recorded = object->find("recorded");
  // A 200 or 201 does not suffice: "recorded" must be the JSON value true, and a missing member,
  // false or the text "true" is an error.
  if (recorded == object->end() || *recorded != true) return ApiError::unreadable("the agreement was not recorded");
  return {};
}

}  // namespace lf
