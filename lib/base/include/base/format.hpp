// One formatter for every type that has a fixed display text: `fmt::format("{}", e)` shows
// `e.to_string()` (a class) or `to_string(e)` (found beside the type: a scoped enum or a
// class), with the width and alignment options of a string.
#pragma once

#include <concepts>
#include <string_view>
#include <type_traits>

#include <fmt/core.h>

namespace base {

template <class T>
concept HasMemberToString = std::is_class_v<T> && requires(const T& value) {
  { value.to_string() } -> std::convertible_to<std::string_view>;
};

// Unscoped enums, ranges and fmt's own views are left to fmt's formatters. A view such as
// `fmt::join(errors, ", ")` lives in namespace fmt, where the free `to_string` found beside it is
// fmt's own generic one, so without the exclusion both formatters would match.
template <class T>
concept HasFreeToString = (std::is_class_v<T> || (std::is_enum_v<T> && !std::is_convertible_v<T, int>)) &&
                          !std::is_base_of_v<fmt::detail::view, T> && !requires(const T& value) {
                            value.begin();
                            value.end();
                          } && requires(const T& value) {
                            { to_string(value) } -> std::convertible_to<std::string_view>;
                          };

template <class T>
concept Displayable = HasMemberToString<T> || HasFreeToString<T>;

namespace detail {

// Writes `text` with the string options `format_options` (what follows the colon in "{:>12}"); out of line
// so that faces need only <fmt/core.h>.
fmt::format_context::iterator format_display(std::string_view text, std::string_view format_options,
                                             fmt::format_context& ctx);

template <class T>
decltype(auto) display_text(const T& value) {
  if constexpr (HasMemberToString<T>) {
    return value.to_string();
  } else {
    return to_string(value);
  }
}

}  // namespace detail
}  // namespace base

template <base::Displayable T>
struct fmt::formatter<T, char> {
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') ++it;
    spec_ = std::string_view(ctx.begin(), static_cast<std::size_t>(it - ctx.begin()));
    return it;
  }
  auto format(const T& value, fmt::format_context& ctx) const {
    return base::detail::format_display(base::detail::display_text(value), spec_, ctx);
  }

 private:
  std::string_view spec_;
};
