// The marketplace gateway client: its base address, the API key and two
// libcurl agents (JSON calls, file uploads). Its settings are fixed once it
// is built; any thread may use it, several at once. Each agent keeps its
// connections open and reuses them for later calls, as an HTTP client's
// default agent does. Every text leaving a call has the API key redacted;
// nothing of a request or an answer is ever logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lf/base/json.h"
#include "lf/gateway/api_error.h"
#include "lf/sets/files.h"

namespace lf {

// The marketplace's own gateway, used when LESSONFAIR_GATEWAY_URL is not set.
inline constexpr std::string_view BUILTIN_GATEWAY_URL = "https://gateway.lessonfair.com";
inline constexpr std::string_view USER_AGENT = "lessonfair-uploader/0.1.0";
inline constexpr std::string_view KEY_HEADER = "X-Lessonfair-Api-Key";
// JSON answers are read whole up to this size; a larger one counts as empty.
inline constexpr size_t MAX_ANSWER_BYTES = 64u << 20;
// The answer to a file upload is read up to this size.
inline constexpr size_t MAX_UPLOAD_ANSWER_BYTES = 10u << 20;

// LESSONFAIR_GATEWAY_URL when set, valid UTF-8 and not blank (taken
// untrimmed), else BUILTIN_GATEWAY_URL. Read anew on every call.
std::string gateway_url();

// The agents' time-outs. The defaults are the product's; tests shorten them.
struct ClientTimeouts {
  std::chrono::milliseconds connect{30'000};
  // No byte moving in either direction for this long ends a call.
  std::chrono::milliseconds stall{300'000};
  // The whole of a JSON call; file uploads have no such limit.
  std::chrono::milliseconds json_call{120'000};
};

// A successful call: one of the statuses the caller accepted, and the
// parsed body, absent when the body was empty or only white space.
struct ApiAnswer {
  uint16_t status = 0;
  std::optional<Json> body;
};


// The body of a file upload: reads `reader` and reports the running total
// of bytes read after every read (a read of zero bytes included). A read
// error is handed on unchanged and not reported.
class CountingBody : public ByteStream {
 public:
  CountingBody(std::unique_ptr<ByteStream> reader, std::function<void(uint64_t total)> on_progress)
      : reader_(std::move(reader)), on_progress_(std::move(on_progress)) {}

  Result<size_t> read(char* buffer, size_t length) override;
  uint64_t total() const { return total_; }

 private:
  std::unique_ptr<ByteStream> reader_;
  std::function<void(uint64_t)> on_progress_;
  uint64_t total_ = 0;
};

// One request header, sent as "name: value".
struct Header {
  std::string name;
  std::string value;
};

// An answer as it came off the wire, before read_answer: the status, the
// final header block in order, and the body, empty when it was over the
// limit, not UTF-8 or broken off.
struct RawAnswer {
  uint16_t status = 0;
  std::vector<Header> headers;
  std::string body;

  // The first value of a header (name in any case), or none.
  std::optional<std::string> header(std::string_view name) const;
};

class HttpAgent;

class ApiClient {
 public:
  // Plain HTTP only for a loopback base address (host
  // exactly 127.0.0.1, ::1 or localhost, no user part), HTTPS otherwise;
  // every trailing "/" of `base` removed; `key` may be empty (the key
  // header is then sent empty).
  ApiClient(std::string_view base, std::string key, ClientTimeouts timeouts = {});
  ~ApiClient();
  // Moved, the connections go with it; a client is never copied.
  ApiClient(ApiClient&&) noexcept;
  ApiClient& operator=(ApiClient&&) noexcept;

  const std::string& base() const { return base_; }
  const std::string& key() const { return key_; }
  bool https_only() const { return https_only_; }
  const ClientTimeouts& timeouts() const { return timeouts_; }

  // One JSON call through the JSON agent: "GET" without a body or "POST"
  // with one (anything else aborts the program). `path` begins with "/";
  // put ids into it with path_segment. The answer goes through read_answer.
  // A request that finds its kept connection closed is sent once more on a
  // new one, unless it may already have reached the server with its body.
  ApiResult<ApiAnswer> request(std::string_view method, std::string_view path,
                               const std::optional<Json>& body,
                               const std::vector<uint16_t>& accepted) const;

  // PUT of exactly `size` bytes of `body` to base + `path` through the
  // upload agent, as "application/octet-stream" with the key and "Accept"
  // headers. The answer body is read up to MAX_UPLOAD_ANSWER_BYTES; hand it
  // to read_answer with the statuses the upload accepts. Fails only as
  // Unreachable (no answer; a read error of `body` included).
  ApiResult<RawAnswer> upload(std::string_view path, ByteStream& body, uint64_t size) const;

  // A call through the JSON agent with only the given headers (and the user
  // agent): no key, no "Accept" unless listed. `body`, when given, is sent
  // as it is. The answer body is read up to `answer_limit` bytes (0: not
  // read). Fails only as Unreachable, also when a header would hold a line
  // break (such a header is never sent, here or by the other calls).
  ApiResult<RawAnswer> raw_call(std::string_view method, std::string_view path,
                                const std::vector<Header>& headers,
                                const std::optional<std::string>& body,
                                size_t answer_limit = MAX_ANSWER_BYTES) const;

 private:
  std::string base_;
  std::string key_;
  bool https_only_ = true;
  ClientTimeouts timeouts_;
  std::unique_ptr<HttpAgent> json_agent_;
  std::unique_ptr<HttpAgent> upload_agent_;
};

// Every byte of `text` but A-Z a-z 0-9 "-._~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// `id` percent-encoded as one path segment, and "." or ".." written "%2E"
// or "%2E%2E", so no id can change the address called.
std::string path_segment(std::string_view id);

// Whether `address` may be reached over plain HTTP: an "http://" address
// whose host is exactly 127.0.0.1, [::1] or localhost, with no user part.
bool plain_http_allowed(std::string_view address);

// A received answer as the call's result: 401/403 KeyRejected, 410
// SwitchedOff, an accepted status (first three compared) an ApiAnswer or
// Unreadable "not JSON" (nesting deeper than MAX_JSON_DEPTH included),
// anything else Http with error_message(body). Every text of the answer,
// member names included, comes with `key` redacted.
ApiResult<ApiAnswer> read_answer(std::string_view key, uint16_t status, std::string_view body,
                                 const std::vector<uint16_t>& accepted);

// The body that must be a JSON object: Unreadable "empty body" when absent,
// "expected a JSON object" when it is another value.
ApiResult<Json> expect_object(const std::optional<Json>& body);

// `text` with every occurrence of `key` replaced by "[redacted]".
std::string redact_key(std::string_view key, std::string_view text);

// GET "/stores": the account's stores, each an object with a usable
// "store_id".
ApiResult<std::vector<Json>> list_stores(const ApiClient& client);

// GET "/resources/{resource_id}/reviews": the answer's list or object.
ApiResult<Json> list_reviews(const ApiClient& client, std::string_view resource_id);

// Whether the gateway's shop sign-in service answers `path` (such as
// "/shopify/connect") with 400, the sign that it is set up. A plain GET
// without the key; never fails.
bool broker_configured(const ApiClient& client, std::string_view path);

}  // namespace lf
