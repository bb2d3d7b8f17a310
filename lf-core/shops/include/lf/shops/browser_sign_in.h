// The browser sign-in of both shops, brokered by the gateway: a PKCE pair,
// the gateway's connect address, a listener on 127.0.0.1 that waits for the
// browser to come back with a grant, and the redeem call that turns the
// grant into the shop's tokens. The caller owns the listener and closes it
// (by dropping it) on every way out; nothing else outlives a call.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lf/base/result.h"
#include "lf/gateway/client.h"
#include "lf/shops/tokens.h"

namespace lf {

// RFC 7636 with S256: the verifier is 32 random bytes, the challenge the
// SHA-256 of the verifier's text; both URL-safe base64 without padding
// (43 characters).
struct PkcePair {
  std::string verifier;
  std::string challenge;
};
PkcePair pkce_pair();
std::string pkce_challenge(std::string_view verifier);

// The gateway's connect page for a shop, from the gateway's base address
// (trailing "/" removed), the challenge, the listener's port and, for
// Shopify, the store host.
std::string etsy_connect_address(std::string_view gateway, std::string_view challenge, uint16_t port);
std::string shopify_connect_address(std::string_view gateway, std::string_view shop, std::string_view challenge,
                                    uint16_t port);

// Whether the browser may be sent to `address`: https, or plain HTTP to
// this machine (a gateway on loopback, as in a test set-up).
bool may_open_in_browser(std::string_view address);

// A TCP listener on 127.0.0.1 at a port the system chose (backlog 128),
// made by bind_callback_listener. Closed when dropped.
class CallbackListener {
 public:
  CallbackListener(CallbackListener&& other) noexcept;
  CallbackListener& operator=(CallbackListener&& other) noexcept;
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;
  ~CallbackListener();

  uint16_t port() const { return port_; }
  int fd() const { return fd_; }

 private:
  friend Result<CallbackListener> bind_callback_listener(Shop shop);
  CallbackListener(int fd, uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Fails with "The app could not wait for {shop} ({why})."
Result<CallbackListener> bind_callback_listener(Shop shop);

// The wait's notion of time: the monotonic clock and a pause. Tests hand in
// clocks they move themselves. While a connection is being served, `now`
// must move on as real time does.
struct WaitClock {
  using TimePoint = std::chrono::steady_clock::time_point;
  std::function<TimePoint()> now;
  std::function<void(std::chrono::milliseconds)> sleep;

  static WaitClock system();
};

inline constexpr std::chrono::seconds WAIT_DEADLINE{900};
inline constexpr std::chrono::milliseconds WAIT_PAUSE{150};
// The whole of serving one connection, however the client sends its bytes.
inline constexpr std::chrono::milliseconds CONNECTION_DEADLINE{5000};

// Waits for the browser to come back to the shop's return path and answers
// it with a page: the grant, or the shop's sentence for what ended the wait
// (its problem code, "timeout" after WAIT_DEADLINE, "stopped" once `cancel`
// is set, which is read before the first try and after every pass, and
// between the reads of a connection). Any other request, and a connection
// that does not finish its request line within CONNECTION_DEADLINE, gets
// "404 Not Found" and the wait goes on. Connections from other hosts are
// closed unanswered.
Result<std::string> wait_for_callback(CallbackListener& listener, Shop shop, const std::atomic<bool>& cancel,
                                      const WaitClock& clock = WaitClock::system());

// Redeems a grant with its verifier ("/etsy/redeem", "/shopify/redeem") and
// reads the tokens of the answer, dated by `now`; failures are the shop's
// sentences.
Result<EtsyTokens> redeem_etsy(const ApiClient& client, std::string_view grant, std::string_view verifier,
                               const WallClock& now = unix_now);
Result<ShopifyTokens> redeem_shopify(const ApiClient& client, std::string_view grant, std::string_view verifier,
                                     const WallClock& now = unix_now);

}  // namespace lf
