// Errors are values: a function that can fail returns Result<T, E>, which holds
// either its value or its error. Nothing throws across folders.
//
//   Result<int> parse(std::string_view s);
//   auto r = parse("42");
//   if (!r) return fail(r.error());
//   use(*r);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/fatal.h"

namespace quorvel::core {

// The common error: a message that says what was wrong, and where, when known.
struct Error {
  std::string message;
  std::optional<std::string> file;
  std::optional<std::uint64_t> line;
  std::optional<std::uint64_t> column;

  bool operator==(const Error&) const = default;
};

// Renders "file:line:column: message", leaving out what is unknown.
std::string to_string(const Error& error);

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

inline Failure<Error> fail_message(std::string message) { return {Error{std::move(message)}}; }

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Failure<F> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { check_value(); return std::get<0>(state_); }
  const T& value() const& { check_value(); return std::get<0>(state_); }
  T&& value() && { check_value(); return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { check_error(); return std::get<1>(state_); }
  E&& error() && { check_error(); return std::get<1>(std::move(state_)); }

 private:
  void check_value() const {
    if (!ok()) fatal("Result: value() called on an error");
  }
  void check_error() const {
    if (ok()) fatal("Result: error() called on a value");
  }
  std::variant<T, E> state_;
};

// Result of an operation that yields nothing but can fail.
struct Ok {
  bool operator==(const Ok&) const = default;
};

template <class E = Error>
using Status = Result<Ok, E>;

}  // namespace quorvel::core
