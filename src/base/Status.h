#pragma once
// The one way a fallible operation reports back: success, or a failure with
// one line that names what failed and why (a file and the system's reason,
// a device and what it refused). `Result<T>` carries a value on success
// instead. Both must be looked at: ignoring a failure is a compile warning.

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace orv {

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  static Status success() { return {}; }
  static Status failure(std::string why) {
    Status s;
    s.failed_ = true;
    s.message_ = std::move(why);
    return s;
  }

  bool ok() const { return !failed_; }
  // Empty on success.
  const std::string& message() const { return message_; }

 private:
  bool failed_ = false;
  std::string message_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a success
  Result(Status failure) : status_(std::move(failure)) { assert(!status_.ok()); }  // NOLINT

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  const std::string& message() const { return status_.message(); }

  T& value() {
    assert(ok());
    return *value_;
  }
  T* operator->() { return &value(); }
  T& operator*() { return value(); }
  // The value, or `fallback` after a failure (for callers that report the
  // failure and go on with defaults).
  T valueOr(T fallback) && { return value_ ? std::move(*value_) : std::move(fallback); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace orv
