#include "lf/gateway/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "http_agent.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/sets/strict_json.h"

namespace lf {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl's upload buffer, filled by one read of the body: larger than its
// 64 KiB default, so a file goes out in fewer, larger writes.
constexpr long UPLOAD_BUFFER_BYTES = 1L << 20;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

void init_curl_once() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

std::unique_ptr<HttpAgent> make_agent() {
  init_curl_once();
  return std::make_unique<HttpAgent>();
}

// A part of a parsed address; none when the address has no such part or
// cannot be parsed.
std::optional<std::string> url_part(std::string_view address, CURLUPart part) {
  UrlHandle url(curl_url());
  if (!url) return std::nullopt;
  std::string text(address);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* value = nullptr;
  if (curl_url_get(url.get(), part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string first_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string value = env_text(name);
    if (!value.empty()) return value;
  }
  return {};
}

// libcurl reads most proxy variables itself but not upper-case HTTP_PROXY,
// so the choice is made here, in libcurl's own order of preference.
void set_proxy(CURL* easy, std::string_view address) {
  std::optional<std::string> scheme = url_part(address, CURLUPART_SCHEME);
  std::string proxy;
  if (scheme == "http") proxy = first_env({"http_proxy", "HTTP_PROXY"});
  if (scheme == "https") proxy = first_env({"https_proxy", "HTTPS_PROXY"});
  if (proxy.empty()) proxy = first_env({"all_proxy", "ALL_PROXY"});
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  std::string no_proxy = first_env({"no_proxy", "NO_PROXY"});
  if (!no_proxy.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str());
}

bool holds_line_break(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// One call as the transfer sees it.
struct OutgoingCall {
  std::string_view method;
  std::string address;
  std::vector<Header> headers;
  const std::string* body = nullptr;  // sent as it is
  ByteStream* stream = nullptr;       // streamed as the body of a PUT
  uint64_t stream_size = 0;
  size_t answer_limit = MAX_ANSWER_BYTES;
  bool whole_call_limit = true;
};

// What the callbacks learn during a transfer.
struct TransferState {
  // Answer headers.
  long status_line = 0;
  std::vector<Header> headers;
  bool answered = false;
  // Answer body.
  std::string body;
  size_t answer_limit = 0;
  bool body_lost = false;
  // Request body: the text of a JSON call, or a stream.
  const std::string* text = nullptr;
  size_t text_sent = 0;
  ByteStream* stream = nullptr;
  uint64_t stream_size = 0;
  uint64_t stream_left = 0;
  std::optional<std::string> read_error;
  // Attempts at sending the request: more than one when libcurl sends it
  // again on a new connection after a kept one turned out closed.
  int attempts = 0;
  bool resend_refused = false;
  // Stall watch.
  std::chrono::milliseconds stall{0};
  curl_off_t moved = -1;
  Clock::time_point last_move = Clock::now();
  bool stalled = false;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<TransferState*>(user);
  std::string_view line(data, size * count);
  if (state->answered) return size * count;  // trailers
  if (line.starts_with("HTTP/")) {
    size_t space = line.find(' ');
    if (space != std::string_view::npos) state->status_line = std::atol(std::string(line.substr(space + 1, 3)).c_str());
    state->headers.clear();
  } else if (line == "\r\n" || line == "\n") {
    // The end of a header block; an informational one is followed by more.
    if (state->status_line >= 200) state->answered = true;
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    state->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<TransferState*>(user);
  size_t length = size * count;
  if (state->body.size() + length > state->answer_limit) {
    // Over the limit: the body counts as empty and the rest is not read.
    state->body_lost = true;
    state->body.clear();
    return 0;
  }
  state->body.append(data, length);
  return length;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto* state = static_cast<TransferState*>(user);
  if (state->text != nullptr) {
    size_t n = std::min(size * count, state->text->size() - state->text_sent);
    std::copy_n(state->text->data() + state->text_sent, n, buffer);
    state->text_sent += n;
    return n;
  }
  size_t wanted = static_cast<size_t>(std::min<uint64_t>(size * count, state->stream_left));
  if (wanted == 0) return 0;
  Result<size_t> got = state->stream->read(buffer, wanted);
  if (!got) {
    state->read_error = got.error().message();
    return CURL_READFUNC_ABORT;
  }
  state->stream_left -= *got;
  return *got;
}

// Before each attempt at sending the request. A later attempt follows a
// kept connection that closed before any answer came: a text body starts
// again from its first byte, a stream body that was read from cannot.
int on_attempt(void* user, char*, char*, int, int) {
  auto* state = static_cast<TransferState*>(user);
  if (++state->attempts == 1) return CURL_PREREQFUNC_OK;
  if (state->stream != nullptr && state->stream_left != state->stream_size) {
    state->resend_refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  state->text_sent = 0;
  return CURL_PREREQFUNC_OK;
}

// libcurl rewinds the body only to send it again after some of it went out
// on a connection that then closed without an answer: the request may have
// reached the server, and it is not sent twice.
int on_seek(void* user, curl_off_t, int) {
  static_cast<TransferState*>(user)->resend_refused = true;
  return CURL_SEEKFUNC_CANTSEEK;
}

int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* state = static_cast<TransferState*>(user);
  Clock::time_point now = Clock::now();
  curl_off_t moved = downloaded + uploaded;
  if (moved != state->moved) {
    state->moved = moved;
    state->last_move = now;
    return 0;
  }
  if (now - state->last_move >= state->stall) {
    state->stalled = true;
    return 1;
  }
  return 0;
}

// `value` with the key redacted from every text in it, member names
// included: whatever the gateway echoes, no reason, message, id or file
// entry drawn from its answer can carry the key on. The value comes from
// the strict parser, so its depth is bounded.
void redact_key_in(std::string_view key, Json& value) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    if (text.find(key) != std::string::npos) text = redact_key(key, text);
    return;
  }
  if (value.is_array()) {
    for (Json& item : value) redact_key_in(key, item);
    return;
  }
  if (!value.is_object()) return;
  bool renamed = false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    redact_key_in(key, it.value());
    renamed = renamed || it.key().find(key) != std::string::npos;
  }
  if (!renamed) return;
  Json out = Json::object();
  for (auto it = value.begin(); it != value.end(); ++it) out[redact_key(key, it.key())] = std::move(it.value());
  value = std::move(out);
}

std::string seconds_text(std::chrono::milliseconds duration) {
  return fmt::format("{:g}", static_cast<double>(duration.count()) / 1000.0);
}

// The request's header lines. No header of libcurl's own choosing goes
// out unasked: "Name:" removes its default, and "Name;" is libcurl's way of
// sending a header with an empty value.
std::vector<std::string> header_lines(const std::vector<Header>& headers) {
  std::vector<std::string> lines;
  auto has = [&](std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return to_lower(h.name) == to_lower(name); });
  };
  for (const Header& header : headers) {
    lines.push_back(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  if (!has("Accept")) lines.push_back("Accept:");
  if (!has("Content-Type")) lines.push_back("Content-Type:");
  lines.push_back("Expect:");
  return lines;
}

std::optional<HeaderList> header_list(const std::vector<std::string>& lines) {
  curl_slist* head = nullptr;
  for (const std::string& line : lines) {
    curl_slist* grown = curl_slist_append(head, line.c_str());
    if (grown == nullptr) {
      curl_slist_free_all(head);
      return std::nullopt;
    }
    head = grown;
  }
  return HeaderList(head);
}

// Runs one call through `agent`. The answer comes back whenever a final
// status and its headers arrived, its body empty when it could not be read;
// anything that ends the call earlier is Unreachable with the key redacted.
ApiResult<RawAnswer> perform(const ApiClient& client, HttpAgent& agent, OutgoingCall call) {
  init_curl_once();
  for (const Header& header : call.headers) {
    if (holds_line_break(header.name) || holds_line_break(header.value)) {
      return ApiError::unreachable("a request header holds a line break");
    }
  }
  // Declared before the handles, which refer to them until they are gone.
  TransferState state;
  state.answer_limit = call.answer_limit;
  state.stall = client.timeouts().stall;
  char error_text[CURL_ERROR_SIZE] = {0};
  std::optional<HeaderList> headers = header_list(header_lines(call.headers));
  if (!headers) return ApiError::unreachable("the HTTP client ran out of memory");

  // The lease outlives the easy handle: the connection goes back with it.
  HttpAgent::Lease lease = agent.lease();
  EasyHandle easy(curl_easy_init());
  if (!easy || lease.multi() == nullptr) return ApiError::unreachable("the HTTP client could not start");
  CURL* e = easy.get();
  CURLM* multi = lease.multi();

  curl_easy_setopt(e, CURLOPT_URL, call.address.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, client.https_only() ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, client.https_only() ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, std::string(USER_AGENT).c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.timeouts().connect.count()));
  if (call.whole_call_limit) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeouts().json_call.count()));
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, on_attempt);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &state);
  curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, on_seek);
  curl_easy_setopt(e, CURLOPT_SEEKDATA, &state);
  if (agent.share() != nullptr) curl_easy_setopt(e, CURLOPT_SHARE, agent.share());
  set_proxy(e, call.address);

  // Bodies are read through on_read, never handed to libcurl whole, so that
  // it cannot send one again behind the caller's back (see on_seek).
  if (call.stream != nullptr) {
    state.stream = call.stream;
    state.stream_size = call.stream_size;
    state.stream_left = call.stream_size;
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(e, CURLOPT_READDATA, &state);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(call.stream_size));
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, UPLOAD_BUFFER_BYTES);
    if (call.method != "PUT") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(call.method).c_str());
  } else if (call.body != nullptr) {
    state.text = call.body;
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(e, CURLOPT_READDATA, &state);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
    if (call.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(call.method).c_str());
  } else if (call.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, std::string(call.method).c_str());
  }

  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers->get());

  // The transfer runs on a multi handle so the stall watch wakes often
  // enough for short test time-outs.
  curl_multi_add_handle(multi, e);
  long poll_ms = std::clamp<long>(static_cast<long>(client.timeouts().stall.count() / 10), 10L, 1000L);
  int running = 1;
  CURLcode result = CURLE_OK;
  while (true) {
    CURLMcode status = curl_multi_perform(multi, &running);
    if (status != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
      break;
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(poll_ms), nullptr);
  }
  curl_multi_remove_handle(multi, e);

  if (state.answered) {
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    RawAnswer answer;
    answer.status = static_cast<uint16_t>(status);
    answer.headers = std::move(state.headers);
    if (result == CURLE_OK && !state.body_lost && is_valid_utf8(state.body)) answer.body = std::move(state.body);
    return answer;
  }
  std::string text;
  if (state.read_error) {
    text = fill("could not read the file ({})", *state.read_error);
  } else if (state.resend_refused) {
    text = "the connection closed before an answer came";
  } else if (state.stalled) {
    text = fill("no data moved for {} seconds", seconds_text(client.timeouts().stall));
  } else if (error_text[0] != '\0') {
    text = error_text;
  } else {
    text = curl_easy_strerror(result);
  }
  return ApiError::unreachable(redact_key(client.key(), text));
}

}  // namespace

std::string gateway_url() {
  const char* value = std::getenv("LESSONFAIR_GATEWAY_URL");
  if (value != nullptr && is_valid_utf8(value) && !trim_space(value).empty()) return value;
  return std::string(BUILTIN_GATEWAY_URL);
}

std::optional<std::string> RawAnswer::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (to_lower(h.name) == to_lower(name)) return h.value;
  }
  return std::nullopt;
}

Result<size_t> CountingBody::read(char* buffer, size_t length) {
  Result<size_t> got = reader_->read(buffer, length);
  if (!got) return got;
  total_ += *got;
  if (on_progress_) on_progress_(total_);
  return got;
}

ApiClient::ApiClient(std::string_view base, std::string key, ClientTimeouts timeouts)
    : key_(std::move(key)),
      https_only_(!plain_http_allowed(base)),
      timeouts_(timeouts),
      json_agent_(make_agent()),
      upload_agent_(make_agent()) {
  while (base.ends_with('/')) base.remove_suffix(1);
  base_ = std::string(base);
}

ApiClient::~ApiClient() = default;
ApiClient::ApiClient(ApiClient&&) noexcept = default;
ApiClient& ApiClient::operator=(ApiClient&&) noexcept = default;

ApiResult<ApiAnswer> ApiClient::request(std::string_view method, std::string_view path,
                                        const std::optional<Json>& body,
                                        const std::vector<uint16_t>& accepted) const {
  bool get = method == "GET" && !body.has_value();
  bool post = method == "POST" && body.has_value();
  if (!get && !post) {
    std::fprintf(stderr, "ApiClient::request: %.*s %s a body is not a gateway call\n",
                 static_cast<int>(method.size()), method.data(), body ? "with" : "without");
    std::abort();
  }
  OutgoingCall call;
  call.method = method;
  call.address = base_ + std::string(path);
  call.headers = {{std::string(KEY_HEADER), key_}, {"Accept", "application/json"}};
  std::string text;
  if (post) {
    text = to_compact(*body);
    call.headers.push_back({"Content-Type", "application/json"});
    call.body = &text;
  }
  ApiResult<RawAnswer> raw = perform(*this, *json_agent_, std::move(call));
  if (!raw) return std::move(raw).error();
  return read_answer(key_, raw->status, raw->body, accepted);
}

ApiResult<RawAnswer> ApiClient::upload(std::string_view path, ByteStream& body, uint64_t size) const {
  OutgoingCall call;
  call.method = "PUT";
  call.address = base_ + std::string(path);
  call.headers = {{std::string(KEY_HEADER), key_},
                  {"Accept", "application/json"},
                  {"Content-Type", "application/octet-stream"}};
  call.stream = &body;
  call.stream_size = size;
  call.answer_limit = MAX_UPLOAD_ANSWER_BYTES;
  call.whole_call_limit = false;
  return perform(*this, *upload_agent_, std::move(call));
}

ApiResult<RawAnswer> ApiClient::raw_call(std::string_view method, std::string_view path,
                                         const std::vector<Header>& headers,
                                         const std::optional<std::string>& body,
                                         size_t answer_limit) const {
  OutgoingCall call;
  call.method = method;
  call.address = base_ + std::string(path);
  call.headers = headers;
  call.body = body ? &*body : nullptr;
  call.answer_limit = answer_limit;
  return perform(*this, *json_agent_, std::move(call));
}

// Plain HTTP is allowed only towards this machine: a prefix test alone
// would let "http://127.0.0.1@example.com" carry the key in clear elsewhere.
bool plain_http_allowed(std::string_view base) {
  if (!base.starts_with("http://")) return false;
  if (url_part(base, CURLUPART_USER) || url_part(base, CURLUPART_PASSWORD)) return false;
  std::optional<std::string> host = url_part(base, CURLUPART_HOST);
  return host && (*host == "127.0.0.1" || *host == "[::1]" || *host == "localhost");
}

std::string percent_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::string path_segment(std::string_view id) {
  std::string out = percent_encode(id);
  // "." and ".." are path steps, not names: spell their dots out as well.
  if (out == "." || out == "..") {
    std::string dots;
    for (size_t i = 0; i < out.size(); ++i) dots += "%2E";
    return dots;
  }
  return out;
}

ApiResult<ApiAnswer> read_answer(std::string_view key, uint16_t status, std::string_view body,
                                 const std::vector<uint16_t>& accepted) {
  if (status == 401 || status == 403) return ApiError::key_rejected(status);
  if (status == 410) return ApiError::switched_off(redact_key(key, error_message(body)));
  size_t compared = std::min<size_t>(accepted.size(), 3);
  if (std::find(accepted.begin(), accepted.begin() + compared, status) != accepted.begin() + compared) {
    if (trim_space(body).empty()) return ApiAnswer{status, std::nullopt};
    Result<Json> value = parse_strict_json(body);
    if (!value) return ApiError::unreadable("not JSON");
    if (!key.empty()) redact_key_in(key, *value);
    return ApiAnswer{status, std::move(*value)};
  }
  return ApiError::http(status, redact_key(key, error_message(body)));
}

ApiResult<Json> expect_object(const std::optional<Json>& body) {
  if (!body) return ApiError::unreadable("empty body");
  if (!body->is_object()) return ApiError::unreadable("expected a JSON object");
  return *body;
}

std::string redact_key(std::string_view key, std::string_view text) {
  if (key.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  while (true) {
    size_t found = text.find(key, from);
    if (found == std::string_view::npos) break;
    out.append(text.substr(from, found - from));
    out += "[redacted]";
    from = found + key.size();
  }
  out.append(text.substr(from));
  return out;
}

ApiResult<std::vector<Json>> list_stores(const ApiClient& client) {
  ApiResult<ApiAnswer> answer = client.request("GET", "/stores", std::nullopt, {200});
  if (!answer) return std::move(answer).error();
  const std::optional<Json>& body = answer->body;
  if (!body || !body->is_array()) return ApiError::unreadable("expected a JSON list");
  for (const Json& store : *body) {
    if (!store.is_object()) return ApiError::unreadable("a store entry is not a JSON object");
  }
  for (const Json& store : *body) {
    auto id = store.find("store_id");
    if (id == store.end() || id->is_null() || (id->is_string() && id->get_ref<const std::string&>().empty())) {
      return ApiError::unreadable("no store_id in the answer");
    }
  }
  return std::vector<Json>(body->begin(), body->end());
}

ApiResult<Json> list_reviews(const ApiClient& client, std::string_view resource_id) {
  std::string path = fill("/resources/{}/reviews", path_segment(resource_id));
  ApiResult<ApiAnswer> answer = client.request("GET", path, std::nullopt, {200});
  if (!answer) return std::move(answer).error();
  std::optional<Json>& body = answer->body;
  if (!body || !(body->is_array() || body->is_object())) {
    return ApiError::unreadable("expected a JSON list or object");
  }
  return std::move(*body);
}

bool broker_configured(const ApiClient& client, std::string_view path) {
  ApiResult<RawAnswer> answer = client.raw_call("GET", path, {}, std::nullopt, /*answer_limit=*/0);
  return answer && answer->status == 400;
}

}  // namespace lf
