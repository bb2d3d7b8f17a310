// The progress of a shop read, as the page sees it: the payload of the
// events "etsy-progress" and "shopify-progress". Progress is best effort:
// callers ignore a failed send and never stop a read for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app_handle.h"
#include "lf/base/json.h"
#include "lf/base/result.h"

namespace lf::app {

struct ReadProgress {
  std::string step;    // "listings", "files", "reviews", "products" or "pictures"
  uint64_t done = 0;   // for "files", thousandths of the listings
  uint64_t total = 0;  // 0 when the read cannot tell the end
};

// `step`, `done`, `total`, in that order.
Json read_progress_json(const ReadProgress& progress);

// A name the shell sends: no character but letters and digits of any
// script, "-", "/", ":" and "_" (the empty name holds none other).
bool is_valid_event_name(std::string_view name);

// Sends `progress` as the event `name`; fails on an invalid name.
Status emit_read_progress(AppHandle& app, std::string_view name, const ReadProgress& progress);

}  // namespace lf::app
