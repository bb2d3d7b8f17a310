// The fake gateway's relay: how it follows the requests on a connection,
// and its slow link, timed over real sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_gateway/fake_gateway.h"
#include "lf/gateway/client.h"
#include "request_gate.h"

namespace lf::fake {
namespace {

using namespace std::chrono_literals;

// What the gate made of a client's bytes, fed in the chunks given.
struct Gated {
  std::string passed;
  std::vector<std::string> heads;  // request lines, in the order asked about
  bool reset = false;
  bool between_requests = false;
};

Gated gate(const std::vector<std::string>& chunks, const std::string& drop = "never") {
  RequestGate gate;
  Gated out;
  auto should_drop = [&](std::string_view head) {
    out.heads.emplace_back(head.substr(0, head.find("\r\n")));
    return head.starts_with(drop);
  };
  for (const std::string& chunk : chunks) {
    if (gate.feed(chunk, out.passed, should_drop) == RequestGate::Next::Reset) {
      out.reset = true;
      break;
    }
  }
  out.between_requests = gate.between_requests();
  return out;
}

TEST(RequestGate, HoldsEachHeadUntilWholeAndFollowsBodiesOfKnownLength) {
  const std::string get = "GET /stores HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string post = "POST /stores HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
  const std::string chunked = "PUT /f HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";

  Gated split = gate({get.substr(0, 7), get.substr(7, 20), get.substr(27)});
  EXPECT_EQ(split.passed, get);
  EXPECT_EQ(split.heads, std::vector<std::string>{"GET /stores HTTP/1.1"});
  EXPECT_TRUE(split.between_requests);

  EXPECT_TRUE(gate({get.substr(0, 20)}).passed.empty());
  EXPECT_FALSE(gate({get.substr(0, 20)}).between_requests);

  // A body that looks like a head is a body; the next request is seen.
  Gated two = gate({post + "GET", " /" + get.substr(0, 4), get.substr(4)});
  EXPECT_EQ(two.passed, post + "GET /" + get);
  EXPECT_EQ(two.heads, (std::vector<std::string>{"POST /stores HTTP/1.1", "GET /stores HTTP/1.1"}));
  EXPECT_FALSE(gate({post + "GET"}).between_requests);

  // A dropped request is read to its end, none of it passed, then reset.
  Gated dropped = gate({get + post + "ab", "c", "de", get}, "POST");
  EXPECT_EQ(dropped.passed, get);
  EXPECT_TRUE(dropped.reset);
  EXPECT_EQ(dropped.heads.size(), 2u);  // the request after it is never looked at
  Gated dropped_get = gate({get, get}, "GET");
  EXPECT_TRUE(dropped_get.reset);
  EXPECT_TRUE(dropped_get.passed.empty());

  // A body of a length the gate cannot tell: everything passes from there on.
  Gated blind = gate({chunked + "5\r\nhello\r\n0\r\n\r\n", get});
  EXPECT_EQ(blind.passed, chunked + "5\r\nhello\r\n0\r\n\r\n" + get);
  EXPECT_EQ(blind.heads.size(), 1u);
}

double seconds_of(const std::function<void()>& call) {
  auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(SlowLink, EveryCallCostsARoundTripAndANewConnectionOneMore) {
  Options options;
  options.one_way_delay_ms = 40;
  FakeGateway gateway(options);
  ApiClient client(gateway.url(), options.api_key);
  double first = seconds_of([&] { ASSERT_TRUE(list_stores(client)); });
  double second = seconds_of([&] { ASSERT_TRUE(list_stores(client)); });
  EXPECT_GE(first, 4 * 0.040);  // the handshake's round trip, then the call's
  EXPECT_GE(second, 2 * 0.040);
  EXPECT_EQ(gateway.connections(), 1u);
}

}  // namespace
}  // namespace lf::fake
