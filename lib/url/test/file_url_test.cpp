#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "url/url.hpp"

namespace {

using url::FileUrlError;

TEST(FileUrl, PathsRoundTripThroughUrls) {
  struct Case {
    std::string path;
    std::string href;
  };
  const std::vector<Case> cases = {
      {"/", "file:///"},
      {"/a/b.mp4", "file:///a/b.mp4"},
      {"/dir/", "file:///dir/"},
      {"/a b/100%/q?/h#", "file:///a%20b/100%25/q%3F/h%23"},
      {"/back\\slash", "file:///back%5Cslash"},
      {"/caf\xC3\xA9/\x01", "file:///caf%C3%A9/%01"},
      {"/C:/x", "file:///C%3A/x"},  // not a drive letter on POSIX
      {"/C|", "file:///C%7C"},
      {"/ab:/x", "file:///ab:/x"},
      {"/%2e%2E/x", "file:///%252e%252E/x"},
  };
  for (const auto& c : cases) {
    const auto u = url::file_url_from_path(c.path);
    ASSERT_TRUE(u.has_value()) << c.path;
    EXPECT_EQ(u->href(), c.href) << c.path;
    const auto back = url::path_from_file_url(*u);
    ASSERT_TRUE(back.has_value()) << c.path;
    EXPECT_EQ(back->native(), c.path);
  }
}

TEST(FileUrl, DotSegmentsAreResolvedLexically) {
  EXPECT_EQ(url::file_url_from_path("/a/./b/../c")->href(), "file:///a/c");
  EXPECT_EQ(url::file_url_from_path("/../x")->href(), "file:///x");
}

TEST(FileUrl, OnlyAbsolutePathsHaveAUrl) {
  EXPECT_EQ(url::file_url_from_path("rel/x").error(), FileUrlError::kRelativePath);
  EXPECT_EQ(url::file_url_from_path("").error(), FileUrlError::kRelativePath);
}

TEST(FileUrl, PathFromUrlChecksSchemeHostAndEscapes) {
  struct Case {
    std::string href;
    std::optional<std::string> path;
    FileUrlError error;
  };
  const std::vector<Case> cases = {
      {"file:///a%20b", "/a b", {}},
      {"file://localhost/etc/x", "/etc/x", {}},
      {"file:/a/b", "/a/b", {}},
      {"FILE:///A/%7e", "/A/~", {}},
      {"http://h/a", std::nullopt, FileUrlError::kNotFileScheme},
      {"file://server/share/x", std::nullopt, FileUrlError::kRemoteHost},
      {"file:///a%00b", std::nullopt, FileUrlError::kEncodedNul},
      {"file:///a%2Fb", std::nullopt, FileUrlError::kEncodedSeparator},
      {"file:///a%2fb/c", std::nullopt, FileUrlError::kEncodedSeparator},
  };
  for (const auto& c : cases) {
    const auto u = url::Url::parse(c.href);
    ASSERT_TRUE(u.has_value()) << c.href;
    const auto path = url::path_from_file_url(*u);
    if (c.path) {
      ASSERT_TRUE(path.has_value()) << c.href << ": " << url::to_string(path.error());
      EXPECT_EQ(path->native(), *c.path) << c.href;
    } else {
      ASSERT_FALSE(path.has_value()) << c.href;
      EXPECT_EQ(path.error(), c.error) << c.href;
    }
  }
}

TEST(FileUrl, QueryAndFragmentAreNotPartOfThePath) {
  const auto u = url::Url::parse("file:///dir/f.mp4?_k=1#t=3");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(url::path_from_file_url(*u)->native(), "/dir/f.mp4");
}

}  // namespace
