#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/try.hpp"
#include "json/codec.hpp"

namespace json {

// A plain enum written as a JSON string:
//   enum class ItemStatus { Pending, Paused };
//   template <> struct json::Enum<ItemStatus> {
//     static constexpr std::array value{json::name(ItemStatus::Pending, "Pending"),
//                                       json::name(ItemStatus::Paused, "Paused")};
//   };
// Reading a name not in the table fails with "unknown variant `x`, expected one of `Pending`,
// `Paused`"; a value that is no string fails with "expected value".
//
// With `static constexpr std::string_view name = "ItemStatus";` the enum reads as the unit
// variants of an enum of that name: the name as a string, or an object whose only key is the name
// with null as its value ({"Paused":null}); any other value fails with "invalid type: ...,
// expected enum ItemStatus".
template <class E>
struct EnumName {
  E value;
  std::string_view name;
};

template <class E>
constexpr EnumName<E> name(E value, std::string_view text) {
  return EnumName<E>{value, text};
}

// The table's name of a value (empty when the table lacks it), and the value of a name.
template <class E>
constexpr std::string_view enum_name(E value) {
  for (const auto& n : Enum<E>::value)
    if (n.value == value) return n.name;
  return {};
}
template <class E>
constexpr std::optional<E> enum_from_name(std::string_view text) {
  for (const auto& n : Enum<E>::value)
    if (n.name == text) return n.value;
  return std::nullopt;
}

namespace detail {

template <class E>
constexpr auto enum_names() {
  std::array<std::string_view, Enum<E>::value.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = Enum<E>::value[i].name;
  return names;
}

// The unit-variant form of an enum: the index of the name in `names`.
[[nodiscard]] Result<std::size_t> read_unit_variant(Reader& r, const std::string_view* names,
                                                    std::size_t count, std::string_view expected);

template <class E>
[[nodiscard]] Result<E> read_enum(Reader& r) {
  static constexpr auto names = enum_names<E>();
  if constexpr (requires { Enum<E>::name; }) {
    static const std::string expected = "enum " + std::string(Enum<E>::name);
    AGENT_ASSIGN_OR_RETURN(auto index, read_unit_variant(r, names.data(), names.size(), expected));
    return Enum<E>::value[index].value;
  } else {
    AGENT_ASSIGN_OR_RETURN(auto kind, r.peek());
    if (kind != Kind::String) return std::unexpected(r.peek_error("expected value"));
    AGENT_ASSIGN_OR_RETURN(auto s, r.read_string("variant identifier"));
    if (auto v = enum_from_name<E>(s)) return *v;
    return std::unexpected(r.fix(unknown_variant_of(s, names.data(), names.size())));
  }
}

template <class E>
void write_enum(Writer& w, const E& v) {
  w.string(enum_name(v));
}

}  // namespace detail

// The value of a name given as plain text (a query value), or the unknown-variant error that
// lists the table's names (without a position).
template <class E>
[[nodiscard]] Result<E> parse_enum(std::string_view text) {
  if (auto v = enum_from_name<E>(text)) return *v;
  static constexpr auto names = detail::enum_names<E>();
  return std::unexpected(unknown_variant_of(text, names.data(), names.size()));
}
}  // namespace json
