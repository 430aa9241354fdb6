#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "base/duration.hpp"
#include "base/format.hpp"
#include "base/strong_id.hpp"
#include "base/unique_fd.hpp"

namespace {

class Shown {
 public:
  std::string to_string() const { return "shown text"; }
};

TEST(Format, ShowsTheDisplayTextWithStringOptions) {
  EXPECT_EQ(fmt::format("{}", Shown{}), "shown text");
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
  static_assert(!std::is_convertible_v<WidgetId, GadgetId> && !std::is_convertible_v<std::int64_t, WidgetId>);
  std::unordered_set<WidgetId> ids{WidgetId(1), WidgetId(1), WidgetId(2)};
  EXPECT_EQ(ids.size(), 2u);
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceAndMovesOwnership) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    base::UniqueFd fd(raw);
    base::UniqueFd moved(std::move(fd));
    EXPECT_FALSE(fd.valid());
    EXPECT_EQ(moved.get(), raw);
    base::UniqueFd assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  { EXPECT_EQ(base::UniqueFd(kept).release(), kept); }
  EXPECT_TRUE(is_open(kept));
  ::close(kept);
}

TEST(Duration, BuildsFromUnitsAndSaturatesInChrono) {
  EXPECT_EQ(base::Duration::from_millis(1500), (base::Duration{1, 500'000'000}));
  EXPECT_EQ(base::Duration::from_nanos(2'000'000'005).to_chrono(), std::chrono::nanoseconds(2'000'000'005));
  EXPECT_EQ(base::Duration::from_secs(~0ull).to_chrono(), std::chrono::nanoseconds::max());
  EXPECT_DOUBLE_EQ(base::Duration::from_millis(2250).as_secs_f64(), 2.25);
}

}  // namespace

namespace shown {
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
  EXPECT_EQ(fmt::format("[{:>4}]", fmt::join(colours, ",")), "[ red, red]");
  const std::vector<int> numbers{1, 2, 3};
  EXPECT_EQ(fmt::format("{}", fmt::join(numbers, "-")), "1-2-3");
  EXPECT_EQ(fmt::format("{}", fmt::join(std::vector<std::string>{"a", "b"}, ", ")), "a, b");
}
}  // namespace
