// Who the application is: its name, version and identifier. The identifier
// names the service of every credential-store entry and the application's
// own folder under the user's data folder.
#pragma once

#include <string_view>

namespace lf::app {

inline constexpr std::string_view PRODUCT_NAME = "Lessonfair Uploader";
// The project's version, set once in the top CMakeLists.txt.
inline constexpr std::string_view VERSION = LF_VERSION;
inline constexpr int VERSION_MAJOR = LF_VERSION_MAJOR;
inline constexpr int VERSION_MINOR = LF_VERSION_MINOR;
inline constexpr int VERSION_PATCH = LF_VERSION_PATCH;
inline constexpr std::string_view PACKAGE_NAME = "lessonfair-uploader";
inline constexpr std::string_view APP_ID = "com.lessonfair.uploader";

}  // namespace lf::app
