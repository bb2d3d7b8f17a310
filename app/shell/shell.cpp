/*
 * Runs the desktop window around the embedded web page and links that page to the program's
 * commands. The start-up code checks the options, builds the context and enters the GTK loop,
 * whose activation opens the window; the page's files are then served from memory through a URI
 * scheme. A message from the page becomes a dispatched command, a dialog or an opened address, and
 * its outcome goes back through the Reply. Other threads reach the window by posting to the main
 * context, because GTK and WebKit are used on the main thread. Automation mode replaces dialogs
 * and browser with queued answers and a list.
 */
#include "shell.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_handle.h"
#include "blocking_pool.h"
#include "bridge.h"
#include "config.h"
#include "data_folder.h"
#include "dispatcher.h"
#include "lf/base/text.h"
#include "lf/sets/strict_json.h"
#include "services.h"
#include "window_icon.h"

namespace lf::app {

Result<AppContext> build_app_context(std::span<const EmbeddedFile> assets, std::span<const EmbeddedFile> icons) {
  const EmbeddedFile* page = find_asset(assets, "/index.html");
  // The path is compared again so that a different entry returned by find_asset does not count as
  // the start page.
  if (page == nullptr || page->path != "/index.html") return Error("the interface's index.html is not embedded");
  return AppContext{assets, icons};
}

// Starts at 1 to skip the program name. The first unknown argument fails the whole start;
// repeating --automation changes nothing.
Result<RunOptions> parse_run_options(int argc, char** argv) {
  RunOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (arg == "--automation") {
      options.automation = true;
    } else {
      return Error(ErrorKind::InvalidInput, fill("unknown option {}", arg));
    }
  }
  return options;
}

namespace {

// How long a command waits for the main loop to hand an address to the
// desktop; the loop is then stuck, and the command fails instead of hanging.
constexpr std::chrono::seconds BROWSER_OPEN_WAIT{60};

// The running application: the window, its web view and everything the
// commands reach through the application handle. It lives until the
// process ends.
class Shell final : public AppHandle {
 public:
  Shell(AppContext context, RunOptions options) : context_(context), options_(options) {}

  int run_loop();

  AppState& state() override { return state_; }
  void emit(std::string_view event, const Json& payload) override;
  void spawn_blocking(std::function<void()> work) override { pool_.spawn(std::move(work)); }
  Result<std::filesystem::path> app_data_folder() override { return app_data_folder_path(); }
  // The qualified name is needed because the bare one would find this member and not the free
  // function. app_ is null until run_loop has created the application.
  KeepAwake keep_awake(std::string_view reason) override { return lf::app::keep_awake(app_, reason); }
  Status open_in_browser(std::string_view address) override;

 private:
  static void on_activate(GtkApplication* app, gpointer self);
  static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
  static gboolean on_close_request(GtkWidget*, GdkEvent*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_window_destroy(GtkWidget*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  void open_window();
  Status open_on_main_thread(const std::string& address);
  void on_page_message(const std::string& text, Reply reply);
  void on_automation_message(const std::string& text, Reply reply);
  Json window_icon_sizes() const;
  Json window_class() const;
  void pause_on_close();

  AppContext context_;
  RunOptions options_;
  // Shared with the commands through state(); closing the window sets its stop flag.
  AppState state_;
  BlockingPool pool_;
  GtkApplication* app_ = nullptr;
  // Null before the first activation and after the window is destroyed, so it also answers whether
  // there is a window.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;  // null once the window is gone

  // Automation mode only, main thread only.
  std::deque<std::optional<std::string>> dialog_answers_;
  // Addresses in the order they were asked for, from the page and from commands alike. Reading the
  // list does not clear it.
  std::vector<std::string> opened_urls_;
};

}  // namespace

// Can be called from any thread. Name and payload are turned into owned text before posting, so
// the caller's data may end right after the call, and the shared pointer keeps the shell alive
// until the event is handled. If the caller already owns the main context, GLib runs the function
// at once instead of queueing it.
void Shell::emit(std::string_view event, const Json& payload) {
  struct Event {
    std::shared_ptr<Shell> shell;
    std::string name;
    std::string payload;
  };
  auto* e = new Event{std::static_pointer_cast<Shell>(shared_from_this()), std::string(event), to_compact(payload)};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* e = static_cast<Event*>(data);
        // The view is tested when the event is handled, not when it is posted, because the window
        // may close in between. The event is then dropped.
        if (e->shell->view_ != nullptr) deliver_event(e->shell->view_, e->name, e->payload);
        return G_SOURCE_REMOVE;
      },
      e, [](gpointer data) { delete static_cast<Event*>(data); });
}

// Blocks the calling thread until the main loop has tried to open the address or the wait runs
// out. Called from inside the main loop, the posted function runs at once and its result is there
// before the wait begins.
Status Shell::open_in_browser(std::string_view address) {
  // The answer is waited for here while the main loop opens the address.
  struct Opening {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Status> result;
  };
  struct Call {
    std::shared_ptr<Shell> shell;
    std::string address;
    std::shared_ptr<Opening> opening;
  };
  // Held by both sides. After a timeout this function returns while the call may still be queued,
  // and the late answer then needs a mutex and a result that still exist.
  auto opening = std::make_shared<Opening>();
  auto* call = new Call{std::static_pointer_cast<Shell>(shared_from_this()), std::string(address), opening};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* call = static_cast<Call*>(data);
        // The launch runs before the lock is taken; otherwise a slow desktop would hold the mutex,
        // and the waiting thread could not return at its time limit.
        Status result = call->shell->open_on_main_thread(call->address);
        std::lock_guard lock(call->opening->mutex);
        call->opening->result = std::move(result);
        call->opening->done.notify_all();
        return G_SOURCE_REMOVE;
      },
      call, [](gpointer data) { delete static_cast<Call*>(data); });
  std::unique_lock lock(opening->mutex);
  // The predicate covers a false wake and also an answer stored before the wait started, whose
  // notification nobody heard.
  if (!opening->done.wait_for(lock, BROWSER_OPEN_WAIT, [&] { return opening->result.has_value(); })) {
    return Error("the desktop did not answer in time");
  }
  return *opening->result;
}

// The one place where a command's address is either recorded or really opened, so automation runs
// start no browser.
Status Shell::open_on_main_thread(const std::string& address) {
  if (options_.automation) {
    opened_urls_.push_back(address);
    return {};
  }
  return launch_address(address);
}

int Shell::run_loop() {
  // Non-unique: a second start opens a second, independent window.
  app_ = gtk_application_new(std::string(APP_ID).c_str(), G_APPLICATION_NON_UNIQUE);
  // The program name is set before the application runs, since GTK's start reads it.
  g_set_prgname(std::string(WINDOW_CLASS).c_str());
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
  // GTK gets just a program name, because run has already read the real options and GTK would not
  // know --automation. The data is passed as a C string, so PACKAGE_NAME must end in a NUL.
  char* args[] = {const_cast<char*>(PACKAGE_NAME.data()), nullptr};
  return g_application_run(G_APPLICATION(app_), 1, args);
}

void Shell::on_activate(GtkApplication*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  // Activation can come more than once; a later one raises the existing window instead of building
  // a second view over the same fields.
  if (shell->window_ != nullptr) {
    gtk_window_present(GTK_WINDOW(shell->window_));
    return;
  }
  // Both parts of the window's class are the name the desktop entry gives.
  // GTK's start derives the second from the program name, capitalised, so
  // it is set here, after that start and before the window exists.
  gdk_set_program_class(std::string(WINDOW_CLASS).c_str());
  shell->open_window();
}

// The order matters: the scheme is registered and the message handlers and policy signals are
// connected before the first page loads, so that page already finds them. The window is shown
// last, when it has its icon, its size limits and the view.
void Shell::open_window() {
  // Website data is ephemeral: the interface keeps nothing between runs.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps its own reference to the data manager, so the local one is dropped here.
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, std::string(PAGE_SCHEME).c_str(), on_app_request, this, nullptr);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

#ifdef NDEBUG
  const gboolean developer_tools = FALSE;
#else
  const gboolean developer_tools = TRUE;
#endif
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", developer_tools, "enable-write-console-messages-to-stdout", FALSE,
      "javascript-can-open-windows-automatically", FALSE, "allow-file-access-from-file-urls", FALSE,
      "allow-universal-access-from-file-urls", FALSE, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The context and the automation flag can be set only while the view is constructed, which is
  // why all the properties are passed to g_object_new.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                       "user-content-manager", content, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  // The view now holds references to all three objects, so the local ones can go.
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);

  // Capturing the bare pointer relies on the shell outliving the view; run keeps the shell until
  // the process exits.
  install_message_handler(view_, BRIDGE_HANDLER,
                          [this](const std::string& text, Reply reply) { on_page_message(text, std::move(reply)); });
  // Without automation mode this handler is not installed, so the page has no way to send
  // automation requests.
  if (options_.automation) {
    install_message_handler(view_, AUTOMATION_HANDLER, [this](const std::string& text, Reply reply) {
      on_automation_message(text, std::move(reply));
    });
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  // Files dropped onto the window change nothing.
  gtk_drag_dest_unset(GTK_WIDGET(view_));

  window_ = gtk_application_window_new(app_);
  gtk_window_set_title(GTK_WINDOW(window_), std::string(PRODUCT_NAME).c_str());
  set_window_icon(GTK_WINDOW(window_), context_.icons);
  gtk_window_set_default_size(GTK_WINDOW(window_), WINDOW_WIDTH, WINDOW_HEIGHT);
  GdkGeometry hints{};
  hints.min_width = MIN_WINDOW_WIDTH;
  hints.min_height = MIN_WINDOW_HEIGHT;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_close_request), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);

  webkit_web_view_load_uri(view_, (std::string(PAGE_ORIGIN) + "/index.html").c_str());
  gtk_widget_show_all(window_);
}

// Answers a request of the page's scheme from the embedded files. An address outside the app's
// pages and a path without a file both get status 404 with an empty body, and both answers carry
// the content security policy.
void Shell::on_app_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedFile* file = nullptr;
  if (uri != nullptr && is_app_page(uri)) file = find_asset(shell->context_.assets, path != nullptr ? path : "/");

  // The stream reads the embedded bytes in place and is given no function to free them, so the
  // data must stay valid for as long as the response is being read.
  GInputStream* stream = g_memory_input_stream_new_from_data(file != nullptr ? file->data : nullptr,
                                                             file != nullptr ? static_cast<gssize>(file->size) : 0,
                                                             nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, file != nullptr ? file->size : 0);
  g_object_unref(stream);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string policy(CONTENT_SECURITY_POLICY);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  if (file != nullptr) {
    // Copied into a string because the calls below need text that ends in a NUL.
    const std::string type(content_type(file->path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
  } else {
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  }
  // The response takes ownership of the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Returning TRUE tells WebKit that the decision has been made here, while FALSE leaves it to
// WebKit's default. Requests for a new window are dropped whatever their address, and navigation
// is limited to the app's pages; other decisions, such as those about responses, take the default.
gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // Only the app's own pages are ever shown, in any frame.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !is_app_page(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// Refuses every permission the page asks for, such as location or camera. TRUE keeps WebKit's
// default handler from deciding again.
gboolean Shell::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// The window-close listener: a close request asks a running upload to stop
// and lets the window close at once; nothing waits for the upload.
gboolean Shell::on_close_request(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<Shell*>(self)->pause_on_close();
  // FALSE lets GTK continue with its default, which destroys the window.
  return FALSE;
}

void Shell::pause_on_close() { state_.stop_requested->store(true); }

// Handles a close that comes from the page itself. gtk_widget_destroy sends no delete-event, so
// on_close_request does not run and the stop flag has to be set here.
void Shell::on_view_close(WebKitWebView*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (shell->window_ != nullptr) {
    shell->pause_on_close();
    gtk_widget_destroy(shell->window_);
  }
}

// The view is a child of the window and goes with it, so both pointers are cleared together.
// Events posted later then find no view instead of a dead one.
void Shell::on_window_destroy(GtkWidget*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  shell->window_ = nullptr;
  shell->view_ = nullptr;
}

// Runs when an automation client connects, and names the application to the session. The session
// keeps its own reference to the info, so the local one is released.
void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(PACKAGE_NAME).c_str());
  webkit_application_info_set_version(info, VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

// Hands the client the view that is already open instead of making a new one, so it drives the
// real page. After the window is gone this is null.
WebKitWebView* Shell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<Shell*>(self)->view_;
}

// Each path sends one answer, either here or later through the command or the dialog callback. A
// path that returned without passing the reply on would leave the page waiting.
void Shell::on_page_message(const std::string& text, Reply reply) {
  auto message = parse_page_message(text);
  if (!message) {
    reply.send(Answer::failure(message.error().message()));
    return;
  }
  if (auto* invoke = std::get_if<InvokeMessage>(&*message)) {
    CommandCall call{invoke->command, std::move(invoke->args), shared_from_this(), std::move(reply)};
    // The call is passed as an lvalue, so when no command has this name its name and its unsent
    // reply can still be used for the failure.
    if (!dispatch_command(call)) call.reply.send(Answer::failure(unknown_command(call.name)));
    return;
  }
  if (auto* dialog = std::get_if<DialogMessage>(&*message)) {
    if (options_.automation) {
      // Stays empty when nothing is queued, so a dialog without a prepared answer counts as
      // cancelled and the page gets null.
      std::optional<std::string> answer;
      if (!dialog_answers_.empty()) {
        answer = dialog_answers_.front();
        dialog_answers_.pop_front();
      }
      reply.send(Answer::success(answer ? Json(*answer) : Json(nullptr)));
      return;
    }
    // std::function needs a callable that can be copied. Holding the reply through a shared
    // pointer allows that, and keeps it alive until the user answers, long after this method has
    // returned.
    auto shared = std::make_shared<Reply>(std::move(reply));
    show_open_dialog(GTK_WINDOW(window_), dialog->request, [shared](std::optional<std::string> chosen) {
      shared->send(Answer::success(chosen ? Json(*chosen) : Json(nullptr)));
    });
    return;
  }
  const auto& open = std::get<OpenUrlMessage>(*message);
  // The check comes before the automation branch, so a refused address fails there too and is not
  // recorded.
  auto allowed = check_open_address(open.url);
  if (!allowed) {
    reply.send(Answer::failure(allowed.error().message()));
    return;
  }
  if (options_.automation) {
    opened_urls_.push_back(open.url);
    reply.send(Answer::success(nullptr));
    return;
  }
  auto launched = launch_address(open.url);
  reply.send(launched ? Answer::success(nullptr)
                      : Answer::failure(fill("Your web browser could not be opened ({}).", launched.error().message())));
}

// The window's icon list as [width, height] pairs, smallest first.
Json Shell::window_icon_sizes() const {
  Json sizes = Json::array();
  if (window_ == nullptr) return sizes;
  GList* icons = gtk_window_get_icon_list(GTK_WINDOW(window_));
  std::vector<std::pair<int, int>> found;
  for (GList* icon = icons; icon != nullptr; icon = icon->next) {
    auto* pixbuf = static_cast<GdkPixbuf*>(icon->data);
    found.emplace_back(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
  }
  // The list belongs to the caller but the pixbufs in it belong to the window, so only the list is
  // freed.
  g_list_free(icons);
  // Pairs sort by width and then by height, so (48,48), (16,16) becomes (16,16), (48,48).
  std::sort(found.begin(), found.end());
  for (auto [width, height] : found) sizes.push_back(Json::array({width, height}));
  return sizes;
}

// The window's WM_CLASS as the X server holds it: [instance, class], or
// null where there is none (no X11 window).
Json Shell::window_class() const {
  GdkWindow* window = window_ != nullptr ? gtk_widget_get_window(window_) : nullptr;
  GdkAtom type = nullptr;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  // Reads at most 1024 bytes from the start of the property and leaves it in place.
  if (window == nullptr ||
      !gdk_property_get(window, gdk_atom_intern_static_string("WM_CLASS"), gdk_atom_intern_static_string("STRING"),
                        0, 1024, FALSE, &type, &format, &length, &data)) {
    return nullptr;
  }
  // Two texts, each ended by a NUL.
  std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  g_free(data);
  // The string was built with an explicit length because the value holds NULs inside. For
  // "app\0App\0" end is 3, instance is "app", rest is "App\0", and the cut at its NUL gives "App".
  std::size_t end = text.find('\0');
  if (format != 8 || end == std::string::npos) return nullptr;
  std::string instance = text.substr(0, end);
  std::string rest = text.substr(end + 1);
  return Json::array({instance, rest.substr(0, rest.find('\0'))});
}

// Serves the requests of a test driver. Text that does not parse becomes a null value, which gives
// an empty op and ends in the failure at the bottom, just as an unknown op does.
void Shell::on_automation_message(const std::string& text, Reply reply) {
  Result<Json> parsed = parse_strict_json(text);
  Json message = parsed ? std::move(*parsed) : Json();
  // The object test comes first, so value and the index operator are used only on an object.
  std::string op = message.is_object() && message.value("op", Json()).is_string() ? message["op"].get<std::string>() : "";
  if (op == "queue_dialog") {
    const Json& answer = message.value("answer", Json());
    // A text is the path the next dialog will return. Anything else, a missing answer included,
    // queues a cancelled dialog; answers are used in the order they came.
    dialog_answers_.push_back(answer.is_string() ? std::optional<std::string>(answer.get<std::string>()) : std::nullopt);
    reply.send(Answer::success(nullptr));
  } else if (op == "opened_urls") {
    reply.send(Answer::success(Json(opened_urls_)));
  } else if (op == "emit_from_thread" && message.value("name", Json()).is_string()) {
    std::string name = message["name"].get<std::string>();
    Json payload = message.value("payload", Json());
    auto self = shared_from_this();
    // Sends the event from a thread other than the main one, to exercise the posting in emit. The
    // lambda owns copies of the name and payload and a shared pointer to the shell, because the
    // detached thread may outlast this call.
    std::thread([self, name, payload] { self->emit(name, payload); }).detach();
    reply.send(Answer::success(nullptr));
  } else if (op == "window_icon") {
    reply.send(Answer::success(window_icon_sizes()));
  } else if (op == "window_class") {
    reply.send(Answer::success(window_class()));
  } else if (op == "pid") {
    reply.send(Answer::success(static_cast<std::int64_t>(getpid())));
  } else if (op == "hold_worker") {
    // A blocking job that never ends, as an upload that is still running.
    spawn_blocking([] {
      std::mutex never;
      std::condition_variable cv;
      std::unique_lock lock(never);
      // The predicate is always false, so a false wake goes back to waiting and the worker stays
      // taken until the process ends.
      cv.wait(lock, [] { return false; });
    });
    reply.send(Answer::success(nullptr));
  } else {
    reply.send(Answer::failure("unknown automation request"));
  }
}

namespace {

// Builds the context on a thread of its own with an 8 MiB stack and waits
// for it at once.
Result<AppContext> build_context_on_startup_thread(std::span<const EmbeddedFile> assets,
                                                   std::span<const EmbeddedFile> icons) {
  // The job lives on this function's stack, and the new thread writes to it through a pointer.
  // That holds because the join below comes before the return.
  struct Job {
    std::span<const EmbeddedFile> assets;
    std::span<const EmbeddedFile> icons;
    std::optional<Result<AppContext>> result;
  } job{assets, icons, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int failed = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        j->result = build_app_context(j->assets, j->icons);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error number instead of setting errno, so that number is what gets
  // translated.
  if (failed != 0) {
    std::fprintf(stderr, "lessonfair-uploader: could not start the start-up thread: %s\n", Error::from_errno(failed).message().c_str());
    std::fflush(stderr);
    std::abort();
  }
  // The join also makes the thread's write to result visible here, so no lock is needed, and
  // result holds a value afterwards.
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

// Without a GPU render node Mesa rasterizes in software (llvmpipe), and the
// web view's GPU drawing then compiles a shader the first time each kind of
// drawing appears: the first drawing of a screen takes well over a second.
// The web view's CPU rasterizer draws the same page without that cost. A
// choice already in the environment stands. Runs before any thread starts.
void draw_on_cpu_without_gpu() {
  std::error_code error;
  // The overload with an error code does not throw for a missing folder but gives an empty walk,
  // so a machine without /dev/dri ends up at the CPU setting too.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    // Render nodes have names such as renderD128; one is enough to leave the GPU in use.
    if (entry.path().filename().string().starts_with("renderD")) return;
  }
  // The last argument, 0, keeps a value that is already set.
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace

// Does not return: a bad option ends the process with status 2, a failed context with 101, and
// otherwise the status is the one the GTK loop gave. The drawing choice comes first because setenv
// must not run while other threads may read the environment.
void run(int argc, char** argv, std::span<const EmbeddedFile> assets, std::span<const EmbeddedFile> icons) {
  draw_on_cpu_without_gpu();
  auto options = parse_run_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "lessonfair-uploader: %s\n", options.error().message().c_str());
    std::_Exit(2);
  }
  auto context = build_context_on_startup_thread(assets, icons);
  if (!context) {
    std::fprintf(stderr, "lessonfair-uploader: error while creating the application context: %s\n",
                 context.error().message().c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  // The shell must be owned by a shared pointer, because emit and the commands call
  // shared_from_this.
  auto shell = std::make_shared<Shell>(*context, *options);
  int status = shell->run_loop();
  // Worker and upload threads may still run; nothing waits for them.
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit skips static destructors and exit handlers, which could pull data from under threads
  // that are still running. It need not flush the standard streams either, hence the two flushes
  // above.
  std::_Exit(status);
}

}  // namespace lf::app
