/*
 * Renders a QueueError as text in two forms, both by visiting the variant that value() returns.
 * One form is a readable sentence, the other names the error type with its fields in parentheses.
 * A DatabaseFailure supplies its own text in each form.
 */
#include "download/queue_error.hpp"

#include <fmt/format.h>

#include "base/overloaded.hpp"

namespace download {

std::string QueueError::to_string() const {
  // There is no catch-all lambda, so a new error type with no matching handler fails to compile
  // here and in debug().
  return std::visit(base::Overloaded{
                        [](const ItemNotFound& e) { return fmt::format("item not found (id: {})", e.id); },
                        [](const ItemNotInProgress& e) {
                          return fmt::format("item not in progress (id: {}, status: {})", e.id, e.status);
                        },
                        [](const InvalidStatusTransition& e) {
                          return fmt::format("can't transition from {} to {}", e.from, e.to);
                        },
                        [](const DatabaseFailure& e) { return e.to_string(); },
                    },
                    value());
}

std::string QueueError::debug() const {
  // Ids go through their own debug() here, while statuses are formatted as in to_string().
  return std::visit(
      base::Overloaded{
          [](const ItemNotFound& e) { return fmt::format("ItemNotFound({})", e.id.debug()); },
          [](const ItemNotInProgress& e) {
            return fmt::format("ItemNotInProgress({}, {})", e.id.debug(), e.status);
          },
          [](const InvalidStatusTransition& e) {
            return fmt::format("InvalidStatusTransition({}, {})", e.from, e.to);
          },
          [](const DatabaseFailure& e) { return fmt::format("DatabaseFailure({})", e.debug()); },
      },
      value());
}

}  // namespace download
