// The parts record of an export as found in the chosen folder: whatever the
// bytes, reading it either fails with one of its two sentences or gives a
// record in which a part can be marked done, saved and read back, with the
// other parts as they were.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lf/base/safe_file.h"
#include "lf/upload/state.h"

namespace {

constexpr std::string_view ADDRESS = "http://127.0.0.1:8080";
constexpr const char* MARKED = "x-part-2";

bool ends_with(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = lf::fuzz::work_folder("lf-parts-state-fuzz-XXXXXX") / ".lfbulk-parts-state.json";
  if (!lf::write_file(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  auto read = lf::read_parts_state(path, ADDRESS);
  if (!read) {
    const std::string& sentence = read.error().message();
    if (!ends_with(sentence, " could not be read. Remove it to start this upload over.") &&
        !ends_with(sentence, " belongs to a different Lessonfair address.")) {
      std::abort();
    }
    return 0;
  }
  if (!read->data["parts"].is_object()) std::abort();
  bool first_done = lf::part_done(*read, "x-part-1");

  // Marked done as the upload worker marks a part that went through.
  read->data["parts"][MARKED] = lf::Json{{"number", 2}, {"status", "done"}};
  if (!lf::save_progress(read->path, read->data)) std::abort();
  auto again = lf::read_parts_state(path, ADDRESS);
  if (!again) std::abort();
  if (!lf::part_done(*again, MARKED) || lf::part_done(*again, "x-part-1") != first_done) std::abort();
  if (lf::sorted_keys(again->data["parts"]) != lf::sorted_keys(read->data["parts"])) std::abort();
  return 0;
}
