#include "download/queue_error.hpp"

#include <fmt/format.h>

namespace download {

QueueError QueueError::item_not_found(ItemId id) {
  QueueError e(Kind::ItemNotFound);
  e.id_ = id;
  return e;
}

QueueError QueueError::item_not_in_progress(ItemId id, ItemStatus status) {
  QueueError e(Kind::ItemNotInProgress);
  e.id_ = id;
  e.from_ = status;
  return e;
}

QueueError QueueError::invalid_status_transition(ItemStatus from, ItemStatus to) {
  QueueError e(Kind::InvalidStatusTransition);
  e.from_ = from;
  e.to_ = to;
  return e;
}

QueueError QueueError::database_failure(db_util::Error error) {
  QueueError e(Kind::DatabaseFailure);
  e.db_ = std::move(error);
  return e;
}

const db_util::Error* QueueError::database_error() const {
  return kind_ == Kind::DatabaseFailure ? &db_ : nullptr;
}

std::string QueueError::to_string() const {
  switch (kind_) {
    case Kind::ItemNotFound: return fmt::format("item not found (id: {})", id_);
    case Kind::ItemNotInProgress:
      return fmt::format("item not in progress (id: {}, status: {})", id_, from_);
    case Kind::InvalidStatusTransition:
      return fmt::format("can't transition from {} to {}", from_, to_);
    case Kind::DatabaseFailure: return db_.to_string();
  }
  return {};
}

std::string QueueError::debug() const {
  switch (kind_) {
    case Kind::ItemNotFound: return fmt::format("ItemNotFound({})", id_.debug());
    case Kind::ItemNotInProgress:
      return fmt::format("ItemNotInProgress({}, {})", id_.debug(), from_);
    case Kind::InvalidStatusTransition:
      return fmt::format("InvalidStatusTransition({}, {})", from_, to_);
    case Kind::DatabaseFailure: return fmt::format("DatabaseFailure({})", db_.debug());
  }
  return {};
}

}  // namespace download
