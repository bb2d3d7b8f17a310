#include "lf/sets/strict_json.h"

#include <deque>
#include <string>
#include <type_traits>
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
//
// An object's members are gathered in a list of their own and moved into
// the object when it closes. ordered_json keeps members as pairs with a
// const key, which a growing vector can only copy, values and all: built in
// place, every product of a large set would be copied over and over as
// its members arrive. The lists are kept from one object to the next at the
// same depth, so a document of many small objects reuses their room.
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
    Frame& frame = frames_[depth_ - 1];
    const size_t members = frame.members.size();
    pending_ = &slot_for(frame, std::move(name));
    if (refuse_repeated_keys_ && frame.members.size() == members) {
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
  using Member = std::pair<std::string, Json>;
  static_assert(std::is_nothrow_move_constructible_v<Member>, "a growing list must move its members");

  using KeyIndex = std::unordered_map<std::string, size_t>;  // key -> position in `members`

  struct Frame {
    Json* node = nullptr;
    std::vector<Member> members;  // an object's, until it closes
    KeyIndex index;               // filled once the object has INDEX_FROM members
  };

  template <class Value>
  bool value(Value&& v) {
    put(std::forward<Value>(v));
    return true;
  }

  template <class Value>
  Json* put(Value&& value) {
    if (depth_ == 0) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Json* parent = frames_[depth_ - 1].node;
    if (parent->is_array()) {
      auto& items = parent->get_ref<Json::array_t&>();
      items.emplace_back(std::forward<Value>(value));
      return &items.back();
    }
    *pending_ = Json(std::forward<Value>(value));
    return pending_;
  }

  bool open(Json empty) {
    if (depth_ >= MAX_JSON_DEPTH) {
      too_deep_ = true;
      return false;
    }
    Json* node = put(std::move(empty));
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& frame = frames_[depth_++];
    frame.node = node;
    frame.members.clear();
    // A fresh index rather than a cleared one: clearing walks every bucket,
    // and a large object's many buckets would cost each small object after
    // it at the same depth.
    if (!frame.index.empty()) frame.index = KeyIndex();
    return true;
  }

  bool close() {
    Frame& frame = frames_[--depth_];
    if (frame.node->is_object()) {
      Json::object_t::Container& members = frame.node->get_ref<Json::object_t&>();
      members.reserve(frame.members.size());
      for (Member& member : frame.members) members.emplace_back(std::move(member.first), std::move(member.second));
      frame.members.clear();
    }
    return true;
  }

  // The member that a key names: the existing one for a repeated key (its
  // value is about to be replaced), else a new one at the end.
  static Json& slot_for(Frame& frame, std::string name) {
    std::vector<Member>& members = frame.members;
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
  // [0, depth_) are open, the rest keep their room. A deque, so that a
  // frame added never moves the others, whose nodes may lie in their lists.
  std::deque<Frame> frames_;
  size_t depth_ = 0;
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
