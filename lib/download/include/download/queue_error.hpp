// The error of the download queue's operations.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include <fmt/core.h>

#include "base/format.hpp"
#include "base/variant_error.hpp"
#include "db_util/error.hpp"
#include "download/item_id.hpp"

namespace download {

namespace queue_errors {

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

}  // namespace queue_errors

class QueueError : public base::VariantError<queue_errors::ItemNotFound, queue_errors::ItemNotInProgress,
                                             queue_errors::InvalidStatusTransition, db_util::Error> {
 public:
  using VariantError::VariantError;
  using ItemNotFound = queue_errors::ItemNotFound;
  using ItemNotInProgress = queue_errors::ItemNotInProgress;
  using InvalidStatusTransition = queue_errors::InvalidStatusTransition;
  // The database's or the row reader's error.
  using DatabaseFailure = db_util::Error;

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

  // "item not found (id: 7)", "item not in progress (id: 7, status: Paused)",
  // "can't transition from Completed to Pending", or the database error's own text.
  std::string to_string() const;
  // "ItemNotFound(ItemId(7))", "ItemNotInProgress(ItemId(7), Paused)",
  // "InvalidStatusTransition(Completed, Pending)", "DatabaseFailure(<the error's debug form>)".
  std::string debug() const;
};

}  // namespace download
