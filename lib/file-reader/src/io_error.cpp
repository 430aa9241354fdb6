/*
 * Gives failures from the system and from the HTTP client one common form: a kind, a message and,
 * where there is one, the OS code or client error behind it. An errno enters through from_errno,
 * which maps it with kind_from_errno and then records the raw code on the new object. debug()
 * picks its layout by which of these details is present, looking at the OS code first.
 */
#include "file_reader/io_error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/quote.hpp"

namespace file_reader {

std::string_view to_string(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::PermissionDenied: return "PermissionDenied";
    case ErrorKind::AlreadyExists: return "AlreadyExists";
    case ErrorKind::Unsupported: return "Unsupported";
    case ErrorKind::InvalidInput: return "InvalidInput";
    case ErrorKind::InvalidData: return "InvalidData";
    case ErrorKind::TimedOut: return "TimedOut";
    case ErrorKind::WriteZero: return "WriteZero";
    case ErrorKind::UnexpectedEof: return "UnexpectedEof";
    case ErrorKind::StorageFull: return "StorageFull";
    case ErrorKind::Interrupted: return "Interrupted";
    case ErrorKind::Other: return "Other";
  }
  // Reached only by a value outside the enumerators above. With no default label, the compiler can
  // warn when a new kind has no case.
  return "Other";
}

ErrorKind kind_from_errno(int error) {
  switch (error) {
    case ENOENT: return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS: return ErrorKind::PermissionDenied;
    case EEXIST: return ErrorKind::AlreadyExists;
    case EINVAL:
    case ENAMETOOLONG:
    case ENOTDIR:
    case EISDIR: return ErrorKind::InvalidInput;
    case ETIMEDOUT: return ErrorKind::TimedOut;
    case ENOSPC:
    case EDQUOT: return ErrorKind::StorageFull;
    case EINTR: return ErrorKind::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP: return ErrorKind::Unsupported;
    default: return ErrorKind::Other;
  }
}

IoError::IoError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

// message_ must be declared before cause_: members are initialised in declaration order, and the
// text has to be read before cause is moved from.
IoError::IoError(ErrorKind kind, http_client::Error cause)
    : kind_(kind), message_(cause.to_string()), cause_(std::move(cause)) {}

IoError::IoError(ErrorKind kind, std::string message, http_client::Error cause)
    : kind_(kind), message_(std::move(message)), cause_(std::move(cause)) {}

IoError IoError::from_errno(int error) {
  // On Linux, ENOENT gives "No such file or directory (os error 2)" with the kind NotFound.
  IoError result(kind_from_errno(error), fmt::format("{} (os error {})", std::strerror(error), error));
  result.os_code_ = error;
  return result;
}

IoError IoError::background_task_failed() { return IoError(ErrorKind::Other, "background task failed"); }

std::string IoError::debug() const {
  if (os_code_) {
    // The text is looked up again from the code, since message_ already ends in "(os error N)" and
    // would show the number twice. Doubled braces print as single ones.
    return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", *os_code_, file_reader::to_string(kind_),
                       base::debug_quote(std::strerror(*os_code_)));
  }
  if (cause_) {
    return fmt::format("Custom {{ kind: {}, error: {}, cause: {} }}", file_reader::to_string(kind_),
                       base::debug_quote(message_), cause_->debug());
  }
  return fmt::format("Custom {{ kind: {}, error: {} }}", file_reader::to_string(kind_),
                     base::debug_quote(message_));
}

}  // namespace file_reader
