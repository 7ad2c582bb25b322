// Errors as values: a Result<T> holds either a T or an error sentence for the page or
// the caller; Status (Result<void>) holds nothing or an error sentence. An error also
// carries its kind, so that a caller deciding what to do next never reads the sentence.
//
//   Result<Config> r = read_config(...);
//   if (!r) return Error{r.error()};
//   use(*r);
//
// Nothing here throws on its own; value() on an error is a programming fault (asserted).
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quellmark {

// What a caller may do about an error besides showing it.
enum class ErrorKind {
  other,      // final for that attempt
  offline,    // transient (no answer, a time-out, a refused token ...): may be tried again
  duplicate,  // the back-end already holds a record with that unique value
  quitting,   // the application is on its way out and begins nothing new
};

// An error sentence. Construct it directly (`return Error{"text"};`) to fail a Result.
struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::other;
};

template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "Result<Error> is ambiguous");

 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // Lets `return "text";` build a Result<std::string>, or a braced list build a record.
  template <class U>
  requires(std::is_convertible_v<U&&, T> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
           !std::is_same_v<std::remove_cvref_t<U>, Error>) Result(U&& value)
      : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error sentence; empty on success.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(v_).text;
  }
  ErrorKind error_kind() const { return ok() ? ErrorKind::other : std::get<1>(v_).kind; }
  // Moves the error out to pass it on unchanged: `return std::move(r).take_error();`.
  Error take_error() && { return ok() ? Error{} : std::get<1>(std::move(v_)); }

  T value_or(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }
  T value_or(T fallback) && { return ok() ? std::get<0>(std::move(v_)) : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;  // success: `return {};`
  Result(Error e) : error_(std::move(e)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    static const std::string none;
    return error_ ? error_->text : none;
  }
  ErrorKind error_kind() const { return error_ ? error_->kind : ErrorKind::other; }
  Error take_error() && { return error_ ? std::move(*error_) : Error{}; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace quellmark
