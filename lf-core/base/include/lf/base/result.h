// Failures as values: `Error` says what went wrong (a kind and a text for the
// user), `Result<T>` holds either a T or an Error, and `Status` is the
// Result of an operation that yields nothing. A concern with errors of its
// own names them as the second parameter (`Result<T, ApiError>`). No
// exception crosses a module boundary; callers look at the result.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace lf {

// The kinds callers branch on. I/O errors keep the kind of the system's
// error; everything else is Other.
enum class ErrorKind {
  Other,
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  UnexpectedEof,
  Interrupted,
  TimedOut,
};

class Error {
 public:
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  explicit Error(std::string message) : Error(ErrorKind::Other, std::move(message)) {}

  // The system's error for errno `err`: "{text} (os error {err})".
  static Error from_errno(int err);

  ErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  ErrorKind kind_;
  std::string message_;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, E>, "a Result of its own error type is ambiguous");

 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { assert(!ok()); return std::get<1>(state_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const& { assert(!ok()); return *error_; }
  E&& error() && { assert(!ok()); return *std::move(error_); }

 private:
  std::optional<E> error_;
};

using Status = Result<void>;

}  // namespace lf

// Returns the error of `expr` (a Result or Status) from the enclosing
// function, which must itself return a Result or Status.
#define LF_RETURN_IF_ERROR(expr)                      \
  do {                                                \
    auto lf_status_ = (expr);                         \
    if (!lf_status_) return std::move(lf_status_).error(); \
  } while (0)
