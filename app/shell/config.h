// The application's fixed configuration: its one window, the
// page's content security policy and the one web site the page may open.
// Everything here is chosen when the program is built; nothing is read at
// run time.
#pragma once

#include <string_view>

#include "app_identity.h"

namespace lf::app {

inline constexpr int WINDOW_WIDTH = 980;
inline constexpr int WINDOW_HEIGHT = 720;
inline constexpr int MIN_WINDOW_WIDTH = 720;
inline constexpr int MIN_WINDOW_HEIGHT = 560;

// The program's name and both parts of its window's class (WM_CLASS). The
// desktop entry names it as StartupWMClass, so a taskbar shows the window
// with the entry's name and icon. (Wayland matches APP_ID instead, the
// entry's file name.)
inline constexpr std::string_view WINDOW_CLASS = PACKAGE_NAME;

// The page is served from this origin only; every other address is refused.
inline constexpr std::string_view PAGE_SCHEME = "app";
inline constexpr std::string_view PAGE_HOST = "localhost";
inline constexpr std::string_view PAGE_ORIGIN = "app://localhost";

// No inline script or style, nothing from the network. React's style prop
// goes through the CSSOM, which `style-src 'self'` still allows.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; font-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The marketplace's web site: the only addresses the page may open in the
// user's browser are https addresses of this host and its sub-domains.
inline constexpr std::string_view MARKETPLACE_HOST = "lessonfair.com";

}  // namespace lf::app
