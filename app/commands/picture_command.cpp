#include "picture_command.h"

#include <algorithm>
#include <semaphore>
#include <thread>

#include "lf/drafts/picture_preview.h"

namespace lf::app {

namespace {

int decodes_at_once() {
  const int processors = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(processors, 1, PICTURE_DECODES_AT_ONCE);
}

// The turns of the whole process, shared by every call.
std::counting_semaphore<PICTURE_DECODES_AT_ONCE>& decode_turns() {
  static std::counting_semaphore<PICTURE_DECODES_AT_ONCE> turns(decodes_at_once());
  return turns;
}

// Holds one turn for as long as it lives.
class DecodeTurn {
 public:
  DecodeTurn() { decode_turns().acquire(); }
  ~DecodeTurn() { decode_turns().release(); }
  DecodeTurn(const DecodeTurn&) = delete;
  DecodeTurn& operator=(const DecodeTurn&) = delete;
};

}  // namespace

Result<Json> picture(const std::string& root, const std::string& path) {
  DecodeTurn turn;
  auto url = picture_data_url(root, path);
  if (!url) return std::move(url).error();
  return Json(std::move(*url));
}

}  // namespace lf::app
