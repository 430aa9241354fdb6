// The error of the download queue's operations.
#pragma once

#include <string>

#include <fmt/format.h>

#include "db_util/error.hpp"
#include "download/item_id.hpp"

namespace download {

class QueueError {
 public:
  enum class Kind { ItemNotFound, ItemNotInProgress, InvalidStatusTransition, DatabaseFailure };

  static QueueError item_not_found(ItemId id);
  static QueueError item_not_in_progress(ItemId id, ItemStatus status);
  static QueueError invalid_status_transition(ItemStatus from, ItemStatus to);
  static QueueError database_failure(db_util::Error error);

  Kind kind() const { return kind_; }
  ItemId id() const { return id_; }
  // The status found (ItemNotInProgress) or the from status (InvalidStatusTransition).
  ItemStatus status() const { return from_; }
  ItemStatus from() const { return from_; }
  ItemStatus to() const { return to_; }
  // Only for DatabaseFailure.
  const db_util::Error* database_error() const;

  // "item not found (id: 7)", "item not in progress (id: 7, status: Paused)",
  // "can't transition from Completed to Pending", or the database error's own text.
  std::string to_string() const;
  // "ItemNotFound(ItemId(7))", "ItemNotInProgress(ItemId(7), Paused)",
  // "InvalidStatusTransition(Completed, Pending)", "DatabaseFailure(<the error's debug form>)".
  std::string debug() const;

  friend bool operator==(const QueueError&, const QueueError&) = default;

 private:
  QueueError(Kind kind) : kind_(kind), db_(db_util::Error::pool_closed()) {}

  Kind kind_;
  ItemId id_{};
  ItemStatus from_ = ItemStatus::Pending;
  ItemStatus to_ = ItemStatus::Pending;
  db_util::Error db_;  // meaningful only for DatabaseFailure
};

}  // namespace download

template <>
struct fmt::formatter<download::QueueError> : fmt::formatter<std::string_view> {
  auto format(const download::QueueError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
