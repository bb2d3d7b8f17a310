// The reviews gate: whether the reviews of the prepared job may go with its
// upload. `reviews_gate` asks the marketplace whether the user's agreement
// to the import terms is on file (and records it for this package when the
// export carries a notice record); `agree` records the agreement the user
// typed. Both answer a ReviewsGate and store the outcome in
// `reviews_allowed` for the job they were given for. Both block on the
// network: run them as tasks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app_state.h"
#include "lf/base/json.h"
#include "lf/base/result.h"

namespace lf::app {

struct Gate {
  enum class Kind { NoReviews, Accepted, MustAsk, Skipped };
  Kind kind = Kind::NoReviews;
  std::string reason;  // only for Skipped
};

// What the gate's work found, with the job it was found for.
struct GateFinding {
  Gate gate;
  uint64_t reviews = 0;
  uint64_t job_generation = 0;
};

// The sentence shown for a reason reviews stay behind (also the reasons the
// marketplace gives for reviews it ignored).
std::string review_skip_text(std::string_view reason);

// Stores whether reviews may go for the finding's job and answers the
// ReviewsGate: "gate", "reviews", "text", "why".
Json gate_outcome(const GateFinding& finding, AppState& state);

// The work of each command, under the job's lock; the failure is the
// command's text.
Result<GateFinding> find_reviews_gate(AppState& state);
Result<GateFinding> find_agreement(AppState& state, const std::string& typed);

Result<Json> reviews_gate(AppState& state);
Result<Json> agree(AppState& state, const std::string& typed);

}  // namespace lf::app
