// The program's start: builds the shared state, the application context and
// the one window with its web view, then runs the event loop. `run` does not
// return: the process ends with the loop's exit status, without waiting for
// an upload thread (what it has recorded as sent stays recorded).
#pragma once

#include <span>
#include <string>

#include "assets.h"
#include "lf/base/result.h"

namespace lf::app {

// What start-up builds once before the window exists and never changes.
struct AppContext {
  std::span<const EmbeddedFile> assets;
  std::span<const EmbeddedFile> icons;  // the window's icon, one PNG per size
};

// Fails when the embedded page is missing. Missing icons leave the window
// without one; they do not stop start-up.
Result<AppContext> build_app_context(std::span<const EmbeddedFile> assets, std::span<const EmbeddedFile> icons);

struct RunOptions {
  // Tests only: lets WebKitWebDriver drive the window, takes the open
  // dialog's answers from a queue and records addresses instead of opening
  // them.
  bool automation = false;
};

// Reads the options the program was started with ("--automation").
Result<RunOptions> parse_run_options(int argc, char** argv);

// Starts the program with the embedded files of the interface's build and
// the program's icon.
[[noreturn]] void run(int argc, char** argv, std::span<const EmbeddedFile> assets,
                      std::span<const EmbeddedFile> icons);

}  // namespace lf::app
