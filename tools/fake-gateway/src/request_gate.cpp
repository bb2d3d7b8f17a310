/*
 * Splits a client's byte stream into requests and decides which bytes go on. feed collects a head
 * until its blank line, asks the callback about it, then counts off the body that follows; its
 * state is kept between calls, so a request may be cut anywhere. Once a head or body length can no
 * longer be followed, everything passes unchecked.
 */
#include "request_gate.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace lf::fake {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The body length a request head announces: its Content-Length, 0 without
// one, none when it is sent in chunks.
std::optional<uint64_t> body_length(std::string_view head) {
  std::string text = lower(head);
  if (text.find("\r\ntransfer-encoding:") != std::string::npos) return std::nullopt;
  size_t at = text.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // 17 is the length of the line break plus "content-length:". strtoull skips the space after it
  // and stops at the line's end.
  return std::strtoull(text.c_str() + at + 17, nullptr, 10);
}

}  // namespace

RequestGate::Next RequestGate::feed(std::string_view data, std::string& out,
                                    const std::function<bool(std::string_view)>& should_drop) {
  while (!data.empty()) {
    if (blind_) {
      out.append(data);
      return Next::Carry;
    }
    if (body_left_ > 0) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(body_left_, data.size()));
      if (!dropping_) out.append(data.substr(0, n));
      body_left_ -= n;
      data.remove_prefix(n);
      swallowed_ += dropping_ ? n : 0;
      if (dropping_ && (body_left_ == 0 || swallowed_ >= MOST_SWALLOWED)) return Next::Reset;
      continue;
    }
    const size_t had = head_.size();
    head_.append(data);
    const size_t end = head_.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (head_.size() > LONGEST_HEAD) {
        blind_ = true;
        out.append(head_);
        head_.clear();
      }
      return Next::Carry;
    }
    const size_t head_size = end + 4;
    // Only the part of the head that came with this call is removed: with 10 bytes held and a head
    // of 30, that is 20. The end mark is searched for in head_ because it may be split over two
    // calls.
    data.remove_prefix(head_size - had);
    std::string head = head_.substr(0, head_size);
    head_.clear();
    std::optional<uint64_t> length = body_length(head);
    if (should_drop(head)) {
      // A request without a body, or with one of unknown length, is reset at once.
      if (!length || *length == 0) return Next::Reset;
      dropping_ = true;
      body_left_ = *length;
      continue;
    }
    out.append(head);
    if (!length) {
      blind_ = true;
    } else {
      body_left_ = *length;
    }
  }
  return Next::Carry;
}

}  // namespace lf::fake
