// The application's fixed configuration: its identity, its one window, the
// page's content security policy and the one web site the page may open.
// Everything here is chosen when the program is built; nothing is read at
// run time.
#pragma once

#include <string_view>

namespace lf::app {

inline constexpr std::string_view kProductName = "Lessonfair Uploader";
inline constexpr std::string_view kVersion = "0.2.2";
inline constexpr std::string_view kPackageName = "lessonfair-uploader";

// Service name of every credential-store entry and the name of the
// application's own folder under the user's data folder.
inline constexpr std::string_view kAppId = "com.lessonfair.uploader";

inline constexpr int kWindowWidth = 980;
inline constexpr int kWindowHeight = 720;
inline constexpr int kMinWindowWidth = 720;
inline constexpr int kMinWindowHeight = 560;

// The page is served from this origin only; every other address is refused.
inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageHost = "localhost";
inline constexpr std::string_view kPageOrigin = "app://localhost";

// No inline script or style, nothing from the network. React's style prop
// goes through the CSSOM, which `style-src 'self'` still allows.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; font-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The marketplace's web site: the only addresses the page may open in the
// user's browser are https addresses of this host and its sub-domains.
inline constexpr std::string_view kMarketplaceHost = "lessonfair.com";

}  // namespace lf::app
