/*
 * Sends a ShopCall through libcurl and follows redirects itself, so that the caller's HopRule is
 * asked about each address before it is contacted. Each pass of the loop in send uses a new easy
 * handle and a new HopState, which the header and body callbacks fill and send then reads. The
 * agent's share handle carries connections, DNS results and TLS sessions from one easy handle to
 * the next. Transport errors are cleared of the call's secrets before they are returned.
 */
#include "lf/shops/shop_http.h"

#include <curl/curl.h>

#include <algorithm>

#include "lf/base/unicode.h"
#include "lf/shops/redaction.h"

namespace lf {
namespace {

using Clock = std::chrono::steady_clock;

// A redirect's body is read and dropped up to this size, so that its
// connection can serve the next address.
constexpr size_t MAX_REDIRECT_BODY = 64 * 1024;

// The function-local static makes the global start-up run once, however many agents are created.
void init_curl_once() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Other 3xx answers, such as 304, go back to the caller as ordinary replies.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request as sent to one address.
struct Hop {
  std::string method;
  std::string address;
  // An empty body that is present is still sent as a body of zero bytes; only an unset one makes
  // the request a plain GET.
  std::optional<std::string> body;
  bool plain_http = false;
};

// What the transfer callbacks learn about one answer.
struct HopState {
  CURL* easy = nullptr;
  const ShopCall* call = nullptr;
  bool decided = false;
  bool keep = false;
  size_t limit = 0;
  // Counts dropped bytes too, so the limit also holds for a redirect's body.
  size_t received = 0;
  std::string body;
  bool over_limit = false;
  // Set when a callback ends the transfer on purpose because the status is enough; send then
  // treats curl's write error as an answer.
  bool stopped_on_status = false;
  bool headers_done = false;  // of an answer that is not a redirect

  long status() const {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  // Once per answer: keep the body, drop it, or stop before reading it.
  bool decide() {
    // Later chunks get the decision made for the first one.
    if (decided) return !stopped_on_status;
    decided = true;
    long code = status();
    if (is_redirect(code)) {
      limit = MAX_REDIRECT_BODY;
    } else if (call->body_of_200_only && code != 200) {
      stopped_on_status = true;
      return false;
    } else {
      keep = true;
      limit = call->body_limit;
    }
    return true;
  }
};

// Curl hands over one header line at a time, without a closing zero byte. Returning anything but
// the length aborts the transfer with a write error.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<HopState*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  bool end_of_headers = line == "\r\n" || line == "\n";
  // Work is done only at the blank line that ends the headers. Interim 1xx answers have such a
  // line of their own and are passed over.
  if (!end_of_headers || state->status() < 200) return length;
  // A body announced as too large fails before any of it is read.
  curl_off_t announced = -1;
  curl_easy_getinfo(state->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  long code = state->status();
  state->headers_done = !is_redirect(code);
  // Follows the same cases as HopState::decide, so the two have to change together. Without an
  // announced length, the count in on_body enforces the limit.
  bool kept = !is_redirect(code) && !(state->call->body_of_200_only && code != 200);
  if (kept && announced > 0 && static_cast<uint64_t>(announced) > state->call->body_limit) {
    state->over_limit = true;
    return 0;
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<HopState*>(user);
  size_t length = size * count;
  if (!state->decide()) return 0;
  // Tested before appending, so a kept body does not grow past its limit. With a limit of 65536
  // and 60000 bytes received, a chunk of 16384 would make 76384 and stops the transfer.
  if (state->received + length > state->limit) {
    if (state->keep) state->over_limit = true;
    else state->stopped_on_status = true;  // an endless redirect body: the status is all we need
    return 0;
  }
  state->received += length;
  if (state->keep) state->body.append(data, length);
  return length;
}

// Gives no value when memory runs out, after freeing what was built so far.
std::optional<HeaderList> header_list(const std::vector<Header>& headers, bool with_body) {
  curl_slist* head = nullptr;
  auto add = [&head](const std::string& line) {
    // A failed append returns null and leaves the old list alive, so head is replaced only on
    // success and can still be freed.
    curl_slist* grown = curl_slist_append(head, line.c_str());
    if (grown == nullptr) return false;
    head = grown;
    return true;
  };
  for (const Header& header : headers) {
    // A redirect can turn a POST into a GET without a body, and then there is no content to
    // describe.
    if (!with_body && to_lower(header.name) == "content-type") continue;
    // Libcurl reads "Name;" as a header with an empty value, while "Name:" would remove the
    // header.
    if (!add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value)) {
      curl_slist_free_all(head);
      return std::nullopt;
    }
  }
  // Keeps curl from adding "Expect: 100-continue" and waiting for the server before it sends a
  // larger body.
  if (!add("Expect:")) {
    curl_slist_free_all(head);
    return std::nullopt;
  }
  return HeaderList(head);
}

bool holds_line_break(std::string_view text) {
  // The length is given because a plain C string would end before the zero byte. A line break in a
  // value would start another header, and a zero byte would cut the line short in c_str().
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

ShopCallError transport(const ShopCall& call, std::string_view text) {
  std::vector<std::string_view> secrets(call.secrets.begin(), call.secrets.end());
  return {ShopCallError::Kind::Transport, redact_secrets(text, secrets)};
}

}  // namespace

// If the share handle cannot be created it stays null, and requests then run without sharing.
struct ShopAgent::Share {
  CURLSH* handle = nullptr;
  Share() {
    init_curl_once();
    handle = curl_share_init();
    if (handle != nullptr) {
      // No lock functions: the agent is used by one thread at a time.
      curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  }
  ~Share() {
    if (handle != nullptr) curl_share_cleanup(handle);
  }
};

HopRule same_origin_as(const UrlParts& first) {
  return [origin = first.origin()](std::string_view, const UrlParts* parts) {
    return parts != nullptr && parts->origin() == origin;
  };
}

bool loopback_allowed_for(std::string_view gateway) { return plain_http_allowed(gateway); }

ShopAgent::ShopAgent(bool loopback_allowed, AgentTimeouts timeouts)
    : share_(std::make_unique<Share>()), loopback_allowed_(loopback_allowed), timeouts_(timeouts) {}

// Defined here because destroying the unique_ptr needs the complete Share type.
ShopAgent::~ShopAgent() = default;

// Plain HTTP needs the agent's permission and exactly this host; "localhost" does not pass, nor
// does an address with a user part.
bool ShopAgent::plain_http_to(const UrlParts& parts) const {
  return loopback_allowed_ && parts.scheme == "http" && parts.host == "127.0.0.1" && !parts.has_user;
}

Result<ShopReply, ShopCallError> ShopAgent::send(const ShopCall& call, const HopRule& rule) {
  for (const Header& header : call.headers) {
    if (holds_line_break(header.name) || holds_line_break(header.value)) {
      return transport(call, "a request header holds a line break");
    }
  }
  // Taken once before the loop, so all hops share one time limit: with 30 seconds in all, a first
  // hop of 12 leaves 18 for the next.
  Clock::time_point started = Clock::now();
  Hop hop{call.method, call.url, call.body};
  for (int followed = 0;; ++followed) {
    std::optional<UrlParts> parts = parse_url(hop.address);
    // The rule comes before the parse check and sees null for an unreadable address, so Refused
    // wins over a malformed-address error.
    if (!rule(hop.address, parts ? &*parts : nullptr)) {
      return ShopCallError{ShopCallError::Kind::Refused, "the address is not allowed"};
    }
    if (!parts) return transport(call, curl_easy_strerror(CURLE_URL_MALFORMAT));
    hop.plain_http = plain_http_to(*parts);
    auto left = timeouts_.whole - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    // Has to return here, because curl takes a timeout of 0 as no limit at all.
    if (left.count() <= 0) return transport(call, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));

    std::optional<HeaderList> headers = header_list(call.headers, hop.body.has_value());
    EasyHandle easy(curl_easy_init());
    if (!easy || !headers) return transport(call, "the HTTP client could not start");
    CURL* e = easy.get();
    HopState state;
    state.easy = e;
    state.call = &call;
    char error_text[CURL_ERROR_SIZE] = {0};
    const char* protocol = hop.plain_http ? "http" : "https";
    curl_easy_setopt(e, CURLOPT_SHARE, share_->handle);
    curl_easy_setopt(e, CURLOPT_URL, hop.address.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocol);
    // Curl's own following would reach the next address without asking the rule.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, std::string(USER_AGENT).c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers->get());
    if (hop.body) {
      // Curl does not copy these bytes, so hop.body has to stay unchanged until the transfer ends.
      // The size is set separately, so zero bytes in the body are sent too.
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, hop.body->data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
      // Setting the fields already makes the request a POST; for other methods only the name is
      // replaced.
      if (hop.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    } else {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }

    CURLcode result = curl_easy_perform(e);
    bool answered = result == CURLE_OK || (result == CURLE_WRITE_ERROR && state.stopped_on_status);
    // For callers that ask for it, a final answer whose headers arrived but whose body failed
    // still counts, with its status and an empty body.
    if ((state.over_limit || !answered) && state.headers_done && call.unreadable_body_empty) {
      return ShopReply{static_cast<uint16_t>(state.status()), {}, hop.address};
    }
    // Going over the limit also surfaces as a write error, so it is tested first to report the
    // size as the cause.
    if (state.over_limit) return transport(call, curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
    if (!answered) return transport(call, error_text[0] != '\0' ? error_text : curl_easy_strerror(result));

    long status = state.status();
    char* location = nullptr;
    // Curl resolves a relative Location to a full address. The text belongs to the easy handle, so
    // it is copied into hop.address before this pass ends.
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
    // A redirect without a usable Location is returned as a reply, with an empty body because
    // on_body dropped it.
    if (is_redirect(status) && location != nullptr) {
      // With a maximum of 5, five redirects are followed and the sixth fails.
      if (followed == MAX_REDIRECTS) return transport(call, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
      // A 303 turns any method into GET, while 301 and 302 do so only for POST. After 307 and 308
      // the method and body are sent again.
      bool becomes_get = status == 303 || ((status == 301 || status == 302) && hop.method == "POST");
      hop.address = location;
      if (becomes_get) {
        hop.method = "GET";
        hop.body.reset();
      }
      continue;
    }
    return ShopReply{static_cast<uint16_t>(status), std::move(state.body), hop.address};
  }
}

}  // namespace lf
