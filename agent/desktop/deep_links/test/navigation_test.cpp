/*
 * Tests the text that reaches the main window, from the encoding of single pairs up to the
 * finished script. Expected strings are written out in full, so a change in escaping, in the order
 * of pairs or in the joining marks shows up as a difference.
 */
#include "deep_links/navigation.hpp"

#include <gtest/gtest.h>

namespace deep_links {
namespace {

url::Url parse(std::string_view text) { return url::Url::parse(text).value(); }

TEST(NavigationSearch, PairsThenUrlsEncoded) {
  // Parsing lower-cases the scheme and host and turns the space into "%20"; encoding that "%"
  // again gives the "%2520" expected below.
  const auto a = parse("HTTPS://Media.test/a b?x=1&y=2");
  const auto b = parse("https://media.test/~b");
  EXPECT_EQ(navigation_search({{"width", "1200"}, {"link", "a&b=c/d:e~"}}, std::vector{a, b}),
            "?width=1200&link=a%26b%3Dc%2Fd%3Ae~"
            "&url=https%3A%2F%2Fmedia.test%2Fa%2520b%3Fx%3D1%26y%3D2&url=https%3A%2F%2Fmedia.test%2F~b");
  EXPECT_EQ(navigation_search({}, {}), "?");
  // A key cannot add or cut pairs.
  EXPECT_EQ(navigation_search({{"a&url=evil#", "1"}}, {}), "?a%26url%3Devil%23=1");
}

TEST(NavigationRequests, RoutesAndUrls) {
  const auto a = parse("https://m.test/a");
  const auto b = parse("https://m.test/b");
  EXPECT_EQ(navigate_streaming(a, {{"w", "1"}}),
            (NavigationRequest{"/command/streaming", "?w=1&url=https%3A%2F%2Fm.test%2Fa", std::nullopt}));
  EXPECT_EQ(navigate_download(std::vector{a, b}, {}).search,
            "?url=https%3A%2F%2Fm.test%2Fa&url=https%3A%2F%2Fm.test%2Fb");
  // Without pairs and URLs the search is "?" and not absent.
  EXPECT_EQ(navigate_download({}, {}), (NavigationRequest{"/command/download", "?", std::nullopt}));
  EXPECT_EQ(navigate_open(a, {}).pathname, "/command/open");
}

TEST(NavigationPathText, PartsJoinedOnce) {
  struct Case {
    NavigationRequest request;
    std::string text;
  };
  // The second case lacks all the marks and gets each one added; the third has an empty search,
  // which leaves a bare "?" before the hash; the last falls back to the root path.
  const Case cases[] = {
      {{"/command/open", "?a=1", std::nullopt}, "/command/open?a=1"},
      {{"command", "a=1", "h"}, "/command?a=1#h"},
      {{std::nullopt, "", "#h"}, "/?#h"},
      {{"", std::nullopt, std::nullopt}, "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(navigation_path_text(c.request), c.text);
}

TEST(NavigationScript, TextsEnterAsStringLiterals) {
  // The key holds both kinds of quote, a backslash, a line feed and the UTF-8 bytes of U+2028, a
  // line separator. They must come out escaped where a string literal needs it.
  const NavigationRequest request{"/command/streaming", "?k'\"\\\n\xE2\x80\xA8=1", std::nullopt};
  const auto script = navigation_script(request, "http://localhost:5225");
  // The absent hash must appear as the bare word undefined, not as a quoted string.
  EXPECT_NE(script.find(R"(window.requestNavigate({ pathname: "/command/streaming", )"
                        R"(search: "?k'\"\\\n\u2028=1", hash: undefined });)"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find(R"(window.history.pushState({}, null, "http://localhost:5225"); } catch)"),
            std::string::npos)
      << script;
  EXPECT_NE(
      script.find(R"(window.location.replace("http://localhost:5225/command/streaming?k'\"\\\n\u2028=1");)"),
      std::string::npos)
      << script;
}

}  // namespace
}  // namespace deep_links
