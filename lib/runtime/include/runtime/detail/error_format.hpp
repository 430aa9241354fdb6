#pragma once
// Shared fmt support for the small error types of this library: each has a free
// `to_string` found by ADL, and the formatter prints that text.

#include <string_view>

#include <fmt/format.h>

namespace runtime::detail {

template <class E>
struct ErrorFormatter : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const E& error, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(to_string(error), ctx);
  }
};

}  // namespace runtime::detail
