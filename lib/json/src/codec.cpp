/*
 * Narrows a parsed Number to an integer range and keeps two failures apart: an integer outside the
 * range is an invalid value, while a double, even 1.0, is an invalid type.
 */
#include "json/codec.hpp"

namespace json::detail {

Result<std::int64_t> signed_in_range(const Number& n, std::int64_t min, std::int64_t max,
                                     std::string_view expected) {
  switch (n.type) {
    case Number::Type::U64:
      // Only the upper bound is tested here, so callers need min <= 0 <= max; a negative max would
      // become a huge unsigned limit.
      if (n.u > static_cast<std::uint64_t>(max)) break;
      return static_cast<std::int64_t>(n.u);
    case Number::Type::I64:
      if (n.i < min || n.i > max) break;
      return n.i;
    case Number::Type::F64: return std::unexpected(invalid_type(n.describe(), expected));
  }
  return std::unexpected(invalid_value(n.describe(), expected));
}

Result<std::uint64_t> unsigned_in_range(const Number& n, std::uint64_t max, std::string_view expected) {
  switch (n.type) {
    case Number::Type::U64:
      if (n.u > max) break;
      return n.u;
    case Number::Type::I64: break;
    case Number::Type::F64: return std::unexpected(invalid_type(n.describe(), expected));
  }
  return std::unexpected(invalid_value(n.describe(), expected));
}

}  // namespace json::detail
