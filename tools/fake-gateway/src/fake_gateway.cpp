/*
 * Runs an HTTP server whose handler parses the raw target, sends control calls aside, records the
 * other requests, and answers each from a matching script or else from the state in memory. An
 * import creates items and numbered upload slots, and a later PUT to a slot stores the file's size
 * and digest with its item or store. One mutex guards the state: the public methods and the
 * handler take it, while the routing and import code below them expects it to be held. The relay
 * stands in front of the server, so it is built after the server runs and torn down before it
 * stops.
 */
#include "fake_gateway/fake_gateway.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "etsy_shop.h"
#include "lf/base/digest.h"
#include "lf/base/json.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "relay.h"
#include "sign_in.h"

namespace lf::fake {

namespace {

const char* const DUPLICATE_REASON = "A resource with this source id already exists.";

// The cast to unsigned char matters: tolower is undefined for negative values, which plain char
// can give for bytes above 127.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Gives -1 for a character that is no hex digit, which lets percent_decode tell a real escape from
// a stray percent sign.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%2F" becomes "/" (2 * 16 + 15 = 47). An incomplete or malformed escape such as "%4" or "%zz" is
// kept as it stands, and a "+" is not turned into a space.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The raw target split into decoded path segments and query parameters, so
// that an encoded "/" stays inside its segment.
struct Target {
  std::string path;  // raw
  std::vector<std::string> segments;
  std::map<std::string, std::string> query;
};

// "/stores/a%2Fb?x=1" gives the segments "stores" and "a/b" and the parameter x=1. The path is
// split before it is decoded; the other way round the encoded slash would make a third segment.
Target parse_target(std::string_view target) {
  Target out;
  size_t question = target.find('?');
  out.path = std::string(target.substr(0, question));
  std::string_view path = out.path;
  if (path.starts_with('/')) path.remove_prefix(1);
  // The loop adds at least one segment, an empty one for "/". A trailing slash adds an empty
  // segment too, so "/stores/" does not match the route of "/stores".
  while (true) {
    size_t slash = path.find('/');
    out.segments.push_back(percent_decode(path.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (question != std::string_view::npos) {
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
      size_t amp = query.find('&');
      std::string_view pair = query.substr(0, amp);
      size_t equals = pair.find('=');
      // A parameter without "=" gets an empty value, and when a name is repeated the last value
      // stays.
      out.query[percent_decode(pair.substr(0, equals))] =
          equals == std::string_view::npos ? std::string() : percent_decode(pair.substr(equals + 1));
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  return out;
}

// The number of segments must be equal, and "*" stands for exactly one segment of any content.
// After a match the caller can therefore index up to the pattern's length without a further check.
bool is_route(const Target& target, std::initializer_list<const char*> pattern) {
  if (target.segments.size() != pattern.size()) return false;
  size_t i = 0;
  for (const char* part : pattern) {
    if (std::string_view(part) != "*" && target.segments[i] != part) return false;
    ++i;
  }
  return true;
}

// A missing member, a member that is not a string and a value that is not an object all read as
// empty text. Callers rely on this to check required fields with one test for empty, also on a
// body that failed to parse.
std::string text_of(const Json& object, const char* name) {
  if (!object.is_object()) return {};
  auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

void answer(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(to_compact(body), "application/json");
}

void error(httplib::Response& res, int status, const std::string& message) {
  answer(res, status, Json{{"error", message}});
}

// The files a row names, with their roles, each path once.
std::vector<std::pair<std::string, std::string>> row_files(const Json& values) {
  std::vector<std::pair<std::string, std::string>> files;
  // The first role given to a path wins: a picture named both as cover_path and among the previews
  // is asked for once, as "cover".
  auto add = [&](const std::string& path, const char* role) {
    if (path.empty()) return;
    for (const auto& file : files) {
      if (file.first == path) return;
    }
    files.emplace_back(path, role);
  };
  // The order of these calls is the order in which the files are listed and, for files still to be
  // sent, the order of their slot numbers in upload paths.
  add(text_of(values, "banner_path"), "banner");
  add(text_of(values, "logo_path"), "logo");
  add(text_of(values, "cover_path"), "cover");
  add(text_of(values, "file_path"), "file");
  auto previews = values.find("previews");
  if (previews != values.end() && previews->is_array()) {
    for (const Json& preview : *previews) {
      if (preview.is_string()) add(preview.get<std::string>(), "preview");
    }
  }
  add(text_of(values, "preview_pdf_path"), "preview_pdf");
  add(text_of(values, "preview_video_path"), "preview_video");
  return files;
}

// What is kept of an uploaded file: its size and digest, not its bytes.
struct FileRecord {
  std::string path;
  std::string role;
  uint64_t size = 0;
  std::string sha256;
};

// An item is identified by source and source_id together. A repeated import is counted but makes
// no second item: after three imports of the same pair, times_imported is 3 and refused is 2.
struct Item {
  std::string source;
  std::string source_id;
  std::string kind;  // "resource" or "bundle"
  std::string resource_id;
  std::string store_id;
  // The row as first imported; a refused repeat does not replace it.
  Json values;
  int times_imported = 0;
  int refused = 0;
  std::vector<FileRecord> files;
  Json reviews = Json::array();
  Json questions = Json::array();
};

struct Store {
  // The store as the store calls answer it. It holds the store_id that find_store looks for, so it
  // must keep that member.
  Json record;
  // Null until an import brings a page for the store; a later page replaces it.
  Json page = nullptr;
  std::vector<FileRecord> files;
};

// One requested file of an import: whose it is and where it goes.
struct Slot {
  bool for_store = false;
  // An index and not a pointer, because adding a store or item can move the whole vector. The
  // index stays right since both vectors only grow until clear_state, which drops the imports
  // along with them.
  size_t owner = 0;  // index into stores or items
  std::string path;
  std::string role;
  std::string sha512;  // expected digest of a sold file, when the row gave one
  bool received = false;
};

// The slots are numbered from 1 in upload paths and answers, so slot n is slots[n - 1]. Slots are
// only appended while the import is built, which keeps those numbers stable.
struct Import {
  std::string store_id;
  std::vector<Slot> slots;
};

// A file sent again for the same path replaces its record, so a list holds each path once.
void put_file(std::vector<FileRecord>& files, FileRecord file) {
  for (FileRecord& existing : files) {
    if (existing.path == file.path) {
      existing = std::move(file);
      return;
    }
  }
  files.push_back(std::move(file));
}

// The pointer is valid until the list changes; null means that this path has not arrived yet.
const FileRecord* find_file(const std::vector<FileRecord>& files, const std::string& path) {
  for (const FileRecord& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

// As a marketplace's server (behind its load balancer) does: a connection
// stays open for the next request until it has been idle for a minute, and
// an answer goes out at once, not held back for the acknowledgement of its
// first piece. Each open connection holds one of the server's threads
// while it waits, so there are plenty.
void keep_connections_open(httplib::Server& server) {
  constexpr size_t THREADS = 32;
  constexpr time_t IDLE_SECONDS = 60;
  // The request limit is set far beyond what a test sends, so that idle time and not a request
  // count ends a connection.
  server.set_keep_alive_max_count(1'000'000);
  server.set_keep_alive_timeout(IDLE_SECONDS);
  server.set_tcp_nodelay(true);
  // The server calls this factory when it starts to listen and owns the pool it gets.
  server.new_task_queue = [] { return new httplib::ThreadPool(THREADS); };
}

Json files_json(const std::vector<FileRecord>& files) {
  Json out = Json::array();
  for (const FileRecord& file : files) {
    out.push_back({{"path", file.path}, {"role", file.role}, {"size", file.size}, {"sha256", file.sha256}});
  }
  return out;
}

}  // namespace

// The stored names are in lower case (see record), so the wanted name is lowered too before the
// lookup.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  auto found = headers.find(lower(name));
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

// The handler threads of the server and the threads that call the public methods share this. The
// mutex is not recursive: handle, play and control lock it themselves, and the other methods that
// touch state must be called with it held and must not lock again.
struct FakeGateway::Impl {
  Options options;
  Settings settings;
  httplib::Server server;
  std::thread server_thread;
  std::unique_ptr<Relay> relay;

  mutable std::mutex mutex;
  std::condition_variable stopping_signal;
  // Set once, under the mutex, when the gateway is destroyed; it ends the waits of delayed
  // scripts.
  bool stopping = false;
  std::vector<Store> stores;
  std::vector<Item> items;
  std::vector<std::pair<std::string, Import>> imports;  // in the order made
  Json agreements = Json::array();
  int validations = 0;
  int dropped_reviews = 0;  // repeated reviews the gateway added nothing for
  // One counter serves the ids of every prefix, and clear_state leaves it alone, so an id handed
  // out before a reset is not handed out again by new_id.
  int next_id = 0;
  std::vector<RecordedRequest> requests;
  // Tried from the front, so of two scripts that match a request the one added first is used up
  // first.
  std::deque<Script> scripts;
  SignInService sign_in;
  EtsyShopService etsy_shop;

  // The numbers run on across prefixes: a first store "st-1" may be followed by the import "imp-2"
  // and the resource "res-3".
  std::string new_id(const char* prefix) { return fill("{}-{}", prefix, ++next_id); }

  // Returns to the state of a new gateway, except for the options, the id counter and the relay:
  // its connection count and the drops still waiting there are not touched. The caller holds the
  // mutex.
  void clear_state() {
    stores.clear();
    items.clear();
    imports.clear();
    agreements = Json::array();
    validations = 0;
    dropped_reviews = 0;
    requests.clear();
    scripts.clear();
    settings = Settings{};
    sign_in.reset();
    etsy_shop.reset();
  }

  // Takes no lock, because both callers, the public method of this name and the control call, hold
  // the mutex already.
  std::string add_store(const std::string& name, bool active) {
    Store store;
    std::string id = new_id("st");
    store.record = {{"store_id", id}, {"store_name", name}, {"active", active}};
    stores.push_back(std::move(store));
    return id;
  }

  // The pointer leads into the vector, so it must not be used after another store is added.
  Store* find_store(const std::string& id) {
    for (Store& store : stores) {
      if (text_of(store.record, "store_id") == id) return &store;
    }
    return nullptr;
  }

  // The store plays no part in the lookup: an item imported into one store also counts as a
  // duplicate when it is sent to another.
  Item* find_item(const std::string& source, const std::string& source_id) {
    for (Item& item : items) {
      if (item.source == source && item.source_id == source_id) return &item;
    }
    return nullptr;
  }

  // ---- dispatch ---------------------------------------------------------

  void handle(const httplib::Request& req, httplib::Response& res) {
    Target target = parse_target(req.target);
    // Control calls leave before recording and script matching, so a script that matches any
    // request cannot block the call that would reset it, and inspection does not show up in what
    // it inspects.
    if (!target.segments.empty() && target.segments[0] == "_fake") {
      control(req, target, res);
      return;
    }
    std::optional<Script> scripted;
    {
      // Recording and choosing a script share one lock, so requests that arrive at the same time
      // use up scripts in the order in which they are recorded.
      std::lock_guard<std::mutex> lock(mutex);
      record(req);
      scripted = take_script(req);
    }
    if (scripted) {
      // The mutex is free here. A delayed answer must not hold up other requests, and play locks
      // the mutex itself.
      play(*scripted, res);
      return;
    }
    // The lock is held for the whole of a gateway call, so an import or upload is seen either
    // complete or not at all by state().
    std::lock_guard<std::mutex> lock(mutex);
    route(req, target, res);
  }

  void record(const httplib::Request& req) {
    RecordedRequest recorded;
    recorded.method = req.method;
    recorded.target = req.target;
    for (const auto& [name, value] : req.headers) {
      // httplib adds these itself; they were not sent.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      recorded.headers.emplace(lower(name), value);
    }
    recorded.body = req.body;
    requests.push_back(std::move(recorded));
  }

  // Takes the oldest script that fits and lowers its count; scripts that do not fit keep their
  // place. With times = 2 the first match leaves 1 and the second removes the script. The path is
  // compared with the raw target, so an encoded character must be encoded in the script too, and
  // the prefix may reach into the query.
  std::optional<Script> take_script(const httplib::Request& req) {
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
      if (!it->method.empty() && it->method != req.method) continue;
      if (!it->path.empty() && !req.target.starts_with(it->path)) continue;
      if (!it->body_has.empty() && req.body.find(it->body_has) == std::string::npos) continue;
      // Copied before the erase below, which destroys the original; the caller plays the copy
      // after the lock is gone.
      Script chosen = *it;
      if (--it->times <= 0) scripts.erase(it);
      return chosen;
    }
    return std::nullopt;
  }

  void play(const Script& script, httplib::Response& res) {
    if (script.delay_ms > 0) {
      // Waits can be cut short by the gateway's stop.
      std::unique_lock<std::mutex> lock(mutex);
      // The wait releases the mutex, so other requests go on meanwhile. The condition is tested
      // before sleeping too, so a wait that begins during the shutdown ends at once, and a wake-up
      // without cause does not cut the delay short.
      stopping_signal.wait_for(lock, std::chrono::milliseconds(script.delay_ms), [this] { return stopping; });
    }
    res.status = script.status;
    for (const auto& [name, value] : script.headers) res.set_header(name, value);
    if (script.body_size > 0) {
      // The size is copied into the provider because the provider runs after this method has
      // returned, when the script is gone.
      uint64_t size = script.body_size;
      // Large answers are made piece by piece, at most 64 KiB at a time, instead of being held in
      // memory whole. For 100000 bytes the first piece has 65536 bytes and starts with the quote,
      // and the second has the other 34464 and ends with one; the quotes count towards the size.
      res.set_content_provider(
          static_cast<size_t>(size), script.content_type,
          [size](size_t offset, size_t length, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, 'a');
            size_t n = std::min(length, chunk.size());
            std::string piece = chunk.substr(0, n);
            if (offset == 0) piece[0] = '"';
            if (offset + n == size) piece[n - 1] = '"';
            return sink.write(piece.data(), piece.size());
          });
      return;
    }
    res.set_content(script.body, script.content_type);
  }

  // The order of the tests matters: connect pages first, then Etsy's forwarded calls, then the key
  // and plan checks for all that follows. A wrong key therefore gets 401 even on a path that does
  // not exist.
  void route(const httplib::Request& req, const Target& target, httplib::Response& res) {
    const std::string& method = req.method;
    // These come before the key check because a browser opens them, and it sends no API key.
    if (method == "GET" && (is_route(target, {"shopify", "connect"}) || is_route(target, {"etsy", "connect"}))) {
      bool configured = target.segments[0] == "shopify" ? settings.shopify_broker : settings.etsy_broker;
      if (configured) {
        sign_in.connect(target.segments[0], target.query, res);
      } else {
        error(res, 404, "this sign-in is not set up");
      }
      return;
    }
    std::string key = req.get_header_value("X-Lessonfair-Api-Key");
    bool paid = key == options.api_key;
    // If both options hold the same key it counts as the paid one, so an account is not both at
    // once.
    bool free = !paid && key == options.free_key;
    // This comes before the general key check so that a bad key is refused in the wording of Etsy.
    // More than two segments are required, which leaves at least one for the Etsy path. Both kinds
    // of account may read here; the shop then checks the separate access token.
    if (target.segments.size() > 2 && target.segments[0] == "etsy" && target.segments[1] == "api") {
      // The gateway passes Etsy's own answers on, its key refusal included.
      if (!paid && !free) return error(res, 401, "invalid_api_key");
      if (method != "GET") return error(res, 405, "only GET is forwarded to Etsy");
      std::vector<std::string> etsy_path(target.segments.begin() + 2, target.segments.end());
      return etsy_shop.answer(etsy_path, target.query, req.get_header_value("X-Etsy-Token"), res);
    }
    if (!paid && !free) {
      error(res, 401, "unknown API key");
      return;
    }
    // Validating and recording an agreement are POST calls that a free account may make.
    // Everything else that is not GET counts as a write, redeem and refresh included, and an
    // unknown path is then refused with 403 before it could get its 404.
    bool writes = method != "GET" && !is_route(target, {"bulk-import", "validate"}) &&
                  !is_route(target, {"v1", "lfbulk", "agreements"});
    if (free && writes) {
      error(res, 403, "uploading needs a Paid plan");
      return;
    }
    if (method == "GET" && is_route(target, {"stores"})) return list_stores(res);
    if (method == "POST" && is_route(target, {"stores"})) return create_store(req, res);
    if (method == "POST" && is_route(target, {"stores", "*", "bulk-imports"})) {
      return bulk_import(req, target.segments[1], res);
    }
    if (method == "PUT" && is_route(target, {"stores", "*", "bulk-imports", "*", "files", "*"})) {
      return receive_file(req, target, res);
    }
    if (method == "GET" && is_route(target, {"resources", "*", "reviews"})) {
      return list_reviews(target.segments[1], res);
    }
    if (method == "POST" && is_route(target, {"bulk-import", "validate"})) return validate(req, res);
    // Other methods on this path match nothing further down and end in the 404.
    if (is_route(target, {"v1", "lfbulk", "agreements"})) {
      if (method == "GET") return agreement_query(key, target, res);
      if (method == "POST") return record_agreement(req, key, res);
    }
    if (method == "POST" && target.segments.size() == 2 &&
        (target.segments[0] == "etsy" || target.segments[0] == "shopify") &&
        (target.segments[1] == "redeem" || target.segments[1] == "refresh")) {
      // Parsing without exceptions turns a malformed body into a discarded value, which is neither
      // an object nor a list; the sign-in service gets it as it is.
      Json body = Json::parse(req.body, nullptr, false);
      if (target.segments[1] == "redeem") return sign_in.redeem(target.segments[0], body, res);
      return sign_in.refresh(target.segments[0], body, res);
    }
    error(res, 404, "no such call");
  }

  // ---- gateway calls ----------------------------------------------------

  void list_stores(httplib::Response& res) {
    Json out = Json::array();
    for (const Store& store : stores) out.push_back(store.record);
    answer(res, 200, out);
  }

  void create_store(const httplib::Request& req, httplib::Response& res) {
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || text_of(body, "store_name").empty()) {
      error(res, 400, "store_name is required");
      return;
    }
    Store store;
    std::string id = new_id("st");
    // The id goes in first because this JSON type keeps the order of insertion, so it leads the
    // answer; the members of the body follow in the order sent.
    store.record = {{"store_id", id}};
    for (const auto& [name, value] : body.items()) store.record[name] = value;
    if (!store.record.contains("active")) store.record["active"] = true;
    stores.push_back(store);
    answer(res, 201, store.record);
  }

  // Asks for the files of one row: the ones already received are listed as
  // such, the others get an upload slot in this import.
  void request_files(const Json& values, bool for_store, size_t owner, const std::vector<FileRecord>& have,
                     const std::string& source_id, const std::string& store_id, const std::string& import_id,
                     Import& import, Json& files) {
    // Files are known by their path alone, so one that has arrived is not asked for again,
    // whatever digest the row gives now. For a store with one file received and one missing, the
    // answer lists the first as "received" and gives an upload path for the second only.
    for (const auto& [path, role] : row_files(values)) {
      if (find_file(have, path) != nullptr) {
        files.push_back({{"path", path}, {"role", role}, {"source_id", source_id}, {"status", "received"}});
        continue;
      }
      // The expected digest belongs to the sold file; other roles get an empty one, which
      // receive_file takes as nothing to compare.
      Slot slot{for_store, owner, path, role, role == "file" ? text_of(values, "file_sha512") : std::string()};
      import.slots.push_back(slot);
      // Read after the push, so the first slot is number 1 and its path ends in "/files/1".
      size_t number = import.slots.size();
      files.push_back({{"path", path},
                       {"role", role},
                       {"source_id", source_id},
                       {"status", "pending"},
                       {"upload_path", fill("/stores/{}/bulk-imports/{}/files/{}", store_id, import_id, number)},
                       {"store_id", store_id},
                       {"import_id", import_id},
                       {"item", number}});
    }
  }

  // Gives the first listed standard that the settings call unknown, or none. Entries that are not
  // strings are passed over, and a row without a list of standards passes.
  std::optional<std::string> unknown_standard(const Json& values) {
    auto standards = values.find("standards");
    if (standards == values.end() || !standards->is_array()) return std::nullopt;
    for (const Json& standard : *standards) {
      if (!standard.is_string()) continue;
      const std::string& text = standard.get_ref<const std::string&>();
      if (std::find(settings.unknown_standards.begin(), settings.unknown_standards.end(), text) !=
          settings.unknown_standards.end()) {
        return text;
      }
    }
    return std::nullopt;
  }

  // The item a review or question is about: the body's own resource or
  // bundle of that source id names its source.
  Item* item_for(const Json& body, const std::string& source_id, const std::string& store_id) {
    // A source_id may occur under several sources, so the body's own entry is asked first for the
    // source. If items from two sources both have the id "7", the entry with that id decides
    // between them.
    for (const char* section : {"resources", "bundles"}) {
      auto list = body.find(section);
      if (list == body.end() || !list->is_array()) continue;
      for (const Json& entry : *list) {
        if (text_of(entry, "source_id") == source_id) {
          if (Item* item = find_item(text_of(entry, "source"), source_id)) return item;
        }
      }
    }
    // Without a usable entry the first item of this store with the same source_id is taken; unlike
    // the lookup above, this one is tied to the store.
    for (Item& item : items) {
      if (item.source_id == source_id && item.store_id == store_id) return &item;
    }
    return nullptr;
  }

  // What makes two reviews of an item one: its review_source_id, or
  // without one its rating, title and body.
  static Json review_identity(const Json& review) {
    // A review with an id yields a string and one without yields a list, so the two kinds do not
    // compare equal even when rating, title and body agree.
    std::string own = text_of(review, "review_source_id");
    if (!own.empty()) return own;
    Json identity = Json::array();
    for (const char* name : {"rating", "title", "body"}) {
      const Json* value = lf::member(review, name);
      // A missing field becomes null and keeps its place in the list, so a title without a body
      // cannot be mistaken for a body without a title.
      identity.push_back(value != nullptr ? *value : Json());
    }
    return identity;
  }

  // The stored reviews carry an added review_id, which the identity leaves out. Reviews are stored
  // one after another, so a repeat within the same body is found as well.
  static bool has_review(const Item& item, const Json& review) {
    Json identity = review_identity(review);
    return std::any_of(item.reviews.begin(), item.reviews.end(),
                       [&](const Json& kept) { return review_identity(kept) == identity; });
  }

  static const Json& list_member(const Json& body, const char* name) {
    // Static, because the method returns a reference that must outlive the call. Otherwise the
    // reference leads into the body, which has to stay alive and unchanged while it is used.
    static const Json empty = Json::array();
    auto member = body.find(name);
    return member != body.end() && member->is_array() ? *member : empty;
  }

  // Runs in stages: the checks, then the store page, the listings, the reviews and the questions,
  // and last the answer. A failed row is reported in its own entry and does not stop the others.
  // Nothing is stored and no id is used before the checks have passed.
  void bulk_import(const httplib::Request& req, const std::string& store_id, httplib::Response& res) {
    if (find_store(store_id) == nullptr) {
      error(res, 404, "no such store");
      return;
    }
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object()) {
      error(res, 400, "the body is not a JSON object");
      return;
    }
    // The resources list is required even when the import is about a page, bundles or reviews; it
    // may be empty. A format_version of "1" as text is refused, since it does not equal the
    // number.
    if (body.value("format_version", Json()) != Json(1) || !body.contains("resources") ||
        !body["resources"].is_array()) {
      answer(res, 422, {{"status", "rejected"}, {"reason", "format_version must be 1 and resources a list"}});
      return;
    }
    std::string import_id = new_id("imp");
    // Built up locally and added to the imports at the end. No upload can come in between, because
    // the mutex is held until the answer is made.
    Import import{store_id, {}};
    Json listings = Json::array();
    Json files = Json::array();
    Json reviews_out = Json::array();
    Json questions_out = Json::array();
    // Becomes true when the import adds something: a page, a listing, a review or a question. It
    // decides between 201 and 200 and has a say in the overall status.
    bool created = false;

    const Json& stores_in = list_member(body, "stores");
    const Json& resources = list_member(body, "resources");
    const Json& bundles = list_member(body, "bundles");
    const Json& reviews = list_member(body, "reviews");
    const Json& questions = list_member(body, "q-and-a");

    for (const Json& page : stores_in) {
      if (!page.is_object()) continue;
      // Cannot be null: the store was found above, and this call adds no stores.
      Store* store = find_store(store_id);
      store->page = page;
      created = true;
      // The distance from the start of the vector is the store's index, which the slots keep in
      // place of the pointer.
      request_files(page, true, static_cast<size_t>(store - stores.data()), store->files, text_of(page, "store_key"),
                    store_id, import_id, import, files);
    }

    // The resources of a bundle, review or question body only say which
    // item is meant; the imported items are the rest.
    bool context_only = !reviews.empty() || !questions.empty();
    if (!context_only) {
      // A body with one bundle and the two resources in it creates one item, the bundle.
      bool bundle_body = !bundles.empty();
      const Json& primary = bundle_body ? bundles : resources;
      for (const Json& values : primary) {
        if (!values.is_object()) continue;
        import_listing(values, bundle_body ? "bundle" : "resource", store_id, import_id, import, listings, files,
                       created);
      }
    }

    Json reviews_ignored;
    // With a reason set, the whole group of reviews is counted and left out, while questions in
    // the same body are still handled. The reviews list in the answer is then empty.
    if (!reviews.empty() && !settings.ignore_reviews_reason.empty()) {
      reviews_ignored = {{"count", reviews.size()}, {"reason", settings.ignore_reviews_reason}};
    } else {
      for (const Json& review : reviews) {
        std::string source_id = text_of(review, "source_id");
        Item* item = item_for(body, source_id, store_id);
        if (item == nullptr) {
          reviews_out.push_back({{"source_id", source_id}, {"status", "failed"}, {"reason", "no such item"}});
          continue;
        }
        if (has_review(*item, review)) {
          // The marketplace adds nothing for a review it has already.
          ++dropped_reviews;
          reviews_out.push_back({{"source_id", source_id}, {"status", "skipped"}, {"reason", "already there"}});
          continue;
        }
        // The review is kept as sent plus its new id, so later comparisons see the original
        // fields.
        Json stored = review;
        stored["review_id"] = new_id("rev");
        item->reviews.push_back(stored);
        reviews_out.push_back({{"source_id", source_id}, {"status", "imported"}, {"review_id", stored["review_id"]}});
        created = true;
      }
    }

    size_t row = 0;
    for (const Json& question : questions) {
      // Counted before any row is skipped, so the number is the question's place in the body,
      // starting at 1.
      ++row;
      std::string source_id = text_of(question, "source_id");
      Item* item = item_for(body, source_id, store_id);
      if (item == nullptr) {
        questions_out.push_back({{"row", row}, {"status", "failed"}, {"reason", "no such item"}});
        continue;
      }
      // Questions are the same when their text agrees after trimming, so " Is it editable?"
      // repeats "Is it editable?". Case still counts. The stored copy keeps the text as it was
      // sent.
      std::string asked(trim_space(text_of(question, "question")));
      Json known;
      for (const Json& existing : item->questions) {
        if (trim_space(text_of(existing, "question")) == asked) known = existing;
      }
      // A null here means that no earlier question matched. At most one can match, because repeats
      // are not stored, and the asker gets the id of that one.
      if (!known.is_null()) {
        questions_out.push_back({{"row", row}, {"status", "skipped"}, {"question_id", known["question_id"]}});
        continue;
      }
      Json stored = question;
      stored["question_id"] = new_id("q");
      item->questions.push_back(stored);
      questions_out.push_back({{"row", row}, {"status", "imported"}, {"question_id", stored["question_id"]}});
      created = true;
    }

    // The test for an empty list is needed because all_of is true for no elements, which would
    // make a body with reviews alone look failed.
    bool all_failed = !listings.empty() && std::all_of(listings.begin(), listings.end(), [](const Json& listing) {
      return listing["status"] == "failed";
    });
    // One duplicate listing alone gives "failed" with 200; a duplicate next to a new listing gives
    // "imported" with 201; a body whose reviews are all there already gives "imported" with 200.
    Json out = {{"status", all_failed && !created ? "failed" : "imported"},
                {"import_id", import_id},
                {"listings", listings},
                {"files", files}};
    // The next keys appear when the body had such rows, so a plain listing import is answered
    // without them.
    if (!reviews.empty()) out["reviews"] = reviews_out;
    if (!questions.empty()) out["q_and_a"] = questions_out;
    if (!reviews_ignored.is_null()) out["reviews_ignored"] = reviews_ignored;
    out["slot_failures"] = Json::object();
    // Imports without slots are kept as well, so state() shows each accepted import. The move
    // comes last because nothing after it reads the slots.
    imports.emplace_back(import_id, std::move(import));
    answer(res, created ? 201 : 200, out);
  }

  // Adds one entry to the listings, and new slots for files still missing. A row with an unknown
  // standard stops early: it makes no item, asks for no files and its entry has no resource_id.
  void import_listing(const Json& values, const char* kind, const std::string& store_id,
                      const std::string& import_id, Import& import, Json& listings, Json& files, bool& created) {
    std::string source = text_of(values, "source");
    std::string source_id = text_of(values, "source_id");
    Json listing = {{"source", source}, {"source_id", source_id}};
    if (std::optional<std::string> standard = unknown_standard(values)) {
      listing["status"] = "failed";
      listing["field"] = "standards";
      listing["reason"] = fill("{} is not a standard in the catalog.", *standard);
      listings.push_back(listing);
      return;
    }
    Item* item = find_item(source, source_id);
    // A duplicate is reported as failed but still goes on to the file request below. That lets an
    // interrupted upload continue: if the cover arrived and the sold file did not, the repeat
    // lists the cover as received and opens a new slot for the file.
    if (item != nullptr) {
      ++item->times_imported;
      ++item->refused;
      listing["status"] = "failed";
      listing["field"] = "source_id";
      listing["reason"] = DUPLICATE_REASON;
    } else {
      Item fresh;
      fresh.source = source;
      fresh.source_id = source_id;
      fresh.kind = kind;
      fresh.resource_id = new_id("res");
      fresh.store_id = store_id;
      fresh.values = values;
      fresh.times_imported = 1;
      items.push_back(std::move(fresh));
      // Taken after the push, which may have moved the vector; the pointer is used up before the
      // next item can be added.
      item = &items.back();
      listing["status"] = "imported";
      created = true;
    }
    listing["resource_id"] = item->resource_id;
    listings.push_back(listing);
    // The file list comes from the stored row, not from the one just sent, so a repeat cannot
    // change which files belong to an item. The upload path names the store of this import, which
    // receive_file compares.
    request_files(item->values, false, static_cast<size_t>(item - items.data()), item->files, source_id, store_id,
                  import_id, import, files);
  }

  // The checks go from the slot to the headers to the content, and nothing is stored until all
  // have passed. A slot may be filled again; the new record then replaces the old one.
  void receive_file(const httplib::Request& req, const Target& target, httplib::Response& res) {
    const std::string& store_id = target.segments[1];
    auto import = std::find_if(imports.begin(), imports.end(),
                               [&](const auto& entry) { return entry.first == target.segments[3]; });
    // Text that is no number reads as 0, which the next test refuses because slots begin at 1. A
    // negative number turns into a huge unsigned one and fails the upper bound.
    size_t number = static_cast<size_t>(std::atol(target.segments[5].c_str()));
    // The test for a missing import must stay first, since the others read through the iterator.
    // The store in the path must be the one the import was made for.
    if (import == imports.end() || import->second.store_id != store_id || number == 0 ||
        number > import->second.slots.size()) {
      error(res, 404, "no such upload slot");
      return;
    }
    if (req.get_header_value("Content-Type") != "application/octet-stream") {
      error(res, 415, "a file is sent as application/octet-stream");
      return;
    }
    // The header is required, so an upload sent in chunks without a length is refused too.
    if (!req.has_header("Content-Length") ||
        req.get_header_value("Content-Length") != std::to_string(req.body.size())) {
      error(res, 400, "the file's size does not match its Content-Length");
      return;
    }
    Slot& slot = import->second.slots[number - 1];
    Json file = {{"path", slot.path}, {"role", slot.role}};
    // A wrong digest is answered with status 200, and the refusal stands in the body, so a client
    // has to read it. The slot stays open and keeps its path, and the file can be sent again.
    if (!slot.sha512.empty() && sha512_hex(req.body) != slot.sha512) {
      file["status"] = "rejected";
      answer(res, 200, {{"status", "rejected"}, {"reason", "the file does not match its file_sha512"}, {"file", file}});
      return;
    }
    FileRecord record{slot.path, slot.role, req.body.size(), sha256_hex(req.body)};
    // The index leads back to the owner even if stores or items were added since the import.
    put_file(slot.for_store ? stores[slot.owner].files : items[slot.owner].files, record);
    slot.received = true;
    file["status"] = "received";
    file["size"] = record.size;
    file["sha256"] = record.sha256;
    answer(res, 200, {{"status", "received"}, {"file", file}});
  }

  // The whole list comes in one answer; an item without reviews gives an empty list, not a 404.
  void list_reviews(const std::string& resource_id, httplib::Response& res) {
    for (const Item& item : items) {
      if (item.resource_id == resource_id) {
        answer(res, 200, {{"reviews", item.reviews}});
        return;
      }
    }
    error(res, 404, "no such resource");
  }

  // Checks the format version and stores no items. Problems are the content of a successful
  // answer, so even a malformed body gets 200, and it is counted as well.
  void validate(const httplib::Request& req, httplib::Response& res) {
    ++validations;
    Json body = Json::parse(req.body, nullptr, false);
    // A copy, so that a problem added below does not stay in the settings and turn up in later
    // calls.
    Json problems = settings.validate_problems;
    if (!body.is_object() || body.value("format_version", Json()) != Json(1)) {
      problems.push_back({{"field", "format_version"}, {"message", "must be 1"}});
    }
    answer(res, 200, {{"problems", problems}});
  }

  // An agreement counts for the key that recorded it, so the same digest under another key is
  // answered false. A query without the digest is also answered false, not refused.
  void agreement_query(const std::string& key, const Target& target, httplib::Response& res) {
    auto digest = target.query.find("agreement_sha256");
    bool accepted = false;
    for (const Json& agreement : agreements) {
      if (digest != target.query.end() && agreement["key"] == key &&
          agreement["agreement_sha256"] == digest->second) {
        accepted = true;
      }
    }
    answer(res, 200, {{"accepted", accepted}});
  }

  void record_agreement(const httplib::Request& req, const std::string& key, httplib::Response& res) {
    Json body = Json::parse(req.body, nullptr, false);
    std::string digest = text_of(body, "agreement_sha256");
    // The digest must be 64 hex digits in lower case; the same digest in capitals is refused.
    bool hex = digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    if (!body.is_object() || !hex || text_of(body, "agreement_version") != "1" ||
        text_of(body, "package_id").empty()) {
      answer(res, 409, {{"error", "this is not an agreement record"}});
      return;
    }
    // The notice is optional, but once present it must be complete. A notice that is not an object
    // reads as empty fields and is refused like an incomplete one.
    if (body.contains("notice")) {
      const Json& notice = body["notice"];
      if (text_of(notice, "notice_sha256").size() != 64 || text_of(notice, "tool_version").empty() ||
          text_of(notice, "accepted_at").empty()) {
        answer(res, 409, {{"error", "the Shelfpack notice record is not valid"}});
        return;
      }
    }
    Json record = body;
    // Set after the copy, so a "key" member in the body is overwritten by the key that made the
    // call. The query above compares with it.
    record["key"] = key;
    record["agreement_id"] = new_id("agr");
    agreements.push_back(record);
    answer(res, 201, {{"recorded", true}, {"agreement_id", record["agreement_id"]}});
  }

  // ---- inspection and control --------------------------------------------

  Json state_json() const {
    // The caller holds the mutex, which makes this one consistent picture of stores, items and
    // imports.
    Json out = {{"stores", Json::array()}, {"items", Json::array()}};
    for (const Store& store : stores) {
      Json entry = store.record;
      entry["page"] = store.page;
      entry["files"] = files_json(store.files);
      out["stores"].push_back(entry);
    }
    for (const Item& item : items) {
      out["items"].push_back({{"source", item.source},
                              {"source_id", item.source_id},
                              {"kind", item.kind},
                              {"resource_id", item.resource_id},
                              {"store_id", item.store_id},
                              {"times_imported", item.times_imported},
                              {"refused", item.refused},
                              {"values", item.values},
                              {"files", files_json(item.files)},
                              {"reviews", item.reviews},
                              {"questions", item.questions}});
    }
    Json agreements_out = Json::array();
    // Works on a copy, because the stored agreement needs its key for later queries.
    for (Json agreement : agreements) {
      agreement.erase("key");  // the inspection never shows a key
      agreements_out.push_back(agreement);
    }
    out["agreements"] = agreements_out;
    Json imports_out = Json::array();
    for (const auto& [id, import] : imports) {
      Json slots = Json::array();
      for (size_t i = 0; i < import.slots.size(); ++i) {
        const Slot& slot = import.slots[i];
        // The number is the one in the upload path, so a slot can be matched with the PUT recorded
        // for it.
        slots.push_back({{"item", i + 1}, {"path", slot.path}, {"role", slot.role}, {"received", slot.received}});
      }
      imports_out.push_back({{"import_id", id}, {"store_id", import.store_id}, {"files", slots}});
    }
    out["imports"] = imports_out;
    out["validations"] = validations;
    out["dropped_reviews"] = dropped_reviews;
    // Comes from the relay, not from the guarded state, so it keeps counting across a reset.
    out["connections"] = relay->accepted();
    return out;
  }

  Json requests_json() const {
    Json out = Json::array();
    for (const RecordedRequest& request : requests) {
      Json headers = Json::object();
      for (const auto& [name, value] : request.headers) {
        // A JSON object holds one value per name, so a header sent twice shows its first value
        // here; requests() keeps both.
        if (!headers.contains(name)) headers[name] = value;
      }
      Json entry = {{"method", request.method}, {"target", request.target}, {"headers", headers}};
      // A JSON string has to be valid UTF-8, so other bodies go out as base64 under a different
      // key. The size below is that of the raw bytes in both cases.
      if (is_valid_utf8(request.body)) {
        entry["body"] = request.body;
      } else {
        entry["body_base64"] = base64_encode(request.body);
      }
      entry["body_size"] = request.body.size();
      out.push_back(entry);
    }
    return out;
  }

  // Keys left out keep the defaults of Script. A number of the wrong type throws and becomes a 400
  // in control, while text of the wrong type reads as empty.
  static Script script_from(const Json& body) {
    Script script;
    script.method = text_of(body, "method");
    script.path = text_of(body, "path");
    script.body_has = text_of(body, "body_has");
    script.times = body.value("times", 1);
    script.status = body.value("status", 500);
    script.body = text_of(body, "body");
    // The test keeps the default type: without it a missing key would read as empty text and
    // replace "application/json".
    if (body.contains("content_type")) script.content_type = text_of(body, "content_type");
    if (body.contains("headers") && body["headers"].is_object()) {
      for (const auto& [name, value] : body["headers"].items()) {
        if (value.is_string()) script.headers[name] = value.get<std::string>();
      }
    }
    script.delay_ms = body.value("delay_ms", 0);
    script.body_size = body.value("body_size", uint64_t{0});
    return script;
  }

  void control(const httplib::Request& req, const Target& target, httplib::Response& res) {
    // A path with more or fewer than two segments leaves this empty, which matches no call and
    // ends in the 404.
    const std::string& what = target.segments.size() == 2 ? target.segments[1] : std::string();
    // An empty body counts as an empty object, so a reset can be posted without one. A malformed
    // body is not an object and is refused by the next test.
    Json body = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
    if (req.method == "POST" && !body.is_object()) {
      error(res, 400, "control calls take a JSON object");
      return;
    }
    // Reading a member of the wrong type throws, and the handler below turns that into a 400 with
    // the library's message.
    try {
      if (req.method == "GET" && what == "state") {
        std::lock_guard<std::mutex> lock(mutex);
        return answer(res, 200, state_json());
      }
      if (req.method == "GET" && what == "requests") {
        std::lock_guard<std::mutex> lock(mutex);
        return answer(res, 200, requests_json());
      }
      if (req.method == "POST" && what == "reset") {
        std::lock_guard<std::mutex> lock(mutex);
        clear_state();
        return answer(res, 200, {{"ok", true}});
      }
      if (req.method == "POST" && what == "script") {
        // Read before the lock and the queue, so a script that cannot be read adds nothing.
        Script script = script_from(body);
        std::lock_guard<std::mutex> lock(mutex);
        scripts.push_back(std::move(script));
        return answer(res, 200, {{"ok", true}});
      }
      if (req.method == "POST" && what == "drop") {
        // Goes to the relay without the mutex, because it touches none of the state that the mutex
        // guards.
        relay->drop_next(body.value("count", 1), text_of(body, "match"));
        return answer(res, 200, {{"ok", true}});
      }
      if (req.method == "POST" && what == "config") {
        std::lock_guard<std::mutex> lock(mutex);
        // Keys left out keep their present value, so one setting can be changed alone; configure()
        // instead replaces all of them.
        if (body.contains("unknown_standards")) {
          settings.unknown_standards = body["unknown_standards"].get<std::vector<std::string>>();
        }
        if (body.contains("ignore_reviews_reason")) settings.ignore_reviews_reason = text_of(body, "ignore_reviews_reason");
        if (body.contains("validate_problems")) settings.validate_problems = body["validate_problems"];
        settings.shopify_broker = body.value("shopify_broker", settings.shopify_broker);
        settings.etsy_broker = body.value("etsy_broker", settings.etsy_broker);
        return answer(res, 200, {{"ok", true}});
      }
      if (req.method == "POST" && what == "sign_in") {
        // Starts from the defaults, so unlike the config call a key left out is passed on as
        // empty, not as its earlier value.
        SignInSettings sign_in_settings;
        sign_in_settings.connect_error = text_of(body, "connect_error");
        sign_in_settings.shopify_store = text_of(body, "shopify_store");
        std::lock_guard<std::mutex> lock(mutex);
        sign_in.configure(std::move(sign_in_settings));
        return answer(res, 200, {{"ok", true}});
      }
      if (req.method == "POST" && what == "etsy_shop") {
        std::lock_guard<std::mutex> lock(mutex);
        etsy_shop.set_shop(body);
        return answer(res, 200, {{"ok", true}});
      }
      if (req.method == "POST" && what == "stores") {
        std::lock_guard<std::mutex> lock(mutex);
        std::string id = add_store(text_of(body, "store_name"), body.value("active", true));
        return answer(res, 201, {{"store_id", id}});
      }
    } catch (const nlohmann::json::exception& e) {
      return error(res, 400, e.what());
    }
    error(res, 404, "no such control call");
  }
};

FakeGateway::FakeGateway(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  httplib::Server& server = impl_->server;
  // The handler keeps a plain pointer. It stays valid because Impl lives on the heap and the
  // destructor joins the server's thread before Impl goes.
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->handle(req, res);
  };
  // Every path, also one with a decoded line break, reaches the handler.
  const char* any = "[\\s\\S]*";
  // The library routes by method first, so each one is registered even where the gateway has no
  // call for it; such requests are then recorded and get the gateway's own 404.
  server.Get(any, handler);
  server.Post(any, handler);
  server.Put(any, handler);
  server.Delete(any, handler);
  server.Patch(any, handler);
  keep_connections_open(server);
  // The server takes whatever port is free; the port from the options is for the relay, which
  // clients connect to.
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "fake gateway: cannot listen on 127.0.0.1\n");
    std::abort();
  }
  // Listening blocks until stop(), so it needs a thread of its own. The socket is bound already,
  // and a failure to bind has shown itself above.
  impl_->server_thread = std::thread([&server] { server.listen_after_bind(); });
  // The server's stop() does nothing until its loop runs, so a gateway
  // dropped at once would never be joined: wait for the loop first.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::microseconds(50));
  // Built last, because it needs the server's port and should find the server running when the
  // first client connects.
  impl_->relay = std::make_unique<Relay>(impl_->options.port, static_cast<uint16_t>(port),
                                         std::chrono::milliseconds(impl_->options.one_way_delay_ms));
}

FakeGateway::~FakeGateway() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Changed under the mutex so that a delayed answer cannot test the flag, miss the signal and
    // then sleep for its full time.
    impl_->stopping = true;
  }
  impl_->stopping_signal.notify_all();
  // The relay goes before the server it forwards to. The join comes last: it waits for handlers
  // still at work, and a thread destroyed unjoined would end the process.
  impl_->relay.reset();
  impl_->server.stop();
  impl_->server_thread.join();
}

uint16_t FakeGateway::port() const { return impl_->relay->port(); }

std::string FakeGateway::url() const { return fill("http://127.0.0.1:{}", port()); }

// Needs no lock, since the options are not changed after the constructor.
const Options& FakeGateway::options() const { return impl_->options; }

Json FakeGateway::state() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->state_json();
}

// Returns a copy, so a test can walk through it while further requests are being recorded.
std::vector<RecordedRequest> FakeGateway::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

Json FakeGateway::requests_json() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests_json();
}

// Forgets the requests alone; stores, items and waiting scripts stay, which lets a test look at
// one step at a time.
void FakeGateway::clear_requests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->requests.clear();
}

void FakeGateway::script(Script script) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->scripts.push_back(std::move(script));
}

void FakeGateway::drop_next_connections(int count, std::string match) {
  impl_->relay->drop_next(count, std::move(match));
}

void FakeGateway::close_idle_connections() { impl_->relay->close_idle(); }

uint64_t FakeGateway::connections() const { return impl_->relay->accepted(); }

int FakeGateway::open_connections() const { return impl_->relay->open(); }

// Replaces every setting, so a field not set by the caller goes back to its default.
void FakeGateway::configure(Settings settings) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->settings = std::move(settings);
}

std::string FakeGateway::add_store(const std::string& name, bool active) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->add_store(name, active);
}

void FakeGateway::configure_sign_in(SignInSettings settings) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->sign_in.configure(std::move(settings));
}

Json FakeGateway::sign_in_state() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->sign_in.state();
}

// Takes the lock although it answers no request, because the service it asks is shared with the
// handler threads.
Json FakeGateway::sign_in_tokens(const std::string& shop, const std::string& store) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->sign_in.issue(shop, store);
}

void FakeGateway::set_etsy_shop(Json shop) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->etsy_shop.set_shop(std::move(shop));
}

// Does the same as the reset control call; the server keeps running on the same port.
void FakeGateway::reset() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->clear_state();
}

}  // namespace lf::fake
