// The client's agents keep their connections: counted by the fake gateway,
// over real sockets on 127.0.0.1, with calls from several threads and
// connections that the server closes or that break.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_gateway/fake_gateway.h"
#include "lf/base/text.h"
#include "lf/gateway/client.h"
#include "temp_dir.h"

namespace lf {
namespace {

using namespace std::chrono_literals;

class Connections : public ::testing::Test {
 protected:
  Connections() : client(gateway.url(), gateway.options().api_key) {}

  ApiResult<ApiAnswer> new_store(const std::string& name) const {
    return client.request("POST", "/stores", Json{{"store_name", name}}, {201});
  }

  // An import of one resource with a cover, and the path to upload it to.
  std::string upload_path() {
    std::string store = gateway.add_store("Shop");
    Json resource = {{"source", "tpt"}, {"source_id", "r" + std::to_string(++items_)}, {"cover_path", "images/c.png"}};
    Json body = {{"format_version", 1}, {"resources", Json::array({resource})}};
    std::string path = lf::fill("/stores/{}/bulk-imports", store);
    ApiResult<ApiAnswer> imported = client.request("POST", path, body, {200, 201});
    EXPECT_TRUE(imported) << imported.error().message();
    return imported ? imported->body->at("files").at(0).at("upload_path").get<std::string>() : std::string();
  }

  // Uploads `data` as a set's file is uploaded: streamed from the file.
  ApiResult<RawAnswer> upload(const std::string& path, const std::string& data) const {
    files.write("images/c.png", data);
    auto opened = FileSource::folder(files.path()).open("images/c.png");
    if (!opened) return ApiError::unreachable(opened.error().message());
    return client.upload(path, *opened->stream, opened->size);
  }

  size_t requests_of(std::string_view method, std::string_view target) const {
    size_t count = 0;
    for (const auto& request : gateway.requests()) count += request.method == method && request.target == target;
    return count;
  }

  // Asks the gateway to close its idle connections and waits until it has.
  void server_closes_idle_connections() {
    gateway.close_idle_connections();
    for (int i = 0; i < 400 && gateway.open_connections() > 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(gateway.open_connections(), 0);
  }

  fake::FakeGateway gateway;
  ApiClient client;
  test::TempDir files;
  int items_ = 0;
};

TEST_F(Connections, ManyCallsUseOneConnectionPerAgent) {
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(list_stores(client));
    ASSERT_TRUE(new_store(lf::fill("Shop {}", i)));
  }
  EXPECT_EQ(gateway.connections(), 1u);
  for (int i = 0; i < 5; ++i) {
    std::string path = upload_path();
    ApiResult<RawAnswer> sent = upload(path, std::string(20'000 + i, 'x'));
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(sent->status, 200);
  }
  EXPECT_EQ(gateway.connections(), 2u);
  EXPECT_EQ(gateway.state()["connections"], 2);

  // A moved client keeps them.
  ApiClient moved = std::move(client);
  EXPECT_TRUE(list_stores(moved));
  EXPECT_EQ(gateway.connections(), 2u);
}

TEST_F(Connections, CallsFromSeveralThreadsAtOnceEachGetTheirOwnAnswer) {
  constexpr int THREADS = 6;
  constexpr int CALLS = 15;
  std::vector<std::vector<std::string>> mixups(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([this, t, &mixups] {
      for (int i = 0; i < CALLS; ++i) {
        std::string name = lf::fill("Thread {} store {} {}", t, i, std::string(static_cast<size_t>(i * 500), 'n'));
        ApiResult<ApiAnswer> created = new_store(name);
        if (!created) {
          mixups[t].push_back(created.error().message());
        } else if (created->body->at("store_name") != name) {
          mixups[t].push_back(created->body->at("store_name").get<std::string>().substr(0, 40));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < THREADS; ++t) EXPECT_TRUE(mixups[t].empty()) << "thread " << t << ": " << mixups[t][0];
  EXPECT_EQ(gateway.state()["stores"].size(), static_cast<size_t>(THREADS * CALLS));
  EXPECT_LE(gateway.connections(), static_cast<uint64_t>(THREADS));
  // The connections are kept for later calls, whichever thread makes them.
  uint64_t before = gateway.connections();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(list_stores(client));
  EXPECT_EQ(gateway.connections(), before);
}

TEST_F(Connections, AConnectionTheServerClosedWhileIdleIsReplacedUnnoticed) {
  ASSERT_TRUE(list_stores(client));
  ASSERT_TRUE(upload(upload_path(), "first cover"));
  std::string path = upload_path();
  ASSERT_EQ(gateway.connections(), 2u);
  server_closes_idle_connections();

  // Each kind of call finds its agent's connection closed and makes a new one.
  EXPECT_TRUE(list_stores(client));
  server_closes_idle_connections();
  EXPECT_TRUE(new_store("After a close"));
  ApiResult<RawAnswer> sent = upload(path, "cover bytes");
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(sent->status, 200);
  EXPECT_EQ(gateway.connections(), 5u);  // two, then one for each call after a close
  EXPECT_EQ(requests_of("POST", "/stores"), 1u);
}

TEST_F(Connections, AGetLostOnAKeptConnectionIsSentAgainOnANewOne) {
  ASSERT_TRUE(list_stores(client));
  gateway.drop_next_connections(1, "GET /stores");
  ApiResult<std::vector<Json>> stores = list_stores(client);
  EXPECT_TRUE(stores) << stores.error().message();
  EXPECT_EQ(gateway.connections(), 2u);
  EXPECT_EQ(requests_of("GET", "/stores"), 2u);  // the lost one never reached the server
}

TEST_F(Connections, APostOrAnUploadLostAfterItWasSentIsNotSentAgain) {
  ASSERT_TRUE(list_stores(client));
  std::string path = upload_path();

  gateway.drop_next_connections(1, "POST /stores ");
  ApiResult<ApiAnswer> created = new_store("Twice?");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind(), ApiErrorKind::Unreachable);
  EXPECT_EQ(created.error().text(), "the connection closed before an answer came");
  EXPECT_EQ(requests_of("POST", "/stores"), 0u);

  gateway.drop_next_connections(1, "PUT ");
  ApiResult<RawAnswer> sent = upload(path, std::string(5000, 'u'));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind(), ApiErrorKind::Unreachable);
  EXPECT_EQ(requests_of("PUT", path), 0u);

  // Nothing is left over for the next calls.
  EXPECT_TRUE(new_store("Once"));
  EXPECT_TRUE(upload(path, "again"));
  EXPECT_EQ(requests_of("POST", "/stores"), 1u);
  EXPECT_EQ(requests_of("PUT", path), 1u);
}

}  // namespace
}  // namespace lf
