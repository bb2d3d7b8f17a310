/*
 * Splits an address with libcurl's URL parser, so that scheme, host and port are judged as libcurl
 * reads them, and gives none when the address does not parse.
 */
#include "lf/shops/url_parts.h"

#include <curl/curl.h>

#include <memory>

namespace lf {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  // libcurl allocated the text, so it must be released with curl_free after the copy.
  curl_free(value);
  return out;
}

std::optional<UrlParts> parts_of(CURLU* url) {
  UrlParts parts;
  auto whole = part(url, CURLUPART_URL);
  auto scheme = part(url, CURLUPART_SCHEME);
  auto host = part(url, CURLUPART_HOST);
  // The flag fills in the scheme's port when the address names none: https gives "443".
  auto port = part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!whole || !scheme || !host || !port) return std::nullopt;
  parts.url = std::move(*whole);
  parts.scheme = std::move(*scheme);
  parts.host = std::move(*host);
  parts.port = std::move(*port);
  parts.has_user = part(url, CURLUPART_USER).has_value() || part(url, CURLUPART_PASSWORD).has_value();
  return parts;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view address) {
  UrlHandle url(curl_url());
  if (!url) return std::nullopt;
  std::string text(address);
  // Flags of 0 mean no scheme is guessed, so "gateway.example" alone fails.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return parts_of(url.get());
}

}  // namespace lf
