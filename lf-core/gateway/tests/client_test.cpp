// The gateway client against the fake gateway over real sockets on
// 127.0.0.1, its error sentences, and the account and probe calls.
#include "lf/gateway/client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "fake_gateway/fake_gateway.h"
#include "lf/base/text.h"
#include "lf/gateway/api_error.h"

namespace lf {
namespace {

using namespace std::chrono_literals;

// Sets or clears environment variables for one test and restores them.
class EnvGuard {
 public:
  // A null value clears the variable. What was there is remembered before the change, so that the
  // destructor can put it back.
  void set(const char* name, const char* value) {
    remember(name);
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  // A variable that was not set before the test is cleared again, not left behind as an empty one.
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  void remember(const char* name) {
    // The first change of a name records its value. A later one would save the test's own value
    // instead: the GatewayUrl test sets the same name five times, and the state before the first
    // is the one to restore.
    if (saved_.count(name)) return;
    const char* value = std::getenv(name);
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// A port on 127.0.0.1 that nothing listens on, for as long as this lives.
// The socket stays bound (never listening): a connection is refused, and no
// other test process running at the same time can be given the port for its
// own server, where this test's calls would land and be recorded.
class ClosedPort {
 public:
  ClosedPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero here, so the kernel picks a free port; getsockname then reads back
    // which one it was.
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { close(fd_); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::string url() const { return fill("http://127.0.0.1:{}", port_); }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// Serves a string as a body in reads of at most `piece` bytes, whatever the size of the caller's
// buffer, and can be made to fail from a chosen offset on.
class MemoryStream : public ByteStream {
 public:
  explicit MemoryStream(std::string data, size_t piece = 7) : data_(std::move(data)), piece_(piece) {}
  Result<size_t> read(char* buffer, size_t length) override {
    // Tested against the offset where the read would start: with pieces of 100 and a limit of 300,
    // the reads at 0, 100 and 200 succeed and the fourth fails.
    if (fail_at_ && offset_ >= *fail_at_) return Error(ErrorKind::Other, "disk went away");
    // offset_ grows by what was copied, so it cannot pass the end of the data and the subtraction
    // cannot wrap. At the end n is 0.
    size_t n = std::min({length, piece_, data_.size() - offset_});
    std::copy_n(data_.data() + offset_, n, buffer);
    offset_ += n;
    return n;
  }
  // Public so that a test can set it after construction; with no value, reads do not fail.
  std::optional<size_t> fail_at_;

 private:
  std::string data_;
  size_t piece_;
  size_t offset_ = 0;
};

// Gives each test its own fake gateway. client() builds a new ApiClient on every call, with agents
// of its own, so two calls through client() share no connection; a test that wants to reuse one
// must keep the client.
class ClientTest : public ::testing::Test {
 protected:
  ApiClient client(ClientTimeouts timeouts = {}) const {
    return ApiClient(gateway.url(), gateway.options().api_key, timeouts);
  }
  fake::RecordedRequest last_request() const {
    auto requests = gateway.requests();
    EXPECT_FALSE(requests.empty());
    // A failed EXPECT does not stop the test, so an empty list must not reach back(); the caller
    // gets a blank record and its own checks fail too.
    return requests.empty() ? fake::RecordedRequest{} : requests.back();
  }
  // Fills in status, body and headers only; a test that needs a delay, a method or a generated
  // body builds its own Script.
  void answer_next(int status, std::string body, std::map<std::string, std::string> headers = {}) {
    fake::Script script;
    script.status = status;
    script.body = std::move(body);
    script.headers = std::move(headers);
    gateway.script(script);
  }

  fake::FakeGateway gateway;
};

// ---- address and client settings -------------------------------------------

TEST(GatewayUrl, FallsBackToTheBuiltInAddressUnlessSetAndNotBlank) {
  EnvGuard env;
  env.set("LESSONFAIR_GATEWAY_URL", nullptr);
  EXPECT_EQ(gateway_url(), BUILTIN_GATEWAY_URL);
  env.set("LESSONFAIR_GATEWAY_URL", "");
  EXPECT_EQ(gateway_url(), BUILTIN_GATEWAY_URL);
  env.set("LESSONFAIR_GATEWAY_URL", " \t\n ");
  EXPECT_EQ(gateway_url(), BUILTIN_GATEWAY_URL);
  // Bytes that are not UTF-8 are treated as if the variable were not set.
  env.set("LESSONFAIR_GATEWAY_URL", "\xff\xfe");
  EXPECT_EQ(gateway_url(), BUILTIN_GATEWAY_URL);
  // The value is trimmed only to see whether it is blank. It comes back with its spaces, and an
  // address that starts with a space is https-only, as the next test shows.
  env.set("LESSONFAIR_GATEWAY_URL", "  http://127.0.0.1:9  ");
  EXPECT_EQ(gateway_url(), "  http://127.0.0.1:9  ");
}

TEST(ApiClientNew, AllowsPlainHttpOnlyForARealLoopbackHost) {
  struct Case {
    const char* base;
    bool https_only;
    // The base with all its trailing slashes removed, so that a path such as "/stores" can be
    // appended as it is. Nothing else in the base is changed.
    const char* kept;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080///", false, "http://127.0.0.1:8080"},
      {"http://localhost:8080/", false, "http://localhost:8080"},
      {"http://[::1]:8080", false, "http://[::1]:8080"},
      {"http://127.0.0.1", false, "http://127.0.0.1"},
      {"https://gateway.example/", true, "https://gateway.example"},
      {"http://example.com/", true, "http://example.com"},
      // A prefix test would pass these and send the key in clear elsewhere.
      {"http://127.0.0.1@example.com/", true, "http://127.0.0.1@example.com"},
      {"http://localhost.example.com", true, "http://localhost.example.com"},
      {"http://127.0.0.1.example.com:80", true, "http://127.0.0.1.example.com:80"},
      {"http://user:pw@127.0.0.1:80", true, "http://user:pw@127.0.0.1:80"},
      {"HTTP://127.0.0.1:80", true, "HTTP://127.0.0.1:80"},
      {"  http://127.0.0.1:80", true, "  http://127.0.0.1:80"},
  };
  for (const Case& c : cases) {
    ApiClient client(c.base, "k");
    EXPECT_EQ(client.https_only(), c.https_only) << c.base;
    EXPECT_EQ(client.base(), c.kept) << c.base;
  }
}

TEST(ApiClientNew, RefusesPlainHttpToOtherHostsBeforeAnythingIsSent) {
  for (const char* base : {"http://127.0.0.1@example.com", "http://localhost.example.com", "  http://127.0.0.1:9"}) {
    // An https-only client limits libcurl to the https protocol, so the call ends as a transport
    // failure instead of going out in clear.
    ApiResult<ApiAnswer> answer = ApiClient(base, "k").request("GET", "/stores", std::nullopt, {200});
    ASSERT_FALSE(answer) << base;
    EXPECT_EQ(answer.error().kind(), ApiErrorKind::Unreachable) << base;
  }
}

// ---- requests -----------------------------------------------------------------

TEST_F(ClientTest, GetSendsTheKeyAcceptAndUserAgentAndNoBody) {
  ASSERT_TRUE(client().request("GET", "/stores", std::nullopt, {200}));
  fake::RecordedRequest request = last_request();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/stores");
  EXPECT_EQ(request.header("X-Lessonfair-Api-Key"), gateway.options().api_key);
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), "lessonfair-uploader/0.1.0");
  // A GET has no body to describe, so request() adds no Content-Type and header_lines tells
  // libcurl to send none.
  EXPECT_EQ(request.header("Content-Type"), std::nullopt);
  EXPECT_EQ(request.body, "");
}

TEST_F(ClientTest, PostSendsCompactJsonInTheBodysOwnOrder) {
  // The members are deliberately out of alphabetical order: a Json type that sorted its keys would
  // put "a" first and change the text that is sent.
  Json body = Json::parse(R"({"store_name": "Zed", "active": true, "a": [1, 2]})");
  ApiResult<ApiAnswer> answer = client().request("POST", "/stores", body, {201});
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->status, 201);
  fake::RecordedRequest request = last_request();
  EXPECT_EQ(request.body, R"({"store_name":"Zed","active":true,"a":[1,2]})");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  // libcurl can add "Expect: 100-continue" to a request with a body; the bare "Expect:" line from
  // header_lines keeps it out.
  EXPECT_EQ(request.header("Expect"), std::nullopt);
}

TEST(ClientHeaders, AClientWithoutAKeyStillSendsTheKeyHeaderEmpty) {
  // The fake's HTTP library drops empty headers, so read the raw bytes.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening starts before the thread does, so the client can connect even if accept() has not
  // been reached yet.
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::string head;
  std::thread server([&] {
    int client = accept(listener, nullptr, nullptr);
    char buffer[4096];
    // One recv may bring just a part of the request. A GET has no body, so the blank line after
    // its headers is its end; a closed or failed connection ends the loop too.
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      head.append(buffer, static_cast<size_t>(got));
    }
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]";
    // The array's closing null byte is left out, as it would go beyond the two bytes that
    // Content-Length announces.
    send(client, reply, sizeof reply - 1, 0);
    close(client);
  });
  ApiResult<ApiAnswer> answer =
      ApiClient(fill("http://127.0.0.1:{}", ntohs(address.sin_port)), "").request("GET", "/stores", std::nullopt, {200});
  // The thread writes `head` without a lock, so it must have ended before the check below reads
  // it.
  server.join();
  close(listener);
  ASSERT_TRUE(answer) << answer.error().message();
  // The colon is followed directly by the line end: the header is there, with an empty value.
  EXPECT_NE(head.find("\r\nX-Lessonfair-Api-Key:\r\n"), std::string::npos) << head;
}

TEST_F(ClientTest, AKeyHoldingALineBreakIsNeverSent) {
  // Sent as it is, this key would add a second header line. perform() checks the names and values
  // of all headers before it leases a handle, so no connection is opened.
  ApiResult<ApiAnswer> answer =
      ApiClient(gateway.url(), "k\r\nX-Other: 1").request("GET", "/stores", std::nullopt, {200});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), ApiErrorKind::Unreachable);
  EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(ClientTest, AnswersBecomeResultsByStatusAndBody) {
  struct Case {
    int status;
    std::string body;
    std::vector<uint16_t> accepted;
    std::optional<ApiError> error;  // none: success
    // None for a blank body, which is a success without a value when its status is accepted.
    std::optional<Json> parsed;
  };
  // 401, 403 and 410 are judged before the accepted list, so the rows that list 403 and 410 as
  // accepted still end in errors. Under an accepted status, text that is not JSON is unreadable;
  // under another status the same "hello" becomes the message. The last row succeeds because
  // perform() drops a body that is not UTF-8, which leaves read_answer a blank one.
  const Case cases[] = {
      {201, "", {201}, std::nullopt, std::nullopt},
      {200, "  \n", {200}, std::nullopt, std::nullopt},
      {200, "[1,2]", {200}, std::nullopt, Json::parse("[1,2]")},
      {200, "\"text\"", {200}, std::nullopt, Json("text")},
      {200, "hello", {200}, ApiError::unreadable("not JSON"), std::nullopt},
      {500, "hello", {200}, ApiError::http(500, "hello"), std::nullopt},
      {404, "  <html><body>nope</body></html>", {200}, ApiError::http(404, ""), std::nullopt},
      {403, "{}", {200, 403}, ApiError::key_rejected(403), std::nullopt},
      {401, "", {200}, ApiError::key_rejected(401), std::nullopt},
      {410, R"({"error":"closed for the season"})", {200, 410}, ApiError::switched_off("closed for the season"),
       std::nullopt},
      {410, "", {200}, ApiError::switched_off(""), std::nullopt},
      {200, "\xff\xfe", {200}, std::nullopt, std::nullopt},  // not UTF-8: counts as empty
  };
  for (const Case& c : cases) {
    answer_next(c.status, c.body);
    ApiResult<ApiAnswer> answer = client().request("GET", "/stores", std::nullopt, c.accepted);
    // Both traces print with a failure, since several rows share a status and the body tells them
    // apart.
    SCOPED_TRACE(c.status);
    SCOPED_TRACE(c.body);
    if (c.error) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), *c.error) << answer.error().message();
    } else {
      ASSERT_TRUE(answer) << answer.error().message();
      EXPECT_EQ(answer->status, c.status);
      EXPECT_EQ(answer->body, c.parsed);
    }
  }
}

TEST_F(ClientTest, ARedirectIsHandedBackNotFollowed) {
  // The Location points at a path the fake does serve, so following it would turn the 302 into a
  // success.
  answer_next(302, "", {{"Location", gateway.url() + "/stores"}});
  ApiResult<ApiAnswer> answer = client().request("GET", "/elsewhere", std::nullopt, {200});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), ApiError::http(302, ""));
  // A followed redirect would show up here as a second request.
  EXPECT_EQ(gateway.requests().size(), 1u);
}

TEST_F(ClientTest, TheKeyIsRedactedFromServerMessages) {
  const std::string key = gateway.options().api_key;
  answer_next(500, "bad key " + key + " and again " + key);
  ApiResult<ApiAnswer> answer = client().request("GET", "/stores", std::nullopt, {200});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "bad key [redacted] and again [redacted]");

  // Two keys with nothing between them: redact_key goes on searching right behind each match, so
  // each gets its own mark. The 410 branch builds its error separately from the 500 one and must
  // redact as well.
  answer_next(410, key + key);
  answer = client().request("GET", "/stores", std::nullopt, {200});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), ApiError::switched_off("[redacted][redacted]"));
}

TEST(ClientTransport, TheKeyIsRedactedFromTransportFailures) {
  // A key that the transport's own text repeats: the address it failed on.
  ClosedPort port;
  ApiClient client(port.url(), "127.0.0.1");
  ApiResult<ApiAnswer> answer = client.request("GET", "/stores", std::nullopt, {200});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), ApiErrorKind::Unreachable);
  // libcurl's wording differs between versions, so the test looks for the mark and for the absence
  // of the key, not for a whole sentence.
  EXPECT_NE(answer.error().text().find("[redacted]"), std::string::npos) << answer.error().text();
  EXPECT_EQ(answer.error().text().find("127.0.0.1"), std::string::npos) << answer.error().text();
  // rfind from position 0 is a test for a prefix. message() adds this opening, while text() holds
  // the reason alone.
  EXPECT_EQ(answer.error().message().rfind("Could not reach Lessonfair: ", 0), 0u);
}

TEST_F(ClientTest, AnAnswerOverSixtyFourMebibytesCountsAsEmpty) {
  fake::Script script;
  script.status = 200;
  script.body_size = MAX_ANSWER_BYTES + 1;
  gateway.script(script);
  ApiResult<ApiAnswer> answer = client().request("GET", "/stores", std::nullopt, {200});
  // on_body stops the transfer at the byte over the limit, which libcurl reports as an error. The
  // status and headers had arrived by then, so perform() still returns an answer, with an empty
  // body, and read_answer takes that as a success without a value.
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->body, std::nullopt);

  // A body of exactly the limit is read (a JSON string of that size).
  script.body_size = MAX_ANSWER_BYTES;
  gateway.script(script);
  answer = client().request("GET", "/stores", std::nullopt, {200});
  ASSERT_TRUE(answer) << answer.error().message();
  ASSERT_TRUE(answer->body && answer->body->is_string());
  // The limit applies to the bytes received, and two of those are the quotes around the string.
  EXPECT_EQ(answer->body->get_ref<const std::string&>().size(), MAX_ANSWER_BYTES - 2);
}

TEST_F(ClientTest, AJsonCallEndsAtItsWholeCallLimit) {
  fake::Script script;
  script.status = 200;
  script.delay_ms = 5000;
  gateway.script(script);
  ClientTimeouts timeouts;
  timeouts.json_call = 200ms;
  auto start = std::chrono::steady_clock::now();
  ApiResult<ApiAnswer> answer = client(timeouts).request("GET", "/stores", std::nullopt, {200});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), ApiErrorKind::Unreachable);
  // Well under the 5 seconds the fake waits, so it was the 200 ms limit that ended the call and
  // not the answer. The margin leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(ClientTest, ADroppedConnectionIsUnreachableAndTheNextCallGoesThrough) {
  gateway.drop_next_connections(1);
  // The client is new and so is its connection. libcurl sends a request again only when a kept
  // connection turns out closed, so here the drop reaches the caller.
  ApiResult<ApiAnswer> answer = client().request("GET", "/stores", std::nullopt, {200});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), ApiErrorKind::Unreachable);
  EXPECT_TRUE(client().request("GET", "/stores", std::nullopt, {200}));
}

TEST_F(ClientTest, UpperCaseHttpProxyIsHonouredAndNoProxyBypassesIt) {
  fake::FakeGateway proxy;
  EnvGuard env;
  // set_proxy prefers http_proxy to HTTP_PROXY and falls back to the all_proxy pair, so any of
  // these set on the machine running the test could change its outcome.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    env.set(name, nullptr);
  }
  env.set("HTTP_PROXY", proxy.url().c_str());
  (void)client().request("GET", "/stores", std::nullopt, {200});
  // The answer itself is ignored, as the proxy is another fake gateway and not a real proxy; what
  // matters is which of the two servers recorded the call.
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A proxy is sent the whole address as the request target, where the gateway itself would see
  // just "/stores".
  EXPECT_EQ(proxy.requests()[0].target, gateway.url() + "/stores");
  EXPECT_TRUE(gateway.requests().empty());

  // HTTP_PROXY stays set, so this shows that the exception wins over it.
  env.set("NO_PROXY", "127.0.0.1");
  EXPECT_TRUE(client().request("GET", "/stores", std::nullopt, {200}));
  // Still the one request from before: the second call went straight to the gateway.
  EXPECT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(gateway.requests().size(), 1u);
}

TEST_F(ClientTest, ARawCallSendsOnlyItsOwnHeadersAndHandsBackTheAnswersHeaders) {
  answer_next(429, "slow down", {{"Retry-After", " 7 "}});
  ApiResult<RawAnswer> raw =
      client().raw_call("POST", "/etsy/api/v3/x", {{"X-Etsy-Token", "tok"}}, std::string("a=1"), 16u << 20);
  ASSERT_TRUE(raw) << raw.error().message();
  // raw_call hands back any final status as an answer and leaves judging it to the caller;
  // request() would have made an error of this one.
  EXPECT_EQ(raw->status, 429);
  EXPECT_EQ(raw->body, "slow down");
  // on_header strips the white space around a value, and header() compares names without regard to
  // case.
  EXPECT_EQ(raw->header("retry-after"), "7");
  fake::RecordedRequest request = last_request();
  EXPECT_EQ(request.header("X-Etsy-Token"), "tok");
  // raw_call does not add the key by itself, so a caller can reach other services' paths without
  // sending it.
  EXPECT_EQ(request.header("X-Lessonfair-Api-Key"), std::nullopt);
  EXPECT_EQ(request.header("Accept"), std::nullopt);
  // For a POST libcurl would by default announce a form body; header_lines removes that unless the
  // caller names a type.
  EXPECT_EQ(request.header("Content-Type"), std::nullopt);
  EXPECT_EQ(request.body, "a=1");
}

// ---- file uploads ----------------------------------------------------------------

TEST_F(ClientTest, AnUploadStreamsTheBodyWithItsSizeAndCountsEveryRead) {
  std::string store = gateway.add_store("Shop");
  Json body = {{"format_version", 1},
               {"resources", {{{"source", "tpt"}, {"source_id", "r1"}, {"cover_path", "images/c.png"}}}}};
  ApiResult<ApiAnswer> imported = client().request("POST", fill("/stores/{}/bulk-imports", store), body, {200, 201});
  ASSERT_TRUE(imported) << imported.error().message();
  // The import answer names the path for each file it expects, and the upload below must go to
  // that one.
  std::string upload_path = imported->body->at("files").at(0).at("upload_path");

  const std::string data(100'000, 'x');
  std::vector<uint64_t> totals;
  // Pieces of 30,000 make 100,000 bytes take at least four reads, such as 30,000, 60,000, 90,000
  // and 100,000 in running totals, so the callback is seen to report progress along the way.
  CountingBody counting(std::make_unique<MemoryStream>(data, 30'000), [&](uint64_t total) { totals.push_back(total); });
  ApiResult<RawAnswer> raw = client().upload(upload_path, counting, data.size());
  ASSERT_TRUE(raw) << raw.error().message();
  // upload() does not judge the status, so its answer goes through read_answer, the same step
  // request() takes for JSON calls.
  ApiResult<ApiAnswer> answer = read_answer(client().key(), raw->status, raw->body, {200, 201});
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->body->at("status"), "received");

  fake::RecordedRequest request = last_request();
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.body, data);
  EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
  // The size comes from the caller's third argument, not from the stream, so the two must agree.
  EXPECT_EQ(request.header("Content-Length"), "100000");
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("X-Lessonfair-Api-Key"), gateway.options().api_key);
  ASSERT_FALSE(totals.empty());
  // Each report is the sum so far and not the size of one read, so the list may not go down. The
  // last total equals the size because on_read asks the stream for no more than the bytes still
  // due.
  EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
  EXPECT_EQ(totals.back(), data.size());
  EXPECT_EQ(counting.total(), data.size());
  EXPECT_EQ(gateway.state()["items"][0]["files"][0]["size"], data.size());
}

TEST_F(ClientTest, AFileThatCannotBeReadEndsTheUploadAsUnreachable) {
  auto stream = std::make_unique<MemoryStream>(std::string(1000, 'y'), 100);
  // Must be set before the stream is moved into the CountingBody, after which this pointer is
  // empty.
  stream->fail_at_ = 300;
  int reports = 0;
  CountingBody counting(std::move(stream), [&](uint64_t) { ++reports; });
  ApiResult<RawAnswer> raw = client().upload("/stores/x/bulk-imports/y/files/1", counting, 1000);
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().kind(), ApiErrorKind::Unreachable);
  // on_read keeps the stream's own message and aborts the transfer; perform() prefers that message
  // to libcurl's general one.
  EXPECT_NE(raw.error().text().find("disk went away"), std::string::npos) << raw.error().text();
  // The reads at 0, 100 and 200 succeed. CountingBody returns the error of the fourth before it
  // reaches the callback.
  EXPECT_EQ(reports, 3);  // the failed read is not reported
}

TEST_F(ClientTest, AnUploadHasNoWholeCallLimitButAStallEndsIt) {
  ClientTimeouts timeouts;
  timeouts.json_call = 50ms;  // not applied to uploads
  timeouts.stall = 300ms;
  fake::Script slow;
  slow.method = "PUT";
  slow.status = 200;
  slow.body = R"({"status":"received"})";
  slow.delay_ms = 150;  // longer than the whole-call limit, shorter than a stall
  gateway.script(slow);
  MemoryStream data("abc");
  ApiResult<RawAnswer> raw = client(timeouts).upload("/stores/s/bulk-imports/i/files/1", data, 3);
  // The answer took 150 ms, three times the whole-call limit, so that limit was not applied.
  ASSERT_TRUE(raw) << raw.error().message();
  EXPECT_EQ(raw->status, 200);

  // With nothing moving, on_progress sees the same byte count until 300 ms have passed and then
  // ends the transfer. perform() polls every tenth of the stall time, here 30 ms, so it notices
  // soon after.
  slow.delay_ms = 5000;
  gateway.script(slow);
  // The first stream has been read to its end, so the second upload needs a fresh one.
  MemoryStream again("abc");
  auto start = std::chrono::steady_clock::now();
  raw = client(timeouts).upload("/stores/s/bulk-imports/i/files/1", again, 3);
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().kind(), ApiErrorKind::Unreachable);
  EXPECT_NE(raw.error().text().find("no data moved"), std::string::npos) << raw.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// ---- pure helpers --------------------------------------------------------------

TEST(ReadAnswer, ComparesOnlyTheFirstThreeAcceptedStatuses) {
  // 202 stands third in the list and is accepted; 204 stands fourth, is not compared, and becomes
  // an HTTP error although it is listed. A caller must keep its list to three.
  EXPECT_TRUE(read_answer("k", 202, "", {200, 201, 202, 204}));
  ApiResult<ApiAnswer> answer = read_answer("k", 204, "", {200, 201, 202, 204});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), ApiError::http(204, ""));
}

TEST(ReadAnswer, EveryTextOfAnAcceptedAnswerComesWithTheKeyRedacted) {
  // The key stands in a plain value, in values inside a nested list, twice in a row, and in a
  // member name. The last makes redact_key_in rebuild the object under new names, and the expected
  // text shows that the order of the members survives this.
  ApiResult<ApiAnswer> answer = read_answer(
      "k3y", 200, R"({"reason":"k3y refused","listings":[{"field":"k3y","reason":"no k3yk3y"}],"k3y-id":5,"n":7})",
      {200});
  ASSERT_TRUE(answer);
  EXPECT_EQ(to_compact(*answer->body),
            R"({"reason":"[redacted] refused","listings":[{"field":"[redacted]","reason":"no [redacted][redacted]"}],)"
            R"("[redacted]-id":5,"n":7})");
  // A client without a key changes nothing.
  EXPECT_EQ(to_compact(*read_answer("", 200, R"({"a":"b"})", {200})->body), R"({"a":"b"})");
}

// A crafted answer 100,000 levels deep (about 200 KB) is refused by its
// depth, and nothing copies or prints it whole.
TEST(ReadAnswer, AnAnswerNestedTooDeeplyIsRefusedNotWalked) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  ApiResult<ApiAnswer> accepted = read_answer("k", 200, deep, {200});
  ASSERT_FALSE(accepted);
  // The strict parser refuses the text, so it is reported like any other body that is not JSON,
  // and redact_key_in, which calls itself for each level, is not reached.
  EXPECT_EQ(accepted.error(), ApiError::unreadable("not JSON"));
  ApiResult<ApiAnswer> refused = read_answer("k", 500, deep, {200});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status(), 500);
  // The message is cut to 200 characters, 197 of the body and three dots, out of 200,000.
  EXPECT_EQ(refused.error().text(), std::string(197, '[') + "...");
  // 512 levels are still an answer.
  const std::string deepest = std::string(512, '[') + std::string(512, ']');
  ASSERT_TRUE(read_answer("k", 200, deepest, {200}));
  EXPECT_EQ(error_message(deepest), shorten_message(deepest));
}

TEST(ExpectObject, NamesWhatIsWrong) {
  // A missing body and a body of the wrong type get different reasons; an object without members
  // is accepted.
  EXPECT_EQ(expect_object(std::nullopt).error(), ApiError::unreadable("empty body"));
  EXPECT_EQ(expect_object(Json::array()).error(), ApiError::unreadable("expected a JSON object"));
  EXPECT_EQ(*expect_object(Json::object()), Json::object());
}

TEST(RedactKey, ReplacesEveryOccurrence) {
  // An empty key needs its own case: it would be found at every position without moving the search
  // on, and the loop in redact_key would not end.
  EXPECT_EQ(redact_key("", "abc"), "abc");
  EXPECT_EQ(redact_key("k3y", "k3yk3y"), "[redacted][redacted]");
  // Matches do not overlap. The first takes positions 0 and 1, the search goes on at 2, and the
  // single "a" left there is kept.
  EXPECT_EQ(redact_key("aa", "aaa"), "[redacted]a");
  EXPECT_EQ(redact_key("k3y", "a k3y b k3y"), "a [redacted] b [redacted]");
}

TEST(PathSegment, EncodesEverythingThatCouldChangeTheAddress) {
  EXPECT_EQ(path_segment("st-1_a.b~"), "st-1_a.b~");
  EXPECT_EQ(path_segment("a/b?c#d"), "a%2Fb%3Fc%23d");
  // Each byte becomes two hex digits: a carriage return is 13, so its high half gives 0 and its
  // low half D. A line break in an id therefore cannot reach the request line.
  EXPECT_EQ(path_segment("x\r\ny z"), "x%0D%0Ay%20z");
  // Dots need no encoding, and percent_encode leaves them alone. Only an id that is exactly "." or
  // ".." is spelled out, as the first case with its inner dot shows.
  EXPECT_EQ(path_segment(".."), "%2E%2E");
  EXPECT_EQ(path_segment("."), "%2E");
  // The percent sign is encoded too, so an id that already holds "%2F" stays that text and does
  // not turn into a slash.
  EXPECT_EQ(path_segment("%"), "%25");
  EXPECT_EQ(path_segment(""), "");
}

// ---- errors ------------------------------------------------------------------------

TEST(ApiErrorMessage, WordsEveryVariant) {
  EXPECT_EQ(ApiError::key_rejected(401).message(), "Lessonfair did not recognise that API key.");
  EXPECT_EQ(ApiError::key_rejected(403).message(), "That API key is not allowed to upload. Uploading needs a Paid plan.");
  EXPECT_EQ(ApiError::http(500, "").message(), "HTTP 500");
  EXPECT_EQ(ApiError::http(500, "busy").message(), "HTTP 500: busy");
  // Only an empty text drops the colon. A single space is kept as it is, so trimming has to happen
  // before the error is made.
  EXPECT_EQ(ApiError::http(500, " ").message(), "HTTP 500:  ");
  EXPECT_EQ(ApiError::switched_off("").message(), "Lessonfair has switched this off for now.");
  EXPECT_EQ(ApiError::switched_off("later").message(), "Lessonfair has switched this off for now: later");
  EXPECT_EQ(ApiError::unreachable("timed out").message(), "Could not reach Lessonfair: timed out");
  EXPECT_EQ(ApiError::unreadable("not JSON").message(), "Lessonfair sent an answer this app cannot read (not JSON).");
}

TEST(UploadErrorMessage, WordsEveryVariant) {
  EXPECT_EQ(UploadError::paused().message(), "Paused.");
  // An ApiError inside an UploadError keeps its own wording, with nothing put in front.
  EXPECT_EQ(UploadError::api(ApiError::http(502, "")).message(), "HTTP 502");
  EXPECT_EQ(UploadError::other("Could not save the progress file.").message(), "Could not save the progress file.");
  EXPECT_EQ(UploadError::api(ApiError::http(502, "")).api_error(), ApiError::http(502, ""));
  // Just the api variant carries an ApiError; a caller must expect none from the others.
  EXPECT_EQ(UploadError::paused().api_error(), std::nullopt);
}

TEST(ErrorMessage, DrawsTheMessageFromTheBody) {
  // One character over the limit of 200, while `exact` is the longest text that passes uncut.
  const std::string long_text(201, 'a');
  const std::string exact(200, 'b');
  struct Case {
    std::string body;
    std::string message;
  };
  // A member gives the message only if it is a string that is not blank: the blank "message" is
  // passed over for "error", and the number 5 or the blank listing reason leaves the whole body,
  // printed compactly. HTML gives no message at all. Text that is not JSON gives its first line,
  // while line breaks inside a JSON string become single spaces.
  const Case cases[] = {
      {"", ""},
      {" \n\t", ""},
      {"\n  <!doctype html><html></html>", ""},
      {R"({"message": "  ", "error": "no such store"})", "no such store"},
      {R"({"message": 5})", R"({"message":5})"},
      {R"({"error": false, "detail": " spaced "})", "spaced"},
      {R"({"listings": [{"field": "x"}, {"reason": "price too low"}]})", "price too low"},
      {R"({"listings": [{"reason": " "}]})", R"({"listings":[{"reason":" "}]})"},
      {R"("a quoted text")", "a quoted text"},
      {"42", "42"},
      {"[1, 2]", "[1,2]"},
      {"null", "null"},
      {"first line\r\nsecond\nthird", "first line"},
      {"  padded first\nsecond", "padded first"},
      {R"({"message": "tab\there\n\nand lines"})", "tab here and lines"},
      {exact, exact},
      {long_text, std::string(197, 'a') + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(error_message(c.body), c.message) << c.body;
}

TEST(ShortenMessage, MakesOneLineOfAtMostTwoHundredCharacters) {
  // Control characters and no-break spaces count as white space: each run becomes one space, and
  // those at the ends go. The literal is split after \x01 because the "b" would otherwise be read
  // as another hex digit.
  EXPECT_EQ(shorten_message("  a\x01" "b\x7f c\u00a0\u00a0d  "), "a b c d");
  EXPECT_EQ(shorten_message("x\u0085y"), "x y");  // C1 control
  // Cut to 197 characters (not bytes), trailing white space dropped first.
  std::string text = std::string(196, 'e') + " " + std::string(10, 'f');
  // The text has 207 characters. The first 197 end in the space, which is dropped, so 196 letters
  // and the dots remain, 199 in all.
  EXPECT_EQ(shorten_message(text), std::string(196, 'e') + "...");
  std::string wide;
  // This letter takes two bytes in UTF-8, so a cut by bytes would keep about half as many; 201
  // letters also exceed the limit by just one.
  for (int i = 0; i < 201; ++i) wide += "\u00e9";
  std::string expected;
  for (int i = 0; i < 197; ++i) expected += "\u00e9";
  EXPECT_EQ(shorten_message(wide), expected + "...");
}

TEST(JsonMessage, PrefersTheKnownMembersInOrder) {
  // The order of preference decides, not the order in the object, where "reason" comes first.
  EXPECT_EQ(json_message(Json::parse(R"({"reason": "r", "message": "m"})")), "m");
  EXPECT_EQ(json_message(Json::parse(R"({"detail": "d", "error": ""})")), "d");
  // The text comes back with its spaces; error_message is the one that trims, as its " spaced "
  // row shows.
  EXPECT_EQ(json_message(Json::parse(R"({"reason": " untrimmed "})")), " untrimmed ");
  EXPECT_EQ(json_message(Json("")), "");
  // With none of the known members present, the whole value is printed, its members in their own
  // order.
  EXPECT_EQ(json_message(Json::parse(R"({"b": 1, "a": 2})")), R"({"b":1,"a":2})");
}

// ---- account and probe calls ----------------------------------------------------

TEST_F(ClientTest, ListStoresChecksTheShapeOfTheList) {
  struct Case {
    std::string body;
    std::optional<std::string> phrase;  // none: success
  };
  // An id may be a number or even an object; a missing, null or empty one is refused. In the row
  // with two faults the first entry lacks its id, yet the 5 is reported, because list_stores
  // checks the type of every entry before it looks at any id.
  const Case cases[] = {
      {"[]", std::nullopt},
      {R"([{"store_id": 7}])", std::nullopt},
      {R"([{"store_id": "st-1", "store_name": "A"}, {"store_id": {"x": 1}}])", std::nullopt},
      {R"([{"name": "no id"}, 5])", "a store entry is not a JSON object"},
      {R"([{"store_id": ""}])", "no store_id in the answer"},
      {R"([{"store_id": null}])", "no store_id in the answer"},
      {R"({"stores": []})", "expected a JSON list"},
      {"", "expected a JSON list"},
  };
  for (const Case& c : cases) {
    answer_next(200, c.body);
    ApiResult<std::vector<Json>> stores = list_stores(client());
    if (c.phrase) {
      ASSERT_FALSE(stores) << c.body;
      EXPECT_EQ(stores.error(), ApiError::unreadable(*c.phrase)) << c.body;
    } else {
      ASSERT_TRUE(stores) << c.body << ": " << stores.error().message();
      // Comparing with the whole body shows that entries are handed on unchanged and in order.
      EXPECT_EQ(Json(*stores), Json::parse(c.body));
    }
  }
}

TEST_F(ClientTest, ListStoresGivesTheAccountsStoresInOrder) {
  std::string first = gateway.add_store("First");
  std::string second = gateway.add_store("Second", false);
  ApiResult<std::vector<Json>> stores = list_stores(client());
  ASSERT_TRUE(stores) << stores.error().message();
  // The second store was added with false, the value that comes back as "active" below, and it is
  // still listed: list_stores filters nothing out.
  ASSERT_EQ(stores->size(), 2u);
  EXPECT_EQ((*stores)[0]["store_id"], first);
  EXPECT_EQ((*stores)[1]["store_name"], "Second");
  EXPECT_EQ((*stores)[1]["active"], false);
  EXPECT_EQ(last_request().target, "/stores");
}

TEST_F(ClientTest, ListStoresWithAnUnknownKeyIsKeyRejected) {
  ApiResult<std::vector<Json>> stores = list_stores(ApiClient(gateway.url(), "wrong"));
  ASSERT_FALSE(stores);
  EXPECT_EQ(stores.error(), ApiError::key_rejected(401));
  EXPECT_EQ(stores.error().message(), "Lessonfair did not recognise that API key.");
}

TEST_F(ClientTest, ListReviewsTakesAListOrAnObjectAndEncodesTheId) {
  // An object is accepted as well as a list, and list_reviews returns either one as it came.
  answer_next(200, R"({"reviews": []})");
  ApiResult<Json> reviews = list_reviews(client(), "res/../1?x#y");
  ASSERT_TRUE(reviews) << reviews.error().message();
  EXPECT_EQ(*reviews, Json::parse(R"({"reviews": []})"));
  // The slashes, question mark and hash are encoded, so the id stays one segment of the path. Its
  // ".." can stay, as it is not the whole segment.
  EXPECT_EQ(last_request().target, "/resources/res%2F..%2F1%3Fx%23y/reviews");

  answer_next(200, "[]");
  EXPECT_EQ(*list_reviews(client(), "r"), Json::array());

  // Valid JSON, but neither a list nor an object.
  answer_next(200, R"("a string")");
  EXPECT_EQ(list_reviews(client(), "r").error(), ApiError::unreadable("expected a JSON list or object"));

  EXPECT_EQ(list_reviews(client(), "unknown").error().kind(), ApiErrorKind::Http);  // the fake's 404
}

TEST_F(ClientTest, BrokerConfiguredMeansExactlyAnAnswerOf400) {
  // The probe allows no answer body at all. Should one come, on_body stops the transfer, but the
  // status has arrived by then and is all that broker_configured looks at.
  EXPECT_TRUE(broker_configured(client(), "/shopify/connect"));
  fake::RecordedRequest probe = last_request();
  EXPECT_EQ(probe.target, "/shopify/connect");
  // The probe passes no headers, so the key is not sent with it.
  EXPECT_EQ(probe.header("X-Lessonfair-Api-Key"), std::nullopt);
  EXPECT_EQ(probe.header("Accept"), std::nullopt);
  EXPECT_EQ(probe.header("User-Agent"), "lessonfair-uploader/0.1.0");

  fake::Settings settings;
  settings.etsy_broker = false;
  gateway.configure(settings);
  EXPECT_FALSE(broker_configured(client(), "/etsy/connect"));  // 404

  // A success does not count as configured either. The 302 is judged as it stands, since redirects
  // are not followed.
  for (int status : {200, 302, 500}) {
    answer_next(status, "", {{"Location", "/elsewhere"}});
    EXPECT_FALSE(broker_configured(client(), "/shopify/connect")) << status;
  }
  ClientTimeouts quick;
  quick.connect = 500ms;
  ClosedPort nowhere;
  // A call that gets no answer is reported as false, so the caller cannot tell an unreachable
  // gateway from a broker that is not set up.
  EXPECT_FALSE(broker_configured(ApiClient(nowhere.url(), "k", quick), "/etsy/connect"));
}

}  // namespace
}  // namespace lf
