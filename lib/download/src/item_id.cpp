#include "download/item_id.hpp"

#include <array>

#include "base/quote.hpp"

namespace download {

std::string ItemId::to_string() const { return std::to_string(value); }

std::string ItemId::debug() const { return "ItemId(" + to_string() + ")"; }

namespace {
constexpr std::array<std::pair<ItemStatus, std::string_view>, 5> kNames{{
    {ItemStatus::Pending, "Pending"},
    {ItemStatus::InProgress, "InProgress"},
    {ItemStatus::Paused, "Paused"},
    {ItemStatus::Failed, "Failed"},
    {ItemStatus::Completed, "Completed"},
}};
}  // namespace

std::string_view to_string(ItemStatus status) {
  for (const auto& [value, name] : kNames)
    if (value == status) return name;
  return "Pending";
}

std::expected<ItemStatus, std::string> parse_item_status(std::string_view text) {
  for (const auto& [value, name] : kNames)
    if (name == text) return value;
  return std::unexpected("invalid value " + base::debug_quote(text) + " for enum ItemStatus");
}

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
