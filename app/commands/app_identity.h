// Who the application is: its name, version and identifier. The identifier
// names the service of every credential-store entry and the application's
// own folder under the user's data folder.
#pragma once

#include <string_view>

namespace lf::app {

inline constexpr std::string_view PRODUCT_NAME = "Lessonfair Uploader";
inline constexpr std::string_view VERSION = "0.2.2";
inline constexpr std::string_view PACKAGE_NAME = "lessonfair-uploader";
inline constexpr std::string_view APP_ID = "com.lessonfair.uploader";

}  // namespace lf::app
