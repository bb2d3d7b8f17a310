// Reading a command's arguments out of a call. Each reader takes one key and
// answers its value or the failure text the page gets for unreadable
// arguments; `call_with` reads them in order and hands the values to a body.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lf/base/json.h"
#include "lf/base/result.h"
#include "lf/drafts/draft.h"

namespace lf::app {

// What a call carries: normally one JSON object keyed by argument name; a
// raw byte payload fails every command that takes arguments.
struct RawBytes {
  std::vector<unsigned char> bytes;
};
using CallArgs = std::variant<Json, RawBytes>;

// "invalid args `{key}` for command `{command}`: {reason}".
Error invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// The value under `key`, or the missing-key / bytes-payload failure. A JSON
// null counts as present.
Result<const Json*> arg_value(const CallArgs& args, std::string_view command, std::string_view key);

struct TextArg {
  using Value = std::string;
  std::string_view key;
  Result<Value> read(const CallArgs& args, std::string_view command) const;
};

struct OptionalTextArg {
  using Value = std::optional<std::string>;
  std::string_view key;
  Result<Value> read(const CallArgs& args, std::string_view command) const;
};

// The editor's draft, read by the drafts' own reader; its reason for a
// draft it refuses is the failure's.
struct DraftArg {
  using Value = FolderDraft;
  std::string_view key;
  Result<Value> read(const CallArgs& args, std::string_view command) const;
};

// The subject choices: question key to chosen subject name.
using SubjectChoices = std::map<std::string, std::string>;
struct ChoicesArg {
  using Value = SubjectChoices;
  std::string_view key;
  Result<Value> read(const CallArgs& args, std::string_view command) const;
};

inline TextArg text(std::string_view key) { return {key}; }
inline OptionalTextArg optional_text(std::string_view key) { return {key}; }
inline DraftArg draft(std::string_view key) { return {key}; }
inline ChoicesArg choices(std::string_view key) { return {key}; }

// Reads every argument in order; the first that cannot be read decides the
// failure and `body` does not run. Otherwise answers body(values...).
template <class Body>
Result<Json> call_with(const CallArgs&, std::string_view, Body&& body) {
  return body();
}

template <class Body, class Reader, class... Rest>
Result<Json> call_with(const CallArgs& args, std::string_view command, Body&& body, const Reader& reader,
                       const Rest&... rest) {
  auto value = reader.read(args, command);
  if (!value) return std::move(value).error();
  return call_with(
      args, command,
      [&](auto&&... more) -> Result<Json> {
        return body(std::move(*value), std::forward<decltype(more)>(more)...);
      },
      rest...);
}

}  // namespace lf::app
