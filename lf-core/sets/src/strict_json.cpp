#include "lf/sets/strict_json.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "lf/base/text.h"

namespace lf {

namespace {

// Objects up to this size are searched for a repeated key directly; larger
// ones get a hash index, so that a crafted object of a million keys stays
// linear (ordered_json's own lookup is a linear scan per key).
constexpr size_t INDEX_FROM = 16;

// Builds the document from nlohmann's SAX events. Unlike nlohmann's own DOM
// builder it indexes large objects and stops at MAX_JSON_DEPTH.
class DomBuilder {
 public:
  explicit DomBuilder(Json& root, bool refuse_repeated_keys = false)
      : root_(root), refuse_repeated_keys_(refuse_repeated_keys) {}

  bool null() { return value(nullptr); }
  bool boolean(bool b) { return value(b); }
  bool number_integer(Json::number_integer_t n) { return value(n); }
  bool number_unsigned(Json::number_unsigned_t n) { return value(n); }
  bool number_float(Json::number_float_t n, const std::string& /*text*/) { return value(n); }
  bool string(std::string& text) { return value(std::move(text)); }
  bool binary(Json::binary_t& bytes) { return value(std::move(bytes)); }

  bool start_object(size_t /*size*/) { return open(Json::object()); }
  bool start_array(size_t /*size*/) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    Frame& frame = frames_.back();
    const size_t members = frame.node->size();
    pending_ = &slot_for(frame, std::move(name));
    if (refuse_repeated_keys_ && frame.node->size() == members) {
      error_ = "a key is given twice in one object";
      return false;
    }
    return true;
  }

  bool parse_error(size_t /*position*/, const std::string& /*token*/, const nlohmann::detail::exception& error) {
    error_ = error.what();
    // nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
    if (auto end = error_.find("] "); !error_.empty() && error_[0] == '[' && end != std::string::npos) {
      error_.erase(0, end + 2);
    }
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Json* node;
    std::unordered_map<std::string, size_t> index;  // filled once the object has INDEX_FROM members
  };

  template <class Value>
  bool value(Value&& v) {
    put(std::forward<Value>(v));
    return true;
  }

  template <class Value>
  Json* put(Value&& value) {
    if (frames_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Json* parent = frames_.back().node;
    if (parent->is_array()) {
      auto& items = parent->get_ref<Json::array_t&>();
      items.emplace_back(std::forward<Value>(value));
      return &items.back();
    }
    *pending_ = Json(std::forward<Value>(value));
    return pending_;
  }

  bool open(Json empty) {
    if (frames_.size() >= MAX_JSON_DEPTH) {
      too_deep_ = true;
      return false;
    }
    frames_.push_back(Frame{put(std::move(empty)), {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  // The member that a key names: the existing one for a repeated key (its
  // value is about to be replaced), else a new one at the end.
  Json& slot_for(Frame& frame, std::string name) {
    // ordered_json's object is a vector of members underneath.
    Json::object_t::Container& members = frame.node->get_ref<Json::object_t&>();
    if (frame.index.empty() && members.size() >= INDEX_FROM) {
      for (size_t i = 0; i < members.size(); ++i) frame.index.emplace(members[i].first, i);
    }
    if (frame.index.empty()) {
      for (auto& member : members) {
        if (member.first == name) return member.second;
      }
    } else {
      auto found = frame.index.find(name);
      if (found != frame.index.end()) return members[found->second].second;
      frame.index.emplace(name, members.size());
    }
    members.emplace_back(std::move(name), nullptr);
    return members.back().second;
  }

  Json& root_;
  bool refuse_repeated_keys_;
  std::vector<Frame> frames_;
  Json* pending_ = nullptr;
  bool too_deep_ = false;
  std::string error_;
};

// Where the nesting first goes deeper than MAX_JSON_DEPTH, counted the way
// nlohmann counts (lines from 1, columns in bytes).
std::string depth_place(std::string_view bytes) {
  size_t depth = 0;
  size_t line = 1;
  size_t column = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : bytes) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return fill("line {}, column {}", line, column);
}

Result<Json> parse_with_builder(std::string_view bytes, bool refuse_repeated_keys) {
  Json root;
  DomBuilder builder(root, refuse_repeated_keys);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &builder);
  } catch (const std::exception& e) {
    return Error(ErrorKind::InvalidData, e.what());
  }
  if (parsed) return root;
  if (builder.too_deep()) {
    return Error(ErrorKind::InvalidData, fill("nested deeper than {} levels at {}", MAX_JSON_DEPTH, depth_place(bytes)));
  }
  return Error(ErrorKind::InvalidData, builder.error());
}

}  // namespace

Result<Json> parse_strict_json(std::string_view bytes) { return parse_with_builder(bytes, false); }

Result<Json> parse_strict_json_unique_keys(std::string_view bytes) { return parse_with_builder(bytes, true); }

}  // namespace lf
