#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/core.h>

#include "base/format.hpp"
#include "content/ids.hpp"
#include "db_util/error.hpp"

namespace content {

// The failures of the content library's operations.
class ContentError {
 public:
  struct EventListenerNotFound {
    EventListenerId id;
    friend bool operator==(const EventListenerNotFound&, const EventListenerNotFound&) = default;
  };
  struct ItemNotFound {
    ItemId id;
    friend bool operator==(const ItemNotFound&, const ItemNotFound&) = default;
  };
  // The database's or the row reader's error.
  using DatabaseFailure = db_util::Error;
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
  using Variant = std::variant<EventListenerNotFound, ItemNotFound, DatabaseFailure, DurationOutOfRange,
                               CalledFromListener>;

  template <class T>
  requires(!std::same_as<std::remove_cvref_t<T>, ContentError> && std::constructible_from<Variant, T&&>)
      ContentError(T&& value)
      : value_(std::forward<T>(value)) {}  // NOLINT

  static ContentError event_listener_not_found(EventListenerId id) { return EventListenerNotFound{id}; }
  static ContentError item_not_found(ItemId id) { return ItemNotFound{id}; }
  static ContentError database_failure(db_util::Error error) {
    return Variant(std::in_place_type<DatabaseFailure>, std::move(error));
  }
  static ContentError duration_out_of_range(std::uint64_t secs) { return DurationOutOfRange{secs}; }
  static ContentError called_from_listener() { return CalledFromListener{}; }

  const Variant& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // "item not found (id: 7)", "event listener not found (id: 3)", the database error's text, or
  // "duration out of range (10000000000000 s; at most 9223372036854 s)", or
  // "content operation called from a content listener".
  std::string to_string() const;
  // ItemNotFound(ItemId(7)), EventListenerNotFound(EventListenerId(3)), DatabaseFailure(...),
  // DurationOutOfRange(10000000000000), CalledFromListener.
  std::string debug() const;

  friend bool operator==(const ContentError&, const ContentError&) = default;

 private:
  Variant value_;
};

}  // namespace content
