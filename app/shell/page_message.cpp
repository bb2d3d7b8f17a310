/*
 * Turns one JSON text from the page into one of three typed requests, or into an error that says
 * what was wrong. The strict parse comes first, then the kind picks the branch, and each branch
 * checks the types of the fields it needs before it copies them. The dialog branch hands the whole
 * message on, so its options sit beside kind and not in an object of their own. Keys that are not
 * looked up are ignored.
 */
#include "page_message.h"

#include "lf/sets/strict_json.h"

namespace lf::app {

Result<PageMessage> parse_page_message(std::string_view text) {
  Result<Json> parsed = parse_strict_json(text);
  if (!parsed || !parsed->is_object()) {
    return Error(ErrorKind::InvalidInput, "The page sent a message the app cannot read.");
  }
  Json& message = *parsed;
  auto kind = message.find("kind");
  // A missing kind and a kind that is not a string both become the empty text, which matches no
  // branch and falls through to the last error.
  std::string k = kind != message.end() && kind->is_string() ? kind->get<std::string>() : "";
  if (k == "invoke") {
    auto command = message.find("command");
    if (command == message.end() || !command->is_string()) {
      return Error(ErrorKind::InvalidInput, "The page sent a command without a name.");
    }
    auto args = message.find("args");
    // Absent or null args leave the empty object in place, so {"kind":"invoke","command":"x"} runs
    // x with {}. Any other value is moved in without a look at its shape.
    InvokeMessage invoke{command->get<std::string>(), Json::object()};
    if (args != message.end() && !args->is_null()) invoke.args = std::move(*args);
    return PageMessage(std::move(invoke));
  }
  if (k == "dialog") {
    auto request = parse_dialog_request(message);
    if (!request) return std::move(request).error();
    return PageMessage(DialogMessage{std::move(request).value()});
  }
  if (k == "open_url") {
    auto url = message.find("url");
    if (url == message.end() || !url->is_string()) {
      return Error(ErrorKind::InvalidInput, "The page asked to open an address without giving one.");
    }
    return PageMessage(OpenUrlMessage{url->get<std::string>()});
  }
  return Error(ErrorKind::InvalidInput, "The page sent a message the app does not know.");
}

Result<DialogRequest> parse_dialog_request(const Json& message) {
  DialogRequest request;
  if (!message.is_object()) return Error(ErrorKind::InvalidInput, "The dialog options are not readable.");
  // For each of the three options null counts as absent and keeps the default, while a value of
  // the wrong type fails the whole request.
  if (auto d = message.find("directory"); d != message.end() && !d->is_null()) {
    if (!d->is_boolean()) return Error(ErrorKind::InvalidInput, "The dialog option directory must be true or false.");
    request.directory = d->get<bool>();
  }
  if (auto p = message.find("defaultPath"); p != message.end() && !p->is_null()) {
    if (!p->is_string()) return Error(ErrorKind::InvalidInput, "The dialog option defaultPath must be a text.");
    request.default_path = p->get<std::string>();
  }
  if (auto f = message.find("filters"); f != message.end() && !f->is_null()) {
    if (!f->is_array()) return Error(ErrorKind::InvalidInput, "The dialog option filters must be a list.");
    for (const Json& item : *f) {
      auto name = item.find("name");
      auto extensions = item.find("extensions");
      if (!item.is_object() || name == item.end() || !name->is_string() || extensions == item.end() ||
          !extensions->is_array()) {
        return Error(ErrorKind::InvalidInput, "A dialog filter needs a name and a list of extensions.");
      }
      DialogFilter filter{name->get<std::string>(), {}};
      for (const Json& ext : *extensions) {
        if (!ext.is_string()) return Error(ErrorKind::InvalidInput, "A dialog filter's extensions must be texts.");
        filter.extensions.push_back(ext.get<std::string>());
      }
      request.filters.push_back(std::move(filter));
    }
  }
  return request;
}

}  // namespace lf::app
