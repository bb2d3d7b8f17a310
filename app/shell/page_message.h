// Reading what the page posts through the bridge: one JSON text per
// message (see bridge.h for the contract). The text comes from the web view,
// so it is read with the strict parser's depth bound before any part of it
// is copied on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_args.h"
#include "lf/base/json.h"
#include "lf/base/result.h"

namespace lf::app {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct DialogRequest {
  bool directory = false;
  std::vector<DialogFilter> filters;
  std::optional<std::string> default_path;  // the starting folder
};

struct InvokeMessage {
  std::string command;
  CallArgs args;
};
struct DialogMessage {
  DialogRequest request;
};
struct OpenUrlMessage {
  std::string url;
};
using PageMessage = std::variant<InvokeMessage, DialogMessage, OpenUrlMessage>;

// Reads one message of the page (the JSON text it posted).
Result<PageMessage> parse_page_message(std::string_view text);

// Reads the page's dialog options ("directory", "filters", "defaultPath").
Result<DialogRequest> parse_dialog_request(const Json& message);

}  // namespace lf::app
