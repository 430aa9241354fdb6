/*
 * Pins how instants become whole Unix seconds and durations become milliseconds, mostly at the
 * ends of their ranges. Values too large are refused or clamped depending on the conversion, and
 * the tests keep these outcomes apart.
 */
#include "service_records/value_forms.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace service_records {
namespace {

using test::at;
using test::secs;

// Rounding mirrors the sign: 1.5 gives 2 and -1.5 gives -2, while one nanosecond short of half a
// second drops to 0 on the negative side too.
TEST(ValueForms, InstantsRoundHalvesAwayFromTheEpoch) {
  const struct {
    Instant t;
    std::int64_t written;
  } cases[] = {
      {at(0), 0},
      {at(1, 500'000'000), 2},
      {at(1, 499'999'999), 1},
      {at(1, 400'000'000), 1},
      {at(-1, -500'000'000), -2},
      {at(-1, -400'000'000), -1},
      {at(0, -500'000'000), -1},
      {at(0, -499'999'999), 0},
      {Instant(Instant::duration::min()), -9'223'372'037},
      {Instant(Instant::duration::max()), 9'223'372'037},
  };
  for (const auto& c : cases) {
    json::Writer w;
    write_instant(w, c.t);
    EXPECT_EQ(w.str(), std::to_string(c.written)) << c.t.time_since_epoch().count();
  }
}

TEST(ValueForms, InstantsBeyondTheClockAreRejected) {
  EXPECT_EQ(instant_from_unix_secs(-1), at(-1));
  // The clock ends within second 9'223'372'036, so that second still fits and the next does not.
  EXPECT_TRUE(instant_from_unix_secs(9'223'372'036).has_value());
  EXPECT_FALSE(instant_from_unix_secs(9'223'372'037).has_value());
  EXPECT_FALSE(instant_from_unix_secs(std::numeric_limits<std::int64_t>::min()).has_value());
}

TEST(ValueForms, DurationsInMilliseconds) {
  // Half a millisecond is 500'000 ns: one nanosecond less rounds down to 1000, the half itself up
  // to 1001.
  EXPECT_EQ(duration_to_millis(secs(1, 499'999)), 1000u);
  EXPECT_EQ(duration_to_millis(secs(1, 500'000)), 1001u);
  EXPECT_EQ(duration_to_millis(Duration::from_millis(std::numeric_limits<std::uint64_t>::max())),
            std::numeric_limits<std::uint64_t>::max());
  // The seconds times 1000 do not fit in 64 bits, so the result is absent rather than wrapped.
  EXPECT_EQ(duration_to_millis(secs(std::numeric_limits<std::uint64_t>::max())), std::nullopt);
  EXPECT_EQ(Duration::from_millis(1500), secs(1, 500'000'000));
}

TEST(ValueForms, DurationToChronoSaturates) {
  EXPECT_EQ(secs(2, 5).to_chrono(), std::chrono::nanoseconds(2'000'000'005));
  // Unlike duration_to_millis, this clamps to the largest value.
  EXPECT_EQ(secs(std::numeric_limits<std::uint64_t>::max()).to_chrono(), std::chrono::nanoseconds::max());
}

}  // namespace
}  // namespace service_records
