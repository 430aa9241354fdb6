#pragma once

#include <cstdint>
#include <string_view>

namespace test_http {

// How a single-range "bytes=" Range header applies to a body of `size` bytes.
struct RangeAnswer {
  enum class Kind { Whole, Partial, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// Malformed or multi-range values are ignored (the whole body is served), as a server may do.
RangeAnswer answer_range(std::string_view header, std::uint64_t size);

}  // namespace test_http
