#include "url/url.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using url::QueryPairs;
using url::Url;

Url parse(std::string_view text, const Url* base = nullptr) {
  auto u = Url::parse(text, base);
  EXPECT_TRUE(u.has_value()) << text;
  return u ? *u : *Url::parse("about:blank");
}

TEST(Url, GettersSplitTheSerialisation) {
  const Url u = parse("HTTPS://user:pa%20ss@EXAMPLE.com:8443/a/./b/../c?x=1&y#frag");
  EXPECT_EQ(u.href(), "https://user:pa%20ss@example.com:8443/a/c?x=1&y#frag");
  EXPECT_EQ(u.protocol(), "https:");
  EXPECT_EQ(u.scheme(), "https");
  EXPECT_EQ(u.username(), "user");
  EXPECT_EQ(u.password(), "pa%20ss");
  EXPECT_EQ(u.host(), "example.com:8443");
  EXPECT_EQ(u.hostname(), "example.com");
  EXPECT_EQ(u.port(), "8443");
  EXPECT_EQ(u.port_number(), 8443);
  EXPECT_EQ(u.pathname(), "/a/c");
  EXPECT_EQ(u.search(), "?x=1&y");
  EXPECT_EQ(u.query(), "x=1&y");
  EXPECT_EQ(u.hash(), "#frag");
  EXPECT_EQ(u.fragment(), "frag");
  EXPECT_EQ(u.origin(), "https://example.com:8443");
  EXPECT_TRUE(u.is_special());
  EXPECT_FALSE(u.has_opaque_path());
}

TEST(Url, EmptyAndMissingQueryAndFragmentDiffer) {
  const Url bare = parse("http://h/p?#");
  EXPECT_EQ(bare.search(), "");
  EXPECT_EQ(bare.query(), "");
  EXPECT_EQ(bare.hash(), "");
  EXPECT_EQ(bare.fragment(), "");
  const Url none = parse("http://h/p");
  EXPECT_EQ(none.query(), std::nullopt);
  EXPECT_EQ(none.fragment(), std::nullopt);
  EXPECT_NE(bare, none);
}

TEST(Url, DefaultPortIsElided) {
  EXPECT_EQ(parse("http://h:80/").port_number(), std::nullopt);
  EXPECT_EQ(parse("http://h:80/").href(), "http://h/");
  EXPECT_EQ(parse("wss://h:443/").port(), "");
  EXPECT_EQ(parse("ftp://h:0021/").host(), "h");
  EXPECT_EQ(parse("http://h:443/").port_number(), 443);
  EXPECT_EQ(parse("foo://h:80/").port_number(), 80);
}

TEST(Url, ParseErrorsSayWhichStepFailed) {
  using Kind = url::ParseError::Kind;
  const std::vector<std::pair<std::string_view, Kind>> cases = {
      {"relative/path", Kind::kMissingScheme},
      {"http://user@/", Kind::kInvalidCredentials},
      {"http:///", Kind::kEmptyHost},
      {"http://a b/", Kind::kInvalidHost},
      {"http://1.2.3.256/", Kind::kInvalidIpv4},
      {"http://[1::2::3]/", Kind::kInvalidIpv6},
      {"http://h:65536/", Kind::kInvalidPort},
      {"http://h:12a/", Kind::kInvalidPort},
  };
  for (const auto& [input, kind] : cases) {
    const auto u = Url::parse(input);
    ASSERT_FALSE(u.has_value()) << input;
    EXPECT_EQ(u.error().kind(), kind) << input;
    EXPECT_FALSE(fmt::format("{}", u.error()).empty());
  }
}

TEST(Url, ResolvesAgainstABase) {
  const Url base = parse("http://h/a/b/c?q#f");
  EXPECT_EQ(parse("../d", &base).href(), "http://h/a/d");
  EXPECT_EQ(parse("?z", &base).href(), "http://h/a/b/c?z");
  EXPECT_EQ(parse("#g", &base).href(), "http://h/a/b/c?q#g");
  EXPECT_EQ(parse("//other/x", &base).href(), "http://other/x");
  EXPECT_EQ(parse("", &base).href(), "http://h/a/b/c?q");
}

TEST(Url, SetQueryEncodesAsTheQueryStateDoes) {
  Url u = parse("http://h/p#frag");
  u.set_query("a b'\"#<>");
  EXPECT_EQ(u.href(), "http://h/p?a%20b%27%22%23%3C%3E#frag");
  Url opaque = parse("sc:x");
  opaque.set_query("'");  // only special URLs escape the apostrophe
  EXPECT_EQ(opaque.href(), "sc:x?'");
  u.set_query("");
  EXPECT_EQ(u.href(), "http://h/p?#frag");
  u.set_query(std::nullopt);
  EXPECT_EQ(u.href(), "http://h/p#frag");
  u.set_fragment("a b`");
  EXPECT_EQ(u.href(), "http://h/p#a%20b%60");
  u.set_fragment(std::nullopt);
  EXPECT_EQ(u.href(), "http://h/p");
}

TEST(Url, SetPathnameNormalisesAndIgnoresOpaquePaths) {
  Url u = parse("http://h/old?q#f");
  u.set_pathname("a/./b/../c d?#");
  EXPECT_EQ(u.href(), "http://h/a/c%20d%3F%23?q#f");
  Url file = parse("file:///x");
  file.set_pathname("/C|/dir");
  EXPECT_EQ(file.pathname(), "/C:/dir");
  Url opaque = parse("mailto:a@b");
  opaque.set_pathname("/other");
  EXPECT_EQ(opaque.href(), "mailto:a@b");
  Url hostless = parse("sc:/a");
  hostless.set_pathname("//b");
  EXPECT_EQ(hostless.href(), "sc:/.//b");
  EXPECT_EQ(parse(hostless.href()), hostless);
}

TEST(Url, OpaquePathSpaceBeforeQueryOrFragmentSurvivesTheirRemoval) {
  Url u = parse("sc:a b ?q");
  EXPECT_EQ(u.href(), "sc:a b%20?q");
  u.set_query(std::nullopt);
  EXPECT_EQ(u.href(), "sc:a b%20");
  EXPECT_EQ(parse(u.href()), u);
  Url f = parse("sc:a #f");
  f.set_fragment(std::nullopt);
  EXPECT_EQ(f.href(), "sc:a%20");
}

TEST(Url, Ipv6IsCompressedAtTheFirstLongestZeroRun) {
  EXPECT_EQ(parse("http://[1:0:0:2:0:0:0:3]/").hostname(), "[1:0:0:2::3]");
  EXPECT_EQ(parse("http://[1:0:0:2:0:0:3:4]/").hostname(), "[1::2:0:0:3:4]");
  EXPECT_EQ(parse("http://[1:0:2:3:4:5:6:7]/").hostname(), "[1:0:2:3:4:5:6:7]");
  EXPECT_EQ(parse("http://[::ffff:192.168.0.1]/").hostname(), "[::ffff:c0a8:1]");
  EXPECT_EQ(parse("http://[0::0]/").hostname(), "[::]");
}

TEST(Url, Ipv4AcceptsHexAndOctalParts) {
  EXPECT_EQ(parse("http://0x7f.1/").hostname(), "127.0.0.1");
  EXPECT_EQ(parse("http://0300.0250.0.01/").hostname(), "192.168.0.1");
  EXPECT_EQ(parse("http://4294967295/").hostname(), "255.255.255.255");
  EXPECT_FALSE(Url::parse("http://4294967296/"));
  EXPECT_FALSE(Url::parse("http://a.0x/"));             // "0x" ends it in a number, so all must be IPv4
  EXPECT_EQ(parse("http://a.b1/").hostname(), "a.b1");  // does not end in a number
}

TEST(Url, DomainsGoThroughIdna) {
  EXPECT_EQ(parse("http://B\xC3\xBC\x63her.example/").hostname(), "xn--bcher-kva.example");
  EXPECT_EQ(parse("http://%E2%98%83.com/").hostname(), "xn--n3h.com");
  EXPECT_EQ(parse("http://-x-.com/").hostname(), "-x-.com");  // hyphens are not checked
  EXPECT_FALSE(Url::parse("http://xn--a.com/"));              // invalid punycode
  EXPECT_FALSE(Url::parse("http://a%25b/"));                  // forbidden after decoding
}

// ---- form-urlencoded ----

TEST(FormUrlencoded, ParseFollowsTheStandardSteps) {
  const QueryPairs expected = {
      {"a", "1"}, {"b", ""}, {"c d", "e=f"}, {"\xEF\xBF\xBD", "\xC3\xA9"}, {"a", "2+"}};
  EXPECT_EQ(url::form_urlencoded_parse("a=1&&b&c+d=e=f&%FF=%C3%A9&a=2%2B&"), expected);
  EXPECT_TRUE(url::form_urlencoded_parse("").empty());
  EXPECT_EQ(url::form_urlencoded_parse("%zz=%"), (QueryPairs{{"%zz", "%"}}));
}

TEST(FormUrlencoded, SerializeKeepsOnlyTheUnreservedBytes) {
  EXPECT_EQ(url::form_urlencoded_serialize({{"a b", "*-._~!'()"}, {"", ""}, {"\xC3\xA9", "&="}}),
            "a+b=*-._%7E%21%27%28%29&=&%C3%A9=%26%3D");
  EXPECT_EQ(url::form_urlencoded_serialize({}), "");
}

TEST(PercentCoding, EncodeSetsAndDecode) {
  EXPECT_EQ(url::percent_encode("a b/?#%", url::EncodeSet::kPath), "a%20b/%3F%23%");
  EXPECT_EQ(url::percent_encode("a b/?#%", url::EncodeSet::kComponent), "a%20b%2F%3F%23%25");
  EXPECT_EQ(url::percent_encode("\x01\x7F\xC3\xA9", url::EncodeSet::kC0Control), "%01%7F%C3%A9");
  EXPECT_EQ(url::percent_decode("%41%2f%zz%4"), std::string("A/%zz%4"));
  EXPECT_EQ(url::percent_decode("%00"), std::string(1, '\0'));
}

// ---- query pairs on a URL ----

TEST(QueryPairs, RoundTripKeepsOrderRepeatsAndFragment) {
  Url u = parse("https://h/p?b=2&a=1&b=3&flag#frag");
  QueryPairs pairs = u.query_pairs();
  EXPECT_EQ(pairs, (QueryPairs{{"b", "2"}, {"a", "1"}, {"b", "3"}, {"flag", ""}}));
  pairs.emplace_back("k", "v w");
  u.set_query_pairs(pairs);
  EXPECT_EQ(u.href(), "https://h/p?b=2&a=1&b=3&flag=&k=v+w#frag");
  EXPECT_EQ(u.query_pairs(), pairs);
}

TEST(QueryPairs, EmptyListRemovesTheQuery) {
  Url u = parse("https://h/p?a=1#f");
  u.set_query_pairs({});
  EXPECT_EQ(u.href(), "https://h/p#f");
  EXPECT_TRUE(u.query_pairs().empty());
  // Keeping a bare "?" is done through set_query.
  u.set_query(url::form_urlencoded_serialize({}));
  EXPECT_EQ(u.href(), "https://h/p?#f");
}

TEST(QueryPairs, OtherPairsAreNormalised) {
  Url u = parse("https://h/p?x%20y=1&name&z=%7e");
  u.set_query_pairs(u.query_pairs());
  EXPECT_EQ(u.href(), "https://h/p?x+y=1&name=&z=%7E");
}

TEST(QueryPairs, OpaqueAndNonSpecialUrls) {
  Url u = parse("sc:opaque#f");
  u.set_query_pairs({{"a", "b c"}});
  EXPECT_EQ(u.href(), "sc:opaque?a=b+c#f");
  EXPECT_EQ(parse(u.href()), u);
}

}  // namespace
