#pragma once
// Failures travel as values: a kind that callers can branch on, and the message for the user,
// composed where the failure happens. Never classify a failure by its message text.
#include <string>
#include <utility>
#include <variant>

namespace tovenal_desktop_lib {

enum class ErrorKind {
  Internal,       // anything without a kind of its own
  TokenRejected,  // the service refused the credential; no later request can succeed with it
  Timeout,        // no complete reply in time
  Unreachable,    // no reply at all (connection refused, name not found, ...)
  Unavailable,    // the service kept failing (5xx, rate limit) through all its retries
  Cancelled,      // the user's cancel flag ended the wait
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Internal;
  // The HTTP status of the reply the failure is about, 0 when no status arrived (no
  // connection, a time-out) or the failure is not about a reply: the transport's failure and
  // the service's answer stay apart, so a caller can tell a 404 from a refused connection.
  long http_status = 0;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }
inline Error fail(ErrorKind kind, std::string message) { return Error{std::move(message), kind}; }
inline Error fail(ErrorKind kind, long http_status, std::string message) {
  return Error{std::move(message), kind, http_status};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(v_).message; }
  ErrorKind kind() const { return std::get<1>(v_).kind; }
  long http_status() const { return std::get<1>(v_).http_status; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : err_(std::move(e)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_.message; }
  ErrorKind kind() const { return err_.kind; }
  long http_status() const { return err_.http_status; }
  Error take_error() && { return std::move(err_); }

 private:
  Error err_;
  bool failed_ = false;
};

}  // namespace tovenal_desktop_lib

// Declares `var` from a Result, or returns its error from the enclosing function.
#define TOVENAL_TRY(var, expr)                                           \
  auto var##_result = (expr);                                            \
  if (!var##_result) return std::move(var##_result).take_error();        \
  auto var = std::move(var##_result).value()
// The value of a Result as an expression, or its error returned from the enclosing function
// (a statement expression, which gcc and clang accept).
#define TOVENAL_TRY_VALUE(expr)                                     \
  ({                                                                \
    auto tovenal_try_ = (expr);                                     \
    if (!tovenal_try_) return std::move(tovenal_try_).take_error(); \
    std::move(tovenal_try_).value();                                \
  })
// The same for a Result<void>, or a Result whose value is not wanted.
#define TOVENAL_CHECK(expr)                                              \
  do {                                                                   \
    if (auto tovenal_check_ = (expr); !tovenal_check_)                   \
      return std::move(tovenal_check_).take_error();                     \
  } while (0)
