/*
 * Tests how link texts are read and planned, without a shell or a window. Tables of inputs cover
 * window sizes, routes and the two link sources, with the refused forms beside the accepted ones.
 * The planning tests check which values an accepted link carries and that a link for another host
 * keeps its size request but gains no route or pairs.
 */
#include "deep_links/link.hpp"

#include <gtest/gtest.h>

namespace deep_links {
namespace {

constexpr std::string_view kHost = "app.link.test";

// Reports a missing plan as a failure and returns a filler plan, so the calling test can go on to
// its other checks.
LinkPlan plan(std::string_view text) {
  auto result = plan_deep_link(text, kHost);
  EXPECT_TRUE(result.has_value()) << text;
  // The argument of value_or is built on every call, even when a plan exists, so the filler text
  // must itself parse as a URL.
  return result.value_or(LinkPlan{.link = *url::Url::parse("x-vantelo-agent://x")});
}

TEST(WindowSize, ReadAndBounded) {
  struct Case {
    std::string query;
    std::optional<WindowSize> size;
  };
  // Readable numbers outside the range are moved to its edge, so -5 becomes 800. Unreadable ones
  // give the default of that side alone: "abc" gives 1200 while the height of 700 stands. An
  // escaped plus (%2B) arrives as a sign and is accepted, spaces around a number are not, and
  // 1e400 does not fit a double. With one side missing there is no size at all.
  const Case cases[] = {
      {"width=100&height=100", WindowSize{800, 400}},
      {"width=abc&height=700", WindowSize{1200, 700}},
      {"width=1600&height=1000", WindowSize{1600, 1000}},
      {"width=1600.5&height=%2B1000", WindowSize{1600.5, 1000}},
      {"width=1600&height=+1000", WindowSize{1600, 900}},  // "+" reads as a space
      {"width=-5&height=1e3", WindowSize{800, 1000}},
      {"width=inf&height=nan", WindowSize{1200, 900}},
      {"width=infinity&height=-inf", WindowSize{1200, 900}},
      {"width=1e400&height=", WindowSize{1200, 900}},
      {"width=99999999&height=99999999", WindowSize{kMaxWidth, kMaxHeight}},
      {"width=%201200&height=900%20", WindowSize{1200, 900}},
      {"width=++5&height=0x10", WindowSize{1200, 900}},
      {"width=1600", std::nullopt},
      {"height=1600", std::nullopt},
  };
  for (const auto& c : cases) {
    // The text goes through the real URL and query parsing, so the escapes in the table are
    // decoded before the numbers are read.
    const auto link = url::Url::parse("x-vantelo-agent://h/?" + c.query).value();
    EXPECT_EQ(requested_window_size(query_map(link)), c.size) << c.query;
  }
}

TEST(Route, PathsMatchExactly) {
  EXPECT_EQ(route_for_path("/stream"), Route::Streaming);
  EXPECT_EQ(route_for_path("/streaming"), Route::Streaming);
  EXPECT_EQ(route_for_path("/download"), Route::Download);
  EXPECT_EQ(route_for_path("/downloading"), Route::Download);
  EXPECT_EQ(route_for_path("/open"), Route::Open);
  EXPECT_EQ(route_for_path("/opening-page"), Route::Open);
  // Near misses: a trailing slash, another case, a cut-off name and a missing leading slash must
  // all give no route.
  for (const auto* path : {"/stream/", "/Stream", "", "/", "/opening", "stream"}) {
    EXPECT_EQ(route_for_path(path), std::nullopt) << path;
  }
}

TEST(PlanDeepLink, AcceptedLinkCarriesEnvironmentPairsAndUpdateValues) {
  const auto p = plan(
      "x-vantelo-agent-alt://app.link.test/stream?env=dev&url=https%3A%2F%2Fm%2Fa"
      "&s=x&t=1&e=2&v=1&os=Windows&width=1300&link=abc&env=prod&min_ver=1.0.1"
      "&res_domain=r.test");
  EXPECT_TRUE(p.accepted);
  EXPECT_EQ(p.route, Route::Streaming);
  EXPECT_EQ(p.environment, "prod");  // the last of a repeated key
  const LinkPairs pairs = {
      {"env", "prod"}, {"link", "abc"}, {"min_ver", "1.0.1"}, {"res_domain", "r.test"}, {"width", "1300"}};
  // The pairs come in key order, not in link order, and without url, s, t, e, v and os.
  EXPECT_EQ(p.pairs, pairs);
  EXPECT_EQ(p.update, (UpdateRequest{"1.0.1", "prod", "r.test"}));
  // The link has a width but no height, so no size is requested, yet width still travels in the
  // pairs.
  EXPECT_EQ(p.window_size, std::nullopt);
}

TEST(PlanDeepLink, WithoutEnvTheTaskUsesProdAndTheUpdateCheckGetsNone) {
  const auto p = plan("x-vantelo-agent://app.link.test/download?url=a");
  EXPECT_EQ(p.environment, "prod");
  // The update request keeps env absent, so the default of the line above does not reach it.
  EXPECT_EQ(p.update, UpdateRequest{});
}

TEST(PlanDeepLink, OtherHostsOnlyResize) {
  // In turn: a host that differs only in case, another host, no host at all and an IPv6 literal.
  // Host names of these schemes are compared as written, so "App" does not equal "app".
  for (const auto* text : {"x-vantelo-agent://App.link.test/stream?width=1000&height=500",
                           "x-vantelo-agent://other.test/stream?width=1000&height=500",
                           "x-vantelo-agent:/stream?width=1000&height=500",
                           "x-vantelo-agent://[::1]/stream?width=1000&height=500"}) {
    const auto p = plan(text);
    EXPECT_FALSE(p.accepted) << text;
    EXPECT_EQ(p.window_size, (WindowSize{1000, 500})) << text;
    EXPECT_EQ(p.route, std::nullopt) << text;
    EXPECT_TRUE(p.pairs.empty()) << text;
  }
}

TEST(PlanDeepLink, OtherSchemesAndTextsAreNotLinks) {
  // The first text is a valid URL with the wrong scheme; the other two do not parse at all.
  for (const auto* text : {"https://app.link.test/stream", "not a url", ""}) {
    EXPECT_EQ(plan_deep_link(text, kHost), std::nullopt) << text;
  }
}

TEST(LinkSources, CommandLineCarriesOneLinkArgument) {
  const std::string link = "x-vantelo-agent://app.link.test/open?url=https://a";
  const std::string alt = "x-vantelo-agent-alt://app.link.test/open";
  EXPECT_EQ(links_from_command_line(std::vector<std::string>{link}), std::vector<std::string>{link});
  EXPECT_EQ(links_from_command_line(std::vector<std::string>{alt}), std::vector<std::string>{alt});
  // Refused are no argument, two links, a flag beside a link, a foreign scheme, a lone flag and a
  // scheme that merely begins like an accepted one.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {}, {link, link}, {"--flag", link}, {"https://a/"}, {"--flag"}, {"x-vantelo-agentx://a/"}}) {
    EXPECT_TRUE(links_from_command_line(arguments).empty()) << testing::PrintToString(arguments);
  }
}

TEST(LinkSources, EventPayloadIsAnArrayOfUrlTexts) {
  // White space around the array is allowed, and the https entry passes because this reader tests
  // only that an entry is a URL.
  EXPECT_EQ(links_from_event_payload(R"( ["x-vantelo-agent://h/a", "https://b/"] )"),
            (std::vector<std::string>{"x-vantelo-agent://h/a", "https://b/"}));
  EXPECT_EQ(links_from_event_payload("[]"), std::vector<std::string>{});
  // No value is expected for empty input, an object, text after the array, a number, a text that
  // is no URL and a bare string.
  for (const auto* bad :
       {"", "{}", R"(["x-vantelo-agent://h/a"] x)", "[1]", R"(["no url"])", R"("x-vantelo-agent://h/a")"}) {
    EXPECT_EQ(links_from_event_payload(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace deep_links
