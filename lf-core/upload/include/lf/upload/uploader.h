// The upload of one set: `upload_set` sends a whole set in its fixed order
// and records every item that got through, so a later pass sends only what
// is missing.
#pragma once

#include "lf/upload/state.h"
#include "lf/upload/upload_run.h"

namespace lf {

// The whole set: digests, stores, store pages, resources, their reviews and
// questions, bundles, their reviews and questions. Items that fail become
// the run's failures; only a stop request, a gateway failure that is not an
// HTTP error answer, or a progress record that cannot be saved end it early.
UploadStatus upload_set(UploadRun& run);

}  // namespace lf
