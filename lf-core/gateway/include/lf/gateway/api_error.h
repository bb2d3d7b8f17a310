// Why a gateway call failed (`ApiError`) and why an upload run ended early
// (`UploadError`), each worded as one sentence for the user, and how the
// message of an error answer is drawn from its body. Texts that can hold a
// server's or a transport's words are stored with the API key redacted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lf/base/json.h"
#include "lf/base/result.h"

namespace lf {

enum class ApiErrorKind {
  KeyRejected,  // 401 or 403
  Http,         // a status the call does not accept (not 401, 403, 410)
  SwitchedOff,  // 410
  Unreachable,  // the call failed before an answer arrived
  Unreadable,   // an accepted answer the system cannot use
};

class ApiError {
 public:
  static ApiError key_rejected(uint16_t status);
  static ApiError http(uint16_t status, std::string message);
  static ApiError switched_off(std::string message);
  static ApiError unreachable(std::string transport_text);
  static ApiError unreadable(std::string phrase);

  ApiErrorKind kind() const { return kind_; }
  // The status of KeyRejected and Http; 0 for the others.
  uint16_t status() const { return status_; }
  // Http and SwitchedOff: the server's message; Unreachable: the transport's
  // text; Unreadable: the phrase; KeyRejected: empty.
  const std::string& text() const { return text_; }

  // The user's sentence, e.g. "HTTP 500: busy" or
  // "Lessonfair sent an answer this app cannot read (not JSON)."
  std::string message() const;

  friend bool operator==(const ApiError&, const ApiError&) = default;

 private:
  ApiError(ApiErrorKind kind, uint16_t status, std::string text)
      : kind_(kind), status_(status), text_(std::move(text)) {}

  ApiErrorKind kind_;
  uint16_t status_;
  std::string text_;
};

enum class UploadErrorKind {
  Paused,  // the reporter asked the run to stop
  Api,     // a gateway failure that ends the run
  Other,   // any other failure, already a finished sentence
};

class UploadError {
 public:
  static UploadError paused();
  static UploadError api(ApiError error);
  static UploadError other(std::string sentence);

  UploadErrorKind kind() const { return kind_; }
  // The gateway failure of an Api error; none for the others.
  const std::optional<ApiError>& api_error() const { return api_; }

  // "Paused.", the ApiError's sentence, or the Other sentence unchanged.
  std::string message() const;

  friend bool operator==(const UploadError&, const UploadError&) = default;

 private:
  UploadError(UploadErrorKind kind, std::optional<ApiError> api, std::string sentence)
      : kind_(kind), api_(std::move(api)), sentence_(std::move(sentence)) {}

  UploadErrorKind kind_;
  std::optional<ApiError> api_;
  std::string sentence_;
};

template <class T>
using ApiResult = Result<T, ApiError>;
using ApiStatus = Result<void, ApiError>;
using UploadStatus = Result<void, UploadError>;

// The message of an error answer's body: at most 200 characters, possibly
// empty (empty for a blank body or an HTML page; the first line of plain
// text; json_message of a JSON body).
std::string error_message(std::string_view body);

// The message a JSON answer carries: a string itself, the first non-blank
// "message", "error", "detail" or "reason", the first non-blank "reason" in
// "listings", or else the value's compact JSON text.
std::string json_message(const Json& value);

// `text` as one line of single-spaced words of at most 200 characters,
// cut to 197 and "..." when longer.
std::string shorten_message(std::string_view text);

}  // namespace lf
