// A fake picture host for tests: a real HTTP server on 127.0.0.1 (never
// another address) that answers GET of the paths a test gave it (the
// target's part before "?") and 404 for every other; it can also redirect,
// answer slowly, or send a body of any size. Records every request.
// Thread-safe; stops when dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lf::fake {

struct PictureRequest {
  std::string method;
  std::string target;
  std::multimap<std::string, std::string> headers;  // names in lower case
  int client_port = 0;  // the same for requests over one connection
};

class PictureHost {
 public:
  PictureHost();
  ~PictureHost();
  PictureHost(const PictureHost&) = delete;
  PictureHost& operator=(const PictureHost&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:{port}{path}".
  std::string url(std::string_view path) const;

  void serve(const std::string& path, std::string bytes, std::string content_type, int status = 200);
  // An answer with `status` and a Location header (for 301, 302, 303, 307, 308).
  void redirect(const std::string& path, int status, std::string location);
  // A body of `size` bytes sent in pieces; with `announce` its
  // Content-Length is sent first, else it goes chunked.
  void serve_large(const std::string& path, uint64_t size, bool announce);
  // An answer that announces `size` bytes of body, sends `sent` of them and
  // drops the connection.
  void serve_cut_off(const std::string& path, uint64_t size, uint64_t sent, int status = 200);
  // The answer after a wait (cut short when the host stops).
  void serve_slowly(const std::string& path, std::string bytes, std::chrono::milliseconds delay);

  std::vector<PictureRequest> requests() const;
  // Requests whose target's path is `path`.
  int hits(std::string_view path) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lf::fake
