#include "content/error.hpp"

#include "content/item.hpp"

namespace content {

ContentError ContentError::event_listener_not_found(EventListenerId id) {
  ContentError e(Kind::EventListenerNotFound);
  e.listener_id_ = id;
  return e;
}

ContentError ContentError::item_not_found(ItemId id) {
  ContentError e(Kind::ItemNotFound);
  e.item_id_ = id;
  return e;
}

ContentError ContentError::database_failure(db_util::Error error) {
  ContentError e(Kind::DatabaseFailure);
  e.database_ = std::move(error);
  return e;
}

ContentError ContentError::duration_out_of_range(std::uint64_t secs) {
  ContentError e(Kind::DurationOutOfRange);
  e.secs_ = secs;
  return e;
}

ContentError ContentError::called_from_listener() { return ContentError(Kind::CalledFromListener); }

std::string ContentError::to_string() const {
  switch (kind_) {
    case Kind::EventListenerNotFound:
      return fmt::format("event listener not found (id: {})", listener_id_);
    case Kind::ItemNotFound:
      return fmt::format("item not found (id: {})", item_id_);
    case Kind::DatabaseFailure:
      return database_->to_string();
    case Kind::DurationOutOfRange:
      return fmt::format("duration out of range ({} s; at most {} s)", secs_, kMaxStoredSecs);
    case Kind::CalledFromListener:
      return "content operation called from a content listener";
  }
  return {};
}

std::string ContentError::debug() const {
  switch (kind_) {
    case Kind::EventListenerNotFound:
      return fmt::format("EventListenerNotFound({})", listener_id_.debug());
    case Kind::ItemNotFound:
      return fmt::format("ItemNotFound({})", item_id_.debug());
    case Kind::DatabaseFailure:
      return fmt::format("DatabaseFailure({})", database_->debug());
    case Kind::DurationOutOfRange:
      return fmt::format("DurationOutOfRange({})", secs_);
    case Kind::CalledFromListener:
      return "CalledFromListener";
  }
  return {};
}

}  // namespace content
