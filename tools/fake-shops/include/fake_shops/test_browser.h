// A stand-in for the user's browser during a browser sign-in, and raw
// clients for the listener's edge cases. Everything goes to 127.0.0.1.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lf::fake {

// What a browser ended on after following an address.
struct BrowserVisit {
  long status = 0;          // of the last answer; 0 when none came
  std::string body;
  std::string final_url;
  std::string error;        // the transport's text when no answer came
};

// GET `url`, following redirects (at most 5) the way a browser does.
BrowserVisit visit(const std::string& url);

// A browser the application opens addresses in: each open follows its
// address on a thread of its own. Waits for them when dropped.
class TestBrowser {
 public:
  TestBrowser() = default;
  ~TestBrowser();
  TestBrowser(const TestBrowser&) = delete;
  TestBrowser& operator=(const TestBrowser&) = delete;

  void open(const std::string& url);
  // The addresses opened so far, and what each visit ended on (once done).
  std::vector<std::string> opened();
  std::vector<BrowserVisit> wait_for_visits();

 private:
  std::mutex mutex_;
  std::vector<std::string> opened_;
  std::vector<BrowserVisit> visits_;
  std::vector<std::thread> threads_;
};

// How a raw client talks to a listener.
struct RawRequest {
  // Sent one after the other, with `pause` between them.
  std::vector<std::string> pieces;
  std::chrono::milliseconds pause{0};
  // Half-close after sending (the end of the stream ends the request line).
  bool close_after = false;
  // The longest wait for the whole answer.
  std::chrono::milliseconds answer_wait{10'000};
};

// Connects to 127.0.0.1:`port`, sends the request and reads until the
// server closes (or the wait runs out); answers the bytes read.
std::string raw_exchange(uint16_t port, const RawRequest& request);

}  // namespace lf::fake
