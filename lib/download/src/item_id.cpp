/*
 * Converts item ids and statuses to text, parses statuses back, and decides which status changes
 * are permitted.
 */
#include "download/item_id.hpp"

#include "base/quote.hpp"

namespace download {

std::string ItemId::to_string() const { return std::to_string(value); }

std::string ItemId::debug() const { return "ItemId(" + to_string() + ")"; }

std::string_view to_string(ItemStatus status) {
  const std::string_view name = json::enum_name(status);
  // A value without an enumerator name prints as Pending, so the text is never empty.
  return name.empty() ? "Pending" : name;
}

std::expected<ItemStatus, std::string> parse_item_status(std::string_view text) {
  if (auto status = json::enum_from_name<ItemStatus>(text)) return *status;
  return std::unexpected("invalid value " + base::debug_quote(text) + " for enum ItemStatus");
}

// Paused and Failed items must return to Pending before they can be InProgress again. Completed is
// final, and staying in the same status is refused.
bool transition_allowed(ItemStatus from, ItemStatus to) {
  using enum ItemStatus;
  switch (from) {
    case Pending: return to == InProgress || to == Paused;
    case InProgress: return to == Paused || to == Failed || to == Completed;
    case Paused: return to == Pending;
    case Failed: return to == Pending;
    case Completed: return false;
  }
  return false;
}

}  // namespace download
