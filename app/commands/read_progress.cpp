/*
 * Turns read progress into JSON and sends it as an event, once the name has passed a check of its
 * characters.
 */
#include "read_progress.h"

#include <fmt/format.h>

#include "lf/base/unicode.h"

namespace lf::app {

Json read_progress_json(const ReadProgress& progress) {
  Json out = Json::object();
  out["step"] = progress.step;
  out["done"] = progress.done;
  out["total"] = progress.total;
  return out;
}

bool is_valid_event_name(std::string_view name) {
  // Checked first, so the loop decodes only whole characters. "etsy-progress" passes, while "etsy
  // progress" fails at the space.
  if (!is_valid_utf8(name)) return false;
  size_t pos = 0;
  while (pos < name.size()) {
    char32_t c = next_char(name, pos);
    bool allowed = is_alphanumeric(c) || c == U'-' || c == U'/' || c == U':' || c == U'_';
    if (!allowed) return false;
  }
  return true;
}

Status emit_read_progress(AppHandle& app, std::string_view name, const ReadProgress& progress) {
  if (!is_valid_event_name(name)) return Error(fmt::format("\"{}\" is not an event name", name));
  app.emit(name, read_progress_json(progress));
  return {};
}

}  // namespace lf::app
