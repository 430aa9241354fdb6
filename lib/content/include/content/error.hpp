#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "content/ids.hpp"
#include "db_util/error.hpp"

namespace content {

// The failures of the content library's operations.
class ContentError {
 public:
  enum class Kind {
    EventListenerNotFound,
    ItemNotFound,
    DatabaseFailure,
    DurationOutOfRange,
    CalledFromListener,  // a change or (un)registration from inside a listener's task
  };

  static ContentError event_listener_not_found(EventListenerId id);
  static ContentError item_not_found(ItemId id);
  static ContentError database_failure(db_util::Error error);
  // A duration whose microseconds do not fit the stored 64-bit column.
  static ContentError duration_out_of_range(std::uint64_t secs);
  // Called inside a listener's task, where the change's own dispatch would wait for that task.
  static ContentError called_from_listener();

  Kind kind() const { return kind_; }
  ItemId item_id() const { return item_id_; }
  EventListenerId listener_id() const { return listener_id_; }
  // The database's or the row reader's error (DatabaseFailure only).
  const std::optional<db_util::Error>& database_error() const { return database_; }

  // "item not found (id: 7)", "event listener not found (id: 3)", the database error's text, or
  // "duration out of range (10000000000000 s; at most 9223372036854 s)", or
  // "content operation called from a content listener".
  std::string to_string() const;
  // ItemNotFound(ItemId(7)), EventListenerNotFound(EventListenerId(3)), DatabaseFailure(...),
  // DurationOutOfRange(10000000000000), CalledFromListener.
  std::string debug() const;

 private:
  explicit ContentError(Kind kind) : kind_(kind) {}

  Kind kind_;
  ItemId item_id_;
  EventListenerId listener_id_;
  std::uint64_t secs_ = 0;
  std::optional<db_util::Error> database_;
};

}  // namespace content

template <>
struct fmt::formatter<content::ContentError> : fmt::formatter<std::string_view> {
  auto format(const content::ContentError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
