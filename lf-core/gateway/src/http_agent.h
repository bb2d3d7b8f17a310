// One HTTP agent of the gateway client: the libcurl handles that keep its
// connections open from one call to the next, and the TLS sessions its new
// connections may resume. Calls run at the same time each lease a handle of
// their own (and so a connection of their own); a lease goes back to the
// agent when the call ends, with its open connection, for the next call.
#pragma once

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace lf {

class HttpAgent {
 private:
  struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
  };
  using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

 public:
  // A multi handle for one call, and with it the connections that earlier
  // calls left open. Null when libcurl could not make one.
  class Lease {
   public:
    Lease(HttpAgent& agent, MultiHandle multi) : agent_(&agent), multi_(std::move(multi)) {}
    ~Lease();
    Lease(Lease&& other) noexcept = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;

    CURLM* multi() const { return multi_.get(); }

   private:
    HttpAgent* agent_;
    MultiHandle multi_;
  };

  HttpAgent();
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  Lease lease();
  // The TLS session cache every call of the agent shares (CURLOPT_SHARE);
  // null when libcurl could not make one, which only costs resumption.
  CURLSH* share() const { return share_; }

 private:
  // Handles kept for later calls beyond this many are let go.
  static constexpr size_t MOST_IDLE = 4;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);
  void give_back(MultiHandle multi);

  // Cleaned up after the kept handles, whose connections use its sessions
  // until they are closed.
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
  std::mutex idle_mutex_;  // guards idle_
  std::vector<MultiHandle> idle_;
};

}  // namespace lf
