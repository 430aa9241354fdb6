#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include <fmt/core.h>

#include "base/format.hpp"
#include "base/variant_error.hpp"
#include "content/ids.hpp"
#include "db_util/error.hpp"

namespace content {

namespace content_errors {

struct EventListenerNotFound {
  EventListenerId id;
  friend bool operator==(const EventListenerNotFound&, const EventListenerNotFound&) = default;
};
struct ItemNotFound {
  ItemId id;
  friend bool operator==(const ItemNotFound&, const ItemNotFound&) = default;
};
// A duration whose microseconds do not fit the stored 64-bit column.
struct DurationOutOfRange {
  std::uint64_t secs = 0;
  friend bool operator==(const DurationOutOfRange&, const DurationOutOfRange&) = default;
};
// A change or (un)registration from inside a listener's task, where the change's own dispatch
// would wait for that task.
struct CalledFromListener {
  friend bool operator==(const CalledFromListener&, const CalledFromListener&) = default;
};

}  // namespace content_errors

// The failures of the content library's operations.
class ContentError
    : public base::VariantError<content_errors::EventListenerNotFound, content_errors::ItemNotFound,
                                db_util::Error, content_errors::DurationOutOfRange,
                                content_errors::CalledFromListener> {
 public:
  using VariantError::VariantError;
  using EventListenerNotFound = content_errors::EventListenerNotFound;
  using ItemNotFound = content_errors::ItemNotFound;
  // The database's or the row reader's error.
  using DatabaseFailure = db_util::Error;
  using DurationOutOfRange = content_errors::DurationOutOfRange;
  using CalledFromListener = content_errors::CalledFromListener;

  static ContentError event_listener_not_found(EventListenerId id) { return EventListenerNotFound{id}; }
  static ContentError item_not_found(ItemId id) { return ItemNotFound{id}; }
  static ContentError database_failure(db_util::Error error) {
    return Variant(std::in_place_type<DatabaseFailure>, std::move(error));
  }
  static ContentError duration_out_of_range(std::uint64_t secs) { return DurationOutOfRange{secs}; }
  static ContentError called_from_listener() { return CalledFromListener{}; }

  // "item not found (id: 7)", "event listener not found (id: 3)", the database error's text, or
  // "duration out of range (10000000000000 s; at most 9223372036854 s)", or
  // "content operation called from a content listener".
  std::string to_string() const;
  // ItemNotFound(ItemId(7)), EventListenerNotFound(EventListenerId(3)), DatabaseFailure(...),
  // DurationOutOfRange(10000000000000), CalledFromListener.
  std::string debug() const;
};

}  // namespace content
