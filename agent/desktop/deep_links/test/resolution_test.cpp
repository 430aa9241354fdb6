/*
 * Pins down how a link's query turns into work: which values name media, at what address a link
 * code is looked up, which answers of the service are accepted, and where an open link's page may
 * show. The functions are called directly on literal input, so no server or window takes part. The
 * first three tests follow one resolution in order, from the targets in the link through the
 * request address to the URL list in the answer. The open-link table stands apart and depends on
 * the `url` value and two origin lists.
 */
#include "deep_links/resolution.hpp"

#include <gtest/gtest.h>

namespace deep_links {
namespace {

// For literals known to be URLs: value() throws on text that does not parse, which ends the test.
url::Url parse(std::string_view text) { return url::Url::parse(text).value(); }

// Six pairs give four targets: `width` is not a target, and "not a url" is skipped without ending
// the list. A URL comes back normalised (host "D" becomes "d"), while a code keeps its decoded
// text, slash included.
TEST(ResolutionTargets, UrlsAndCodesInLinkOrder) {
  const auto link = parse(
      "x-vantelo-agent://h/stream?url=https%3A%2F%2Fa%2F1&link=L&width=5"
      "&url=not+a+url&url=https%3A%2F%2FD%2F4&link=a%2Fb");
  const auto targets = resolution_targets(link);
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_EQ(std::get<url::Url>(targets[0]).href(), "https://a/1");
  EXPECT_EQ(std::get<LinkCode>(targets[1]), LinkCode{"L"});
  EXPECT_EQ(std::get<url::Url>(targets[2]).href(), "https://d/4");
  EXPECT_EQ(std::get<LinkCode>(targets[3]), LinkCode{"a/b"});
}

// Environment and code are raw text, encoded exactly once. A "/" becomes %2F, so ".." cannot climb
// to another path, and "%" becomes %25, so the code "c%20d" ends as "c%2520d" and not as a space.
TEST(LinkResolutionUrl, ValuesStayOneSegment) {
  struct Case {
    std::string env, code, href;
  };
  const Case cases[] = {
      {"prod", "abc", "https://api.test/prod/link/abc"},
      {"dev", "a/../../x?y#z", "https://api.test/dev/link/a%2F..%2F..%2Fx%3Fy%23z"},
      {"../admin", "c%20d", "https://api.test/..%2Fadmin/link/c%2520d"},
      {"@evil.test", "k", "https://api.test/%40evil.test/link/k"},
      {"", "k", "https://api.test//link/k"},
  };
  for (const auto& c : cases) {
    const auto result = link_resolution_url("api.test", c.env, c.code);
    ASSERT_TRUE(result.has_value()) << c.code;
    EXPECT_EQ(result->href(), c.href);
    EXPECT_EQ(result->hostname(), "api.test");
  }
  // An empty host is an error, whereas the empty environment in the table is accepted and leaves
  // an empty path segment.
  EXPECT_FALSE(link_resolution_url("", "prod", "abc").has_value());
}

TEST(ResolutionAnswer, ReadsTheUrlList) {
  const auto urls =
      read_resolution_answer(R"( {"code": 0, "data": {"url": ["https://b/1", "https://C/2"], "x": 1}} )");
  ASSERT_TRUE(urls.has_value()) << urls.error();
  ASSERT_EQ(urls->size(), 2u);
  EXPECT_EQ((*urls)[1].href(), "https://c/2");
  EXPECT_EQ(read_resolution_answer(R"({"data":{"url":[]}})").value().size(), 0u);
  // One bad entry, relative or not a string, refuses the whole answer, and so does text after the
  // JSON. An empty list, by contrast, is a valid answer with no URLs.
  for (const auto* bad :
       {"", "[]", "{}", R"({"data":{}})", R"({"data":{"url":"https://b/"}})",
        R"({"data":{"url":["relative"]}})", R"({"data":{"url":[1]}})", R"({"data":{"url":[]}} x)"}) {
    EXPECT_FALSE(read_resolution_answer(bad).has_value()) << bad;
  }
}

TEST(StatusErrorText, CodeAndPhrase) {
  EXPECT_EQ(status_error_text(404, "Not Found"), "404 Not Found");
  // Without a phrase the separating space stays.
  EXPECT_EQ(status_error_text(599, ""), "599 ");
}

TEST(OpenLinkTarget, OnlyTheSitesAndTheAgentsUiInTheWindowOtherWebPagesInTheBrowser) {
  const std::vector<std::string> own = {"http://localhost:5225"};
  const std::vector<std::string> sites = {"https://site.test"};
  const OpenLinkOrigins origins{own, sites};
  constexpr auto kWindow = OpenPlace::kWindow;
  constexpr auto kBrowser = OpenPlace::kBrowser;
  struct Case {
    std::string url;
    std::optional<std::pair<OpenPlace, std::string>> target;
  };
  const Case cases[] = {
      {"https://site.test/page?a=1", std::pair(kWindow, "https://site.test/page?a=1")},
      {"HTTPS://Site.test/", std::pair(kWindow, "https://site.test/")},
      {"https://site.test:443/x", std::pair(kWindow, "https://site.test/x")},
      {"http://localhost:5225/library", std::pair(kWindow, "http://localhost:5225/library")},
      {"http://localhost:5225/tessaro/index.html?video-url=x",
       std::pair(kWindow, "http://localhost:5225/tessaro/index.html?video-url=x")},
      // Pages of no site of the service, another port or scheme of a listed host included.
      {"https://foreign.test/page", std::pair(kBrowser, "https://foreign.test/page")},
      {"https://site.test.foreign.test/", std::pair(kBrowser, "https://site.test.foreign.test/")},
      {"https://site.test:8443/", std::pair(kBrowser, "https://site.test:8443/")},
      {"http://site.test/", std::pair(kBrowser, "http://site.test/")},
      {"http://localhost:5226/", std::pair(kBrowser, "http://localhost:5226/")},
      {"http://127.0.0.1:5225/library", std::pair(kBrowser, "http://127.0.0.1:5225/library")},
      // The agent's API routes are no pages, however the path is written.
      {"http://localhost:5225/proxy?url=https%3A%2F%2Fforeign.test%2F", std::nullopt},
      {"http://localhost:5225//proxy?url=x", std::nullopt},
      {"http://localhost:5225/%70roxy?url=x", std::nullopt},
      {"http://localhost:5225/PROXY?url=x", std::nullopt},
      {"http://localhost:5225/a/../proxy?url=x", std::nullopt},
      {"http://localhost:5225/stream/a.mp4?playback-session=s", std::nullopt},
      {"http://localhost:5225/download/1", std::nullopt},
      {"http://localhost:5225/content", std::nullopt},
      {"http://localhost:5225/ws/event", std::nullopt},
      {"http://localhost:5225/hello", std::nullopt},
      {"http://localhost:5225/", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"JavaScript:alert(1)", std::nullopt},
      {"data:text/html,<script>1</script>", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"x-vantelo-agent://h/open", std::nullopt},
      {"mailto:a@b.test", std::nullopt},
      {"relative/page", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto target = open_link_target(QueryMap{{"url", c.url}}, origins);
    // Flattened to a pair of place and address, so that one comparison covers both the place and
    // the normalised URL, and nullopt stands for a link that opens nowhere.
    EXPECT_EQ(
        target ? std::optional(std::pair(target->place, std::string(target->url.href()))) : std::nullopt,
        c.target)
        << c.url;
  }
  EXPECT_EQ(open_link_target(QueryMap{}, origins), std::nullopt);
  // An opaque origin never matches, whatever the lists hold.
  const std::vector<std::string> null_origin = {"null"};
  // Opaque origins serialise as "null", so a plain text comparison would find them in these lists.
  EXPECT_EQ(open_link_target(QueryMap{{"url", "javascript:1"}}, {null_origin, null_origin}), std::nullopt);
  EXPECT_EQ(open_link_target(QueryMap{{"url", "data:text/html,x"}}, {null_origin, null_origin}),
            std::nullopt);
}

}  // namespace
}  // namespace deep_links
