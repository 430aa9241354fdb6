/*
 * Turns a ContentError into text in two forms: to_string gives a readable message, debug gives the
 * case's name with what it carries. Both visit the variant behind value() with one lambda per case
 * and no catch-all, so a new case does not compile until each of them has a branch for it.
 */
#include "content/error.hpp"

#include <fmt/format.h>

#include "base/overloaded.hpp"
#include "content/item.hpp"

namespace content {

std::string ContentError::to_string() const {
  return std::visit(base::Overloaded{
                        [](const EventListenerNotFound& e) {
                          return fmt::format("event listener not found (id: {})", e.id);
                        },
                        [](const ItemNotFound& e) { return fmt::format("item not found (id: {})", e.id); },
                        [](const DatabaseFailure& e) { return e.to_string(); },
                        [](const DurationOutOfRange& e) {
                          // store_time passes only the whole seconds, so a fraction never shows
                          // here; the limit is the one to_stored_micros tests first.
                          return fmt::format("duration out of range ({} s; at most {} s)", e.secs,
                                             kMaxStoredSecs);
                        },
                        [](const CalledFromListener&) {
                          return std::string("content operation called from a content listener");
                        },
                    },
                    value());
}

std::string ContentError::debug() const {
  return std::visit(
      base::Overloaded{
          [](const EventListenerNotFound& e) {
            return fmt::format("EventListenerNotFound({})", e.id.debug());
          },
          [](const ItemNotFound& e) { return fmt::format("ItemNotFound({})", e.id.debug()); },
          [](const DatabaseFailure& e) { return fmt::format("DatabaseFailure({})", e.debug()); },
          [](const DurationOutOfRange& e) { return fmt::format("DurationOutOfRange({})", e.secs); },
          [](const CalledFromListener&) { return std::string("CalledFromListener"); },
      },
      value());
}

}  // namespace content
