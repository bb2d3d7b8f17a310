/*
 * Runs an HTTP server on its own thread and answers from a table of routes that the test fills in.
 * The setters each build a whole route and store it under its path; each GET or POST is recorded,
 * looked up by path, perhaps delayed, and then answered from the copied route. One mutex guards
 * the routes, the recorded requests and the stop flag, since tests and server threads touch them
 * at once. Starting ends only when the server runs, and stopping wakes delayed answers before it
 * joins the thread.
 */
#include "fake_shops/picture_host.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace lf::fake {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char above 127 may be.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Without a "?" find gives npos, and substr then keeps the whole target. "/a.jpg?v=1" and "/a.jpg"
// both give "/a.jpg".
std::string path_of(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

// One prepared answer. A large_size above 0 takes precedence over bytes and content_type; announce
// and cut_after count only then.
struct Route {
  int status = 200;
  std::string bytes;
  std::string content_type;
  std::optional<std::string> location;
  uint64_t large_size = 0;  // when > 0: a body of this size instead of `bytes`
  bool announce = true;
  uint64_t cut_after = UINT64_MAX;  // bytes of a large body sent before the connection drops
  std::chrono::milliseconds delay{0};
};

}  // namespace

struct PictureHost::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  // Guards stopping, routes and requests. The port is written before the server thread starts and
  // needs no lock.
  mutable std::mutex mutex;
  std::condition_variable stopping_signal;
  bool stopping = false;
  std::map<std::string, Route> routes;
  std::vector<PictureRequest> requests;

  void handle(const httplib::Request& req, httplib::Response& res) {
    std::optional<Route> route;
    {
      // The request is recorded before the lookup and any wait, so requests() shows unknown paths
      // and answers still pending.
      std::unique_lock<std::mutex> lock(mutex);
      PictureRequest recorded{req.method, req.target, {}, req.remote_port};
      for (const auto& [name, value] : req.headers) {
        // The HTTP library lists the socket's own addresses among the headers under these names; a
        // client did not send them.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
        recorded.headers.emplace(lower(name), value);
      }
      requests.push_back(std::move(recorded));
      auto found = routes.find(path_of(req.target));
      // A copy, so a setter may replace the route while this answer waits or is being written
      // without the lock.
      if (found != routes.end()) route = found->second;
      if (route && route->delay.count() > 0) {
        // Waiting releases the mutex, so other requests and setters go on meanwhile. The predicate
        // ignores spurious wake-ups, and a stop ends the wait early.
        stopping_signal.wait_for(lock, route->delay, [this] { return stopping; });
      }
    }
    if (!route) {
      res.status = 404;
      res.set_content("no such picture", "text/plain");
      return;
    }
    res.status = route->status;
    if (route->location) res.set_header("Location", *route->location);
    if (route->large_size > 0) {
      send_large(res, route->large_size, route->announce, route->cut_after);
      return;
    }
    res.set_content(route->bytes, route->content_type.empty() ? "application/octet-stream" : route->content_type);
  }

  static void send_large(httplib::Response& res, uint64_t size, bool announce, uint64_t cut_after) {
    static const std::string chunk(64 * 1024, 'x');
    // The library calls this after handle has returned, hence the captures by value and the static
    // chunk. For size 100000 and cut_after 70000 it writes 65536 bytes, then 4464, then returns
    // false at offset 70000. Both checks come before the subtractions below, so neither can wrap
    // around.
    auto provide = [size, cut_after](size_t offset, httplib::DataSink& sink) {
      if (offset >= cut_after) return false;  // drops the connection
      if (offset >= size) {
        sink.done();
        return true;
      }
      size_t n = static_cast<size_t>(std::min<uint64_t>({chunk.size(), size - offset, cut_after - offset}));
      return sink.write(chunk.data(), n);
    };
    if (announce) {
      res.set_content_provider(static_cast<size_t>(size), "image/jpeg",
                               [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
    } else {
      res.set_chunked_content_provider("image/jpeg", provide);
    }
  }
};

PictureHost::PictureHost() : impl_(std::make_unique<Impl>()) {
  httplib::Server& server = impl_->server;
  // The pattern matches line breaks too, which "." would not, so no path escapes the handler. The
  // raw pointer stays valid because the destructor joins the thread before impl_ goes.
  server.Get("[\\s\\S]*", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->handle(req, res);
  });
  server.Post("[\\s\\S]*", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->handle(req, res);
  });
  // Binding here, before the thread starts, makes the port known to port() and url() as soon as
  // the constructor returns.
  impl_->port = server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) {
    std::fprintf(stderr, "fake picture host: cannot listen on 127.0.0.1\n");
    std::abort();
  }
  impl_->thread = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

PictureHost::~PictureHost() {
  {
    // The flag is set under the mutex so that a handler about to wait cannot miss the signal.
    // Stopping the server first would leave the join waiting out the whole delay of a slow answer.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopping_signal.notify_all();
  impl_->server.stop();
  impl_->thread.join();
}

uint16_t PictureHost::port() const { return static_cast<uint16_t>(impl_->port); }

std::string PictureHost::url(std::string_view path) const {
  // The path is appended as it stands, so it must begin with "/".
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

void PictureHost::serve(const std::string& path, std::string bytes, std::string content_type, int status) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Route route;
  route.status = status;
  route.bytes = std::move(bytes);
  route.content_type = std::move(content_type);
  // Replaces an earlier route of the same path whole, delay and size included. A path holding "?"
  // would never be found, as the lookup cuts the query off.
  impl_->routes[path] = std::move(route);
}

void PictureHost::redirect(const std::string& path, int status, std::string location) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Route route;
  route.status = status;
  route.location = std::move(location);
  route.bytes = "moved";
  route.content_type = "text/plain";
  impl_->routes[path] = std::move(route);
}

void PictureHost::serve_large(const std::string& path, uint64_t size, bool announce) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Route route;
  // With size 0 the route counts as an ordinary one and gives an empty body.
  route.large_size = size;
  route.announce = announce;
  impl_->routes[path] = std::move(route);
}

void PictureHost::serve_cut_off(const std::string& path, uint64_t size, uint64_t sent, int status) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Route route;
  route.status = status;
  route.large_size = size;
  // announce keeps its default of true, so the client is told the full size and can notice the
  // missing bytes.
  route.cut_after = sent;
  impl_->routes[path] = std::move(route);
}

void PictureHost::serve_slowly(const std::string& path, std::string bytes, std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Route route;
  route.bytes = std::move(bytes);
  route.content_type = "image/jpeg";
  route.delay = delay;
  impl_->routes[path] = std::move(route);
}

std::vector<PictureRequest> PictureHost::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

int PictureHost::hits(std::string_view path) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<int>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                        [&](const PictureRequest& r) { return path_of(r.target) == path; }));
}

}  // namespace lf::fake
