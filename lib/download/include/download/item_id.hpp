// The id and the status of a queued download, with their stored and display forms.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "base/format.hpp"
#include "json/codec.hpp"
#include "json/enum.hpp"

namespace download {

// The row id of an item in the `download` table. Display: "7"; debug: "ItemId(7)".
struct ItemId {
  std::int64_t value = 0;

  std::string to_string() const;
  std::string debug() const;

  friend auto operator<=>(const ItemId&, const ItemId&) = default;
};

enum class ItemStatus { Pending, InProgress, Paused, Failed, Completed };

// The status's name: its stored text, display and debug form alike.
std::string_view to_string(ItemStatus status);

// The status named exactly `text` (case counts, no trimming); otherwise the message
// "invalid value \"text\" for enum ItemStatus".
[[nodiscard]] std::expected<ItemStatus, std::string> parse_item_status(std::string_view text);

// The changes `DownloadQueue::transition` allows; a change to the same status is refused.
bool transition_allowed(ItemStatus from, ItemStatus to);

}  // namespace download

// An id is written as its number.
template <>
struct json::Codec<download::ItemId> {
  [[nodiscard]] static json::Result<download::ItemId> read(json::Reader& r) {
    auto value = json::Codec<std::int64_t>::read(r);
    if (!value) return std::unexpected(std::move(value.error()));
    return download::ItemId{*value};
  }
  static void write(json::Writer& w, download::ItemId id) { w.i64(id.value); }
};

// The statuses by their names.
template <>
struct json::Enum<download::ItemStatus> {
  using enum download::ItemStatus;
  static constexpr std::array value{json::name(Pending, "Pending"), json::name(InProgress, "InProgress"),
                                    json::name(Paused, "Paused"), json::name(Failed, "Failed"),
                                    json::name(Completed, "Completed")};
};

template <>
struct std::hash<download::ItemId> {
  std::size_t operator()(const download::ItemId& id) const noexcept {
    return std::hash<std::int64_t>{}(id.value);
  }
};
