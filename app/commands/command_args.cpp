/*
 * Turns the loosely typed payload of a call into typed argument values, or into one uniform
 * failure text. The readers fetch their value through `arg_value`, which settles the payload kind
 * and the missing key, then check or convert it and wrap a refusal with `invalid_args`. The text
 * and choice readers copy what they answer, so those values outlive the call.
 */
#include "command_args.h"

#include "lf/base/text.h"

namespace lf::app {

Error invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return Error(ErrorKind::InvalidInput, fill("invalid args `{}` for command `{}`: {}", key, command, reason));
}

// The pointer answered points into `args` and holds only while that payload lives unchanged.
Result<const Json*> arg_value(const CallArgs& args, std::string_view command, std::string_view key) {
  if (std::holds_alternative<RawBytes>(args)) {
    return invalid_args(key, command,
                        fill("command {} expected a value for key {} but the IPC call used a bytes payload",
                             command, key));
  }
  const Json& object = std::get<Json>(args);
  if (object.is_object()) {
    auto found = object.find(std::string(key));
    if (found != object.end()) return &*found;
  }
  return invalid_args(key, command, fill("command {} missing required key {}", command, key));
}

Result<std::string> TextArg::read(const CallArgs& args, std::string_view command) const {
  auto value = arg_value(args, command, key);
  if (!value) return std::move(value).error();
  if (!(*value)->is_string()) return invalid_args(key, command, type_mismatch(**value, "a string"));
  return (*value)->get<std::string>();
}

Result<std::optional<std::string>> OptionalTextArg::read(const CallArgs& args, std::string_view command) const {
  // A missing key is answered before `arg_value` could fail on it; a bytes payload skips this
  // block and still fails there.
  if (const Json* object = std::get_if<Json>(&args)) {
    if (!object->is_object() || !object->contains(std::string(key))) return std::optional<std::string>();
  }
  auto value = arg_value(args, command, key);
  if (!value) return std::move(value).error();
  // `TextArg` refuses null; here it means the same as a missing key.
  if ((*value)->is_null()) return std::optional<std::string>();
  if (!(*value)->is_string()) return invalid_args(key, command, type_mismatch(**value, "a string"));
  return std::optional<std::string>((*value)->get<std::string>());
}

Result<FolderDraft> DraftArg::read(const CallArgs& args, std::string_view command) const {
  auto value = arg_value(args, command, key);
  if (!value) return std::move(value).error();
  auto draft = deserialize_folder_draft(**value);
  if (!draft) return invalid_args(key, command, draft.error().message());
  return std::move(*draft);
}

Result<SubjectChoices> ChoicesArg::read(const CallArgs& args, std::string_view command) const {
  auto value = arg_value(args, command, key);
  if (!value) return std::move(value).error();
  const Json& object = **value;
  if (!object.is_object()) return invalid_args(key, command, type_mismatch(object, "a map"));
  SubjectChoices chosen;
  for (const auto& [question, subject] : object.items()) {
    // One wrong value fails the whole map: {"a": "Maths", "b": 3} answers the failure for 3 and no
    // choices.
    if (!subject.is_string()) return invalid_args(key, command, type_mismatch(subject, "a string"));
    chosen[question] = subject.get<std::string>();
  }
  return chosen;
}

}  // namespace lf::app
