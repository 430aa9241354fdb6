// Small builders shared by the record tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string_view>

#include <gtest/gtest.h>

#include "service_records/value_forms.hpp"
#include "url/url.hpp"

namespace base {
// gtest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of Duration.
inline void PrintTo(const Duration& d, std::ostream* os) { *os << d.secs << "s+" << d.nanos << "ns"; }
}  // namespace base

namespace service_records::test {

// EXPECT_TRUE only reports, and *u is read after it, so text must be a URL that parses.
inline url::Url U(std::string_view text) {
  auto u = url::Url::parse(text);
  EXPECT_TRUE(u.has_value()) << text;
  return *u;
}

// Both parts carry the sign: 1.5 seconds before the epoch is at(-1, -500'000'000).
inline Instant at(std::int64_t secs, std::int64_t nanos = 0) {
  return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::seconds(secs) +
                                                               std::chrono::nanoseconds(nanos)));
}

inline Duration secs(std::uint64_t s, std::uint32_t ns = 0) { return Duration{s, ns}; }

// The error message without its position suffix.
template <class R>
std::string message_of(const R& result) {
  EXPECT_FALSE(result.has_value());
  // EXPECT_FALSE does not return, so a result that holds a value leaves here before error() is
  // called.
  if (result.has_value()) return {};
  return result.error().message();
}

}  // namespace service_records::test
