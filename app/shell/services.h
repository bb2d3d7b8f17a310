// The shell's two services for the page besides the commands: the native
// open dialog (a folder, or one file with filters and a starting folder) and
// opening an address of the marketplace's web site in the user's browser.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lf/base/json.h"
#include "lf/base/result.h"
#include "page_message.h"

typedef struct _GtkWindow GtkWindow;

namespace lf::app {

// A glob that matches `extension` in any letter case ("pdf" -> "*.[pP][dD][fF]").
std::string extension_pattern(std::string_view extension);

// Shows the native open dialog over `parent`; `done` gets the chosen path,
// or none when the user cancelled. Main thread only.
void show_open_dialog(GtkWindow* parent, const DialogRequest& request,
                      std::function<void(std::optional<std::string>)> done);

// Ok when `url` is an https address of the marketplace's web site, else the
// reason it is refused.
Status check_open_address(std::string_view url);

// Opens an address in the user's browser (the desktop's default handler),
// or gives the desktop's reason it could not. Main thread only.
Status launch_address(std::string_view url);

}  // namespace lf::app
