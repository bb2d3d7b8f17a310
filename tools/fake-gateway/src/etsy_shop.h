// The fake gateway's forwarded Etsy interface: one scripted shop answering
// GET "/etsy/api/v3/application/..." (the account, the shop, listings by
// state with paging, each listing's files, the shop's reviews) in Etsy's
// shapes. Called by the gateway with its lock held.
#pragma once

#include <httplib.h>

#include <map>
#include <string>
#include <vector>

#include "fake_gateway/fake_gateway.h"

namespace lf::fake {

class EtsyShopService {
 public:
  void set_shop(Json shop) { shop_ = std::move(shop); }
  void reset() { shop_ = Json(); }

  // `segments` are the path's segments after "/etsy/api"; `token` the
  // X-Etsy-Token header (empty when absent).
  void answer(const std::vector<std::string>& segments, const std::map<std::string, std::string>& query,
              const std::string& token, httplib::Response& res) const;

 private:
  Json shop_;
};

}  // namespace lf::fake
