/*
 * Lends libcurl multi handles to calls and takes them back with their connections open, all calls
 * sharing one TLS session cache. lease() reuses an idle handle or makes one, and a Lease gives its
 * handle back when destroyed, so the agent must outlive its leases.
 */
#include "http_agent.h"

namespace lf {

HttpAgent::HttpAgent() : share_(curl_share_init()) {
  if (share_ == nullptr) return;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &HttpAgent::lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &HttpAgent::unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpAgent::~HttpAgent() {
  // Members are destroyed after this body, so without the clear the share would go before the
  // handles that use it.
  idle_.clear();
  if (share_ != nullptr) curl_share_cleanup(share_);
}

HttpAgent::Lease::~Lease() {
  if (multi_) agent_->give_back(std::move(multi_));
}

HttpAgent::Lease HttpAgent::lease() {
  {
    std::lock_guard lock(idle_mutex_);
    if (!idle_.empty()) {
      MultiHandle kept = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(kept));
    }
  }
  return Lease(*this, MultiHandle(curl_multi_init()));
}

void HttpAgent::give_back(MultiHandle multi) {
  std::lock_guard lock(idle_mutex_);
  if (idle_.size() < MOST_IDLE) idle_.push_back(std::move(multi));
}

void HttpAgent::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<HttpAgent*>(self)->share_locks_[data].lock();
}

void HttpAgent::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<HttpAgent*>(self)->share_locks_[data].unlock();
}

}  // namespace lf
