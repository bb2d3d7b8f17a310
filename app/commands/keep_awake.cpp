#include "keep_awake.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <gtk/gtk.h>

namespace lf::app {

KeepAwake& KeepAwake::operator=(KeepAwake&& other) noexcept {
  if (this != &other) {
    reset();
    release_ = std::move(other.release_);
    other.release_ = nullptr;
  }
  return *this;
}

void KeepAwake::reset() {
  if (release_) {
    auto release = std::move(release_);
    release_ = nullptr;
    release();
  }
}

namespace {

// What the main loop and the asking thread share. `abandoned` covers a main
// loop that answers after the asker stopped waiting: the grant is then handed
// straight back.
struct InhibitRequest {
  GtkApplication* app = nullptr;
  std::string reason;
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool abandoned = false;
  guint cookie = 0;
};

gboolean inhibit_on_main(gpointer data) {
  auto* request = static_cast<std::shared_ptr<InhibitRequest>*>(data);
  auto& r = **request;
  guint cookie = gtk_application_inhibit(r.app, nullptr, GTK_APPLICATION_INHIBIT_SUSPEND, r.reason.c_str());
  std::lock_guard lock(r.mutex);
  if (r.abandoned) {
    if (cookie != 0) gtk_application_uninhibit(r.app, cookie);
  } else {
    r.cookie = cookie;
  }
  r.done = true;
  r.done_cv.notify_all();
  return G_SOURCE_REMOVE;
}

void free_request(gpointer data) { delete static_cast<std::shared_ptr<InhibitRequest>*>(data); }

struct Uninhibit {
  GtkApplication* app;
  guint cookie;
};

gboolean uninhibit_on_main(gpointer data) {
  auto* u = static_cast<Uninhibit*>(data);
  gtk_application_uninhibit(u->app, u->cookie);
  g_object_unref(u->app);
  delete u;
  return G_SOURCE_REMOVE;
}

}  // namespace

KeepAwake keep_awake(GtkApplication* app, std::string_view reason) {
  if (app == nullptr) return KeepAwake();
  auto request = std::make_shared<InhibitRequest>();
  request->app = app;
  request->reason = std::string(reason);
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, inhibit_on_main,
                             new std::shared_ptr<InhibitRequest>(request), free_request);
  guint cookie = 0;
  {
    std::unique_lock lock(request->mutex);
    // On the main thread the call above already ran; elsewhere the main loop
    // answers within a moment unless it has stopped.
    if (!request->done_cv.wait_for(lock, std::chrono::seconds(5), [&] { return request->done; })) {
      request->abandoned = true;
      return KeepAwake();
    }
    cookie = request->cookie;
  }
  if (cookie == 0) return KeepAwake();
  g_object_ref(app);
  return KeepAwake([app, cookie] {
    g_main_context_invoke(nullptr, uninhibit_on_main, new Uninhibit{app, cookie});
  });
}

}  // namespace lf::app
