// An id that cannot be mixed up with another id or a bare number. Display: the number;
// debug: the tag's name and the number, as in "ItemId(7)".
//
//   struct ItemIdTag { static constexpr std::string_view kName = "ItemId"; };
//   using ItemId = base::StrongId<ItemIdTag>;
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

#include <fmt/core.h>

namespace base {

template <class Tag, class Rep = std::int64_t>
class StrongId {
 public:
  using rep = Rep;

  constexpr StrongId() = default;
  constexpr explicit StrongId(Rep value) : value_(value) {}

  [[nodiscard]] constexpr Rep value() const { return value_; }
  [[nodiscard]] std::string to_string() const { return fmt::format("{}", value_); }
  [[nodiscard]] std::string debug() const { return fmt::format("{}({})", Tag::kName, value_); }

  friend constexpr auto operator<=>(StrongId, StrongId) = default;

 private:
  Rep value_{};
};

}  // namespace base

template <class Tag, class Rep>
struct std::hash<base::StrongId<Tag, Rep>> {
  std::size_t operator()(base::StrongId<Tag, Rep> id) const noexcept { return std::hash<Rep>{}(id.value()); }
};
