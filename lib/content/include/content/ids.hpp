#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "json/codec.hpp"
#include "runtime/listener_id.hpp"

namespace content {

// The id of a row of table `content`. Display: the number; debug: ItemId(7).
class ItemId {
 public:
  constexpr ItemId() = default;
  constexpr explicit ItemId(std::int64_t value) : value_(value) {}
  constexpr std::int64_t value() const { return value_; }
  std::string debug() const { return fmt::format("ItemId({})", value_); }
  friend constexpr auto operator<=>(ItemId, ItemId) = default;

 private:
  std::int64_t value_ = 0;
};

// The id of a registered content listener. Display: the number; debug: EventListenerId(3).
using runtime::EventListenerId;

}  // namespace content

template <>
struct fmt::formatter<content::ItemId> : fmt::formatter<std::int64_t> {
  auto format(content::ItemId id, fmt::format_context& ctx) const {
    return fmt::formatter<std::int64_t>::format(id.value(), ctx);
  }
};

// An id is written as its number.
template <>
struct json::Codec<content::ItemId> {
  [[nodiscard]] static json::Result<content::ItemId> read(json::Reader& r) {
    auto value = json::Codec<std::int64_t>::read(r);
    if (!value) return std::unexpected(std::move(value.error()));
    return content::ItemId(*value);
  }
  static void write(json::Writer& w, content::ItemId id) { w.i64(id.value()); }
};
