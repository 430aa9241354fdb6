/*
 * Tests several small value types and the formatting that lets fmt print them. Types with a member
 * or free to_string go through fmt with width and alignment, alone and in joined ranges.
 * Identifiers, errors and durations are checked for conversions, equality and limits, partly at
 * compile time. The descriptor test works on real open files and asks the kernel whether they are
 * still open.
 */
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/duration.hpp"
#include "base/format.hpp"
#include "base/strong_id.hpp"
#include "base/unique_fd.hpp"
#include "base/variant_error.hpp"

namespace {

// Has no fmt formatter of its own, so printing it depends on to_string().
class Shown {
 public:
  std::string to_string() const { return "shown text"; }
};

TEST(Format, ShowsTheDisplayTextWithStringOptions) {
  EXPECT_EQ(fmt::format("{}", Shown{}), "shown text");
  // The text has ten characters, so a width of 12 adds two spaces on the left.
  EXPECT_EQ(fmt::format("[{:>12}]", Shown{}), "[  shown text]");
}

struct WidgetIdTag {
  static constexpr std::string_view kName = "WidgetId";
};
struct GadgetIdTag {
  static constexpr std::string_view kName = "GadgetId";
};
using WidgetId = base::StrongId<WidgetIdTag>;
using GadgetId = base::StrongId<GadgetIdTag, std::uint64_t>;

TEST(StrongId, DisplaysTheNumberAndDebugsWithItsName) {
  EXPECT_EQ(fmt::format("{}", WidgetId(-7)), "-7");
  EXPECT_EQ(WidgetId(7).debug(), "WidgetId(7)");
  EXPECT_EQ(GadgetId(3).debug(), "GadgetId(3)");
  EXPECT_LT(WidgetId(1), WidgetId(2));
  // Neither another tag's id nor a bare integer converts implicitly, so ids cannot be mixed up in
  // a call.
  static_assert(!std::is_convertible_v<WidgetId, GadgetId> && !std::is_convertible_v<std::int64_t, WidgetId>);
  // The repeated id must hash and compare equal to the first, leaving two entries from three.
  std::unordered_set<WidgetId> ids{WidgetId(1), WidgetId(1), WidgetId(2)};
  EXPECT_EQ(ids.size(), 2u);
}

// F_GETFD only reads the descriptor flags and fails on a closed descriptor, so asking changes
// nothing.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceAndMovesOwnership) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    base::UniqueFd fd(raw);
    base::UniqueFd moved(std::move(fd));
    EXPECT_FALSE(fd.valid());
    EXPECT_EQ(moved.get(), raw);
    // Ownership passes from fd to moved to assigned. Only the last owner may close the descriptor,
    // when the block ends; a close by an emptied one could hit a number already reused.
    base::UniqueFd assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  // release() hands the number back and ends ownership, so the temporary's destructor leaves it
  // open and the test closes it itself.
  int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  { EXPECT_EQ(base::UniqueFd(kept).release(), kept); }
  EXPECT_TRUE(is_open(kept));
  ::close(kept);
}

namespace probe_errors {
struct Missing {
  int id = 0;
  friend bool operator==(const Missing&, const Missing&) = default;
};
struct Closed {
  friend bool operator==(const Closed&, const Closed&) = default;
};
}  // namespace probe_errors

class ProbeError : public base::VariantError<probe_errors::Missing, probe_errors::Closed> {
 public:
  using VariantError::VariantError;
  std::string to_string() const {
    // get() gives null when another alternative is held, and with two alternatives that means
    // Closed.
    const auto* missing = get<probe_errors::Missing>();
    return missing ? fmt::format("missing {}", missing->id) : "closed";
  }
};

// A wrapping error: the inner error converts to it, a copy of it stays a copy.
class OuterError : public base::VariantError<ProbeError, probe_errors::Closed> {
 public:
  using VariantError::VariantError;
};

TEST(VariantError, ConvertsFromPayloadsComparesByValueAndShowsTheDerivedText) {
  const ProbeError missing = probe_errors::Missing{7};
  const ProbeError copy = missing;
  ASSERT_TRUE(copy.is<probe_errors::Missing>());
  EXPECT_EQ(copy.get<probe_errors::Missing>()->id, 7);
  EXPECT_EQ(copy.get<probe_errors::Closed>(), nullptr);
  EXPECT_EQ(copy, missing);
  EXPECT_NE(copy, ProbeError(probe_errors::Missing{8}));
  EXPECT_NE(copy, ProbeError(probe_errors::Closed{}));
  EXPECT_EQ(fmt::format("[{:>10}]", copy), "[ missing 7]");

  // The inner error is stored whole as one alternative, so its own payload is reached through
  // get<ProbeError>() first.
  OuterError outer = missing;
  ASSERT_TRUE(outer.is<ProbeError>());
  EXPECT_EQ(*outer.get<ProbeError>(), missing);
  const OuterError outer_copy = outer;
  EXPECT_EQ(outer_copy, outer);
  static_assert(std::is_convertible_v<probe_errors::Closed, ProbeError>);
  static_assert(!std::is_convertible_v<int, ProbeError>);
}

TEST(Duration, BuildsFromUnitsAndSaturatesInChrono) {
  EXPECT_EQ(base::Duration::from_millis(1500), (base::Duration{1, 500'000'000}));
  EXPECT_EQ(base::Duration::from_nanos(2'000'000'005).to_chrono(), std::chrono::nanoseconds(2'000'000'005));
  // This many seconds does not fit in 64-bit nanoseconds, so the result stops at the maximum
  // instead of wrapping round.
  EXPECT_EQ(base::Duration::from_secs(~0ull).to_chrono(), std::chrono::nanoseconds::max());
  EXPECT_DOUBLE_EQ(base::Duration::from_millis(2250).as_secs_f64(), 2.25);
}

}  // namespace

namespace shown {
// The to_string overloads sit in the namespace of their types, where argument-dependent lookup
// finds them.
enum class Colour { Red };
std::string_view to_string(Colour) { return "red"; }
struct Free {};
std::string to_string(const Free&) { return "free text"; }
}  // namespace shown

namespace {
TEST(Format, ShowsFreeDisplayTextsOfEnumsAndClasses) {
  EXPECT_EQ(fmt::format("{}/{:<5}|", shown::Free{}, shown::Colour::Red), "free text/red  |");
}

TEST(Format, JoinsRangesOfDisplayedAndPlainValues) {
  const std::vector<Shown> shown_values(2);
  EXPECT_EQ(fmt::format("{}", fmt::join(shown_values, "; ")), "shown text; shown text");
  const std::vector<shown::Colour> colours{shown::Colour::Red, shown::Colour::Red};
  // The width applies to each element, not to the joined text.
  EXPECT_EQ(fmt::format("[{:>4}]", fmt::join(colours, ",")), "[ red, red]");
  const std::vector<int> numbers{1, 2, 3};
  EXPECT_EQ(fmt::format("{}", fmt::join(numbers, "-")), "1-2-3");
  EXPECT_EQ(fmt::format("{}", fmt::join(std::vector<std::string>{"a", "b"}, ", ")), "a, b");
}
}  // namespace
