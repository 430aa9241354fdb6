// The I/O error of the content reader and of the downloads that use it: a kind that callers act
// on, a message, and the HTTP client's error when one caused it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "http_client/error.hpp"

namespace file_reader {

enum class ErrorKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  Unsupported,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  UnexpectedEof,
  StorageFull,
  Interrupted,
  Other,
};

// "NotFound", "PermissionDenied", ... as the kind is spelled.
std::string_view to_string(ErrorKind kind);

// The kind an errno value maps to (ENOENT NotFound, EACCES PermissionDenied, ...).
ErrorKind kind_from_errno(int error);

class IoError {
 public:
  IoError(ErrorKind kind, std::string message);
  // An error caused by the HTTP client; the message is the client's display text.
  IoError(ErrorKind kind, http_client::Error cause);
  IoError(ErrorKind kind, std::string message, http_client::Error cause);
  // The operating system's error: "No such file or directory (os error 2)".
  static IoError from_errno(int error);
  // A file operation whose blocking worker could not complete it.
  static IoError background_task_failed();

  ErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const std::optional<http_client::Error>& cause() const { return cause_; }
  // The errno of an operating-system error.
  std::optional<int> os_code() const { return os_code_; }

  // The message alone, without the cause's.
  std::string to_string() const { return message_; }
  // Os { code: 2, kind: NotFound, message: "No such file or directory" } or
  // Custom { kind: Other, error: "...", cause: Error { ... } }.
  std::string debug() const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  ErrorKind kind_;
  std::string message_;
  std::optional<http_client::Error> cause_;
  std::optional<int> os_code_;
};

}  // namespace file_reader
