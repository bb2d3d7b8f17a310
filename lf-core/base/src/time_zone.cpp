#include "lf/base/time_zone.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace lf {

namespace fs = std::filesystem;

void name_local_time_zone() {
  if (std::getenv("TZ") != nullptr) return;
  // The name as the link gives it, which is also the name ICU reads from
  // the link; glibc and ICU find a bare name under this folder.
  const std::string zones = "/usr/share/zoneinfo/";
  std::error_code ec;
  fs::path target = fs::read_symlink("/etc/localtime", ec);
  if (ec) return;
  const std::string zone = (fs::path("/etc") / target).lexically_normal().string();
  if (!zone.starts_with(zones) || zone.size() == zones.size() || !fs::is_regular_file(zone, ec)) return;
  ::setenv("TZ", zone.substr(zones.size()).c_str(), 0);
}

}  // namespace lf
