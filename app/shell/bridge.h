// The command bridge between the page and the shell (WebKitGTK).
//
// The contract, which ui/src/bridge.ts follows:
//
// Calls. The page posts ONE JSON text (never an object: WebKit does not keep
// key order across postMessage) to the script message handler `lf` and
// awaits the promise it returns:
//   await window.webkit.messageHandlers.lf.postMessage(JSON.stringify(message))
// where message is
//   {"kind":"invoke","command":NAME,"args":{...}}   answers the result as JSON text;
//                                                   a failure rejects with an Error
//                                                   whose message is the failure text
//   {"kind":"dialog","directory":BOOL,"filters":[{"name":..,"extensions":[..]}],
//    "defaultPath":TEXT}                            answers the chosen path as JSON
//                                                   text, or "null" when cancelled
//   {"kind":"open_url","url":TEXT}                  answers "null"; refuses every
//                                                   address but https ones of the
//                                                   marketplace's web site
// Only the main frame's page at app://localhost may call; anything else is
// refused.
//
// Events. The shell calls the page's function window.__lfEvent(name,
// payloadText) with two string arguments (passed as arguments, never spliced
// into script text); payloadText is the payload as JSON text. Events sent
// while the page has not defined the function are dropped.
//
// Tests only (started with --automation): a second handler `lfAutomation`
// takes {"op":"queue_dialog","answer":PATH|null}, {"op":"opened_urls"} and
// {"op":"emit_from_thread","name":..,"payload":..}, {"op":"pid"},
// {"op":"hold_worker"} (a blocking job that never ends), {"op":"window_icon"}
// (the window's icon sizes as [width, height] pairs) and {"op":"window_class"}
// (the window's WM_CLASS, [instance, class]).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "dispatcher.h"
#include "lf/base/json.h"
#include "lf/base/result.h"
#include "page_message.h"
#include "services.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lf::app {

inline constexpr const char* BRIDGE_HANDLER = "lf";
inline constexpr const char* AUTOMATION_HANDLER = "lfAutomation";
inline constexpr const char* EVENT_FUNCTION = "__lfEvent";

// True when `uri` is a page of the app's own origin, app://localhost.
bool is_app_page(std::string_view uri);

// Called on the main thread with the JSON text a page posted and the call's
// reply, which may be answered later from any thread.
using MessageHandler = std::function<void(const std::string& text, Reply reply)>;

// Registers the script message handler `name` (with reply) on the view's
// content manager. Messages from anything but the app's own page are
// refused before `handler` sees them.
void install_message_handler(WebKitWebView* view, const char* name, MessageHandler handler);

// Calls window.__lfEvent(name, payloadText) in the view's page. Main thread.
void deliver_event(WebKitWebView* view, const std::string& name, const std::string& payload_text);

}  // namespace lf::app
