// The fake gateway's shop sign-in service (see fake_gateway/sign_in.h).
// Called by the gateway with its lock held; keeps no lock of its own.
#pragma once

#include <httplib.h>

#include <map>
#include <string>

#include "fake_gateway/fake_gateway.h"
#include "fake_gateway/sign_in.h"

namespace lf::fake {

class SignInService {
 public:
  // GET of a connect page: 400 without its parameters (what the gateway's
  // probe looks for), else a redirect to the listener's return path.
  void connect(const std::string& shop, const std::map<std::string, std::string>& query, httplib::Response& res);
  // POST "/{shop}/redeem" and "/{shop}/refresh".
  void redeem(const std::string& shop, const Json& body, httplib::Response& res);
  void refresh(const std::string& shop, const Json& body, httplib::Response& res);

  // Tokens as a redeem would give them, for tests that start signed in.
  Json issue(const std::string& shop, const std::string& store);

  void configure(SignInSettings settings) { settings_ = std::move(settings); }
  // {"grants": [{"grant","shop","store","redeemed"}], "refresh_tokens": [...]}
  Json state() const;
  void reset();

 private:
  struct Grant {
    std::string shop;
    std::string store;
    std::string challenge;
    bool redeemed = false;
  };
  struct Session {
    std::string shop;
    std::string store;
  };

  Json tokens_for(const std::string& shop, const std::string& store, bool with_refresh_token);
  std::string next(const char* prefix) { return prefix + std::to_string(++counter_); }

  SignInSettings settings_;
  std::map<std::string, Grant> grants_;
  std::map<std::string, Session> sessions_;  // by current refresh token
  int counter_ = 0;
};

}  // namespace lf::fake
