// What the page posts through the bridge: whatever the text, reading the
// message and then each kind of command argument out of an invoke either
// gives the values or a failure text, never a crash; every failure text
// is a sentence or the shell's own "invalid args" wording.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "command_args.h"
#include "page_message.h"

namespace {

using lf::app::CallArgs;

void expect_worded(const lf::Error& error) {
  const std::string& text = error.message();
  if (text.empty()) std::abort();
  if (text.rfind("invalid args `", 0) != 0 && text.back() != '.') std::abort();
}

template <class Reader>
void read_arg(const CallArgs& args, const Reader& reader) {
  auto value = reader.read(args, "fuzz");
  if (!value) expect_worded(value.error());
}

void read_every_kind(const CallArgs& args) {
  for (const char* key : {"path", "store", "draft", "chosen"}) {
    read_arg(args, lf::app::text(key));
    read_arg(args, lf::app::optional_text(key));
    read_arg(args, lf::app::draft(key));
    read_arg(args, lf::app::choices(key));
  }
  auto called = lf::app::call_with(
      args, "fuzz", [](std::string, std::optional<std::string>, lf::FolderDraft, lf::app::SubjectChoices) {
        return lf::Result<lf::Json>(lf::Json(nullptr));
      },
      lf::app::text("path"), lf::app::optional_text("store"), lf::app::draft("draft"), lf::app::choices("chosen"));
  if (!called) expect_worded(called.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = lf::app::parse_page_message(text);
  if (!message) {
    expect_worded(message.error());
    return 0;
  }
  if (auto* invoke = std::get_if<lf::app::InvokeMessage>(&*message)) {
    read_every_kind(invoke->args);
    read_every_kind(CallArgs(lf::app::RawBytes{{data, data + size}}));
  }
  return 0;
}
