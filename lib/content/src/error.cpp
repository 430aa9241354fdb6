#include "content/error.hpp"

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

std::string ContentError::to_string() const {
  switch (kind_) {
    case Kind::EventListenerNotFound:
      return fmt::format("event listener not found (id: {})", listener_id_);
    case Kind::ItemNotFound:
      return fmt::format("item not found (id: {})", item_id_);
    case Kind::DatabaseFailure:
      return database_->to_string();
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
  }
  return {};
}

}  // namespace content
