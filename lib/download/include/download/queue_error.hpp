// The error of the download queue's operations.
#pragma once

#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/core.h>

#include "base/format.hpp"
#include "db_util/error.hpp"
#include "download/item_id.hpp"

namespace download {

class QueueError {
 public:
  struct ItemNotFound {
    ItemId id;
    friend bool operator==(const ItemNotFound&, const ItemNotFound&) = default;
  };
  // The item is there but no longer InProgress; `status` is the one found.
  struct ItemNotInProgress {
    ItemId id;
    ItemStatus status = ItemStatus::Pending;
    friend bool operator==(const ItemNotInProgress&, const ItemNotInProgress&) = default;
  };
  struct InvalidStatusTransition {
    ItemStatus from = ItemStatus::Pending;
    ItemStatus to = ItemStatus::Pending;
    friend bool operator==(const InvalidStatusTransition&, const InvalidStatusTransition&) = default;
  };
  // The database's or the row reader's error.
  using DatabaseFailure = db_util::Error;
  using Variant = std::variant<ItemNotFound, ItemNotInProgress, InvalidStatusTransition, DatabaseFailure>;

  template <class T>
  requires(!std::same_as<std::remove_cvref_t<T>, QueueError> && std::constructible_from<Variant, T&&>)
      QueueError(T&& value)
      : value_(std::forward<T>(value)) {}  // NOLINT

  static QueueError item_not_found(ItemId id) { return ItemNotFound{id}; }
  static QueueError item_not_in_progress(ItemId id, ItemStatus status) {
    return ItemNotInProgress{id, status};
  }
  static QueueError invalid_status_transition(ItemStatus from, ItemStatus to) {
    return InvalidStatusTransition{from, to};
  }
  static QueueError database_failure(db_util::Error error) {
    return Variant(std::in_place_type<DatabaseFailure>, std::move(error));
  }

  const Variant& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // "item not found (id: 7)", "item not in progress (id: 7, status: Paused)",
  // "can't transition from Completed to Pending", or the database error's own text.
  std::string to_string() const;
  // "ItemNotFound(ItemId(7))", "ItemNotInProgress(ItemId(7), Paused)",
  // "InvalidStatusTransition(Completed, Pending)", "DatabaseFailure(<the error's debug form>)".
  std::string debug() const;

  friend bool operator==(const QueueError&, const QueueError&) = default;

 private:
  Variant value_;
};

}  // namespace download
