/*
 * Downloads pictures into a folder, under names derived from their addresses. One rule, built from
 * the caller's host pattern, decides about the first address and, through ShopAgent, about each
 * redirect. A picture that is already in the folder is reused without a request.
 */
#include "lf/shops/pictures.h"

#include <array>

#include "lf/base/digest.h"
#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"

namespace lf {
namespace {

constexpr size_t NAME_DIGITS = 24;
constexpr std::array<std::string_view, 5> KEPT_EXTENSIONS = {"jpg", "jpeg", "png", "gif", "webp"};

// Query and fragment are cut off first, so "a/b.PNG?v=2" gives "png". A name without a dot, with
// only a leading dot or with an extension not in the list gives "jpg".
std::string extension_of(std::string_view url) {
  std::string_view address = url.substr(0, url.find_first_of("?#"));
  while (!address.empty() && (address.back() == '/' || address.back() == '\\')) address.remove_suffix(1);
  size_t separator = address.find_last_of("/\\");
  std::string_view component = separator == std::string_view::npos ? address : address.substr(separator + 1);
  size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || component == "..") return "jpg";
  std::string extension = to_lower(component.substr(dot + 1));
  for (std::string_view kept : KEPT_EXTENSIONS) {
    if (extension == kept) return extension;
  }
  return "jpg";
}

Error os_error(const std::error_code& error) { return Error::from_errno(error.value()); }

}  // namespace

// Compiled once, on first use. The slash that ends the pattern keeps out longer host names that
// merely begin with this one.
const Pattern& etsy_picture_hosts() {
  static const Pattern pattern = Pattern::compile(R"(^https://i\.etsystatic\.com/)").value();
  return pattern;
}

const Pattern& shopify_picture_hosts() {
  static const Pattern pattern =
      Pattern::compile(R"(^https://(?:cdn\.shopify\.com|[a-z0-9-]+\.myshopify\.com|cdn\.shopifycdn\.net)/)").value();
  return pattern;
}

// The whole address is hashed, query included, so the same address leads to the same name. The
// reuse in download_picture rests on that.
std::string picture_name(std::string_view url) {
  return sha256_hex(url).substr(0, NAME_DIGITS) + "." + extension_of(url);
}

Result<std::filesystem::path> download_picture(ShopAgent& agent, std::string_view url,
                                               const std::filesystem::path& folder, const Pattern& allow_list) {
  const Error skipped("a picture from another website was skipped");
  HopRule allowed = [&](std::string_view address, const UrlParts* parts) {
    return (parts != nullptr && agent.plain_http_to(*parts)) || allow_list.matches(address);
  };
  std::optional<UrlParts> parts = parse_url(url);
  // Checked before the folder is looked at, so a refused address is skipped even when its picture
  // is already there.
  if (!allowed(url, parts ? &*parts : nullptr)) return skipped;

  std::string name = picture_name(url);
  std::filesystem::path target = folder / name;
  std::error_code error;
  // An empty file does not count as a picture and is downloaded again.
  if (std::filesystem::is_regular_file(target, error) && std::filesystem::file_size(target, error) > 0 && !error) {
    return target;
  }
  // A success clears the error code, so one left by the lookup above is not reported here.
  std::filesystem::create_directories(folder, error);
  if (error) return os_error(error);

  ShopCall call;
  call.url = std::string(url);
  call.body_limit = MAX_PICTURE_BYTES;
  call.body_of_200_only = true;
  Result<ShopReply, ShopCallError> reply = agent.send(call, allowed);
  if (!reply) {
    // A redirect to an address outside the rule ends the same way as a refused first address.
    if (reply.error().kind == ShopCallError::Kind::Refused) return skipped;
    return Error(fill("could not download a picture ({})", reply.error().text));
  }
  // Other statuses arrive as a reply and not as an error, so they have to be turned away before
  // anything is written.
  if (reply->status != 200) return Error(fill("could not download a picture (HTTP {})", reply->status));
  // A unique temporary name: two downloads of one address never write into
  // the same file, and the picture appears under its name only whole.
  std::string temp_prefix = name.substr(0, NAME_DIGITS) + ".part.";
  LF_RETURN_IF_ERROR(replace_file(target, reply->body, temp_prefix));
  return target;
}

}  // namespace lf
