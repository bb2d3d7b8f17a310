// Naming the local time zone at start-up keeps the zone and a chosen TZ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "lf/base/time_zone.h"

namespace lf {
namespace {

// Offset and daylight flag of a few instants (winter, summer, 1970) in the
// zone the process uses now.
std::vector<long> local_offsets() {
  ::tzset();
  std::vector<long> offsets;
  for (time_t instant : {time_t{0}, time_t{1'736'000'000}, time_t{1'752'000'000}}) {
    std::tm parts{};
    ::localtime_r(&instant, &parts);
    offsets.push_back(parts.tm_gmtoff * 2 + (parts.tm_isdst > 0 ? 1 : 0));
  }
  return offsets;
}

TEST(TimeZone, AChosenZoneIsKept) {
  ::setenv("TZ", "Europe/Berlin", 1);
  name_local_time_zone();
  EXPECT_STREQ(std::getenv("TZ"), "Europe/Berlin");
  ::unsetenv("TZ");
}

TEST(TimeZone, TheSystemZoneIsNamedAndUnchanged) {
  ::unsetenv("TZ");
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/etc/localtime", ec);
  if (ec || target.string().find("zoneinfo/") == std::string::npos) GTEST_SKIP() << "/etc/localtime is no link to a zone";
  std::vector<long> before = local_offsets();
  name_local_time_zone();
  ASSERT_NE(std::getenv("TZ"), nullptr);
  EXPECT_TRUE(target.string().ends_with(std::string("/") + std::getenv("TZ")));
  EXPECT_EQ(local_offsets(), before);
  ::unsetenv("TZ");
}

}  // namespace
}  // namespace lf
