// The relay's view of what a client sends on one connection: HTTP/1.1
// requests one after the other, each a head and a body of known length.
// Each head is held back until it is whole, so that the relay can decide
// about a request before the server sees any of it; a dropped request is
// read to its end (so the client has sent all of it) and then reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lf::fake {

class RequestGate {
 public:
  enum class Next { Carry, Reset };

  // Appends to `out` the bytes of `data` that may reach the server now.
  // `should_drop` is asked about every whole head; after a dropped request
  // has been read (or MOST_SWALLOWED bytes of its body), Reset is answered
  // and the rest of `data` is left unread.
  Next feed(std::string_view data, std::string& out, const std::function<bool(std::string_view head)>& should_drop);

  // No part of a request has been read without the request's end.
  bool between_requests() const { return head_.empty() && body_left_ == 0; }

 private:
  static constexpr uint64_t MOST_SWALLOWED = 1 << 20;
  // A head longer than this, or a body of a length the gate cannot tell,
  // ends the watch: from then on every byte passes.
  static constexpr size_t LONGEST_HEAD = 64 << 10;

  std::string head_;
  uint64_t body_left_ = 0;
  bool dropping_ = false;
  uint64_t swallowed_ = 0;
  bool blind_ = false;
};

}  // namespace lf::fake
