/*
 * Applies the options kept by the formatter to a display text, which is copied straight out when
 * there are none.
 */
#include "base/format.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace base::detail {

fmt::format_context::iterator format_display(std::string_view text, std::string_view format_options,
                                             fmt::format_context& ctx) {
  if (format_options.empty()) return std::copy(text.begin(), text.end(), ctx.out());
  // Doubled braces print as single ones, so the options ">12" become the format "{:>12}".
  const std::string format = fmt::format("{{:{}}}", format_options);
  return fmt::vformat_to(ctx.out(), format, fmt::make_format_args(text));
}

}  // namespace base::detail
