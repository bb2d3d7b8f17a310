/*
 * Decides whether the prepared job's reviews may be uploaded and stores that decision with the
 * job's generation. Both commands run in two steps: a finding made under the slot's lock, then
 * `gate_outcome`, which turns it into state and JSON after that lock is released. A finding that
 * fails stores nothing, so the previous decision stands.
 */
#include "gate_commands.h"

#include <mutex>

#include "credentials.h"
#include "lf/base/unicode.h"
#include "lf/gateway/client.h"
#include "lf/jobs/agreement.h"
#include "lf/jobs/job.h"

namespace lf::app {
namespace {

Gate skipped(std::string reason) { return Gate{Gate::Kind::Skipped, std::move(reason)}; }

const char* kind_name(Gate::Kind kind) {
  switch (kind) {
    case Gate::Kind::NoReviews:
      return "no_reviews";
    case Gate::Kind::Accepted:
      return "accepted";
    case Gate::Kind::MustAsk:
      return "must_ask";
    case Gate::Kind::Skipped:
      return "skipped";
  }
  return "skipped";
}

// "accepted" when the marketplace recorded the agreement; a rejected key
// fails the command, every other refusal leaves the reviews behind.
Result<Gate> record(const ApiClient& client, const std::optional<NoticeRecord>& notice, const UploadJob& job) {
  // The record is tied to this job through its package fingerprint, so another package needs its
  // own.
  auto recorded = record_agreement(client, notice, package_fingerprint(job));
  if (recorded) return Gate{Gate::Kind::Accepted, {}};
  if (recorded.error().kind() == ApiErrorKind::KeyRejected) return Error(recorded.error().message());
  return skipped("agreement_check_unavailable");
}

Result<Gate> ask_marketplace(const ApiClient& client, const ReviewFacts& facts, const UploadJob& job) {
  // Only status 200 counts as an answer. The digest names the exact agreement being asked about,
  // so an acceptance of a different text does not count.
  auto answer = client.request("GET", "/v1/lfbulk/agreements?agreement_sha256=" + agreement_digest(), std::nullopt,
                               {200});
  // A rejected key ends the command, because the user has to act on it. Other failures, and a body
  // that is not an object, only leave the reviews behind.
  if (!answer && answer.error().kind() == ApiErrorKind::KeyRejected) return Error(answer.error().message());
  if (!answer) return skipped("agreement_check_unavailable");
  auto object = expect_object(answer->body);
  if (!object) return skipped("agreement_check_unavailable");
  auto accepted = object->find("accepted");
  // A missing field, a value that is not a boolean and `false` all lead to asking the user. The
  // type test must come before `get<bool>()`, which throws on another type.
  if (accepted == object->end() || !accepted->is_boolean() || !accepted->get<bool>()) {
    return Gate{Gate::Kind::MustAsk, {}};
  }
  // Without a notice the agreement on file is enough. With one, it must also be recorded for this
  // package before the gate opens.
  if (!facts.notice) return Gate{Gate::Kind::Accepted, {}};
  return record(client, facts.notice, job);
}

// The client, the locked job and its facts, as both commands begin.
template <class Decide>
Result<GateFinding> with_job_facts(AppState& state, Decide decide) {
  auto client = signed_in_client();
  if (!client) return std::move(client).error();
  PreparedJob& slot = *state.prepared_job;
  std::lock_guard lock(slot.mutex);
  if (!slot.job) return Error("Choose your folder again.");
  auto facts = reviews_gate_facts(*slot.job, client->base());
  if (!facts) return Error(facts.error().message());
  Result<Gate> gate = decide(*client, *facts, *slot.job);
  if (!gate) return std::move(gate).error();
  return GateFinding{std::move(*gate), facts->reviews, slot.generation};
}

}  // namespace

// Reasons are matched exactly, and one not listed here gets the general last sentence.
std::string review_skip_text(std::string_view reason) {
  if (reason == "declined" || reason == "no_import_agreement") {
    return "You didn't agree to the import terms, so your reviews stay behind. Your products still upload.";
  }
  if (reason == "no_notice_record") {
    return "This export has no notice record (notice-acceptance.json), so its reviews can't be uploaded. Export "
           "again with the current Shelfpack to bring your reviews.";
  }
  if (reason == "no_shelfpack_notice") {
    return "Lessonfair has no Shelfpack notice on file for you, so your reviews stay behind.";
  }
  if (reason == "agreement_check_unavailable") {
    return "Lessonfair couldn't check or record your agreement just now, so your reviews stay behind. Try the "
           "upload again later to add them.";
  }
  return "Your reviews stay behind this time.";
}

// The job may have been replaced since the finding was made. The generation is therefore stored
// beside the flag, under one lock, so that the two always belong together.
Json gate_outcome(const GateFinding& finding, AppState& state) {
  bool allowed = finding.gate.kind == Gate::Kind::NoReviews || finding.gate.kind == Gate::Kind::Accepted;
  {
    std::lock_guard lock(state.reviews_allowed_mutex);
    state.reviews_allowed = allowed;
    state.reviews_job = finding.job_generation;
  }
  Json gate = Json::object();
  gate["kind"] = kind_name(finding.gate.kind);
  if (finding.gate.kind == Gate::Kind::Skipped) gate["reason"] = finding.gate.reason;
  Json answer = Json::object();
  answer["gate"] = std::move(gate);
  answer["reviews"] = finding.reviews;
  answer["text"] = std::string(AGREEMENT_TEXT);
  // JSON null unless the reviews were skipped.
  answer["why"] = finding.gate.kind == Gate::Kind::Skipped ? Json(review_skip_text(finding.gate.reason)) : Json();
  return answer;
}

Result<GateFinding> find_reviews_gate(AppState& state) {
  return with_job_facts(state, [](const ApiClient& client, const ReviewFacts& facts,
                                  const UploadJob& job) -> Result<Gate> {
    // The order matters: a job with no reviews passes without a request, and one lacking a
    // required notice is skipped before the marketplace is asked.
    if (facts.reviews == 0) return Gate{Gate::Kind::NoReviews, {}};
    if (!facts.notice && facts.needs_notice) return skipped("no_notice_record");
    return ask_marketplace(client, facts, job);
  });
}

Result<GateFinding> find_agreement(AppState& state, const std::string& typed) {
  return with_job_facts(state, [&typed](const ApiClient& client, const ReviewFacts& facts,
                                        const UploadJob& job) -> Result<Gate> {
    if (trim_space(typed) != "I agree") return skipped("declined");
    return record(client, facts.notice, job);
  });
}

Result<Json> reviews_gate(AppState& state) {
  auto finding = find_reviews_gate(state);
  if (!finding) return std::move(finding).error();
  return gate_outcome(*finding, state);
}

Result<Json> agree(AppState& state, const std::string& typed) {
  auto finding = find_agreement(state, typed);
  if (!finding) return std::move(finding).error();
  return gate_outcome(*finding, state);
}

}  // namespace lf::app
