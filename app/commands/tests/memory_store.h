// A credential store in memory for tests, behind the same interface as the
// Secret Service. It can be made unreachable, or made to refuse writes, to
// show how the commands word a store's failures.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "credentials.h"

namespace lf::app::test {

class MemoryStore final : public CredentialStore {
 public:
  Status reach() override {
    std::lock_guard lock(mutex_);
    if (!reachable_) return Error("no store in this test");
    return {};
  }
  Result<std::string> get(std::string_view name) override {
    std::lock_guard lock(mutex_);
    auto found = secrets_.find(std::string(name));
    if (found == secrets_.end()) return Error(ErrorKind::NotFound, "No matching entry found in secure storage");
    return found->second;
  }
  Status set(std::string_view name, std::string_view secret) override {
    std::lock_guard lock(mutex_);
    if (write_failure_) return Error(*write_failure_);
    secrets_[std::string(name)] = std::string(secret);
    ++writes_;
    return {};
  }
  Status remove(std::string_view name) override {
    std::lock_guard lock(mutex_);
    if (secrets_.erase(std::string(name)) == 0) return Error(ErrorKind::NotFound, "No matching entry found in secure storage");
    return {};
  }

  void set_reachable(bool reachable) {
    std::lock_guard lock(mutex_);
    reachable_ = reachable;
  }
  void fail_writes(std::optional<std::string> why) {
    std::lock_guard lock(mutex_);
    write_failure_ = std::move(why);
  }
  int writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
  bool reachable_ = true;
  std::optional<std::string> write_failure_;
  int writes_ = 0;
};

}  // namespace lf::app::test
